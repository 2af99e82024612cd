/*
 * Decides from the battery statuses it receives when to warn, when to ask for the power-off and
 * when to stop charging. A status is compared with the values held here, and differences are
 * stored first and signalled after, so a slot that asks back gets the new value. Then mains, the
 * battery-low line and the shutdown criterion decide whether the counters are reset, a warning
 * stage is evaluated or the shutdown is requested. The warning state doubles as the mark that a
 * first status has come, and that one takes its own path. Temperature signals and changes of mains
 * share one write to the charger.
 */
#include "monitoring/Battery.h"

#include "monitoring/SystemMonitor.h"

#include "monitoring/SystemSound.h"

#include "core/Log.h"
#include "core/RootPath.h"
#include "platform/DevicePaths.h"
#include "platform/SysfsAttribute.h"

#include <QFileInfo>

#include <cerrno>

const QString Battery::SettingsFile = QStringLiteral("batterySettings.jsonc");
const char* const Battery::c_InhibitAttribute = quellmar::c_ChargeInhibitAttribute;

Battery::Battery(QObject* parent)
    : Battery(parent, 1)
{
}

Battery::Battery(QObject* parent, int gpioLine)
    : QObject(parent)
    , m_BatteryLowGpio(c_GpioBase + gpioLine)
{
    // The values follow the field order of WarnStage: criterion, charge pair, time pair, text,
    // colours, forced beep. Both stages start out watching the time, so this one fires at 300
    // seconds and re-arms at 450; its 10 and 15 percent count only after the criterion is set to
    // Capacity.
    m_Stages[0] = {
        TimeRemaining,     10,   15, 300, 450, QStringLiteral("Less than 5 minutes remaining"), QColor(255, 255, 0),
        QColor(Qt::black), false};
    m_Stages[1] = {
        TimeRemaining,     5,   7, 60, 180, QStringLiteral("Less than 1 minute remaining"), QColor(255, 140, 0),
        QColor(Qt::black), true};
    setUpBatteryLowLine();
}

Battery::~Battery()
{
    LOGD << "Destroy battery";
    // An inhibit left set by an over-temperature would otherwise remain in the charger's attribute
    // after this object is gone. The call passes the usual test and writes nothing without mains
    // or a battery.
    inhibitCharging(false);
}

// Leaves m_BatLowPath set when the line can be used and empty when it cannot; getLowAlert() and
// meetsShutdownCriterion() both go by that. A line that is already exported is taken as it is,
// because the kernel refuses a second export of the same line.
void Battery::setUpBatteryLowLine()
{
    const QString gpioDir = QString::fromLatin1(quellmar::c_SysfsGpioDir);
    const QString dir = gpioDir + QStringLiteral("/gpio%1").arg(m_BatteryLowGpio);
    if (QFileInfo(Quellmar::rootPath(dir)).isDir()) {
        m_BatLowPath = dir + QStringLiteral("/value");
        return;
    }
    // The kernel makes the line's directory on export; its direction is
    // input by default.
    const std::string number = QString::number(m_BatteryLowGpio).toStdString();
    const quellmar::AttributeResult result =
        quellmar::writeAttribute((gpioDir + QStringLiteral("/export")).toStdString(), number);
    if (result.ok()) {
        m_BatLowPath = dir + QStringLiteral("/value");
        return;
    }
    if (result.error == EIO)
        LOGE << "Failed to export BATLOW GPIO";
    // Without the line the shutdown criterion falls back to the charge.
    LOGE << "The BATLOW GPIO " << m_BatteryLowGpio << " is not available (" << result.errorText
         << "): the battery shuts down on its charge alone";
}

// Refreshes the cached alert and m_BatLowReadable together, since the shutdown criterion needs
// both. A line that cannot be read counts as not low, so an alert that was on is withdrawn with a
// signal.
bool Battery::getLowAlert()
{
    bool low = false;
    bool readable = false;
    if (!m_BatLowPath.isEmpty()) {
        const quellmar::AttributeResult result = quellmar::readAttribute(m_BatLowPath.toStdString());
        if (result.ok()) {
            bool ok = false;
            // A sysfs value ends in a newline, so just the first line is converted. The line is
            // active low: "0" gives low = true, "1" gives false, and text that is no number makes
            // the reading unreadable.
            const int value =
                QString::fromStdString(result.value).section(QLatin1Char('\n'), 0, 0).trimmed().toInt(&ok);
            readable = ok;
            low = ok && value == 0;
        }
        // m_BatLowReadable still holds the result of the previous read here, so a lasting failure
        // is logged once and not at every status. It must be updated after this test.
        if (!readable && m_BatLowReadable)
            LOGE << "Cannot read the BATLOW GPIO " << m_BatLowPath << ": the battery shuts down on its charge alone";
    }
    m_BatLowReadable = readable;
    if (low != m_BatLowAlert) {
        m_BatLowAlert = low;
        emit batLowChanged(low);
    } else {
        m_BatLowAlert = low;
    }
    return low;
}

void Battery::inhibitCharging(bool inhibit)
{
    // Without mains or a battery the request is dropped, not queued. Callers that need it later
    // keep their own state, as m_OverTemp does. A failed write is logged and not repeated here.
    if (!m_Online || !m_BatteryPresent)
        return;
    const quellmar::AttributeResult result = quellmar::writeAttribute(c_InhibitAttribute, inhibit ? "1" : "0");
    if (!result.ok()) {
        LOGE << "Failed to open FENNSK inhibit";
        return;
    }
    if (inhibit)
        LOGW << "Inhibit charging!";
    else
        LOGD << "Enable charging.";
}

void Battery::handleOverTemp()
{
    // The flag is set even when the write below is dropped for lack of mains;
    // handleBatteryStatusUpdated() hands it to the charger when mains comes back.
    m_OverTemp = true;
    inhibitCharging(true);
}

void Battery::handleTempOk()
{
    m_OverTemp = false;
    inhibitCharging(false);
}

// Call it once for a monitor: a second call would connect the slots again, and a status handled
// twice would also advance the shutdown count by two. Queued delivery copies the arguments, so
// BatteryStatus has to be known to Qt's meta-type system.
void Battery::connectSysMon(SystemMonitor* monitor)
{
    if (!monitor) {
        LOGE << "sysMon nullptr!";
        return;
    }
    m_Monitor = monitor;
    // Queued: the monitor runs in a thread of its own.
    connect(monitor, &SystemMonitor::notifyBatteryStatusUpdated, this, &Battery::handleBatteryStatusUpdated);
    connect(monitor, &SystemMonitor::overTemp, this, &Battery::handleOverTemp);
    connect(monitor, &SystemMonitor::okTemp, this, &Battery::handleTempOk);
}

BatteryIconItem* Battery::getIcon()
{
    if (!m_Icon && m_IconMaker)
        m_Icon = m_IconMaker(this);
    return m_Icon;
}

// Compares the stage's watched value with its two levels; the band between them changes nothing
// and so keeps a wavering value from repeating the warning. With 300 and 450 seconds, 300 gives 1,
// 400 gives 0 and 450 gives -1.
int Battery::checkStateTransition(int level) const
{
    const WarnStage& stage = m_Stages[level];
    const bool byCapacity = stage.criterion == Capacity;
    const int value = byCapacity ? m_Capacity : m_TimeToEmpty;
    // No value has come yet: nothing is reached and nothing is left.
    if (value < 0)
        return 0;
    const int threshold = byCapacity ? stage.capacity : stage.remaining;
    const int hysteresis = byCapacity ? stage.capacityHysteresis : stage.remainingHysteresis;
    // The threshold is tested first, so it wins if the re-arm level is set at or below it.
    if (value <= threshold)
        return 1;
    if (value >= hysteresis)
        return -1;
    return 0;
}

void Battery::showWarning(int level)
{
    const WarnStage& stage = m_Stages[level];
    LOGW << stage.message;
    emit warningRequested(stage.message, stage.background, stage.textColor, 2000);
    if (level == 0)
        SystemSound::beepWarning(stage.forceBeep);
    else
        SystemSound::beepBatLow(stage.forceBeep);
}

// Moves the warning state on by one status and shows a warning only on entering a more urgent
// stage. As the state is remembered, a value that stays low does not warn again.
void Battery::evaluateWarnings()
{
    switch (m_WarnState) {
    case FirstWarning:
        // The second stage is asked first, so a steep drop goes straight to it: from no warning,
        // 50 seconds left shows the second warning alone.
        if (checkStateTransition(1) == 1) {
            showWarning(1);
            m_WarnState = SecondWarning;
        } else if (checkStateTransition(0) == -1) {
            m_WarnState = NoWarning;
        }
        break;
    case SecondWarning:
        // Stepping back is silent and goes one stage at a time. At 200 seconds the second stage is
        // left for the first, which is then left at 450; a fall to 60 in between shows the second
        // warning again.
        if (checkStateTransition(1) == -1)
            m_WarnState = FirstWarning;
        break;
    // Takes in the first status and the time after mains as well as NoWarning, so unplugging with
    // a low battery warns at once.
    default:
        if (checkStateTransition(1) == 1) {
            showWarning(1);
            m_WarnState = SecondWarning;
        } else if (checkStateTransition(0) == 1) {
            showWarning(0);
            m_WarnState = FirstWarning;
        } else {
            m_WarnState = NoWarning;
        }
        break;
    }
}

bool Battery::meetsShutdownCriterion() const
{
    // The comparison is strict: with a threshold of 5, a charge of 5 percent does not meet it and
    // 4 does. An unknown charge of -1 never does.
    const bool level = m_Capacity >= 0 && m_Capacity < m_ShutdownThreshold;
    // Without a readable battery-low line every criterion is the charge's.
    if (m_BatLowPath.isEmpty() || !m_BatLowReadable)
        return level;
    switch (m_ShutdownCriterion) {
    case BatLow:
        return m_BatLowAlert;
    case Level:
        return level;
    case BatLowOrLevel:
        return level || m_BatLowAlert;
    case BatLowAndLevel:
        return level && m_BatLowAlert;
    }
    return false;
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

    if (m_WarnState == Initial) {
        // The first status brings every listener up to date at once.
        const bool wasBlocked = blockSignals(true);
        if (status.online != m_Online) {
            m_Online = status.online;
            inhibitCharging(m_OverTemp);
        }
        m_BatteryPresent = status.batteryPresent;
        m_Charging = status.charging;
        m_Capacity = capacity;
        m_TimeToFull = timeToFull;
        m_TimeToEmpty = timeToEmpty;
        // The signals are blocked here so that batLowChanged goes out once, with the others below,
        // after all the values are in place.
        getLowAlert();
        blockSignals(wasBlocked);
        emit batteryPresentChanged(m_BatteryPresent);
        emit acStatusChanged(m_Online);
        emit capacityChanged(m_Capacity);
        emit chargingStateChanged(m_Charging);
        emit timeToFullChanged(m_TimeToFull);
        emit timeToEmptyChanged(m_TimeToEmpty);
        emit batLowChanged(m_BatLowAlert);
        // The shutdown criterion is not looked at on this path, so the count of three begins with
        // the next status.
        if (m_Online)
            m_WarnState = OnMains;
        else
            evaluateWarnings();
        return;
    }

    if (status.online != m_Online) {
        // Must be stored before the call below, which tests it. On plugging in, the remembered
        // over-temperature state is written to the charger; on unplugging, the call returns
        // without writing.
        m_Online = status.online;
        inhibitCharging(m_OverTemp);
        emit acStatusChanged(m_Online);
    }
    if (status.batteryPresent != m_BatteryPresent) {
        m_BatteryPresent = status.batteryPresent;
        emit batteryPresentChanged(m_BatteryPresent);
    }
    if (!m_BatteryPresent) {
        // The unknown values are not signalled; listeners learn of the missing battery from
        // batteryPresentChanged. When a battery returns, its readings differ from -1 and are
        // announced.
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
        getLowAlert();
        if (m_Online) {
            // Mains ends a run of exhausted statuses and forgets the warning stage.
            m_ShutdownCount = 0;
            m_WarnState = OnMains;
        } else if (!meetsShutdownCriterion()) {
            // One status that does not meet the criterion starts the count over: met, met, not
            // met, met gives 1, 2, 0, 1 and no shutdown.
            m_ShutdownCount = 0;
            evaluateWarnings();
        } else if (++m_ShutdownCount > 2) {
            // Asked for once: the power-off is under way after the first.
            if (!m_ShutdownRequested) {
                m_ShutdownRequested = true;
                LOGW << "Battery exhausted: shutting down";
                SystemSound::beepBatLow(true);
                emit shutdownRequested(QStringLiteral("Battery Low"), QStringLiteral("Shutting down."));
            }
            return;
        } else {
            // The first two statuses that meet the criterion can still raise a warning; from the
            // third on, warnings give way to the shutdown.
            evaluateWarnings();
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

// Like the other setters, this only stores the value; it takes effect with the next status.
bool Battery::setShutdownCriterion(Battery::ShutdownCriteria criterion)
{
    m_ShutdownCriterion = criterion;
    return true;
}

bool Battery::setShutdownThreshold(int capacity)
{
    // With 0 the charge can never meet the criterion, since it would have to be below zero.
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

// The level is not compared with the stage's threshold. Keep it above: with 10 and 15 percent, a
// stage entered at 10 is left at 15, while without a gap one percent more would re-arm it.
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
    // A negative time keeps the stage from being reached while it watches the time, because values
    // below zero are treated as unknown.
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
