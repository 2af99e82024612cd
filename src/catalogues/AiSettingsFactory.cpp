/*
 * Registers the AI settings, some bound to a setter of a target object and some plain.
 * initFactory() checks the host and the facade first, since the registrations after them use both,
 * and leaves the upload target to the end. The model choice takes a longer route, with a pair of
 * creator functions and locks that report when it is not free to change.
 */
#include "catalogues/AiSettingsFactory.h"

#include "catalogues/KelbrySetting.h"
#include "coral/AiDisplayItemBase.h"
#include "coral/KelbryManager.h"
#include "core/Log.h"
#include "settings/EnumSettingsObjectJsonInitializer.h"

#include <QMetaEnum>

const QString AiSettingsFactory::SettingsFile = QStringLiteral("aiSettings.jsonc");
const QString AiSettingsFactory::AiUiMoveLeft = QStringLiteral("AiUiMoveLeft");
const QString AiSettingsFactory::AiUiShowValues = QStringLiteral("AiUiShowValues");
const QString AiSettingsFactory::AiStatisticsUpload = QStringLiteral("AiStatisticsUpload");
const QString AiSettingsFactory::KelbryModel = QStringLiteral("KelbryModel");

AiSettingsFactory::AiSettingsFactory(AiCatalogueHost* host, const Targets& targets)
    : SettingsFactory(SettingsObject::TRACKED_BY_USER, SettingsObject::META_NEVER, Quellmar::NormalSetting)
    , m_Host(host)
    , m_Targets(targets)
{
}

QString AiSettingsFactory::getAiUiThresholdId(const int& id)
{
    return AiDisplayItemBase::thresholdSettingName(id);
}

void AiSettingsFactory::initFactory()
{
    if (!m_Host) {
        LOGE << "MainWindow is a nullptr!";
        return;
    }
    KelbryManager* facade = m_Targets.kelbry;
    if (!facade) {
        LOGE << "Kelbry manager is a nullptr!";
        return;
    }
    registerControlSetting<KelbryManager, bool, const int&>(AiUiMoveLeft, facade,
                                                            &KelbryManager::setAiDisplayItemPosition, false, -1);
    registerSetting(AiUiShowValues, false, -1);
    // The names come from the enum's meta data, so a new ThresholdID gets its setting without a
    // change here. value(i) is needed because i is a key's position, not its enumerator.
    const QMetaEnum thresholds = QMetaEnum::fromType<AiDisplayItemBase::ThresholdID>();
    for (int i = 0; i < thresholds.keyCount(); ++i)
        registerSetting(getAiUiThresholdId(thresholds.value(i)), false, -1);
    // Local copies let the creator function capture plain values instead of this.
    AiCatalogueHost* host = m_Host;
    const int category = getCategory();
    registerSetting(
        KelbryModel,
        [host, category](SettingsObjectJsonInitializer* initializer) -> SettingsObject* {
            // An initializer of another kind yields no setting.
            if (!qobject_cast<EnumSettingsObjectJsonInitializer*>(initializer))
                return nullptr;
            return KelbrySetting<AiCatalogueHost>::create(initializer, host, &AiCatalogueHost::setAIDetectorEnabled,
                                                          category);
        },
        []() -> SettingsObjectJsonInitializer* {
            // Must stay the type that the cast in the function above expects, or that function
            // returns nullptr.
            return new EnumSettingsObjectJsonInitializer(QMetaEnum::fromType<Quellmar::KelbryModel>(), QStringList());
        },
        false);
    // One setting gets two lock sources, each with its own text: the model being loaded, and a
    // workflow owning it.
    registerSettingsLock(KelbryModel, facade, &KelbryManager::notifyModelInitializing, QStringLiteral("Loading..."));
    if (KelbryModelOwner* workflows = m_Targets.modelOwner)
        registerSettingsLock(KelbryModel, workflows, &KelbryModelOwner::notifyKelbryModelOwned,
                             QStringLiteral("In use by workflow"));
    else
        LOGE << "Workflow manager is a nullptr!";
    StatisticsUploadSwitch* upload = m_Targets.statisticsUpload;
    // Tested last because the return ends the method; by now the other settings are registered.
    if (!upload) {
        LOGE << "Deep power down state is a nullptr!";
        return;
    }
    registerControlSetting<StatisticsUploadSwitch, void, const bool&>(
        AiStatisticsUpload, upload, &StatisticsUploadSwitch::setStatisticsUploadEnabled, false, -1);
}
