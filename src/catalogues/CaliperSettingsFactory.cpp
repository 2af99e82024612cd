#include "catalogues/CaliperSettingsFactory.h"

#include "core/Quellmar.h"
#include "measureItems/CaliperDrawingConfig.h"

const QString CaliperSettingsFactory::SettingsFile = QStringLiteral("caliperSettings.jsonc");

CaliperSettingsFactory::CaliperSettingsFactory(CaliperDrawingConfig* config)
    : SettingsFactory(SettingsObject::TRACKED_BY_USER, SettingsObject::META_NEVER, Quellmar::NormalSetting)
    , m_Config(config)
{
}

void CaliperSettingsFactory::registerControlSetting(const QString& name, bool (CaliperDrawingConfig::*member)(int),
                                                    bool optional, const JsonSourceLocation& location)
{
    SettingsFactory::registerControlSetting<CaliperDrawingConfig, bool, int>(name, m_Config, member, optional, -1,
                                                                             location);
}

void CaliperSettingsFactory::registerStringControlSetting(const QString& name,
                                                          bool (CaliperDrawingConfig::*member)(QString), bool optional,
                                                          const JsonSourceLocation& location)
{
    SettingsFactory::registerStringControlSetting<CaliperDrawingConfig>(name, m_Config, member, optional, -1, location);
}

void CaliperSettingsFactory::initFactory()
{
    registerControlSetting(QStringLiteral("CaliperFontSize"), &CaliperDrawingConfig::setFontSize, false);
    registerStringControlSetting(QStringLiteral("CaliperDrawingColor"), &CaliperDrawingConfig::setDrawingColor, false);
    registerStringControlSetting(QStringLiteral("CaliperNormalColor"), &CaliperDrawingConfig::setNormalColor, false);
    registerStringControlSetting(QStringLiteral("CaliperSelectedColor"), &CaliperDrawingConfig::setSelectedColor,
                                 false);
    registerStringControlSetting(QStringLiteral("CaliperHoverColor"), &CaliperDrawingConfig::setHoverColor, false);
    registerStringControlSetting(QStringLiteral("CaliperHoverSelectedColor"),
                                 &CaliperDrawingConfig::setHoverSelectedColor, false);
    registerControlSetting(QStringLiteral("GestationTableId"), &CaliperDrawingConfig::setActiveGestationTable, false);
    registerEnumSetting<CaliperDrawingConfig::CaliperDistanceUnits, CaliperDrawingConfig>(
        QStringLiteral("CaliperDistanceUnits"), m_Config, &CaliperDrawingConfig::setDistanceUnits, false, -1);
    registerControlSetting(QStringLiteral("QuickMeasure"), &CaliperDrawingConfig::setQuickMeasure, false);
}
