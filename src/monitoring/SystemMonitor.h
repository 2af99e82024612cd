// The hardware monitor: temperatures, power and their supervision, run on a
// thread of its own; the system-monitor catalogue tunes it.
//
// Partial: the values the catalogue sets, each stored under the monitor's
// mutex, the posting target's check, the argument vector of a post and the
// battery status (charger and gas gauge) read on every tick. The other
// sensor reads, the supervision and the statistics come with the monitoring
// subsystem.
#pragma once

#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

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

class SystemMonitor : public QObject {
    Q_OBJECT

public:
    static const QString SettingsFile; // "systemMonitorSettings.jsonc"

    struct Limits {
        int threshold;
        int shutdown;
        int release;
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
        QUrl target;
    };

    explicit SystemMonitor(QObject* parent = nullptr);

    // Sets the three flags from the charger's "present", "online" and
    // "status" attributes (each false when unreadable).
    static void readChargerState(BatteryStatus& status);
    // The charger's flags and, with a battery present, the gauge's capacity
    // and average times (each -1 when unreadable).
    static BatteryStatus readChargerAndGauge();
    BatteryStatus batteryStatus() const { return m_BatteryStatus; }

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

    Config config() const;

    // A posting target: "http://host[:port]/write?db=name" and nothing that
    // curl could read as anything but that URL (no user part, no fragment,
    // no white space or control characters).
    static bool isAcceptedTarget(const QString& text, QUrl* url = nullptr);
    // curl's arguments for posting one line-protocol line to the current
    // target; empty while posting is off. The target goes after "--url", so
    // it is never read as an option.
    QStringList postArguments(const QString& line) const;

signals:
    void notifyBatteryStatusUpdated(const BatteryStatus& status);

public slots:
    // Runs in the monitor's own thread once it has started: starts the tick
    // and runs one at once.
    void handleThreadStarted();
    // One tick: reads the battery status and sends it.
    void updateMeasurements();
    // Restarts the tick with the stored interval (in the monitor's thread).
    void applyUpdateFrequency();

private:
    mutable QMutex
        m_Mutex; // guards m_Config and m_ThreadStarted: the setters run on the GUI thread, updates on the monitor's
    Config m_Config;
    bool m_ThreadStarted = false;
    QTimer* m_Timer; // child; moves with the monitor into its thread
    BatteryStatus m_BatteryStatus; // written in the monitor's thread only
};
