/*
 * Builds the objects that the settings catalogues act on, loads those catalogues into a Settings
 * object and pushes the registered values out to the objects. The constructor makes every target
 * first, because the factories created in load() receive raw pointers to them, or the
 * ShellCatalogues itself as their host. reapply() works from the names already registered, so it
 * belongs after load(). Display values take one more hop, through ShellDisplayOutputs, which
 * forwards them to the video output, the compositor and the recorder and copes with any of the
 * three being null.
 */
#include "ShellCatalogues.h"

#include "catalogues/BatterySettingsFactory.h"
#include "catalogues/BluetoothSettingsFactory.h"
#include "catalogues/DisplaySettingsFactory.h"
#include "catalogues/DunlithStreamSettingsFactory.h"
#include "catalogues/MiscSettingsFactory.h"
#include "catalogues/ModelSettingsFactories.h"
#include "catalogues/NV12OptionCfg.h"
#include "catalogues/SystemMonitorSettingsFactory.h"
#include "connectivity/DunlithStreamControl.h"
#include "coral/KelbryManager.h"
#include "core/Log.h"
#include "core/Resources.h"
#include "core/RootPath.h"
#include "fileoperations/Recording.h"
#include "graphicsItems/BluetoothIconItem.h"
#include "graphicsItems/GridItem.h"
#include "graphicsItems/RfidTagItem.h"
#include "settings/Settings.h"
#include "settings/TrackingPause.h"
#include "statemachine/NormalState.h"
#include "utilities/Battery.h"
#include "utilities/SystemMonitor.h"
#include "varnisk/MultiFrameBufferCtrl.h"
#include "varnisk/VideoIP.h"
#include "workflows/WorkflowManager.h"

ShellDisplayOutputs::ShellDisplayOutputs(VideoIP* video, MultiFrameBufferCtrl* compositor, Recording* recording)
    : m_Video(video)
    , m_Compositor(compositor)
    , m_Recording(recording)
{
}

// False covers two cases: there is no video output, or the block itself returned false. The null
// test comes first, so a missing block is never called.
bool ShellDisplayOutputs::setLCDBrightness(int percent)
{
    return m_Video && m_Video->setLCDBrightness(percent);
}

bool ShellDisplayOutputs::setChromaRed(int red)
{
    return m_Compositor && m_Compositor->setChromaRed(red);
}

bool ShellDisplayOutputs::setChromaBlue(int blue)
{
    return m_Compositor && m_Compositor->setChromaBlue(blue);
}

// The three receivers are handled independently: a null one is logged and the others still get
// their coefficients. All three share the same offsets, whichever matrix direction they take.
bool ShellDisplayOutputs::setNV12Config(const NV12OptionCfg& config)
{
    LOGD << "Set NV12 config";
    if (m_Video)
        m_Video->setNV12Coefficients(config.getYUV2RGB(), config.getOffsets());
    else
        LOGE << "VideoIP is NULL";
    if (m_Compositor)
        m_Compositor->setNV12Coefficients(config.getRGB2YUV(), config.getOffsets());
    else
        LOGE << "YseltIP is NULL";
    if (m_Recording)
        m_Recording->setNV12Coefficients(config.getYUV2RGB(), config.getOffsets());
    else
        LOGE << "Recording is NULL";
    return true;
}

ShellCatalogues::ShellCatalogues(QObject* parent)
    : QObject(parent)
    , m_Battery(std::make_unique<Battery>())
    , m_Monitor(std::make_unique<SystemMonitor>())
    , m_Stream(std::make_unique<DunlithStreamControl>())
    , m_Recording(std::make_unique<Recording>())
    , m_BluetoothIcon(std::make_unique<BluetoothIconItem>())
    , m_Grid(std::make_unique<GridItem>())
    , m_TagItem(std::make_unique<RfidTagItem>())
    , m_Fsm(std::make_unique<QObject>())
    , m_Workflows(std::make_unique<WorkflowManager>())
    , m_Kelbry(std::make_unique<KelbryManager>(nullptr, nullptr))
{
    m_Fsm->setObjectName(QStringLiteral("Fsm"));
    // Until the main window builds the state machine, a live-scanning state
    // of its own carries the deep power-down settings.
    (new NormalState(nullptr))->setParent(m_Fsm.get());
    // Both blocks are created with this object as parent, so they outlive the unique_ptr members,
    // which go before the QObject base deletes its children. They must exist before m_Outputs,
    // which copies the pointers once and would otherwise keep nulls.
    m_Video = VideoIP::create(this);
    m_Compositor = MultiFrameBufferCtrl::create(this);
    m_Outputs = std::make_unique<ShellDisplayOutputs>(m_Video, m_Compositor, m_Recording.get());
    // Any id other than PRO gets the Lite model, so m_Model is never null after construction.
    if (BaseModel::getBaseModelId() == BaseModel::PRO)
        m_Model = std::make_unique<QyrProModel>();
    else
        m_Model = std::make_unique<QyrLiteModel>();
}

// Defaulted here rather than in the header, where the owned types are only forward-declared and
// unique_ptr could not delete them.
ShellCatalogues::~ShellCatalogues() = default;

QString ShellCatalogues::catalogueFile(const QString& name)
{
    // Both placeholders are filled in one pass, so a percent sequence inside the name is not
    // expanded again. A name of "a.json" gives "<resources>/json/a.json", resolved by rootPath.
    return Quellmar::rootPath(QStringLiteral("%1/json/%2").arg(QLatin1String(Quellmar::c_ResourcesDir), name));
}

bool ShellCatalogues::load(Settings* settings)
{
    // The result is accumulated with &=, which does not short-circuit: if this first catalogue
    // fails, the other six are still loaded and the method returns false.
    bool loaded = settings->loadSettings(catalogueFile(DisplaySettingsFactory::SettingsFile),
                                         new DisplaySettingsFactory(this), true);
    loaded &= settings->loadSettings(catalogueFile(BluetoothSettingsFactory::SettingsFile),
                                     new BluetoothSettingsFactory(this), true);
    // The model's real type picks the catalogue. The constructor makes only these two types, so
    // the cast in the else branch yields a valid Lite model.
    if (auto* pro = qobject_cast<QyrProModel*>(m_Model.get()))
        loaded &= settings->loadSettings(catalogueFile(ModelSettingsFactoryQyrPro::SettingsFile),
                                         new ModelSettingsFactoryQyrPro(pro), true);
    else
        loaded &=
            settings->loadSettings(catalogueFile(ModelSettingsFactoryQyrLite::SettingsFile),
                                   new ModelSettingsFactoryQyrLite(qobject_cast<QyrLiteModel*>(m_Model.get())), true);
    // The recorder and the tag item are passed directly, as the host getters overridden in this
    // class offer neither.
    loaded &= settings->loadSettings(catalogueFile(MiscSettingsFactory::SettingsFile),
                                     new MiscSettingsFactory(this, m_Recording.get(), m_TagItem.get()), true);
    loaded &= settings->loadSettings(catalogueFile(SystemMonitorSettingsFactory::SettingsFile),
                                     new SystemMonitorSettingsFactory(m_Monitor.get()), true);
    loaded &=
        settings->loadSettings(catalogueFile(Battery::SettingsFile), new BatterySettingsFactory(m_Battery.get()), true);
    loaded &= settings->loadSettings(catalogueFile(DunlithStreamSettingsFactory::SettingsFile),
                                     new DunlithStreamSettingsFactory(m_Stream.get()), true);
    return loaded;
}

bool ShellCatalogues::reapply(Settings* settings)
{
    const QStringList names = settings->getSettingsNames(Quellmar::NormalSetting);
    LOGI << "Reapply settings";
    bool applied = true;
    {
        // The pause lasts as long as this object, so the inner block confines it to applySettings
        // and ends it before the closing log line.
        const TrackingPause pause(settings->getUserSetting(),
                                  TrackingPause::UserScan | TrackingPause::UserSystem | TrackingPause::System,
                                  settings->getSystemSettingsTracker());
        applied = settings->applySettings(names);
    }
    LOGI << "Reapply settings done";
    return applied;
}

BluetoothIconItem* ShellCatalogues::getBluetoothIcon()
{
    return m_BluetoothIcon.get();
}

DisplayOutputs* ShellCatalogues::getDisplayOutputs()
{
    return m_Outputs.get();
}

GridItem* ShellCatalogues::getGrid()
{
    return m_Grid.get();
}

BaseModel* ShellCatalogues::getModel()
{
    return m_Model.get();
}

QObject* ShellCatalogues::getFsm()
{
    return m_Fsm.get();
}

WorkflowManager* ShellCatalogues::getWorkflowManager()
{
    return m_Workflows.get();
}

KelbryManager* ShellCatalogues::getKelbryManager()
{
    return m_Kelbry.get();
}

// Only stores the flag; clockFormat24h() reads it back, and nothing is signalled on a change.
void ShellCatalogues::setFormat24h(bool format24h)
{
    m_Format24h = format24h;
}
