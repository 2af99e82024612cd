// The battery supervision: the shutdown criterion and the two stages of
// low-battery warnings, tuned by the battery catalogue.
//
// It keeps the last battery status the system monitor sent and republishes
// each change as a signal; the overlay icon is made on the first request by
// the maker the shell hands in (the icon is drawn by a layer above).
//
// It reads the battery-low line (a sysfs GPIO, active low), warns in two
// stages with a beep and a toast, powers the unit off after three statuses
// in a row that meet the shutdown criterion, and inhibits charging while
// the system monitor reports over-temperature. The toast and the power-off
// belong to the layers above and go there by signal.
#pragma once

#include <QColor>
#include <QObject>
#include <QString>

#include <functional>

class BatteryIconItem;
class SystemMonitor;
struct BatteryStatus;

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
        QColor background;
        QColor textColor;
        bool forceBeep = false; // the second stage's beep plays even with sounds off
    };

    static const QString SettingsFile; // "batterySettings.jsonc"

    // The battery-low line is sysfs GPIO 412 + gpioLine (1 gives 413).
    static const int c_GpioBase = 412;

    static const char* const c_InhibitAttribute; // the device-path table's charge-inhibit attribute

    explicit Battery(QObject* parent = nullptr);
    Battery(QObject* parent, int gpioLine);
    // Charging is enabled again as the application ends.
    ~Battery() override;

    // Subscribes to the monitor's battery readings.
    void connectSysMon(SystemMonitor* monitor);

    // The last reported status: before the first one no battery, no mains,
    // not charging and -1 for the capacity (percent) and the times (seconds).
    bool hasStatus() const { return m_WarnState != Initial; }
    bool isPresent() const { return m_BatteryPresent; }
    bool isAcPluggedIn() const { return m_Online; }
    bool isCharging() const { return m_Charging; }
    int getCapacity() const { return m_Capacity; }
    int getTimeUntilFull() const { return m_TimeToFull; }
    int getTimeUntilEmpty() const { return m_TimeToEmpty; }

    // The overlay icon: made by the maker on the first call and kept (not
    // owned: the image area it is added to deletes it); null without a maker.
    using IconMaker = std::function<BatteryIconItem*(Battery* battery)>;
    void setIconMaker(IconMaker maker) { m_IconMaker = std::move(maker); }
    BatteryIconItem* getIcon();
    SystemMonitor* systemMonitor() const { return m_Monitor; }
    int batteryLowGpio() const { return m_BatteryLowGpio; }
    // The battery-low line's value file (device path); empty when the line
    // is not available.
    QString batteryLowPath() const { return m_BatLowPath; }

    // Reads the battery-low line; false when it is not available.
    bool getLowAlert();
    bool isBatteryLow() const { return m_BatLowAlert; }
    // Writes the charger's inhibit attribute; only with mains and a
    // battery present.
    void inhibitCharging(bool inhibit);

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

signals:
    void capacityChanged(int capacity);
    void batteryPresentChanged(bool present);
    void chargingStateChanged(bool charging);
    void acStatusChanged(bool online);
    void timeToFullChanged(int seconds);
    void timeToEmptyChanged(int seconds);
    void batLowChanged(bool low);
    // A low-battery warning to show as a toast on the main window.
    void warningRequested(const QString& message, const QColor& background, const QColor& textColor, int timeoutMs);
    // The battery is exhausted: sent once; the shell powers the unit off.
    void shutdownRequested(const QString& reason, const QString& message);

private slots:
    void handleBatteryStatusUpdated(const BatteryStatus& status);
    void handleOverTemp();
    void handleTempOk();

private:
    enum WarnState { Initial = 0, OnMains = 1, NoWarning = 2, FirstWarning = 3, SecondWarning = 4 };

    static bool isPercent(int value) { return value >= 0 && value <= 90; }
    void setUpBatteryLowLine();
    void logStatus() const;
    // 1: the stage is reached, -1: it is left, 0: neither (or no value yet).
    int checkStateTransition(int level) const;
    void showWarning(int level);
    void evaluateWarnings();
    // True when the status meets the shutdown criterion.
    bool meetsShutdownCriterion() const;

    ShutdownCriteria m_ShutdownCriterion = BatLow;
    int m_ShutdownThreshold = 5;
    WarnStage m_Stages[2];
    bool m_DebugLog = false;
    int m_BatteryLowGpio = c_GpioBase + 1;
    SystemMonitor* m_Monitor = nullptr; // not owned
    WarnState m_WarnState = Initial;
    int m_ShutdownCount = 0;
    bool m_ShutdownRequested = false;
    bool m_OverTemp = false;
    QString m_BatLowPath;
    bool m_BatLowReadable = true; // the last read of the line gave a value
    bool m_BatteryPresent = false;
    bool m_Online = false;
    bool m_Charging = false;
    int m_Capacity = -1;
    int m_TimeToFull = -1;
    int m_TimeToEmpty = -1;
    bool m_BatLowAlert = false;
    BatteryIconItem* m_Icon = nullptr; // not owned
    IconMaker m_IconMaker;
};
