/*
 * Samples the board's temperatures, voltages, currents and powers from sysfs and a register
 * window, and acts on them at each timer tick. A tick reads the temperatures, the power and the
 * charger, feeds averages and maxima to the settings, checks the limits and, when logging or
 * forced, reads the full set, stores it as snapshots and may post it as one text line.
 * Configuration, snapshots and averages are shared with other threads under m_Mutex; device reads
 * are done outside it. handleThreadStarted must run in the monitor's thread before the timer
 * ticks.
 */
#include "monitoring/SystemMonitor.h"

#include "core/Log.h"
#include "core/Quellmar.h"
#include "core/RootPath.h"
#include "platform/Clock.h"
#include "platform/DeviceIo.h"
#include "platform/DevicePaths.h"
#include "platform/MappedWindow.h"
#include "platform/SysfsAttribute.h"
#include "settings/Settings.h"
#include "utilities/SafeProcess.h"
#include "utilities/UbootEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const QString SystemMonitor::SettingsFile = QStringLiteral("systemMonitorSettings.jsonc");
const char* const SystemMonitor::c_SystemMonitorIioDir = quellmar::c_PlSystemMonitorIioDir;
const char* const SystemMonitor::c_AmsIioDir = quellmar::c_AmsIioDir;
const char* const SystemMonitor::c_SequencerDir = quellmar::c_SequencerHwmonDir;
const char* const SystemMonitor::c_InaDir = quellmar::c_InaHwmonDir;
const char* const SystemMonitor::c_BatteryHwmonDir = quellmar::c_BatteryGaugeDir;
const char* const SystemMonitor::c_RebootCountProgram = quellmar::c_I2cGetProgram;

namespace {

QString chargerFile(const char* name)
{
    return QLatin1String(quellmar::c_ChargerSupplyDir) + QLatin1Char('/') + QLatin1String(name);
}

QString gaugeFile(const char* name)
{
    return QLatin1String(quellmar::c_GaugeSupplyDir) + QLatin1Char('/') + QLatin1String(name);
}

// The whole attribute (its trailing newline dropped); false when it cannot
// be read.
bool readWhole(const QString& path, QString& text)
{
    const quellmar::AttributeResult result = quellmar::readAttribute(path.toStdString());
    if (!result.ok())
        return false;
    text = QString::fromStdString(result.value);
    return true;
}

// The first line of an attribute, trimmed; false when it cannot be read.
bool readFirstLine(const QString& path, QString& line)
{
    if (!readWhole(path, line))
        return false;
    line = line.section(QLatin1Char('\n'), 0, 0).trimmed();
    return true;
}

// Whether name matches pattern, in which '*' stands for any run of
// characters (the one wildcard of the sensors' patterns); letters are
// compared regardless of case, as a directory's name filters compare them.
bool matchesPattern(const char* name, const QByteArray& pattern)
{
    // Folds only ASCII letters and does not depend on the locale.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    const char* p = pattern.constData();
    const char* star = nullptr; // the last '*' met, and where its run began
    const char* resume = nullptr;
    while (*name) {
        if (*p == '*') {
            star = p++;
            resume = name;
        } else if (*p && lower(*p) == lower(*name)) {
            ++p;
            ++name;
        } else if (star) {
            // Mismatch after a '*': let the star swallow one more character and try the rest
            // again. With "in_voltage*raw" and "in_voltage0_raw" the star first takes nothing,
            // then "0", then "0_", after which "raw" matches to the end of both strings.
            p = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up; stars left in the pattern may stand for nothing, but another character
    // left over means no match.
    while (*p == '*')
        ++p;
    return !*p;
}

// A listing of a device directory: readable entries of the kind matching
// the patterns (files or directories, links followed), in the order the
// directory gives them. One pass over the entries, the kind and the access
// asked of those a pattern matches: a directory's name filters compile each
// pattern into a regular expression at every listing, which was most of
// the time the constructor took to read every sensor once.
QStringList listing(const QString& dir, const QStringList& patterns, QDir::Filters kind)
{
    // Holds bare names without the directory; callers join them again with pathIn. A directory
    // that cannot be opened gives an empty list, which the readers treat as having no sensors.
    QStringList found;
    const QByteArray path = QFile::encodeName(Quellmar::rootPath(dir));
    DIR* directory = ::opendir(path.constData());
    if (!directory)
        return found;
    QList<QByteArray> wildcards;
    for (const QString& pattern : patterns)
        wildcards << QFile::encodeName(pattern);
    while (const dirent* entry = ::readdir(directory)) {
        const char* name = entry->d_name;
        if (name[0] == '.')
            continue; // ".", ".." and hidden entries, which no pattern names
        if (std::none_of(wildcards.cbegin(), wildcards.cend(),
                         [name](const QByteArray& wildcard) { return matchesPattern(name, wildcard); }))
            continue;
        const QByteArray entryPath = path + '/' + name;
        struct stat status { };
        // stat follows links, so a linked hwmon directory counts as a directory; lstat would
        // report the link itself and the entry would be passed over.
        if (::stat(entryPath.constData(), &status) != 0)
            continue;
        const bool kindMatches = (kind & QDir::Dirs) ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode);
        if (kindMatches && ::access(entryPath.constData(), R_OK) == 0)
            found << QFile::decodeName(name);
    }
    ::closedir(directory);
    return found;
}

QStringList files(const QString& dir, const QString& pattern)
{
    return listing(dir, {pattern}, QDir::Files);
}

// Takes the first name of the list that contains text out of it; a null
// string when none does.
QString takeFirstContaining(QStringList& names, const QString& text)
{
    // Taking the name out keeps one file from serving two channels, and leaves in the list just
    // the files no label has claimed, which the readers' second pass then works through.
    for (int i = 0; i < names.size(); ++i) {
        if (names.at(i).contains(text))
            return names.takeAt(i);
    }
    return QString();
}

QString pathIn(const QString& dir, const QString& name)
{
    return dir + QLatin1Char('/') + name;
}

// The channel name a raw or input file gives: the suffix and "in_" taken out.
QString channelName(QString name, const char* suffix)
{
    // For example "in_temp0_raw" becomes "in_temp0" and then "temp0"; with the prefix "sm" this
    // makes "sm_temp0", the key the tick looks up.
    return name.remove(QLatin1String(suffix)).remove(QLatin1String("in_"));
}

// The first "hwmon*" directory of a group, or a null string (and the
// warning) when there is none.
QString hwmonDir(const char* groupDir, const char* missing)
{
    const QString dir = QLatin1String(groupDir);
    const QStringList found = listing(dir, {QStringLiteral("hwmon*")}, QDir::Dirs);
    if (found.isEmpty()) {
        LOGW << missing;
        return QString();
    }
    return pathIn(dir, found.first());
}

SystemMonitor::IntMap hwmonGroup(const char* groupDir, const char* missing, const char* type, const char* prefix)
{
    // The hwmon directory is looked up at every call, so a number that changes when a driver is
    // bound again is followed. Without a directory the group is simply empty.
    const QString dir = hwmonDir(groupDir, missing);
    if (dir.isNull())
        return {};
    return SystemMonitor::readAllHwmonType(dir, QLatin1String(type), QLatin1String(prefix));
}

template <typename Map>
void merge(Map& into, const Map& from)
{
    // A key present in both maps ends up with the value of the second, so the order of the merge
    // calls decides.
    for (auto it = from.constBegin(); it != from.constEnd(); ++it)
        into.insert(it.key(), it.value());
}

// One rail of the register window: its minimum and maximum registers.
struct Rail {
    const char* name;
    quint64 minimum;
    quint64 maximum;
};

// In ascending order of the name.
const Rail c_Rails[] = {
    {"vccaux", 0x498, 0x488},   {"vccbram", 0x49C, 0x48C},    {"vccint", 0x494, 0x484},
    {"vccpsaux", 0x4B8, 0x4A8}, {"vccpsintfp", 0x4B4, 0x4A4}, {"vccpsintlp", 0x4B0, 0x4A0},
};

// The persisted statistics, both maxima and averages, that resetSystemMonitor sets back to 0.
constexpr SettingKey c_StatisticNames[] = {
    SettingName::SystemMonitorMaxPLTemp, SettingName::SystemMonitorMaxPSTemp, SettingName::SystemMonitorMaxSystemPower,
    SettingName::SystemMonitorAvgPLTemp, SettingName::SystemMonitorAvgPSTemp, SettingName::SystemMonitorAvgSystemPower};

// The register window opened and mapped, closed with the object.
class RegisterWindow {
public:
    // Leaves the object invalid when either step fails, so users have to ask isValid() before they
    // touch the window. A failed mapping closes the descriptor and sets it to -1, which keeps the
    // destructor from closing it a second time.
    RegisterWindow(int flags, int protection)
    {
        quellmar::DeviceIo& io = quellmar::deviceIo();
        m_Fd = io.open(quellmar::c_PhysMemNode, flags | O_CLOEXEC | O_SYNC);
        if (m_Fd < 0) {
            LOGE << "Failed to open /dev/mem";
            return;
        }
        if (!m_Window.map(m_Fd, SystemMonitor::c_RegisterWindowAddress, SystemMonitor::c_RegisterWindowSize,
                          protection)) {
            LOGE << "Failed to mmap /dev/mem";
            io.close(m_Fd);
            m_Fd = -1;
        }
    }
    ~RegisterWindow()
    {
        // Unmapped explicitly, because the member's own destructor would run only after the
        // descriptor is closed.
        m_Window.unmap();
        if (m_Fd >= 0)
            quellmar::deviceIo().close(m_Fd);
    }
    // A copy would close the same descriptor twice.
    RegisterWindow(const RegisterWindow&) = delete;
    RegisterWindow& operator=(const RegisterWindow&) = delete;

    bool isValid() const { return m_Fd >= 0 && m_Window.isValid(); }
    const quellmar::MappedWindow& window() const { return m_Window; }

private:
    int m_Fd = -1;
    quellmar::MappedWindow m_Window;
};

} // namespace

// --- Averager ---------------------------------------------------------------

void Averager::push(float value)
{
    // Adds the value as a scaled integer, rounded half away from zero, so the sum does not lose
    // precision as a float sum would when it grows. With a scale of 1000, 45.25 adds 45250; a
    // scaled -2.6 becomes -3.1 and is cut to -3.
    ++m_Count;
    const float scaled = value * m_Scale;
    m_Sum += qint64(value < 0 ? scaled - 0.5f : scaled + 0.5f);
}

int Averager::get() const
{
    // The mean stays in scaled units and is cut toward zero: a sum of 10 over 4 values gives 2.
    // Before the first push it is 0, which also avoids the division by zero.
    return m_Count == 0 ? 0 : int(m_Sum / m_Count);
}

void Averager::clear()
{
    m_Sum = 0;
    m_Count = 0;
}

// --- One tick's values ------------------------------------------------------

struct SystemMonitor::Readings {
    // The flags say whether pl, ps and battery are real readings. A missing sensor still gets a
    // number in its field, so a check has to look at the flag first.
    bool plPresent = false;
    bool psPresent = false;
    bool batteryPresent = false; // a battery temperature was read
    float pl = 0; // degrees Celsius
    float ps = 0;
    int battery = 0;
    int power = 0; // microwatts
};

// --- Construction and the thread --------------------------------------------

SystemMonitor::SystemMonitor(QObject* parent)
    : QObject(parent)
    , m_Timer(new QTimer(this))
{
    // The fallback is applied twice: getVar gets it as its default, and a value that is blank
    // after trimming is replaced below, since a tag in the line protocol may not have an empty
    // value.
    QString serial = UbootEnv::getVar(QStringLiteral("serial"), QStringLiteral("generic")).trimmed();
    if (serial.isEmpty())
        serial = QStringLiteral("generic");
    // A tag value of the line protocol: blank, comma and equals sign escaped.
    serial.replace(QLatin1Char(' '), QLatin1String("\\ "));
    serial.replace(QLatin1Char(','), QLatin1String("\\,"));
    serial.replace(QLatin1Char('='), QLatin1String("\\="));
    m_SerialTag = serial;

    // Needed for BatteryStatus to travel through queued signal connections between threads.
    qRegisterMetaType<BatteryStatus>("BatteryStatus");
    connect(m_Timer, &QTimer::timeout, this, &SystemMonitor::updateMeasurements);

    // Every group is read once here, in the constructing thread, so the snapshot getters have
    // values before the first tick. Without logging or forced reads these remain the values they
    // return.
    FloatMap systemMonitor = getAllSystemMonitorVoltages();
    merge(systemMonitor, getAllSystemMonitorMinMaxVoltages());
    merge(systemMonitor, getAllSystemMonitorTemperatures());
    FloatMap ams = getAllAMSVoltages();
    merge(ams, getAllAMSTemperatures());
    IntMap sequencer = getAllSequencerVoltages();
    merge(sequencer, getAllSequencerCurrents());
    merge(sequencer, getAllSequencerPowers());
    merge(sequencer, getAllSequencerTemperatures());
    IntMap ina = getAllINAVoltages();
    merge(ina, getAllINACurrents());
    merge(ina, getAllINAPowers());
    IntMap battery = getAllBatteryVoltages();
    merge(battery, getAllBatteryCurrents());
    merge(battery, getAllBatteryTemperatures());
    merge(battery, getAllBatteryStats());
    // Taken only after the slow device reads; the lock covers just the assignments.
    QMutexLocker lock(&m_Mutex);
    m_SystemMonitorMap = systemMonitor;
    m_AmsMap = ams;
    m_SequencerMap = sequencer;
    m_InaMap = ina;
    m_BatteryMap = battery;
}

// Has to run in the thread the monitor lives in: it ties the timer and the watcher to the current
// thread's end, and a QTimer may be started only from its own thread.
void SystemMonitor::handleThreadStarted()
{
    LOGD << "System monitor started";
    {
        // From here on setUpdateFrequency queues a timer restart. A frequency set earlier is only
        // stored, and applyUpdateFrequency below picks it up.
        QMutexLocker lock(&m_Mutex);
        m_ThreadStarted = true;
    }
    connect(QThread::currentThread(), &QThread::finished, m_Timer, &QTimer::stop);
    // The watcher calls back on a charger change, so the battery state need not wait for the next
    // tick. Without a maker, or when it returns null, the state is refreshed by the tick alone.
    QObject* watcher = m_WatcherMaker ? m_WatcherMaker(this, [this] { handleChargerUevent(); }) : nullptr;
    if (!watcher) {
        LOGE << "Failed to open the FENNSK charger uevent monitor; charger state will be poll-only";
    } else {
        // Deferred deletes are still carried out as a QThread finishes, so the watcher is
        // destroyed in the thread that made it.
        connect(QThread::currentThread(), &QThread::finished, watcher, &QObject::deleteLater);
    }
    applyUpdateFrequency();
    // Gives a first result now instead of after a whole interval.
    updateMeasurements();
}

void SystemMonitor::applyUpdateFrequency()
{
    // Starting a running QTimer stops it and begins a full new interval, so the same call serves
    // the first start and a changed frequency.
    if (m_Timer)
        m_Timer->start(quellmar::timeoutMs("system-monitor", config().updateIntervalMs));
}

// --- The tick ---------------------------------------------------------------

void SystemMonitor::updateMeasurements()
{
    // One copy for the tick, so a setter called meanwhile cannot mix old and new limits. Only
    // postArguments takes a copy of its own, later.
    const Config current = config();

    const FloatMap plTemperatures = getAllSystemMonitorTemperatures();
    const FloatMap psTemperatures = getAllAMSTemperatures();
    const IntMap batteryTemperatures = getAllBatteryTemperatures();
    const IntMap inaPowers = getAllINAPowers();
    // Refreshed before the threshold check, which needs to know whether a battery is in to tell a
    // missing sensor from a missing battery.
    m_BatteryStatus = readChargerAndGauge();

    Readings readings;
    // The readers leave out a channel that failed or read as 0, so a missing key is how an absent
    // sensor shows.
    readings.plPresent = plTemperatures.contains(QStringLiteral("sm_temp0"));
    readings.psPresent = psTemperatures.contains(QStringLiteral("ams_ps_temp"));
    readings.batteryPresent = batteryTemperatures.contains(QStringLiteral("batt_temp"));
    readings.pl = readings.plPresent ? plTemperatures.value(QStringLiteral("sm_temp0")) : float(current.pl.threshold);
    readings.ps =
        readings.psPresent ? psTemperatures.value(QStringLiteral("ams_ps_temp")) : float(current.ps.threshold);
    // Whole degrees from millidegrees, cut toward zero: 45900 becomes 45, so the battery limits
    // are compared with the lower whole degree.
    readings.battery = readings.batteryPresent ? batteryTemperatures.value(QStringLiteral("batt_temp")) / 1000 : 0;
    // A missing power reading counts as 0 and, unlike a missing temperature, still enters the
    // average.
    readings.power = inaPowers.value(QStringLiteral("ina_power1"), 0);

    emit notifyBatteryStatusUpdated(m_BatteryStatus);

    // A sensor that is not there gives no value to the statistics: its
    // stand-in would show up as a maximum the unit never reached.
    IntMap averages;
    {
        // clearAverages works on the same averagers and last values and may come from another
        // thread.
        QMutexLocker lock(&m_Mutex);
        Averager* averagers[3] = {&m_PlAverage, &m_PsAverage, &m_PowerAverage};
        const bool present[3] = {readings.plPresent, readings.psPresent, true};
        const float values[3] = {readings.pl, readings.ps, float(readings.power)};
        const SettingKey names[3] = {SettingName::SystemMonitorAvgPLTemp, SettingName::SystemMonitorAvgPSTemp,
                                     SettingName::SystemMonitorAvgSystemPower};
        for (int i = 0; i < 3; ++i) {
            if (!present[i])
                continue;
            averagers[i]->push(values[i]);
            const int mean = averagers[i]->get();
            // Only a mean that has changed is handed on, which spares the settings a write at each
            // tick once the average has steadied.
            if (mean != m_LastAverages[i]) {
                averages.insert(names[i].toString(), mean);
                m_LastAverages[i] = mean;
            }
        }
    }
    IntMap maxima;
    // Millidegrees rounded to nearest for positive values: 45.25 gives 45250.5, stored as 45250.
    // The power below is a whole number of microwatts already and needs no conversion.
    if (readings.plPresent)
        maxima.insert(SettingName::SystemMonitorMaxPLTemp.toString(), int(std::fma(readings.pl, 1000.0f, 0.5f)));
    if (readings.psPresent)
        maxima.insert(SettingName::SystemMonitorMaxPSTemp.toString(), int(std::fma(readings.ps, 1000.0f, 0.5f)));
    maxima.insert(SettingName::SystemMonitorMaxSystemPower.toString(), readings.power);
    commitMaxAndAverages(maxima, averages);

    if (current.supervision)
        evaluateThresholds(current, readings);

    // The full set means many more device reads, so it is made only on demand; otherwise the
    // snapshots keep the values of the last full read. The INA powers and battery temperatures
    // read above are reused, so the snapshot starts from the values the checks saw.
    if (current.logging || current.fullReadsForced) {
        FloatMap systemMonitor = getAllSystemMonitorVoltages();
        merge(systemMonitor, getAllSystemMonitorMinMaxVoltages());
        merge(systemMonitor, getAllSystemMonitorTemperatures());
        FloatMap ams = getAllAMSVoltages();
        merge(ams, getAllAMSTemperatures());
        IntMap sequencer = getAllSequencerVoltages();
        merge(sequencer, getAllSequencerCurrents());
        merge(sequencer, getAllSequencerPowers());
        merge(sequencer, getAllSequencerTemperatures());
        IntMap ina = getAllINAVoltages();
        merge(ina, getAllINACurrents());
        merge(ina, inaPowers);
        IntMap battery = getAllBatteryVoltages();
        merge(battery, getAllBatteryCurrents());
        merge(battery, batteryTemperatures);
        merge(battery, getAllBatteryStats());
        {
            // All five maps are replaced under one lock. The getters lock one at a time, though,
            // so two calls in a row may return values from different ticks.
            QMutexLocker lock(&m_Mutex);
            m_SystemMonitorMap = systemMonitor;
            m_AmsMap = ams;
            m_SequencerMap = sequencer;
            m_InaMap = ina;
            m_BatteryMap = battery;
        }
        // The reboot count starts a process, so it is asked for only when a line is really to be
        // posted.
        if (current.logging && current.posting)
            post(monitoringLine(systemMonitor, ams, sequencer, ina, battery, getRebootCount()));
    }

    // Sent at the end of every tick, whether or not the snapshots were read anew.
    emit notifySystemMonitorUpdated();
}

void SystemMonitor::reportSensor(bool present, bool& wasMissing, const char* name)
{
    // Logs only the changes: wasMissing carries the last state from tick to tick, so a sensor gone
    // for ten ticks gives one error, and one notice when it returns.
    if (!present && !wasMissing)
        LOGE << "No " << name << " temperature reading";
    else if (present && wasMissing)
        LOGI << name << " temperature reading is back";
    wasMissing = !present;
}

void SystemMonitor::evaluateThresholds(const Config& config, const Readings& readings)
{
    // A missing chip sensor leaves its chip out of the check (it would
    // otherwise hold the unit over temperature, and charging stopped, for
    // good); a missing battery sensor with a battery in counts as too warm
    // for charging but never powers the unit off. Each is reported once.
    reportSensor(readings.plPresent, m_PlMissing, "PL");
    // Works like the PL check above, with its own remembered state.
    reportSensor(readings.psPresent, m_PsMissing, "PS");
    const bool batteryUnknown = !readings.batteryPresent && m_BatteryStatus.batteryPresent;
    // Without a battery its sensor is not expected, so it is passed as present and nothing is
    // reported.
    reportSensor(readings.batteryPresent || !m_BatteryStatus.batteryPresent, m_BatteryTempMissing, "battery");

    // The chips warn at their threshold, the battery only above it. With every threshold at 60, a
    // chip at 60.0 warns, while a battery at 60 does not and at 61 does.
    const bool plWarn = readings.plPresent && readings.pl >= config.pl.threshold;
    const bool psWarn = readings.psPresent && readings.ps >= config.ps.threshold;
    const bool batteryWarn = batteryUnknown || (readings.batteryPresent && readings.battery > config.battery.threshold);
    const bool plShutdown = readings.plPresent && readings.pl >= config.pl.shutdown;
    const bool psShutdown = readings.psPresent && readings.ps >= config.ps.shutdown;
    const bool batteryShutdown = readings.batteryPresent && readings.battery >= config.battery.shutdown;
    // release is an absolute temperature, not a distance below the threshold. With a threshold of
    // 85 and a release of 75, a chip that warned at 85 holds the state at 80 and gives it up below
    // 75. An absent chip sensor does not stand in the way, whereas an unknown battery temperature
    // does.
    const bool plOk = !readings.plPresent || readings.pl < config.pl.release;
    const bool psOk = !readings.psPresent || readings.ps < config.ps.release;
    const bool batteryOk = !batteryUnknown && (!readings.batteryPresent || readings.battery < config.battery.release);

    // At most one step is taken per tick, and it is decided under the lock but carried out after
    // it.
    enum { Nothing, Warn, Shutdown, Release } step = Nothing;
    {
        QMutexLocker lock(&m_Mutex);
        // Warn is tried first and only from the normal state. A tick that passes a warning and a
        // shutdown limit together therefore warns, and the next one, with m_OverTemp set, reaches
        // the shutdown branch. Release needs all three sources to be fine at once.
        if ((plWarn || psWarn || batteryWarn) && !m_OverTemp) {
            m_OverTemp = true;
            step = Warn;
        } else if (plShutdown || psShutdown || batteryShutdown) {
            step = Shutdown;
        } else if (plOk && psOk && batteryOk && m_OverTemp) {
            m_OverTemp = false;
            step = Release;
        }
    }
    // The signals are emitted without the mutex held: a directly connected slot may call
    // getOverTemp, which takes the same mutex.
    switch (step) {
    case Warn:
        LOGW << "System Over Temperature!";
        emit overTemp();
        break;
    case Shutdown:
        LOGW << "System Over Temperature Shutdown!";
        // Asked for once: the power-off is under way after the first.
        if (!m_ShutdownRequested) {
            // Not cleared again in this method, so the shutdown branch goes on logging at later
            // ticks but does not send the signal a second time.
            m_ShutdownRequested = true;
            emit shutdownRequested(QStringLiteral("Overheated"), QStringLiteral("Shutting down."));
        }
        break;
    case Release:
        LOGD << "System OK";
        emit okTemp();
        break;
    case Nothing:
        break;
    }
    // Unlike the signals, which mark changes, this line is logged at every checked tick while a
    // present sensor is at or above its threshold.
    if ((readings.plPresent && readings.pl >= config.pl.threshold) ||
        (readings.psPresent && readings.ps >= config.ps.threshold) ||
        (readings.batteryPresent && readings.battery >= config.battery.threshold))
        LOGW << "Monitor: PL " << readings.pl << ", PS " << readings.ps << ", Batt " << readings.battery;
}

// Queues the comparison and the writes to the application's thread, so the tick does not wait for
// them. The maps are captured by value, as the tick's own are gone by the time the call runs.
void SystemMonitor::commitMaxAndAverages(const IntMap& maxima, const IntMap& averages)
{
    // The registry lives in the application's thread; it is written there.
    QCoreApplication* application = QCoreApplication::instance();
    // Without an application object there is no thread to hand the values to, and this tick's
    // statistics are dropped.
    if (!application)
        return;
    // A call still queued when the monitor has gone is dropped.
    std::weak_ptr<int> alive = m_Alive;
    QMetaObject::invokeMethod(
        application,
        [alive, maxima, averages] {
            // The call uses only its captured copies and the settings, not the monitor itself.
            if (alive.expired())
                return;
            Settings* settings = Settings::Instance();
            auto store = [settings](const QString& key, int value) {
                const Settings::SetResult result = settings->set(key, value, false);
                if (result != Settings::SUCCESS)
                    LOGE << "Failed to set " << key << " to " << value << ": " << Quellmar::enumToString(result);
            };
            for (auto it = maxima.constBegin(); it != maxima.constEnd(); ++it) {
                int stored = 0;
                // A maximum whose stored value cannot be read is left alone, since writing could
                // replace a higher one.
                if (!settings->get(it.key(), stored)) {
                    LOGE << "Failed to get " << it.key() << " setting";
                    continue;
                }
                // Only a real increase is written: with 71000 stored, a reading of 70500 or
                // another 71000 changes nothing. The averages further down have no such test and
                // replace the stored value.
                if (stored >= it.value())
                    continue;
                store(it.key(), it.value());
            }
            for (auto it = averages.constBegin(); it != averages.constEnd(); ++it)
                store(it.key(), it.value());
        },
        Qt::QueuedConnection);
}

QString SystemMonitor::monitoringLine(const FloatMap& systemMonitor, const FloatMap& ams, const IntMap& sequencer,
                                      const IntMap& ina, const IntMap& battery, int rebootCount) const
{
    // Builds a measurement with one tag, a blank and then the fields, for example
    // "power,serial=generic sm_temp0=45.5,ina_power1=3200000,reboot_count=4". Each map entry ends
    // in a comma, so reboot_count has to stay last to close the list; it also keeps the line valid
    // when all the maps are empty.
    QString line = QStringLiteral("power,serial=") + m_SerialTag + QLatin1Char(' ');
    for (const FloatMap* map : {&systemMonitor, &ams}) {
        for (auto it = map->constBegin(); it != map->constEnd(); ++it)
            line += it.key() + QLatin1Char('=') + QString::asprintf("%g", double(it.value())) + QLatin1Char(',');
    }
    for (const IntMap* map : {&sequencer, &ina, &battery}) {
        for (auto it = map->constBegin(); it != map->constEnd(); ++it)
            line += it.key() + QLatin1Char('=') + QString::number(it.value()) + QLatin1Char(',');
    }
    return line + QStringLiteral("reboot_count=") + QString::number(rebootCount);
}

void SystemMonitor::post(const QString& line)
{
    // Empty when posting is off, for instance because it was switched off after the tick copied
    // its configuration.
    const QStringList arguments = postArguments(line);
    if (arguments.isEmpty())
        return;
    // Detached: the tick never waits for the database.
    if (!SafeProcess::startDetachedSafely(QStringLiteral("curl"), arguments))
        LOGD << "curl could not be started";
}

int SystemMonitor::getRebootCount()
{
    QByteArray out;
    const SafeProcess::ExecutionResult result = SafeProcess::execute(
        QLatin1String(c_RebootCountProgram),
        {QStringLiteral("-y"), QStringLiteral("0"), QStringLiteral("0x6a"), QStringLiteral("0x09")}, &out, nullptr,
        1000, 0, false);
    // A failed run gives -1, which is posted as the count like any other number.
    if (result.state != SafeProcess::SuccessfulExit) {
        LOGE << "Failed to execute i2cget: " << int(result.state);
        return -1;
    }
    QString text = QString::fromLatin1(out).trimmed();
    // The program prints a hexadecimal byte. "0x05" becomes "05", is read as 5 and returned as 4,
    // because the counter is taken to include the present start; text that is not a number gives
    // -1.
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        text = text.mid(2);
    bool ok = false;
    const uint value = text.toUInt(&ok, 16);
    return ok && !text.isEmpty() ? int(value) - 1 : -1;
}

// Restarts the hardware's minimum and maximum registers and then sets the stored statistics to 0.
// It writes the settings directly, without the queueing of commitMaxAndAverages, so it belongs in
// the application's thread. The running sums are not touched; clearAverages does that.
void SystemMonitor::resetSystemMonitor()
{
    {
        // The block closes the window before the settings are written. If it cannot be opened the
        // method ends here, and the stored statistics stay as they were along with the registers.
        RegisterWindow registers(O_RDWR, PROT_WRITE);
        if (!registers.isValid())
            return;
        // Resets the system monitor, which restarts its minimum and maximum
        // registers.
        registers.window().write32(0, 0xA);
    }
    Settings* settings = Settings::Instance();
    for (const SettingKey& name : c_StatisticNames) {
        const Settings::SetResult result = settings->set(name, 0, false);
        if (result != Settings::SUCCESS)
            LOGE << "Failed to reset " << name.toString() << " setting: " << Quellmar::enumToString(result);
    }
}

void SystemMonitor::clearAverages()
{
    QMutexLocker lock(&m_Mutex);
    m_PlAverage.clear();
    m_PsAverage.clear();
    m_PowerAverage.clear();
    // -1 makes the first mean after the clearing differ from the last one even when it is 0, so it
    // is stored.
    for (int& last : m_LastAverages)
        last = -1;
}

bool SystemMonitor::getOverTemp() const
{
    QMutexLocker lock(&m_Mutex);
    return m_OverTemp;
}

void SystemMonitor::setFullReadsForced(bool forced)
{
    // Taken up by the next tick, which then refreshes the snapshots even with logging off.
    QMutexLocker lock(&m_Mutex);
    m_Config.fullReadsForced = forced;
}

// --- Snapshots --------------------------------------------------------------

SystemMonitor::FloatMap SystemMonitor::getAllSystemMonitorMeasurements() const
{
    // The returned copy is made while the lock is still held, since the locker is destroyed after
    // it. The other snapshot getters work the same way.
    QMutexLocker lock(&m_Mutex);
    return m_SystemMonitorMap;
}

SystemMonitor::FloatMap SystemMonitor::getAllAMSMeasurements() const
{
    QMutexLocker lock(&m_Mutex);
    return m_AmsMap;
}

SystemMonitor::IntMap SystemMonitor::getAllSequencerMeasurements() const
{
    QMutexLocker lock(&m_Mutex);
    return m_SequencerMap;
}

SystemMonitor::IntMap SystemMonitor::getAllINAMeasurements() const
{
    QMutexLocker lock(&m_Mutex);
    return m_InaMap;
}

SystemMonitor::IntMap SystemMonitor::getAllBatteryMeasurements() const
{
    QMutexLocker lock(&m_Mutex);
    return m_BatteryMap;
}

// --- Readers ----------------------------------------------------------------

QString SystemMonitor::readLabelFile(const QString& path)
{
    QString text;
    if (!readWhole(path, text)) {
        LOGE << "Failed to open " << path;
        return QString();
    }
    // Device tree strings end in a NUL byte. It is cut off because the label is searched for in
    // file names and becomes part of a key.
    const int nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul);
    return text.trimmed();
}

// Returns 0 for an unreadable file and for text that is not a number. The callers that fill the
// IIO maps take 0 as no reading and leave the channel out.
float SystemMonitor::readScaleFile(const QString& path)
{
    QString text;
    if (!readWhole(path, text)) {
        LOGE << "Failed to open " << path;
        return 0;
    }
    bool ok = false;
    const float value = text.trimmed().toFloat(&ok);
    return ok ? value : 0;
}

// As with the scale, 0 stands for a failure. A channel that truly reads 0 cannot be told apart
// from it, and the sensor readers leave it out as well.
int SystemMonitor::readRawFile(const QString& path)
{
    QString text;
    if (!readWhole(path, text)) {
        LOGE << "Failed to open " << path;
        return 0;
    }
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

int SystemMonitor::readOffsetFile(const QString& path)
{
    return readRawFile(path);
}

// Failure is -1 here, because 0 is a proper value for a capacity or a remaining time.
int SystemMonitor::readIntLine(const QString& path)
{
    QString line;
    if (!readFirstLine(path, line))
        return -1;
    bool ok = false;
    const int value = line.toInt(&ok);
    return ok ? value : -1;
}

// Works in two passes: first the channels with a label file, whose label text must occur in the
// names of the raw and scale files, then the raw files left over, named after the file itself. The
// value is raw times scale, which IIO defines as millivolts: a raw 2000 with a scale of 0.5 gives
// 1000.
SystemMonitor::FloatMap SystemMonitor::readAllIIOVoltages(const QString& dir, const QString& prefix)
{
    FloatMap map;
    QStringList labels = files(dir, QStringLiteral("in_voltage*label"));
    QStringList raws = files(dir, QStringLiteral("in_voltage*raw"));
    QStringList scales = files(dir, QStringLiteral("in_voltage*scale"));
    for (const QString& labelFile : labels) {
        const QString label = readLabelFile(pathIn(dir, labelFile));
        // The channel's raw file stays in its list, so the second pass can still report it under
        // its file name.
        if (label.isNull())
            continue;
        // Both are taken out of their listings whether or not a value comes.
        const QString raw = takeFirstContaining(raws, label);
        const QString scale = takeFirstContaining(scales, label);
        if (raw.isNull() || scale.isNull())
            continue;
        const float scaleValue = readScaleFile(pathIn(dir, scale));
        const int rawValue = readRawFile(pathIn(dir, raw));
        if (scaleValue != 0 && rawValue != 0)
            map.insert(prefix + QLatin1Char('_') + label, float(rawValue) * scaleValue);
    }
    while (!raws.isEmpty()) {
        const QString raw = raws.takeFirst();
        const QString name = channelName(raw, "_raw");
        // Searches only the scales the labelled channels have not taken; a raw file without one is
        // skipped, as its unit would be unknown.
        const QString scale = takeFirstContaining(scales, name);
        if (scale.isNull())
            continue;
        const float scaleValue = readScaleFile(pathIn(dir, scale));
        const int rawValue = readRawFile(pathIn(dir, raw));
        if (scaleValue != 0 && rawValue != 0)
            map.insert(prefix + QLatin1Char('_') + name, float(rawValue) * scaleValue);
    }
    return map;
}

SystemMonitor::FloatMap SystemMonitor::readAllIIOTemperatures(const QString& dir, const QString& prefix)
{
    FloatMap map;
    QStringList labels = files(dir, QStringLiteral("in_temp*label"));
    QStringList offsets = files(dir, QStringLiteral("in_temp*offset"));
    QStringList scales = files(dir, QStringLiteral("in_temp*scale"));
    QStringList raws = files(dir, QStringLiteral("in_temp*raw"));
    auto store = [&](const QString& name, const QString& offset, const QString& scale, const QString& raw) {
        // IIO defines a temperature as (raw + offset) * scale in millidegrees, and the division by
        // 1000 makes it degrees. An offset of -36000, a raw 42000 and a scale of 7.5 give 6000 *
        // 7.5 = 45000, stored as 45. A 0 in any of the three counts as a failed read, and no entry
        // is made.
        const int offsetValue = readOffsetFile(pathIn(dir, offset));
        const int rawValue = readRawFile(pathIn(dir, raw));
        const float scaleValue = readScaleFile(pathIn(dir, scale));
        if (offsetValue != 0 && rawValue != 0 && scaleValue != 0)
            map.insert(prefix + QLatin1Char('_') + name, float(offsetValue + rawValue) * scaleValue / 1000);
    };
    for (const QString& labelFile : labels) {
        const QString label = readLabelFile(pathIn(dir, labelFile));
        if (label.isNull())
            continue;
        const QString offset = takeFirstContaining(offsets, label);
        const QString scale = takeFirstContaining(scales, label);
        const QString raw = takeFirstContaining(raws, label);
        if (offset.isNull() || scale.isNull() || raw.isNull())
            continue;
        store(label, offset, scale, raw);
    }
    // Channels without a usable label: "in_temp0_raw" is looked up as "temp0" in the offsets and
    // scales and stored under the prefix and that name.
    while (!raws.isEmpty()) {
        const QString raw = raws.takeFirst();
        const QString name = channelName(raw, "_raw");
        const QString offset = takeFirstContaining(offsets, name);
        const QString scale = takeFirstContaining(scales, name);
        if (offset.isNull() || scale.isNull())
            continue;
        store(name, offset, scale, raw);
    }
    return map;
}

// Pairs label and input files by their common stem: "power1_label" gives "power1", which finds
// "power1_input". The key uses the label's text, so a battery channel labelled "temp" becomes
// "batt_temp". Values are kept as hwmon's integers: millivolts, milliamperes, millidegrees or
// microwatts.
SystemMonitor::IntMap SystemMonitor::readAllHwmonType(const QString& dir, const QString& type, const QString& prefix)
{
    IntMap map;
    QStringList labels = files(dir, type + QStringLiteral("*_label"));
    QStringList inputs = files(dir, type + QStringLiteral("*_input"));
    for (const QString& labelFile : labels) {
        const QString label = readLabelFile(pathIn(dir, labelFile));
        const QString base = QString(labelFile).remove(QLatin1String("_label"));
        if (label.isNull())
            continue;
        const QString input = takeFirstContaining(inputs, base);
        if (input.isNull())
            continue;
        const int value = readRawFile(pathIn(dir, input));
        if (value != 0)
            map.insert(prefix + QLatin1Char('_') + label, value);
    }
    // Inputs without a readable label are named after their file: "power1_input" of the INA group
    // becomes "ina_power1", the key the tick reads the system power from.
    for (const QString& input : inputs) {
        const int value = readRawFile(pathIn(dir, input));
        if (value != 0)
            map.insert(prefix + QLatin1Char('_') + QString(input).remove(QLatin1String("_input")), value);
    }
    return map;
}

SystemMonitor::FloatMap SystemMonitor::getAllSystemMonitorVoltages()
{
    return readAllIIOVoltages(QLatin1String(c_SystemMonitorIioDir), QStringLiteral("sm"));
}

SystemMonitor::FloatMap SystemMonitor::getAllSystemMonitorTemperatures()
{
    return readAllIIOTemperatures(QLatin1String(c_SystemMonitorIioDir), QStringLiteral("sm"));
}

SystemMonitor::FloatMap SystemMonitor::getAllAMSVoltages()
{
    return readAllIIOVoltages(QLatin1String(c_AmsIioDir), QStringLiteral("ams"));
}

SystemMonitor::FloatMap SystemMonitor::getAllAMSTemperatures()
{
    return readAllIIOTemperatures(QLatin1String(c_AmsIioDir), QStringLiteral("ams"));
}

// Reads the lowest and highest value the hardware has recorded for each rail, and scales them with
// the scale file of the same rail's voltage channel. Without access to the register window the map
// is empty.
SystemMonitor::FloatMap SystemMonitor::getAllSystemMonitorMinMaxVoltages()
{
    FloatMap map;
    RegisterWindow registers(O_RDONLY, PROT_READ);
    if (!registers.isValid())
        return map;
    QStringList scales = files(QLatin1String(c_SystemMonitorIioDir), QStringLiteral("in_voltage*scale"));
    for (const Rail& rail : c_Rails) {
        const QString name = QLatin1String(rail.name);
        QString scaleFile;
        for (const QString& file : scales) {
            if (file.contains(name)) {
                scaleFile = file;
                break;
            }
        }
        // A rail without a scale file is left out, minimum and maximum both.
        if (scaleFile.isNull())
            continue;
        const float scale = readScaleFile(pathIn(QLatin1String(c_SystemMonitorIioDir), scaleFile));
        const quint64 offsets[2] = {rail.minimum, rail.maximum};
        const char* ends[2] = {"min", "max"};
        for (int i = 0; i < 2; ++i) {
            // The 10-bit code sits in bits 6 to 15. A register value of 0x5F40 shifted by 6 is
            // 0x17D, or 381; with a scale of 2.5 the entry, for example "sm_vccint_min", is 952.5.
            const uint code = (registers.window().read32(offsets[i]) >> 6) & 0x3FF;
            map.insert(QStringLiteral("sm_%1_%2").arg(name, QLatin1String(ends[i])), float(code) * scale);
        }
    }
    return map;
}

SystemMonitor::IntMap SystemMonitor::getAllSequencerVoltages()
{
    return hwmonGroup(c_SequencerDir, "Sequencer hwmon not found", "in", "seq");
}

SystemMonitor::IntMap SystemMonitor::getAllSequencerCurrents()
{
    return hwmonGroup(c_SequencerDir, "Sequencer hwmon not found", "curr", "seq");
}

SystemMonitor::IntMap SystemMonitor::getAllSequencerPowers()
{
    return hwmonGroup(c_SequencerDir, "Sequencer hwmon not found", "power", "seq");
}

SystemMonitor::IntMap SystemMonitor::getAllSequencerTemperatures()
{
    return hwmonGroup(c_SequencerDir, "Sequencer hwmon not found", "temp", "seq");
}

SystemMonitor::IntMap SystemMonitor::getAllINAVoltages()
{
    return hwmonGroup(c_InaDir, "INA219 hwmon not found", "in", "ina");
}

SystemMonitor::IntMap SystemMonitor::getAllINACurrents()
{
    return hwmonGroup(c_InaDir, "INA219 hwmon not found", "curr", "ina");
}

SystemMonitor::IntMap SystemMonitor::getAllINAPowers()
{
    return hwmonGroup(c_InaDir, "INA219 hwmon not found", "power", "ina");
}

SystemMonitor::IntMap SystemMonitor::getAllBatteryVoltages()
{
    return hwmonGroup(c_BatteryHwmonDir, "Battery hwmon not found", "in", "batt");
}

SystemMonitor::IntMap SystemMonitor::getAllBatteryCurrents()
{
    return hwmonGroup(c_BatteryHwmonDir, "Battery hwmon not found", "curr", "batt");
}

SystemMonitor::IntMap SystemMonitor::getAllBatteryTemperatures()
{
    return hwmonGroup(c_BatteryHwmonDir, "Battery hwmon not found", "temp", "batt");
}

SystemMonitor::IntMap SystemMonitor::getAllBatteryStats()
{
    // These patterns have no wildcard, so they match whole names: "charge_full" does not pick up
    // "charge_full_design".
    static const char* const names[] = {"capacity",
                                        "charge_full",
                                        "charge_full_design",
                                        "charge_now",
                                        "current_avg",
                                        "current_now",
                                        "cycle_count",
                                        "energy_full",
                                        "energy_full_design",
                                        "energy_now",
                                        "temp",
                                        "time_to_empty_avg",
                                        "time_to_empty_now",
                                        "time_to_full_avg",
                                        "voltage_max_design",
                                        "voltage_min_design",
                                        "voltage_now"};
    const QString dir = QLatin1String(c_BatteryHwmonDir);
    QStringList patterns;
    for (const char* name : names)
        patterns << QLatin1String(name);
    IntMap map;
    // Files that are not there give no key. Values of 0 are kept here, unlike in the hwmon reader,
    // since an empty battery has a capacity of 0; an unreadable file also shows as 0.
    for (const QString& file : listing(dir, patterns, QDir::Files))
        map.insert(QStringLiteral("batt_") + file, readRawFile(pathIn(dir, file)));
    const QString full = QStringLiteral("batt_charge_full");
    const QString design = QStringLiteral("batt_charge_full_design");
    // Health is the full charge as a share of the design charge, cut to a whole percent: 3000 of
    // 4000 gives 75. The test for 0 guards the division.
    if (map.contains(full) && map.contains(design) && map.value(design) != 0) {
        const float ratio = float(map.value(full)) / float(map.value(design));
        map.insert(QStringLiteral("batt_health"), int(double(ratio) * 100.0));
    }
    return map;
}

// --- Charger and gauge ------------------------------------------------------

void SystemMonitor::readChargerState(BatteryStatus& status)
{
    // Cleared first, because handleChargerUevent passes in the previous status: an attribute that
    // cannot be read has to leave false, not the old value. The gauge fields are not touched.
    status.batteryPresent = false;
    status.online = false;
    status.charging = false;
    const QString present = chargerFile("present");
    QString line;
    if (readFirstLine(present, line))
        status.batteryPresent = line.toInt() == 1;
    else
        LOGE << "Cannot open " << present;
    if (readFirstLine(chargerFile("online"), line))
        status.online = line.toInt() == 1;
    // Only the exact word counts, so "Full" and "Not charging" both give false.
    if (readFirstLine(chargerFile("status"), line))
        status.charging = line == QLatin1String("Charging");
}

BatteryStatus SystemMonitor::readChargerAndGauge()
{
    BatteryStatus status;
    readChargerState(status);
    // The gauge is asked only when a battery is reported present.
    if (status.batteryPresent) {
        status.capacity = readIntLine(gaugeFile("capacity"));
        status.timeToFull = readIntLine(gaugeFile("time_to_full_avg"));
        status.timeToEmpty = readIntLine(gaugeFile("time_to_empty_avg"));
    }
    return status;
}

void SystemMonitor::handleChargerUevent()
{
    // Starts from the last status, so capacity and times stay as the last tick read them while the
    // charger's fields are read anew.
    BatteryStatus status = m_BatteryStatus;
    readChargerState(status);
    // With the battery gone the kept gauge values no longer apply; -1 is also what readIntLine
    // gives for an unavailable one.
    if (!status.batteryPresent) {
        status.capacity = -1;
        status.timeToFull = -1;
        status.timeToEmpty = -1;
    }
    m_BatteryStatus = status;
    emit notifyBatteryStatusUpdated(status);
}

// --- Settings ---------------------------------------------------------------

SystemMonitor::Config SystemMonitor::config() const
{
    // Returns a copy, so callers can work through it without holding the mutex.
    QMutexLocker lock(&m_Mutex);
    return m_Config;
}

bool SystemMonitor::setLoggingEnabled(int enable)
{
    LOGD << "Set logging enable: " << enable;
    QMutexLocker lock(&m_Mutex);
    // Only 1 switches logging on; any other number switches it off. The tick sees the change when
    // it next copies the configuration.
    m_Config.logging = enable == 1;
    return true;
}

bool SystemMonitor::setUpdateFrequency(int seconds)
{
    LOGD << "Set update frequency: " << seconds;
    // Only a warning; the short interval is still accepted.
    if (seconds < 10)
        LOGW << "Update frequency " << seconds << "s is below 10s; battery charging may be affected by I2C bus traffic";
    QMutexLocker lock(&m_Mutex);
    // The interval also limits how long a post may run, see postArguments.
    m_Config.updateIntervalMs = seconds * 1000;
    // The timer lives in the monitor's thread: it is restarted there.
    if (m_ThreadStarted)
        QMetaObject::invokeMethod(this, &SystemMonitor::applyUpdateFrequency, Qt::QueuedConnection);
    return true;
}

// Accepts only a plain http write address with a database name. The text is tested first, then the
// parsed parts, since the wanted text could also stand in the wrong place, such as in a fragment.
// url may be null for a mere check and is written only on success.
bool SystemMonitor::isAcceptedTarget(const QString& text, QUrl* url)
{
    if (!text.startsWith(QLatin1String("http://")) || !text.contains(QLatin1String("/write?db=")))
        return false;
    // Checked on the text as given, before QUrl gets to encode or normalise anything.
    for (const QChar c : text) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return false;
    }
    const QUrl parsed(text, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme() != QLatin1String("http") || parsed.host().isEmpty() ||
        !parsed.userInfo().isEmpty() || parsed.hasFragment() || parsed.path() != QLatin1String("/write"))
        return false;
    // The text test finds "db=" even with nothing after it; this one insists on a value.
    const QUrlQuery query(parsed);
    if (query.queryItemValue(QStringLiteral("db")).isEmpty())
        return false;
    if (url)
        *url = parsed;
    return true;
}

// A refused address switches posting off but leaves the former target stored, unused until an
// accepted one replaces it. The result is true in both cases, so it does not tell whether the
// address was taken.
bool SystemMonitor::setUrl(QString url)
{
    QUrl parsed;
    const bool accepted = isAcceptedTarget(url, &parsed);
    if (accepted)
        LOGD << "Set URL: " << url;
    QMutexLocker lock(&m_Mutex);
    m_Config.posting = accepted;
    if (accepted)
        m_Config.target = parsed;
    return true;
}

QStringList SystemMonitor::postArguments(const QString& line) const
{
    // The time limit is at least 1 second, because curl takes 0 as no limit and an interval under
    // a second would divide to 0. The data begins with "power,serial=", so curl does not mistake
    // it for a file name, which it marks with a leading '@'.
    const Config current = config();
    if (!current.posting)
        return {};
    // Limited to one interval, so that posts never pile up.
    return {QStringLiteral("--max-time"),    QString::number(qMax(1, current.updateIntervalMs / 1000)),
            QStringLiteral("--silent"),      QStringLiteral("--output"),
            QProcess::nullDevice(),          QStringLiteral("-XPOST"),
            QStringLiteral("--data-binary"), line,
            QStringLiteral("--url"),         current.target.toString(QUrl::FullyEncoded)};
}

// Like the other temperature setters, this takes whole degrees Celsius, stores them without a
// range check and takes effect when the next tick copies the configuration.
bool SystemMonitor::setBatteryTempThreshold(int celsius)
{
    LOGD << "Set BattTempThreshold: " << celsius;
    QMutexLocker lock(&m_Mutex);
    m_Config.battery.threshold = celsius;
    return true;
}

// At or above this value a present battery sensor asks for the shutdown; a missing one does not.
bool SystemMonitor::setBatteryTempShutdownThreshold(int celsius)
{
    QMutexLocker lock(&m_Mutex);
    m_Config.battery.shutdown = celsius;
    return true;
}

bool SystemMonitor::setBatteryTempHysteresis(int celsius)
{
    LOGD << "Set BattTempHysteresis: " << celsius;
    QMutexLocker lock(&m_Mutex);
    // Stored as the temperature below which the battery counts as fine again, not as a difference
    // from the threshold.
    m_Config.battery.release = celsius;
    return true;
}

bool SystemMonitor::setPSTempThreshold(int celsius)
{
    LOGD << "Set PSTempThreshold: " << celsius;
    QMutexLocker lock(&m_Mutex);
    m_Config.ps.threshold = celsius;
    return true;
}

bool SystemMonitor::setPSTempShutdownThreshold(int celsius)
{
    QMutexLocker lock(&m_Mutex);
    m_Config.ps.shutdown = celsius;
    return true;
}

bool SystemMonitor::setPSTempHysteresis(int celsius)
{
    LOGD << "Set PSTempHysteresis: " << celsius;
    QMutexLocker lock(&m_Mutex);
    // An absolute temperature as well: PS must fall below it before the over-temperature state can
    // end.
    m_Config.ps.release = celsius;
    return true;
}

bool SystemMonitor::setPLTempThreshold(int celsius)
{
    LOGD << "Set PLTempThreshold: " << celsius;
    QMutexLocker lock(&m_Mutex);
    m_Config.pl.threshold = celsius;
    return true;
}

bool SystemMonitor::setPLTempShutdownThreshold(int celsius)
{
    LOGD << "Set PLTempShutdownThreshold: " << celsius;
    QMutexLocker lock(&m_Mutex);
    m_Config.pl.shutdown = celsius;
    return true;
}

bool SystemMonitor::setPLTempHysteresis(int celsius)
{
    LOGD << "Set PLTempHysteresis: " << celsius;
    QMutexLocker lock(&m_Mutex);
    // The PL counterpart; okTemp is sent only when PL, PS and battery all allow the release in the
    // same tick.
    m_Config.pl.release = celsius;
    return true;
}

// Only 1 enables the check. While it is off evaluateThresholds is not called, so m_OverTemp keeps
// its last value; the readings, statistics and battery signals go on.
bool SystemMonitor::setTempMonitoringEnabled(int enable)
{
    LOGD << "Enable Temperature Monitoring: " << enable;
    QMutexLocker lock(&m_Mutex);
    m_Config.supervision = enable == 1;
    return true;
}
