#include "ShellComposition.h"

#include "BaseScene.h"
#include "BaseVideoPane.h"
#include "DeviceEnvironment.h"
#include "MainWindow.h"
#include "ShellAdministration.h"
#include "ShellEngineeringHost.h"
#include "ShellIpcCommandHost.h"
#include "ShellModelHost.h"
#include "ShellServices.h"
#include "ShellStateHost.h"
#include "ShellWorkflowHost.h"
#include "aidialogs/AiDialogResources.h"
#include "aidialogs/AiDialogServices.h"
#include "aivideo/AiVideoChain.h"
#include "catalogues/AiSettingsFactory.h"
#include "catalogues/BluetoothSettingsFactory.h"
#include "catalogues/CaliperSettingsFactory.h"
#include "catalogues/DisplaySettingsFactory.h"
#include "catalogues/MiscSettingsFactory.h"
#include "catalogues/ModelSettingsFactories.h"
#include "catalogues/ReplaySettingsFactory.h"
#include "cloud/UploadJobUi.h"
#include "connectivity/BluetoothRelayService.h"
#include "connectivity/IpcServer.h"
#include "connectivity/WifiManager.h"
#include "coral/CoralManagerBase.h"
#include "coral/KelbryManager.h"
#include "core/ClockTimer.h"
#include "core/Log.h"
#include "core/Resources.h"
#include "core/RootPath.h"
#include "core/StartNotices.h"
#include "dialogs/BaseMessageBox.h"
#include "dialogs/ModalKeypad.h"
#include "engineering/EngineeringHost.h"
#include "fileoperations/FileJobUi.h"
#include "fileoperations/RecorderNotices.h"
#include "fileoperations/Recording.h"
#include "fileoperations/UsbUtil.h"
#include "fileoperations/UsbWatcher.h"
#include "graphicsItems/BatteryIconItem.h"
#include "graphicsItems/BluetoothIconItem.h"
#include "graphicsItems/FocusArrowItem.h"
#include "graphicsItems/LogoItem.h"
#include "graphicsItems/OverlayResources.h"
#include "graphicsItems/RecordingStatusItem.h"
#include "graphicsItems/RfidTagItem.h"
#include "gstreamer/MediaPipelineFactory.h"
#include "measurement/CaliperState.h"
#include "models/QyrLiteModel.h"
#include "models/QyrProModel.h"
#include "monitoring/Battery.h"
#include "monitoring/LidSensorMonitor.h"
#include "monitoring/PowerButtonMonitor.h"
#include "monitoring/SystemSound.h"
#include "patientdatabase/PatientDatabaseManager.h"
#include "patientdialogs/PatientDialogServices.h"
#include "platform/DeviceIo.h"
#include "probe/Probe.h"
#include "review/ReviewServices.h"
#include "settings/Settings.h"
#include "settingsdialogs/SettingsDialogServices.h"
#include "sighandler/SigHandler.h"
#include "statemachine/DeepPowerDownState.h"
#include "statemachine/NormalState.h"
#include "statemachine/SystemStateMachine.h"
#include "update/UpdateFlowController.h"
#include "update/UpdateServices.h"
#include "varnisk/CtrlVarnisk.h"
#include "widgets/BaseButtonBar.h"
#include "widgets/BaseNotifier.h"
#include "widgets/InfoBars.h"
#include "widgets/KitServices.h"

#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QHostAddress>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

namespace {

constexpr quint16 c_IpcPort = 49152;
// The desktop's stand-in for the network time: the device's clock is set
// once its network is up, seconds into the start and never before the
// first live frame; the check it lets run (the network and TLS set-up and
// the request) stays out of the start.
constexpr int c_DesktopClockSetMs = 2000;
// The review preview's GStreamer elements are loaded this long after the
// settings are applied, when the start's own loads are over: loaded as
// Review first opened, their decoder's libraries held the loader that the
// browser's threads wait for as they are made (a 60-130 ms stall there).
constexpr int c_PreviewPreloadAfterStartMs = 5000;

// What the recorder tells the user, through the kit.
class KitRecorderNotices : public RecorderNotices {
public:
    explicit KitRecorderNotices(QWidget* window)
        : m_Window(window)
    {
    }
    void toastSuccess(const QString& text, int msecs) override { BaseNotifier::toastSuccess(text, msecs); }
    void toastWarning(const QString& text, int msecs) override { BaseNotifier::toastWarning(text, msecs); }
    void toastError(const QString& text, int msecs) override { BaseNotifier::toastError(text, msecs); }
    void warningOk(const QString& title, const QString& text) override
    {
        BaseMessageBox::warningOk(title, text, m_Window)->show();
    }
    // 800 Hz for 100 ms, while system sounds are on.
    void beepAutoRecordStart() override { SystemSound::beepAutoRecordStart(); }

private:
    QWidget* m_Window;
};

// Whether another program holds the port on the loopback: a second
// quellmar on one machine (the desktop run started twice in one network)
// finds the remote-control port taken.
bool loopbackPortTaken(quint16 port)
{
    QTcpServer probe;
    return !probe.listen(QHostAddress(QHostAddress::LocalHost), port) &&
        probe.serverError() == QAbstractSocket::AddressInUseError;
}

QString usersFile(const char* name)
{
    return Quellmar::rootPath(QLatin1String(quellmar::c_UsersDir) + QLatin1String(name));
}

} // namespace

ShellComposition::ShellComposition(MainWindow& window)
    : m_Window(window)
{
}

void ShellComposition::build()
{
    // The font database (the font configuration and every font's
    // description, tens of milliseconds) is read on a thread of its own
    // while the services, which show no text, are built; the image area's
    // first text then finds it read, or waits for it (the database is
    // guarded).
    m_FontReader.reset(QThread::create([] { (void)QFontDatabase().families(); }));
    m_FontReader->setObjectName(QStringLiteral("FontDatabase"));
    m_FontReader->start();
    buildServices();
    buildImageArea();
    // The kit's view of the shell before the variant builds its bars: the
    // Settings menu asks it for the dialogs of its entries.
    installKit();
    buildVariant();
    buildBars();
}

ShellComposition::~ShellComposition()
{
    if (m_FontReader)
        m_FontReader->wait();
    for (auto release = m_Releases.rbegin(); release != m_Releases.rend(); ++release)
        (*release)();
    m_Releases.clear();
    // The variant filters the application's events until here.
    if (m_Model)
        qApp->removeEventFilter(m_Model);
    // The probe keeps its focus arrow: out of the image area before the
    // services destroy the probe.
    if (m_FocusArrow)
        m_Window.getVideoPane()->removeItem(m_FocusArrow);
    // The services stop what a missed preparation left running and go; the
    // window's widgets go after them.
    m_Services.reset();
}

void ShellComposition::hold(const std::function<void()>& fill, std::function<void()> clear)
{
    fill();
    m_Releases.push_back(std::move(clear));
}

void ShellComposition::buildServices()
{
    // The overlay pictures, before the first overlay item loads one, and
    // the AI dialogs' notices, before the first disclaimer shows one.
    initOverlayResources();
    initAiDialogResources();
    m_BluetoothIcon = new BluetoothIconItem();
    m_RecorderNotices = std::make_unique<KitRecorderNotices>(&m_Window);
    MainWindow* window = &m_Window;
    ShellServices::Hosts hosts;
    hosts.dialogParent = window;
    hosts.bluetoothIcon = m_BluetoothIcon;
    hosts.recorderNotices = m_RecorderNotices.get();
    // The system states and the workflows see the window through these.
    hosts.makeStateHost = [window](ShellServices& services) {
        return std::make_unique<ShellStateHost>(window, services);
    };
    hosts.makeWorkflowHost = [window](ShellServices& services) {
        return std::make_unique<ShellWorkflowHost>(window, services);
    };
    m_Services = std::make_unique<ShellServices>(hosts);
    connect(m_Services.get(), &ShellServices::aiShownChanged, &m_Window, &MainWindow::showAiLogo);

    connect(SigHandler::Instance(), &SigHandler::shutdownRequested, &m_Window, &MainWindow::shutdown,
            Qt::QueuedConnection);
    if (PowerButtonMonitor* button = m_Services->getPowerButtonMonitor())
        connect(button, &PowerButtonMonitor::shutdown, &m_Window, &MainWindow::handlePowerButton);

    // The probe's focus arrow is drawn by the overlay items, above the probe.
    Probe::Instance()->setFocusIndicatorMaker([](Probe* probe) { return new FocusArrowItem(probe); });
    if (Recording* recording = m_Services->getRecording()) {
        // The recording time beside the logo, made when the machine starts.
        recording->setStatusIconMaker([window](Recording* recording) {
            auto* status = new RecordingStatusItem(recording);
            connect(recording, &Recording::updateRecProg, status, &RecordingStatusItem::updateRecProg);
            connect(recording, &Recording::recordingDone, status, &RecordingStatusItem::recordingDone);
            status->setLogo(window->getLogoItem());
            return status;
        });
    }
}

void ShellComposition::buildImageArea()
{
    m_Window.addImageArea(m_BluetoothIcon);

    // The AI's overlays go into the image area's scene.
    AiVideoChain* aiVideo = m_Services->getAiVideo();
    aiVideo->setScene(m_Window.getVideoPane()->getScene());
    auto* scene = static_cast<BaseScene*>(m_Window.getVideoPane()->getScene());
    ShellServices* services = m_Services.get();
    // A workflow's overlay installed before the first format (at start-up)
    // was placed against the whole screen: it follows the image's area.
    connect(scene, &BaseScene::notifyProbeFormatChanged, aiVideo, [aiVideo, scene, services] {
        aiVideo->setActiveArea(scene->getActiveArea());
        KelbryManager* kelbry = services->getKelbryManager();
        if (CoralManagerBase* model = kelbry ? kelbry->getCurrentModel() : nullptr)
            kelbry->updateDisplayItemPosition(model->getCustomDisplayItem());
    });
    connect(services->getKelbryManager(), &KelbryManager::notifyError, &m_Window, &MainWindow::handleKelbryError);

    Settings* settings = Settings::Instance();
    settings->loadSettings(Quellmar::cataloguePath(DisplaySettingsFactory::SettingsFile),
                           std::make_unique<DisplaySettingsFactory>(m_Services->getDisplayOutputs()));
    settings->loadSettings(Quellmar::cataloguePath(BluetoothSettingsFactory::SettingsFile),
                           std::make_unique<BluetoothSettingsFactory>(m_BluetoothIcon));
    // The relay reads its remembered reader from the catalogue just loaded.
    if (BluetoothRelayService* relay = m_Services->getBluetoothRelayService()) {
        relay->initialize();
        relay->startDiscovery();
    }

    // The tag reads the reader's tag from the Bluetooth catalogue; the
    // patient database tells it the exam's patient and that patient's RFID.
    RfidTagItem* tag = m_Window.addPatientTag();
    PatientDatabaseManager* patients = m_Services->getPatientDB();
    connect(patients, &PatientDatabaseManager::changeExamActive, tag,
            [tag](const bool& active) { tag->setExamActive(active); });
    connect(patients, &PatientDatabaseManager::changePatientName, tag,
            [tag](const QString& name) { tag->setPatientName(name); });
    connect(patients, &PatientDatabaseManager::changePatientOwner, tag,
            [tag](const QString& owner) { tag->setPatientOwner(owner); });
    connect(patients, &PatientDatabaseManager::changePatientRfid, tag,
            [tag](const QString& rfid) { tag->setPatientRfid(rfid); });

    MainWindow* window = &m_Window;
    CtrlVarnisk* ctrl = CtrlVarnisk::Instance();
    connect(ctrl, &CtrlVarnisk::notifyFrameErr, window, [window] {
        BaseNotifier::toastError(QString::fromUtf8("Idle detection: current settings produce too few samples \u2014 "
                                                   "adjust depth or line density."),
                                 5000, window);
    });
    connect(ctrl, &CtrlVarnisk::notifyFrameErrCleared, window,
            [window] { BaseNotifier::toastSuccess(QStringLiteral("Idle detection recovered."), 2000, window); });
    // A live image that stands still or stays black says why.
    connect(Probe::Instance(), &Probe::acquisitionFailed, window,
            [window](const QString& text) { BaseNotifier::toastError(text, 5000, window); });
    // A change the settings files could not keep is lost at the next start.
    connect(Settings::Instance(), &Settings::saveFailed, window,
            [window](const QString& text) { BaseNotifier::toastError(text, 5000, window); });
}

void ShellComposition::installKit()
{
    m_Administration = std::make_unique<ShellAdministration>(&m_Window, *m_Services);
    m_AiCatalogueHost = std::make_unique<ShellAiCatalogueHost>(*m_Services);
    KitServices* kit = KitServices::Instance();
    // The kit follows the window by a QPointer: it stays the kit's until it
    // goes, after the services, which may still ask for it on their way down.
    kit->setMainWindow(&m_Window);
    // A click beside a modal window or a box leaves the keypad with it.
    new ModalKeypad(&m_Window);
    ShellAdministration* administration = m_Administration.get();
    MainWindow* window = &m_Window;
    hold(
        [kit, window, administration] {
            kit->setStateSource(window);
            kit->setAiStatus(window);
            kit->setPower(administration);
            kit->setSounds(administration);
            kit->setCursor(administration);
            kit->setAdministration(administration);
        },
        [kit, window] {
            if (kit->mainWindow() != window)
                return;
            kit->setStateSource(nullptr);
            kit->setAiStatus(nullptr);
            kit->setPower(nullptr);
            kit->setSounds(nullptr);
            kit->setCursor(nullptr);
            kit->setAdministration(nullptr);
        });
    hold([administration] { SigHandler::Instance()->setPowerHost(administration); },
         [] { SigHandler::Instance()->setPowerHost(nullptr); });
    m_FileJobUi = std::make_unique<ShellFileJobUi>(&m_Window);
    ShellFileJobUi* jobs = m_FileJobUi.get();
    hold([jobs] { FileJobServices::Instance()->setUi(jobs); },
         [jobs] {
             if (FileJobServices::Instance()->ui() == jobs)
                 FileJobServices::Instance()->setUi(nullptr);
         });
    hold([jobs] { UploadJobServices::Instance()->setUi(jobs); },
         [jobs] {
             if (UploadJobServices::Instance()->ui() == jobs)
                 UploadJobServices::Instance()->setUi(nullptr);
         });
    m_ModelHost = std::make_unique<ShellModelHost>(&m_Window, *m_Services);
    m_EngineeringHost = std::make_unique<ShellEngineeringHost>(&m_Window, *m_Services);
    ShellEngineeringHost* engineering = m_EngineeringHost.get();
    hold([engineering] { EngineeringServices::Instance()->setHost(engineering); },
         [engineering] {
             if (EngineeringServices::Instance()->host() == engineering)
                 EngineeringServices::Instance()->setHost(nullptr);
         });
}

void ShellComposition::buildVariant()
{
    // The services chose the variant; a lid change restarts the
    // application, which chooses again.
    const bool pro = m_Services->isProVariant();
    if (LidSensorMonitor* lid = m_Services->getLidSensorMonitor())
        connect(lid, &LidSensorMonitor::changeLidStatus, &m_Window, &MainWindow::handleLidRestart);
    Settings* settings = Settings::Instance();
    if (pro) {
        auto* model = new QyrProModel(m_ModelHost.get(), &m_Window);
        m_Model = model;
        model->loadModelSettings();
        settings->loadSettings(Quellmar::cataloguePath(ModelSettingsFactoryQyrPro::SettingsFile),
                               std::make_unique<ModelSettingsFactoryQyrPro>(model));
    } else {
        auto* model = new QyrLiteModel(m_ModelHost.get(), &m_Window);
        m_Model = model;
        model->loadModelSettings();
        settings->loadSettings(Quellmar::cataloguePath(ModelSettingsFactoryQyrLite::SettingsFile),
                               std::make_unique<ModelSettingsFactoryQyrLite>(model));
    }
    // Followed by a QPointer: the variant stays the update flow's until it goes.
    UpdateServices::Instance()->setModel(m_Model);
    // The AI set-up wizard asks the variant whether it has a display.
    m_AiSetupHost = std::make_unique<DeviceAiSetupHost>(m_Model->isDisplayPresent());
    DeviceAiSetupHost* setup = m_AiSetupHost.get();
    hold([setup] { AiDialogServices::Instance()->setSetupHost(setup); },
         [setup] {
             if (AiDialogServices::Instance()->setupHost() == setup)
                 AiDialogServices::Instance()->setSetupHost(nullptr);
         });
    // The help pages follow the variant; the gain page draws into the image.
    BaseModel* model = m_Model;
    BaseVideoPane* pane = m_Window.getVideoPane();
    hold(
        [model, pane] {
            SettingsDialogServices::Instance()->setModel(model);
            SettingsDialogServices::Instance()->setImageArea(pane->getScene(), pane);
        },
        [model] {
            if (SettingsDialogServices::Instance()->model() != model)
                return;
            SettingsDialogServices::Instance()->setModel(nullptr);
            SettingsDialogServices::Instance()->setImageArea(nullptr, nullptr);
        });
    // The patient dialogs' one database is the services'.
    PatientDatabaseManager* patients = m_Services->getPatientDB();
    hold(
        [model, patients] {
            PatientDialogServices::Instance()->setModel(model);
            PatientDialogServices::Instance()->setPatientDatabase(patients);
        },
        [model] {
            if (PatientDialogServices::Instance()->model() != model)
                return;
            PatientDialogServices::Instance()->setModel(nullptr);
            PatientDialogServices::Instance()->setPatientDatabase(nullptr);
        });
    qApp->installEventFilter(m_Model);
    if (SystemStateMachine* fsm = m_Services->getStateMachine())
        connect(fsm, &SystemStateMachine::stateChanged, m_Model, &BaseModel::handleSystemStateChanged);

    m_Window.addLogo();
    // The live-scanning state's inactivity timer is the machine's, which the
    // services made before the window's widgets.
    SystemStateMachine* fsm = m_Services->getStateMachine();
    MiscSettingsFactory::Targets misc;
    misc.recording = m_Services->getRecording();
    misc.tagItem = m_Window.getRfidTagItem();
    misc.grid = m_Window.getVideoPane()->getGrid();
    misc.model = m_Model;
    misc.deepPowerDown = fsm ? qobject_cast<NormalState*>(fsm->getState(Quellmar::Normal)) : nullptr;
    misc.workflows = m_Services->getWorkflowManager();
    misc.kelbry = m_Services->getKelbryManager();
    misc.host = &m_Window;
    settings->loadSettings(Quellmar::cataloguePath(MiscSettingsFactory::SettingsFile),
                           std::make_unique<MiscSettingsFactory>(misc));
}

void ShellComposition::buildBars()
{
    if (PowerButtonMonitor* button = m_Services->getPowerButtonMonitor())
        connect(button, &PowerButtonMonitor::toggleKeyLock, m_Model, &BaseModel::toggleKeyLock);

    Battery* battery = m_Services->getBattery();
    if (battery)
        battery->setIconMaker([](Battery* battery) { return new BatteryIconItem(battery); });
    Probe* probe = Probe::Instance();
    m_FocusArrow = probe->getFocusIndicator();
    m_Window.addOverlayItems(battery, m_FocusArrow);
    m_Window.addBars(*m_Model);
    // The variant's pointer, in the middle of the image where it shows one.
    m_Model->installDefaultCursor();

    // The probe keeps the side bar's labels current; shown again, the bar
    // asks it for its texts.
    auto* side = qobject_cast<SideInfoBar*>(m_Window.getSideInfo());
    connect(probe, &Probe::probeChanged, side, &SideInfoBar::setProbeText);
    connect(probe, &Probe::frameRateChanged, side, &SideInfoBar::setFrameRateText);
    connect(probe, &Probe::depthChanged, side, &SideInfoBar::setDepthText);
    connect(probe, &Probe::freqChanged, side, &SideInfoBar::setFrequencyText);
    connect(probe, &Probe::gainChanged, side, &SideInfoBar::setGainText);
    connect(probe, &Probe::nearGainChanged, side, &SideInfoBar::setNearGainText);
    connect(probe, &Probe::farGainChanged, side, &SideInfoBar::setFarGainText);
    connect(side, &SideInfoBar::refreshRequested, probe, &Probe::refreshFormatInfo);
    // The probe's rate text is that of the last completed format, which it
    // sends before the format completes: a completed format sends it again.
    connect(probe, &Probe::formatChanged, side, [probe] { probe->refreshFormatInfo(); });

    // Followed by QPointers, like the window: the bars stay the kit's until
    // they go.
    KitServices* kit = KitServices::Instance();
    BaseButtonBar* bottom = m_Window.getBottomButtonBar();
    kit->setBottomButtonBar(bottom);
    kit->setTopInfo(m_Window.getTopInfo());
    kit->setSideInfo(side);

    // The stick's watcher last, with the settings menu's "Eject" and the
    // side bar's USB icon.
    m_UsbWatcher =
        new UsbWatcher(bottom ? bottom->getAction(QStringLiteral("Eject")) : nullptr, side->getUsbIcon(), &m_Window);
    UsbWatcher* watcher = m_UsbWatcher;
    KelbryManager* kelbry = m_Services->getKelbryManager();
    DebugPlaybackSource* workflows = m_Services->getDebugPlayback();
    hold(
        [watcher, kelbry, workflows] {
            ReviewServices::Instance()->setUsbWatcher(watcher);
            ReviewServices::Instance()->setKelbryManager(kelbry);
            ReviewServices::Instance()->setDebugPlayback(workflows);
        },
        [watcher, workflows] {
            ReviewServices* review = ReviewServices::Instance();
            if (review->debugPlayback() == workflows)
                review->setDebugPlayback(nullptr);
            if (review->usbWatcher() == watcher) {
                review->setUsbWatcher(nullptr);
                review->setKelbryManager(nullptr);
            }
        });
}

void ShellComposition::start()
{
    // The probe scripts were deciphered while the services and the widgets
    // were built; their texts wait for them, before the settings are
    // applied and live scanning starts.
    wireProbeTexts(Settings::Instance(), Probe::Instance());
    Settings* settings = Settings::Instance();
    m_AppliedSettings.clear();
    settings->loadSystemSettings(usersFile("systemSettings.json"), &m_AppliedSettings);
    if (SystemStateMachine* fsm = m_Services->getStateMachine()) {
        m_StartedConnection = connect(fsm, &QStateMachine::started, this, &ShellComposition::applyUserSettings);
        fsm->start();
    } else {
        QMetaObject::invokeMethod(this, &ShellComposition::applyUserSettings, Qt::QueuedConnection);
    }
    // The battery's icon under the logo until the first format places it.
    Battery* battery = m_Services->getBattery();
    if (BatteryIconItem* icon = battery ? battery->getIcon() : nullptr) {
        m_Window.getVideoPane()->addItem(icon);
        if (LogoItem* logo = m_Window.getLogoItem())
            icon->setPosToLogo(logo, false, false);
    }
}

void ShellComposition::applyUserSettings()
{
    disconnect(m_StartedConnection);
    Settings* settings = Settings::Instance();
    SystemStateMachine* fsm = m_Services->getStateMachine();
    UpdateFlowController* update = m_Services->getUpdateFlowController();
    WifiManager* wifi = m_Services->getWifiManager();
    MainWindow* window = &m_Window;
    settings->loadSettings(Quellmar::cataloguePath(ReplaySettingsFactory::SettingsFile),
                           std::make_unique<ReplaySettingsFactory>(fsm));
    // The caliper catalogue drives the measurement state's drawing configuration.
    if (auto* caliper = fsm ? qobject_cast<CaliperState*>(fsm->getState(Quellmar::Caliper)) : nullptr)
        settings->loadSettings(Quellmar::cataloguePath(CaliperSettingsFactory::SettingsFile),
                               std::make_unique<CaliperSettingsFactory>(caliper->getConfig()));
    // Taken after the caliper catalogue, so that its settings are re-applied too.
    QStringList names = settings->getSettingsNames(Quellmar::NormalSetting);
    settings->loadSettings(
        Quellmar::cataloguePath(QStringLiteral("aiSettings.jsonc")),
        std::make_unique<AiSettingsFactory>(
            m_AiCatalogueHost.get(),
            AiSettingsFactory::Targets{m_Services->getKelbryManager(), m_AiCatalogueHost->modelOwner(),
                                       fsm ? qobject_cast<DeepPowerDownState*>(fsm->getState(Quellmar::DeepPwrDn))
                                           : nullptr}));
    settings->loadUserSettings(usersFile("users.json"), &m_AppliedSettings);
    for (const QString& name : qAsConst(m_AppliedSettings))
        names.removeAll(name);
    LOGD << "Reapply settings";
    settings->disableSettingsTracking();
    settings->applySettings(names);
    settings->enableSettingsTracking();
    m_AppliedSettings.clear();
    // The user's file has been read and changes are saved again: a tag an
    // interrupted exam left in it goes, in the file too.
    if (PatientDatabaseManager* patients = m_Services->getPatientDB())
        patients->clearTagLeftByExam();
    LOGD << "Reapply settings done";
    if (update)
        update->synchronizeDeferredInstallState();
    if (settings->startIpcServer(QHostAddress(QHostAddress::LocalHost), c_IpcPort)) {
        if (!m_IpcCommandHost)
            m_IpcCommandHost = std::make_unique<ShellIpcCommandHost>(window, *m_Services);
        if (auto* server = IpcServer::running())
            server->setCommandHost(m_IpcCommandHost.get());
    } else if (loopbackPortTaken(c_IpcPort)) {
        const QString text =
            QStringLiteral("Remote control is off: port %1 is taken (is quellmar running already?)").arg(c_IpcPort);
        LOGE << text;
        BaseNotifier::toastError(text, 10000, window);
    }
    if (wifi) {
        connect(wifi, &WifiManager::internetConnected, window,
                [window] { BaseNotifier::toast(QStringLiteral("Internet Connected"), window, 2000)->show(); });
        // The automatic update check once the clock is set over the network.
        if (update)
            connect(wifi, &WifiManager::notifyTimeSynchronized, update, &UpdateFlowController::requestAutoCheck);
        // The desktop board has no network time service: its clock counts
        // as set a moment after the settings are applied.
        if (update && quellmar::simBoardRequested()) {
            auto* clockSet = new ClockTimer(update);
            clockSet->setSingleShot(true);
            connect(clockSet, &ClockTimer::timeout, update, &UpdateFlowController::requestAutoCheck);
            connect(clockSet, &ClockTimer::timeout, clockSet, &QObject::deleteLater);
            clockSet->start(c_DesktopClockSetMs);
        }
    }
    if (fsm && update)
        connect(fsm, &SystemStateMachine::stateChanged, update,
                [update](const Quellmar::SystemStateId& state) { update->handleSystemStateChanged(state); });
    // The stick's state reaches the flow and the update dialogs through the
    // update services, as the watcher reports it.
    if (update)
        connect(UpdateServices::Instance(), &UpdateServices::usbStateChanged, update,
                &UpdateFlowController::handleUsbStateChanged);
    if (m_UsbWatcher) {
        connect(m_UsbWatcher, &UsbWatcher::stateChanged, UpdateServices::Instance(), &UpdateServices::setUsbAttached);
        UpdateServices::Instance()->setUsbAttached(m_UsbWatcher->isUsbAttached());
    } else {
        UpdateServices::Instance()->setUsbAttached(UsbUtil::isUsbAttached());
    }
    if (wifi) {
        // What Station mode needs on the LITE model: mains power or a display.
        WifiManager::DeviceInfo device;
        device.lite = BaseModel::getBaseModelId() == BaseModel::LITE;
        if (BaseModel* model = m_Model)
            device.displayPresent = [model] { return model->isDisplayPresent(); };
        if (Battery* battery = m_Services->getBattery()) {
            device.onMains = [battery] { return battery->isAcPluggedIn(); };
            connect(battery, &Battery::acStatusChanged, wifi, &WifiManager::handleAcStatusChanged,
                    Qt::UniqueConnection);
        }
        wifi->setDeviceInfo(device);
        wifi->start();
    }
    // What the start set right on its own (a restore rolled back, a damaged
    // file kept aside), told once, now that every store has been opened.
    const QStringList notices = StartNotices::take();
    if (!notices.isEmpty())
        BaseMessageBox::warningOk(QStringLiteral("Files Checked at Start"), notices.join(QStringLiteral("\n\n")),
                                  window)
            ->show();
    auto* preload = new ClockTimer(this);
    preload->setSingleShot(true);
    connect(preload, &ClockTimer::timeout, preload, [preload] {
        MediaPipelineFactory::preloadElements();
        preload->deleteLater();
    });
    preload->start(c_PreviewPreloadAfterStartMs);
    // Without a state machine there is no Welcome state to leave: live
    // scanning starts at once.
    if (!fsm)
        window->startScanning();
}
