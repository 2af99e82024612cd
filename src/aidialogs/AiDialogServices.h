// What the AI dialogs need of the application that does not exist below
// them: the statistics collector's database connection, and for the set-up
// wizard the device's display and Wi-Fi LED. The shell hands them in; tests
// install their own with setInstance() or the setters.
#pragma once

#include "core/Singleton.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>

class StatisticsCollector;

// The AI scan statistics as the dialogs read them (the table and file are
// StatisticsCollector's).
class AiStatisticsSource {
public:
    virtual ~AiStatisticsSource() = default;
    // The name of the collector's open SQL connection; empty when it has none.
    virtual QString getDatabaseConnection() const = 0;
};

// The collector the shell built, as the dialogs read it.
class CollectorStatisticsSource : public AiStatisticsSource {
public:
    explicit CollectorStatisticsSource(StatisticsCollector* collector);
    QString getDatabaseConnection() const override;

private:
    QPointer<StatisticsCollector> m_Collector;
};

// What the AI set-up wizard needs of the device: whether it has a built-in
// display (the device variant) and the Wi-Fi LED of the host block.
class AiSetupHost {
public:
    virtual ~AiSetupHost() = default;
    virtual bool isDisplayPresent() const = 0;
    virtual void blinkWifiLed(int period, uint16_t pattern) = 0;
};

// The device's own: the display as the device variant reports it, the LED
// through the host block of the varnisk controller.
class DeviceAiSetupHost : public AiSetupHost {
public:
    explicit DeviceAiSetupHost(bool displayPresent)
        : m_DisplayPresent(displayPresent)
    {
    }
    bool isDisplayPresent() const override { return m_DisplayPresent; }
    void blinkWifiLed(int period, uint16_t pattern) override;

private:
    bool m_DisplayPresent;
};

class AiDialogServices : public QObject, public quellmar::Singleton<AiDialogServices> {
    Q_OBJECT

public:
    AiDialogServices() = default;

    // Null (the default) while no collector runs.
    AiStatisticsSource* statisticsSource() const { return m_Statistics; }
    void setStatisticsSource(AiStatisticsSource* source) { m_Statistics = source; }
    // Null (the default): a device with a display and no LED to blink.
    AiSetupHost* setupHost() const { return m_SetupHost; }
    void setSetupHost(AiSetupHost* host) { m_SetupHost = host; }
    bool isDisplayPresent() const { return !m_SetupHost || m_SetupHost->isDisplayPresent(); }

private:
    friend class quellmar::Singleton<AiDialogServices>;
    static AiDialogServices* createInstance() { return new AiDialogServices; }

    AiStatisticsSource* m_Statistics = nullptr; // not owned
    AiSetupHost* m_SetupHost = nullptr; // not owned
};
