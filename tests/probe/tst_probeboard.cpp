// The probe over the simulated board with the shipped scripts: the scripts
// load, a probe attaches from its EEPROM (also on the probe interrupt) and
// detaches, the scan states drive the sequencer and the front end, format
// changes hold and restart acquisition, idle mode, the EEPROM record, and
// the failures that must be reported as failures.
#include "ProbeBench.h"

#include "platform/pl/ImageBlocks.h"
#include "platform/pl/ScanBlock.h"
#include "simboard/ImageChain.h"
#include "simboard/TxBlockModel.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <lua.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <thread>

namespace {

namespace scan = quellmar::pl::scan;
namespace scanconv = quellmar::pl::scanconv;

constexpr uint32_t c_ProbeDef = 0x100000;
constexpr uint32_t c_ScanProfile = scan::c_Offset + scan::profile(0);
constexpr uint32_t c_ScWindow = scanconv::c_Offset + scanconv::windowRecord(0);

// The beam-axis increment of scan profile 0 in half elements: 2 at the low
// line density, 1 at the high one.
uint32_t beamAxisStep()
{
    return (ProbeBench::reg(c_ScanProfile + scan::c_ProfileBeamAxis) >> scan::c_IncrementShift) & scan::c_IncrementMask;
}

// The scripts' frequency set of beam-former profile 0 (FreqTX, the two
// pulse counts, THI): its fourth word is the THI switch.
constexpr uint32_t c_ThiWord = 0x104000 + 12 * 4;

// The sequencer's reported state (bits 16 to 19 of ScanCtrl).
uint32_t sequencerState()
{
    return (ProbeBench::reg(0x200000) >> 16) & 0xF;
}

// The board's device nodes, except that once armed an open of the register
// space throws what throwIt throws: a C++ exception from below the
// register library, as from a device layer that reports by exception.
class ThrowingDeviceIo : public quellmar::DeviceIo {
public:
    ThrowingDeviceIo()
        : m_Board(quellmar::deviceIo())
    {
        quellmar::setDeviceIo(this);
    }
    ~ThrowingDeviceIo() override { quellmar::setDeviceIo(&m_Board); }

    int open(const std::string& path, int flags, mode_t mode) override
    {
        if (throwIt && path == quellmar::c_VarniskPlNode)
            throwIt();
        return m_Board.open(path, flags, mode);
    }
    int close(int fd) override { return m_Board.close(fd); }
    ssize_t read(int fd, void* buffer, size_t count) override { return m_Board.read(fd, buffer, count); }
    ssize_t write(int fd, const void* buffer, size_t count) override { return m_Board.write(fd, buffer, count); }
    off_t lseek(int fd, off_t offset, int whence) override { return m_Board.lseek(fd, offset, whence); }
    int ioctl(int fd, unsigned long request, void* argument) override { return m_Board.ioctl(fd, request, argument); }
    void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) override
    {
        return m_Board.mmap(address, length, protection, flags, fd, offset);
    }
    int munmap(void* address, size_t length) override { return m_Board.munmap(address, length); }
    int poll(struct pollfd* fds, nfds_t count, int timeoutMs) override { return m_Board.poll(fds, count, timeoutMs); }

    std::function<void()> throwIt;

private:
    quellmar::DeviceIo& m_Board;
};

} // namespace

Q_DECLARE_METATYPE(std::function<void()>)

class TestProbeBoard : public QObject {
    Q_OBJECT

private slots:
    void scriptsLoad();
    void packageDecipheredWhileTheSystemIsBuilt();
    void noPackageNoLua();
    void attachAndDetach();
    void attachOnTheProbeInterrupt();
    void attachRefusals_data();
    void attachRefusals();
    void scanStates();
    void lateSequencerConfirmation();
    void detachWithAStuckSequencer();
    void linearPolygonOrders_data();
    void linearPolygonOrders();
    void labelsFollowTheFormats();
    void depthIsTruncated();
    void formatChangeHoldsAndRestarts();
    void failedFormatKeepsScanning();
    void formatChangeThroughTheR5();
    void boundingPolygonCompletesTheFormat();
    void formatInterruptCompletesTheFormat();
    void scalingAgreesWithTheImage_data();
    void scalingAgreesWithTheImage();
    void idleMode();
    void failedIdleSwitchScansOn_data();
    void failedIdleSwitchScansOn();
    void wakeFromIdleRunsTheOperatorsParameters_data();
    void wakeFromIdleRunsTheOperatorsParameters();
    void pulserFaultStopsRun_data();
    void pulserFaultStopsRun();
    void failedRestartPutsScanningBack_data();
    void failedRestartPutsScanningBack();
    void failuresAreFailures();
    void eepromRecord();
    void scriptErrors_data();
    void scriptErrors();
    void scriptLog();
    void exceptionsBecomeLuaErrors_data();
    void exceptionsBecomeLuaErrors();
    void activeAreaAndCompounding();
};

void TestProbeBoard::scriptsLoad()
{
    ProbeBench bench;
    Probe* probe = bench.probe();
    QVERIFY2(probe->getLuaReady(), qPrintable(bench.capture.all()));
    QCOMPARE(probe->getLuaVersion(), QString("1.0.0"));
    QVERIFY(bench.capture.contains("Lua version 1.0.0"));
    QVERIFY(!probe->isProbeAttached());
    QCOMPARE(probe->getState(), Probe::DeepPowerDown);
    // No format has completed yet.
    QCOMPARE(probe->getScaling(), -1);
    QCOMPARE(probe->getActiveAreaRect(), QRectF(0, 0, 1024, 768));
}

void TestProbeBoard::packageDecipheredWhileTheSystemIsBuilt()
{
    ProbeBench bench;
    // openssl is held until the gate file exists: the probe's construction
    // returns while it is held, and the first use of the scripts waits for
    // it. Should the construction wait all the same, the watchdog opens the
    // gate after 20 s, and the check after the construction fails.
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    QVERIFY(!openssl.isEmpty());
    const QString gate = bench.root.file("/tmp/openssl-gate");
    bench.root.addFakeScript("openssl",
                             "while [ ! -e '" + QFile::encodeName(gate) + "' ]; do sleep 0.01; done\nexec '" +
                                 QFile::encodeName(openssl) + "' \"$@\"\n");
    auto openGate = [&gate] {
        QFile file(gate);
        file.open(QIODevice::WriteOnly);
    };
    std::atomic<bool> done{false};
    std::thread watchdog([&done, &openGate] {
        for (int i = 0; i < 2000 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        openGate();
    });
    Probe* probe = bench.probe();
    const bool constructionWaited = QFile::exists(gate);
    openGate();
    const bool ready = probe->getLuaReady();
    done = true;
    watchdog.join();
    QVERIFY2(!constructionWaited, "the construction waited for the package's programs");
    QVERIFY2(ready, qPrintable(bench.capture.all()));
    QCOMPARE(probe->getLuaVersion(), QString("1.0.0"));
    QVERIFY(bench.capture.contains("Lua version 1.0.0"));
}

void TestProbeBoard::noPackageNoLua()
{
    ProbeBench bench("L7.5", false);
    Probe* probe = bench.probe();
    QVERIFY(!probe->getLuaReady());
    QVERIFY(bench.capture.contains("Attempt to use probe object without lua!"));
    QCOMPARE(probe->getLuaVersion(), QString());
    QCOMPARE(probe->attachCurrentProbe(QRect(0, 0, 1024, 768)), -1);
    QVERIFY(!probe->setState(Probe::Run, true));
    QVERIFY(bench.capture.contains("Cannot change acquisition state, not ready!"));
    QVERIFY(!probe->setLuaFormatBM(QStringLiteral("FREQ"), QVariant("Gen")));
}

void TestProbeBoard::attachAndDetach()
{
    // Twice: a probe name holding "." loads, and a second attach gets a
    // fresh probe object from the rewritten chunk.
    ProbeBench bench;
    Probe* probe = bench.probe();
    QSignalSpy changed(probe, &Probe::probeChanged);
    for (int round = 0; round < 2; ++round) {
        QCOMPARE(probe->attachCurrentProbe(QRect(0, 0, 1024, 768)), 0);
        QVERIFY(probe->isProbeAttached());
        QCOMPARE(changed.count(), round + 1);
        QCOMPARE(changed.last().at(0).toString(), QString("L7.5"));
        QVERIFY(QFile::exists(bench.root.file("/tmp/lua/probes/probeL7.5.lua")));
        QCOMPARE(probe->getCurvedArray(), 0);
        QCOMPARE(ProbeBench::reg(c_ProbeDef), 128u | (300u << 16));
        QCOMPARE(probe->detachProbe(), 0);
        QVERIFY(!probe->isProbeAttached());
        QCOMPARE(probe->getState(), Probe::DeepPowerDown);
        QCOMPARE(ProbeBench::reg(c_ProbeDef), 0u);
        QCOMPARE(changed.count(), round + 1);
    }
    QCOMPARE(probe->detachProbe(), -1);
    QVERIFY(bench.capture.contains("Failed to detach probe!"));
}

void TestProbeBoard::attachOnTheProbeInterrupt()
{
    ProbeBench bench("");
    Probe* probe = bench.probe();
    QVERIFY(probe->getLuaReady());
    QVERIFY(quellmar::sim::plugProbe(bench.board, "C3.5"));
    QTRY_VERIFY_WITH_TIMEOUT(probe->isProbeAttached(), 30000);
    QCOMPARE(probe->getCurvedArray(), 1);
    // Plugged in again without an unplug: refused, nothing changes.
    bench.capture.clear();
    probe->changeConnectionStatus(true);
    QVERIFY(bench.capture.contains("Probe attached interrupt received, but there is already a probe attached!"));
    quellmar::sim::unplugProbe(bench.board);
    QTRY_VERIFY_WITH_TIMEOUT(!probe->isProbeAttached(), 30000);
    bench.capture.clear();
    probe->changeConnectionStatus(false);
    QVERIFY(bench.capture.contains("Probe detach interrupt received, but there is no probe attached!"));
}

// A probe that cannot be attached leaves a black image under "None": the
// operator is told why, beside the log's line. Nothing plugged in is no
// failure to tell.
void TestProbeBoard::attachRefusals_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("fault"); // 1 unplugged, 2 no EEPROM, 3 damaged description, 4 scripts refuse
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("told");
    QTest::newRow("no probe connected") << QByteArray("L7.5") << 1 << "No probe connected!" << QString();
    QTest::newRow("no EEPROM") << QByteArray("L7.5") << 2 << "Probe name is NULL!"
                               << "The probe was not attached: no name could be read from it";
    QTest::newRow("no description") << QByteArray("X9") << 0 << "Fail to create probe.lua!"
                                    << "The probe 'X9' was not attached: this scanner does not know it";
    QTest::newRow("damaged description") << QByteArray("X8") << 3 << "Fail to create probe.lua!"
                                         << "The probe 'X8' was not attached: its description file is damaged";
    QTest::newRow("refused by the scripts") << QByteArray("L7.5") << 4 << "Failed to attach probe L7.5 error code "
                                            << "The probe 'L7.5' was not attached: the probe scripts refused it";
}

void TestProbeBoard::attachRefusals()
{
    QFETCH(QByteArray, name);
    QFETCH(int, fault);
    QFETCH(QString, message);
    QFETCH(QString, told);
    ProbeBench bench(name);
    if (fault == 1)
        quellmar::sim::unplugProbe(bench.board, false);
    if (fault == 2)
        quellmar::sim::clearProbeEeprom();
    if (fault == 3) {
        // The shipped description of another probe, cut short.
        const QByteArray shipped = bench.root.readFile("/usr/share/quellmar/resources/json/L7.5.jsonc");
        QVERIFY(shipped.size() > 100);
        bench.root.writeFile("/usr/share/quellmar/resources/json/X8.jsonc", shipped.left(shipped.size() / 2));
    }
    if (fault == 4)
        QVERIFY(bench.useScripts("dofile(debug.getinfo(1, 'S').source:sub(2):gsub('init.lua$', 'shipped.lua'))\n"
                                 "function AttachProbe() return ERROR_CODES.INVALID_VALUE end"));
    Probe* probe = bench.probe();
    QSignalSpy failed(probe, &Probe::acquisitionFailed);
    QCOMPARE(probe->attachCurrentProbe(QRect(0, 0, 1024, 768)), -1);
    QVERIFY2(bench.capture.contains(message) || bench.capture.mentions(message), qPrintable(bench.capture.all()));
    if (fault == 2)
        QVERIFY(bench.capture.contains("No EEPROM found!"));
    QVERIFY(!probe->isProbeAttached());
    QCOMPARE(failed.size(), told.isEmpty() ? 0 : 1);
    if (!told.isEmpty())
        QCOMPARE(failed.first().first().toString(), told);
}

void TestProbeBoard::scanStates()
{
    ProbeBench bench;
    Probe* probe = bench.attached();
    QVERIFY(probe);
    QSignalSpy states(probe, &Probe::scanStateChanged);
    const struct {
        Probe::ScanState state;
        bool announce;
        bool ok;
        Probe::ScanState after;
        uint32_t sequencer;
    } steps[] = {
        {Probe::Run, true, true, Probe::Run, Scan::RUN},
        {Probe::Run, true, true, Probe::Run, Scan::RUN}, // already there: no signal
        {Probe::Update, true, true, Probe::Update, Scan::UPDATE},
        {Probe::RunIdle, true, false, Probe::Update, Scan::UPDATE},
        {Probe::Freeze, false, true, Probe::Freeze, Scan::FREEZE},
        {Probe::Run, true, true, Probe::Run, Scan::RUN},
        {Probe::DeepPowerDown, true, true, Probe::DeepPowerDown, Scan::OFF},
    };
    for (const auto& step : steps) {
        QCOMPARE(probe->setState(step.state, step.announce), step.ok);
        QCOMPARE(probe->getState(), step.after);
        QCOMPARE(sequencerState(), step.sequencer);
    }
    QVERIFY(bench.capture.contains("Invalid state: 'RunIdle'!"));
    QVERIFY(bench.capture.contains("System is already in Run!"));
    QCOMPARE(states.count(), 4); // Run, Update, Run, DeepPowerDown
    // freeze(false) starts from DeepPowerDown and changes nothing in Run.
    QVERIFY(probe->freeze(false));
    QCOMPARE(probe->getState(), Probe::Run);
    QVERIFY(probe->freeze(false));
    QVERIFY(probe->freeze(true));
    QCOMPARE(probe->getState(), Probe::Freeze);
    QVERIFY(bench.detector.calls.contains("state 2"));
    QCOMPARE(bench.detector.calls.last(), QString("state 0"));
}

void TestProbeBoard::lateSequencerConfirmation()
{
    // The sequencer confirms FREEZE after the 500 ms wait: the front end is
    // off, so the probe is frozen; the next freeze finds the sequencer
    // there already, which is success, and the image starts again.
    ProbeBench bench;
    Probe* probe = bench.attached();
    QVERIFY(probe);
    QVERIFY(probe->setState(Probe::Run, true));
    QSignalSpy states(probe, &Probe::scanStateChanged);
    bench.scan->setReport(quellmar::sim::ScanSeqModel::Report::AfterMs, 700);
    bench.clock.setAdvancePerReadNs(1000000); // the wait polls the time without sleeping
    QVERIFY(!probe->setState(Probe::Freeze, true));
    QVERIFY(bench.capture.mentions("The scan sequencer did not reach the state FREEZE!"));
    QCOMPARE(probe->getState(), Probe::Freeze);
    QCOMPARE(states.count(), 1);
    bench.clock.setAdvancePerReadNs(0);
    bench.clock.advanceUs(300000);
    QCOMPARE(sequencerState(), uint32_t(Scan::FREEZE)); // confirmed late
    bench.scan->setReport(quellmar::sim::ScanSeqModel::Report::Immediately);
    QVERIFY(probe->freeze(true));
    QVERIFY(probe->freeze(false));
    QCOMPARE(probe->getState(), Probe::Run);
    QCOMPARE(sequencerState(), uint32_t(Scan::RUN));
    QVERIFY(probe->freeze(true));
    QCOMPARE(probe->getState(), Probe::Freeze);
    QCOMPARE(sequencerState(), uint32_t(Scan::FREEZE));

    // A request the sequencer has not taken yet: it still reports the
    // state asked for next, and that is where the probe is.
    const struct {
        Probe::ScanState from, to;
        uint32_t reported;
    } steps[] = {
        {Probe::Update, Probe::Run, Scan::RUN},
        {Probe::Run, Probe::Update, Scan::UPDATE},
    };
    for (const auto& step : steps) {
        QVERIFY(probe->setState(step.from, true));
        bench.scan->setReported(step.reported); // the request before last, not yet left
        bench.scan->setReport(quellmar::sim::ScanSeqModel::Report::Never);
        bench.capture.clear();
        QVERIFY2(probe->setState(step.to, true), qPrintable(bench.capture.all()));
        QCOMPARE(probe->getState(), step.to);
        bench.scan->setReport(quellmar::sim::ScanSeqModel::Report::Immediately);
    }
}

void TestProbeBoard::detachWithAStuckSequencer()
{
    // A sequencer that never reaches OFF: the detach still leaves the
    // probe unattached in DeepPowerDown, and the next attach does not
    // switch the front end on or start scanning by itself.
    ProbeBench bench;
    Probe* probe = bench.attached();
    QVERIFY(probe);
    QVERIFY(probe->setState(Probe::Run, true));
    bench.scan->setReport(quellmar::sim::ScanSeqModel::Report::Never);
    bench.clock.setAdvancePerReadNs(1000000);
    QCOMPARE(probe->detachProbe(), 0);
    QVERIFY(!probe->isProbeAttached());
    QCOMPARE(probe->getState(), Probe::DeepPowerDown);
    bench.clock.setAdvancePerReadNs(0);
    bench.scan->setReport(quellmar::sim::ScanSeqModel::Report::Immediately);
    bench.scan->setReported(Scan::OFF);
    const int writes = bench.scan->controlWrites();
    QSignalSpy states(probe, &Probe::scanStateChanged);
    QCOMPARE(probe->attachCurrentProbe(QRect(0, 0, 1024, 768)), 0);
    QCOMPARE(probe->getState(), Probe::DeepPowerDown);
    QCOMPARE(states.count(), 0);
    QCOMPARE(bench.scan->controlWrites(), writes);
    QCOMPARE(sequencerState(), uint32_t(Scan::OFF));
}

void TestProbeBoard::linearPolygonOrders_data()
{
    // The four orders in which a linear window's rectangle can come: the
    // first edge runs from P0 to P1, P3 is the last distinct point.
    QTest::addColumn<QPolygonF>("poly");
    QTest::addColumn<bool>("flippedX");
    QTest::addColumn<bool>("flippedY");
    const QPointF tl(312, 60), tr(711, 60), br(711, 659), bl(312, 659);
    QTest::newRow("as scanned") << QPolygonF({tl, tr, br, bl, tl}) << false << false;
    QTest::newRow("left-right") << QPolygonF({tr, tl, bl, br, tr}) << true << false;
    QTest::newRow("up-down") << QPolygonF({bl, br, tr, tl, bl}) << false << true;
    QTest::newRow("both") << QPolygonF({br, bl, tl, tr, br}) << true << true;
}

void TestProbeBoard::linearPolygonOrders()
{
    QFETCH(QPolygonF, poly);
    QFETCH(bool, flippedX);
    QFETCH(bool, flippedY);
    ProbeBench bench;
    Probe* probe = bench.attached();
    QVERIFY(probe);
    QVERIFY(probe->applyFormat());
    QSignalSpy formats(probe, &Probe::formatChanged);
    QSignalSpy areas(probe, &Probe::activeAreaChanged);
    probe->updateBoundingPoly(poly);
    QCOMPARE(formats.count(), 1);
    const ProbeFormat format = formats.at(0).at(0).value<ProbeFormat>();
    QCOMPARE(format.flippedX, flippedX);
    QCOMPARE(format.flippedY, flippedY);
    QCOMPARE(format.edgeStart, poly.at(0));
    QCOMPARE(format.edgeEnd, poly.at(1));
    QCOMPARE(format.boundingRect, QRectF(312, 60, 399, 599));
    QCOMPARE(format.boundingPoly, poly);
    QCOMPARE(format.sectorAngle, 0.0);
    QCOMPARE(format.sectorR1, 0.0);
    QCOMPARE(format.sectorR2, 0.0);
    QCOMPARE(format.sectorOrigin, QPointF());
    QCOMPARE(areas.count(), 1);
    QCOMPARE(areas.at(0).at(0).toRectF(), format.boundingRect);
}

void TestProbeBoard::labelsFollowTheFormats()
{
    // The depth and frequency labels follow the setters at once; the frame
    // rate label shows the rate of the last completed format, one change
    // behind. L7.5 (128 lines): 60 mm give 100 Hz, 30 mm 200 Hz, capped at
    // the maximum frame rate (60 until it is raised).
    ProbeBench bench;
    Probe* probe = bench.probe();
    QSignalSpy formats(probe, &Probe::formatChanged);
    QSignalSpy depth(probe, &Probe::depthChanged);
    QSignalSpy freq(probe, &Probe::freqChanged);
    QSignalSpy rate(probe, &Probe::frameRateChanged);
    QCOMPARE(probe->attachCurrentProbe(QRect(0, 0, 1024, 768)), 0);
    QVERIFY(probe->setState(Probe::Run, true));
    auto texts = [](const QSignalSpy& spy) {
        QStringList list;
        for (const QList<QVariant>& signal : spy)
            list << signal.at(0).toString();
        return list;
    };
    // Format interrupts left over from an earlier bench may come in too;
    // they complete the same pending format.
    auto completed = [&](double frameRate) {
        return QTest::qWaitFor([&] { return formats.count() > 0 && probe->getFormat().frameRate == frameRate; }, 5000);
    };
    QVERIFY(completed(60));
    QVERIFY(texts(depth).isEmpty() && texts(freq).isEmpty() && texts(rate).isEmpty());
    QVERIFY(probe->setMaxFrate(200));
    QCOMPARE(texts(rate), QStringList({"60Hz"}));
    QVERIFY(completed(100));
    QVERIFY(probe->setDepth(3.0f));
    QCOMPARE(texts(depth), QStringList({"3.0cm"}));
    QCOMPARE(texts(rate), QStringList({"60Hz", "100Hz"}));
    QVERIFY(completed(200));
    QVERIFY(probe->setFreqProfile(Probe::Res));
    QCOMPARE(texts(freq), QStringList({"Res"}));
    QCOMPARE(texts(depth), QStringList({"3.0cm"}));
    QCOMPARE(texts(rate), QStringList({"60Hz", "100Hz", "200Hz"}));
}

void TestProbeBoard::depthIsTruncated()
{
    // The depth goes to the scripts in millimetres, truncated toward zero.
    ProbeBench bench;
    QVERIFY(bench.useScripts("dofile(debug.getinfo(1, 'S').source:sub(2):gsub('init.lua$', 'shipped.lua'))\n"
                             "local set = SetFormatBM\n"
                             "function SetFormatBM(id, v) if id == FORMAT_BM.DEPTH then"
                             " plog(2, 't', 't', 1, 'depth ' .. v, false) end return set(id, v) end\n"));
    Probe* probe = bench.attached();
    QVERIFY(probe);
    const struct {
        float cm;
        const char* logged;
    } cases[] = {{4.5f, "depth 45"}, {2.99f, "depth 29"}, {-0.05f, "depth 0"}};
    for (const auto& c : cases) {
        bench.capture.clear();
        probe->setDepth(c.cm);
        QVERIFY2(bench.capture.contains(c.logged), qPrintable(bench.capture.all()));
    }
}

void TestProbeBoard::formatChangeHoldsAndRestarts()
{
    ProbeBench bench;
    Probe* probe = bench.attached();
    QVERIFY(probe);
    QVERIFY(probe->setState(Probe::Run, true));
    QSignalSpy states(probe, &Probe::scanStateChanged);
    QSignalSpy depth(probe, &Probe::depthChanged);
    bench.detector.calls.clear();
    QVERIFY2(probe->setDepth(4.5f), qPrintable(bench.capture.all()));
    // Held in Update, format applied, detector reset, running again.
    QCOMPARE(states.count(), 2);
    QCOMPARE(states.at(0).at(0).value<Probe::ScanState>(), Probe::Update);
    QCOMPARE(states.at(1).at(0).value<Probe::ScanState>(), Probe::Run);
    QVERIFY(bench.detector.calls.contains("reset"));
    QCOMPARE(depth.count(), 1);
    QCOMPARE(depth.at(0).at(0).toString(), QString("4.5cm"));
    // The scripts programmed the sequencer's profile 0 (the round trip of
    // 45 mm at 1540 m/s is 58.4 us) and window 0 with its threshold of 16.
    QCOMPARE(ProbeBench::reg(c_ScanProfile + scan::c_ProfilePrf), 584u);
    const uint32_t window = ProbeBench::reg(c_ScWindow);
    QCOMPARE(window & 0x3, 1u); // enabled, linear
    QCOMPARE((window >> scanconv::c_ThresholdShift) & scanconv::c_ThresholdMask, 16u);
    QCOMPARE(window >> 15, 0u);
    // A value the scripts refuse: false, and scanning goes on.
    QVERIFY(!probe->setDepth(40.0f));
    QCOMPARE(probe->getState(), Probe::Run);
    QVERIFY(probe->setFreqProfile(Probe::Res));
    QVERIFY(probe->setLineDensity(Probe::High));
    QCOMPARE(beamAxisStep(), 1u);
    QVERIFY(probe->setTgc(7, 5));
    QCOMPARE(ProbeBench::reg(0x100200 + 28), 5u);
    QSignalSpy gain(probe, &Probe::gainChanged);
    QVERIFY(probe->setGain(12));
    QCOMPARE(gain.at(0).at(0).toString(), QString("G 12dB"));
    QVERIFY(bench.detector.calls.contains("gain 12"));
    QVERIFY(!probe->setAlignment(Probe::Alignment(3)));
}

void TestProbeBoard::failedFormatKeepsScanning()
{
    ProbeBench bench;
    Probe* probe = bench.attached();
    QVERIFY(probe);
    QVERIFY(probe->setState(Probe::Run, true));
    // A minimum frame rate the probe cannot reach: the scripts set
    // ERROR_FLAG with two lines; that is a failure, and acquisition is
    // running again afterwards, not held in Update.
    QVERIFY(probe->setMinFrate(1));
    bench.capture.clear();
    QVERIFY(!probe->setMinFrate(200));
    QVERIFY(bench.capture.mentions("below the minimum 200 Hz"));
    QVERIFY(bench.capture.contains("Reduce the depth or the line density"));
    QCOMPARE(probe->getState(), Probe::Run);
    QCOMPARE(sequencerState(), uint32_t(Scan::RUN));
    // The detector refusing its reset: also back to Run.
    bench.detector.failing = true;
    QVERIFY(!probe->setDepth(3.0f));
    QCOMPARE(probe->getState(), Probe::Run);
}

void TestProbeBoard::formatChangeThroughTheR5()
{
    // The probe's own detector: the processing block's exchange with the
    // simulated R5.
    ProbeBench bench;
    Probe* probe = Probe::Instance();
    QCOMPARE(probe->attachCurrentProbe(QRect(0, 0, 1024, 768)), 0);
    QVERIFY(probe->setState(Probe::Run, true));
    QVERIFY2(probe->setDepth(3.0f), qPrintable(bench.capture.all()));
    QCOMPARE(probe->getState(), Probe::Run);
    QVERIFY(probe->setGain(20));
    QVERIFY(!bench.capture.mentions("to R5_1 idle-detect"));
}

void TestProbeBoard::boundingPolygonCompletesTheFormat()
{
    ProbeBench bench("C3.5");
    Probe* probe = bench.attached();
    QVERIFY(probe);
    QVERIFY(probe->applyFormat());
    QVERIFY(probe->getFormat().scaling == 0); // not before the polygon
    QCOMPARE(probe->getScaling(), -1);
    QSignalSpy formats(probe, &Probe::formatChanged);
    QSignalSpy areas(probe, &Probe::activeAreaChanged);
    // A curved window's eleven points: P1 = (412, 120), P3 = (612, 120),
    // P0.y = 100, P2.y = 130.
    const QPolygonF poly({{500, 100},
                          {412, 120},
                          {512, 130},
                          {612, 120},
                          {524, 100},
                          {700, 300},
                          {650, 500},
                          {512, 560},
                          {374, 500},
                          {324, 300},
                          {500, 100}});
    probe->updateBoundingPoly(poly);
    QCOMPARE(formats.count(), 1);
    QCOMPARE(areas.count(), 1);
    const ProbeFormat format = formats.at(0).at(0).value<ProbeFormat>();
    const double phi = M_PI - 2 * std::atan(200.0 / 60.0);
    QVERIFY(qFuzzyCompare(format.sectorAngle, 2 * phi));
    QVERIFY(std::abs(format.sectorR1 - 181.67) < 0.01);
    QCOMPARE(format.sectorOrigin.x(), 512.0);
    QVERIFY(std::abs(format.sectorOrigin.y() - (130 - 181.67)) < 0.01);
    QCOMPARE(format.edgeEnd, QPointF(524, 100));
    QVERIFY(format.scaling > 0);
    QCOMPARE(probe->getScaling(), int(format.scaling));
    QCOMPARE(probe->getActiveAreaRect(), poly.boundingRect());
    QCOMPARE(format.activeArea, QRectF(0, 0, 1024, 768));
}

void TestProbeBoard::formatInterruptCompletesTheFormat()
{
    // The attach's own ApplyFormat programs window 0; the simulated logic
    // takes it, lays out the bounding polygon and raises the format
    // interrupt, which comes back as SIGUSR1 through the scan converter to
    // the probe: the first format needs nothing after the attach.
    for (const QByteArray& name : {QByteArray("L7.5"), QByteArray("C3.5")}) {
        ProbeBench bench(name);
        Probe* probe = bench.probe();
        QSignalSpy formats(probe, &Probe::formatChanged);
        QCOMPARE(probe->attachCurrentProbe(QRect(0, 0, 1024, 768)), 0);
        QTRY_VERIFY_WITH_TIMEOUT(formats.count() >= 1, 30000);
        const ProbeFormat format = formats.last().at(0).value<ProbeFormat>();
        QVERIFY(format.scaling > 0);
        QVERIFY(format.frameRate > 0);
        QCOMPARE(format.boundingPoly.size(), name == "L7.5" ? 5 : 11);
        QCOMPARE(format.boundingPoly.first(), format.boundingPoly.last());
        QVERIFY(QRectF(0, 0, 1024, 768).adjusted(-1, -1, 1, 1).contains(format.boundingRect));
        QCOMPARE(probe->getFormat().scaling, format.scaling);
        if (name == "C3.5") {
            // Near and far arcs about one origin above the image.
            QVERIFY(format.sectorR2 > format.sectorR1);
            QVERIFY(format.sectorOrigin.y() < format.boundingRect.top());
        }
    }
}

void TestProbeBoard::scalingAgreesWithTheImage_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<float>("depthCm");
    QTest::newRow("linear, 4 cm") << QByteArray("L7.5") << 4.0f;
    QTest::newRow("linear, 8 cm") << QByteArray("L7.5") << 8.0f;
    QTest::newRow("curved, 6 cm") << QByteArray("C3.5") << 6.0f;
    QTest::newRow("curved, 12 cm") << QByteArray("C3.5") << 12.0f;
}

void TestProbeBoard::scalingAgreesWithTheImage()
{
    // The phantom is drawn at the pixels per millimetre the scripts gave the
    // scan converter; the probe's scaling (nanometres per pixel) must turn
    // the same pixels back into the same millimetres, or every measurement
    // and the depth grid are off.
    QFETCH(QByteArray, name);
    QFETCH(float, depthCm);
    ProbeBench bench(name);
    Probe* probe = bench.attached();
    QVERIFY(probe);
    QSignalSpy formats(probe, &Probe::formatChanged);
    QVERIFY(probe->setState(Probe::Run, true));
    QVERIFY2(probe->setDepth(depthCm), qPrintable(bench.capture.all()));
    QTRY_VERIFY_WITH_TIMEOUT(formats.count() >= 1, 30000);
    const quellmar::sim::ScanGeometry g = bench.pl->modelAs<quellmar::sim::ScanConverterModel>()->geometry();
    QVERIFY(g.valid);
    QCOMPARE(g.sector, name == "C3.5");

    const int scaling = probe->getScaling();
    const double mmPerPixel = scaling / 1e6;
    // One pixel of the image's height in relative error.
    const double tolerance = 1.0 / g.height;
    QVERIFY2(std::abs(mmPerPixel * g.pixelsPerMmY - 1) <= tolerance,
             qPrintable(QStringLiteral("%1 nm/px against %2 px/mm").arg(scaling).arg(g.pixelsPerMmY)));
    if (!g.sector) {
        // The image's height is the depth.
        QVERIFY(std::abs(g.height * mmPerPixel - depthCm * 10) <= mmPerPixel);
    }
    // The grid's centimetre ticks fall on the phantom's centimetres.
    const double tickPixels = 1000000.0f / float(scaling) * 10;
    QVERIFY(std::abs(tickPixels - 10 * g.pixelsPerMmY) <= 10 * g.pixelsPerMmY * tolerance);
}

void TestProbeBoard::idleMode()
{
    ProbeBench bench;
    Probe* probe = bench.attached();
    QVERIFY(probe);
    QVERIFY(probe->setState(Probe::Run, true));
    // Leaving idle needs the normal values first.
    QVERIFY(probe->setTHI(1));
    QVERIFY(probe->setLineDensity(Probe::High));
    QVERIFY(probe->setMaxFrate(30));
    // The shipped minimum (5 Hz) is above the idle maximum (1 Hz): the
    // idle format is still applied.
    QVERIFY(probe->setMinFrate(5));
    QSignalSpy states(probe, &Probe::scanStateChanged);
    QSignalSpy idle(probe, &Probe::idleStatusChanged);
    probe->changeIdleState(true);
    QCOMPARE(probe->getState(), Probe::RunIdle);
    QCOMPARE(states.count(), 1);
    QCOMPARE(states.at(0).at(0).value<Probe::ScanState>(), Probe::RunIdle);
    QCOMPARE(idle.count(), 1);
    QVERIFY(idle.at(0).at(0).toBool());
    QCOMPARE(probe->formatFrameRateString(), QString("IDLE"));
    // The normal values were kept while the idle ones were applied.
    QCOMPARE(probe->getNormalParams().getThi(), 1);
    QCOMPARE(probe->getNormalParams().getMaxFrate(), 30);
    QCOMPARE(beamAxisStep(), 2u); // idle line density Low
    probe->changeIdleState(false);
    QCOMPARE(probe->getState(), Probe::Run);
    QCOMPARE(states.count(), 2);
    QCOMPARE(states.at(1).at(0).value<Probe::ScanState>(), Probe::Run);
    QCOMPARE(idle.count(), 2);
    QCOMPARE(beamAxisStep(), 1u);
    // Idle reported while frozen: refused.
    QVERIFY(probe->freeze(true));
    bench.capture.clear();
    probe->changeIdleState(true);
    QVERIFY(bench.capture.contains("Cannot enter Idle state during Freeze"));
}

void TestProbeBoard::failedIdleSwitchScansOn_data()
{
    QTest::addColumn<bool>("entering"); // else leaving
    QTest::addColumn<int>("state"); // scanning on in
    QTest::addColumn<uint>("step"); // the line density on the board: 1 High, 2 Low (idle)
    QTest::addColumn<QString>("told");
    QTest::newRow("entering idle mode")
        << true << int(Probe::Run) << 1u
        << "Idle mode could not be entered: scanning goes on with the previous settings";
    QTest::newRow("leaving idle mode") << false << int(Probe::RunIdle) << 2u
                                       << "Idle mode could not be left: scanning goes on at the idle frame rate";
}

// The R5's idle report or its anatomy report while the scripts refuse the
// format (a minimum frame rate of 200 Hz, set with the format held back):
// the sequencer is not left held in Update; the format before the switch
// scans on, the operator is told, the state says what scans and nothing
// else is announced; the next format that can be applied is the
// operator's.
void TestProbeBoard::failedIdleSwitchScansOn()
{
    QFETCH(bool, entering);
    QFETCH(int, state);
    QFETCH(uint, step);
    QFETCH(QString, told);
    ProbeBench bench;
    Probe* probe = bench.attached();
    QVERIFY(probe);
    QVERIFY(probe->setState(Probe::Run, true));
    QVERIFY(probe->setTHI(1));
    QVERIFY(probe->setLineDensity(Probe::High));
    QVERIFY(probe->setMaxFrate(30));
    QVERIFY(probe->setMinFrate(5));
    if (!entering) {
        probe->changeIdleState(true);
        QCOMPARE(probe->getState(), Probe::RunIdle);
    }
    probe->setAutoApplyFormat(false);
    QVERIFY(probe->setMinFrate(200));
    probe->setAutoApplyFormat(true);
    QSignalSpy failed(probe, &Probe::acquisitionFailed);
    QSignalSpy states(probe, &Probe::scanStateChanged);
    QSignalSpy idle(probe, &Probe::idleStatusChanged);
    bench.capture.clear();
    probe->changeIdleState(entering);
    QVERIFY2(bench.capture.contains("Failed to apply format"), qPrintable(bench.capture.all()));
    QCOMPARE(int(probe->getState()), state);
    QCOMPARE(sequencerState(), uint32_t(Scan::RUN));
    QCOMPARE(beamAxisStep(), step);
    QCOMPARE(probe->getIdleParamsApplied(), !entering);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), told);
    QCOMPARE(states.count(), 0);
    QCOMPARE(idle.count(), 0);
    // A format the probe can run: the operator's parameters, in Run.
    QVERIFY(probe->setMinFrate(5));
    QCOMPARE(probe->getState(), Probe::Run);
    QCOMPARE(beamAxisStep(), 1u);
    QCOMPARE(probe->getNormalParams().getMaxFrate(), 30);
}

void TestProbeBoard::wakeFromIdleRunsTheOperatorsParameters_data()
{
    // The stops: the deep power-down state's, and the Freeze that Freeze,
    // Review and the cine loop ask for; live scanning then unfreezes.
    QTest::addColumn<int>("stop");
    QTest::newRow("deep power-down") << int(Probe::DeepPowerDown);
    QTest::newRow("freeze or review") << int(Probe::Freeze);
}

void TestProbeBoard::wakeFromIdleRunsTheOperatorsParameters()
{
    QFETCH(int, stop);
    ProbeBench bench;
    Probe* probe = bench.attached();
    QVERIFY(probe);
    QVERIFY(probe->setState(Probe::Run, true));
    QSignalSpy formats(probe, &Probe::formatChanged);
    auto completed = [&](double frameRate) {
        return QTest::qWaitFor([&] { return formats.count() > 0 && probe->getFormat().frameRate == frameRate; }, 5000);
    };
    // The operator's values: THI on, high line density, 20 Hz at most (the
    // 60 mm the L7.5 starts at give 25 Hz with these two).
    QVERIFY(probe->setTHI(1));
    QVERIFY(probe->setLineDensity(Probe::High));
    QVERIFY(probe->setMaxFrate(20));
    QVERIFY(completed(20));
    probe->changeIdleState(true);
    QCOMPARE(probe->getState(), Probe::RunIdle);
    QVERIFY(completed(1));
    QCOMPARE(beamAxisStep(), 2u);
    QCOMPARE(ProbeBench::reg(c_ThiWord), 0u);

    QSignalSpy idle(probe, &Probe::idleStatusChanged);
    QSignalSpy rates(probe, &Probe::frameRateChanged);
    if (stop == Probe::DeepPowerDown)
        QVERIFY(probe->setState(Probe::DeepPowerDown, true));
    else
        QVERIFY(probe->freeze(true));
    QVERIFY(probe->freeze(false));
    QCOMPARE(probe->getState(), Probe::Run);
    QCOMPARE(sequencerState(), uint32_t(Scan::RUN));
    QCOMPARE(beamAxisStep(), 1u);
    QCOMPARE(ProbeBench::reg(c_ThiWord), 1u);
    QVERIFY(!probe->getIdleParamsApplied());
    QCOMPARE(idle.count(), 1);
    QVERIFY(!idle.at(0).at(0).toBool());
    QVERIFY(completed(20));
    QCOMPARE(probe->formatFrameRateString(), QString("20Hz"));
    // The R5's anatomy report after the wake finds nothing to undo.
    probe->changeIdleState(false);
    QCOMPARE(probe->getState(), Probe::Run);
    QCOMPARE(beamAxisStep(), 1u);
    QCOMPARE(probe->getFormat().frameRate, 20.0);
    for (const QList<QVariant>& rate : rates)
        QVERIFY2(rate.at(0).toString() != QString("IDLE"), "the side bar was told IDLE after the wake");
    // And idle mode comes again from there.
    probe->changeIdleState(true);
    QCOMPARE(probe->getState(), Probe::RunIdle);
    QCOMPARE(beamAxisStep(), 2u);
}

void TestProbeBoard::pulserFaultStopsRun_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("persistent");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<QString>("told");
    QTest::newRow("thermal shutdown") << "thermal" << true
                                      << "Failed to enable the TX7516 pulsers! Current state is ErrorTSHUT"
                                      << "Scanning could not start: the pulsers are in thermal shutdown";
    QTest::newRow("CRC error") << "crc" << true << "Failed to enable the TX7516 pulsers! Current state is ErrorCRC"
                               << "Scanning could not start: the pulsers report a CRC error";
    // A latched shutdown that has cooled off: the enable's reset clears it.
    QTest::newRow("cleared by the reset") << "thermal" << false << QString() << QString();
}

void TestProbeBoard::pulserFaultStopsRun()
{
    QFETCH(QString, fault);
    QFETCH(bool, persistent);
    QFETCH(QString, logged);
    QFETCH(QString, told);
    ProbeBench bench;
    Probe* probe = bench.attached();
    QVERIFY(probe);
    auto* tx = bench.pl->modelAs<quellmar::sim::TxBlockModel>();
    QVERIFY(tx);
    if (fault == "thermal")
        tx->injectThermalShutdown(persistent);
    else
        tx->injectCrcError(persistent);
    QSignalSpy failed(probe, &Probe::acquisitionFailed);
    QSignalSpy states(probe, &Probe::scanStateChanged);
    const bool ran = probe->setState(Probe::Run, true);
    QCOMPARE(ran, logged.isEmpty());
    if (ran) {
        QCOMPARE(probe->getState(), Probe::Run);
        QCOMPARE(failed.count(), 0);
        return;
    }
    QVERIFY2(bench.capture.contains(logged), qPrintable(bench.capture.all()));
    QCOMPARE(probe->getState(), Probe::DeepPowerDown);
    QCOMPARE(sequencerState(), uint32_t(Scan::OFF));
    QCOMPARE(states.count(), 0);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), told);
    // Unfreezing from live scanning meets the same refusal.
    QVERIFY(!probe->freeze(false));
    QCOMPARE(probe->getState(), Probe::DeepPowerDown);
}

void TestProbeBoard::failedRestartPutsScanningBack_data()
{
    QTest::addColumn<bool>("examType");
    QTest::addColumn<QString>("failing"); // "format": the scripts refuse it, "detector": its reset
    QTest::addColumn<QString>("told");
    QTest::newRow("format refused after an exam-type change")
        << true << "format"
        << "The exam type could not be applied: scanning goes on with the previous settings";
    QTest::newRow("detector reset refused after a user switch")
        << false << "detector"
        << "The user's scan settings are in use, but idle detection could not be reset";
}

void TestProbeBoard::failedRestartPutsScanningBack()
{
    QFETCH(bool, examType);
    QFETCH(QString, failing);
    QFETCH(QString, told);
    ProbeBench bench;
    Probe* probe = bench.attached();
    QVERIFY(probe);
    QVERIFY(probe->setState(Probe::Run, true));
    // The settings of the change are set with the format held back, as the
    // exam-type loader and the user switch do.
    probe->setAutoApplyFormat(false);
    if (failing == "format")
        QVERIFY(probe->setMinFrate(200)); // more than the probe can reach
    else
        bench.detector.failing = true;
    probe->setAutoApplyFormat(true);
    QSignalSpy failed(probe, &Probe::acquisitionFailed);
    QSignalSpy states(probe, &Probe::scanStateChanged);
    QVERIFY(!probe->restartScan(examType ? ProbeControl::Restart::ExamTypeChange : ProbeControl::Restart::UserSwitch));
    QCOMPARE(probe->getState(), Probe::Run);
    QCOMPARE(sequencerState(), uint32_t(Scan::RUN));
    QCOMPARE(states.count(), 2);
    QCOMPARE(states.at(1).at(0).value<Probe::ScanState>(), Probe::Run);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), told);
}

void TestProbeBoard::failuresAreFailures()
{
    ProbeBench bench;
    Probe* probe = bench.attached();
    QVERIFY(probe);
    // High voltage that will not come on: Run is not entered.
    bench.host->setHvFault(true);
    QVERIFY(!probe->setState(Probe::Run, true));
    QVERIFY(bench.capture.mentions("Failed to enable High Voltage supply!"));
    QCOMPARE(probe->getState(), Probe::DeepPowerDown);
    bench.host->setHvFault(false);
    QVERIFY(probe->setState(Probe::Run, true));
    // A sequencer that never reports FREEZE: a failure.
    bench.scan->setReport(quellmar::sim::ScanSeqModel::Report::Never);
    bench.clock.setAdvancePerReadNs(1000000); // the wait polls the time without sleeping
    QVERIFY(!probe->setState(Probe::Freeze, true));
    QVERIFY(bench.capture.mentions("The scan sequencer did not reach the state FREEZE!"));
    QCOMPARE(probe->getState(), Probe::Freeze); // the front end is off all the same
}

void TestProbeBoard::eepromRecord()
{
    ProbeBench bench;
    Probe* probe = bench.probe();
    const QString eeprom = bench.root.file(QStringLiteral("/sys/devices/w1_bus_master1/") +
                                           quellmar::sim::c_ProbeEepromId + QStringLiteral("/eeprom"));
    const QString name30(30, 'n');
    QVERIFY(probe->updateProbeEeprom(name30));
    // The record at the start; the rest of the memory as it was, as the
    // slave's attribute writes it.
    QCOMPARE(ProbeBench::read(eeprom), name30.toUtf8() + '\n' + '\0' + QByteArray(96, '\xff'));
    QCOMPARE(probe->getAttachedProbe(), name30);
    QVERIFY(!probe->updateProbeEeprom(QString(31, 'n')));
    QVERIFY(bench.capture.contains("Probe name too long!"));
    QVERIFY(probe->updateProbeEeprom("two words"));
    QCOMPARE(probe->getAttachedProbe(), QString("two"));
}

namespace {

int appendChunk(lua_State*, const void* bytes, size_t size, void* out)
{
    static_cast<QByteArray*>(out)->append(static_cast<const char*>(bytes), int(size));
    return 0;
}

// The source as a precompiled chunk, the way luac writes it.
QByteArray precompiled(const char* source)
{
    lua_State* L = luaL_newstate();
    QByteArray bytes;
    if (luaL_loadstring(L, source) == LUA_OK)
        lua_dump(L, appendChunk, &bytes, 0);
    lua_close(L);
    return bytes;
}

} // namespace

void TestProbeBoard::scriptErrors_data()
{
    // The scripts: the shipped init.lua (shipped.lua here) and a change.
    const QByteArray shipped = "dofile(debug.getinfo(1, 'S').source:sub(2):gsub('init.lua$', 'shipped.lua'))\n";
    QTest::addColumn<QByteArray>("init");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<QString>("logged");
    QTest::newRow("syntax error") << QByteArray("this is not lua") << false << "Cannot run init.lua: ";
    QTest::newRow("raises") << QByteArray("error('broken scripts')") << false << "broken scripts";
    QTest::newRow("no version") << QByteArray(shipped + "VERSION_HALVIC_LUA = nil") << false
                                << "The probe scripts define no VERSION_HALVIC_LUA!";
    QTest::newRow("bad time") << QByteArray(shipped + "VERSION_HALVIC_LUA[2] = 'soon'") << false
                              << "Cannot read required bitstream timestamp from Lua";
    // Required one second after the simulated bitstream's build time.
    QTest::newRow("bitstream too old") << QByteArray(shipped + "VERSION_HALVIC_LUA[2] = 'F3B4C447'") << false
                                       << "Bitstream is to old!\n    Required 07/30/2026 - 12:17:07\n    Current  "
                                          "07/30/2026 - 12:17:06";
    QTest::newRow("detach raises") << QByteArray(shipped + "function DetachProbe() error('no detach') end") << true
                                   << "Failed to call DetachProbe: ";
    // A code of 0 is no success while SUCCEEDED is not a number.
    QTest::newRow("SUCCEEDED not a number")
        << QByteArray(shipped + "ERROR_CODES = { SUCCEEDED = '0' } function AttachProbe() return 0 end") << true
        << "Failed to attach probe L7.5 error code 0";
    QTest::newRow("attach returns text") << QByteArray(shipped + "function AttachProbe() return 'ok' end") << true
                                         << "Failed to attach probe L7.5 error code 0";
    QTest::newRow("active area raises") << QByteArray(shipped + "function SetActiveArea() error('no area') end") << true
                                        << "Failed to call SetActiveArea: ";
    // Hostile packages: the start goes on without scripts, or the call
    // fails, each with its message.
    QTest::newRow("runs a command") << QByteArray(shipped + "os.execute('touch /tmp/owned')") << false
                                    << "attempt to index a nil value (global 'os')";
    QTest::newRow("opens a file") << QByteArray(shipped + "io.open('/etc/shadow')") << false
                                  << "attempt to index a nil value (global 'io')";
    QTest::newRow("precompiled init") << precompiled("VERSION_HALVIC_LUA = { '1.0.0', 'F3B4C446' }") << false
                                      << "attempt to load a binary chunk (mode is 't')";
    QTest::newRow("endless init") << QByteArray("while true do end") << false
                                  << "the script was stopped: it ran more than 50000000 instructions";
    QTest::newRow("pattern without end")
        << QByteArray("string.rep('a', 3000):find('.-.-.-.-b')") << false
        << "the script was stopped: its patterns took more than 100000000 steps of matching";
    QTest::newRow("memory without end") << QByteArray("local t = {} for i = 1, 1e9 do t[i] = ('x'):rep(4096) .. i end")
                                        << false << "not enough memory";
    QTest::newRow("endless attach") << QByteArray(shipped + "function AttachProbe() while true do end end") << true
                                    << "Failed to call AttachProbe Lua function: ";
    // Read raw: a metatable on the globals runs nowhere outside a call.
    QTest::newRow("metatable on globals")
        << QByteArray(shipped + "setmetatable(_G, { __index = function() while true do end end })") << true
        << "Attached L7.5";
}

void TestProbeBoard::scriptErrors()
{
    QFETCH(QByteArray, init);
    QFETCH(bool, ready);
    QFETCH(QString, logged);
    ProbeBench bench;
    QVERIFY(bench.useScripts(init));
    Probe* probe = bench.probe();
    QCOMPARE(probe->getLuaReady(), ready);
    if (ready) {
        const int attached = probe->attachCurrentProbe(QRect(0, 0, 1024, 768));
        if (attached == 0)
            QCOMPARE(probe->detachProbe(), logged.contains("DetachProbe") ? -1 : 0);
        // Unattached and powered down whatever the scripts did.
        QVERIFY(!probe->isProbeAttached());
        QCOMPARE(probe->getState(), Probe::DeepPowerDown);
    }
    QVERIFY2(bench.capture.mentions(logged), qPrintable(bench.capture.all()));
}

void TestProbeBoard::scriptLog()
{
    ProbeBench bench;
    QVERIFY(bench.useScripts("dofile(debug.getinfo(1, 'S').source:sub(2):gsub('init.lua$', 'shipped.lua'))\n"
                             "plog(2, '/tmp/lua/init.lua', 'start', 7, 'at /tmp/lua/x', true)\n"
                             "plog(5, 'f', 'g', 1, 'fatal one', false)\n"
                             "plog(-1, 'f', 'g', 1, 'none one /tmp/lua/', false)\n"));
    QVERIFY(bench.probe()->getLuaReady());
    bool found = false;
    for (const qlog::Record& record : bench.capture.records()) {
        if (record.message == "at x") {
            found = true;
            QCOMPARE(record.severity, qlog::info);
            QCOMPARE(QString::fromStdString(record.func), QString("init.lua::start"));
            QCOMPARE(QString::fromLatin1(record.file), QString("init.lua"));
            QCOMPARE(record.line, size_t(7));
        }
        if (record.message == "fatal one")
            QCOMPARE(record.severity, qlog::fatal);
        if (record.message == "none one /tmp/lua/")
            QCOMPARE(record.severity, qlog::none);
    }
    QVERIFY(found);
    QVERIFY(bench.capture.contains("fatal one"));
    QVERIFY(bench.capture.contains("none one /tmp/lua/"));
}

void TestProbeBoard::exceptionsBecomeLuaErrors_data()
{
    QTest::addColumn<std::function<void()>>("throwIt");
    QTest::addColumn<QString>("logged");
    QTest::newRow("a standard exception")
        << std::function<void()>([] { throw std::runtime_error("the register window went away"); })
        << "Failed to call DetachProbe: the register window went away";
    QTest::newRow("an exception without a text")
        << std::function<void()>([] { throw 42; }) << "Failed to call DetachProbe: caught (...) exception";
}

// An exception thrown under the register library while a script runs ends
// that script call with a Lua error, as a failed write would; it never
// crosses the Lua library, and the scripts go on working afterwards.
void TestProbeBoard::exceptionsBecomeLuaErrors()
{
    QFETCH(std::function<void()>, throwIt);
    QFETCH(QString, logged);
    ProbeBench bench;
    ThrowingDeviceIo io;
    Probe* probe = bench.attached();
    QVERIFY(probe);
    io.throwIt = throwIt;
    QCOMPARE(probe->detachProbe(), -1); // the script's detach writes registers
    QVERIFY2(bench.capture.contains(logged), qPrintable(bench.capture.all()));
    QVERIFY(!probe->isProbeAttached());

    io.throwIt = nullptr;
    QCOMPARE(probe->attachCurrentProbe(QRect(0, 0, 1024, 768)), 0);
    QCOMPARE(probe->detachProbe(), 0);
}

void TestProbeBoard::activeAreaAndCompounding()
{
    ProbeBench bench;
    QVERIFY(bench.useScripts(
        "dofile(debug.getinfo(1, 'S').source:sub(2):gsub('init.lua$', 'shipped.lua'))\n"
        "local area = SetActiveArea\n"
        "function SetActiveArea(x, y, w, h) plog(2, 't', 't', 1, 'area ' .. x .. ',' .. y .. ',' .. w .. ',' .. h,"
        " false) return (w == 512) and 1 or area(x, y, w, h) end\n"
        "local compounding = SetAngleCompounding\n"
        "function SetAngleCompounding(...) plog(2, 't', 't', 1, 'angles ' .. select('#', ...), false)"
        " return compounding(...) end\n"));
    Probe* probe = bench.attached();
    QVERIFY(probe);
    QVERIFY(bench.capture.contains("area 0,0,1024,768"));
    // 1 fails although it is no ERROR_CODES value: SetActiveArea answers 0.
    QVERIFY(!probe->setActiveArea(QRect(0, 0, 512, 384)));
    QVERIFY(bench.capture.contains("Cannot set active area! 1"));
    float angles[3] = {-10, 0, 10};
    QCOMPARE(probe->setAngleCompounding(angles, 3), 0);
    QVERIFY(bench.capture.contains("angles 1"));
    bench.capture.clear();
    QCOMPARE(probe->setAngleCompounding(nullptr, 3), 0);
    QCOMPARE(probe->setAngleCompounding(angles, 0), 0);
    QCOMPARE(bench.capture.count("angles 0"), 2);
    float steep[1] = {40};
    QCOMPARE(probe->setAngleCompounding(steep, 1), -1);
    // With automatic application off a format value is only stored.
    probe->setAutoApplyFormat(false);
    bench.capture.clear();
    QVERIFY(probe->setDepth(5.0f));
    QVERIFY(!bench.capture.mentions("Format L7.5"));
    QVERIFY(probe->applyFormat());
    QVERIFY(bench.capture.mentions("Format L7.5"));
}

QTEST_MAIN(TestProbeBoard)
#include "tst_probeboard.moc"
