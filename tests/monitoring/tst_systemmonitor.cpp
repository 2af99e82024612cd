// The hardware monitor on fixture trees below a test root: the IIO, hwmon
// and power-supply readers, the PL system monitor's register window, the
// temperature supervision with its over-temperature state and shutdown, the
// statistics it writes to the settings, the reboot counter and the
// monitoring post.
#include "LogCapture.h"
#include "TestRoot.h"

#include "catalogues/SystemMonitorSettingsFactory.h"
#include "core/Quellmar.h"
#include "monitoring/SystemMonitor.h"
#include "platform/Clock.h"
#include "settings/Settings.h"
#include "simboard/SimBoard.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

const QString c_Pl = QStringLiteral("/sys/bus/iio/devices/iio:device0/");
const QString c_Ps = QStringLiteral("/sys/bus/iio/devices/iio:device1/");
const QString c_BatteryHwmon = QStringLiteral("/sys/bus/i2c/devices/1-000b/power_supply/sbs-1-000b/hwmon0/");
const QString c_Ina = QStringLiteral("/sys/bus/i2c/devices/1-0045/hwmon/hwmon1/");
const QString c_Charger = QStringLiteral("/sys/class/power_supply/fennsk_ac/");

// A unit's sensors as fixture files: temperatures in degrees (NAN: the
// sensor is not there), the system power in microwatts.
class Sensors {
public:
    explicit Sensors(TestRoot& root)
        : m_Root(root)
    {
        m_Root.writeFile(c_Charger + "present", "1\n");
        m_Root.writeFile(c_Charger + "online", "0\n");
        m_Root.writeFile(c_Charger + "status", "Discharging\n");
    }
    // (offset + raw) x scale / 1000 with offset 1 and scale 1: millidegrees.
    void set(double pl, double ps, double battery, int power = 5000000)
    {
        setIio(c_Pl, "in_temp0", pl, false);
        setIio(c_Ps, "in_temp1_ps_temp", ps, true);
        if (std::isnan(battery)) {
            QFile::remove(m_Root.file(c_BatteryHwmon + "temp1_input"));
        } else {
            m_Root.writeFile(c_BatteryHwmon + "temp1_label", "temp\n");
            m_Root.writeFile(c_BatteryHwmon + "temp1_input", QByteArray::number(qRound(battery * 1000)) + "\n");
        }
        m_Root.writeFile(c_Ina + "power1_input", QByteArray::number(power) + "\n");
    }

private:
    void setIio(const QString& dir, const QString& stem, double celsius, bool labelled)
    {
        if (std::isnan(celsius)) {
            QFile::remove(m_Root.file(dir + stem + "_raw"));
            return;
        }
        if (labelled)
            m_Root.writeFile(dir + "in_temp1_label", "ps_temp\n");
        m_Root.writeFile(dir + stem + "_offset", "1\n");
        m_Root.writeFile(dir + stem + "_scale", "1\n");
        m_Root.writeFile(dir + stem + "_raw", QByteArray::number(qRound(celsius * 1000) - 1) + "\n");
    }

    TestRoot& m_Root;
};

// The PL system monitor's register window in "/dev/mem": only the window
// itself can be mapped.
class RegisterWindowDevice : public quellmar::sim::SimDevice {
public:
    RegisterWindowDevice()
        : SimDevice("/dev/mem", 4096)
    {
    }
    off_t mapOffset(off_t offset, size_t length) override
    {
        if (quint64(offset) != SystemMonitor::c_RegisterWindowAddress || length > 4096) {
            errno = EINVAL;
            return -1;
        }
        return 0;
    }
};

} // namespace

class TestSystemMonitor : public QObject {
    Q_OBJECT

private slots:
    void averager_data();
    void averager();
    void iioChannels();
    void hwmonChannelsAndGroups();
    void hwmonFolderReachedThroughItsLink();
    void batteryStatistics();
    void registerWindowMinMaxAndReset();
    void supervisionStatesAndShutdown();
    void missingSensors();
    void shippedSupervisionAtRestOnTheSimulatedBoard();
    void statisticsReachTheSettings();
    void rebootCount_data();
    void rebootCount();
    void monitoringPost();
    void chargerUevent();
    void namedIntervalPacesTheReadings();
};

void TestSystemMonitor::averager_data()
{
    QTest::addColumn<float>("scale");
    QTest::addColumn<QList<float>>("samples");
    QTest::addColumn<int>("mean");
    QTest::newRow("empty") << 1.0f << QList<float>{} << 0;
    // Each sample is rounded before it is summed, halves away from zero.
    QTest::newRow("half up") << 1.0f << QList<float>{2.5f} << 3;
    QTest::newRow("half down") << 1.0f << QList<float>{-2.5f} << -3;
    // The mean is truncated toward zero.
    QTest::newRow("truncated mean") << 1.0f << QList<float>{1, 2} << 1;
    QTest::newRow("millidegrees") << 1000.0f << QList<float>{45.5f, 44.5f} << 45000;
}

void TestSystemMonitor::averager()
{
    QFETCH(float, scale);
    QFETCH(QList<float>, samples);
    Averager average(scale);
    for (float sample : samples)
        average.push(sample);
    QTEST(average.get(), "mean");
    average.clear();
    QCOMPARE(average.get(), 0);
}

void TestSystemMonitor::iioChannels()
{
    TestRoot root;
    // A labelled rail, an unlabelled one, one reading 0 and one without a
    // scale; a labelled and an unlabelled temperature, one with offset 0.
    root.writeFile(c_Pl + "in_voltage0_label", "vccint\n");
    root.writeFile(c_Pl + "in_voltage0_vccint_raw", "1200\n");
    root.writeFile(c_Pl + "in_voltage0_vccint_scale", "0.5\n");
    root.writeFile(c_Pl + "in_voltage5_raw", "300\n");
    root.writeFile(c_Pl + "in_voltage5_scale", "2\n");
    root.writeFile(c_Pl + "in_voltage6_raw", "0\n");
    root.writeFile(c_Pl + "in_voltage6_scale", "1\n");
    root.writeFile(c_Pl + "in_voltage7_raw", "12\n");
    root.writeFile(c_Pl + "in_temp0_raw", "42000\n");
    root.writeFile(c_Pl + "in_temp0_offset", "-36058\n");
    root.writeFile(c_Pl + "in_temp0_scale", "7.771514892\n");
    root.writeFile(c_Pl + "in_temp2_raw", "100\n");
    root.writeFile(c_Pl + "in_temp2_offset", "0\n");
    root.writeFile(c_Pl + "in_temp2_scale", "1\n");
    const SystemMonitor::FloatMap voltages = SystemMonitor::getAllSystemMonitorVoltages();
    QCOMPARE(voltages.keys(), (QStringList{"sm_vccint", "sm_voltage5"}));
    QCOMPARE(voltages.value("sm_vccint"), 600.0f);
    QCOMPARE(voltages.value("sm_voltage5"), 600.0f);
    const SystemMonitor::FloatMap temperatures = SystemMonitor::getAllSystemMonitorTemperatures();
    QCOMPARE(temperatures.keys(), QStringList{"sm_temp0"});
    QVERIFY(qAbs(temperatures.value("sm_temp0") - 46.18f) < 0.01f);

    root.writeFile(c_Ps + "in_temp1_label", "ps_temp\n");
    root.writeFile(c_Ps + "in_temp1_ps_temp_raw", "3\n");
    root.writeFile(c_Ps + "in_temp1_ps_temp_offset", "1\n");
    root.writeFile(c_Ps + "in_temp1_ps_temp_scale", "10000\n");
    QCOMPARE(SystemMonitor::getAllAMSTemperatures(), (SystemMonitor::FloatMap{{"ams_ps_temp", 40.0f}}));
    // A directory that is not there: nothing.
    QVERIFY(SystemMonitor::readAllIIOVoltages(QStringLiteral("/sys/bus/iio/devices/none"), "x").isEmpty());
}

void TestSystemMonitor::hwmonChannelsAndGroups()
{
    TestRoot root;
    const QString seq = QStringLiteral("/sys/bus/i2c/devices/1-005c/hwmon/hwmon4/");
    root.writeFile(seq + "in1_label", "vin\n");
    root.writeFile(seq + "in1_input", "12000\n");
    root.writeFile(seq + "in2_input", "5000\n");
    root.writeFile(seq + "in3_input", "0\n");
    root.writeFile(seq + "curr1_input", "700\n");
    QCOMPARE(SystemMonitor::getAllSequencerVoltages(), (SystemMonitor::IntMap{{"seq_vin", 12000}, {"seq_in2", 5000}}));
    QCOMPARE(SystemMonitor::getAllSequencerCurrents(), (SystemMonitor::IntMap{{"seq_curr1", 700}}));
    LogCapture log;
    QVERIFY(SystemMonitor::getAllINAPowers().isEmpty());
    QVERIFY(SystemMonitor::getAllINAVoltages().isEmpty());
    QCOMPARE(log.count(QStringLiteral("INA219 hwmon not found")), 2);
}

// The group's hwmon folder as the kernel may give it, a link to the
// device's own folder; in it an entry that has an input's name but is a
// folder, which is no channel.
void TestSystemMonitor::hwmonFolderReachedThroughItsLink()
{
    TestRoot root;
    const QString device = QStringLiteral("/sys/devices/platform/seq/hwmon/hwmon4/");
    root.writeFile(device + "in1_input", "12000\n");
    root.writeFile(device + "curr1_input", "700\n");
    QVERIFY(QDir().mkpath(root.file(device + "in2_input")));
    QVERIFY(QDir().mkpath(root.file("/sys/bus/i2c/devices/1-005c/hwmon")));
    QVERIFY(QFile::link(root.file(device), root.file("/sys/bus/i2c/devices/1-005c/hwmon/hwmon4")));
    QCOMPARE(SystemMonitor::getAllSequencerVoltages(), (SystemMonitor::IntMap{{"seq_in1", 12000}}));
    QCOMPARE(SystemMonitor::getAllSequencerCurrents(), (SystemMonitor::IntMap{{"seq_curr1", 700}}));
}

void TestSystemMonitor::batteryStatistics()
{
    TestRoot root;
    const QString dir = QStringLiteral("/sys/bus/i2c/devices/1-000b/power_supply/sbs-1-000b/");
    root.writeFile(dir + "capacity", "55\n");
    root.writeFile(dir + "charge_full", "4000000\n");
    root.writeFile(dir + "charge_full_design", "5000000\n");
    root.writeFile(dir + "cycle_count", "n/a\n");
    root.writeFile(dir + "manufacturer", "Nobody\n");
    QCOMPARE(SystemMonitor::getAllBatteryStats(),
             (SystemMonitor::IntMap{{"batt_capacity", 55},
                                    {"batt_charge_full", 4000000},
                                    {"batt_charge_full_design", 5000000},
                                    {"batt_cycle_count", 0},
                                    {"batt_health", 80}}));
    root.writeFile(dir + "charge_full_design", "0\n");
    QVERIFY(!SystemMonitor::getAllBatteryStats().contains("batt_health"));
}

void TestSystemMonitor::registerWindowMinMaxAndReset()
{
    TestRoot root;
    LogCapture log;
    // No register window: nothing read, nothing reset.
    QVERIFY(SystemMonitor::getAllSystemMonitorMinMaxVoltages().isEmpty());
    QVERIFY(log.contains(QStringLiteral("Failed to open /dev/mem")));

    quellmar::sim::SimBoard board;
    auto device = std::make_shared<RegisterWindowDevice>();
    board.addDevice(device);
    board.install();
    // Bits 6 to 15 hold the code; the rest is noise the reader drops.
    device->poke32(0x494, (500u << 6) | 0x3F | 0xFFFF0000u); // vccint minimum
    device->poke32(0x484, 600u << 6); // vccint maximum
    device->poke32(0x498, 100u << 6);
    device->poke32(0x488, 1023u << 6);
    root.writeFile(c_Pl + "in_voltage0_vccint_scale", "0.5\n");
    root.writeFile(c_Pl + "in_voltage1_vccaux_scale", "2\n");
    const SystemMonitor::FloatMap map = SystemMonitor::getAllSystemMonitorMinMaxVoltages();
    QCOMPARE(map,
             (SystemMonitor::FloatMap{{"sm_vccaux_max", 2046.0f},
                                      {"sm_vccaux_min", 200.0f},
                                      {"sm_vccint_max", 300.0f},
                                      {"sm_vccint_min", 250.0f}}));

    // The reset restarts the registers and zeroes the statistics; a
    // registry without them says so for each and goes on.
    log.clear();
    Settings settings{Settings::Environment()};
    Settings::setInstance(&settings);
    SystemMonitor::resetSystemMonitor();
    Settings::setInstance(nullptr);
    QCOMPARE(device->peek32(0), 0xAu);
    QCOMPARE(log.messagesAt(qlog::error).filter(QStringLiteral("Failed to reset ")).size(), 6);
    QVERIFY(
        log.contains(QStringLiteral("Failed to reset SystemMonitorAvgSystemPower setting: SETTING_DOES_NOT_EXISTS")));
    board.uninstall();
}

void TestSystemMonitor::supervisionStatesAndShutdown()
{
    TestRoot root;
    Sensors sensors(root);
    SystemMonitor monitor;
    QSignalSpy over(&monitor, &SystemMonitor::overTemp);
    QSignalSpy ok(&monitor, &SystemMonitor::okTemp);
    QSignalSpy shutdown(&monitor, &SystemMonitor::shutdownRequested);

    // Off: nothing is judged, however hot.
    sensors.set(101, 40, 30);
    monitor.updateMeasurements();
    QCOMPARE(over.size(), 0);
    QVERIFY(!monitor.getOverTemp());

    monitor.setTempMonitoringEnabled(1);
    struct Step {
        double pl, ps, battery;
        int over, ok, shutdown; // the totals after the tick
        const char* why;
    };
    const Step steps[] = {
        {96.9, 40, 30, 0, 0, 0, "below every warning"},
        {101, 40, 30, 1, 0, 0, "past the shutdown too: the warning first"},
        {101, 40, 30, 1, 0, 1, "the next tick asks for the shutdown"},
        {101, 40, 30, 1, 0, 1, "and asks once"},
        {95, 40, 30, 1, 0, 1, "at the release threshold: still over"},
        {94.9, 40, 30, 1, 1, 1, "below every release threshold"},
        {50, 97, 30, 2, 1, 1, "PS at its warning threshold"},
        {50, 94, 30, 2, 2, 1, "released"},
        {50, 40, 65, 2, 2, 1, "battery at its threshold: not over (strictly)"},
        {50, 40, 66, 3, 2, 1, "battery above it"},
        {50, 40, 60, 3, 2, 1, "battery at its release threshold"},
        {50, 40, 59, 3, 3, 1, "battery released"},
    };
    LogCapture log;
    for (const Step& step : steps) {
        sensors.set(step.pl, step.ps, step.battery);
        monitor.updateMeasurements();
        QVERIFY2(over.size() == step.over && ok.size() == step.ok && shutdown.size() == step.shutdown, step.why);
    }
    QCOMPARE(shutdown.first(), (QVariantList{QStringLiteral("Overheated"), QStringLiteral("Shutting down.")}));
    // Every tick at a shutdown threshold says so, though it asks once.
    QCOMPARE(log.count(QStringLiteral("System Over Temperature Shutdown!")), 2);
    QVERIFY(log.contains(QStringLiteral("Monitor: PL 50, PS 40, Batt 65")));

    // Switched off, the state freezes where it is.
    sensors.set(101, 40, 30);
    monitor.setTempMonitoringEnabled(0);
    monitor.updateMeasurements();
    QCOMPARE(over.size(), 3);
    QVERIFY(!monitor.getOverTemp());
}

void TestSystemMonitor::missingSensors()
{
    TestRoot root;
    Sensors sensors(root);
    SystemMonitor monitor;
    monitor.setTempMonitoringEnabled(1);
    QSignalSpy over(&monitor, &SystemMonitor::overTemp);
    QSignalSpy ok(&monitor, &SystemMonitor::okTemp);
    QSignalSpy shutdown(&monitor, &SystemMonitor::shutdownRequested);
    LogCapture log;

    // A chip sensor gone: its chip is left out (charging goes on), the
    // others are still judged, and the loss is told once.
    sensors.set(NAN, 40, 30);
    monitor.updateMeasurements();
    monitor.updateMeasurements();
    QCOMPARE(over.size(), 0);
    QCOMPARE(log.count(QStringLiteral("No PL temperature reading")), 1);
    sensors.set(NAN, 98, 30);
    monitor.updateMeasurements();
    QCOMPARE(over.size(), 1);
    sensors.set(NAN, 40, 30);
    monitor.updateMeasurements();
    QCOMPARE(ok.size(), 1);

    // The battery's sensor gone with a battery in: too warm to charge until
    // it reads again, but never a power-off for it; told once.
    sensors.set(50, 40, NAN);
    monitor.updateMeasurements();
    monitor.updateMeasurements();
    QCOMPARE(over.size(), 2);
    QCOMPARE(ok.size(), 1);
    QCOMPARE(shutdown.size(), 0);
    QCOMPARE(log.count(QStringLiteral("No battery temperature reading")), 1);
    sensors.set(50, 40, 30);
    monitor.updateMeasurements();
    QCOMPARE(ok.size(), 2);
    QVERIFY(log.contains(QStringLiteral("battery temperature reading is back")));

    // Without a battery its sensor is not missed.
    root.writeFile(c_Charger + "present", "0\n");
    sensors.set(50, 40, NAN);
    monitor.updateMeasurements();
    QCOMPARE(over.size(), 2);
}

void TestSystemMonitor::shippedSupervisionAtRestOnTheSimulatedBoard()
{
    // The shipped catalogue switches the supervision on; a unit at rest on
    // the desktop board (its sensors, battery and gauge as the board plants
    // them) is never over temperature by the shipped thresholds, so it
    // neither stops charging nor powers off.
    TestRoot root;
    struct Installed {
        quellmar::sim::SimBoard& board = quellmar::sim::defaultBoard();
        Installed() { board.install(); }
        ~Installed()
        {
            board.uninstall();
            Settings::setInstance(nullptr);
        }
    } installed;
    SystemMonitor monitor;
    QSignalSpy over(&monitor, &SystemMonitor::overTemp);
    QSignalSpy shutdown(&monitor, &SystemMonitor::shutdownRequested);
    Settings settings{Settings::Environment()};
    Settings::setInstance(&settings);
    LogCapture log;
    QVERIFY(settings.loadSettings(root.file("/usr/share/quellmar/resources/json/systemMonitorSettings.jsonc"),
                                  std::make_unique<SystemMonitorSettingsFactory>(&monitor)));
    // As the shell does once the catalogues are loaded.
    settings.applySettings(settings.getSettingsNames(Quellmar::NormalSetting));
    QVERIFY2(log.contains(QStringLiteral("Enable Temperature Monitoring: 1")), qPrintable(log.all()));
    for (int tick = 0; tick < 5; ++tick) {
        monitor.updateMeasurements();
        QCoreApplication::processEvents();
    }
    // Every sensor was read (a missing one is told and judged apart), at
    // the board's temperatures of a unit at rest.
    QVERIFY(!log.contains(QStringLiteral("temperature reading")));
    QCOMPARE(settings.get(QStringLiteral("SystemMonitorMaxPLTemp")).toInt() / 1000, 46);
    QCOMPARE(settings.get(QStringLiteral("SystemMonitorMaxPSTemp")).toInt() / 1000, 42);
    QCOMPARE(over.size(), 0);
    QCOMPARE(shutdown.size(), 0);
    QVERIFY(!monitor.getOverTemp());
}

void TestSystemMonitor::statisticsReachTheSettings()
{
    TestRoot root;
    Sensors sensors(root);
    SystemMonitor monitor;
    Settings settings{Settings::Environment()};
    Settings::setInstance(&settings);
    QVERIFY(settings.loadSettings(root.file("/usr/share/quellmar/resources/json/systemMonitorSettings.jsonc"),
                                  std::make_unique<SystemMonitorSettingsFactory>(&monitor)));
    auto value = [&settings](const char* name) { return settings.get(QLatin1String(name)).toInt(); };
    auto tick = [&](double pl, double ps, int power) {
        sensors.set(pl, ps, 30, power);
        monitor.updateMeasurements();
        // The settings are written in the registry's thread, queued.
        QCoreApplication::processEvents();
    };

    tick(45.5, 40, 4000000);
    QCOMPARE(value("SystemMonitorMaxPLTemp"), 45500);
    QCOMPARE(value("SystemMonitorAvgPLTemp"), 45500);
    QCOMPARE(value("SystemMonitorMaxSystemPower"), 4000000);
    tick(44.5, 41, 6000000);
    // A lower value never lowers the maximum; the means move.
    QCOMPARE(value("SystemMonitorMaxPLTemp"), 45500);
    QCOMPARE(value("SystemMonitorAvgPLTemp"), 45000);
    QCOMPARE(value("SystemMonitorMaxPSTemp"), 41000);
    QCOMPARE(value("SystemMonitorAvgPSTemp"), 40500);
    QCOMPARE(value("SystemMonitorAvgSystemPower"), 5000000);
    // A sensor that is gone adds nothing to its statistics.
    tick(NAN, 41, 6000000);
    QCOMPARE(value("SystemMonitorAvgPLTemp"), 45000);
    QCOMPARE(value("SystemMonitorMaxPLTemp"), 45500);

    // After clearing, the next tick writes the fresh means.
    monitor.clearAverages();
    tick(30, 30, 1000000);
    QCOMPARE(value("SystemMonitorAvgPLTemp"), 30000);
    QCOMPARE(value("SystemMonitorAvgSystemPower"), 1000000);
    Settings::setInstance(nullptr);
}

void TestSystemMonitor::rebootCount_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("count");
    QTest::newRow("hexadecimal") << 0 << QByteArray("0x05\n") << 4;
    QTest::newRow("no prefix") << 0 << QByteArray("1a\n") << 25;
    QTest::newRow("not a number") << 0 << QByteArray("Error: Read failed\n") << -1;
    QTest::newRow("fails") << 1 << QByteArray() << -1;
}

void TestSystemMonitor::rebootCount()
{
    QFETCH(int, exitCode);
    QFETCH(QByteArray, output);
    TestRoot root;
    root.writeFile("/usr/sbin/i2cget",
                   "#!/bin/sh\necho \"$@\" > \"$0.args\"\nprintf '" + output + "'\nexit " +
                       QByteArray::number(exitCode) + "\n");
    QFile::setPermissions(root.file("/usr/sbin/i2cget"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    LogCapture log;
    QTEST(SystemMonitor::getRebootCount(), "count");
    QCOMPARE(root.readFile("/usr/sbin/i2cget.args"), QByteArray("-y 0 0x6a 0x09\n"));
    QCOMPARE(log.contains(QStringLiteral("Failed to execute i2cget: 3")), exitCode != 0);
}

void TestSystemMonitor::monitoringPost()
{
    TestRoot root;
    Sensors sensors(root);
    sensors.set(46, 42, 31, 6500000);
    // The serial's blank, comma and equals sign are escaped in the tag.
    root.addFakeProgram("fw_printenv", 0, "serial=QY 7,a=b\n");
    root.addFakeProgram("curl");
    SystemMonitor monitor;
    QCOMPARE(monitor.serialTag(), QStringLiteral("QY\\ 7\\,a\\=b"));
    monitor.setLoggingEnabled(1);
    monitor.setUrl(QStringLiteral("http://127.0.0.1:1/write?db=units"));
    monitor.updateMeasurements();
    QTRY_COMPARE_WITH_TIMEOUT(root.fakeCalls("curl").size(), 1, 30000);
    // i2cget is not there: the count is -1.
    QCOMPARE(root.fakeCalls("curl").first(),
             QStringLiteral("--max-time 10 --silent --output /dev/null -XPOST --data-binary "
                            "power,serial=QY\\ 7\\,a\\=b sm_temp0=46,ams_ps_temp=42,ina_power1=6500000,"
                            "batt_temp=31000,reboot_count=-1 --url http://127.0.0.1:1/write?db=units"));
    // The full read refreshed the stored maps.
    QCOMPARE(monitor.getAllINAMeasurements(), (SystemMonitor::IntMap{{"ina_power1", 6500000}}));

    // A refused target stops the posts. The post's program is started
    // detached, with no end to wait for: one that cannot be started (its
    // interpreter is not there) says so at once, so a post that was tried
    // shows.
    {
        QFile curl(root.fakeBinDir() + "/curl");
        QVERIFY(curl.open(QIODevice::WriteOnly | QIODevice::Truncate));
        curl.write("#!/nonexistent/sh\n");
    }
    LogCapture log;
    monitor.setUrl(QStringLiteral("https://127.0.0.1:1/write?db=units"));
    monitor.updateMeasurements();
    QVERIFY2(!log.contains("curl could not be started"), qPrintable(log.all()));
    QCOMPARE(root.fakeCalls("curl").size(), 1);
}

void TestSystemMonitor::chargerUevent()
{
    TestRoot root;
    Sensors sensors(root);
    sensors.set(46, 42, 31);
    root.writeFile("/sys/class/power_supply/sbs-1-000b/capacity", "77\n");
    SystemMonitor monitor;
    std::function<void()> changed;
    monitor.setUeventWatcherMaker([&changed](QObject* owner, std::function<void()> onChange) {
        changed = std::move(onChange);
        return new QObject(owner);
    });
    QSignalSpy status(&monitor, &SystemMonitor::notifyBatteryStatusUpdated);
    monitor.handleThreadStarted();
    QCOMPARE(status.size(), 1);
    QVERIFY(changed);
    // Mains plugged in: the charger is read again, the gauge is not.
    root.writeFile(c_Charger + "online", "1\n");
    root.writeFile("/sys/class/power_supply/sbs-1-000b/capacity", "12\n");
    changed();
    QCOMPARE(status.size(), 2);
    const BatteryStatus after = status.last().first().value<BatteryStatus>();
    QVERIFY(after.online && after.batteryPresent);
    QCOMPARE(after.capacity, 77);

    // No watcher: said, and the tick alone reads the charger.
    SystemMonitor pollOnly;
    LogCapture log;
    pollOnly.setUeventWatcherMaker([](QObject*, std::function<void()>) { return nullptr; });
    pollOnly.handleThreadStarted();
    QVERIFY(log.contains(
        QStringLiteral("Failed to open the FENNSK charger uevent monitor; charger state will be poll-only")));
}

// A desktop run sets the readings' interval in seconds through the
// simulated board's scenario ("timeout.system-monitor-s", the named
// time-out): the tick follows it in place of the configured 10 s.
void TestSystemMonitor::namedIntervalPacesTheReadings()
{
    TestRoot root;
    Sensors sensors(root);
    sensors.set(46, 42, 31);
    root.writeFile("/sys/class/power_supply/sbs-1-000b/capacity", "77\n");
    const auto unset = qScopeGuard([] { quellmar::setTimeoutMs("system-monitor", -1); });
    quellmar::setTimeoutMs("system-monitor", 20);
    SystemMonitor monitor;
    monitor.setUeventWatcherMaker([](QObject* owner, std::function<void()>) { return new QObject(owner); });
    QSignalSpy status(&monitor, &SystemMonitor::notifyBatteryStatusUpdated);
    monitor.handleThreadStarted();
    QTRY_VERIFY_WITH_TIMEOUT(status.size() >= 4, 30000);
}

QTEST_MAIN(TestSystemMonitor)
#include "tst_systemmonitor.moc"
