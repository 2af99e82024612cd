// The scan sequencer's state requests and waits over the simulated board,
// on virtual time where the waits are long.
#include "VarniskBench.h"
#include "platform/DevicePaths.h"

#include "platform/DeviceIo.h"
#include "simboard/SimClock.h"
#include "varnisk/Scan.h"

#include <QElapsedTimer>
#include <QTest>

#include <fcntl.h>
#include <memory>

using namespace quellmar::sim;

namespace {

// The base is built before the members and torn down after them, so the simulated board stands
// both while the node is opened and while it is closed.
struct ScanBench : VarniskBench {
    ScanBench()
    {
        fd = quellmar::deviceIo().open(quellmar::c_VarniskPlNode, O_RDWR);
        seq.reset(Scan::create(fd, nullptr));
    }
    ~ScanBench()
    {
        // The sequencer goes before its descriptor. Left to the implicit member destruction, which
        // runs after this body, it would be destroyed with the descriptor it was given already
        // closed.
        seq.reset();
        quellmar::deviceIo().close(fd);
    }
    uint32_t ctrl() const { return pl->peek32(ScanSeqModel::c_ScanCtrl); }

    int fd = -1;
    std::unique_ptr<Scan> seq;
};

} // namespace

class TestScan : public QObject {
    Q_OBJECT

private slots:
    void stateRequests_data();
    void stateRequests();
    void unboundedWaitIsBounded();
    void reportedStates_data();
    void reportedStates();
};

void TestScan::stateRequests_data()
{
    QTest::addColumn<uint>("reportedBefore"); // raw status bits 16 to 19
    QTest::addColumn<int>("request");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("message");
    const int now = int(ScanSeqModel::Report::Immediately);
    const int reads = int(ScanSeqModel::Report::AfterReads);
    const int later = int(ScanSeqModel::Report::AfterMs);
    const int never = int(ScanSeqModel::Report::Never);
    QTest::newRow("reported at once") << 0u << int(Scan::FREEZE) << now << 0 << 500 << true << true
                                      << "Scan state change to FREEZE";
    QTest::newRow("reported after 200 reads")
        << 0u << int(Scan::RUN) << reads << 200 << 500 << true << true << "Scan state change to RUN";
    QTest::newRow("reported after 300 ms")
        << 4u << int(Scan::OFF) << later << 300 << 500 << true << true << "Scan state change to OFF";
    // 600 ms exceeds the limit of 500 ms, so the call fails although the request was written. The
    // message names the state last read, here raw 4, RUN.
    QTest::newRow("reported too late") << 4u << int(Scan::FREEZE) << later << 600 << 500 << false << true
                                       << "System is still in RUN";
    QTest::newRow("never reported") << 0u << int(Scan::FREEZE) << never << 0 << 500 << false << true
                                    << "System is still in OFF";
    // Raw 5 has no state name, so the message ends after "in ".
    QTest::newRow("last status has no key")
        << 5u << int(Scan::UPDATE) << never << 0 << 500 << false << true << "System is still in ";
    // A limit of 0 skips the wait: the call succeeds and logs nothing although the report never
    // comes.
    QTest::newRow("no wait") << 0u << int(Scan::RUN) << never << 0 << 0 << true << true << QString();
    // Asking for the state already reported returns false, with no write and no message, so false
    // does not always mean a time-out.
    QTest::newRow("already reported") << 4u << int(Scan::RUN) << now << 0 << 500 << false << false << QString();
    QTest::newRow("raw 6 counts as running") << 6u << int(Scan::RUN) << now << 0 << 500 << false << false << QString();
    QTest::newRow("single done is not requestable")
        << 0u << int(Scan::SINGLE_DONE) << now << 0 << 500 << false << false << QString();
}

void TestScan::stateRequests()
{
    QFETCH(uint, reportedBefore);
    QFETCH(int, request);
    QFETCH(int, mode);
    QFETCH(int, count);
    QFETCH(int, timeoutMs);
    QFETCH(bool, ok);
    QFETCH(bool, written);
    QFETCH(QString, message);
    ScanBench bench;
    SimClock clock;
    clock.setAdvancePerReadNs(100000); // every timer read lets 0.1 ms pass
    SimClock::Scope useClock(clock);
    // Bits 4 to 15 get a pattern that the request must leave alone, and the reported state goes in
    // from bit 16: raw 4 makes 0x4ABC0.
    bench.pl->poke32(ScanSeqModel::c_ScanCtrl, 0xABC0 | (reportedBefore << 16));
    bench.scan->setReport(static_cast<ScanSeqModel::Report>(mode), count);

    QCOMPARE(bench.seq->setAcqState(static_cast<Scan::ACQState>(request), timeoutMs), ok);
    QCOMPARE(bench.scan->controlWrites(), written ? 1 : 0);
    if (written) // bits 4 to 15 kept, the request in bits 0 to 3
        QCOMPARE(bench.ctrl() & 0xFFFF, 0xABC0u | uint(request));
    // Each row expects at most one line, at either level. Reading raw 5 also logs "Invalid state
    // 5!", a number of times that depends on the polling, so every copy is dropped before the
    // comparison.
    QStringList lines = bench.logged(qlog::info) + bench.logged(qlog::error);
    lines.removeAll("Invalid state 5!");
    QCOMPARE(lines, message.isEmpty() ? QStringList() : QStringList{message});
}

void TestScan::unboundedWaitIsBounded()
{
    ScanBench bench;
    SimClock clock;
    clock.setAdvancePerReadNs(1000000); // 1 ms per timer read
    SimClock::Scope useClock(clock);
    bench.scan->setReport(ScanSeqModel::Report::Never);
    const int64_t start = clock.nowNs();
    // This timer runs on the system's clock, not on the SimClock. The two together show that the
    // long wait passes in virtual time, within 3 s of real time.
    QElapsedTimer real;
    real.start();
    // A negative limit asks for an endless wait. It is cut at c_MaxStateWaitMs, and reaching that
    // limit is a failure.
    QVERIFY(!bench.seq->setAcqState(Scan::FREEZE, -1));
    const int64_t waitedMs = (clock.nowNs() - start) / 1000000;
    QVERIFY2(waitedMs >= Scan::c_MaxStateWaitMs && waitedMs < Scan::c_MaxStateWaitMs + 100,
             qPrintable(QString::number(waitedMs)));
    QVERIFY(real.elapsed() < 3000);
    QVERIFY(bench.logged(qlog::error).contains("System is still in OFF"));
    QCOMPARE(bench.logged(qlog::warning).size(), 1);
}

void TestScan::reportedStates_data()
{
    QTest::addColumn<uint>("raw");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("error");
    QTest::newRow("off") << 0u << int(Scan::OFF) << QString();
    QTest::newRow("freeze") << 2u << int(Scan::FREEZE) << QString();
    QTest::newRow("update") << 3u << int(Scan::UPDATE) << QString();
    QTest::newRow("run") << 4u << int(Scan::RUN) << QString();
    QTest::newRow("raw 6 is run") << 6u << int(Scan::RUN) << QString();
    QTest::newRow("single done") << 7u << int(Scan::SINGLE_DONE) << QString();
    // An invalid code reads as OFF, and the error line is the sole sign that sets it apart from a
    // real OFF.
    QTest::newRow("invalid 1") << 1u << int(Scan::OFF) << "Invalid state 1!";
    QTest::newRow("invalid 5") << 5u << int(Scan::OFF) << "Invalid state 5!";
    // 0xC is binary 1100. Bit 19 is the top bit of this field; without it 100 is left, which is
    // raw 4, RUN.
    QTest::newRow("bit 19 ignored") << 0xCu << int(Scan::RUN) << QString();
}

void TestScan::reportedStates()
{
    QFETCH(uint, raw);
    QFETCH(int, state);
    QFETCH(QString, error);
    ScanBench bench;
    bench.scan->setReported(raw);
    QCOMPARE(int(bench.seq->getAcqState()), state);
    QCOMPARE(bench.logged(qlog::error), error.isEmpty() ? QStringList() : QStringList{error});
}

QTEST_GUILESS_MAIN(TestScan)
#include "tst_scan.moc"
