// The power test dialog on the desktop board's sensors: where each reading
// sits and how it reads, the refresh on the monitor's cycle, the statistics
// from the settings, and "Clear Min/Max", which resets the PL monitor's
// registers through physical memory and the statistics.
#include "EngineeringFixture.h"

#include "TestRoot.h"
#include "catalogues/SystemMonitorSettingsFactory.h"
#include "engineering/PowerTestDialog.h"
#include "monitoring/SystemMonitor.h"
#include "platform/DevicePaths.h"
#include "settings/Settings.h"
#include "simboard/SimBoard.h"
#include "simboard/SimSysMon.h"
#include "widgets/KeypadButtons.h"

#include <QLabel>
#include <QPointer>
#include <QTest>

#include <memory>

class TestPowerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void readingsInTheirCells();
    void refreshesOnTheMonitorsCycle();
    void clearMinMaxResetsRegistersAndStatistics();

private:
    QString text(const char* key) const { return m_Dialog->labelText(QLatin1String(key)); }

    std::unique_ptr<TestRoot> m_Root;
    std::unique_ptr<Settings> m_Settings;
    std::unique_ptr<SystemMonitor> m_Monitor;
    std::unique_ptr<EngineeringFixture> m_Kit;
    QPointer<PowerTestDialog> m_Dialog;
    quellmar::sim::SimSysMonWindow* m_Window = nullptr;
};

void TestPowerTest::initTestCase()
{
    // The desktop board on this root for the whole run: it lays out its
    // sensors on the first root it sees.
    m_Root = std::make_unique<TestRoot>();
    m_Root->writeFile("/usr/sbin/i2cget", "#!/bin/sh\nprintf '0x05\\n'\n");
    QFile::setPermissions(m_Root->file("/usr/sbin/i2cget"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    quellmar::sim::SimBoard& board = quellmar::sim::defaultBoard();
    board.install();
    m_Window = dynamic_cast<quellmar::sim::SimSysMonWindow*>(board.device(quellmar::c_PhysMemNode));
    QVERIFY(m_Window);
    m_Monitor = std::make_unique<SystemMonitor>();
    m_Settings = std::make_unique<Settings>(Settings::Environment());
    Settings::setInstance(m_Settings.get());
    QVERIFY(m_Settings->loadSettings(m_Root->file("/usr/share/quellmar/resources/json/systemMonitorSettings.jsonc"),
                                     std::make_unique<SystemMonitorSettingsFactory>(m_Monitor.get())));
    m_Kit = std::make_unique<EngineeringFixture>();
    m_Kit->host.monitor = m_Monitor.get();
    m_Kit->show();
    m_Dialog = new PowerTestDialog(&m_Kit->window);
    m_Dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_Dialog));
}

void TestPowerTest::cleanupTestCase()
{
    delete m_Dialog.data();
    m_Kit.reset();
    Settings::setInstance(nullptr);
    m_Settings.reset();
    m_Monitor.reset();
    quellmar::sim::defaultBoard().uninstall();
}

void TestPowerTest::readingsInTheirCells()
{
    const struct {
        const char* key;
        const char* group;
        int row;
        int column;
        const char* text;
    } cells[] = {
        // Temperatures, the system power (twice) and the statistics from the
        // settings, which start at 0.
        {"sm_temp0", "System Monitor", 2, 1, " 46.2 °C"},
        {"ams_ps_temp", "System Monitor", 3, 1, " 42.3 °C"},
        {"ina_power1_dup", "System Monitor", 4, 1, " 6.500 W"},
        {"sm_temp0_max", "System Monitor", 2, 2, " 0.0 °C"},
        {"ina_power1_avg", "System Monitor", 4, 3, " 0.000 W"},
        // The PL monitor's rails from the register window: the codes at rest.
        {"sm_vccint_min", "System Monitor", 6, 1, "0.844 V"},
        {"sm_vccaux", "System Monitor", 7, 2, "1.800 V"},
        {"sm_vccpsaux_max", "System Monitor", 11, 3, "1.812 V"},
        // The sequencer's input row holds the INA's current and power.
        {"seq_vin", "Sequencer", 1, 1, "12.000 V"},
        {"ina_curr1", "Sequencer", 1, 2, " 0.541 A"},
        {"ina_power1", "Sequencer", 1, 3, " 6.500 W"},
        {"seq_vout1", "Sequencer", 2, 1, " 0.720 V"},
        {"seq_iout2", "Sequencer", 3, 2, " 1.400 A"},
        {"seq_pout4", "Sequencer", 5, 3, " 1.485 W"},
        {"seq_temp1", "Sequencer", 1, 4, "  48.5 °C"},
        // 2850 of 3000 mAh: 0.95 in single precision, truncated.
        {"batt_capacity", "Battery", 0, 1, "    80 %"},
        {"batt_cycle_count", "Battery", 1, 1, "    12 "},
        {"batt_health", "Battery", 2, 1, "    94 %"},
        {"batt_in0", "Battery", 0, 3, " 7.820 V"},
        {"batt_current_now", "Battery", 1, 3, "-0.532 A"},
        {"batt_temp", "Battery", 2, 3, "  30.2 °C"},
    };
    for (const auto& cell : cells) {
        QString group;
        int row = -1;
        int column = -1;
        QVERIFY2(m_Dialog->labelCell(QLatin1String(cell.key), &group, &row, &column), cell.key);
        QCOMPARE(group, QString::fromLatin1(cell.group));
        QCOMPARE(QPoint(column, row), QPoint(cell.column, cell.row));
        QCOMPARE(text(cell.key), QString::fromUtf8(cell.text));
    }
    // The reboot count the power controller keeps, less the present boot.
    bool found = false;
    for (QLabel* label : m_Dialog->findChildren<QLabel*>())
        found = found || label->text() == "4";
    QVERIFY(found);
}

void TestPowerTest::refreshesOnTheMonitorsCycle()
{
    m_Root->writeFile("/sys/bus/i2c/devices/1-005c/hwmon/hwmon2/in2_input", "750\n");
    m_Root->writeFile("/sys/bus/i2c/devices/1-0045/hwmon/hwmon1/power1_input", "7250000\n");
    m_Monitor->updateMeasurements();
    QCOMPARE(text("seq_vout1"), QString(" 0.750 V"));
    QCOMPARE(text("ina_power1"), QString(" 7.250 W"));
    QCOMPARE(text("ina_power1_dup"), QString(" 7.250 W"));
    // The statistics come through the settings, queued.
    QTRY_COMPARE(text("ina_power1_max"), QString(" 7.250 W"));
    QCOMPARE(text("sm_temp0_max"), QString::fromUtf8("46.2 °C"));
    QCOMPARE(text("ina_power1_avg"), QString(" 7.250 W"));
}

void TestPowerTest::clearMinMaxResetsRegistersAndStatistics()
{
    m_Monitor->updateMeasurements();
    QTRY_COMPARE(m_Settings->get("SystemMonitorMaxSystemPower").toInt(), 7250000);
    BasePushButton* clear = nullptr;
    for (BasePushButton* button : m_Dialog->findChildren<BasePushButton*>())
        if (button->text() == "Clear Min/Max")
            clear = button;
    QVERIFY(clear);
    const int resets = m_Window->resets();
    clear->click();
    QCOMPARE(m_Window->resets(), resets + 1);
    for (const char* name : {"SystemMonitorMaxPLTemp", "SystemMonitorMaxPSTemp", "SystemMonitorMaxSystemPower",
                             "SystemMonitorAvgPLTemp", "SystemMonitorAvgPSTemp", "SystemMonitorAvgSystemPower"})
        QCOMPARE(m_Settings->get(QLatin1String(name)).toInt(), 0);
    QTRY_COMPARE(text("ina_power1_max"), QString(" 0.000 W"));
    QCOMPARE(text("sm_temp0_max"), QString::fromUtf8(" 0.0 °C"));
    // The means start again from the next reading alone.
    m_Root->writeFile("/sys/bus/i2c/devices/1-0045/hwmon/hwmon1/power1_input", "5000000\n");
    m_Monitor->updateMeasurements();
    QTRY_COMPARE(text("ina_power1_avg"), QString(" 5.000 W"));
}

QTEST_MAIN(TestPowerTest)
#include "tst_powertest.moc"
