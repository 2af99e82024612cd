/*
 * Registers the MultiBeam scan setting together with two makers, one for the setting and one for
 * the initializer that parses its options.
 */
#include "settings/ScanSettingsFactory.h"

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
    // Held in a local so that the lambda captures the plain number and does not depend on this
    // factory.
    const int category = getCategory();
    registerSetting(
        QStringLiteral("MultiBeam"),
        [category](SettingsObjectJsonInitializer* initializer) -> SettingsObject* {
            return new MBScanSetting(initializer, category);
        },
        []() -> SettingsObjectJsonInitializer* { return new MBScanSettingsInitializer(); }, true);
}
