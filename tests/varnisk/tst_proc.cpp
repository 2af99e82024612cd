// The processing block and its exchange with the R5 idle detector over the
// simulated board: the publish count, commands and their failures, idle on
// and off through the R5 model with a real SIGUSR1, telemetry, capture and
// the ring, and the weights push at construction (the shipped file too).
#include "VarniskBench.h"
#include "WaitMarks.h"

#include "platform/DeviceIo.h"
#include "platform/SennicIoctl.h"
#include "simboard/SennicDevices.h"
#include "simboard/SimClock.h"
#include "simboard/SimScenario.h"
#include "varnisk/Proc.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace quellmar::sim;
namespace sn = quellmar::sennic;

namespace {

// Gives the tests direct handles on the simulated telemetry node and on the R5 model behind it, so
// a test can drive the application through Proc and check the effect on the other side.
struct ProcBench : VarniskBench {
    ProcBench()
    {
        // The result is dereferenced on the next line, so the base class must already have set up
        // a board with this device on it.
        telemetry = board.deviceAs<SennicTelemetryDevice>(sn::c_TelemetryNode);
        r5 = &telemetry->model();
    }
    // Construction of the processing block waits for this call: withoutTheTelemetryNode arms an
    // open failure after the bench exists and still catches the block's own open. Arrange any
    // fault meant for construction before the first call.
    Proc* proc() { return CtrlVarnisk::Instance()->getProc(); }
    // Both pointers refer into the board's device and are not owned here; they are good only while
    // the bench lives.
    SennicTelemetryDevice* telemetry = nullptr;
    R5IdleModel* r5 = nullptr;
};

} // namespace

// Each test builds its own ProcBench, so counts, R5 state and weights start afresh. The
// once-per-run warning flag of the telemetry read outlives a bench, which is why
// readsRefusedWhilePublishingIsOff first re-arms it.
class TestProc : public QObject {
    Q_OBJECT

private slots:
    void constructionRegistersAndPushesTheShippedWeights();
    void weightsFileLimits_data();
    void weightsFileLimits();
    void publishCountSwitchesOnceEachWay();
    void failedPublishOnStaysCounted();
    void idleOnAndOffThroughTheR5();
    void scenarioReportsIdleAfterItsSeconds();
    void stateRequestsAndFailures();
    void parametersRoundTrip();
    void telemetryDecodesAndWarnsOncePerRun();
    void readsRefusedWhilePublishingIsOff();
    void captureBufferAndRing();
    void withoutTheTelemetryNode();
    void scanLineWriteAndProfiles();
    void destructionSendsDormant();
    void nodesAnswerAsTheModule();
};

// The first proc() call does all the work under test: it registers this process with the R5 and
// pushes the weights file. The test then reads the same file itself and compares it byte for byte
// with what the model received.
void TestProc::constructionRegistersAndPushesTheShippedWeights()
{
    ProcBench bench;
    Proc* proc = bench.proc();
    QVERIFY(proc);
    QCOMPARE(bench.r5->registeredPid(), ::getpid());
    QFile shipped(Proc::weightsFile());
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    const QByteArray bytes = shipped.readAll();
    // One load is the baseline for the repeated push at the end, which must leave the count at 1.
    QCOMPARE(bench.r5->weightLoads(), 1);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(bench.r5->weights().data()), int(bench.r5->weights().size())),
             bytes);
    QCOMPARE(bench.r5->state(), sn::Dormant);
    const QStringList info = bench.logged(qlog::info);
    QVERIFY(info.contains(QString("R5_1 firmware build stamp: \"%1\"").arg(R5IdleModel::c_FwStamp)));
    QVERIFY(info.contains("Successfully loaded GMM coefficient in to R5"));
    QVERIFY2(bench.logged(qlog::error).isEmpty(), qPrintable(bench.logged(qlog::error).join('\n')));
    // The same weights again: the R5 keeps them (same digest), no copy.
    QVERIFY(IdleWeightsLoader().loadAndPush(Proc::weightsFile(), proc));
    QCOMPARE(bench.r5->weightLoads(), 1);
}

// The "sent" column separates the two places a file can be refused: before anything is forwarded,
// or by the module, which answers EINVAL. The last two rows stand on either side of the loader's
// own limit: 1048576 bytes still go out, 1048577 do not.
void TestProc::weightsFileLimits_data()
{
    QTest::addColumn<int>("size"); // -1: no file
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("error");
    QTest::newRow("missing") << -1 << false << "IdleWeightsLoader: failed to open ";
    QTest::newRow("empty") << 0 << false << " is empty";
    QTest::newRow("10 bytes: the module refuses") << 10 << true << "LoadWeights failed: Invalid argument";
    QTest::newRow("100000 bytes: the module refuses") << 100000 << true << "LoadWeights failed: Invalid argument";
    QTest::newRow("1 MiB + 1: refused here") << 1048577 << false << " bytes (max 1048576); refusing to forward";
    QTest::newRow("1 MiB: forwarded") << 1048576 << true << "LoadWeights failed: Invalid argument";
}

void TestProc::weightsFileLimits()
{
    QFETCH(int, size);
    QFETCH(bool, sent);
    QFETCH(QString, error);
    ProcBench bench;
    Proc* proc = bench.proc();
    QVERIFY(proc);
    const QString path = bench.root.file("/tmp/weights.bin");
    // A size of -1 leaves the path without a file, while 0 creates an empty one; the two give
    // different errors.
    if (size >= 0)
        bench.root.writeFile("/tmp/weights.bin", QByteArray(size, 'w'));
    // Construction has just pushed the shipped weights, and its log lines must not count in the
    // checks on forwarding below.
    bench.capture.clear();
    QVERIFY(!IdleWeightsLoader().loadAndPush(path, proc));
    QVERIFY2(bench.capture.mentions(error), qPrintable(bench.capture.all()));
    QCOMPARE(bench.capture.mentions("IdleWeightsLoader: forwarding "), sent);
    // A null Proc is refused whatever the state of the file, so this holds for every row.
    QVERIFY(!IdleWeightsLoader().loadAndPush(path, nullptr));
    QVERIFY(bench.capture.contains("IdleWeightsLoader: null Proc"));
}

// Requests are counted and the R5 is switched at the ends of the count: 0 to 1 turns publishing
// on, 1 to 2 and 2 to 1 leave it on, 1 to 0 turns it off. The failure armed in between must be
// gone before the last release, since that one does send a command.
void TestProc::publishCountSwitchesOnceEachWay()
{
    ProcBench bench;
    Proc* proc = bench.proc();
    QVERIFY(proc);
    proc->requestIdleDetTelemetryPublish();
    QVERIFY(bench.r5->publishing());
    bench.r5->failNextCommand("would be seen"); // a second "on" would fail loudly
    proc->requestIdleDetTelemetryPublish();
    QCOMPARE(proc->publishRequests(), 2);
    proc->releaseIdleDetTelemetryPublish();
    QVERIFY(bench.r5->publishing());
    bench.r5->failNextCommand(""); // clear
    proc->releaseIdleDetTelemetryPublish();
    QVERIFY(!bench.r5->publishing());
    bench.capture.clear();
    // A release with no request open logs an error and leaves the count at 0; it must not go to
    // -1, or the next request would not bring it to 1.
    proc->releaseIdleDetTelemetryPublish();
    QCOMPARE(proc->publishRequests(), 0);
    QCOMPARE(bench.logged(qlog::error), QStringList{"Failed to release publish-enable: no matching request"});
}

// The count runs 1 (switch-on refused), 2 (switched on), 1 (still on), 0 (off). The second request
// has to send the command although the count is already above zero. Were the refused request not
// counted, the first reader's release would cut off the second reader.
void TestProc::failedPublishOnStaysCounted()
{
    ProcBench bench;
    Proc* proc = bench.proc();
    QVERIFY(proc);
    // A first reader's switch-on fails: its request still counts.
    bench.r5->failNextCommand("publish refused");
    bench.capture.clear();
    proc->requestIdleDetTelemetryPublish();
    QVERIFY(!bench.r5->publishing());
    QCOMPARE(proc->publishRequests(), 1);
    // The error joins the text for errno with the R5's own message, so both halves are checked at
    // once.
    QCOMPARE(bench.logged(qlog::error),
             QStringList{
                 QString::fromUtf8("SetTelemetryPublish failed: Input/output error \u2014 R5: \"publish refused\"")});
    // A second reader switches publishing on ...
    proc->requestIdleDetTelemetryPublish();
    QVERIFY(bench.r5->publishing());
    QCOMPARE(proc->publishRequests(), 2);
    // ... and keeps it when the first one releases its request.
    bench.capture.clear();
    proc->releaseIdleDetTelemetryPublish();
    QVERIFY(bench.r5->publishing());
    QCOMPARE(proc->publishRequests(), 1);
    proc->releaseIdleDetTelemetryPublish();
    QVERIFY(!bench.r5->publishing());
    QCOMPARE(proc->publishRequests(), 0);
    QVERIFY(bench.logged(qlog::error).isEmpty());
}

// The path under test runs from the model's event through a real SIGUSR1 to Proc and on to the
// controller's signal. Delivery is asynchronous, hence the waits with a timeout rather than direct
// comparisons.
void TestProc::idleOnAndOffThroughTheR5()
{
    ProcBench bench;
    CtrlVarnisk* ctrl = CtrlVarnisk::Instance();
    Proc* proc = bench.proc();
    QVERIFY(proc);
    QList<bool> idle;
    connect(ctrl, &CtrlVarnisk::notifyIdleStatusChanged, this, [&](bool on) { idle << on; });
    QVERIFY(!bench.r5->forceIdle(true)); // dormant: the detector does not run
    QVERIFY(proc->enableIdleDetection());
    QCOMPARE(bench.r5->state(), sn::Active);
    QVERIFY(bench.r5->forceIdle(true));
    // Wait for this change before forcing the next: events that gather before delivery can go out
    // as one signal, and the separate on and off would be lost.
    QTRY_COMPARE_WITH_TIMEOUT(idle, QList<bool>{true}, 30000);
    QVERIFY(proc->isIdleDetected());
    QVERIFY(bench.r5->forceIdle(false));
    QTRY_COMPARE_WITH_TIMEOUT(idle, (QList<bool>{true, false}), 30000);
    QVERIFY(!proc->isIdleDetected());
    QVERIFY(bench.r5->forceIdle(true));
    QTRY_COMPARE_WITH_TIMEOUT(idle.size(), 3, 30000);
    // The reset clears the detected flag on the application's side without an event from the R5:
    // the list at the end has no second 0x400.
    QVERIFY(proc->resetIdleDetection());
    QVERIFY(!proc->isIdleDetected());
    QVERIFY(proc->disableIdleDetection());
    QCOMPARE(bench.r5->state(), sn::Dormant);
    // 0x200 reports idle and 0x400 its end; the reset and the switch-off add nothing.
    QCOMPARE(bench.r5->events(), (std::vector<uint32_t>{0x200, 0x400, 0x200}));
}

// The desktop run's way to an idle probe: the scenario key, counted on the
// process's clock from the latest request of ACTIVE, reported once.
void TestProc::scenarioReportsIdleAfterItsSeconds()
{
    SimClock clock;
    // The scope stands before the bench so that the board is built under the simulated clock and,
    // destruction running in reverse, is gone before the clock is taken away.
    SimClock::Scope scope(clock);
    ProcBench bench;
    CtrlVarnisk* ctrl = CtrlVarnisk::Instance();
    Proc* proc = bench.proc();
    QVERIFY(proc);
    QList<bool> idle;
    connect(ctrl, &CtrlVarnisk::notifyIdleStatusChanged, this, [&](bool on) { idle << on; });
    // Refused are a negative number, one second more than a day (86400 s), and text that is not a
    // number.
    for (const char* bad : {"-1", "86401", "soon"})
        QVERIFY2(!applyScenarioKey(bench.board, "r5.idle-after-s", bad), bad);
    QVERIFY(applyScenarioKey(bench.board, "r5.idle-after-s", "30"));
    clock.advanceUs(60000000);
    // That nothing happens cannot be waited for with a timeout. The watcher is made to look at the
    // advanced clock and the queued events are delivered, so an empty list really means no report.
    bench.r5->awaitWatcherLook();
    drainQueuedEvents();
    QVERIFY(idle.isEmpty()); // dormant: nothing to report
    QVERIFY(bench.r5->events().empty());
    QVERIFY(proc->enableIdleDetection());
    // These 20 s are dropped by the new request below. With the 29 s that follow, the total is 49
    // s, past the limit of 30, yet nothing may be reported until one more second completes 30
    // since the latest request.
    clock.advanceUs(20000000);
    QVERIFY(proc->disableIdleDetection());
    QVERIFY(proc->enableIdleDetection()); // counts again
    clock.advanceUs(29000000);
    bench.r5->awaitWatcherLook();
    drainQueuedEvents();
    QVERIFY(idle.isEmpty());
    QVERIFY(bench.r5->events().empty());
    clock.advanceUs(1000000);
    QTRY_COMPARE_WITH_TIMEOUT(idle, QList<bool>{true}, 30000);
    QVERIFY(proc->isIdleDetected());
    QVERIFY(proc->disableIdleDetection());
    QVERIFY(proc->enableIdleDetection());
    // Twice the limit passes after a fresh request, but the report has been used up and the list
    // keeps its single entry.
    clock.advanceUs(60000000);
    bench.r5->awaitWatcherLook();
    drainQueuedEvents();
    QCOMPARE(idle, QList<bool>{true}); // once
    QCOMPARE(bench.r5->events(), std::vector<uint32_t>{0x200});
}

// Covers the two ways a command fails: the R5 refuses it with a message, or does not answer and
// the call times out. In both the error names the command.
void TestProc::stateRequestsAndFailures()
{
    ProcBench bench;
    Proc* proc = bench.proc();
    QVERIFY(proc);
    // Starts from a value other than the expected one, so a read that left it untouched would
    // show.
    Sennic::sennic_state state = Sennic::SENNIC_STATE_ACTIVE_ERR;
    QVERIFY(proc->getIdleDetState(state));
    QCOMPARE(state, Sennic::SENNIC_STATE_DORMANT);
    bench.capture.clear();
    QVERIFY(!proc->setIdleDetState(Sennic::SENNIC_STATE_NO_WEIGHTS));
    // The message stops at "settab" because the module's text field holds 24 characters and no
    // terminator; the reader has to bound it by length.
    QCOMPARE(
        bench.logged(qlog::error),
        QStringList{QString::fromUtf8("SetState failed: Invalid argument \u2014 R5: \"state_id not user-settab\"")});
    bench.r5->setSilent(true);
    bench.capture.clear();
    QVERIFY(!proc->getIdleDetState(state));
    // A failed read leaves the caller's value as it was.
    QCOMPARE(state, Sennic::SENNIC_STATE_DORMANT);
    QVERIFY(bench.capture.mentions("GetState failed: Connection timed out"));
    // The caller's place, not sendR5Cmd's, is named.
    QCOMPARE(QString::fromStdString(bench.capture.records().back().func), QString("getIdleDetState"));
}

// Values go out through Proc, are checked in the model and, for gain, threshold and hysteresis,
// are read back through a command.
void TestProc::parametersRoundTrip()
{
    ProcBench bench;
    Proc* proc = bench.proc();
    QVERIFY(proc);
    QVERIFY(proc->setIdleDetGainDb(-12));
    QCOMPARE(bench.r5->gainDb(), -12);
    int gain = 0;
    QVERIFY(proc->getIdleDetGainDb(gain));
    QCOMPARE(gain, -12);
    QVERIFY(proc->setIdleDetNllThreshold(31.5f));
    float threshold = 0;
    QVERIFY(proc->getIdleDetNllThreshold(threshold));
    QCOMPARE(threshold, 31.5f);
    // The count is kept as a byte: 261 - 256 = 5.
    QVERIFY(proc->setIdleDetectionFramesIdle(261));
    QCOMPARE(proc->getIdleDetectionFramesIdle(), 5);
    QVERIFY(proc->setIdleDetectionFramesAnatomy(7));
    // The R5 holds the three hysteresis values together; setting the second one keeps the 5 sent
    // before it, and the third is still at 1.
    QCOMPARE(bench.r5->hysteresis(), (std::vector<uint8_t>{5, 7, 1}));
    uint8_t a = 0, b = 0, c = 0;
    QVERIFY(proc->getIdleDetHysteresis(a, b, c));
    QCOMPARE(int(b), 7);
    bench.r5->failNextCommand("param read broke");
    bench.capture.clear();
    // A marker value, to prove that the failed read does not write to it.
    gain = 99;
    QVERIFY(!proc->getIdleDetGainDb(gain));
    QCOMPARE(gain, 99);
    QVERIFY(bench.capture.mentions("R5: \"param read broke\""));
    // A failed push keeps the stored count.
    bench.r5->setSilent(true);
    QVERIFY(!proc->setIdleDetectionFramesAnatomy(9));
    // The R5 is silent here, so the 9 can only come from the application's stored value.
    QCOMPARE(proc->getIdleDetectionFramesAnatomy(), 9);
}

// Telemetry reads need publishing on, so the request comes first. A run of failed reads gives one
// warning, and a good read ends the run.
void TestProc::telemetryDecodesAndWarnsOncePerRun()
{
    ProcBench bench;
    Proc* proc = bench.proc();
    QVERIFY(proc);
    proc->requestIdleDetTelemetryPublish();
    QVERIFY(proc->enableIdleDetection());
    bench.r5->setNll(12.25f);
    Proc::IdleDetTelemetry t;
    QVERIFY(proc->getIdleDetTelemetry(t));
    QCOMPARE(t.state, uint32_t(sn::Active));
    QVERIFY(t.weightsLoaded);
    QCOMPARE(t.nll, 12.25f);
    QCOMPARE(t.nllThreshold, bench.r5->nllThreshold());
    QCOMPARE(t.plAcqState, uint8_t(3));
    QCOMPARE(QString(t.fwBuildStamp), QString(R5IdleModel::c_FwStamp));
    bench.capture.clear();
    for (int i = 0; i < 3; ++i) {
        // The shortening holds for one read and is armed anew in each pass: three short reads, one
        // warning.
        bench.telemetry->shortenNext(quellmar::sim::SimOp::Read, 50);
        QVERIFY(!proc->getIdleDetTelemetry(t));
    }
    QCOMPARE(bench.logged(qlog::warning),
             QStringList{"Telemetry read failed: short read (n=50, expected=96, errno=0 \"\")"});
    QVERIFY(proc->getIdleDetTelemetry(t));
    // After the good read above, this failure starts a new run, so the warnings go from 1 to 2.
    bench.telemetry->shortenNext(quellmar::sim::SimOp::Read, 10);
    QVERIFY(!proc->getIdleDetTelemetry(t));
    QCOMPARE(bench.logged(qlog::warning).size(), 2);
    proc->releaseIdleDetTelemetryPublish();
}

// With publishing off, the module refuses both reads with ENODATA. The telemetry read reports it
// as a warning and the capture fetch as an error.
void TestProc::readsRefusedWhilePublishingIsOff()
{
    ProcBench bench;
    Proc* proc = bench.proc();
    QVERIFY(proc);
    Proc::IdleDetTelemetry t;
    // Another test's run may have left the once-per-run flag set: one good
    // read re-arms it.
    proc->requestIdleDetTelemetryPublish();
    QVERIFY(proc->getIdleDetTelemetry(t));
    proc->releaseIdleDetTelemetryPublish();
    bench.capture.clear();
    QVERIFY(!proc->getIdleDetTelemetry(t));
    QVERIFY(!proc->fetchIdleCaptureBuffer());
    // The text is built from ENODATA and strerror, so it follows the platform's number and
    // wording.
    QCOMPARE(bench.logged(qlog::warning),
             QStringList{QString("Telemetry read failed: short read (n=-1, expected=96, errno=%1 \"%2\")")
                             .arg(ENODATA)
                             .arg(QString::fromLocal8Bit(strerror(ENODATA)))});
    QCOMPARE(bench.logged(qlog::error),
             QStringList{QString("read /dev/sennic_acqu returned -1 (errno=%1)").arg(ENODATA)});
}

// Follows one capture buffer from the R5's event, through the fetch, to its release, then looks at
// the same data in the mapped ring.
void TestProc::captureBufferAndRing()
{
    ProcBench bench;
    Proc* proc = bench.proc();
    QVERIFY(proc);
    QSignalSpy ready(proc, &Proc::notifyIdleCaptureReady);
    QVERIFY(proc->setIdleDetState(Sennic::SENNIC_STATE_CAPTURE));
    std::vector<uint32_t> bins(1024, 0);
    // Bins lie in rows of 32 words, so this is column 1 of row 2, word 65. The count sits in the
    // top 12 bits and the sum in the low 20: 0x123 and 0x45678 pack to 0x12345678.
    bins[2 * 32 + 1] = (0x123u << 20) | 0x45678;
    QVERIFY(bench.r5->publishCapture(bins));
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 30000);
    proc->requestIdleDetTelemetryPublish();
    QVERIFY(proc->fetchIdleCaptureBuffer());
    QCOMPARE(proc->readIdleCaptureBinCount(1, 2), 0x123);
    // The column wraps at 32, so 33 reads column 1 again.
    QCOMPARE(proc->readIdleCaptureBinSum(33, 2), 0x45678u);
    // The fetch keeps the R5's buffer held until releaseIdleCapture; a caller that skips the
    // release leaves it held.
    QVERIFY(bench.r5->bufferHeld());
    proc->releaseIdleCapture();
    QVERIFY(!bench.r5->bufferHeld());
    const volatile uint32_t* slot0 = proc->getIdleBinMatrixPtr(0);
    QVERIFY(slot0);
    QCOMPARE(uint32_t(slot0[65]), bins[65]);
    // The ring has four slots of 1024 words and the index wraps both ways: 5 lands on slot 1, -1
    // on slot 3.
    QCOMPARE(proc->getIdleBinMatrixPtr(5), slot0 + 1024);
    QCOMPARE(proc->getIdleBinMatrixPtr(-1), slot0 + 3 * 1024);
    proc->releaseIdleDetTelemetryPublish();
}

// Without the node the block is still built, but R5 functions are off: a state request fails with
// an error, while the polling calls return false without logging, so repeated polls do not fill
// the log.
void TestProc::withoutTheTelemetryNode()
{
    ProcBench bench;
    // Must come before proc(), whose first call opens the node.
    bench.telemetry->failNextOpen(ENOENT);
    Proc* proc = bench.proc();
    QVERIFY(proc);
    QVERIFY(bench.capture.contains(
        QString("Could not open /dev/sennic_telemetry (errno=%1); idle capture will use legacy direct-PL path.")
            .arg(ENOENT)));
    bench.capture.clear();
    QVERIFY(!proc->setIdleDetectionEnabled(true));
    QCOMPARE(bench.logged(qlog::error), QStringList{"SetState: fd not open"});
    bench.capture.clear();
    Proc::IdleDetTelemetry t;
    QVERIFY(!proc->getIdleDetTelemetry(t));
    QVERIFY(!proc->fetchIdleCaptureBuffer());
    QVERIFY(!proc->isIdleDetected());
    QCOMPARE(bench.capture.count(), 0);
}

void TestProc::scanLineWriteAndProfiles()
{
    ProcBench bench;
    Proc* proc = bench.proc();
    QVERIFY(proc);
    // Bit 16 is the write enable. The 5 in the low bits stands for other settings, which must
    // survive both switches.
    bench.pl->poke32(0x3F0000, 0x10005);
    proc->setScanLineWriteEnable(false);
    QCOMPARE(bench.pl->peek32(0x3F0000), 0x5u);
    proc->setScanLineWriteEnable(true);
    QCOMPARE(bench.pl->peek32(0x3F0000), 0x10005u);
    QVERIFY(proc->isScanLineWriteEnable());
    bench.capture.clear();
    // The two values just outside the range: IDs run from 0 to 31.
    QVERIFY(!proc->getProfileConfig(32));
    QVERIFY(!proc->getProfileConfig(-1));
    QCOMPARE(bench.logged(qlog::error), (QStringList{"ID is out of range 0..32", "ID is out of range 0..32"}));
    // From the low end, the hex digits 3, 1 and 2 and the 1 in bit 16 line up with acq, free, enb
    // and irq in the line expected below.
    bench.pl->poke32(0x300104, 0x10213);
    bench.capture.clear();
    proc->logIdleCaptureDebug();
    QCOMPARE(bench.logged(qlog::debug),
             QStringList{"IdleCapture status: reg=0x10213 acq=ACTIVE(3) free=1 enb=2 irq=1"});
}

// Dropping the controller destroys the processing block, which puts the active R5 to sleep and
// ends the registration. The proc pointer is dead from then on, so the checks go through the
// model.
void TestProc::destructionSendsDormant()
{
    ProcBench bench;
    Proc* proc = bench.proc();
    QVERIFY(proc);
    QVERIFY(proc->enableIdleDetection());
    CtrlVarnisk::setInstance(nullptr);
    QCOMPARE(bench.r5->state(), sn::Dormant);
    QCOMPARE(bench.r5->registeredPid(), 0);
}

void TestProc::nodesAnswerAsTheModule()
{
    // The module's own answers, on a descriptor of the test's beside the
    // processing block's registered one.
    ProcBench bench;
    QVERIFY(bench.proc());
    quellmar::DeviceIo& io = quellmar::deviceIo();
    const int fd = io.open(sn::c_TelemetryNode, O_RDWR);
    QVERIFY(fd >= 0);

    // A state above 2: EINVAL and the first 24 characters of the module's
    // text, with no terminator.
    sn::StateArg state{};
    state.state = 3;
    // Filling the field first shows that the module overwrites all of it, leaving no room for a
    // terminator; the comparison therefore passes the length.
    std::memset(state.errmsg, 'x', sizeof state.errmsg);
    QCOMPARE(io.ioctl(fd, sn::c_SetState, &state), -1);
    QCOMPARE(errno, EINVAL);
    QCOMPARE(QByteArray(state.errmsg, sizeof state.errmsg), QByteArray("state_id not user-settab"));

    // LOAD_WEIGHTS asks for the R5's state before the size.
    state.state = sn::Active;
    QCOMPARE(io.ioctl(fd, sn::c_SetState, &state), 0);
    const uint8_t blob[32] = {};
    sn::LoadWeightsArg load{};
    load.data = uint64_t(uintptr_t(blob));
    // Two sizes the module does not take and one plain one all give EBUSY while the R5 is active,
    // so the state is checked first. Once dormant, 23 bytes gives EINVAL for its size.
    const struct {
        uint32_t size;
        int error;
    } loads[] = {{23, EBUSY}, {65537, EBUSY}, {32, EBUSY}};
    for (const auto& l : loads) {
        load.size = l.size;
        QCOMPARE(io.ioctl(fd, sn::c_LoadWeights, &load), -1);
        QCOMPARE(errno, l.error);
    }
    state.state = sn::Dormant;
    QCOMPARE(io.ioctl(fd, sn::c_SetState, &state), 0);
    load.size = 23;
    QCOMPARE(io.ioctl(fd, sn::c_LoadWeights, &load), -1);
    QCOMPARE(errno, EINVAL);

    // The carve-out maps read-only only.
    errno = 0;
    QVERIFY(io.mmap(nullptr, sn::c_CarveoutBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) == MAP_FAILED);
    QCOMPARE(errno, EPERM);
    // Same descriptor and length without PROT_WRITE succeeds, so the refusal above was about
    // writing.
    void* map = io.mmap(nullptr, sn::c_CarveoutBytes, PROT_READ, MAP_SHARED, fd, 0);
    QVERIFY(map != MAP_FAILED);
    io.munmap(map, sn::c_CarveoutBytes);

    // Events that gather before the module's worker runs go out as one
    // signal: idle (0x200) and a capture buffer (0x4000) as 0x4200.
    state.state = sn::Active;
    QCOMPARE(io.ioctl(fd, sn::c_SetState, &state), 0);
    const size_t before = bench.r5->events().size();
    // Holding events stands in for a worker that has not yet run; the list stays at its earlier
    // length until the hold ends.
    bench.r5->holdEvents(true);
    QVERIFY(bench.r5->forceIdle(true));
    state.state = sn::Capture;
    QCOMPARE(io.ioctl(fd, sn::c_SetState, &state), 0);
    QVERIFY(bench.r5->publishCapture(std::vector<uint32_t>(sn::c_BinWords, 1)));
    QCOMPARE(bench.r5->events().size(), before);
    bench.r5->holdEvents(false);
    QCOMPARE(bench.r5->events().size(), before + 1);
    QCOMPARE(bench.r5->events().back(), 0x4200u);

    // Any close by the registered process ends its registration and puts
    // a capturing R5 to sleep, whichever of its descriptors it closes.
    QCOMPARE(bench.r5->registeredPid(), ::getpid());
    // The block's own descriptor is still open, yet its registration goes as well. The R5 was left
    // in capture by the step before, so Dormant here is a real change.
    QCOMPARE(io.close(fd), 0);
    QCOMPARE(bench.r5->registeredPid(), 0);
    QCOMPARE(bench.r5->state(), sn::Dormant);
}

// Runs the tests under a core application without a GUI, which is enough for queued signals and
// timed waits.
QTEST_GUILESS_MAIN(TestProc)
#include "tst_proc.moc"
