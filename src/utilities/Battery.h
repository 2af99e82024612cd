// The battery supervision: the shutdown criterion and the two stages of
// low-battery warnings, tuned by the battery catalogue.
//
// Partial: the values the catalogue sets, with their checks and initial
// values, the debug-log switch, the battery-low line's number and the
// monitor it is linked to. Reading the gas gauge and charger, the readings
// from the system monitor, the warnings' toasts and beeps, the shutdown and
// the overlay icon (which the shell builds) come with the power subsystem.
#pragma once

#include <QObject>
#include <QString>

class SystemMonitor;

class Battery : public QObject {
    Q_OBJECT

public:
    enum ShutdownCriteria { BatLow = 0, Level = 1, BatLowOrLevel = 2, BatLowAndLevel = 3 };
    Q_ENUM(ShutdownCriteria)

    enum BatteryWarnCriteria { TimeRemaining = 0, Capacity = 1 };
    Q_ENUM(BatteryWarnCriteria)

    // One warning stage: it fires at or below the threshold of what it
    // watches and re-arms at or above the re-arm level.
    struct WarnStage {
        BatteryWarnCriteria criterion = TimeRemaining;
        int capacity = 0; // percent
        int capacityHysteresis = 0; // percent
        int remaining = 0; // seconds to empty
        int remainingHysteresis = 0;
        QString message;
    };

    static const QString SettingsFile; // "batterySettings.jsonc"

    // The battery-low line is sysfs GPIO 412 + gpioLine (1 gives 413).
    static const int c_GpioBase = 412;

    explicit Battery(QObject* parent = nullptr);
    Battery(QObject* parent, int gpioLine);

    // Subscribes to the monitor's battery readings.
    void connectSysMon(SystemMonitor* monitor);
    SystemMonitor* systemMonitor() const { return m_Monitor; }
    int batteryLowGpio() const { return m_BatteryLowGpio; }

    bool setShutdownCriterion(Battery::ShutdownCriteria criterion);
    bool setShutdownThreshold(int capacity);
    bool setLowWarn1stCriterion(Battery::BatteryWarnCriteria criterion);
    bool setLowWarn2ndCriterion(Battery::BatteryWarnCriteria criterion);
    // 0 to 90 percent; false, and nothing stored, outside.
    bool setLowWarn1stCapacity(int capacity);
    bool setLowWarn2ndCapacity(int capacity);
    bool setLowWarn1stCapacityHysteresis(int capacity);
    bool setLowWarn2ndCapacityHysteresis(int capacity);
    // The first stage refuses a negative time; the second takes any.
    bool setLowWarn1stRemaining(int seconds);
    bool setLowWarn1stRemainingHysteresis(int seconds);
    bool setLowWarn2ndRemaining(int seconds);
    bool setLowWarn2ndRemainingHysteresis(int seconds);
    // An empty text is refused.
    bool setLowWarn1stMessage(QString message);
    bool setLowWarn2ndMessage(QString message);
    // 0 off, 1 on; anything else is refused.
    bool enableDebugLog(int enable);

    ShutdownCriteria shutdownCriterion() const { return m_ShutdownCriterion; }
    int shutdownThreshold() const { return m_ShutdownThreshold; }
    const WarnStage& firstStage() const { return m_Stages[0]; }
    const WarnStage& secondStage() const { return m_Stages[1]; }
    bool debugLog() const { return m_DebugLog; }

private:
    static bool isPercent(int value) { return value >= 0 && value <= 90; }

    ShutdownCriteria m_ShutdownCriterion = BatLow;
    int m_ShutdownThreshold = 5;
    WarnStage m_Stages[2];
    bool m_DebugLog = false;
    int m_BatteryLowGpio = c_GpioBase + 1;
    SystemMonitor* m_Monitor = nullptr; // not owned
};
