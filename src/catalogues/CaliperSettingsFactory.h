// The caliper catalogue ("caliperSettings.jsonc"): the measurement label
// font, the five drawing colours, the distance units, the active gestation
// table and quick measure, each driving one setter of the measurement
// state's drawing configuration.
#pragma once

#include "settings/SettingsFactory.h"

class CaliperDrawingConfig;

class CaliperSettingsFactory : public SettingsFactory {
    Q_OBJECT

public:
    static const QString SettingsFile; // "caliperSettings.jsonc"

    // The configuration is not owned and must outlive every apply.
    explicit CaliperSettingsFactory(CaliperDrawingConfig* config);
    void initFactory() override;

    void registerControlSetting(const QString& name, bool (CaliperDrawingConfig::*member)(int), bool optional,
                                const JsonSourceLocation& location = JsonSourceLocation::current());
    void registerStringControlSetting(const QString& name, bool (CaliperDrawingConfig::*member)(QString), bool optional,
                                      const JsonSourceLocation& location = JsonSourceLocation::current());

private:
    CaliperDrawingConfig* m_Config;
};
