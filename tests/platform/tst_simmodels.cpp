// The simulated board's block models where they answer reads, and its
// scenario file; the mapped-window helper the application and the tools
// reach the register space with.
#include "TestRoot.h"

#include "platform/Clock.h"
#include "platform/DeviceIo.h"
#include "platform/DevicePaths.h"
#include "platform/MappedWindow.h"
#include "platform/VarniskIoctl.h"
#include "platform/pl/AfeBlock.h"
#include "platform/pl/HostBlock.h"
#include "platform/pl/ScanBlock.h"
#include "platform/pl/ScanLineMemory.h"
#include "platform/pl/TxBlock.h"
#include "platform/pl/ZbtMemory.h"
#include "simboard/AcquisitionModel.h"
#include "simboard/AfeBlockModel.h"
#include "simboard/RxClockModel.h"
#include "simboard/SharedState.h"
#include "simboard/SimBoard.h"
#include "simboard/SimClock.h"
#include "simboard/SimScenario.h"
#include "simboard/TxBlockModel.h"
#include "simboard/VarniskBoard.h"
#include "simboard/VarniskPlDevice.h"
#include "simboard/ZbtModel.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>

#include <cerrno>
#include <fcntl.h>

using namespace quellmar;
using namespace quellmar::sim;

namespace {

// A board with every block model of /dev/varnisk_pl, installed, on
// virtual time, with the node open.
struct PlBoard {
    PlBoard()
        : scope(clock)
    {
        addVarniskDevices(board);
        board.install();
        pl = board.deviceAs<VarniskPlDevice>(c_VarniskPlNode);
        fd = deviceIo().open(c_VarniskPlNode, O_RDWR);
    }
    ~PlBoard() { deviceIo().close(fd); }

    TestRoot root;
    SimClock clock;
    SimClock::Scope scope;
    SimBoard board;
    VarniskPlDevice* pl = nullptr;
    int fd = -1;
};

} // namespace

class TestSimModels : public QObject {
    Q_OBJECT

private slots:
    void mappedWindowStaysInside();
    void mappedWindowMapFailure();
    void zbtLsbReadKeepsTheStoredWord();
    void acquisitionSeesTheLinkAsItIsNow();
    void scenarioSwitches_data();
    void scenarioSwitches();
    void scenarioFaultKeyZeroSwitchesItOff();
    void scenarioDisplayPort();
    void scenarioRefusesBadValues_data();
    void scenarioRefusesBadValues();
    void scenarioSetsTheApplicationsTimeouts();
    void scenarioFile();
    void sharedStateSlots();
};

void TestSimModels::mappedWindowStaysInside()
{
    PlBoard b;
    MappedWindow window;
    QVERIFY(window.map(b.fd, pl::tx::c_Offset, 16));
    QCOMPARE(window.length(), size_t(16));
    window.write32(12, 0x11223344);
    QCOMPARE(window.read32(12), 0x11223344u);
    QCOMPARE(window.outsideAccesses(), 0u);
    // The last word ends at the window's end; one byte further is outside,
    // as is an offset that would wrap.
    window.write32(13, 0xDEADBEEF);
    window.write32(16, 0xDEADBEEF);
    QCOMPARE(window.read32(16), 0u);
    QCOMPARE(window.read16(15), uint16_t(0));
    QCOMPARE(window.read32(UINT64_MAX - 1), 0u);
    QCOMPARE(window.outsideAccesses(), 5u);
    QCOMPARE(b.pl->peek32(pl::tx::c_Offset + 16), 0u); // nothing was stored beyond
    QVERIFY(window.words(0, 4) != nullptr);
    QVERIFY(window.words(4, 4) == nullptr);
    QVERIFY(window.words(0, UINT64_MAX / 2) == nullptr);
    // The space base: the window's address less its offset.
    QCOMPARE(window.spaceBase() + pl::tx::c_Offset, reinterpret_cast<uintptr_t>(window.address(0)));
    window.unmap();
    QVERIFY(!window.isValid());
    QCOMPARE(window.read32(0), 0u);
}

void TestSimModels::mappedWindowMapFailure()
{
    PlBoard b;
    MappedWindow window;
    QVERIFY(!window.map(-1, 0, 16));
    QCOMPARE(errno, EBADF);
    b.pl->failMapAt(pl::afe::c_Offset);
    QVERIFY(!window.map(b.fd, pl::afe::c_Offset, pl::afe::c_Size));
    QVERIFY(!window.isValid());
    // A failed map leaves a window mapped before unmapped, not half-changed.
    b.pl->clearMapFaults();
    QVERIFY(window.map(b.fd, pl::afe::c_Offset, pl::afe::c_Size));
    QVERIFY(window.isValid());
}

// In the low-four-bit mode the test data path shows a word's four low bits;
// the word itself is kept, and reads back whole once the mode is off.
void TestSimModels::zbtLsbReadKeepsTheStoredWord()
{
    PlBoard b;
    MappedWindow host;
    MappedWindow zbt;
    QVERIFY(host.map(b.fd, pl::host::c_Offset, pl::host::c_Size));
    QVERIFY(zbt.map(b.fd, pl::zbt::c_Offset, pl::zbt::c_Size));
    zbt.write32(4 * 5, 0x12345678);
    host.write32(pl::host::c_ZbtCtrl, 0x1000000); // bit 24
    QCOMPARE(zbt.read32(4 * 5), 0x8u);
    QCOMPARE(zbt.read32(4 * 5), 0x8u);
    QCOMPARE(b.pl->modelAs<ZbtModel>()->word(5), 0x12345678u);
    host.write32(pl::host::c_ZbtCtrl, 0);
    QCOMPARE(zbt.read32(4 * 5), 0x12345678u);

    // An address line that is not connected: index 5 reaches cell 4, and
    // the read stores nothing at 5.
    b.pl->modelAs<ZbtModel>()->setAliasedAddressBit(0);
    zbt.write32(4 * 4, 0xCAFE0001);
    QCOMPARE(zbt.read32(4 * 5), 0xCAFE0001u);
    b.pl->modelAs<ZbtModel>()->setAliasedAddressBit(-1);
    QCOMPARE(zbt.read32(4 * 5), 0x12345678u);
}

// The scan lines carry the echoes while the link is up now, whether or not
// anything has read the link status since it came up or went down.
void TestSimModels::acquisitionSeesTheLinkAsItIsNow()
{
    PlBoard b;
    auto* afe = b.pl->modelAs<AfeBlockModel>();
    b.pl->modelAs<RxClockModel>()->forceLocked();
    afe->setAlignTimeUs(0);
    MappedWindow fe;
    MappedWindow tx;
    MappedWindow scan;
    MappedWindow lines;
    QVERIFY(fe.map(b.fd, pl::afe::c_Offset, pl::afe::c_Size));
    QVERIFY(tx.map(b.fd, pl::tx::c_Offset, pl::tx::c_Size));
    QVERIFY(scan.map(b.fd, pl::scan::c_Offset, pl::scan::c_Size));
    QVERIFY(lines.map(b.fd, pl::scanlines::c_Offset, pl::scanlines::c_Size));
    tx.write16(pl::tx::c_TxCtrl, 1);
    scan.write32(pl::scan::c_MicoCtrl, 0);

    auto acquire = [&] {
        scan.write32(pl::scan::c_ScanCtrl, 4);
        scan.write32(pl::scan::c_AcquCounter, 0x80000000u);
        b.clock.advanceUs(10000);
        return scan.read32(pl::scan::c_AcquCounter);
    };
    auto echo = [&] { return lines.read32(40 * 1024 + 4) & 0x1FF; }; // line 40, entry 0, second word

    fe.write32(pl::afe::c_AfeCtrl, 1); // link comes up; its status is never read
    QVERIFY(afe->linkAligned());
    QVERIFY(acquire() >= 4);
    QCOMPARE(echo(), 32u);

    // Read while up, then the link goes down: the stale word in memory
    // still says up, the lines must not.
    QCOMPARE(fe.read32(pl::afe::c_AfeStatus) & 0x7, 0x7u);
    fe.write32(pl::afe::c_AfeCtrl, 0);
    QVERIFY(acquire() >= 4);
    QCOMPARE(echo(), 0u);
}

void TestSimModels::scenarioSwitches_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("on");
    QTest::addColumn<QString>("off");
    QTest::newRow("pll") << "pll.never-locks"
                         << "1"
                         << "0";
    QTest::newRow("link") << "afe.link-never-up"
                          << "true"
                          << "false";
}

// Each switch goes both ways, in any of its spellings.
void TestSimModels::scenarioSwitches()
{
    QFETCH(QString, key);
    QFETCH(QString, on);
    QFETCH(QString, off);
    PlBoard b;
    auto* clockModel = b.pl->modelAs<RxClockModel>();
    auto* afe = b.pl->modelAs<AfeBlockModel>();
    auto state = [&]() -> bool {
        if (key == "pll.never-locks") {
            clockModel->forceLocked();
            return !clockModel->isLocked();
        }
        clockModel->forceLocked();
        afe->setAlignTimeUs(0);
        MappedWindow fe;
        fe.map(b.fd, pl::afe::c_Offset, pl::afe::c_Size);
        fe.write32(pl::afe::c_AfeCtrl, 0);
        fe.write32(pl::afe::c_AfeCtrl, 1);
        return !afe->linkAligned();
    };
    QVERIFY(!state());
    QVERIFY(applyScenarioKey(b.board, key.toStdString(), on.toStdString()));
    QVERIFY(state());
    QVERIFY(applyScenarioKey(b.board, key.toStdString(), off.toStdString()));
    QVERIFY(!state());
}

// The DisplayPort display comes and goes with its key, as the R5 status
// word reports it to the application.
void TestSimModels::scenarioDisplayPort()
{
    PlBoard b;
    auto status = [] {
        const int fd = deviceIo().open(c_DravikNode, O_RDWR);
        uint32_t word = 0xFFFFFFFF;
        const int rc = deviceIo().ioctl(fd, c_R5StatusIoctl, &word);
        deviceIo().close(fd);
        return rc == 0 ? word : 0xFFFFFFFFu;
    };
    QCOMPARE(status(), 0u);
    QVERIFY(applyScenarioKey(b.board, "displayport.connected", "1"));
    QCOMPARE(status(), 1u);
    QVERIFY(applyScenarioKey(b.board, "displayport.connected", "0"));
    QCOMPARE(status(), 0u);
    QVERIFY(!applyScenarioKey(b.board, "displayport.connected", "yes please"));
}

// A fault key set to 0 switches the fault off: the pulsers' latched
// errors are cleared and no longer persist, and a stuck engine works.
void TestSimModels::scenarioFaultKeyZeroSwitchesItOff()
{
    PlBoard b;
    auto* txModel = b.pl->modelAs<TxBlockModel>();
    MappedWindow tx;
    QVERIFY(tx.map(b.fd, pl::tx::c_Offset, pl::tx::c_Size));
    const struct {
        const char* key;
        uint32_t bit;
    } keys[] = {{"tx.crc-error", 0x1}, {"tx.thermal", 0x2}, {"tx.timing-error", 0x4}, {"tx.trsw-error", 0x8}};
    for (const auto& k : keys) {
        QVERIFY(applyScenarioKey(b.board, k.key, "1"));
        QCOMPARE(tx.read32(pl::tx::c_TxStatus) & 0xF, k.bit);
        // Persistent: a clear keeps it.
        tx.write32(pl::tx::c_TxStatus, 0x80000000u);
        QCOMPARE(tx.read32(pl::tx::c_TxStatus) & 0xF, k.bit);
        QVERIFY(applyScenarioKey(b.board, k.key, "0"));
        QCOMPARE(tx.read32(pl::tx::c_TxStatus) & 0xF, 0u);
    }
    // Set to 0 from the start: nothing is injected.
    QVERIFY(applyScenarioKey(b.board, "tx.crc-error", "0"));
    QCOMPARE(tx.read32(pl::tx::c_TxStatus), 0u);

    QVERIFY(applyScenarioKey(b.board, "tx.busy", "stuck"));
    QVERIFY(tx.read32(pl::tx::c_TxSpiTrig) & 0x20000);
    QVERIFY(applyScenarioKey(b.board, "tx.busy", "0"));
    QVERIFY(!(tx.read32(pl::tx::c_TxSpiTrig) & 0x20000));
    QCOMPARE(txModel->transfers(), 0);
}

void TestSimModels::scenarioRefusesBadValues_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("switch word") << "tx.crc-error"
                                 << "yes";
    QTest::newRow("switch number") << "pll.never-locks"
                                   << "2";
    QTest::newRow("switch empty") << "probe.connected" << QString();
    QTest::newRow("stuck word") << "afe.busy"
                                << "hung";
    QTest::newRow("number") << "tx.busy-us"
                            << "12x";
    // Beyond a long long, and beyond what a duration in nanoseconds holds.
    QTest::newRow("number too large") << "tx.busy-us"
                                      << "1234567890123456789012345";
    QTest::newRow("duration too long") << "tx.busy-us"
                                       << "9223372036854775";
    QTest::newRow("negative duration") << "tx.busy-us"
                                       << "-1";
    QTest::newRow("frame period too long") << "acq.frame-us"
                                           << "99999999999999999";
    QTest::newRow("fields") << "afe.stuck-bit"
                            << "e:3";
    QTest::newRow("bit range") << "afe.stuck-bit"
                               << "e:16:1";
    QTest::newRow("level") << "afe.stuck-bit"
                           << "o:3:2";
    QTest::newRow("chip") << "tx.dead"
                          << "C";
    QTest::newRow("page") << "tx.stuck-bit"
                          << "A:18:0:1";
    QTest::newRow("clock") << "clock"
                           << "real";
    QTest::newRow("unknown") << "tx.crc-eror"
                             << "1";
    QTest::newRow("time-out of no name") << "timeout.-s"
                                         << "5";
    QTest::newRow("time-out unknown") << "timeout.screen-saver-s"
                                      << "5";
    QTest::newRow("time-out of nothing") << "timeout.deep-power-down-s"
                                         << "0";
    QTest::newRow("time-out not in seconds") << "timeout.deep-power-down-ms"
                                             << "5";
}

// A time-out of the application set in seconds: timeoutMs answers it in
// place of the setting's, and only for its name; a refused value leaves
// the one set before.
void TestSimModels::scenarioSetsTheApplicationsTimeouts()
{
    for (const char* name : {"deep-power-down", "system-monitor"}) {
        const std::string key = std::string("timeout.") + name + "-s";
        PlBoard b;
        const auto unset = qScopeGuard([name] { setTimeoutMs(name, -1); });
        QCOMPARE(timeoutMs(name, 60000), 60000);
        QVERIFY2(applyScenarioKey(b.board, key, "3"), name);
        QCOMPARE(timeoutMs(name, 60000), 3000);
        QCOMPARE(timeoutMs("deep-power", 60000), 60000);
        QVERIFY(!applyScenarioKey(b.board, key, "-3"));
        QCOMPARE(timeoutMs(name, 60000), 3000);
    }
}

void TestSimModels::scenarioRefusesBadValues()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    PlBoard b;
    QVERIFY(!applyScenarioKey(b.board, key.toStdString(), value.toStdString()));
    // Nothing of a refused key is applied.
    MappedWindow tx;
    QVERIFY(tx.map(b.fd, pl::tx::c_Offset, pl::tx::c_Size));
    QCOMPARE(tx.read32(pl::tx::c_TxStatus), 0u);
}

// The file: one key a line, blanks around key and value, comments and
// blank lines skipped, a line without "=" or with a bad value skipped and
// the rest still applied.
void TestSimModels::scenarioFile()
{
    PlBoard b;
    b.root.writeFile(c_ScenarioPath,
                     "# faults\n"
                     "\n"
                     "  tx.crc-error = 1  \n"
                     "no equals sign\n"
                     "tx.thermal=maybe\n"
                     "tx.error-b=0x40\n"
                     "tx.thermal=1\n"
                     "tx.thermal=0\n");
    QCOMPARE(applyScenarioFile(b.board), 4);
    MappedWindow tx;
    QVERIFY(tx.map(b.fd, pl::tx::c_Offset, pl::tx::c_Size));
    QCOMPARE(tx.read32(pl::tx::c_TxStatus), 0x1u);
    QCOMPARE(tx.read32(pl::tx::c_TxErrorB), 0x40u);
    // No file: nothing applied.
    QCOMPARE(applyScenarioFile(b.board, "/etc/quellmar-sim/none"), 0);
}

// Two boards on one backing directory (two processes on one root) share a
// model's slot; a slot asked for with another size is refused, not
// misread; a time of another process counts as long past.
void TestSimModels::sharedStateSlots()
{
    TestRoot root;
    SimDevice::setBackingDir(root.file("/run/quellmar-sim").toStdString());
    {
        SharedState first("/dev/sim_state");
        SharedState second("/dev/sim_state");
        bool fresh = false;
        auto* a = static_cast<uint32_t*>(first.slot("afe5832", 16, fresh));
        QVERIFY(a && fresh);
        a[3] = 0xA5A5;
        auto* b = static_cast<uint32_t*>(second.slot("afe5832", 16, fresh));
        QVERIFY(b && !fresh);
        QCOMPARE(b[3], 0xA5A5u);
        QVERIFY(!second.slot("afe5832", 32, fresh));
        auto* other = static_cast<uint32_t*>(second.slot("tx7516", 16, fresh));
        QVERIFY(other && fresh && other != b);
        QVERIFY(!first.slot("a name far too long for a slot", 4, fresh));
    }
    QVERIFY(QFileInfo(root.file("/run/quellmar-sim/_dev_sim_state.state")).isFile());
    SimDevice::setBackingDir(std::string());

    QCOMPARE(elapsedNs(stampAt(1000), 4000), int64_t(3000));
    SimStamp foreign = stampAt(1000);
    foreign.epoch ^= 1;
    QCOMPARE(elapsedNs(foreign, 4000), INT64_MAX);
    QCOMPARE(elapsedNs(SimStamp(), 4000), INT64_MAX);
}

QTEST_GUILESS_MAIN(TestSimModels)
#include "tst_simmodels.moc"
