// The IP controller over the simulated board: windows, readiness, the
// bitstream time-stamp check, the R5 log and DisplayPort status, and the
// interrupt path from a real queued SIGUSR1 to the controller's signals.
#include "LogCapture.h"
#include "VarniskBench.h"
#include "WaitMarks.h"

#include "platform/SennicIoctl.h"
#include "simboard/SennicDevices.h"
#include "varnisk/AFE5832.h"
#include "varnisk/BeFo.h"
#include "varnisk/Host.h"
#include "varnisk/Proc.h"
#include "varnisk/Scan.h"
#include "varnisk/ScanConverter.h"
#include "varnisk/TX7516.h"
#include "varnisk/Wavelet.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <unistd.h>

using namespace quellmar::sim;

namespace {

// Every signal of the controller as one text each, in emission order.
class SignalLog : public QObject {
public:
    // The log itself is the context object of each connection, so the lambdas are disconnected
    // when it goes out of scope. Log and controller live in the same thread, which makes the calls
    // direct: an event is in the list before the emitting call returns.
    explicit SignalLog(CtrlVarnisk* ctrl)
    {
        connect(ctrl, &CtrlVarnisk::notifyIdleStatusChanged, this, [this](bool b) { add("idle", b); });
        connect(ctrl, &CtrlVarnisk::notifyProbeConnectionChanged, this, [this](bool b) { add("probe", b); });
        connect(ctrl, &CtrlVarnisk::notifyFreezeButtonChanged, this, [this](bool b) { add("freeze", b); });
        connect(ctrl, &CtrlVarnisk::notifyFormatChanged, this, [this] { events << "format"; });
        connect(ctrl, &CtrlVarnisk::notifyStateChanged, this, [this] { events << "state"; });
        connect(ctrl, &CtrlVarnisk::notifyR5Hpd, this, [this](bool b) { add("hpd", b); });
        connect(ctrl, &CtrlVarnisk::notifyIdleCaptureReady, this, [this] { events << "capture"; });
        connect(ctrl, &CtrlVarnisk::notifyFrameErr, this, [this] { events << "frameErr"; });
        connect(ctrl, &CtrlVarnisk::notifyFrameErrCleared, this, [this] { events << "frameErrCleared"; });
    }
    // Renders a level as a suffix, so add("probe", true) stores "probe(on)". The expected lists in
    // the data tables are written in exactly this form.
    void add(const char* name, bool value) { events << QString("%1(%2)").arg(name).arg(value ? "on" : "off"); }
    QStringList events;
};

// Calls the slot by name through the meta-object with a direct connection, so its signals are
// emitted before this returns. A failing QVERIFY leaves only this helper, not the calling test.
void handleIrq(CtrlVarnisk* ctrl, int word)
{
    QVERIFY(QMetaObject::invokeMethod(ctrl, "handleIrq", Qt::DirectConnection, Q_ARG(int, word)));
}

// Whether every thread but the calling one blocks SIGUSR1 (main() blocks
// it before the application object starts its helper threads).
bool otherThreadsBlockUsr1()
{
    // The directories under /proc/self/task are named by kernel thread id, so the comparison needs
    // gettid() and not the pthread handle.
    const QString self = QString::number(::gettid());
    const QStringList tasks = QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& tid : tasks) {
        if (tid == self)
            continue;
        QFile status("/proc/self/task/" + tid + "/status");
        // A thread that ends between the listing and this open also gives false. The callers then
        // skip their test instead of relying on an incomplete answer.
        if (!status.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("SigBlk:")) {
                // SigBlk is a hexadecimal mask in which bit n-1 stands for signal n. Where SIGUSR1
                // is 10, the bit tested is 0x200.
                const qulonglong mask = line.mid(7).trimmed().toULongLong(nullptr, 16);
                if (!(mask & (1ULL << (SIGUSR1 - 1))))
                    return false;
            }
        }
    }
    return true;
}

} // namespace

// The controller maps its windows, reads the time stamp and registers for interrupts while it is
// being built. Tests that need a fault therefore arm it between creating the bench and the first
// Instance() call; later would be too late.
class TestCtrlVarnisk : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void readyOnTheSimulatedBoard();
    void windowFailures_data();
    void windowFailures();
    void missingRegisterDevice();
    void timeStampCheck_data();
    void timeStampCheck();
    void handleIrqOrder_data();
    void handleIrqOrder();
    void realSignalReachesHandleIrq();
    void burstOfInterrupts_data();
    void burstOfInterrupts();
    void signalsOfBothSendersMerged_data();
    void signalsOfBothSendersMerged();
    void r5LogLines();
    void displayPortStatus_data();
    void displayPortStatus();
};

// Runs before the other tests and opens SIGUSR1 for the calling thread only, since pthread_sigmask
// changes no other thread. Helper threads started earlier keep the blocked mask they inherited
// from main().
void TestCtrlVarnisk::initTestCase()
{
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ::pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);
}

void TestCtrlVarnisk::readyOnTheSimulatedBoard()
{
    VarniskBench bench;
    CtrlVarnisk* ctrl = CtrlVarnisk::Instance();
    QCOMPARE(CtrlVarnisk::Instance(), ctrl);
    QVERIFY(ctrl->getHost() && ctrl->getBeFo() && ctrl->getScan() && ctrl->getAfe() && ctrl->getPulser() &&
            ctrl->getProc() && ctrl->getScanConverter() && ctrl->getWavelet());
    QCOMPARE(ctrl->getIpStatus(), 2);
    QVERIFY(ctrl->isReady());
    QVERIFY(ctrl->getScanConverter()->isEnabled());
    // The enabled interrupt sources: bits 0 to 3, 12, 16, 17 and 18. Bits 13 (0x2000) and 14
    // (0x4000) are not among them, which realSignalReachesHandleIrq() relies on.
    QCOMPARE(bench.host->enabled(), 0x7100Fu);
    // Registration hands the driver the process to signal, so the simulated kernel must now know
    // this test's own pid.
    QCOMPARE(bench.pl->registeredPid(), ::getpid());
    QVERIFY(bench.logged(qlog::info).contains("DNA: 00C0FFEE0123456789ABCDEF"));
    QVERIFY(bench.logged(qlog::info).contains("PL Timestamp: 07/30/2026-12:17:06"));
    // The R5's start-up text is read once during construction.
    QVERIFY(bench.logged(qlog::info).contains("R5 log ring ready"));
    QVERIFY(bench.logged(qlog::error).isEmpty());

    // No event loop runs between the two checks, so the changed answer has to come from reading
    // the level when asked, not from a handled interrupt.
    QVERIFY(!ctrl->isProbeConnected());
    bench.host->setProbeConnected(true, false);
    QVERIFY(ctrl->isProbeConnected());
    // The same stamp as in the log line above, here rendered in the format the caller passes in.
    QCOMPARE(ctrl->getBuildTS("MM/dd/yyyy - hh:mm:ss", "N/A"), QString("07/30/2026 - 12:17:06"));
}

void TestCtrlVarnisk::windowFailures_data()
{
    // Each row names one window by its offset in the register device, the modules that must then
    // be null, and the message for that window. The short names match the list in
    // windowFailures().
    QTest::addColumn<quint32>("failingOffset");
    QTest::addColumn<QStringList>("missing");
    QTest::addColumn<QString>("message");
    QTest::newRow("wavelet") << 0x600000u << QStringList{"wavelet"} << "Failed to mmap wavelet filter memory!";
    QTest::newRow("beam former takes front end and processing")
        << 0x100000u << QStringList{"befo", "afe", "proc"} << "Failed to mmap BeFo memory!";
    // The front end appears both here and in the beam former row: it needs both windows, so losing
    // either one leaves it null.
    QTest::newRow("sequencer takes front end")
        << 0x200000u << QStringList{"scan", "afe"} << "Failed to mmap scan memory!";
    QTest::newRow("host") << 0x000000u << QStringList{"host"} << "Failed to mmap varnisk_host memory!";
    QTest::newRow("scan converter") << 0x400000u << QStringList{"sconv"} << "Failed to mmap scan converter memory!";
}

void TestCtrlVarnisk::windowFailures()
{
    QFETCH(quint32, failingOffset);
    QFETCH(QStringList, missing);
    QFETCH(QString, message);
    VarniskBench bench;
    // Has to precede the first Instance() call, because mapping happens during construction.
    bench.pl->failMapAt(failingOffset);
    CtrlVarnisk* ctrl = CtrlVarnisk::Instance();

    const QList<QPair<QString, QObject*>> modules = {
        {"host", ctrl->getHost()},           {"befo", ctrl->getBeFo()},
        {"scan", ctrl->getScan()},           {"afe", ctrl->getAfe()},
        {"tx", ctrl->getPulser()},           {"proc", ctrl->getProc()},
        {"sconv", ctrl->getScanConverter()}, {"wavelet", ctrl->getWavelet()}};
    // Checked in both directions: a module named in the row must be null, and one not named must
    // still have been created. One failed window may not take unrelated modules with it.
    for (const auto& module : modules)
        QCOMPARE(module.second == nullptr, missing.contains(module.first));
    // The status is 0 as soon as one module is missing, against 2 on a complete board.
    QCOMPARE(ctrl->getIpStatus(), 0);
    QVERIFY(!ctrl->isReady());
    QVERIFY(!ctrl->isProbeConnected());
    const QStringList errors = bench.logged(qlog::error);
    // The window's own message may stand anywhere among the errors, but the summary has to come
    // last, after all windows were tried.
    QVERIFY2(errors.contains(message), qPrintable(errors.join('|')));
    QCOMPARE(errors.last(), QString("Failed to memory map of at least one module!"));
    // Not ready: no enable mask, no registration, no time-stamp check.
    QCOMPARE(bench.host->enabled(), 0u);
    QCOMPARE(bench.pl->registeredPid(), 0);
    QCOMPARE(bench.jorvane->opens(), 0);
}

void TestCtrlVarnisk::missingRegisterDevice()
{
    TestRoot root;
    SimBoard empty; // no simulated nodes: /dev/varnisk_pl does not exist below the root
    empty.install();
    LogCapture capture;
    {
        // A local object instead of Instance(), so that the block decides its lifetime and it is
        // destroyed while the empty board is still installed.
        CtrlVarnisk ctrl(nullptr);
        QVERIFY(!ctrl.getHost() && !ctrl.getBeFo() && !ctrl.getScan() && !ctrl.getAfe() && !ctrl.getPulser() &&
                !ctrl.getProc() && !ctrl.getScanConverter() && !ctrl.getWavelet());
        QCOMPARE(ctrl.getIpStatus(), 0);
        QVERIFY(!ctrl.isReady());
        QVERIFY(!ctrl.isProbeConnected());
    }
    empty.uninstall();
    const QStringList messages = capture.messages();
    QVERIFY(messages.contains("Failed to open varnisk_pl driver file!"));
    // The absent line shows that construction stopped at the failed open and did not go on to
    // mapping.
    QVERIFY(!messages.contains("Map Varnisk IP memory"));
}

void TestCtrlVarnisk::timeStampCheck_data()
{
    QTest::addColumn<int>("secondsOff"); // relative to the required time
    QTest::addColumn<QByteArray>("rawText"); // served instead of the register
    QTest::addColumn<bool>("missing");
    QTest::addColumn<int>("severity");
    QTest::addColumn<QStringList>("lines");
    // The log lines are compared whole, so the leading space here and the two spaces after
    // "current:" below are part of the expectation.
    const QString required = " requires: 07/30/2026-12:17:06";
    QTest::newRow("match") << 0 << QByteArray() << false << int(qlog::info)
                           << QStringList{"PL Timestamp: 07/30/2026-12:17:06"};
    QTest::newRow("one second older") << -1 << QByteArray() << false << int(qlog::error)
                                      << QStringList{"PL is too old!", required, " current:  07/30/2026-12:17:05"};
    QTest::newRow("one second newer") << 1 << QByteArray() << false << int(qlog::warning)
                                      << QStringList{"PL is newer than expected!", required,
                                                     " current:  07/30/2026-12:17:07"};
    // The explicit length of 27 is 19 characters of time stamp, the NUL and 7 of "garbage".
    // Without it QByteArray would stop at the NUL and the row would test nothing beyond "match".
    QTest::newRow("text ends at the NUL") << 0 << QByteArray("07/30/2026-12:17:06\0garbage", 27) << false
                                          << int(qlog::info) << QStringList{"PL Timestamp: 07/30/2026-12:17:06"};
    QTest::newRow("unparsable")
        << 0 << QByteArray("13/45/2026-99:00:00") << false << int(qlog::error)
        << QStringList{"Fail to convert 13/45/2026-99:00:00 to a valid QDateTime with the format MM/dd/yyyy-hh:mm:ss",
                       "Failed to get PL bitstream timestamp!"};
    QTest::newRow("missing device") << 0 << QByteArray() << true << int(qlog::error)
                                    << QStringList{"Could not open /dev/jorvane for reading!",
                                                   "Failed to get PL bitstream timestamp!"};
}

void TestCtrlVarnisk::timeStampCheck()
{
    QFETCH(int, secondsOff);
    QFETCH(QByteArray, rawText);
    QFETCH(bool, missing);
    QFETCH(int, severity);
    QFETCH(QStringList, lines);
    VarniskBench bench;
    // The required time ends in second 06, so -1 encodes 12:17:05 and +1 encodes 12:17:07, the
    // closest values on either side of a match.
    const int second = 6 + secondsOff;
    bench.jorvane->setRegister(JorvaneDevice::encode(2026, 7, 30, 12, 17, second));
    // An empty text means that the encoded register is served. toStdString() keeps an embedded
    // NUL, which the row with trailing garbage needs.
    if (!rawText.isEmpty())
        bench.jorvane->setRawText(rawText.toStdString());
    if (missing)
        bench.jorvane->failNextOpen(ENOENT);
    CtrlVarnisk* ctrl = CtrlVarnisk::Instance();
    // The check never stops start-up.
    QVERIFY(ctrl->isReady());
    QCOMPARE(bench.host->enabled(), 0x7100Fu);
    const QStringList atLevel = bench.logged(static_cast<qlog::Severity>(severity));
    for (const QString& line : lines)
        QVERIFY2(atLevel.contains(line), qPrintable(line + " not in " + atLevel.join('|')));
    // The plain time-stamp line is reserved for a match; a warning or an error must not be
    // accompanied by it.
    if (severity != qlog::info)
        QVERIFY(!bench.logged(qlog::info).join('|').contains("PL Timestamp"));
}

void TestCtrlVarnisk::handleIrqOrder_data()
{
    QTest::addColumn<int>("word");
    QTest::addColumn<bool>("probeLevel");
    QTest::addColumn<QStringList>("expected");
    // Bits 0 and 1 both concern the probe. Together they give one signal, because its argument is
    // the current level and not the bit that was set.
    QTest::newRow("both probe bits emit once") << 0x3 << true << QStringList{"probe(on)"};
    QTest::newRow("probe level read at handling") << 0x2 << false << QStringList{"probe(off)"};
    QTest::newRow("probe then freeze") << 0xF << true << QStringList{"probe(on)", "freeze(off)"};
    // 0x600 is 0x200 (idle on) plus 0x400 (idle off). With both in one word the listeners end on
    // "off".
    QTest::newRow("idle on before off") << 0x600 << false << QStringList{"idle(on)", "idle(off)"};
    // The capture bit 0x4000 is lower than the hot-plug bit 0x20000, yet it is reported later: the
    // order is fixed by the handler, not by bit position.
    QTest::newRow("hpd before capture") << (0x4000 | 0x20000) << false << QStringList{"hpd(on)", "capture"};
    QTest::newRow("hpd on before off") << 0x60000 << false << QStringList{"hpd(on)", "hpd(off)"};
    QTest::newRow("frame errors") << 0x3000000 << false << QStringList{"frameErr", "frameErrCleared"};
    QTest::newRow("format and state") << 0x3000 << false << QStringList{"format", "state"};
    QTest::newRow("unknown bits only log") << 0x100 << false << QStringList{};
    // Bits 0 to 25 all set. Eleven signals result, because the two probe bits share one, as do the
    // two freeze bits, and others such as 0x100 and the R5 log bit 0x10000 emit none.
    QTest::newRow("every bit in the fixed order")
        << int(0x3FFFFFF) << true
        << QStringList{"probe(on)", "freeze(off)", "idle(on)", "idle(off)", "format",         "state",
                       "hpd(on)",   "hpd(off)",    "capture",  "frameErr",  "frameErrCleared"};
}

void TestCtrlVarnisk::handleIrqOrder()
{
    QFETCH(int, word);
    QFETCH(bool, probeLevel);
    QFETCH(QStringList, expected);
    VarniskBench bench;
    CtrlVarnisk* ctrl = CtrlVarnisk::Instance();
    bench.host->setProbeConnected(probeLevel, false);
    SignalLog log(ctrl);
    // Drops the start-up messages, so that the first info line checked below is the one from this
    // call.
    bench.capture.clear();
    handleIrq(ctrl, word);
    QCOMPARE(log.events, expected);
    // The width of 4 is a minimum: 0x3 is logged as 0x0003, while 0x3ffffff is printed in full.
    QCOMPARE(bench.logged(qlog::info).first(), QString("IRQ 0x%1").arg(word, 4, 16, QChar('0')));
}

void TestCtrlVarnisk::realSignalReachesHandleIrq()
{
    VarniskBench bench;
    CtrlVarnisk* ctrl = CtrlVarnisk::Instance();
    SignalLog log(ctrl);

    // A probe plugged in: the IP sets its pending bit, the simulated kernel
    // acknowledges the word and queues SIGUSR1 with it.
    bench.host->setProbeConnected(true);
    QTRY_COMPARE_WITH_TIMEOUT(log.events, QStringList{"probe(on)"}, 30000);
    QCOMPARE(bench.pl->signalsSent(), 1);
    // A pending word of zero shows that it was acknowledged at the IP; a bit left set here would
    // be delivered again with the next interrupt.
    QCOMPARE(bench.host->pending(), 0u);
    QVERIFY(bench.logged(qlog::info).contains("Received SIGUSR1, IRQ: 0x1"));

    bench.host->raiseInterrupt(0x1000);
    // The extra parentheses keep the commas of the braced list from being taken as separators
    // between macro arguments.
    QTRY_COMPARE_WITH_TIMEOUT(log.events, (QStringList{"probe(on)", "format"}), 30000);

    // The state-change source is not enabled: the bit stays pending and no
    // signal is sent.
    bench.host->raiseInterrupt(0x2000);
    // Gives a signal that was wrongly sent the chance to arrive before the counts are checked.
    // Since 0x2000 & 0x7100F is 0, nothing should.
    drainQueuedEvents();
    QCOMPARE(bench.pl->signalsSent(), 2);
    QCOMPARE(bench.host->pending(), 0x2000u);
    QCOMPARE(log.events.size(), 2);

    // Idle detection sends its words itself, outside the IP.
    QCOMPARE(SimBoard::raiseSignal(SIGUSR1, 0x200), 0);
    QTRY_COMPARE_WITH_TIMEOUT(log.events.last(), QString("idle(on)"), 30000);
}

void TestCtrlVarnisk::burstOfInterrupts_data()
{
    QTest::addColumn<bool>("readBack");
    QTest::addColumn<QStringList>("expected");
    // Without the read-back the second word is lost with its signal.
    QTest::newRow("signal value only") << false << QStringList{"format"};
    // Same two interrupts as the row above, but the handler can fetch the accumulated word from
    // the driver and so finds 0x20000 as well.
    QTest::newRow("accumulated word read back") << true << QStringList{"format", "hpd(on)"};
}

void TestCtrlVarnisk::burstOfInterrupts()
{
    QFETCH(bool, readBack);
    QFETCH(QStringList, expected);
    // Loss needs every thread to block the signal; with a second thread
    // that takes it the words would arrive one by one.
    if (!otherThreadsBlockUsr1())
        QSKIP("another thread could take SIGUSR1");
    VarniskBench bench;
    bench.pl->setAccumulatedSupported(readBack);
    CtrlVarnisk* ctrl = CtrlVarnisk::Instance();
    SignalLog log(ctrl);

    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
    // SIGUSR1 is a standard signal, of which at most one instance is pending. The first raise
    // occupies it with the word 0x1000; the second, carrying 0x20000, is merged into it and its
    // value is gone.
    bench.host->raiseInterrupt(0x1000);
    bench.host->raiseInterrupt(0x20000);
    sigset_t pending;
    sigpending(&pending);
    // Proves the signal is still waiting. Had a thread taken it already, the two words would not
    // have been merged and the test would show nothing.
    QVERIFY(sigismember(&pending, SIGUSR1));
    ::pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);

    QCOMPARE(bench.pl->signalsSent(), 2); // both queued without error ...
    // Waits for the expected number of events first; the drain that follows then exposes any
    // surplus one before the lists are compared.
    QTRY_COMPARE_WITH_TIMEOUT(log.events.size(), expected.size(), 30000);
    drainQueuedEvents();
    QCOMPARE(log.events, expected); // ... but one signal arrived
    QCOMPARE(bench.logged(qlog::info).filter("Received SIGUSR1").size(), 1);
}

void TestCtrlVarnisk::signalsOfBothSendersMerged_data()
{
    // The order decides which word the surviving signal carries: 0x1000 from the IP or the idle
    // detector's own. The other event must be recovered by reading state back, so both directions
    // are tested.
    QTest::addColumn<bool>("ipFirst");
    QTest::newRow("the IP's signal first") << true;
    QTest::newRow("the idle detector's first") << false;
}

void TestCtrlVarnisk::signalsOfBothSendersMerged()
{
    QFETCH(bool, ipFirst);
    if (!otherThreadsBlockUsr1())
        QSKIP("another thread could take SIGUSR1");
    VarniskBench bench;
    CtrlVarnisk* ctrl = CtrlVarnisk::Instance();
    auto* r5 = &bench.board.deviceAs<SennicTelemetryDevice>(quellmar::sennic::c_TelemetryNode)->model();
    // Idle detection has to be active before the forced idle below, and this happens ahead of the
    // log so that it leaves no event there.
    QVERIFY(ctrl->getProc()->setIdleDetState(Sennic::SENNIC_STATE_ACTIVE));
    SignalLog log(ctrl);

    // The idle detector and the IP each send one SIGUSR1 while the first
    // is still pending: the kernel keeps one signal and its word.
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
    if (ipFirst)
        bench.host->raiseInterrupt(0x1000);
    QVERIFY(r5->forceIdle(true));
    if (!ipFirst)
        bench.host->raiseInterrupt(0x1000);
    sigset_t pending;
    sigpending(&pending);
    QVERIFY(sigismember(&pending, SIGUSR1));
    ::pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);

    // Both events, from the one signal.
    QTRY_COMPARE_WITH_TIMEOUT(log.events.size(), 2, 30000);
    drainQueuedEvents();
    QStringList events = log.events;
    // Which event is emitted first is not part of this test, so the list is sorted before the
    // comparison.
    events.sort();
    QCOMPARE(events, (QStringList{"format", "idle(on)"}));
    QCOMPARE(bench.logged(qlog::info).filter("Received SIGUSR1").size(), 1);
}

void TestCtrlVarnisk::r5LogLines()
{
    VarniskBench bench;
    CtrlVarnisk* ctrl = CtrlVarnisk::Instance();
    SignalLog log(ctrl);
    // Removes the R5 text read during construction, leaving only the lines written below.
    bench.capture.clear();
    // Covers three cases at once: the carriage return is stripped, the empty line is dropped, and
    // the last line is logged although no newline ends it.
    bench.dravik->r5Write("first\r\n\nsecond");
    bench.host->raiseInterrupt(0x10000);
    QTRY_VERIFY_WITH_TIMEOUT(bench.logged(qlog::info).contains("second"), 30000);
    const QStringList info = bench.logged(qlog::info);
    // Taking everything from "first" to the end shows that nothing was logged between the two
    // lines or after them.
    QCOMPARE(info.mid(info.indexOf("first")), (QStringList{"first", "second"}));
    QCOMPARE(bench.dravik->pendingBytes(), size_t(0));
    QVERIFY(log.events.isEmpty());

    bench.dravik->failNextOpen(ENOENT);
    // Called directly, without an interrupt, so the one failed open is met here and its error is
    // logged before the call returns.
    ctrl->r5LogMessages();
    QVERIFY(bench.logged(qlog::error).contains("Failed to open /dev/dravik"));
}

void TestCtrlVarnisk::displayPortStatus_data()
{
    // An error code of 0 means that the step succeeds. The two failure rows keep status 1, so a
    // false result there can only come from the failure and not from the status.
    QTest::addColumn<quint32>("status");
    QTest::addColumn<int>("openError");
    QTest::addColumn<int>("ioctlError");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<QString>("error");
    QTest::newRow("connected") << 1u << 0 << 0 << true << QString();
    QTest::newRow("not connected") << 2u << 0 << 0 << false << QString();
    QTest::newRow("request fails") << 1u << 0 << EACCES << false << "Failed to call R5_STATUS_IOCTL";
    QTest::newRow("device missing") << 1u << ENOENT << 0 << false << "Failed to open /dev/dravik";
}

void TestCtrlVarnisk::displayPortStatus()
{
    QFETCH(quint32, status);
    QFETCH(int, openError);
    QFETCH(int, ioctlError);
    QFETCH(bool, expected);
    QFETCH(QString, error);
    VarniskBench bench;
    bench.dravik->setR5Status(status);
    bench.dravik->failNextOpen(openError);
    bench.dravik->failNextStatus(ioctlError);
    // The count is compared again after the call: the device must be closed on every path, also
    // when the request fails after a successful open.
    const size_t openBefore = bench.board.openFileCount();
    // Called on the class without creating a controller, so the query has to open the device by
    // itself.
    QCOMPARE(CtrlVarnisk::isDisplayPortConnected(), expected);
    QCOMPARE(bench.board.openFileCount(), openBefore);
    if (error.isEmpty())
        QVERIFY(bench.logged(qlog::error).isEmpty());
    else
        QCOMPARE(bench.logged(qlog::error), QStringList{error});
}

// Written by hand because QTEST_MAIN would create the application object first, and its helper
// threads would then start with SIGUSR1 open.
int main(int argc, char** argv)
{
    // Threads started by the application object and the test runner
    // inherit a blocked SIGUSR1, so interrupt signals reach the main
    // thread only.
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
    QCoreApplication app(argc, argv);
    TestCtrlVarnisk test; // initTestCase unblocks it here, after the test watchdog started

    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_ctrlvarnisk.moc"
