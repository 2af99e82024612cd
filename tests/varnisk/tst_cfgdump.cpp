// The configuration dump file on the simulated board: the whole file
// against a golden copy, its failure paths and the acquisition hold
// around the front-end memory dumps.
#include "FrontEndBench.h"
#include "GoldenFile.h"

#include "simboard/ScanSeqModel.h"
#include "varnisk/CfgDumpSource.h"
#include "varnisk/DumpWrapper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <memory>

namespace {

// Register-space offsets of what the dump decodes.
constexpr uint64_t c_MicoCtrl = 0x200004;
constexpr uint64_t c_MicoMem = 0x210000;
constexpr uint64_t c_ScanProfiles = 0x210400;
constexpr uint64_t c_BeFoProfiles = 0x104000;
constexpr uint64_t c_ProcProfiles = 0x310000;
constexpr uint64_t c_ScWinCfg = 0x400100;

// The registry's texts and a fixed clock, as golden files need them.
class FixedVersions : public CfgDumpSource {
public:
    bool settingText(const QString& name, QString* text) const override
    {
        if (name == QLatin1String("LuaVersion"))
            *text = QStringLiteral("4.12.0");
        else if (name == QLatin1String("QuellmarVersion"))
            *text = QStringLiteral("2.8.1");
        else
            return false; // no "BuildTimeStamp": the line reads N/A
        return true;
    }
    QDateTime now() const override { return QDateTime(QDate(2026, 8, 3), QTime(9, 5, 7)); }
};

// A block outside the controller, as the engineering tools hand over.
struct TextBlock {
    void dump(QTextStream& stream, int indent, int step)
    {
        stream << QString(indent, QLatin1Char(' ')) << "--- Extra: --- {\n"
               << QString(indent + step, QLatin1Char(' ')) << QStringLiteral("\u00B5 block\n}\n\n");
    }
};

QString readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace

class TstCfgDump : public QObject {
    Q_OBJECT

private slots:
    void goldenFile();
    void sectionsWithoutProgramOrWindows();
    void notReadyWritesNothing();
    void openFailure();
    void writeFailureIsReported();
    void plantedLinkIsReplacedNotFollowed();
    void acquisitionHold_data();
    void acquisitionHold();

private:
    // A deterministic board: DNA, bitstream time, a program using
    // profiles 3, 1, 3 and 0, filled profile records, window 0 enabled.
    static void fillBoard(FrontEndBench& bench);
};

void TstCfgDump::fillBoard(FrontEndBench& bench)
{
    bench.host->setDna(0x89ABCDEF, 0x01234567, 0x00C0FFEE);
    auto* pl = bench.pl;
    pl->poke32(c_MicoCtrl, 0x4);
    const uint32_t program[] = {0x2010, 0x4000, 0x5203, 0x8123, 0x9A41, 0x6200, 0x8003, 0xC360, 0x6000, 0x0000};
    for (uint32_t i = 0; i < sizeof(program) / sizeof(program[0]); ++i)
        pl->poke32(c_MicoMem + 4 * (4 + i), program[i]);
    for (uint32_t p = 0; p < 32; ++p) {
        for (uint32_t w = 0; w < 16; ++w) {
            pl->poke32(c_ScanProfiles + 64 * p + 4 * w, (0x1111u * (w + 1) + p) & 0xFFFF);
            pl->poke32(c_BeFoProfiles + 64 * p + 4 * w, 0x9E3779B9u * (w + 1) ^ (p << 16));
        }
        for (uint32_t w = 0; w < 8; ++w)
            pl->poke32(c_ProcProfiles + 32 * p + 4 * w, 0x01010101u * (w + 1) + p);
    }
    // Window 0: enabled sector 640 x 480 at (16, 8); window 1 disabled.
    pl->poke32(c_ScWinCfg + 0x00, 0x00003F03);
    pl->poke32(c_ScWinCfg + 0x04, 640u << 16 | 16);
    pl->poke32(c_ScWinCfg + 0x08, 480u << 16 | 8);
    pl->poke32(c_ScWinCfg + 0x0C, 0xFC000400);
    pl->poke32(c_ScWinCfg + 0x10, 0xFFF60020);
    pl->poke32(c_ScWinCfg + 0x14, 300u << 16 | 0x2000);
}

void TstCfgDump::goldenFile()
{
    FrontEndBench bench;
    bench.ctrl->setDumpSource(std::make_shared<FixedVersions>());
    fillBoard(bench);
    QVERIFY(bench.ctrl->isReady());
    TextBlock extra;
    DumpWrapperFor<TextBlock> wrapper(&extra);
    const QString path = bench.root.path() + QStringLiteral("/ip.cfgDmp");
    QVERIFY(bench.ctrl->dmpCfg(path, {&wrapper}));
    QVERIFY(bench.logged(qlog::info).contains(QStringLiteral("Dump configuration to ") + path));
    GoldenFile::compare(QStringLiteral("varnisk"), QStringLiteral("cfgdump.cfgDmp"), readText(path));
}

void TstCfgDump::sectionsWithoutProgramOrWindows()
{
    FrontEndBench bench;
    bench.ctrl->setDumpSource(std::make_shared<FixedVersions>());
    bench.pl->poke32(c_MicoMem, 0x0000); // HALT at the start: no beams
    const QString path = bench.root.path() + QStringLiteral("/empty.cfgDmp");
    QVERIFY(bench.ctrl->dmpCfg(path));
    const QString text = readText(path);
    QVERIFY(text.contains(QStringLiteral("--- Scan-converter: --- {\n    No Active windows\n}\n\n")));
    QVERIFY(text.contains(QStringLiteral("--- MICO: --- {\n210000: HALT\n}\n\n")));
    for (const char* block : {"Scan", "Beam-former", "Proc"})
        QVERIFY2(text.contains(QStringLiteral("--- %1 profiles : --- {\n}\n\n").arg(QLatin1String(block))), block);
    QVERIFY(text.contains(QStringLiteral("FW Build:           N/A\n")));
    // No wrappers: the file ends with the pulser memory dump.
    QVERIFY(!text.contains(QStringLiteral("--- Extra")));
}

void TstCfgDump::notReadyWritesNothing()
{
    FrontEndBench bench;
    CtrlVarnisk::setInstance(nullptr);
    bench.pl->failMapAt(0x600000); // the wavelet window: IP not ready
    CtrlVarnisk* ctrl = CtrlVarnisk::Instance();
    QVERIFY(!ctrl->isReady());
    const QString path = bench.root.path() + QStringLiteral("/never.cfgDmp");
    QVERIFY(!ctrl->dmpCfg(path));
    QVERIFY(!QFile::exists(path));
    QVERIFY(bench.logged(qlog::info).contains(QStringLiteral("Dump configuration to ") + path));
}

void TstCfgDump::openFailure()
{
    FrontEndBench bench;
    const QString path = bench.root.path() + QStringLiteral("/no/such/folder/x.cfgDmp");
    QVERIFY(!bench.ctrl->dmpCfg(path));
    QVERIFY(!QFile::exists(path));
    QVERIFY(bench.loggedError(QStringLiteral("Couldn't open %1 in write mode!").arg(path)));
}

void TstCfgDump::writeFailureIsReported()
{
    // A name that cannot be replaced (here a folder with a file in it) is
    // reported, and what stood there stays.
    FrontEndBench bench;
    const QString path = bench.root.path() + QStringLiteral("/busy.cfgDmp");
    bench.root.writeFile(QStringLiteral("/busy.cfgDmp/keep"), "kept");
    QVERIFY(!bench.ctrl->dmpCfg(path));
    bool reported = false;
    for (const QString& line : bench.logged(qlog::error))
        reported = reported || line.startsWith(QStringLiteral("Failed to write configuration dump ") + path);
    QVERIFY(reported);
    QCOMPARE(bench.root.readFile(QStringLiteral("/busy.cfgDmp/keep")), QByteArray("kept"));
}

void TstCfgDump::plantedLinkIsReplacedNotFollowed()
{
    // A fixed name in a shared folder: a link planted there by someone else
    // must not send the dump to the file it points at.
    FrontEndBench bench;
    const QString target = bench.root.writeFile(QStringLiteral("/home/victim"), "precious");
    const QString path = bench.root.file(QStringLiteral("/tmp/planted.cfgDmp"));
    QDir().mkpath(QFileInfo(path).path());
    QVERIFY(QFile::link(target, path));
    QVERIFY(bench.ctrl->dmpCfg(path));
    QCOMPARE(bench.root.readFile(QStringLiteral("/home/victim")), QByteArray("precious"));
    QVERIFY(!QFileInfo(path).isSymLink());
    QVERIFY(bench.root.readFile(QStringLiteral("/tmp/planted.cfgDmp")).startsWith("Varnisk Configuration Dump\n"));
}

void TstCfgDump::acquisitionHold_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("writes");
    // RUN: UPDATE before the memory dumps and RUN after, nothing else (the
    // front end then sees UPDATE and does not switch per transfer).
    QTest::newRow("running") << int(Scan::RUN) << 2;
    QTest::newRow("frozen") << int(Scan::FREEZE) << 0;
}

void TstCfgDump::acquisitionHold()
{
    QFETCH(int, state);
    QFETCH(int, writes);
    FrontEndBench bench;
    QVERIFY(bench.seq->setAcqState(Scan::ACQState(state), 0));
    QCOMPARE(int(bench.seq->getAcqState()), state);
    const int before = bench.scan->controlWrites();
    QVERIFY(bench.ctrl->dmpCfg(bench.root.path() + QStringLiteral("/hold.cfgDmp")));
    QCOMPARE(bench.scan->controlWrites() - before, writes);
    QCOMPARE(int(bench.seq->getAcqState()), state);
}

QTEST_MAIN(TstCfgDump)
#include "tst_cfgdump.moc"
