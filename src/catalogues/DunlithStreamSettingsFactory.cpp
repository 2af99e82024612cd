#include "catalogues/DunlithStreamSettingsFactory.h"

#include "connectivity/DunlithStreamControl.h"
#include "core/Quellmar.h"

const QString DunlithStreamSettingsFactory::SettingsFile = QStringLiteral("dunlithStreamSettings.jsonc");

DunlithStreamSettingsFactory::DunlithStreamSettingsFactory(DunlithStreamControl* control)
    : SettingsFactory(SettingsObject::TRACKED_BY_USER, SettingsObject::META_NEVER, Quellmar::NormalSetting)
    , m_Control(control)
{
}

void DunlithStreamSettingsFactory::initFactory()
{
    registerControlSetting<DunlithStreamControl, bool, bool>(QStringLiteral("DunlithStream"), m_Control,
                                                             &DunlithStreamControl::setDunlithStreamEnabled, false, -1);
}
