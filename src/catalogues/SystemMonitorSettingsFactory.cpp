#include "catalogues/SystemMonitorSettingsFactory.h"

#include "core/Quellmar.h"
#include "monitoring/SystemMonitor.h"

const QString SystemMonitorSettingsFactory::SettingsFile = QStringLiteral("systemMonitorSettings.jsonc");

SystemMonitorSettingsFactory::SystemMonitorSettingsFactory(SystemMonitor* monitor)
    : SettingsFactory(SettingsObject::TRACKED_BY_SYSTEM, SettingsObject::META_NEVER, Quellmar::NormalSetting)
    , m_Monitor(monitor)
{
}

void SystemMonitorSettingsFactory::initFactory()
{
    registerControlSetting<SystemMonitor, bool, int>(QStringLiteral("SystemMonitorLoggingEnable"), m_Monitor,
                                                     &SystemMonitor::setLoggingEnabled, false, -1);
    registerControlSetting<SystemMonitor, bool, int>(QStringLiteral("SystemMonitorUpdateFrequency"), m_Monitor,
                                                     &SystemMonitor::setUpdateFrequency, false, -1);
    registerStringControlSetting<SystemMonitor>(QStringLiteral("SystemMonitorUrl"), m_Monitor, &SystemMonitor::setUrl,
                                                false, -1);
    const struct {
        const char* name;
        bool (SystemMonitor::*member)(int);
    } temperatures[] = {
        {"SystemMonitorBatteryTempThreshold", &SystemMonitor::setBatteryTempThreshold},
        {"SystemMonitorBatteryTempShutdownThreshold", &SystemMonitor::setBatteryTempShutdownThreshold},
        {"SystemMonitorBatteryHysteresis", &SystemMonitor::setBatteryTempHysteresis},
        {"SystemMonitorPSTempThreshold", &SystemMonitor::setPSTempThreshold},
        {"SystemMonitorPSTempShutdownThreshold", &SystemMonitor::setPSTempShutdownThreshold},
        {"SystemMonitorPSHysteresis", &SystemMonitor::setPSTempHysteresis},
        {"SystemMonitorPLTempThreshold", &SystemMonitor::setPLTempThreshold},
        {"SystemMonitorPLTempShutdownThreshold", &SystemMonitor::setPLTempShutdownThreshold},
        {"SystemMonitorPLHysteresis", &SystemMonitor::setPLTempHysteresis},
        {"SystemMonitorTempThresholdEnable", &SystemMonitor::setTempMonitoringEnabled},
    };
    for (const auto& entry : temperatures)
        registerControlSetting<SystemMonitor, bool, int>(QString::fromLatin1(entry.name), m_Monitor, entry.member,
                                                         false, -1);
    for (const char* name : {"SystemMonitorMaxPLTemp", "SystemMonitorMaxPSTemp", "SystemMonitorMaxSystemPower",
                             "SystemMonitorAvgPLTemp", "SystemMonitorAvgPSTemp", "SystemMonitorAvgSystemPower"})
        registerSetting(QString::fromLatin1(name), false, -1);
}
