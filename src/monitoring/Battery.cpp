#include "monitoring/Battery.h"

#include "monitoring/SystemMonitor.h"

#include "core/Log.h"

const QString Battery::SettingsFile = QStringLiteral("batterySettings.jsonc");

Battery::Battery(QObject* parent)
    : QObject(parent)
{
    m_Stages[0] = {TimeRemaining, 10, 15, 300, 450, QStringLiteral("Less than 5 minutes remaining")};
    m_Stages[1] = {TimeRemaining, 5, 7, 60, 180, QStringLiteral("Less than 1 minute remaining")};
}

Battery::Battery(QObject* parent, int gpioLine)
    : Battery(parent)
{
    m_BatteryLowGpio = c_GpioBase + gpioLine;
}

void Battery::connectSysMon(SystemMonitor* monitor)
{
    if (!monitor) {
        LOGE << "sysMon nullptr!";
        return;
    }
    m_Monitor = monitor;
    // Queued: the monitor runs in a thread of its own.
    connect(monitor, &SystemMonitor::notifyBatteryStatusUpdated, this, &Battery::handleBatteryStatusUpdated);
}

BatteryIconItem* Battery::getIcon()
{
    if (!m_Icon && m_IconMaker)
        m_Icon = m_IconMaker(this);
    return m_Icon;
}

void Battery::handleBatteryStatusUpdated(const BatteryStatus& status)
{
    // A negative reading keeps the last one; without a battery there is none.
    int capacity = -1;
    int timeToFull = -1;
    int timeToEmpty = -1;
    if (status.batteryPresent) {
        capacity = status.capacity < 0 ? m_Capacity : status.capacity;
        timeToFull = status.timeToFull < 0 ? m_TimeToFull : status.timeToFull;
        timeToEmpty = status.timeToEmpty < 0 ? m_TimeToEmpty : status.timeToEmpty;
    }

    if (!m_StatusKnown) {
        // The first status brings every listener up to date at once.
        m_StatusKnown = true;
        m_Online = status.online;
        m_BatteryPresent = status.batteryPresent;
        m_Charging = status.charging;
        m_Capacity = capacity;
        m_TimeToFull = timeToFull;
        m_TimeToEmpty = timeToEmpty;
        emit batteryPresentChanged(m_BatteryPresent);
        emit acStatusChanged(m_Online);
        emit capacityChanged(m_Capacity);
        emit chargingStateChanged(m_Charging);
        emit timeToFullChanged(m_TimeToFull);
        emit timeToEmptyChanged(m_TimeToEmpty);
        emit batLowChanged(m_BatLowAlert);
        return;
    }

    if (status.online != m_Online) {
        m_Online = status.online;
        emit acStatusChanged(m_Online);
    }
    if (status.batteryPresent != m_BatteryPresent) {
        m_BatteryPresent = status.batteryPresent;
        emit batteryPresentChanged(m_BatteryPresent);
    }
    if (!m_BatteryPresent) {
        m_Capacity = -1;
        m_TimeToFull = -1;
        m_TimeToEmpty = -1;
    } else {
        if (status.charging != m_Charging) {
            m_Charging = status.charging;
            emit chargingStateChanged(m_Charging);
        }
        if (capacity != m_Capacity) {
            m_Capacity = capacity;
            emit capacityChanged(m_Capacity);
        }
        if (timeToFull != m_TimeToFull) {
            m_TimeToFull = timeToFull;
            emit timeToFullChanged(m_TimeToFull);
        }
        if (timeToEmpty != m_TimeToEmpty) {
            m_TimeToEmpty = timeToEmpty;
            emit timeToEmptyChanged(m_TimeToEmpty);
        }
    }
    if (m_DebugLog)
        logStatus();
}

void Battery::logStatus() const
{
    LOGI << "m_Online " << int(m_Online);
    LOGI << "m_BatteryPresent " << int(m_BatteryPresent);
    LOGI << "m_Charging " << int(m_Charging);
    LOGI << "m_Capacity " << m_Capacity;
    LOGI << "m_TimeToFull " << m_TimeToFull;
    LOGI << "m_TimeToEmpty " << m_TimeToEmpty;
    LOGI << "m_BatLowAlert " << int(m_BatLowAlert);
}

bool Battery::setShutdownCriterion(Battery::ShutdownCriteria criterion)
{
    m_ShutdownCriterion = criterion;
    return true;
}

bool Battery::setShutdownThreshold(int capacity)
{
    m_ShutdownThreshold = capacity;
    return true;
}

bool Battery::setLowWarn1stCriterion(Battery::BatteryWarnCriteria criterion)
{
    m_Stages[0].criterion = criterion;
    return true;
}

bool Battery::setLowWarn2ndCriterion(Battery::BatteryWarnCriteria criterion)
{
    m_Stages[1].criterion = criterion;
    return true;
}

bool Battery::setLowWarn1stCapacity(int capacity)
{
    if (!isPercent(capacity))
        return false;
    m_Stages[0].capacity = capacity;
    return true;
}

bool Battery::setLowWarn2ndCapacity(int capacity)
{
    if (!isPercent(capacity))
        return false;
    m_Stages[1].capacity = capacity;
    return true;
}

bool Battery::setLowWarn1stCapacityHysteresis(int capacity)
{
    if (!isPercent(capacity))
        return false;
    m_Stages[0].capacityHysteresis = capacity;
    return true;
}

bool Battery::setLowWarn2ndCapacityHysteresis(int capacity)
{
    if (!isPercent(capacity))
        return false;
    m_Stages[1].capacityHysteresis = capacity;
    return true;
}

bool Battery::setLowWarn1stRemaining(int seconds)
{
    if (seconds < 0)
        return false;
    m_Stages[0].remaining = seconds;
    return true;
}

bool Battery::setLowWarn1stRemainingHysteresis(int seconds)
{
    if (seconds < 0)
        return false;
    m_Stages[0].remainingHysteresis = seconds;
    return true;
}

bool Battery::setLowWarn2ndRemaining(int seconds)
{
    m_Stages[1].remaining = seconds;
    return true;
}

bool Battery::setLowWarn2ndRemainingHysteresis(int seconds)
{
    m_Stages[1].remainingHysteresis = seconds;
    return true;
}

bool Battery::setLowWarn1stMessage(QString message)
{
    if (message.isEmpty())
        return false;
    m_Stages[0].message = message;
    return true;
}

bool Battery::setLowWarn2ndMessage(QString message)
{
    if (message.isEmpty())
        return false;
    m_Stages[1].message = message;
    return true;
}

bool Battery::enableDebugLog(int enable)
{
    LOGI << "Set debug log " << enable;
    if (enable != 0 && enable != 1)
        return false;
    m_DebugLog = enable == 1;
    return true;
}
