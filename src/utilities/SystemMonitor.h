// The hardware monitor: temperatures, power and their supervision, run on a
// thread of its own; the system-monitor catalogue tunes it.
//
// Partial: the values the catalogue sets, each stored under the monitor's
// mutex, the posting target's check and the argument vector of a post. The
// sensor reads, the supervision, the statistics and the thread come with
// the monitoring subsystem.
#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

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

public slots:
    // Runs in the monitor's own thread once it has started.
    void handleThreadStarted();

private:
    mutable QMutex m_Mutex; // guards m_Config: the setters run on the GUI thread, updates on the monitor's
    Config m_Config;
};
