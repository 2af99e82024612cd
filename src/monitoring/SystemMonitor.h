// The hardware monitor: temperatures, supply rails, power and the battery,
// read on a thread of its own; the system-monitor catalogue tunes it.
//
// Sensors: the kernel's IIO, hwmon and power-supply files (through the
// sysfs seam, below the root) and the register window of the programmable
// logic's system monitor in physical memory become maps of named readings. The
// readers are static and keep no state, so any thread may call them; the
// object keeps the last maps (under its mutex) and the last battery status
// (written in the monitor's thread only).
//
// Supervision, on every tick: the PL, PS and battery temperatures against
// their warning, shutdown and release thresholds, the running averages and
// maxima written as settings (in the registry's thread), full reads and the
// monitoring post through "curl" while logging is on. What needs the layers
// above goes there by signal: the shutdown (asked for once) and the
// charger's uevent watcher (made by the maker the shell hands in).
#pragma once

#include <QMap>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class QTimer;

// The charger's flags and the gas gauge's readings of one tick.
struct BatteryStatus {
    bool batteryPresent = false;
    bool online = false; // mains connected
    bool charging = false;
    int capacity = -1; // percent; -1 when not read
    int timeToFull = -1; // seconds; -1 when not read
    int timeToEmpty = -1; // seconds; -1 when not read
};
Q_DECLARE_METATYPE(BatteryStatus)

// The running mean of scaled samples, each rounded to an integer (halves
// away from zero) before it is summed.
class Averager {
public:
    explicit Averager(float scale)
        : m_Scale(scale)
    {
    }
    void push(float value);
    void push(int value) { push(float(value)); }
    // 0 while empty; the sum over the count, truncated toward zero.
    int get() const;
    void clear();

private:
    float m_Scale;
    qint64 m_Sum = 0;
    qint64 m_Count = 0;
};

class SystemMonitor : public QObject {
    Q_OBJECT

public:
    static const QString SettingsFile; // "systemMonitorSettings.jsonc"

    struct Limits {
        int threshold;
        int shutdown;
        int release; // an absolute temperature, not a difference
    };

    // One consistent copy of what the setters store.
    struct Config {
        int updateIntervalMs = 10000;
        Limits battery{65, 70, 60};
        Limits ps{97, 100, 95};
        Limits pl{97, 100, 95};
        bool supervision = false;
        bool logging = false;
        bool posting = false;
        bool fullReadsForced = false;
        QUrl target;
    };

    using FloatMap = QMap<QString, float>;
    using IntMap = QMap<QString, int>;

    // Makes the charger's uevent watcher in the monitor's thread: an object
    // that calls onChange on every change of the charger, owned by `owner`,
    // or null when the uevent socket cannot be opened.
    using UeventWatcherMaker = std::function<QObject*(QObject* owner, std::function<void()> onChange)>;

    // The device directories of the sensor groups (platform/DevicePaths.h).
    static const char* const c_SystemMonitorIioDir;
    static const char* const c_AmsIioDir;
    static const char* const c_SequencerDir;
    static const char* const c_InaDir;
    static const char* const c_BatteryHwmonDir;
    // The PL system monitor's register window in physical memory.
    static constexpr quint64 c_RegisterWindowAddress = 0x80050000;
    static constexpr quint64 c_RegisterWindowSize = 0x6B0;
    static const char* const c_RebootCountProgram; // i2cget, which reads the reboot counter

    // Fills the stored maps once (all groups) and reads the unit's serial
    // number for the monitoring line.
    explicit SystemMonitor(QObject* parent = nullptr);

    // Group readers.
    static FloatMap getAllSystemMonitorVoltages();
    static FloatMap getAllSystemMonitorTemperatures();
    static FloatMap getAllSystemMonitorMinMaxVoltages();
    static FloatMap getAllAMSVoltages();
    static FloatMap getAllAMSTemperatures();
    static IntMap getAllSequencerVoltages();
    static IntMap getAllSequencerCurrents();
    static IntMap getAllSequencerPowers();
    static IntMap getAllSequencerTemperatures();
    static IntMap getAllINAVoltages();
    static IntMap getAllINACurrents();
    static IntMap getAllINAPowers();
    static IntMap getAllBatteryVoltages();
    static IntMap getAllBatteryCurrents();
    static IntMap getAllBatteryTemperatures();
    static IntMap getAllBatteryStats();

    // Channel readers of one device directory; the keys are prefix, "_" and
    // the channel's label (or the name its files give).
    static FloatMap readAllIIOVoltages(const QString& dir, const QString& prefix);
    static FloatMap readAllIIOTemperatures(const QString& dir, const QString& prefix);
    static IntMap readAllHwmonType(const QString& dir, const QString& type, const QString& prefix);

    // File readers (device paths): a file that cannot be opened logs
    // "Failed to open <path>" and gives a null text or 0; a number that does
    // not parse gives 0. readIntLine gives -1 for both and logs nothing.
    static QString readLabelFile(const QString& path);
    static float readScaleFile(const QString& path);
    static int readRawFile(const QString& path);
    static int readOffsetFile(const QString& path);
    static int readIntLine(const QString& path);

    // Sets the three flags from the charger's "present", "online" and
    // "status" attributes (each false when unreadable).
    static void readChargerState(BatteryStatus& status);
    // The charger's flags and, with a battery present, the gauge's capacity
    // and average times (each -1 when unreadable).
    static BatteryStatus readChargerAndGauge();
    BatteryStatus batteryStatus() const { return m_BatteryStatus; }

    // Copies of the last stored maps, from any thread.
    FloatMap getAllSystemMonitorMeasurements() const;
    FloatMap getAllAMSMeasurements() const;
    IntMap getAllSequencerMeasurements() const;
    IntMap getAllINAMeasurements() const;
    IntMap getAllBatteryMeasurements() const;

    bool setLoggingEnabled(int enable);
    bool setUpdateFrequency(int seconds);
    bool setUrl(QString url);
    bool setBatteryTempThreshold(int celsius);
    bool setBatteryTempShutdownThreshold(int celsius);
    bool setBatteryTempHysteresis(int celsius);
    bool setPSTempThreshold(int celsius);
    bool setPSTempShutdownThreshold(int celsius);
    bool setPSTempHysteresis(int celsius);
    bool setPLTempThreshold(int celsius);
    bool setPLTempShutdownThreshold(int celsius);
    bool setPLTempHysteresis(int celsius);
    bool setTempMonitoringEnabled(int enable);
    // Full reads on every tick, without posting (the power-test view).
    void setFullReadsForced(bool forced);

    Config config() const;
    bool getOverTemp() const;
    // The next tick writes fresh means.
    void clearAverages();

    // Restarts the PL system monitor (its minimum and maximum registers)
    // and zeroes the six statistics settings.
    static void resetSystemMonitor();
    // The reboot counter read with i2cget, less one; -1 when it fails.
    static int getRebootCount();

    // Writes the maxima that are above the stored ones and every given mean
    // to the settings, in the settings registry's thread.
    void commitMaxAndAverages(const IntMap& maxima, const IntMap& averages);

    // A posting target: "http://host[:port]/write?db=name" and nothing that
    // curl could read as anything but that URL (no user part, no fragment,
    // no white space or control characters).
    static bool isAcceptedTarget(const QString& text, QUrl* url = nullptr);
    // curl's arguments for posting one line-protocol line to the current
    // target; empty while posting is off. The target goes after "--url", so
    // it is never read as an option.
    QStringList postArguments(const QString& line) const;
    // The monitoring line of the maps and the reboot count.
    QString monitoringLine(const FloatMap& systemMonitor, const FloatMap& ams, const IntMap& sequencer,
                           const IntMap& ina, const IntMap& battery, int rebootCount) const;
    QString serialTag() const { return m_SerialTag; }

    // Before the thread starts.
    void setUeventWatcherMaker(UeventWatcherMaker maker) { m_WatcherMaker = std::move(maker); }

signals:
    void notifySystemMonitorUpdated();
    void overTemp();
    void okTemp();
    void notifyBatteryStatusUpdated(const BatteryStatus& status);
    // A temperature reached its shutdown threshold: sent once, from the
    // monitor's thread; the shell powers the unit off in order.
    void shutdownRequested(const QString& reason, const QString& message);

public slots:
    // Runs in the monitor's own thread once it has started: the charger
    // watcher, the tick started and one tick at once.
    void handleThreadStarted();
    // One tick, in the monitor's thread.
    void updateMeasurements();
    // Restarts the tick with the stored interval (in the monitor's thread).
    void applyUpdateFrequency();
    // The charger changed: its flags are read again (not the gauge).
    void handleChargerUevent();

private:
    struct Readings; // one tick's values
    void evaluateThresholds(const Config& config, const Readings& readings);
    void reportSensor(bool present, bool& wasMissing, const char* name);
    void post(const QString& line);

    mutable QMutex m_Mutex; // guards everything below up to m_BatteryStatus
    Config m_Config;
    bool m_ThreadStarted = false;
    bool m_OverTemp = false;
    Averager m_PlAverage{1000};
    Averager m_PsAverage{1000};
    Averager m_PowerAverage{1};
    int m_LastAverages[3] = {-1, -1, -1};
    FloatMap m_SystemMonitorMap;
    FloatMap m_AmsMap;
    IntMap m_SequencerMap;
    IntMap m_InaMap;
    IntMap m_BatteryMap;

    QString m_SerialTag;
    QTimer* m_Timer; // child; moves with the monitor into its thread
    BatteryStatus m_BatteryStatus; // written in the monitor's thread only
    UeventWatcherMaker m_WatcherMaker;
    std::shared_ptr<int> m_Alive = std::make_shared<int>(0); // the queued commits' guard
    // The monitor's thread only.
    bool m_ShutdownRequested = false;
    bool m_PlMissing = false;
    bool m_PsMissing = false;
    bool m_BatteryTempMissing = false;
};
