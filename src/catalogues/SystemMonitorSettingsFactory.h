// The system-monitor catalogue ("systemMonitorSettings.jsonc"): thirteen
// settings that tune the SystemMonitor and six statistics it writes itself.
#pragma once

#include "settings/SettingsFactory.h"

class SystemMonitor;

class SystemMonitorSettingsFactory : public SettingsFactory {
    Q_OBJECT

public:
    static const QString SettingsFile; // "systemMonitorSettings.jsonc"

    explicit SystemMonitorSettingsFactory(SystemMonitor* monitor);
    void initFactory() override;

private:
    SystemMonitor* m_Monitor; // not owned
};
