/*
 * Shows live supply, temperature, power and battery readings in three group boxes, with one label
 * per reading key. The constructor reads the values once and creates labels for the readings it
 * finds, so that first read decides which cells exist. Later the monitor's signal leads to
 * update(), which rewrites label texts, while the maximum and average cells follow settings
 * through their own handlers. Both paths meet in updateLabel and valueText, which scale the raw
 * number and append the unit from a table filled first. Scale, precision and width for a key must
 * agree between the constructor and update(), or a cell changes its format at the first refresh.
 */
#include "engineering/PowerTestDialog.h"

#include "core/Log.h"
#include "engineering/EngineeringHost.h"
#include "monitoring/SystemMonitor.h"
#include "settings/Settings.h"
#include "widgets/KeypadButtons.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>

namespace {

// A key present in both maps ends up with the value from the second one.
template <typename Map>
void merge(Map& into, const Map& from)
{
    for (auto it = from.cbegin(); it != from.cend(); ++it)
        into.insert(it.key(), it.value());
}

const QString c_Degrees = QStringLiteral("\u00B0C");

} // namespace

PowerTestDialog::PowerTestDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent)
    : SettingsBaseDialog(title, type, parent, true, nullptr)
{
    // The rail name makes both key and caption: "vccint" gives "sm_vccint", "sm_vccint_min" and
    // "sm_vccint_max", captioned "Vccint". The caption is read back below for the rail rows, the
    // unit by valueText.
    for (const char* rail : {"vccint", "vccaux", "vccbram", "vccpsintlp", "vccpsintfp", "vccpsaux"}) {
        QString caption = QString::fromLatin1(rail);
        caption[0] = caption[0].toUpper();
        const QString key = QStringLiteral("sm_") + QLatin1String(rail);
        for (const char* suffix : {"", "_min", "_max"})
            m_captionsAndUnits.insert(key + QLatin1String(suffix), {caption, QStringLiteral("V")});
    }
    // An empty caption marks keys whose row text is written directly into the grid; only their
    // unit is looked up.
    for (const char* key : {"sm_temp0", "sm_temp0_max", "sm_temp0_avg", "ams_ps_temp", "ams_ps_temp_max",
                            "ams_ps_temp_avg", "seq_temp1", "seq_temp2", "seq_temp3", "seq_temp4", "seq_temp5"})
        m_captionsAndUnits.insert(QLatin1String(key), {QString(), c_Degrees});
    m_captionsAndUnits.insert(QStringLiteral("ina_curr1"), {QString(), QStringLiteral("A")});
    for (const char* key : {"ina_power1", "ina_power1_dup", "ina_power1_max", "ina_power1_avg"})
        m_captionsAndUnits.insert(QLatin1String(key), {QString(), QStringLiteral("W")});
    for (int i = 1; i <= 4; ++i) {
        m_captionsAndUnits.insert(QStringLiteral("seq_vout%1").arg(i), {QString(), QStringLiteral("V")});
        m_captionsAndUnits.insert(QStringLiteral("seq_iout%1").arg(i), {QString(), QStringLiteral("A")});
        m_captionsAndUnits.insert(QStringLiteral("seq_pout%1").arg(i), {QString(), QStringLiteral("W")});
    }
    m_captionsAndUnits.insert(QStringLiteral("seq_vin"), {QString(), QStringLiteral("V")});
    m_captionsAndUnits.insert(QStringLiteral("batt_in0"), {QStringLiteral("Voltage"), QStringLiteral("V")});
    m_captionsAndUnits.insert(QStringLiteral("batt_current_now"), {QStringLiteral("Current"), QStringLiteral("A")});
    m_captionsAndUnits.insert(QStringLiteral("batt_temp"), {QStringLiteral("Temp"), c_Degrees});
    m_captionsAndUnits.insert(QStringLiteral("batt_capacity"), {QStringLiteral("Capacity"), QStringLiteral("%")});
    m_captionsAndUnits.insert(QStringLiteral("batt_cycle_count"), {QStringLiteral("Cycle Count"), QString()});
    m_captionsAndUnits.insert(QStringLiteral("batt_health"), {QStringLiteral("Health"), QStringLiteral("%")});

    EngineeringHost* host = EngineeringServices::Instance()->host();
    // Without a host there is no monitor. The labels are still filled from the static getters
    // below, but they are not refreshed by update(), and the later uses of m_monitor test for
    // null.
    m_monitor = host ? host->systemMonitor() : nullptr;

    addSettingSlider(QStringLiteral("SystemMonitorLoggingEnable"), QStringLiteral("Enable"), QString());
    addSettingSlider(QStringLiteral("SystemMonitorUpdateFrequency"), QStringLiteral("Update Frequency"), QString());
    addSettingLineEdit(QStringLiteral("SystemMonitorUrl"), QStringLiteral("URL"), QString());

    // The monitor's group beside the other two: stacked, the three do not fit
    // the height the bars leave.
    auto* groups = new QHBoxLayout;
    auto* right = new QVBoxLayout;
    auto* systemBox = new QGroupBox(QStringLiteral("System Monitor"), this);
    auto* system = new QGridLayout(systemBox);
    groups->addWidget(systemBox, 0, Qt::AlignTop);
    groups->addLayout(right);
    system->addWidget(new QLabel(QStringLiteral("Reboot Count")), 0, 0);
    system->addWidget(new QLabel(QString::number(SystemMonitor::getRebootCount())), 0, 1);
    const QStringList tempHeads{QStringLiteral("Temp"), QStringLiteral("Current"), QStringLiteral("Max"),
                                QStringLiteral("Avg")};
    for (int c = 0; c < tempHeads.size(); ++c)
        system->addWidget(new QLabel(tempHeads.at(c)), 1, c);
    system->addWidget(new QLabel(QStringLiteral("PL Temp")), 2, 0);
    system->addWidget(new QLabel(QStringLiteral("PS Temp")), 3, 0);
    system->addWidget(new QLabel(QStringLiteral("Sys Power")), 4, 0);
    SystemMonitor::FloatMap temperatures = SystemMonitor::getAllSystemMonitorTemperatures();
    merge(temperatures, SystemMonitor::getAllAMSTemperatures());
    // A reading that is absent now gets no label, so its cell stays empty and later updates for
    // that key are dropped by updateLabel.
    if (temperatures.contains(QStringLiteral("sm_temp0"))) {
        createNewLabel(QStringLiteral("sm_temp0"), 1, 1, 5, temperatures.value(QStringLiteral("sm_temp0")));
        place(system, QStringLiteral("sm_temp0"), 2, 1);
    }
    if (temperatures.contains(QStringLiteral("ams_ps_temp"))) {
        createNewLabel(QStringLiteral("ams_ps_temp"), 1, 1, 5, temperatures.value(QStringLiteral("ams_ps_temp")));
        place(system, QStringLiteral("ams_ps_temp"), 3, 1);
    }
    SystemMonitor::IntMap power = SystemMonitor::getAllINAPowers();
    if (power.contains(QStringLiteral("ina_power1"))) {
        // The same power also appears in the Sequencer box. A widget can sit in only one place, so
        // this copy has its own key, which update() writes along with the original.
        createNewLabel(QStringLiteral("ina_power1_dup"), 1000000, 3, 6, power.value(QStringLiteral("ina_power1")));
        place(system, QStringLiteral("ina_power1_dup"), 4, 1);
    }

    // Each record holds label key, setting, scale, precision, field width, grid row, grid column
    // and handler. Rows 2 to 4 are the PL, PS and power rows; column 2 is Max and column 3 is Avg.
    // settingChanged reads the same records for its formatting, so a new statistic needs a record,
    // a handler and a unit entry above.
    m_statistics = {
        {QStringLiteral("sm_temp0_max"), SettingName::SystemMonitorMaxPLTemp.toString(), 1000, 1, 4, 2, 2,
         &PowerTestDialog::handleMaxPLTempChanged},
        {QStringLiteral("ams_ps_temp_max"), SettingName::SystemMonitorMaxPSTemp.toString(), 1000, 1, 4, 3, 2,
         &PowerTestDialog::handleMaxPSTempChanged},
        {QStringLiteral("ina_power1_max"), SettingName::SystemMonitorMaxSystemPower.toString(), 1000000, 3, 6, 4, 2,
         &PowerTestDialog::handleMaxSystemPowerChanged},
        {QStringLiteral("sm_temp0_avg"), SettingName::SystemMonitorAvgPLTemp.toString(), 1000, 1, 4, 2, 3,
         &PowerTestDialog::handleAvgPLTempChanged},
        {QStringLiteral("ams_ps_temp_avg"), SettingName::SystemMonitorAvgPSTemp.toString(), 1000, 1, 4, 3, 3,
         &PowerTestDialog::handleAvgPSTempChanged},
        {QStringLiteral("ina_power1_avg"), SettingName::SystemMonitorAvgSystemPower.toString(), 1000000, 3, 6, 4, 3,
         &PowerTestDialog::handleAvgSystemPowerChanged},
    };
    for (const SettingLabelParameters& record : m_statistics) {
        // The label exists before its setting is connected, so a handler finds it whenever it is
        // called. If the connection fails, the error is logged and the label keeps its initial
        // text.
        createNewLabel(record.labelKey, record.scale, record.precision, record.fieldWidth, -1);
        place(system, record.labelKey, record.row, record.column);
        if (!Settings::Instance()->connectToSetting(record.settingName, this, record.handler, true))
            LOGE << "Failed to connect settings monitor for " << record.settingName;
    }

    const QStringList railHeads{QStringLiteral("Rail"), QStringLiteral("Min"), QStringLiteral("Current"),
                                QStringLiteral("Max")};
    // Row 5 holds the second set of headings, since rows 0 to 4 are taken; the rails follow from
    // row 6, in the order of the list below.
    for (int c = 0; c < railHeads.size(); ++c)
        system->addWidget(new QLabel(railHeads.at(c)), 5, c);
    const QStringList rails{QStringLiteral("vccint"),     QStringLiteral("vccaux"),     QStringLiteral("vccbram"),
                            QStringLiteral("vccpsintlp"), QStringLiteral("vccpsintfp"), QStringLiteral("vccpsaux")};
    for (int i = 0; i < rails.size(); ++i)
        system->addWidget(new QLabel(m_captionsAndUnits.value(QStringLiteral("sm_") + rails.at(i)).first), 6 + i, 0);
    SystemMonitor::FloatMap voltages = SystemMonitor::getAllSystemMonitorVoltages();
    merge(voltages, SystemMonitor::getAllSystemMonitorMinMaxVoltages());
    for (auto it = voltages.cbegin(); it != voltages.cend(); ++it) {
        const QString& key = it.key();
        // The suffix picks the column and the rail name the row: "sm_vccint_max" goes to column 3,
        // row 6, and a key without a suffix goes to the Current column.
        const int column = key.endsWith(QLatin1String("_min")) ? 1 : key.endsWith(QLatin1String("_max")) ? 3 : 2;
        int row = -1;
        // Matching by substring works because no rail name is contained in another; "vccpsaux",
        // for example, does not contain "vccaux". A new rail name has to keep this true.
        for (int i = 0; i < rails.size() && row < 0; ++i)
            if (key.contains(rails.at(i)))
                row = 6 + i;
        if (row < 0)
            continue;
        createNewLabel(key, 1000, 3, 5, it.value());
        place(system, key, row, column);
    }
    auto* clear = new BasePushButton(QStringLiteral("Clear Min/Max"), systemBox);
    // Slots run in the order they were connected, so the monitor reset comes first and the
    // averages are cleared after it, if there is a monitor.
    connect(clear, &QPushButton::clicked, &SystemMonitor::resetSystemMonitor);
    connect(clear, &QPushButton::clicked, this, [this] {
        if (m_monitor)
            m_monitor->clearAverages();
    });
    // rowCount() gives the first free row, which puts the button below the last rail across the
    // four columns.
    system->addWidget(clear, system->rowCount(), 0, 1, 4);

    auto* sequencerBox = new QGroupBox(QStringLiteral("Sequencer"), this);
    auto* sequencer = new QGridLayout(sequencerBox);
    right->addWidget(sequencerBox);
    const QStringList sequencerHeads{QStringLiteral("Rail"), QStringLiteral("Voltage"), QStringLiteral("Current"),
                                     QStringLiteral("Power"), QStringLiteral("Temp")};
    for (int c = 0; c < sequencerHeads.size(); ++c)
        sequencer->addWidget(new QLabel(sequencerHeads.at(c)), 0, c);
    const QStringList sequencerRows{QStringLiteral("Vin"), QStringLiteral("0v72"), QStringLiteral("0v85"),
                                    QStringLiteral("1v8"), QStringLiteral("3v3")};
    for (int r = 0; r < sequencerRows.size(); ++r)
        sequencer->addWidget(new QLabel(sequencerRows.at(r)), r + 1, 0);
    // The four kinds of reading are merged into one map, so a single loop can place them by key.
    SystemMonitor::IntMap readings = SystemMonitor::getAllSequencerVoltages();
    merge(readings, SystemMonitor::getAllSequencerCurrents());
    merge(readings, SystemMonitor::getAllSequencerPowers());
    merge(readings, SystemMonitor::getAllSequencerTemperatures());
    // Both lists are searched for the first fragment the key contains. "seq_iout3" matches "iout"
    // for column 2 and "out3" for row 4, the 1v8 row. Output n sits in row n + 1 because Vin takes
    // row 1, while temperature n sits in row n.
    const QList<QPair<const char*, int>> columns{{"vout", 1}, {"vin", 1}, {"iout", 2}, {"pout", 3}, {"temp", 4}};
    const QList<QPair<const char*, int>> rows{{"vin", 1},   {"out1", 2},  {"out2", 3},  {"out3", 4},  {"out4", 5},
                                              {"temp1", 1}, {"temp2", 2}, {"temp3", 3}, {"temp4", 4}, {"temp5", 5}};
    auto firstMatch = [](const QString& key, const QList<QPair<const char*, int>>& tests) {
        for (const auto& test : tests)
            if (key.contains(QLatin1String(test.first)))
                return test.second;
        return -1;
    };
    for (auto it = readings.cbegin(); it != readings.cend(); ++it) {
        const QString& key = it.key();
        const int column = firstMatch(key, columns);
        const int row = firstMatch(key, rows);
        // A key that fits no column or no row is left out, and it gets no label either.
        if (column < 0 || row < 0)
            continue;
        // Power is divided by 1000000 and the other readings by 1000; temperatures show one
        // decimal, the rest three. update() repeats the same choice.
        if (key.contains(QLatin1String("pout")))
            createNewLabel(key, 1000000, 3, 6, it.value());
        else if (key.contains(QLatin1String("vin")) || key.contains(QLatin1String("vout")) ||
                 key.contains(QLatin1String("iout")))
            createNewLabel(key, 1000, 3, 6, it.value());
        else
            createNewLabel(key, 1000, 1, 6, it.value());
        place(sequencer, key, row, column);
    }
    // The current and power cells of the Vin row (row 1, columns 2 and 3) are filled from these
    // readings, not from the sequencer map.
    merge(power, SystemMonitor::getAllINACurrents());
    if (power.contains(QStringLiteral("ina_curr1"))) {
        createNewLabel(QStringLiteral("ina_curr1"), 1000, 3, 6, power.value(QStringLiteral("ina_curr1")));
        place(sequencer, QStringLiteral("ina_curr1"), 1, 2);
    }
    if (power.contains(QStringLiteral("ina_power1"))) {
        createNewLabel(QStringLiteral("ina_power1"), 1000000, 3, 6, power.value(QStringLiteral("ina_power1")));
        place(sequencer, QStringLiteral("ina_power1"), 1, 3);
    }

    auto* batteryBox = new QGroupBox(QStringLiteral("Battery"), this);
    auto* battery = new QGridLayout(batteryBox);
    right->addWidget(batteryBox);
    right->addStretch();
    SystemMonitor::IntMap batteryReadings = SystemMonitor::getAllBatteryVoltages();
    merge(batteryReadings, SystemMonitor::getAllBatteryStats());
    const QStringList stats{QStringLiteral("batt_capacity"), QStringLiteral("batt_cycle_count"),
                            QStringLiteral("batt_health")};
    // The row is the position in the list, so a missing reading leaves its row empty instead of
    // moving the others up. Caption and value are added together or not at all.
    for (int i = 0; i < stats.size(); ++i) {
        if (!batteryReadings.contains(stats.at(i)))
            continue;
        createNewLabel(stats.at(i), 1, 0, 6, batteryReadings.value(stats.at(i)));
        battery->addWidget(new QLabel(m_captionsAndUnits.value(stats.at(i)).first), i, 0);
        place(battery, stats.at(i), i, 1);
    }
    // The scaled battery values use columns 2 and 3, beside the whole-number ones in columns 0 and
    // 1. Each reading has its own divisor: 253 for "batt_temp" is divided by 10 and shown as 25.3.
    const QList<std::tuple<QString, float, int>> measured{{QStringLiteral("batt_in0"), 1000.0f, 0},
                                                          {QStringLiteral("batt_current_now"), 1000000.0f, 1},
                                                          {QStringLiteral("batt_temp"), 10.0f, 2}};
    for (const auto& [key, scale, row] : measured) {
        if (!batteryReadings.contains(key))
            continue;
        createNewLabel(key, scale, key == QLatin1String("batt_temp") ? 1 : 3, 6, batteryReadings.value(key));
        battery->addWidget(new QLabel(m_captionsAndUnits.value(key).first), row, 2);
        place(battery, key, row, 3);
    }

    addToLayout(groups, clear, QString());
    // Connected once the labels are in place, so a refresh finds them in the map.
    if (m_monitor)
        connect(m_monitor, &SystemMonitor::notifySystemMonitorUpdated, this, &PowerTestDialog::update);
    if (QWidget* back = getBackButton())
        back->hide();
    finalize();
}

PowerTestDialog::PowerTestDialog(const QString& title, QWidget* parent)
    : PowerTestDialog(title, c_Type, parent)
{
}

PowerTestDialog::PowerTestDialog(QWidget* parent)
    : PowerTestDialog(QString::fromUtf8(c_Title), c_Type, parent)
{
}

// Divides, rounds to the given decimals and pads on the left with spaces to the field width, then
// adds the unit. For example, 1500000 with scale 1000000, precision 3 and width 6 under a key in W
// gives " 1.500 W". A key missing from the table gives the bare number.
QString PowerTestDialog::valueText(const QString& key, float scale, int precision, int fieldWidth, float value) const
{
    const QString number = QString::number(double(value / scale), 'f', precision);
    const auto entry = m_captionsAndUnits.constFind(key);
    const QString pattern =
        entry != m_captionsAndUnits.cend() ? QStringLiteral("%1 ") + entry->second : QStringLiteral("%1");
    return pattern.arg(number, fieldWidth, QLatin1Char(' '));
}

void PowerTestDialog::createNewLabel(QString key, float scale, int precision, int fieldWidth, float value)
{
    // A zero scale would divide by zero. A key already in the map keeps its first label, because a
    // second insert would drop the pointer to a label that is in use.
    if (scale <= 0 || m_valueLabels.contains(key))
        return;
    // The label has no parent yet; place() puts it in a grid, which hands it to the group box.
    // Each new label therefore has to be placed.
    m_valueLabels.insert(key, new QLabel(valueText(key, scale, precision, fieldWidth, value)));
}

void PowerTestDialog::createNewLabel(QString key, float scale, int precision, int fieldWidth, int value)
{
    // The cast selects the float overload; without it this method would call itself. A float holds
    // whole numbers exactly up to 16777216, and larger readings are rounded to the nearest float.
    createNewLabel(key, scale, precision, fieldWidth, float(value));
}

void PowerTestDialog::updateLabel(QString key, float scale, int precision, int fieldWidth, float value)
{
    if (scale <= 0)
        return;
    // value() returns null for an unknown key, so readings without a cell are ignored. update()
    // relies on this and passes on keys without checking them first.
    QLabel* label = m_valueLabels.value(key);
    if (label)
        label->setText(valueText(key, scale, precision, fieldWidth, value));
}

void PowerTestDialog::updateLabel(QString key, float scale, int precision, int fieldWidth, int value)
{
    updateLabel(key, scale, precision, fieldWidth, float(value));
}

void PowerTestDialog::place(QGridLayout* grid, const QString& key, int row, int column)
{
    // The grids are already installed on their group boxes, so adding the label also makes the box
    // its parent. labelCell finds the box that way.
    if (QLabel* label = m_valueLabels.value(key))
        grid->addWidget(label, row, column);
}

QString PowerTestDialog::labelText(const QString& key) const
{
    QLabel* label = m_valueLabels.value(key);
    return label ? label->text() : QString();
}

// Works back from the label to its parent box and that box's grid. If any step fails it returns
// false and leaves the three outputs untouched, so callers must test the result before using them.
bool PowerTestDialog::labelCell(const QString& key, QString* group, int* row, int* column) const
{
    QLabel* label = m_valueLabels.value(key);
    auto* box = label ? qobject_cast<QGroupBox*>(label->parentWidget()) : nullptr;
    auto* grid = box ? qobject_cast<QGridLayout*>(box->layout()) : nullptr;
    const int index = grid ? grid->indexOf(label) : -1;
    if (index < 0)
        return false;
    int rowSpan = 0;
    int columnSpan = 0;
    // The spans are required by the call but not returned.
    grid->getItemPosition(index, row, column, &rowSpan, &columnSpan);
    *group = box->title();
    return true;
}

// Hides QWidget::update(), so calling update() on this class rewrites the labels and is not a
// plain repaint request. It picks scale and precision from fragments of the key, in step with the
// constructor.
void PowerTestDialog::update()
{
    if (!m_monitor)
        return;
    const SystemMonitor::FloatMap system = m_monitor->getAllSystemMonitorMeasurements();
    const SystemMonitor::FloatMap ams = m_monitor->getAllAMSMeasurements();
    const SystemMonitor::IntMap ina = m_monitor->getAllINAMeasurements();
    const SystemMonitor::IntMap sequencer = m_monitor->getAllSequencerMeasurements();
    const SystemMonitor::IntMap battery = m_monitor->getAllBatteryMeasurements();
    for (auto it = system.cbegin(); it != system.cend(); ++it) {
        // Rail voltages are divided by 1000, while the remaining values in this map are shown as
        // they come, with one decimal.
        if (it.key().contains(QLatin1String("vcc")))
            updateLabel(it.key(), 1000, 3, 5, it.value());
        else
            updateLabel(it.key(), 1, 1, 5, it.value());
    }
    for (auto it = ams.cbegin(); it != ams.cend(); ++it)
        updateLabel(it.key(), 1, 1, 5, it.value());
    for (auto it = ina.cbegin(); it != ina.cend(); ++it) {
        if (it.key().contains(QLatin1String("curr1"))) {
            updateLabel(it.key(), 1000, 3, 6, it.value());
        } else if (it.key().contains(QLatin1String("power1"))) {
            updateLabel(it.key(), 1000000, 3, 6, it.value());
            // Keeps the copy in the System Monitor box equal to the one in the Sequencer box.
            updateLabel(QStringLiteral("ina_power1_dup"), 1000000, 3, 6, float(it.value()));
        }
    }
    for (auto it = sequencer.cbegin(); it != sequencer.cend(); ++it) {
        const QString& key = it.key();
        if (key.contains(QLatin1String("pout")))
            updateLabel(key, 1000000, 3, 6, it.value());
        else if (key.contains(QLatin1String("vout")) || key.contains(QLatin1String("vin")) ||
                 key.contains(QLatin1String("iout")))
            updateLabel(key, 1000, 3, 6, it.value());
        else if (key.contains(QLatin1String("temp")))
            updateLabel(key, 1000, 1, 6, it.value());
    }
    for (auto it = battery.cbegin(); it != battery.cend(); ++it) {
        const QString& key = it.key();
        if (key.contains(QLatin1String("temp")))
            updateLabel(key, 10, 1, 6, it.value());
        else if (key.contains(QLatin1String("in0")))
            updateLabel(key, 1000, 3, 6, it.value());
        else if (key.contains(QLatin1String("current_now")))
            updateLabel(key, 1000000, 3, 6, it.value());
        else
            updateLabel(key, 1, 0, 6, it.value());
    }
}

void PowerTestDialog::settingChanged(const QString& labelKey, const QVariant& value)
{
    bool ok = false;
    const int number = value.toInt(&ok);
    // A value that does not convert to an integer leaves the old text in place.
    if (!ok)
        return;
    // The record with this key supplies the format: 45300 for "sm_temp0_max" is divided by 1000
    // and shown as 45.3. A key without a record changes nothing.
    for (const SettingLabelParameters& record : m_statistics)
        if (record.labelKey == labelKey)
            updateLabel(record.labelKey, record.scale, record.precision, record.fieldWidth, number);
}

// A handler receives only the new value, not the setting's name, so each statistic has its own
// small method that supplies the label key.
void PowerTestDialog::handleMaxPLTempChanged(const QVariant& value)
{
    settingChanged(QStringLiteral("sm_temp0_max"), value);
}

void PowerTestDialog::handleMaxPSTempChanged(const QVariant& value)
{
    settingChanged(QStringLiteral("ams_ps_temp_max"), value);
}

void PowerTestDialog::handleMaxSystemPowerChanged(const QVariant& value)
{
    settingChanged(QStringLiteral("ina_power1_max"), value);
}

void PowerTestDialog::handleAvgPLTempChanged(const QVariant& value)
{
    settingChanged(QStringLiteral("sm_temp0_avg"), value);
}

void PowerTestDialog::handleAvgPSTempChanged(const QVariant& value)
{
    settingChanged(QStringLiteral("ams_ps_temp_avg"), value);
}

void PowerTestDialog::handleAvgSystemPowerChanged(const QVariant& value)
{
    settingChanged(QStringLiteral("ina_power1_avg"), value);
}

// Full reads are requested while the dialog is shown and given up in hideEvent; the two overrides
// must stay a pair, or the request would outlast the visible dialog.
void PowerTestDialog::showEvent(QShowEvent* event)
{
    SettingsBaseDialog::showEvent(event);
    if (m_monitor)
        m_monitor->setFullReadsForced(true);
}

void PowerTestDialog::hideEvent(QHideEvent* event)
{
    SettingsBaseDialog::hideEvent(event);
    if (m_monitor)
        m_monitor->setFullReadsForced(false);
}
