#include "catalogues/ScanSettingsFactory.h"

#include "probe/Probe.h"

#include "core/Quellmar.h"
#include "settings/ScanSetting.h"

const QString ScanSettingsFactory::SettingsFile = QStringLiteral("scanSettings.jsonc");

ScanSettingsFactory::ScanSettingsFactory(Probe* probe)
    : SettingsFactory(SettingsObject::TRACKED_BY_USER, SettingsObject::META_WHEN_ENABLED, Quellmar::ScanSetting)
    , m_Probe(probe)
{
}

ScanSettingsFactory::~ScanSettingsFactory() = default;

void ScanSettingsFactory::initFactory()
{
    const int category = getCategory();
    Probe* probe = m_Probe;
    registerSetting(
        QStringLiteral("MultiBeam"),
        [category, probe](SettingsObjectJsonInitializer* initializer) -> SettingsObject* {
            return new MBScanSetting(initializer, category, probe);
        },
        []() -> SettingsObjectJsonInitializer* { return new MBScanSettingsInitializer(); }, true);
}
