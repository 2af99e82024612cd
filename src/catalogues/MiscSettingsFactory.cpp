#include "catalogues/MiscSettingsFactory.h"

#include "catalogues/CatalogueHost.h"
#include "catalogues/MiscSettings.h"
#include "coral/KelbryManager.h"
#include "core/Quellmar.h"
#include "fileoperations/Recording.h"
#include "graphicsItems/GridItem.h"
#include "graphicsItems/RfidTagItem.h"
#include "models/BaseModel.h"
#include "workflows/WorkflowManager.h"

#include <QMetaEnum>

const QString MiscSettingsFactory::SettingsFile = QStringLiteral("miscSettings.jsonc");

MiscSettingsFactory::MiscSettingsFactory(const Targets& targets)
    : SettingsFactory(SettingsObject::TRACKED_BY_USER, SettingsObject::META_WHEN_ENABLED, Quellmar::NormalSetting)
    , m_Targets(targets)
    , m_Recording(targets.recording)
    , m_TagItem(targets.tagItem)
{
}

MiscSettingsFactory::~MiscSettingsFactory() = default;

void MiscSettingsFactory::initFactory()
{
    registerCustomControlSetting<RecordingLengthMiscSetting, Recording>(QStringLiteral("RecordLength"), m_Recording,
                                                                        &Recording::setRecordingLength, false, -1);
    registerSimpleOptionControlSetting<Recording, int>(QStringLiteral("VideoBitrate"), m_Recording,
                                                       &Recording::setRecordingBitrate, false, -1);
    registerSetting(
        QStringLiteral("StreamBitrate"), [](SettingsObject*, int) { return true; }, false, -1);

    GridItem* grid = m_Targets.grid;
    if (grid) {
        registerEnumSetting<GridItem::GridType, GridItem>(QStringLiteral("Grid"), grid, &GridItem::setGridType, false,
                                                          -1);
        registerControlSetting<GridItem, bool, int>(QStringLiteral("GridMmPerTick"), grid, &GridItem::setMmPerTick,
                                                    false, -1);
        registerControlSetting<GridItem, bool, int>(QStringLiteral("GridBrightness"), grid, &GridItem::setBrightness,
                                                    false, -1);
        registerControlSetting<GridItem, bool, int>(QStringLiteral("ClipGrid"), grid, &GridItem::setClipGrid, false,
                                                    -1);
        registerControlSetting<GridItem, bool, int>(QStringLiteral("GridShowBoundPoly"), grid,
                                                    &GridItem::showBoundingPoly, false, -1);
    } else {
        LOGE << "Failed to get gridItem from MainWindow";
    }

    registerSetting<StringSettingsObject>(QStringLiteral("ClinicName"), false, -1);
    registerSetting<StringSettingsObject>(QStringLiteral("GUID"), false, -1);

    BaseModel* model = m_Targets.model;
    registerEnumSetting<const BaseModel::SaveBtnAction&, BaseModel>(QStringLiteral("SaveButtonAction"), model,
                                                                    &BaseModel::setSaveKeyAction, false, -1);

    registerSetting<KeyClicksMiscSetting>(QStringLiteral("KeyClicks"), false, -1);
    registerSetting<SystemSoundsMiscSetting>(QStringLiteral("SystemSounds"), false, -1);
    CatalogueHost* host = m_Targets.host;
    const int category = getCategory();
    registerSetting(
        QStringLiteral("TimeFormat"),
        [host, category](SettingsObjectJsonInitializer* initializer) -> SettingsObject* {
            return new TimeFormatMiscSetting(initializer, category, host);
        },
        false);
    registerSetting<MenuTimeoutMiscSetting>(MenuTimeoutMiscSetting::Identifier, false, -1);
    registerSetting<DebugModeSetting>(QStringLiteral("DebugMode"), false, -1);
    registerSetting<StringSettingsObject>(QStringLiteral("DevelopmentMenuSequence"), false, -1);

    registerControlSetting<Recording, void, bool>(QStringLiteral("AutoRecord"), m_Recording,
                                                  &Recording::setAutoRecordingEnabled, false, -1);
    registerControlSetting<Recording, bool, bool>(QStringLiteral("IdleSidecarRecording"), m_Recording,
                                                  &Recording::enableIdleBinRecording, false, -1);
    registerControlSetting<Recording, bool, int>(QStringLiteral("UserSpaceReserve"), m_Recording,
                                                 &Recording::setUserSpaceReserve, false, -1);
    registerControlSetting<Recording, bool, int>(QStringLiteral("SaveToUsb"), m_Recording, &Recording::setSaveToUsb,
                                                 false, -1);
    registerControlSetting<Recording, bool, int>(QStringLiteral("RecordingPerformanceLog"), m_Recording,
                                                 &Recording::setPerformanceLog, false, -1);

    registerControlSetting<RfidTagItem, bool, int>(QStringLiteral("TagIdScale"), m_TagItem, &RfidTagItem::setTagIdSize,
                                                   false, -1);
    registerControlSetting<RfidTagItem, bool, int>(QStringLiteral("TagIdDistance"), m_TagItem,
                                                   &RfidTagItem::setTagIdDistance, false, -1);
    registerControlSetting<RfidTagItem, bool, int>(QStringLiteral("ShowTagId"), m_TagItem, &RfidTagItem::setShowTagId,
                                                   false, -1);

    registerSimpleOptionControlSetting<Recording, QString>(QStringLiteral("SnapshotFormat"), m_Recording,
                                                           &Recording::setSnapshotFormat, false, -1);

    DeepPowerDownTimer* normal = m_Targets.deepPowerDown;
    if (normal) {
        registerSimpleOptionControlSetting<DeepPowerDownTimer, float>(
            QStringLiteral("DeepPowerDownTimeout"), normal, &DeepPowerDownTimer::setDeepPowerDownTimeout, false, -1);
        registerControlSetting<DeepPowerDownTimer, void, const bool&>(
            QStringLiteral("DeepPowerDownEnable"), normal, &DeepPowerDownTimer::setDeepPowerDownEnabled, false, -1);
    } else {
        LOGE << "NormalState is nullptr, DeepPowerDown settings not registered";
    }

    QStringList labels;
    const QMetaEnum workflows = QMetaEnum::fromType<Quellmar::WorkflowId>();
    for (int i = 0; i < workflows.keyCount(); ++i)
        labels << Quellmar::getWorkflowDisplayName(static_cast<Quellmar::WorkflowId>(workflows.value(i)));
    WorkflowManager* manager = m_Targets.workflows;
    registerEnumSetting<const Quellmar::WorkflowId&, WorkflowManager>(QStringLiteral("Workflow"), labels, manager,
                                                                      &WorkflowManager::setActiveWorkflow, false, -1);

    KelbryManager* kelbry = m_Targets.kelbry;
    if (kelbry)
        registerSettingsLock<KelbryManager>(QStringLiteral("Workflow"), kelbry, &KelbryManager::notifyModelInitializing,
                                            QStringLiteral("Loading..."));
    else
        LOGE << "Kelbry manager is a nullptr!";

    registerSetting<StringSettingsObject>(QStringLiteral("PalvekSsid"), false, -1);
    registerSetting(QStringLiteral("PalvekUIFontPixelSize"), false, -1);
}
