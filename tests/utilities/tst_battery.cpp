// The battery status: the charger's and gas gauge's files as the system
// monitor reads them, their way through the monitor's thread, and the
// battery's signals for the first and every later status.
#include "LogCapture.h"
#include "TestRoot.h"

#include "monitoring/Battery.h"
#include "monitoring/SystemMonitor.h"
#include "simboard/SimBoard.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

namespace {

// Both paths end in a slash because the file names are appended directly. The tests write them
// below the root, where the monitor's reading finds them.
const QString c_Charger = QStringLiteral("/sys/class/power_supply/fennsk_ac/");
const QString c_Gauge = QStringLiteral("/sys/class/power_supply/sbs-1-000b/");

// The times default to -1, the value for "no reading", so a case names them only where they
// matter.
BatteryStatus status(bool present, bool online, bool charging, int capacity, int toFull = -1, int toEmpty = -1)
{
    BatteryStatus s;
    s.batteryPresent = present;
    s.online = online;
    s.charging = charging;
    s.capacity = capacity;
    s.timeToFull = toFull;
    s.timeToEmpty = toEmpty;
    return s;
}

// Every signal of a battery, recorded in the order they came as
// "name=value".
class SignalLog : public QObject {
public:
    // Records from its construction on. A test that is not interested in the opening signals sends
    // the first status before it makes the log.
    explicit SignalLog(Battery* battery)
    {
        connect(battery, &Battery::batteryPresentChanged, this, [this](bool v) { add("present", v); });
        connect(battery, &Battery::acStatusChanged, this, [this](bool v) { add("ac", v); });
        connect(battery, &Battery::capacityChanged, this, [this](int v) { add("capacity", v); });
        connect(battery, &Battery::chargingStateChanged, this, [this](bool v) { add("charging", v); });
        connect(battery, &Battery::timeToFullChanged, this, [this](int v) { add("toFull", v); });
        connect(battery, &Battery::timeToEmptyChanged, this, [this](int v) { add("toEmpty", v); });
        connect(battery, &Battery::batLowChanged, this, [this](bool v) { add("low", v); });
    }
    // Empties the record, so each call returns just what came since the one before.
    QStringList take() { return std::exchange(m_Entries, {}); }

private:
    // Takes an int for flags as well, hence "ac=1" and not "ac=true".
    void add(const char* name, int value) { m_Entries << QStringLiteral("%1=%2").arg(QLatin1String(name)).arg(value); }
    QStringList m_Entries;
};

} // namespace

// Most cases emit the monitor's signal by hand and look at the result in the next line, which
// works because battery and monitor live in one thread. Only the last case runs the monitor in its
// own thread and has to wait.
class TestBattery : public QObject {
    Q_OBJECT

private slots:
    void readsChargerAndGauge_data();
    void readsChargerAndGauge();
    void firstStatusSendsEverySignalOnce();
    void laterStatusesSendOnlyChanges();
    void batteryGoingAway();
    void statusCrossesFromTheMonitorsThread();
};

void TestBattery::readsChargerAndGauge_data()
{
    QTest::addColumn<QByteArray>("present");
    QTest::addColumn<QByteArray>("online");
    QTest::addColumn<QByteArray>("state");
    QTest::addColumn<QByteArray>("capacity");
    QTest::addColumn<bool>("expectPresent");
    QTest::addColumn<bool>("expectOnline");
    QTest::addColumn<bool>("expectCharging");
    QTest::addColumn<int>("expectCapacity");
    // Values as the kernel writes them, each with its newline.
    QTest::newRow("discharging") << QByteArray("1\n") << QByteArray("0\n") << QByteArray("Discharging\n")
                                 << QByteArray("80\n") << true << false << false << 80;
    // The blanks around the state have to be trimmed before it is compared.
    QTest::newRow("charging on mains") << QByteArray("1\n") << QByteArray("1\n") << QByteArray(" Charging \n")
                                       << QByteArray("42\n") << true << true << true << 42;
    // Without a battery the gauge is not believed, whatever it holds.
    QTest::newRow("no battery") << QByteArray("0\n") << QByteArray("1\n") << QByteArray("Not charging\n")
                                << QByteArray("80\n") << false << true << false << -1;
    // An unreadable capacity becomes -1 but does not make the battery absent.
    QTest::newRow("gauge not a number") << QByteArray("1\n") << QByteArray("0\n") << QByteArray("Discharging\n")
                                        << QByteArray("n/a\n") << true << false << false << -1;
}

void TestBattery::readsChargerAndGauge()
{
    QFETCH(QByteArray, present);
    QFETCH(QByteArray, online);
    QFETCH(QByteArray, state);
    QFETCH(QByteArray, capacity);
    TestRoot root;
    root.writeFile(c_Charger + "present", present);
    root.writeFile(c_Charger + "online", online);
    root.writeFile(c_Charger + "status", state);
    root.writeFile(c_Gauge + "capacity", capacity);
    root.writeFile(c_Gauge + "time_to_full_avg", "0\n");
    root.writeFile(c_Gauge + "time_to_empty_avg", "3600\n");
    const BatteryStatus s = SystemMonitor::readChargerAndGauge();
    QTEST(s.batteryPresent, "expectPresent");
    QTEST(s.online, "expectOnline");
    QTEST(s.charging, "expectCharging");
    QTEST(s.capacity, "expectCapacity");
    // The gauge's file holds 3600 in each row, so -1 shows that it was not used when the charger
    // reports no battery.
    QCOMPARE(s.timeToEmpty, s.batteryPresent ? 3600 : -1);

    // A charger that is not there: no battery, and the cause in the log.
    TestRoot empty;
    // The second root holds none of the files and is the one in force from here on, although the
    // first still exists.
    LogCapture log;
    const BatteryStatus none = SystemMonitor::readChargerAndGauge();
    QVERIFY(!none.batteryPresent && !none.online && none.capacity == -1);
    QVERIFY(log.contains(QStringLiteral("Cannot open /sys/class/power_supply/fennsk_ac/present")));
}

void TestBattery::firstStatusSendsEverySignalOnce()
{
    SystemMonitor monitor;
    Battery battery;
    // The state before any status equals the status sent below, so the signals that follow cannot
    // come from a change of value.
    QVERIFY(!battery.isPresent() && !battery.isCharging() && battery.getCapacity() == -1);
    battery.connectSysMon(&monitor);
    SignalLog log(&battery);
    // The same values as before the first status still come, each once.
    emit monitor.notifyBatteryStatusUpdated(status(false, false, false, -1));
    // The order is checked too. A capacity of -1 is no reading and must not count as low.
    QCOMPARE(log.take(),
             QStringList({"present=0", "ac=0", "capacity=-1", "charging=0", "toFull=-1", "toEmpty=-1", "low=0"}));

    // Being first is kept for each battery, not for the monitor: this one joins after a status was
    // sent and still gets its full opening set.
    Battery second;
    second.connectSysMon(&monitor);
    SignalLog secondLog(&second);
    emit monitor.notifyBatteryStatusUpdated(status(true, true, true, 55, 1200, -1));
    QCOMPARE(secondLog.take(),
             QStringList({"present=1", "ac=1", "capacity=55", "charging=1", "toFull=1200", "toEmpty=-1", "low=0"}));
    QVERIFY(second.isPresent() && second.isCharging() && second.isAcPluggedIn());
    QCOMPARE(second.getCapacity(), 55);
}

void TestBattery::laterStatusesSendOnlyChanges()
{
    SystemMonitor monitor;
    Battery battery;
    battery.connectSysMon(&monitor);
    // Sent before the log exists, so the opening signals are not in the record.
    emit monitor.notifyBatteryStatusUpdated(status(true, false, false, 80, -1, 10800));
    SignalLog log(&battery);

    emit monitor.notifyBatteryStatusUpdated(status(true, false, false, 80, -1, 10800));
    QCOMPARE(log.take(), QStringList());
    // A reading the gauge could not make keeps the last one.
    emit monitor.notifyBatteryStatusUpdated(status(true, false, false, -1, -1, -1));
    QCOMPARE(log.take(), QStringList());
    // The battery holds on to 80 and 10800 while the status said -1 for both.
    QCOMPARE(battery.getCapacity(), 80);
    QCOMPARE(battery.getTimeUntilEmpty(), 10800);

    emit monitor.notifyBatteryStatusUpdated(status(true, true, true, 79, 600, 10800));
    // Here charging comes before capacity, the other way round than in the first status. The
    // unchanged time to empty of 10800 is not sent again.
    QCOMPARE(log.take(), QStringList({"ac=1", "charging=1", "capacity=79", "toFull=600"}));
}

void TestBattery::batteryGoingAway()
{
    SystemMonitor monitor;
    Battery battery;
    battery.connectSysMon(&monitor);
    emit monitor.notifyBatteryStatusUpdated(status(true, true, true, 60, 900, 5000));
    SignalLog log(&battery);
    // The charger still reports charging; only the presence is told.
    emit monitor.notifyBatteryStatusUpdated(status(false, true, true, -1));
    // The values fall back to -1 without signals of their own, so a listener has to take
    // "present=0" as the end of all of them.
    QCOMPARE(log.take(), QStringList({"present=0"}));
    QCOMPARE(battery.getCapacity(), -1);
    QCOMPARE(battery.getTimeUntilFull(), -1);

    // Back again: its values come as changes.
    emit monitor.notifyBatteryStatusUpdated(status(true, true, true, 61, 900, 5000));
    // Capacity and times are compared with the -1 set when the battery went, so they are sent even
    // where they equal the older values, as 900 does. Mains and charging stayed true throughout
    // and are not repeated.
    QCOMPARE(log.take(), QStringList({"present=1", "capacity=61", "toFull=900", "toEmpty=5000"}));

    LogCapture capture;
    Battery alone;
    // A null monitor is reported in the log and leaves the battery unconnected.
    alone.connectSysMon(nullptr);
    QVERIFY(capture.contains(QStringLiteral("sysMon nullptr!")));
}

void TestBattery::statusCrossesFromTheMonitorsThread()
{
    // The desktop board's battery: on its own, discharging, at 80 %.
    TestRoot root;
    // The values checked at the end come from this board, so it is set up before the thread
    // starts.
    quellmar::sim::defaultBoard();
    QThread thread;
    // Made without a parent, because Qt does not move an object that has one to another thread.
    auto* monitor = new SystemMonitor();
    monitor->moveToThread(&thread);
    connect(&thread, &QThread::started, monitor, &SystemMonitor::handleThreadStarted);
    // The monitor belongs to its thread by now and is deleted there when the thread ends; this
    // function must not delete it.
    connect(&thread, &QThread::finished, monitor, &QObject::deleteLater);
    Battery battery;
    battery.connectSysMon(monitor);
    // The spy is in place before the thread starts, so the first signal cannot be missed. Its wait
    // runs the event loop, which delivers what the monitor's thread has queued.
    QSignalSpy capacity(&battery, &Battery::capacityChanged);
    thread.start();
    // Kept in a variable and checked only after the thread has ended. A failing QVERIFY returns at
    // once, and destroying a QThread that still runs aborts the program.
    const bool arrived = capacity.wait(5000);
    thread.quit();
    QVERIFY(thread.wait(5000));
    QVERIFY(arrived);
    QCOMPARE(capacity.first().first().toInt(), 80);
    QVERIFY(battery.isPresent());
    QVERIFY(!battery.isCharging());
    QVERIFY(!battery.isAcPluggedIn());
}

QTEST_MAIN(TestBattery)
#include "tst_battery.moc"
