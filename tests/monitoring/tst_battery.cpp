// The battery status: the charger's and gas gauge's files as the system
// monitor reads them, their way through the monitor's thread, and the
// battery's signals for the first and every later status.
#include "LogCapture.h"
#include "TestRoot.h"

#include "monitoring/Battery.h"
#include "monitoring/SystemMonitor.h"
#include "simboard/SimBoard.h"
#include "simboard/SimClock.h"
#include "simboard/SimScenario.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

namespace {

const QString c_Charger = QStringLiteral("/sys/class/power_supply/fennsk_ac/");
const QString c_Gauge = QStringLiteral("/sys/class/power_supply/sbs-1-000b/");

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
    QStringList take() { return std::exchange(m_Entries, {}); }

private:
    void add(const char* name, int value) { m_Entries << QStringLiteral("%1=%2").arg(QLatin1String(name)).arg(value); }
    QStringList m_Entries;
};

} // namespace

class TestBattery : public QObject {
    Q_OBJECT

private slots:
    void readsChargerAndGauge_data();
    void readsChargerAndGauge();
    void firstStatusSendsEverySignalOnce();
    void laterStatusesSendOnlyChanges();
    void batteryGoingAway();
    void statusCrossesFromTheMonitorsThread();
    void warningsOncePerDescent();
    void noWarningBeforeAValue();
    void shutdownCriteria_data();
    void shutdownCriteria();
    void chargingInhibitFollowsTemperature();
    void simulatedGaugeDrainsToShutdown();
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
    QTest::newRow("charging on mains") << QByteArray("1\n") << QByteArray("1\n") << QByteArray(" Charging \n")
                                       << QByteArray("42\n") << true << true << true << 42;
    // Without a battery the gauge is not believed, whatever it holds.
    QTest::newRow("no battery") << QByteArray("0\n") << QByteArray("1\n") << QByteArray("Not charging\n")
                                << QByteArray("80\n") << false << true << false << -1;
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
    QCOMPARE(s.timeToEmpty, s.batteryPresent ? 3600 : -1);

    // A charger that is not there: no battery, and the cause in the log.
    TestRoot empty;
    LogCapture log;
    const BatteryStatus none = SystemMonitor::readChargerAndGauge();
    QVERIFY(!none.batteryPresent && !none.online && none.capacity == -1);
    QVERIFY(log.contains(QStringLiteral("Cannot open /sys/class/power_supply/fennsk_ac/present")));
}

void TestBattery::firstStatusSendsEverySignalOnce()
{
    TestRoot root;
    SystemMonitor monitor;
    Battery battery;
    QVERIFY(!battery.isPresent() && !battery.isCharging() && battery.getCapacity() == -1);
    battery.connectSysMon(&monitor);
    SignalLog log(&battery);
    // The same values as before the first status still come, each once.
    emit monitor.notifyBatteryStatusUpdated(status(false, false, false, -1));
    QCOMPARE(log.take(),
             QStringList({"present=0", "ac=0", "capacity=-1", "charging=0", "toFull=-1", "toEmpty=-1", "low=0"}));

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
    TestRoot root;
    SystemMonitor monitor;
    Battery battery;
    battery.connectSysMon(&monitor);
    emit monitor.notifyBatteryStatusUpdated(status(true, false, false, 80, -1, 10800));
    SignalLog log(&battery);

    emit monitor.notifyBatteryStatusUpdated(status(true, false, false, 80, -1, 10800));
    QCOMPARE(log.take(), QStringList());
    // A reading the gauge could not make keeps the last one.
    emit monitor.notifyBatteryStatusUpdated(status(true, false, false, -1, -1, -1));
    QCOMPARE(log.take(), QStringList());
    QCOMPARE(battery.getCapacity(), 80);
    QCOMPARE(battery.getTimeUntilEmpty(), 10800);

    emit monitor.notifyBatteryStatusUpdated(status(true, true, true, 79, 600, 10800));
    QCOMPARE(log.take(), QStringList({"ac=1", "charging=1", "capacity=79", "toFull=600"}));
}

void TestBattery::batteryGoingAway()
{
    TestRoot root;
    SystemMonitor monitor;
    Battery battery;
    battery.connectSysMon(&monitor);
    emit monitor.notifyBatteryStatusUpdated(status(true, true, true, 60, 900, 5000));
    SignalLog log(&battery);
    // The charger still reports charging; only the presence is told.
    emit monitor.notifyBatteryStatusUpdated(status(false, true, true, -1));
    QCOMPARE(log.take(), QStringList({"present=0"}));
    QCOMPARE(battery.getCapacity(), -1);
    QCOMPARE(battery.getTimeUntilFull(), -1);

    // Back again: its values come as changes.
    emit monitor.notifyBatteryStatusUpdated(status(true, true, true, 61, 900, 5000));
    QCOMPARE(log.take(), QStringList({"present=1", "capacity=61", "toFull=900", "toEmpty=5000"}));

    LogCapture capture;
    Battery alone;
    alone.connectSysMon(nullptr);
    QVERIFY(capture.contains(QStringLiteral("sysMon nullptr!")));
}

void TestBattery::statusCrossesFromTheMonitorsThread()
{
    // The desktop board's battery: on its own, discharging, at 80 %. The
    // monitor reads the board's sensors, its register window too, through
    // the board, as the application on it does.
    TestRoot root;
    quellmar::sim::defaultBoard().install();
    QThread thread;
    auto* monitor = new SystemMonitor();
    monitor->moveToThread(&thread);
    connect(&thread, &QThread::started, monitor, &SystemMonitor::handleThreadStarted);
    connect(&thread, &QThread::finished, monitor, &QObject::deleteLater);
    Battery battery;
    battery.connectSysMon(monitor);
    QSignalSpy capacity(&battery, &Battery::capacityChanged);
    thread.start();
    const bool arrived = capacity.wait(5000);
    thread.quit();
    QVERIFY(thread.wait(30000));
    QVERIFY(arrived);
    QCOMPARE(capacity.first().first().toInt(), 80);
    QVERIFY(battery.isPresent());
    QVERIFY(!battery.isCharging());
    QVERIFY(!battery.isAcPluggedIn());
    quellmar::sim::defaultBoard().uninstall();
}

namespace {

// The warnings and power-off requests of a battery, as "1st", "2nd" and
// "off", in the order they came.
class Requests : public QObject {
public:
    explicit Requests(Battery* battery)
    {
        connect(battery, &Battery::warningRequested, this,
                [this, battery](const QString& message, const QColor& background, const QColor&, int timeout) {
                    QCOMPARE(timeout, 2000);
                    if (message == battery->firstStage().message) {
                        QCOMPARE(background, QColor(255, 255, 0));
                        m_Entries << "1st";
                    } else {
                        QCOMPARE(background, QColor(255, 140, 0));
                        m_Entries << "2nd";
                    }
                });
        connect(battery, &Battery::shutdownRequested, this, [this](const QString& reason, const QString& message) {
            QCOMPARE(reason, QStringLiteral("Battery Low"));
            QCOMPARE(message, QStringLiteral("Shutting down."));
            m_Entries << "off";
        });
    }
    QStringList take() { return std::exchange(m_Entries, {}); }

private:
    QStringList m_Entries;
};

// The battery-low line of a test root: "value" of GPIO 413, active low.
void setBatteryLowLine(TestRoot& root, bool low)
{
    root.writeFile(QStringLiteral("/sys/class/gpio/gpio413/value"), low ? "0\n" : "1\n");
}

} // namespace

void TestBattery::warningsOncePerDescent()
{
    TestRoot root;
    setBatteryLowLine(root, false);
    SystemMonitor monitor;
    Battery battery(nullptr, 1);
    battery.connectSysMon(&monitor);
    Requests requests(&battery);
    // Time to empty on battery, with the default stages (300 s re-armed at
    // 450 s, 60 s re-armed at 180 s).
    const struct {
        int toEmpty;
        QStringList shown;
    } steps[] = {
        {600, {}}, {400, {}}, {300, {"1st"}}, {250, {}}, {200, {}},      {60, {"2nd"}}, {50, {}},
        {150, {}}, {180, {}}, {100, {}},      {450, {}}, {300, {"1st"}}, {30, {"2nd"}},
    };
    for (const auto& step : steps) {
        emit monitor.notifyBatteryStatusUpdated(status(true, false, false, 50, -1, step.toEmpty));
        QVERIFY2(requests.take() == step.shown, qPrintable(QString::number(step.toEmpty)));
    }
    // On mains nothing is shown; unplugged again the stage shows at once.
    emit monitor.notifyBatteryStatusUpdated(status(true, true, true, 50, 600, 30));
    QCOMPARE(requests.take(), QStringList());
    emit monitor.notifyBatteryStatusUpdated(status(true, false, false, 50, -1, 30));
    QCOMPARE(requests.take(), QStringList({"2nd"}));

    // The first status on battery is judged too: below the first stage.
    Battery fresh(nullptr, 1);
    fresh.connectSysMon(&monitor);
    Requests freshRequests(&fresh);
    emit monitor.notifyBatteryStatusUpdated(status(true, false, false, 50, -1, 290));
    emit monitor.notifyBatteryStatusUpdated(status(true, false, false, 50, -1, 250));
    QCOMPARE(freshRequests.take(), QStringList({"1st"}));
}

void TestBattery::noWarningBeforeAValue()
{
    TestRoot root;
    setBatteryLowLine(root, false);
    SystemMonitor monitor;
    Battery battery(nullptr, 1);
    battery.connectSysMon(&monitor);
    Requests requests(&battery);
    // The gauge has not answered yet: nothing is known to be low.
    emit monitor.notifyBatteryStatusUpdated(status(true, false, false, -1, -1, -1));
    emit monitor.notifyBatteryStatusUpdated(status(true, false, false, -1, -1, -1));
    QCOMPARE(requests.take(), QStringList());
    emit monitor.notifyBatteryStatusUpdated(status(true, false, false, 70, -1, 280));
    QCOMPARE(requests.take(), QStringList({"1st"}));
    // By capacity, likewise.
    battery.setLowWarn2ndCriterion(Battery::Capacity);
    Battery byCapacity(nullptr, 1);
    byCapacity.setLowWarn1stCriterion(Battery::Capacity);
    byCapacity.setLowWarn2ndCriterion(Battery::Capacity);
    byCapacity.connectSysMon(&monitor);
    Requests capacityRequests(&byCapacity);
    emit monitor.notifyBatteryStatusUpdated(status(true, false, false, -1, -1, -1));
    QCOMPARE(capacityRequests.take(), QStringList());
}

void TestBattery::shutdownCriteria_data()
{
    QTest::addColumn<int>("criterion");
    QTest::addColumn<QString>("line"); // "low", "high" or "none" (no GPIO)
    QTest::addColumn<QList<int>>("capacities"); // one status each, on battery; -2: on mains
    QTest::addColumn<int>("offAfter"); // the status that asks for the power-off (1-based), 0: none
    // Threshold 5 throughout.
    QTest::newRow("and: three low in a row") << int(Battery::BatLowAndLevel) << "low" << QList<int>{4, 4, 4, 4} << 3;
    QTest::newRow("and: line high") << int(Battery::BatLowAndLevel) << "high" << QList<int>{4, 4, 4, 4} << 0;
    QTest::newRow("and: no value yet") << int(Battery::BatLowAndLevel) << "low" << QList<int>{-1, -1, -1} << 0;
    QTest::newRow("level: at the threshold resets") << int(Battery::Level) << "high" << QList<int>{4, 4, 5, 4, 4} << 0;
    QTest::newRow("level: mains resets") << int(Battery::Level) << "high" << QList<int>{4, 4, -2, 4, 4, 4} << 6;
    QTest::newRow("batlow: the line alone") << int(Battery::BatLow) << "low" << QList<int>{50, 50, 50} << 3;
    QTest::newRow("or: the charge alone") << int(Battery::BatLowOrLevel) << "high" << QList<int>{3, 3, 3} << 3;
    // Without the line every criterion falls back to the charge.
    QTest::newRow("batlow: no line, low charge") << int(Battery::BatLow) << "none" << QList<int>{4, 4, 4} << 3;
    QTest::newRow("batlow: no line, charge fine") << int(Battery::BatLow) << "none" << QList<int>{50, 50, 50} << 0;
    QTest::newRow("and: no line") << int(Battery::BatLowAndLevel) << "none" << QList<int>{4, 4, 4} << 3;
}

void TestBattery::shutdownCriteria()
{
    QFETCH(int, criterion);
    QFETCH(QString, line);
    QFETCH(QList<int>, capacities);
    QFETCH(int, offAfter);
    TestRoot root;
    if (line != "none")
        setBatteryLowLine(root, line == "low");
    LogCapture log;
    SystemMonitor monitor;
    Battery battery(nullptr, 1);
    QCOMPARE(battery.batteryLowPath().isEmpty(), line == "none");
    // A line that is not there is said.
    QCOMPARE(log.mentions(QStringLiteral("the battery shuts down on its charge alone")), line == "none");
    battery.setShutdownCriterion(Battery::ShutdownCriteria(criterion));
    battery.setShutdownThreshold(5);
    battery.connectSysMon(&monitor);
    QSignalSpy off(&battery, &Battery::shutdownRequested);
    // A first status on mains: the count starts with the list.
    emit monitor.notifyBatteryStatusUpdated(status(true, true, true, 80, 0, -1));
    int asked = 0;
    for (int i = 0; i < capacities.size(); ++i) {
        const int capacity = capacities.at(i);
        emit monitor.notifyBatteryStatusUpdated(capacity == -2 ? status(true, true, true, 80, 60, -1)
                                                               : status(true, false, false, capacity, -1, 5000));
        if (off.size() > 0 && asked == 0)
            asked = i + 1;
    }
    QCOMPARE(asked, offAfter);
    // Asked for once, however many exhausted statuses follow.
    QCOMPARE(off.size(), offAfter ? 1 : 0);
}

void TestBattery::chargingInhibitFollowsTemperature()
{
    TestRoot root;
    setBatteryLowLine(root, false);
    const QString inhibit = QString::fromLatin1(Battery::c_InhibitAttribute);
    root.writeFile(inhibit, "-");
    SystemMonitor monitor;
    {
        Battery battery(nullptr, 1);
        battery.connectSysMon(&monitor);
        emit monitor.notifyBatteryStatusUpdated(status(true, true, true, 60, 600, -1));
        QCOMPARE(root.readFile(inhibit), QByteArray("-"));
        emit monitor.overTemp();
        QCOMPARE(root.readFile(inhibit), QByteArray("1"));
        // Unplugged: nothing to inhibit, nothing written.
        root.writeFile(inhibit, "-");
        emit monitor.notifyBatteryStatusUpdated(status(true, false, false, 60, -1, 5000));
        QCOMPARE(root.readFile(inhibit), QByteArray("-"));
        // Plugged in again while still too warm.
        emit monitor.notifyBatteryStatusUpdated(status(true, true, true, 60, 600, -1));
        QCOMPARE(root.readFile(inhibit), QByteArray("1"));
        emit monitor.okTemp();
        QCOMPARE(root.readFile(inhibit), QByteArray("0"));
        emit monitor.overTemp();
        QCOMPARE(root.readFile(inhibit), QByteArray("1"));
    }
    // Charging is enabled again as the battery goes.
    QCOMPARE(root.readFile(inhibit), QByteArray("0"));

    QFile::remove(root.file(inhibit));
    LogCapture log;
    Battery battery(nullptr, 1);
    battery.connectSysMon(&monitor);
    emit monitor.notifyBatteryStatusUpdated(status(true, true, true, 60, 600, -1));
    emit monitor.overTemp();
    QVERIFY(log.contains(QStringLiteral("Failed to open FENNSK inhibit")));
}

void TestBattery::simulatedGaugeDrainsToShutdown()
{
    // The desktop board's gauge, lowered by its scenario keys: the monitor
    // reads it through the board, the battery warns and powers off.
    TestRoot root;
    root.writeFile(c_Charger + "present", "1\n");
    root.writeFile(c_Charger + "online", "0\n");
    root.writeFile(c_Charger + "status", "Discharging\n");
    setBatteryLowLine(root, false); // the board answers for it
    quellmar::sim::SimBoard& board = quellmar::sim::defaultBoard();
    board.install();
    quellmar::sim::SimClock clock;
    quellmar::sim::SimClock::Scope scope(clock);
    QVERIFY(quellmar::sim::applyScenarioKey(board, "gauge.capacity", "70"));
    QVERIFY(quellmar::sim::applyScenarioKey(board, "gauge.drain-s", "5"));
    QVERIFY(!quellmar::sim::applyScenarioKey(board, "gauge.capacity", "101"));
    SystemMonitor monitor;
    Battery battery(nullptr, 1);
    QCOMPARE(battery.batteryLowPath(), QStringLiteral("/sys/class/gpio/gpio413/value"));
    battery.setShutdownCriterion(Battery::BatLow);
    battery.connectSysMon(&monitor);
    Requests requests(&battery);
    QStringList seen;
    QList<int> at;
    for (int tick = 0; tick < 50 && !seen.contains("off"); ++tick) {
        monitor.updateMeasurements();
        const QStringList now = requests.take();
        for (const QString& entry : now) {
            seen << entry;
            at << battery.getCapacity();
        }
        clock.advanceUs(10 * 1000000);
    }
    board.uninstall();
    QCOMPARE(seen, QStringList({"1st", "2nd", "off"}));
    // 300 s to empty at 60 %, 60 s at 12 %, the line low at 2 % for three
    // statuses in a row.
    QCOMPARE(at, (QList<int>{60, 12, 0}));
    QVERIFY(quellmar::sim::applyScenarioKey(board, "gauge.drain-s", "0"));
    QVERIFY(quellmar::sim::applyScenarioKey(board, "gauge.capacity", "80"));
}

QTEST_MAIN(TestBattery)
#include "tst_battery.moc"
