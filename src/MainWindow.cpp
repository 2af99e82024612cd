#include "MainWindow.h"

#include "BaseScene.h"
#include "BaseVideoPane.h"
#include "DeviceEnvironment.h"
#include "QuellmarShell.h"
#include "ShellAdministration.h"
#include "ShellDisplayOutputs.h"
#include "ShellModelHost.h"
#include "aidialogs/AiDialogServices.h"
#include "aidialogs/KelbryDisclaimerDialog.h"
#include "aivideo/AiVideoChain.h"
#include "caliper/CaliperState.h"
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
#include "connectivity/BluetoothRelayService.h"
#include "connectivity/ConnectivityServices.h"
#include "connectivity/DunlithStreamControl.h"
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
#include "graphicsItems/BatteryIconItem.h"
#include "graphicsItems/BluetoothIconItem.h"
#include "graphicsItems/FocusArrowItem.h"
#include "graphicsItems/GridItem.h"
#include "graphicsItems/KeyLockIconItem.h"
#include "graphicsItems/LogoItem.h"
#include "graphicsItems/OverlayResources.h"
#include "graphicsItems/RecordingStatusItem.h"
#include "graphicsItems/RfidTagItem.h"
#include "models/QyrLiteModel.h"
#include "models/QyrProModel.h"
#include "patientdatabase/PatientDatabaseManager.h"
#include "platform/DeviceIo.h"
#include "platform/DevicePaths.h"
#include "probe/Probe.h"
#include "secrets/SecretsProvider.h"
#include "servicetests/ServiceTestManager.h"
#include "settings/Settings.h"
#include "sighandler/SigHandler.h"
#include "statemachine/SystemStateMachine.h"
#include "statisticsUploader/StatisticsCollector.h"
#include "update/UpdateDownloader.h"
#include "update/UpdateFlowController.h"
#include "utilities/Battery.h"
#include "utilities/Eeprom.h"
#include "utilities/LidSensorMonitor.h"
#include "utilities/PowerButtonMonitor.h"
#include "utilities/SafeProcess.h"
#include "utilities/SystemMonitor.h"
#include "utilities/SystemSound.h"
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
#include <QThread>
#include <QVBoxLayout>

#include <cmath>

namespace {

// What the recorder tells the user, through the kit.
class KitRecorderNotices : public QObject, public RecorderNotices {
public:
    explicit KitRecorderNotices(QWidget* window)
        : QObject(window)
        , m_Window(window)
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
    qRegisterMetaType<Quellmar::Framebuffer>("Quellmar::Framebuffer");

    // The IP controller first: it creates the signal bridge and wires the
    // interrupts before any other hardware user exists.
    CtrlVarnisk::Instance();
    // The secrets next, before anything that needs them (the probe scripts'
    // passphrase): an enciphered file is deciphered in the background.
    m_SecretsDecrypter = hostSecretsDecrypter(CtrlVarnisk::Instance());
    SecretsProvider::startAsync(m_SecretsDecrypter.get());

    SigHandler* bridge = SigHandler::Instance();
    connect(bridge, &SigHandler::shutdownRequested, this, &MainWindow::shutdown, Qt::QueuedConnection);
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("quellmar"));
    resize(c_Width, c_Height);
    setAttribute(Qt::WA_TranslucentBackground);

    // The registry is built with the device's texts and handed what it
    // drives, before any subsystem asks for it.
    Settings::setEnvironment(deviceSettingsEnvironment());
    Settings* settings = Settings::Instance();
    wireSettings(settings, Probe::Instance());
    wireVarnisk(CtrlVarnisk::Instance(), settings);

    // The overlay pictures, before the first overlay item loads one.
    initOverlayResources();
    // The probe's focus arrow is drawn by the overlay items, above the probe.
    Probe::Instance()->setFocusIndicatorMaker([](Probe* probe) { return new FocusArrowItem(probe); });
    m_BluetoothIcon = new BluetoothIconItem();
    m_BluetoothRelay = new BluetoothRelayService(m_BluetoothIcon, this);
    m_BluetoothRelay->setUiParent(this);

    m_SystemMonitorThread = new QThread(this);
    m_SystemMonitorThread->setObjectName(QStringLiteral("SystemMonitor"));
    m_SystemMonitor = new SystemMonitor();
    m_SystemMonitor->moveToThread(m_SystemMonitorThread);
    connect(m_SystemMonitorThread, &QThread::started, m_SystemMonitor, &SystemMonitor::handleThreadStarted);

    m_PatientDB = new PatientDatabaseManager(this);

    // A hold of 1 s powers the unit off.
    m_PowerButtonMonitor = new PowerButtonMonitor(1, this);
    connect(m_PowerButtonMonitor, &PowerButtonMonitor::shutdown, this, &MainWindow::handlePowerButton);
    connect(m_PowerButtonMonitor, &QThread::finished, m_PowerButtonMonitor, &QObject::deleteLater);
    connect(m_PowerButtonMonitor, &QObject::destroyed, this, [this] { m_PowerButtonMonitor = nullptr; });
    m_PowerButtonMonitor->start(QThread::InheritPriority);

    m_MultiFB = MultiFrameBufferCtrl::create(this);
    m_VideoIP = VideoIP::create(this);

    // The system states and the recorder they own; started by finalize.
    m_StateHost = std::make_unique<ShellStateHost>(this);
    m_Fsm = new SystemStateMachine(m_StateHost.get(), this);
    m_Fsm->setObjectName(QStringLiteral("Quellmar FSM"));
    m_Recording = m_Fsm->getRecording();
    m_Recording->setNotices(new KitRecorderNotices(this));
    m_Recording->setPatientDatabase(m_PatientDB);
    // The recording time beside the logo, made when the machine starts.
    m_Recording->setStatusIconMaker([this](Recording* recording) {
        auto* status = new RecordingStatusItem(recording);
        connect(recording, &Recording::updateRecProg, status, &RecordingStatusItem::updateRecProg);
        connect(recording, &Recording::recordingDone, status, &RecordingStatusItem::recordingDone);
        status->setLogo(m_Logo);
        return status;
    });
    connect(m_Fsm, &SystemStateMachine::stateChanged, m_BluetoothRelay,
            &BluetoothRelayService::handleSystemStateChanged);

    m_VideoPane = new BaseVideoPane(this);
    m_VideoPane->setFocusPolicy(Qt::NoFocus);

    // The AI facade over the compositor's rings and the image area's scene.
    m_AiVideo = new AiVideoChain(m_MultiFB, m_VideoPane->getScene(), this);
    auto* scene = static_cast<BaseScene*>(m_VideoPane->getScene());
    connect(scene, &BaseScene::notifyProbeFormatChanged, m_AiVideo,
            [this, scene] { m_AiVideo->setActiveArea(scene->getActiveArea()); });
    m_KelbryManager = new KelbryManager(m_AiVideo->rings(), m_AiVideo->pane(), this);
    m_DisplayOutputs = std::make_unique<ShellDisplayOutputs>(m_VideoIP, m_MultiFB, m_Recording);

    settings->setProbeJsonDir(resourcePath(QStringLiteral("/json/")));
    settings->loadSettings(catalogue(ScanSettingsFactory::SettingsFile),
                           std::make_unique<ScanSettingsFactory>(Probe::Instance()));
    settings->loadSettings(catalogue(DisplaySettingsFactory::SettingsFile),
                           std::make_unique<DisplaySettingsFactory>(this));
    settings->loadSettings(catalogue(BluetoothSettingsFactory::SettingsFile),
                           std::make_unique<BluetoothSettingsFactory>(this));

    m_BluetoothRelay->initialize();
    m_BluetoothRelay->startDiscovery();

    m_TagItem = new RfidTagItem();
    connect(m_PatientDB, &PatientDatabaseManager::changeExamActive, this,
            [this](const bool& active) { m_TagItem->setExamActive(active); });
    connect(m_PatientDB, &PatientDatabaseManager::changePatientName, this,
            [this](const QString& name) { m_TagItem->setPatientName(name); });
    connect(m_PatientDB, &PatientDatabaseManager::changePatientOwner, this,
            [this](const QString& owner) { m_TagItem->setPatientOwner(owner); });

    m_Eeprom = new Eeprom(this, 600000);

    m_WorkflowManager = new WorkflowManager(m_KelbryManager, this);

    m_UpdateDownloader = new UpdateDownloader(this);
    m_UpdateFlow = new UpdateFlowController(m_UpdateDownloader, this, this);
    connect(m_UpdateDownloader, &UpdateDownloader::notifyDownloadStateChanged, this,
            [this](bool active) { m_UpdateDownloading = active; });

    m_ServiceTests = new ServiceTestManager(this, this);

    CtrlVarnisk* ctrl = CtrlVarnisk::Instance();
    connect(ctrl, &CtrlVarnisk::notifyFrameErr, this, [this] {
        BaseNotifier::toastError(QString::fromUtf8("Idle detection: current settings produce too few samples \u2014 "
                                                   "adjust depth or line density."),
                                 5000, this);
    });
    connect(ctrl, &CtrlVarnisk::notifyFrameErrCleared, this,
            [this] { BaseNotifier::toastSuccess(QStringLiteral("Idle detection recovered."), 2000, this); });

    m_ModelHost = std::make_unique<ShellModelHost>(this);
    createModel();

    Quellmar::initShellResources();
    m_Logo = new LogoItem(QStringLiteral(":/logos/dunlithLite.svg"));

    settings->loadSettings(catalogue(MiscSettingsFactory::SettingsFile),
                           std::make_unique<MiscSettingsFactory>(this, m_Recording, m_TagItem));
    settings->loadSettings(catalogue(SystemMonitorSettingsFactory::SettingsFile),
                           std::make_unique<SystemMonitorSettingsFactory>(m_SystemMonitor));

    m_CentralWidget = new QFrame(this);
    m_CentralWidget->setAttribute(Qt::WA_NoSystemBackground);
    m_CentralWidget->setFrameRect(QRect(0, 0, c_Width, c_Height));
    m_CentralWidget->setFixedSize(c_Width, c_Height);
    setCentralWidget(m_CentralWidget);
    m_VideoPane->setParent(m_CentralWidget);
    m_VideoPane->setGeometry(0, 0, c_Width, c_Height);

    if (m_PowerButtonMonitor)
        connect(m_PowerButtonMonitor, &PowerButtonMonitor::toggleKeyLock, m_Model, &BaseModel::toggleKeyLock);

    m_Battery = new Battery(this, 1);
    m_Battery->setIconMaker([](Battery* battery) { return new BatteryIconItem(battery); });
    settings->loadSettings(catalogue(Battery::SettingsFile), std::make_unique<BatterySettingsFactory>(m_Battery));
    m_Battery->connectSysMon(m_SystemMonitor);
    m_SystemMonitorThread->start(QThread::InheritPriority);

    m_KeyLockIcon = new KeyLockIconItem(m_Battery->getIcon());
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
        connect(m_BottomBar, &BaseButtonBar::visibilityChanged, this, [this] { m_TagItem->refreshPosition(); });
    }
    m_Model->installDefaultCursor();

    auto* top = new TopScanningInfo(m_CentralWidget);
    top->setFocusPolicy(Qt::NoFocus);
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

    m_WifiManager = new WifiManager(this);
    ConnectivityServices::Instance()->setWifiManager(m_WifiManager);
    ConnectivityServices::Instance()->setBluetoothRelay(m_BluetoothRelay);
    m_StreamControl = new DunlithStreamControl(m_MultiFB, m_WifiManager, this);
    // The desktop board has no Wi-Fi daemon: the stream is served on loopback.
    if (quellmar::simBoardRequested())
        m_StreamControl->setWifiState(true, QStringLiteral("127.0.0.1"));
    settings->loadSettings(catalogue(DunlithStreamSettingsFactory::SettingsFile),
                           std::make_unique<DunlithStreamSettingsFactory>(m_StreamControl));

    wireKit();
}

void MainWindow::createModel()
{
    // The variant the boot environment names; the Pro one only while its
    // lid (and with it the built-in display) is open.
    bool pro = false;
    if (BaseModel::getBaseModelId() == BaseModel::LITE) {
        LOGI << "Use LITE model";
    } else {
        m_LidSensorMonitor = LidSensorMonitor::create(this);
        if (!m_LidSensorMonitor) {
            LOGW << "Failed to create lid sensor!";
        } else {
            pro = m_LidSensorMonitor->isLidOpen();
            LOGD << (pro ? "Lid open, use PRO model" : "Lid closed, use LITE model");
            if (m_VideoIP)
                m_VideoIP->enableLcd(pro);
            connect(m_LidSensorMonitor, &QThread::finished, m_LidSensorMonitor, &QObject::deleteLater);
            connect(m_LidSensorMonitor, &QObject::destroyed, this, [this] { m_LidSensorMonitor = nullptr; });
            connect(m_LidSensorMonitor, &LidSensorMonitor::changeLidStatus, this, &MainWindow::handleLidRestart);
            m_LidSensorMonitor->start(QThread::InheritPriority);
        }
    }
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
    // The AI set-up wizard asks the variant whether it has a display.
    m_AiSetupHost = std::make_unique<DeviceAiSetupHost>(m_Model->isDisplayPresent());
    AiDialogServices::Instance()->setSetupHost(m_AiSetupHost.get());
    qApp->installEventFilter(m_Model);
    if (m_Fsm)
        connect(m_Fsm, &SystemStateMachine::stateChanged, m_Model, &BaseModel::handleSystemStateChanged);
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

void MainWindow::wireKit()
{
    m_Administration = std::make_unique<ShellAdministration>(this);
    m_AiCatalogueHost = std::make_unique<ShellAiCatalogueHost>(this);
    KitServices* kit = KitServices::Instance();
    kit->setMainWindow(this);
    kit->setBottomButtonBar(m_BottomBar);
    kit->setTopInfo(m_TopInfo);
    kit->setSideInfo(m_SideInfo);
    kit->setStateSource(this);
    kit->setAiStatus(this);
    kit->setPower(m_Administration.get());
    kit->setSounds(m_Administration.get());
    kit->setCursor(m_Administration.get());
    kit->setAdministration(m_Administration.get());
    SigHandler::Instance()->setPowerHost(m_Administration.get());
}

MainWindow::~MainWindow()
{
    LOGI << "Destroy MainWindow";
    if (m_BluetoothRelay) {
        LOGE << "Missed prepare for shutdown!";
        LOGD << "Shutdown BluetoothRelayService";
        m_BluetoothRelay->shutdown();
        m_BluetoothRelay = nullptr;
        LOGD << "BluetoothRelayService shutdown.";
    }
    if (m_KelbryManager && m_KelbryManager->getCurrentModel()) {
        LOGE << "Missed prepare for shutdown!";
        LOGD << "Stop Zerad manager";
        stopAiForShutdown();
    }
    if (m_PowerButtonMonitor) {
        LOGE << "Missed prepare for shutdown!";
        LOGD << "Quit power button monitor";
        m_PowerButtonMonitor->quit();
        m_PowerButtonMonitor->wait();
        LOGD << "Power button monitor stopped";
    }
    if (m_LidSensorMonitor) {
        LOGE << "Missed prepare for shutdown!";
        LOGD << "Quit lid sensor monitor";
        m_LidSensorMonitor->quit();
        m_LidSensorMonitor->wait();
        LOGD << "Lid sensor stopped";
    }
    if (m_SystemMonitorThread) {
        LOGD << "Quit system monitor thread";
        m_SystemMonitorThread->quit();
        m_SystemMonitorThread->wait();
        delete m_SystemMonitor;
        m_SystemMonitor = nullptr;
        LOGD << "System monitor thread stopped";
    }
    if (m_Fsm) {
        LOGE << "Missed prepare for shutdown!";
        LOGD << "Destroy system state machine";
        deleteStateMachine();
    }
    if (m_WifiManager) {
        LOGE << "Missed prepare for shutdown!";
        LOGD << "Destroy WiFi manager";
        deleteWifi();
        LOGD << "WiFi manager destroyed";
    }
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
    if (AiDialogServices::Instance()->setupHost() == m_AiSetupHost.get())
        AiDialogServices::Instance()->setSetupHost(nullptr);
    // The variant filters the application's events until here.
    if (m_Model)
        qApp->removeEventFilter(m_Model);
    // The probe keeps its focus arrow: out of the image area before that goes.
    if (m_FocusArrow)
        m_VideoPane->removeItem(m_FocusArrow);
    LOGD << "Destroy Probe";
    Probe::setInstance(nullptr);
}

void MainWindow::finalize()
{
    Settings* settings = Settings::Instance();
    m_AppliedSettings.clear();
    settings->loadSystemSettings(usersFile("systemSettings.json"), &m_AppliedSettings);
    if (m_Fsm) {
        m_StartedConnection = connect(m_Fsm, &QStateMachine::started, this, &MainWindow::applyUserSettings);
        m_Fsm->start();
    } else {
        QMetaObject::invokeMethod(this, &MainWindow::applyUserSettings, Qt::QueuedConnection);
    }
    // The battery's icon under the logo until the first format places it.
    if (BatteryIconItem* icon = m_Battery ? m_Battery->getIcon() : nullptr) {
        m_VideoPane->addItem(icon);
        if (m_Logo)
            icon->setPosToLogo(m_Logo, false, false);
    }
}

void MainWindow::applyUserSettings()
{
    disconnect(m_StartedConnection);
    Settings* settings = Settings::Instance();
    settings->loadSettings(catalogue(ReplaySettingsFactory::SettingsFile),
                           std::make_unique<ReplaySettingsFactory>(m_Fsm));
    QStringList names = settings->getSettingsNames(Quellmar::NormalSetting);
    // The caliper catalogue drives the measurement state's drawing configuration.
    if (auto* caliper = m_Fsm ? qobject_cast<CaliperState*>(m_Fsm->getState(Quellmar::Caliper)) : nullptr)
        settings->loadSettings(catalogue(CaliperSettingsFactory::SettingsFile),
                               std::make_unique<CaliperSettingsFactory>(caliper->getConfig()));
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
    LOGD << "Reapply settings done";
    if (m_UpdateFlow)
        m_UpdateFlow->synchronizeDeferredInstallState();
    settings->startIpcServer(QHostAddress(QHostAddress::LocalHost), c_IpcPort);
    if (m_WifiManager) {
        connect(m_WifiManager, &WifiManager::internetConnected, this,
                [this] { BaseNotifier::toast(QStringLiteral("Internet Connected"), this, 2000)->show(); });
        // The automatic update check once the clock is set over the network.
        connect(m_WifiManager, &WifiManager::notifyTimeSynchronized, m_UpdateFlow,
                &UpdateFlowController::requestAutoCheck);
    }
    if (m_Fsm && m_UpdateFlow)
        connect(m_Fsm, &SystemStateMachine::stateChanged, m_UpdateFlow,
                [this](const Quellmar::SystemStateId& state) { m_UpdateFlow->handleSystemStateChanged(state); });
    if (m_UpdateFlow)
        m_UpdateFlow->handleUsbStateChanged(false);
    if (m_WifiManager)
        m_WifiManager->start();
    // Without a state machine there is no Welcome state to leave: live
    // scanning starts at once.
    if (!m_Fsm)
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
    if (m_MultiFB) {
        LOGD << "Compositor in dual mode";
        m_MultiFB->setMode(MultiFrameBufferCtrl::Dual);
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
    return m_DisplayOutputs.get();
}

GridItem* MainWindow::getGrid()
{
    return m_VideoPane ? m_VideoPane->getGrid() : nullptr;
}

QObject* MainWindow::getFsm()
{
    return m_Fsm;
}

void MainWindow::setFormat24h(bool format24h)
{
    m_Format24h = format24h;
}

int MainWindow::currentStateId() const
{
    return m_Fsm ? m_Fsm->getCurrentStateId() : Quellmar::Normal;
}

bool MainWindow::setNV12Config(const NV12OptionCfg& config)
{
    return m_DisplayOutputs->setNV12Config(config);
}

QString MainWindow::getModelStyleSheet() const
{
    initKitResources();
    QFile file(QStringLiteral(":/qss/base_style.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

void MainWindow::stopAiForShutdown()
{
    // Shutdown does not wait for an initialising model to finish: the model
    // thread is stopped whatever it is doing (the switch itself refuses).
    if (m_KelbryManager && m_KelbryManager->isModelInitializing()) {
        LOGW << "Kelbry model still initializing: stopped for shutdown";
        switchAiOff();
        return;
    }
    setAIDetectorEnabled(Quellmar::KelbryModel::None);
    if (m_KelbryManager && m_KelbryManager->getCurrentModel())
        switchAiOff();
}

void MainWindow::deleteStateMachine()
{
    delete m_Fsm;
    m_Fsm = nullptr;
    m_Recording = nullptr;
    m_DisplayOutputs = std::make_unique<ShellDisplayOutputs>(m_VideoIP, m_MultiFB, nullptr);
}

void MainWindow::deleteWifi()
{
    delete m_StreamControl;
    m_StreamControl = nullptr;
    delete m_WifiManager;
    m_WifiManager = nullptr;
}

void MainWindow::prepareForShutdown()
{
    LOGD << "Prepare for shutdown";
    Settings::Instance()->disableSettingsTracking();
    if (m_PowerButtonMonitor) {
        LOGD << "Quit power button monitor";
        m_PowerButtonMonitor->quit();
        m_PowerButtonMonitor->wait();
        LOGD << "Power button monitor stopped";
    }
    if (m_LidSensorMonitor) {
        LOGD << "Quit lid sensor monitor";
        m_LidSensorMonitor->quit();
        m_LidSensorMonitor->wait();
        LOGD << "Lid sensor stopped";
    }
    if (m_WifiManager) {
        LOGD << "Shutdown WiFi manager";
        m_WifiManager->shutdown();
    }
    if (m_WorkflowManager) {
        LOGD << "Deactivate active workflow";
        m_WorkflowManager->prepareForShutdown();
        m_WorkflowManager->setActiveWorkflow(Quellmar::WorkflowId::None);
    }
    LOGD << "Stop Zerad manager";
    stopAiForShutdown();
    if (m_Fsm) {
        LOGD << "Destroy system state machine";
        deleteStateMachine();
    }
    if (m_WifiManager) {
        LOGD << "Destroy WiFi manager";
        deleteWifi();
        LOGD << "WiFi manager destroyed";
    }
    if (m_BluetoothRelay) {
        LOGD << "Shutdown Bluetooth relay service";
        m_BluetoothRelay->shutdown();
        m_BluetoothRelay = nullptr;
    }
}

void MainWindow::shutdown()
{
    LOGD << "Shutdown";
    if (m_PatientDB) {
        LOGD << "Destroy patient database manager";
        if (m_Recording)
            m_Recording->setPatientDatabase(nullptr);
        delete m_PatientDB;
        m_PatientDB = nullptr;
    }
    if (m_Eeprom) {
        // Its destructor adds the time since its last update to the
        // run-time counter.
        LOGD << "Destroy EEPROM";
        delete m_Eeprom;
        m_Eeprom = nullptr;
    }
    LOGD << "Quit Application";
    QCoreApplication::quit();
}

void MainWindow::handlePowerButton()
{
    static bool warningShown = false;
    if (m_UpdateDownloading) {
        if (warningShown)
            return;
        warningShown = true;
        LOGW << "Shutdown blocked during update download.";
        m_UpdateFlow->showUpdateDownloadDialog();
        StaticMessageBox::showWarning(
            QStringLiteral("Shutdown Blocked"),
            QStringLiteral("Shutdown is blocked during an update download.\nCancel the download to allow shutdown."),
            nullptr, StaticMessageBox::Ok, StaticMessageBox::NoButton);
        warningShown = false;
        return;
    }
    if (!m_PowerButtonMonitor) {
        LOGE << "PowerButtonMonitor nullptr";
        return;
    }
    LOGW << "Shutdown";
    m_PowerButtonMonitor->quit();
    m_PowerButtonMonitor->wait();
    SigHandler::Instance()->shutdown(QStringLiteral("Shutdown"), QStringLiteral("The system is shutting down"));
}

void MainWindow::handleLidRestart(const bool& open)
{
    static bool warningShown = false;
    if (m_UpdateDownloading) {
        if (warningShown)
            return;
        warningShown = true;
        LOGW << "Lid restart blocked during update download.";
        m_UpdateFlow->showUpdateDownloadDialog();
        StaticMessageBox::showWarning(QStringLiteral("LITE mode blocked"),
                                      QStringLiteral("Switching to LITE mode is blocked during an update download."),
                                      nullptr, StaticMessageBox::Ok, StaticMessageBox::NoButton);
        warningShown = false;
        return;
    }
    if (!m_LidSensorMonitor) {
        LOGE << "LidSensorMonitor nullptr";
        return;
    }
    m_LidSensorMonitor->quit();
    m_LidSensorMonitor->wait();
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

void MainWindow::switchAiOff()
{
    m_AiEnabled = false;
    if (m_KelbryManager)
        m_KelbryManager->stopModel();
    disconnect(m_ScanStateConnection);
    showAiLogo(false);
    if (m_Recording)
        m_Recording->setAIRecording(false);
    AiDialogServices::Instance()->setStatisticsSource(nullptr);
    m_StatisticsSource.reset();
    delete m_StatisticsCollector;
    m_StatisticsCollector = nullptr;
}

bool MainWindow::setAIDetectorEnabled(Quellmar::KelbryModel model)
{
    if (!confirmKelbryDisclaimer(model, nullptr))
        return false;
    if (m_KelbryManager && m_KelbryManager->isModelInitializing()) {
        LOGW << "Kelbry model is still initializing, cannot change model";
        return false;
    }
    if (model == Quellmar::KelbryModel::None) {
        if (!m_AiEnabled)
            return true;
        switchAiOff();
        return true;
    }
    if (!m_KelbryManager)
        return false;
    if (m_KelbryManager->getCurrentModel()) {
        LOGW << "Kelbry model already running";
        setAIDetectorEnabled(Quellmar::KelbryModel::None);
    }
    m_AiEnabled = false;
    if (!m_KelbryManager->loadModel(model)) {
        LOGE << "Failed to create Kelbry model";
        return false;
    }
    connect(m_KelbryManager, &KelbryManager::notifyError, this, &MainWindow::handleKelbryError, Qt::UniqueConnection);
    if (!m_ScanStateConnection) {
        // The probe's scan states are the AI's in the same order.
        m_ScanStateConnection = connect(
            Probe::Instance(), &Probe::scanStateChanged, m_KelbryManager, [this](const Probe::ScanState& state) {
                m_KelbryManager->handleScanStateChanged(static_cast<CoralManagerBase::ScanState>(state));
            });
    }
    if (m_Recording)
        connect(m_KelbryManager, &KelbryManager::aiResult, m_Recording, &Recording::handleAiResult,
                Qt::UniqueConnection);
    showAiLogo(true);
    if (m_Recording)
        m_Recording->setAIRecording(true);
    if (!m_StatisticsCollector) {
        m_StatisticsCollector = new StatisticsCollector(this);
        // The recorder is connected above, once.
        connectAiConsumers(m_KelbryManager, nullptr, m_StatisticsCollector);
        if (m_Recording)
            connect(m_Recording, &Recording::aiRecordingStarted, m_StatisticsCollector,
                    &StatisticsCollector::handleRecordingStarted);
        m_StatisticsSource = std::make_unique<CollectorStatisticsSource>(m_StatisticsCollector);
        AiDialogServices::Instance()->setStatisticsSource(m_StatisticsSource.get());
    }
    Settings* settings = Settings::Instance();
    for (const QString& name : {QStringLiteral("IdleDetectEnable"), QStringLiteral("DeepPowerDownEnable")}) {
        int value = 0;
        if (!settings->get(name, value) || value != 0)
            continue;
        const Settings::SetResult result = settings->set(name, 1, false);
        if (result != Settings::SUCCESS)
            LOGE << "Failed enable " << name << " setting:" << Quellmar::enumToString(result);
        else
            LOGI << name << " setting enabled";
    }
    m_AiEnabled = true;
    return true;
}

bool MainWindow::confirmKelbryDisclaimer(Quellmar::KelbryModel model, QPointer<QDialog>* dialog)
{
    if (model == Quellmar::KelbryModel::None)
        return true;
    Settings* settings = Settings::Instance();
    int show = 0;
    if (!settings->get(QStringLiteral("ShowKelbryDisclaimer"), show)) {
        LOGE << "Failed to get ShowKelbryDisclaimer setting";
        return true;
    }
    if (show != 1)
        return true;
    QPointer<QWidget> focus = QApplication::focusWidget();
    auto* disclaimer = new KelbryDisclaimerDialog(this);
    if (dialog)
        *dialog = disclaimer;
    const int result = disclaimer->exec();
    delete disclaimer;
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
    if (result == QDialog::Accepted) {
        const Settings::SetResult cleared = settings->set(QStringLiteral("ShowKelbryDisclaimer"), 0, false);
        if (cleared != Settings::SUCCESS)
            LOGE << "Failed to clear ShowKelbryDisclaimer: " << Quellmar::enumToString(cleared);
        return true;
    }
    LOGW << "Kelbry disclaimer was declined";
    return false;
}

void MainWindow::handleKelbryError(const QString& error)
{
    LOGE << QStringLiteral("Error from Zerad manager: %1").arg(error);
    if (m_KelbryManager)
        m_KelbryManager->stopModel();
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
    if (m_Fsm)
        m_Fsm->postEvent(new ChangeSysStateEvent(target, returnState));
}
