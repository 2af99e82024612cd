// The power button and lid monitors on the simulated GPIO chip, and the
// run-time counter in the board EEPROM.
#include "LogCapture.h"
#include "TestRoot.h"
#include "WaitMarks.h"

#include "monitoring/Eeprom.h"
#include "monitoring/LidSensorMonitor.h"
#include "monitoring/PowerButtonMonitor.h"
#include "simboard/SimBoard.h"
#include "simboard/SimClock.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

#include <ctime>
#include <memory>

using quellmar::GpioEdge;
using quellmar::sim::SimBoard;
using quellmar::sim::SimClock;
using quellmar::sim::SimGpioChip;

namespace {

const QString c_Eeprom = QStringLiteral("/sys/bus/i2c/devices/0-0050/eeprom");

QByteArray eepromWith(quint64 runtime, bool erased = false)
{
    QByteArray bytes(512, char(0x5A)); // other records' bytes
    uchar record[8];
    qToLittleEndian(runtime, record);
    for (int i = 0; i < 8; ++i)
        bytes[256 + i] = erased ? char(0xFF) : char(record[i]);
    return bytes;
}

quint64 storedRuntime(const QByteArray& bytes)
{
    return qFromLittleEndian<quint64>(reinterpret_cast<const uchar*>(bytes.constData() + 256));
}

// Stops a monitor thread however the test ends, so no test can hang.
template <typename Monitor>
void stop(Monitor* monitor)
{
    monitor->quit();
    QVERIFY(monitor->wait(5000));
}

} // namespace

class TestPower : public QObject {
    Q_OBJECT

private slots:
    void runtimeText_data();
    void runtimeText();
    void runtimeCounterWritesTheTotal();
    void runtimeCounterWithoutEeprom();
    void runtimeCounterKeepsAnUnreadCount();
    void threePressesToggleTheLock();
    void seriesIsTimedByTheEdgesStamps_data();
    void seriesIsTimedByTheEdgesStamps();
    void holdingRequestsShutdown();
    void holdReadLateIsTimedByTheStamps_data();
    void holdReadLateIsTimedByTheStamps();
    void quitBeforeStartEndsAtTheFirstWait();
    void lidStateAndChanges();
    void lidMonitorNeedsItsLine();
};

void TestPower::runtimeText_data()
{
    QTest::addColumn<quint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << quint64(0) << "00:00:00";
    QTest::newRow("an hour and a bit") << quint64(3725) << "01:02:05";
    QTest::newRow("last second of a day") << quint64(86399) << "23:59:59";
    QTest::newRow("a day") << quint64(86400) << "1d 00:00:00";
    QTest::newRow("a day and a bit") << quint64(90061) << "1d 01:01:01";
    QTest::newRow("years") << quint64(400) * 86400 + 59 << "400d 00:00:59";
}

void TestPower::runtimeText()
{
    QFETCH(quint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(Eeprom::formatRuntime(seconds), text);
}

void TestPower::runtimeCounterWritesTheTotal()
{
    for (const bool erased : {false, true}) {
        TestRoot root;
        QVERIFY(root.isValid());
        root.writeFile(c_Eeprom, eepromWith(7200, erased));
        LogCapture log;
        {
            Eeprom eeprom(nullptr, 600000);
            quint64 total = 0;
            QVERIFY(eeprom.getTotalRuntime(total));
            // The uptime moves on by at most a second or two meanwhile.
            const quint64 stored = erased ? 0 : 7200;
            QVERIFY(total >= stored && total < stored + 3);
            QVERIFY(log.contains(QStringLiteral("Total runtime: %1").arg(stored)));
        }
        // The destructor writes the absolute total into bytes 256 to 263 and
        // leaves the rest alone.
        const QByteArray after = root.readFile(c_Eeprom);
        QCOMPARE(after.size(), 512);
        QVERIFY(storedRuntime(after) >= (erased ? 0u : 7200u));
        QVERIFY(storedRuntime(after) < (erased ? 3u : 7203u));
        QCOMPARE(after.left(256), QByteArray(256, char(0x5A)));
        QCOMPARE(after.mid(264), QByteArray(248, char(0x5A)));
        QVERIFY(log.messagesAt(qlog::error).isEmpty());
    }
}

void TestPower::runtimeCounterWithoutEeprom()
{
    TestRoot root;
    QVERIFY(root.isValid());
    LogCapture log;
    {
        Eeprom eeprom(nullptr, 600000);
    }
    // Nothing is written over a count that could not be read.
    QCOMPARE(log.messagesAt(qlog::error),
             (QStringList{"Error opening EEPROM for reading", "Failed to read total runtime!",
                          "Error opening EEPROM for reading",
                          "Total runtime not updated: the stored count could not be read"}));
    QVERIFY(!QFile::exists(root.file(c_Eeprom)));
    // A short EEPROM: the record cannot be read whole.
    root.writeFile(c_Eeprom, QByteArray(260, 0));
    LogCapture shortLog;
    quint64 total = 99;
    QVERIFY(!Eeprom::readTotalRuntime(total));
    QCOMPARE(total, quint64(99));
    QVERIFY(shortLog.contains(QStringLiteral("Failed to read 8 bytes from EEPROM")));
}

void TestPower::runtimeCounterKeepsAnUnreadCount()
{
    // The record fails to read at start (a short read): the unit's life
    // count behind it must survive this run's updates.
    TestRoot root;
    QByteArray bytes = eepromWith(500000);
    root.writeFile(c_Eeprom, bytes.left(260));
    auto eeprom = std::make_unique<Eeprom>(nullptr, 600000);
    QMetaObject::invokeMethod(eeprom.get(), "updateTotalRuntime");
    QCOMPARE(root.readFile(c_Eeprom), bytes.left(260));

    // Readable again (the bus came back): counting goes on from the stored
    // count, not from this run's time alone.
    root.writeFile(c_Eeprom, bytes);
    eeprom.reset();
    const quint64 written = storedRuntime(root.readFile(c_Eeprom));
    QVERIFY2(written >= 500000 && written < 500003, qPrintable(QString::number(written)));
}

void TestPower::threePressesToggleTheLock()
{
    SimBoard board;
    SimGpioChip& chip = board.gpio().addChip(quellmar::c_GpioChip1Node);
    board.install();
    auto monitor = std::make_unique<PowerButtonMonitor>(1, nullptr);
    QSignalSpy toggles(monitor.get(), &PowerButtonMonitor::toggleKeyLock);
    QSignalSpy shutdowns(monitor.get(), &PowerButtonMonitor::shutdown);
    monitor->start();
    QTRY_VERIFY(chip.consumer(PowerButtonMonitor::c_Line) == "power-button");
    // Three short presses, each within a second of the one before, stamped
    // as the kernel would: a minute from now, the first is no quick one.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    int64_t at = (int64_t(now.tv_sec) + 60) * 1000000000;
    const auto press = [&](int64_t afterMs) {
        at += afterMs * 1000000;
        chip.pushEdge(PowerButtonMonitor::c_Line, GpioEdge::Falling, at);
        chip.pushEdge(PowerButtonMonitor::c_Line, GpioEdge::Rising, at + 50000000);
    };
    for (const int afterMs : {0, 300, 300})
        press(afterMs);
    // The monitor thread may toggle before a wait for the signal begins.
    QTRY_COMPARE_WITH_TIMEOUT(toggles.size(), 1, 30000);
    // A fourth press after a pause starts a new series.
    press(1100);
    QTRY_COMPARE(chip.pendingEdges(PowerButtonMonitor::c_Line), 0);
    stop(monitor.get()); // every edge read has been acted on once the thread has ended
    QCOMPARE(toggles.size(), 1);
    QVERIFY(shutdowns.isEmpty());
    QCOMPARE(chip.consumer(PowerButtonMonitor::c_Line), std::string());
    board.uninstall();
}

// The series counts the presses as the kernel stamped them, however late
// the monitor reads them: three presses read at once but stamped far apart
// are no series, and three stamped close together are one, even when the
// wall clock is nowhere near those stamps.
void TestPower::seriesIsTimedByTheEdgesStamps_data()
{
    QTest::addColumn<QVector<int>>("pressesMs"); // stamps after the first press
    QTest::addColumn<int>("toggles");
    QTest::newRow("within a second of each other") << QVector<int>{0, 400, 800} << 1;
    QTest::newRow("the second press a second and a bit late") << QVector<int>{0, 1200, 1400} << 0;
    QTest::newRow("a slow series started over") << QVector<int>{0, 1200, 1400, 1600} << 1;
}

void TestPower::seriesIsTimedByTheEdgesStamps()
{
    QFETCH(QVector<int>, pressesMs);
    QFETCH(int, toggles);
    SimBoard board;
    SimGpioChip& chip = board.gpio().addChip(quellmar::c_GpioChip1Node);
    board.install();
    auto monitor = std::make_unique<PowerButtonMonitor>(1, nullptr);
    QSignalSpy toggled(monitor.get(), &PowerButtonMonitor::toggleKeyLock);
    monitor->start();
    QTRY_VERIFY(chip.consumer(PowerButtonMonitor::c_Line) == "power-button");
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Stamped a minute from now: only the stamps can tell the gaps.
    const int64_t first = (int64_t(now.tv_sec) + 60) * 1000000000;
    for (const int ms : pressesMs) {
        const int64_t at = first + int64_t(ms) * 1000000;
        chip.pushEdge(PowerButtonMonitor::c_Line, GpioEdge::Falling, at);
        chip.pushEdge(PowerButtonMonitor::c_Line, GpioEdge::Rising, at + 50000000);
    }
    QTRY_COMPARE(chip.pendingEdges(PowerButtonMonitor::c_Line), 0);
    stop(monitor.get()); // every edge read has been acted on once the thread has ended
    QCOMPARE(toggled.size(), toggles);
    board.uninstall();
}

void TestPower::holdingRequestsShutdown()
{
    SimBoard board;
    SimGpioChip& chip = board.gpio().addChip(quellmar::c_GpioChip1Node);
    board.install();
    // The hold is timed on the process clock: the test moves it on.
    SimClock clock;
    const SimClock::Scope clockScope(clock);
    const auto pass = [&clock](int ms) {
        clock.advanceUs(int64_t(ms) * 1000);
        return clockTimersHaveLooked();
    };
    auto monitor = std::make_unique<PowerButtonMonitor>(1, nullptr);
    auto* hold = monitor->findChild<ClockTimer*>();
    QVERIFY(hold);
    QSignalSpy shutdowns(monitor.get(), &PowerButtonMonitor::shutdown);
    monitor->start();
    QTRY_VERIFY(chip.consumer(PowerButtonMonitor::c_Line) == "power-button");
    // Released after a short while: nothing.
    chip.pushEdge(PowerButtonMonitor::c_Line, GpioEdge::Falling);
    QTRY_VERIFY(hold->isActive());
    QVERIFY(pass(300));
    chip.pushEdge(PowerButtonMonitor::c_Line, GpioEdge::Rising);
    QTRY_VERIFY(!hold->isActive());
    QVERIFY(pass(1200));
    QVERIFY(shutdowns.isEmpty());
    // Held for the hold time: one shutdown request, not before.
    chip.pushEdge(PowerButtonMonitor::c_Line, GpioEdge::Falling);
    QTRY_VERIFY(hold->isActive());
    QVERIFY(pass(999));
    QVERIFY(shutdowns.isEmpty());
    QVERIFY(pass(1));
    QCOMPARE(shutdowns.size(), 1);
    QVERIFY(pass(5000));
    QCOMPARE(shutdowns.size(), 1);
    stop(monitor.get());
    board.uninstall();
}

// A GUI thread held up for the whole hold (a restore's sync) hears the
// press and the release together: the hold timer it starts has no time to
// run, and the edges' stamps say how long the button was down. The timer's
// own shutdown, when it had its time, is the only one.
void TestPower::holdReadLateIsTimedByTheStamps_data()
{
    QTest::addColumn<int>("heldMs"); // between the stamps
    QTest::addColumn<int>("timerMs"); // the hold timer's time before the release is heard
    QTest::addColumn<int>("shutdowns");
    QTest::newRow("held 1.6 s, heard at once") << 1600 << 0 << 1;
    QTest::newRow("held exactly the hold time") << 1000 << 0 << 1;
    QTest::newRow("held 0.9 s, heard at once") << 900 << 0 << 0;
    QTest::newRow("held 1.6 s, the timer ran out first") << 1600 << 1000 << 1;
}

void TestPower::holdReadLateIsTimedByTheStamps()
{
    QFETCH(int, heldMs);
    QFETCH(int, timerMs);
    QFETCH(int, shutdowns);
    SimBoard board;
    SimGpioChip& chip = board.gpio().addChip(quellmar::c_GpioChip1Node);
    board.install();
    SimClock clock;
    const SimClock::Scope clockScope(clock);
    auto monitor = std::make_unique<PowerButtonMonitor>(1, nullptr);
    auto* hold = monitor->findChild<ClockTimer*>();
    QVERIFY(hold);
    QSignalSpy requested(monitor.get(), &PowerButtonMonitor::shutdown);
    monitor->start();
    QTRY_VERIFY(chip.consumer(PowerButtonMonitor::c_Line) == "power-button");
    const int64_t at = clock.nowNs() + 1000000000;
    chip.pushEdge(PowerButtonMonitor::c_Line, GpioEdge::Falling, at);
    if (timerMs > 0) {
        QTRY_VERIFY(hold->isActive());
        clock.advanceUs(int64_t(timerMs) * 1000);
        QVERIFY(clockTimersHaveLooked());
    }
    chip.pushEdge(PowerButtonMonitor::c_Line, GpioEdge::Rising, at + int64_t(heldMs) * 1000000);
    QTRY_COMPARE(chip.pendingEdges(PowerButtonMonitor::c_Line), 0);
    // Every edge read has been acted on once the thread has ended, and what
    // it queued once the posted events are handled.
    stop(monitor.get());
    QCoreApplication::sendPostedEvents();
    QVERIFY(!hold->isActive());
    QCOMPARE(requested.size(), shutdowns);
    board.uninstall();
}

void TestPower::quitBeforeStartEndsAtTheFirstWait()
{
    SimBoard board;
    board.gpio().addChip(quellmar::c_GpioChip1Node);
    board.install();
    LogCapture log;
    PowerButtonMonitor monitor(1, nullptr);
    monitor.quit();
    // The running flag is set again by start; the byte in the pipe ends it.
    monitor.start();
    QVERIFY(monitor.wait(30000));
    QVERIFY(log.contains(QStringLiteral("Kill received, exiting")));
    board.uninstall();
}

void TestPower::lidStateAndChanges()
{
    SimBoard board;
    SimGpioChip& chip = board.gpio().addChip(quellmar::c_GpioChip1Node);
    board.install();
    chip.setLevel(LidSensorMonitor::c_Line, 1);
    std::unique_ptr<LidSensorMonitor> monitor(LidSensorMonitor::create(nullptr));
    QVERIFY(monitor);
    QVERIFY(!monitor->isLidOpen());
    chip.setLevel(LidSensorMonitor::c_Line, 0);
    QVERIFY(monitor->isLidOpen());
    QCOMPARE(chip.consumer(LidSensorMonitor::c_Line), std::string()); // released after the read

    chip.setLevel(LidSensorMonitor::c_Line, 1);
    QVERIFY(!monitor->isLidOpen());
    QSignalSpy changes(monitor.get(), &LidSensorMonitor::changeLidStatus);
    QSignalSpy opened(monitor.get(), &LidSensorMonitor::lidOpened);
    monitor->start();
    QTRY_VERIFY(chip.consumer(LidSensorMonitor::c_Line) == "lid-sensor");
    const int requests = chip.requestCount(LidSensorMonitor::c_Line);
    chip.setLevel(LidSensorMonitor::c_Line, 0);
    QTRY_VERIFY_WITH_TIMEOUT(!changes.isEmpty(), 30000); // the thread may be quicker than a wait begun after
    QCOMPARE(changes.first().first().toBool(), true);
    // Emitted right after the change, in the monitor's thread.
    QTRY_COMPARE(opened.size(), 1);
    // While the thread runs the cached state is answered without a request.
    QTRY_VERIFY(chip.consumer(LidSensorMonitor::c_Line) == "lid-sensor");
    const int afterChange = chip.requestCount(LidSensorMonitor::c_Line);
    QVERIFY(afterChange > requests);
    QVERIFY(monitor->isLidOpen());
    QCOMPARE(chip.requestCount(LidSensorMonitor::c_Line), afterChange);
    // A bounce that settles where it was: nothing.
    LogCapture log;
    chip.pushEdge(LidSensorMonitor::c_Line, GpioEdge::Falling);
    QTRY_VERIFY(log.contains(QStringLiteral("Spurious lid event")));
    QCOMPARE(changes.size(), 1);
    stop(monitor.get());
    board.uninstall();
}

void TestPower::lidMonitorNeedsItsLine()
{
    SimBoard board;
    board.gpio().addChip(quellmar::c_GpioChip1Node, 40); // too short for line 85
    board.install();
    LogCapture log;
    QVERIFY(!LidSensorMonitor::create(nullptr));
    QVERIFY(log.contains(QStringLiteral("Failed to get GPIO line")));
    board.uninstall();
    SimBoard none;
    none.install();
    QVERIFY(!LidSensorMonitor::create(nullptr));
    QVERIFY(log.contains(QStringLiteral("Failed to open GPIO chip")));
    none.uninstall();
}

QTEST_GUILESS_MAIN(TestPower)
#include "tst_power.moc"
