#include "MainWindow.h"

#include "BaseScene.h"
#include "BaseVideoPane.h"
#include "DeviceEnvironment.h"
#include "QuellmarShell.h"
#include "ShellAdministration.h"
#include "ShellDisplayOutputs.h"
#include "ShellEngineeringHost.h"
#include "ShellIpcCommandHost.h"
#include "ShellModelHost.h"
#include "ShellStateHost.h"
#include "ShellWorkflowHost.h"
#include "aidialogs/AiDialogResources.h"
#include "aidialogs/AiDialogServices.h"
#include "aidialogs/KelbryDisclaimerDialog.h"
#include "aivideo/AiVideoChain.h"
#include "catalogues/AiSettingsFactory.h"
#include "catalogues/BatterySettingsFactory.h"
#include "catalogues/BluetoothSettingsFactory.h"
#include "catalogues/CaliperSettingsFactory.h"
#include "catalogues/DisplaySettingsFactory.h"
#include "catalogues/DunlithStreamSettingsFactory.h"
#include "catalogues/MiscSettingsFactory.h"
#include "catalogues/ModelSettingsFactories.h"
#include "catalogues/ReplaySettingsFactory.h"
#include "catalogues/ScanSettingsFactory.h"
#include "catalogues/SystemMonitorSettingsFactory.h"
#include "cloud/StatisticsCollector.h"
#include "connectivity/BluetoothRelayService.h"
#include "connectivity/ConnectivityServices.h"
#include "connectivity/DunlithStreamControl.h"
#include "connectivity/IpcServer.h"
#include "connectivity/WifiManager.h"
#include "coral/CoralManagerBase.h"
#include "coral/KelbryManager.h"
#include "core/Log.h"
#include "core/Resources.h"
#include "core/RootPath.h"
#include "core/SystemEvents.h"
#include "dialogs/BaseMessageBox.h"
#include "dialogs/StaticMessageBox.h"
#include "engineering/Lua.h"
#include "engineering/LuaConsole.h"
#include "fileoperations/RecorderNotices.h"
#include "fileoperations/Recording.h"
#include "fileoperations/UsbUtil.h"
#include "fileoperations/UsbWatcher.h"
#include "graphicsItems/BatteryIconItem.h"
#include "graphicsItems/BluetoothIconItem.h"
#include "graphicsItems/FocusArrowItem.h"
#include "graphicsItems/GridItem.h"
#include "graphicsItems/KeyLockIconItem.h"
#include "graphicsItems/LogoItem.h"
#include "graphicsItems/OverlayResources.h"
#include "graphicsItems/RecordingStatusItem.h"
#include "graphicsItems/RfidTagItem.h"
#include "measurement/CaliperState.h"
#include "models/QyrLiteModel.h"
#include "models/QyrProModel.h"
#include "monitoring/Battery.h"
#include "monitoring/Eeprom.h"
#include "monitoring/LidSensorMonitor.h"
#include "monitoring/PowerButtonMonitor.h"
#include "monitoring/SystemMonitor.h"
#include "monitoring/SystemSound.h"
#include "patientdatabase/PatientDatabaseManager.h"
#include "patientdialogs/PatientDialogServices.h"
#include "platform/DeviceIo.h"
#include "platform/DevicePaths.h"
#include "probe/Probe.h"
#include "review/ReviewServices.h"
#include "secrets/SecretsProvider.h"
#include "servicetests/ServiceTestManager.h"
#include "settings/Settings.h"
#include "settingsdialogs/SettingsDialogServices.h"
#include "sighandler/SigHandler.h"
#include "statemachine/SystemStateMachine.h"
#include "update/UpdateDownloader.h"
#include "update/UpdateFlowController.h"
#include "update/UpdateServices.h"
#include "utilities/SafeProcess.h"
#include "varnisk/CtrlVarnisk.h"
#include "varnisk/MultiFrameBufferCtrl.h"
#include "varnisk/ScanConverter.h"
#include "varnisk/VideoIP.h"
#include "widgets/BaseButtonBar.h"
#include "widgets/BaseNotifier.h"
#include "widgets/InfoBars.h"
#include "widgets/KitResources.h"
#include "workflows/WorkflowManager.h"

#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QKeyEvent>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QThread>
#include <QVBoxLayout>

#include <cmath>

namespace {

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

constexpr int c_Width = 1024;
constexpr int c_Height = 768;
constexpr quint16 c_IpcPort = 49152;

using Quellmar::resourcePath;

// Whether another program holds the port on the loopback: a second
// quellmar on one machine (the desktop run started twice in one network)
// finds the remote-control port taken.
bool loopbackPortTaken(quint16 port)
{
    QTcpServer probe;
    return !probe.listen(QHostAddress(QHostAddress::LocalHost), port) &&
        probe.serverError() == QAbstractSocket::AddressInUseError;
}

QString catalogue(const QString& file)
{
    return resourcePath(QStringLiteral("/json/") + file);
}

// The product's support contact: deployment values.
constexpr const char* c_SupportEmail = "support@trevanne.com";
constexpr const char* c_SupportPhone = "+1 800 555 0199";

QString supportContact()
{
    return QStringLiteral("\n%1%2\nPhone Number: %3")
        .arg(QStringLiteral("Email:").leftJustified(14, QLatin1Char(' ')), QLatin1String(c_SupportEmail),
             QLatin1String(c_SupportPhone));
}

QString usersFile(const char* name)
{
    return Quellmar::rootPath(QLatin1String(quellmar::c_UsersDir) + QLatin1String(name));
}

} // namespace

MainWindow* MainWindow::createInstance()
{
    return new MainWindow;
}

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("quellmar"));
    resize(c_Width, c_Height);
    setAttribute(Qt::WA_TranslucentBackground);

    // The overlay pictures, before the first overlay item loads one, and
    // the AI dialogs' notices, before the first disclaimer shows one.
    initOverlayResources();
    initAiDialogResources();
    m_BluetoothIcon = new BluetoothIconItem();
    m_StateHost = std::make_unique<ShellStateHost>(this);
    m_WorkflowHost = std::make_unique<ShellWorkflowHost>(this);
    m_RecorderNotices = std::make_unique<KitRecorderNotices>(this);
    m_Services = std::make_unique<ShellServices>(
        ShellServices::Hosts{this, m_StateHost.get(), m_BluetoothIcon, m_RecorderNotices.get(), m_WorkflowHost.get()});
    connect(m_Services.get(), &ShellServices::aiShownChanged, this, &MainWindow::showAiLogo);

    connect(SigHandler::Instance(), &SigHandler::shutdownRequested, this, &MainWindow::shutdown, Qt::QueuedConnection);
    if (PowerButtonMonitor* button = m_Services->getPowerButtonMonitor())
        connect(button, &PowerButtonMonitor::shutdown, this, &MainWindow::handlePowerButton);

    // The probe's focus arrow is drawn by the overlay items, above the probe.
    Probe::Instance()->setFocusIndicatorMaker([](Probe* probe) { return new FocusArrowItem(probe); });
    if (Recording* recording = getRecording()) {
        // The recording time beside the logo, made when the machine starts.
        recording->setStatusIconMaker([this](Recording* recording) {
            auto* status = new RecordingStatusItem(recording);
            connect(recording, &Recording::updateRecProg, status, &RecordingStatusItem::updateRecProg);
            connect(recording, &Recording::recordingDone, status, &RecordingStatusItem::recordingDone);
            status->setLogo(m_Logo);
            return status;
        });
    }

    m_VideoPane = new BaseVideoPane(this);
    m_VideoPane->setFocusPolicy(Qt::NoFocus);

    // The AI's overlays go into the image area's scene.
    AiVideoChain* aiVideo = m_Services->getAiVideo();
    aiVideo->setScene(m_VideoPane->getScene());
    auto* scene = static_cast<BaseScene*>(m_VideoPane->getScene());
    // A workflow's overlay installed before the first format (at start-up)
    // was placed against the whole screen: it follows the image's area.
    connect(scene, &BaseScene::notifyProbeFormatChanged, aiVideo, [this, aiVideo, scene] {
        aiVideo->setActiveArea(scene->getActiveArea());
        KelbryManager* kelbry = getKelbryManager();
        if (CoralManagerBase* model = kelbry ? kelbry->getCurrentModel() : nullptr)
            kelbry->updateDisplayItemPosition(model->getCustomDisplayItem());
    });
    connect(getKelbryManager(), &KelbryManager::notifyError, this, &MainWindow::handleKelbryError);

    Settings* settings = Settings::Instance();
    settings->loadSettings(catalogue(DisplaySettingsFactory::SettingsFile),
                           std::make_unique<DisplaySettingsFactory>(this));
    settings->loadSettings(catalogue(BluetoothSettingsFactory::SettingsFile),
                           std::make_unique<BluetoothSettingsFactory>(this));
    // The relay reads its remembered reader from the catalogue just loaded.
    if (BluetoothRelayService* relay = m_Services->getBluetoothRelayService()) {
        relay->initialize();
        relay->startDiscovery();
    }

    m_TagItem = new RfidTagItem();
    PatientDatabaseManager* patients = getPatientDB();
    connect(patients, &PatientDatabaseManager::changeExamActive, this,
            [this](const bool& active) { m_TagItem->setExamActive(active); });
    connect(patients, &PatientDatabaseManager::changePatientName, this,
            [this](const QString& name) { m_TagItem->setPatientName(name); });
    connect(patients, &PatientDatabaseManager::changePatientOwner, this,
            [this](const QString& owner) { m_TagItem->setPatientOwner(owner); });

    CtrlVarnisk* ctrl = CtrlVarnisk::Instance();
    connect(ctrl, &CtrlVarnisk::notifyFrameErr, this, [this] {
        BaseNotifier::toastError(QString::fromUtf8("Idle detection: current settings produce too few samples \u2014 "
                                                   "adjust depth or line density."),
                                 5000, this);
    });
    connect(ctrl, &CtrlVarnisk::notifyFrameErrCleared, this,
            [this] { BaseNotifier::toastSuccess(QStringLiteral("Idle detection recovered."), 2000, this); });

    // The kit's view of the shell before the variant builds its bars: the
    // Settings menu asks it for the dialogs of its entries.
    installKit();
    m_ModelHost = std::make_unique<ShellModelHost>(this);
    m_EngineeringHost = std::make_unique<ShellEngineeringHost>(this);
    EngineeringServices::Instance()->setHost(m_EngineeringHost.get());
    createModel();

    Quellmar::initShellResources();
    m_Logo = new LogoItem(QStringLiteral(":/logos/dunlithLite.svg"));

    settings->loadSettings(catalogue(MiscSettingsFactory::SettingsFile),
                           std::make_unique<MiscSettingsFactory>(this, getRecording(), m_TagItem));

    m_CentralWidget = new QFrame(this);
    m_CentralWidget->setAttribute(Qt::WA_NoSystemBackground);
    m_CentralWidget->setFrameRect(QRect(0, 0, c_Width, c_Height));
    m_CentralWidget->setFixedSize(c_Width, c_Height);
    setCentralWidget(m_CentralWidget);
    m_VideoPane->setParent(m_CentralWidget);
    m_VideoPane->setGeometry(0, 0, c_Width, c_Height);

    if (PowerButtonMonitor* button = m_Services->getPowerButtonMonitor())
        connect(button, &PowerButtonMonitor::toggleKeyLock, m_Model, &BaseModel::toggleKeyLock);

    Battery* battery = getBattery();
    battery->setIconMaker([](Battery* battery) { return new BatteryIconItem(battery); });

    m_KeyLockIcon = new KeyLockIconItem(battery->getIcon());
    m_KeyLockIcon->setVisible(false);
    m_BluetoothIcon->setReferenceIcon(m_KeyLockIcon);

    m_VideoPane->addItem(m_Logo);
    m_FocusArrow = Probe::Instance()->getFocusIndicator();
    if (m_FocusArrow)
        m_VideoPane->addItem(m_FocusArrow);
    m_VideoPane->addItem(m_TagItem);
    m_VideoPane->addItem(m_KeyLockIcon);
    m_VideoPane->addItem(m_BluetoothIcon);

    m_BottomBar = qobject_cast<BaseButtonBar*>(m_Model->createBottomButtonBar());
    if (m_BottomBar) {
        // The patient tag stands above the bar while it shows.
        m_TagItem->setBottomButtonBar(m_BottomBar);
        // Held by the tag, not the window: the bar may change while the
        // window is being destroyed.
        RfidTagItem* tag = m_TagItem;
        connect(m_BottomBar, &BaseButtonBar::visibilityChanged, tag, [tag] { tag->refreshPosition(); });
    }
    m_Model->installDefaultCursor();

    auto* top = new TopScanningInfo(m_CentralWidget);
    top->setFocusPolicy(Qt::NoFocus);
    top->setFormat24h(m_Format24h);
    m_TopInfo = top;
    auto* side = new SideInfoBar(m_CentralWidget);
    QSizePolicy keepPlace = side->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    side->setSizePolicy(keepPlace);
    side->setFocusPolicy(Qt::NoFocus);
    // The probe keeps the side bar's labels current; shown again, the bar
    // asks it for its texts.
    Probe* probe = Probe::Instance();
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
    m_SideInfo = side;

    buildLayout();

    wireKit();

    // The stick's watcher last, with the settings menu's "Eject" and the
    // side bar's USB icon.
    m_UsbWatcher = new UsbWatcher(m_BottomBar ? m_BottomBar->getAction(QStringLiteral("Eject")) : nullptr,
                                  side->getUsbIcon(), this);
    ReviewServices::Instance()->setUsbWatcher(m_UsbWatcher);
    ReviewServices::Instance()->setKelbryManager(getKelbryManager());
    ReviewServices::Instance()->setDebugPlayback(m_WorkflowHost.get());
}

void MainWindow::createModel()
{
    // The services chose the variant; a lid change restarts the
    // application, which chooses again.
    const bool pro = m_Services->isProVariant();
    if (LidSensorMonitor* lid = m_Services->getLidSensorMonitor())
        connect(lid, &LidSensorMonitor::changeLidStatus, this, &MainWindow::handleLidRestart);
    Settings* settings = Settings::Instance();
    if (pro) {
        auto* model = new QyrProModel(m_ModelHost.get(), this);
        m_Model = model;
        model->loadModelSettings();
        settings->loadSettings(catalogue(ModelSettingsFactoryQyrPro::SettingsFile),
                               std::make_unique<ModelSettingsFactoryQyrPro>(model));
    } else {
        auto* model = new QyrLiteModel(m_ModelHost.get(), this);
        m_Model = model;
        model->loadModelSettings();
        settings->loadSettings(catalogue(ModelSettingsFactoryQyrLite::SettingsFile),
                               std::make_unique<ModelSettingsFactoryQyrLite>(model));
    }
    UpdateServices::Instance()->setModel(m_Model);
    // The AI set-up wizard asks the variant whether it has a display.
    m_AiSetupHost = std::make_unique<DeviceAiSetupHost>(m_Model->isDisplayPresent());
    AiDialogServices::Instance()->setSetupHost(m_AiSetupHost.get());
    // The help pages follow the variant; the gain page draws into the image.
    SettingsDialogServices::Instance()->setModel(m_Model);
    SettingsDialogServices::Instance()->setImageArea(m_VideoPane->getScene(), m_VideoPane);
    PatientDialogServices::Instance()->setModel(m_Model);
    PatientDialogServices::Instance()->setPatientDatabase(getPatientDB());
    qApp->installEventFilter(m_Model);
    if (SystemStateMachine* fsm = getStateMachine())
        connect(fsm, &SystemStateMachine::stateChanged, m_Model, &BaseModel::handleSystemStateChanged);
}

void MainWindow::buildLayout()
{
    m_MainLayout = new QVBoxLayout();
    m_MainLayout->setContentsMargins(0, 0, 0, 0);
    m_MainLayout->setSpacing(0);

    auto* middle = new QHBoxLayout();
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    if (m_TopInfo)
        m_MainLayout->addWidget(m_TopInfo);
    m_MainLayout->addLayout(middle);
    if (m_SideInfo)
        middle->addWidget(m_SideInfo, 0, Qt::AlignRight);

    m_BottomLayout = new QHBoxLayout();
    m_BottomLayout->setContentsMargins(0, 0, 0, 0);
    if (m_BottomBar)
        m_BottomLayout->addWidget(m_BottomBar, 0, Qt::AlignHCenter);
    auto* bottom = new QWidget(m_CentralWidget);
    // The soft-key strip takes the menu bar's background of the style sheet.
    const QRegularExpressionMatch block =
        QRegularExpression(QStringLiteral("QMenuBar\\s?\\{(?=.*\\n)[^}]+\\}")).match(getModelStyleSheet());
    if (block.hasMatch()) {
        const QRegularExpressionMatch colour =
            QRegularExpression(QStringLiteral("background-color: (.*);")).match(block.captured(0));
        if (colour.hasMatch())
            bottom->setStyleSheet(colour.captured(0));
    }
    bottom->setFixedWidth(c_Width);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setLayout(m_BottomLayout);
    m_MainLayout->addWidget(bottom);

    // The state machine shows the bars.
    for (QWidget* bar : {m_TopInfo, m_SideInfo, static_cast<QWidget*>(m_BottomBar.data())})
        if (bar)
            bar->hide();

    m_MainLayout->setAlignment(Qt::AlignCenter);
    m_CentralWidget->setLayout(m_MainLayout);
    m_VideoPane->lower();
    setFocus(Qt::TabFocusReason);
}

void MainWindow::installKit()
{
    m_Administration = std::make_unique<ShellAdministration>(this);
    m_AiCatalogueHost = std::make_unique<ShellAiCatalogueHost>(this);
    KitServices* kit = KitServices::Instance();
    kit->setMainWindow(this);
    kit->setStateSource(this);
    kit->setAiStatus(this);
    kit->setPower(m_Administration.get());
    kit->setSounds(m_Administration.get());
    kit->setCursor(m_Administration.get());
    kit->setAdministration(m_Administration.get());
    SigHandler::Instance()->setPowerHost(m_Administration.get());
    m_FileJobUi = std::make_unique<ShellFileJobUi>(this);
    FileJobServices::Instance()->setUi(m_FileJobUi.get());
    UploadJobServices::Instance()->setUi(m_FileJobUi.get());
}

void MainWindow::wireKit()
{
    KitServices* kit = KitServices::Instance();
    kit->setBottomButtonBar(m_BottomBar);
    kit->setTopInfo(m_TopInfo);
    kit->setSideInfo(m_SideInfo);
}

MainWindow::~MainWindow()
{
    LOGI << "Destroy MainWindow";
    KitServices* kit = KitServices::Instance();
    if (kit->mainWindow() == this) {
        kit->setStateSource(nullptr);
        kit->setAiStatus(nullptr);
        kit->setPower(nullptr);
        kit->setSounds(nullptr);
        kit->setCursor(nullptr);
        kit->setAdministration(nullptr);
    }
    SigHandler::Instance()->setPowerHost(nullptr);
    if (FileJobServices::Instance()->ui() == m_FileJobUi.get())
        FileJobServices::Instance()->setUi(nullptr);
    if (UploadJobServices::Instance()->ui() == m_FileJobUi.get())
        UploadJobServices::Instance()->setUi(nullptr);
    if (AiDialogServices::Instance()->setupHost() == m_AiSetupHost.get())
        AiDialogServices::Instance()->setSetupHost(nullptr);
    if (ReviewServices::Instance()->usbWatcher() == m_UsbWatcher) {
        ReviewServices::Instance()->setUsbWatcher(nullptr);
        ReviewServices::Instance()->setKelbryManager(nullptr);
    }
    if (ReviewServices::Instance()->debugPlayback() == m_WorkflowHost.get())
        ReviewServices::Instance()->setDebugPlayback(nullptr);
    if (PatientDialogServices::Instance()->model() == m_Model) {
        PatientDialogServices::Instance()->setModel(nullptr);
        PatientDialogServices::Instance()->setPatientDatabase(nullptr);
    }
    if (EngineeringServices::Instance()->host() == m_EngineeringHost.get())
        EngineeringServices::Instance()->setHost(nullptr);
    if (SettingsDialogServices::Instance()->model() == m_Model) {
        SettingsDialogServices::Instance()->setModel(nullptr);
        SettingsDialogServices::Instance()->setImageArea(nullptr, nullptr);
    }
    // The variant filters the application's events until here.
    if (m_Model)
        qApp->removeEventFilter(m_Model);
    // The probe keeps its focus arrow: out of the image area before the
    // services destroy the probe.
    if (m_FocusArrow)
        m_VideoPane->removeItem(m_FocusArrow);
    // The services stop what a missed preparation left running and go; the
    // widgets, the window's children, go after them.
    m_Services.reset();
}

void MainWindow::finalize()
{
    Settings* settings = Settings::Instance();
    m_AppliedSettings.clear();
    settings->loadSystemSettings(usersFile("systemSettings.json"), &m_AppliedSettings);
    if (SystemStateMachine* fsm = getStateMachine()) {
        m_StartedConnection = connect(fsm, &QStateMachine::started, this, &MainWindow::applyUserSettings);
        fsm->start();
    } else {
        QMetaObject::invokeMethod(this, &MainWindow::applyUserSettings, Qt::QueuedConnection);
    }
    // The battery's icon under the logo until the first format places it.
    if (BatteryIconItem* icon = getBattery() ? getBattery()->getIcon() : nullptr) {
        m_VideoPane->addItem(icon);
        if (m_Logo)
            icon->setPosToLogo(m_Logo, false, false);
    }
}

void MainWindow::applyUserSettings()
{
    disconnect(m_StartedConnection);
    Settings* settings = Settings::Instance();
    SystemStateMachine* fsm = getStateMachine();
    UpdateFlowController* update = getUpdateFlowController();
    WifiManager* wifi = getWifiManager();
    settings->loadSettings(catalogue(ReplaySettingsFactory::SettingsFile),
                           std::make_unique<ReplaySettingsFactory>(fsm));
    // The caliper catalogue drives the measurement state's drawing configuration.
    if (auto* caliper = fsm ? qobject_cast<CaliperState*>(fsm->getState(Quellmar::Caliper)) : nullptr)
        settings->loadSettings(catalogue(CaliperSettingsFactory::SettingsFile),
                               std::make_unique<CaliperSettingsFactory>(caliper->getConfig()));
    // Taken after the caliper catalogue, so that its settings are re-applied too.
    QStringList names = settings->getSettingsNames(Quellmar::NormalSetting);
    settings->loadSettings(catalogue(QStringLiteral("aiSettings.jsonc")),
                           std::make_unique<AiSettingsFactory>(m_AiCatalogueHost.get()));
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
    if (PatientDatabaseManager* patients = getPatientDB())
        patients->clearTagLeftByExam();
    LOGD << "Reapply settings done";
    if (update)
        update->synchronizeDeferredInstallState();
    if (settings->startIpcServer(QHostAddress(QHostAddress::LocalHost), c_IpcPort)) {
        if (!m_IpcCommandHost)
            m_IpcCommandHost = std::make_unique<ShellIpcCommandHost>(this);
        if (auto* server = qobject_cast<IpcServer*>(settings->getIpcServer()))
            server->setCommandHost(m_IpcCommandHost.get());
    } else if (loopbackPortTaken(c_IpcPort)) {
        const QString text =
            QStringLiteral("Remote control is off: port %1 is taken (is quellmar running already?)").arg(c_IpcPort);
        LOGE << text;
        BaseNotifier::toastError(text, 10000, this);
    }
    if (wifi) {
        connect(wifi, &WifiManager::internetConnected, this,
                [this] { BaseNotifier::toast(QStringLiteral("Internet Connected"), this, 2000)->show(); });
        // The automatic update check once the clock is set over the network.
        if (update)
            connect(wifi, &WifiManager::notifyTimeSynchronized, update, &UpdateFlowController::requestAutoCheck);
        // The desktop board has no network time service: its clock counts
        // as set once the settings are applied.
        if (update && quellmar::simBoardRequested())
            QTimer::singleShot(0, update, &UpdateFlowController::requestAutoCheck);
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
        if (Battery* battery = getBattery()) {
            device.onMains = [battery] { return battery->isAcPluggedIn(); };
            connect(battery, &Battery::acStatusChanged, wifi, &WifiManager::handleAcStatusChanged,
                    Qt::UniqueConnection);
        }
        wifi->setDeviceInfo(device);
        wifi->start();
    }
    // Without a state machine there is no Welcome state to leave: live
    // scanning starts at once.
    if (!fsm)
        startScanning();
}

QRect MainWindow::roundedImageArea(const QRectF& area)
{
    const int left = int(std::lround(area.left()));
    const int top = int(std::lround(area.top()));
    const int right = int(std::lround(area.left() + area.width())) - 1;
    const int bottom = int(std::lround(area.top() + area.height())) - 1;
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

void MainWindow::startScanning()
{
    CtrlVarnisk* ctrl = CtrlVarnisk::Instance();
    if (ctrl->isReady()) {
        Probe* probe = Probe::Instance();
        if (probe->getLuaReady()) {
            probe->attachCurrentProbe(
                roundedImageArea(QRectF(m_Model ? m_Model->getActiveAreaRect() : QRectF(rect()))));
        } else {
            BaseMessageBox* box = BaseMessageBox::criticalNoExit(
                QStringLiteral("Lua Error"),
                QStringLiteral("Lua decryption has failed!\nPlease contact support.\n%1").arg(supportContact()), this);
            box->open();
            box->adjustSize();
        }
    } else {
        LOGE << "The programmable logic is not ready: no probe is attached";
        BaseNotifier::toastError(QStringLiteral("The scanner hardware is not ready."), 5000, this);
    }
    ScanConverter* converter = ctrl->getScanConverter();
    if (converter) {
        connect(converter, &ScanConverter::boundingPolyChanged, this, &MainWindow::setMultiFBDual,
                Qt::UniqueConnection);
        converter->setEnabled(true);
    }
}

void MainWindow::setMultiFBDual()
{
    if (MultiFrameBufferCtrl* compositor = getMultiFB()) {
        LOGD << "Compositor in dual mode";
        compositor->setMode(MultiFrameBufferCtrl::Dual);
    }
    if (ScanConverter* converter = CtrlVarnisk::Instance()->getScanConverter())
        disconnect(converter, &ScanConverter::boundingPolyChanged, this, &MainWindow::setMultiFBDual);
}

void MainWindow::paintEvent(QPaintEvent*)
{
    // Transparent wherever no widget draws: the video plane shows through.
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    QMainWindow::keyPressEvent(event);
}

BaseButtonBar* MainWindow::getBottomButtonBar() const
{
    return m_BottomBar;
}

DisplayOutputs* MainWindow::getDisplayOutputs()
{
    return m_Services ? m_Services->getDisplayOutputs() : nullptr;
}

GridItem* MainWindow::getGrid()
{
    return m_VideoPane ? m_VideoPane->getGrid() : nullptr;
}

QObject* MainWindow::getFsm()
{
    return getStateMachine();
}

void MainWindow::setFormat24h(bool format24h)
{
    // Kept for a top bar built after the catalogue is applied.
    m_Format24h = format24h;
    if (auto* top = qobject_cast<TopScanningInfo*>(m_TopInfo))
        top->setFormat24h(format24h);
}

int MainWindow::currentStateId() const
{
    SystemStateMachine* fsm = getStateMachine();
    return fsm ? fsm->getCurrentStateId() : Quellmar::Normal;
}

bool MainWindow::setNV12Config(const NV12OptionCfg& config)
{
    return m_Services->getDisplayOutputs()->setNV12Config(config);
}

QString MainWindow::getModelStyleSheet() const
{
    initKitResources();
    QFile file(QStringLiteral(":/qss/base_style.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

void MainWindow::prepareForShutdown()
{
    m_Services->prepareForShutdown();
}

void MainWindow::shutdown()
{
    LOGD << "Shutdown";
    m_Services->shutdown();
    LOGD << "Quit Application";
    QCoreApplication::quit();
}

void MainWindow::handlePowerButton()
{
    static bool warningShown = false;
    if (isUpdateDownloading()) {
        if (warningShown)
            return;
        warningShown = true;
        LOGW << "Shutdown blocked during update download.";
        getUpdateFlowController()->showUpdateDownloadDialog();
        StaticMessageBox::showWarning(
            QStringLiteral("Shutdown Blocked"),
            QStringLiteral("Shutdown is blocked during an update download.\nCancel the download to allow shutdown."),
            nullptr, StaticMessageBox::Ok, StaticMessageBox::NoButton);
        warningShown = false;
        return;
    }
    PowerButtonMonitor* button = m_Services->getPowerButtonMonitor();
    if (!button) {
        LOGE << "PowerButtonMonitor nullptr";
        return;
    }
    LOGW << "Shutdown";
    button->stop();
    SigHandler::Instance()->shutdown(QStringLiteral("Shutdown"), QStringLiteral("The system is shutting down"));
}

void MainWindow::handleLidRestart(const bool& open)
{
    static bool warningShown = false;
    if (isUpdateDownloading()) {
        if (warningShown)
            return;
        warningShown = true;
        LOGW << "Lid restart blocked during update download.";
        getUpdateFlowController()->showUpdateDownloadDialog();
        StaticMessageBox::showWarning(QStringLiteral("LITE mode blocked"),
                                      QStringLiteral("Switching to LITE mode is blocked during an update download."),
                                      nullptr, StaticMessageBox::Ok, StaticMessageBox::NoButton);
        warningShown = false;
        return;
    }
    LidSensorMonitor* lid = m_Services->getLidSensorMonitor();
    if (!lid) {
        LOGE << "LidSensorMonitor nullptr";
        return;
    }
    lid->stop();
    SigHandler::Instance()->restartQuellmar(open ? QStringLiteral("Lid opened") : QStringLiteral("Lid closed"),
                                            QStringLiteral("restart application"));
}

void MainWindow::showAiLogo(bool on)
{
    if (m_Logo)
        m_Logo->setFilename(on ? QStringLiteral(":/logos/kelbryLogo.svg") : QStringLiteral(":/logos/dunlithLite.svg"));
    if (SettingsObject* scale = Settings::Instance()->getSetting(QStringLiteral("LogoScale")))
        scale->reapply();
}

bool MainWindow::setAIDetectorEnabled(Quellmar::KelbryModel model)
{
    return m_Services->setAIDetectorEnabled(model);
}

bool MainWindow::confirmKelbryDisclaimer(Quellmar::KelbryModel model, QPointer<QDialog>* dialog)
{
    return m_Services->confirmKelbryDisclaimer(model, dialog);
}

void MainWindow::handleKelbryError(const QString& error)
{
    LOGE << QStringLiteral("Error from Zerad manager: %1").arg(error);
    if (KelbryManager* kelbry = getKelbryManager())
        kelbry->stopModel();
    StaticMessageBox::showCritical(
        QStringLiteral("Failed to enable Kelbry"),
        QStringLiteral("Kelbry could not be started. Please select the Kelbry model again.\n\nIf it keeps failing, "
                       "power the machine off and turn it back on. If the\nissue persists, contact Trevanne "
                       "Support.%1\n\nError: %2")
            .arg(supportContact(), error),
        this, StaticMessageBox::Ok, StaticMessageBox::NoButton);
}

void MainWindow::setupLuaCommands()
{
    m_Lua = Lua::Instance();
    m_LuaConsole = std::make_unique<LuaConsole>(m_Lua, resourcePath(QStringLiteral("/lua/alt_getopt.lua")),
                                                resourcePath(QStringLiteral("/lua/cmds.lua")));
    m_LuaConsole->setup();
}

void MainWindow::updateLuaCommands()
{
    if (m_LuaConsole)
        m_LuaConsole->update();
}

QString MainWindow::executeLuaCmd(const QString& text)
{
    // The console is set up on its first command.
    if (!m_LuaConsole)
        setupLuaCommands();
    return m_LuaConsole->execute(text);
}

QGraphicsItem* MainWindow::getLogo() const
{
    return m_Logo;
}

QGraphicsItem* MainWindow::getKeyLockIcon() const
{
    return m_KeyLockIcon;
}

void MainWindow::transitionTo(Quellmar::SystemStateId target, Quellmar::SystemStateId returnState)
{
    if (SystemStateMachine* fsm = getStateMachine())
        fsm->postEvent(new ChangeSysStateEvent(target, returnState));
}
