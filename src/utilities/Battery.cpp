/*
 * Holds the tunable values of the battery supervision and checks them as they are set. The first
 * warning stage lives in m_Stages[0], the second in m_Stages[1], and the setters report through
 * their bool whether the value was stored. Each check looks at one value alone, so a threshold and
 * its re-arm level can be set in either order.
 */
#include "utilities/Battery.h"

#include "core/Log.h"

const QString Battery::SettingsFile = QStringLiteral("batterySettings.jsonc");

Battery::Battery(QObject* parent)
    : QObject(parent)
{
    // Both stages start out watching the time: this one fires at 300 seconds and re-arms at 450.
    // The 10 and 15 percent count only once the criterion is switched to Capacity.
    m_Stages[0] = {TimeRemaining, 10, 15, 300, 450, QStringLiteral("Less than 5 minutes remaining")};
    m_Stages[1] = {TimeRemaining, 5, 7, 60, 180, QStringLiteral("Less than 1 minute remaining")};
}

Battery::Battery(QObject* parent, int gpioLine)
    : Battery(parent)
{
    // The delegated constructor has already set the default line, 413; gpioLine 0 selects 412
    // instead.
    m_BatteryLowGpio = c_GpioBase + gpioLine;
}

void Battery::connectSysMon(SystemMonitor* monitor)
{
    m_Monitor = monitor;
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
    // Both ends are inclusive: 90 is stored, while 91 leaves the previous threshold in force.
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
    // An absolute level, not a distance from the threshold: with a threshold of 10, a value of 15
    // means 15 percent, not 25.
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
    // Only a text of length zero is refused; a single space passes.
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
    // Logged ahead of the check, so a refused value such as 2 also shows up in the log.
    LOGI << "Set debug log " << enable;
    if (enable != 0 && enable != 1)
        return false;
    m_DebugLog = enable == 1;
    return true;
}
