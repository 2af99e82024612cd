#include "ShellModelHost.h"

#include "BaseScene.h"
#include "BaseVideoPane.h"
#include "MainWindow.h"
#include "ShellServices.h"
#include "admindialogs/UBootEnvDialog.h"
#include "admindialogs/WelcomeDialog.h"
#include "admindialogs/WelcomeTutorialDialog.h"
#include "aidialogs/AiSetupDialog.h"
#include "aidialogs/AiStatsDialog.h"
#include "aidialogs/AiTestDialog.h"
#include "connectivity/BluetoothRelayService.h"
#include "connectivity/IpcServer.h"
#include "core/Log.h"
#include "dialogs/BaseProgressDialog.h"
#include "dialogs/StaticMessageBox.h"
#include "engineering/BaseScreenshotGenerator.h"
#include "engineering/CfgDumpDialog.h"
#include "engineering/IdleCaptureDialog.h"
#include "engineering/KeyPadTestDialog.h"
#include "engineering/LuaScriptsDialog.h"
#include "engineering/PowerTestDialog.h"
#include "graphicsItems/BatteryIconItem.h"
#include "graphicsItems/KeyLockIconItem.h"
#include "graphicsItems/LogoItem.h"
#include "graphicsItems/RecordingStatusItem.h"
#include "measurement/CaliperState.h"
#include "measurement/ReplayCaliperState.h"
#include "menus/DevelopmentMenu.h"
#include "menus/DialogOpenActionHandler.h"
#include "menus/SettingsMenu.h"
#include "models/BaseModel.h"
#include "monitoring/Battery.h"
#include "monitoring/SystemSound.h"
#include "pages/ScanDialog.h"
#include "pages/VideoOptionsDialog.h"
#include "patientdialogs/PatientDatabaseDialog.h"
#include "probe/Probe.h"
#include "servicetests/ProbeTestDialog.h"
#include "servicetests/ServiceTestDialog.h"
#include "servicetests/ServiceTestManager.h"
#include "servicetests/ServiceTestResultDialog.h"
#include "servicetests/WaveletTestDialog.h"
#include "servicetests/WifiTestDialog.h"
#include "settings/Settings.h"
#include "settingsdialogs/VariantSettingsDialogs.h"
#include "sighandler/SigHandler.h"
#include "statemachine/NormalState.h"
#include "statemachine/ReplayState.h"
#include "statemachine/SystemStateMachine.h"
#include "statemachine/WifiManagerControl.h"

#include "varnisk/CtrlVarnisk.h"
#include "widgets/BaseButtonBar.h"
#include "widgets/BaseNotifier.h"
#include "wireless/WifiSettingsDialog.h"
#include "workflows/WorkflowManager.h"
#include <QSignalBlocker>
#include <QStateMachine>
#include <QUuid>

ShellModelHost::ShellModelHost(MainWindow* window)
    : m_Window(window)
{
}

QWidget* ShellModelHost::getMainWidget()
{
    return m_Window;
}

QWidget* ShellModelHost::getTopInfo()
{
    return m_Window->getTopInfo();
}

QWidget* ShellModelHost::getSideInfo()
{
    return m_Window->getSideInfo();
}

QWidget* ShellModelHost::createBottomButtonBar(int modelId)
{
    const bool pro = modelId == BaseModel::PRO;
    auto* bar = new BaseButtonBar(QStringLiteral("BottomButtonBar"), m_Window);

    QAction* bluetooth = nullptr;
    if (BluetoothRelayService* relay = m_Window->getBluetoothRelayService())
        bluetooth = relay->createDialogAction(bar, m_Window, Quellmar::Key_F2);
    // No adapter (the desktop has none) is not a fault of the bar: a warning.
    if (bluetooth)
        bluetooth->setText(QStringLiteral("Bluetooth"));
    else
        LOGW << "Failed to create Bluetooth menu action!";

    const SettingsMenu::SubMenus entries = pro ? SettingsMenu::SubMenus(0x7F) : SettingsMenu::SubMenus(0x17F);
    auto* settings = new SettingsMenu(QStringLiteral("Settings"), bar, Quellmar::Key_F4, entries);
    if (pro)
        settings->addAction(new DialogOpenAction<QyrProKeyboardSettingsDialog>(QStringLiteral("Keyboard"), QString(),
                                                                               m_Window, settings));
    else
        settings->addAction(new DialogOpenAction<QyrLiteKeyboardSettingsDialog>(QStringLiteral("Keyboard"), QString(),
                                                                                m_Window, settings));
    QAction* wifiEntry = nullptr;
    if (!pro) {
        wifiEntry = new DialogOpenAction<WifiSettingsDialog>(QStringLiteral("WiFi"), QString(), m_Window, settings);
        settings->addAction(wifiEntry);
        if (BaseModel::getBaseModelId() == BaseModel::LITE) {
            wifiEntry->setEnabled(CtrlVarnisk::isDisplayPortConnected());
            QObject::connect(CtrlVarnisk::Instance(), &CtrlVarnisk::notifyR5Hpd, wifiEntry, &QAction::setEnabled);
        }
    }
    auto* eject = new QAction(QStringLiteral("Eject"), settings);
    eject->setVisible(false);
    eject->setEnabled(false);
    settings->addAction(eject);
    auto* development = new DevelopmentMenu(settings);
    settings->addMenu(development);
    addDevelopmentEntries(development, pro);

    auto* scan =
        new DialogOpenAction<ScanDialog>(QStringLiteral("Scan"), QString(), m_Window, m_Window, -1, Quellmar::Key_F1);
    QAction* third = nullptr;
    if (pro) {
        third = new DialogOpenAction<WifiSettingsDialog>(QStringLiteral("WiFi"), QString(), m_Window, m_Window, -1,
                                                         Quellmar::Key_F3);
    } else {
        third = new QAction(QStringLiteral("Review"), bar);
        QObject::connect(third, &QAction::triggered, bar, [this] {
            if (!hasStateMachine())
                return;
            LOGD << "Trigger transition to review state";
            postStateChange(Quellmar::Review, Quellmar::Menu);
        });
    }
    auto* back = new QAction(QStringLiteral("Back"), bar);
    if (!bar->setBaseActions({scan, bluetooth, third, settings->createAction(), back})) {
        LOGE << "Error adding default actions";
        delete bar;
        return nullptr;
    }
    return bar;
}

void ShellModelHost::addDevelopmentEntries(DevelopmentMenu* development, bool pro)
{
    // The menu's order: the hardware, keypad and AI tests before the kit's
    // own "Settings Info", the engineering tools between it and
    // "Maintenance", the variant's advanced page and the remote access
    // after the kit's "Shutdown".
    QAction* settingsInfo = nullptr;
    QAction* maintenance = nullptr;
    for (QAction* action : development->actions()) {
        if (action->text() == QLatin1String("Settings Info"))
            settingsInfo = action;
        else if (action->text() == QLatin1String("Maintenance"))
            maintenance = action;
    }
    const QList<QAction*> tests{
        new DialogOpenAction<PowerTestDialog>(QStringLiteral("Power"), QString(), m_Window, development),
        new DialogOpenAction<WifiTestDialog>(QStringLiteral("Wifi Testing"), QString(), m_Window, development),
        new DialogOpenAction<LuaScriptsDialog>(QStringLiteral("Lua Test Modes"), QString(), m_Window, development),
        new DialogOpenAction<KeyPadTestDialogQyrLite>(QStringLiteral("Lite Keypad Test"), QString(), m_Window,
                                                      development),
    };
    development->insertActions(settingsInfo, tests);
    // The Pro's keypads exist on the Pro only.
    if (pro)
        development->insertAction(settingsInfo,
                                  new DialogOpenAction<KeyPadTestDialogQyrPro>(QStringLiteral("Pro Keypad Test"),
                                                                               QString(), m_Window, development));
    const QList<QAction*> services{
        new DialogOpenAction<AiTestDialog>(QStringLiteral("AI Test"), QString(), m_Window, development),
        new DialogOpenAction<AiStatsDialog>(QStringLiteral("AI Stats"), QString(), m_Window, development),
        new DialogOpenAction<ProbeTestDialog>(QStringLiteral("Probe Test"), QString(), m_Window, development),
        new DialogOpenAction<ServiceTestDialog>(QStringLiteral("Service Tests"), QString(), m_Window, development),
    };
    development->insertActions(settingsInfo, services);
    auto* screenshots = new QAction(QStringLiteral("Generate Screenshots"), development);
    QObject::connect(screenshots, &QAction::triggered, development,
                     [] { BaseScreenshotGenerator::create(EngineeringServices::Instance()->host())->start(); });
    const QList<QAction*> tools{
        new DialogOpenAction<UBootEnvDialog>(QStringLiteral("U-Boot Env"), QString(), m_Window, development),
        new DialogOpenAction<IdleCaptureDialog>(QStringLiteral("Idle Capture"), QString(), m_Window, development),
        new DialogOpenAction<CfgDumpDialog>(QStringLiteral("Config Dump"), QString(), m_Window, development),
        new DialogOpenAction<WaveletTestDialog>(QStringLiteral("Wavelet Test"), QString(), m_Window, development),
        screenshots,
    };
    development->insertActions(maintenance, tools);
    if (pro)
        development->addAction(new DialogOpenAction<QyrProAdvancedSettingsDialog>(QStringLiteral("QYR Pro"), QString(),
                                                                                  m_Window, development));
    else
        development->addAction(new DialogOpenAction<QyrLiteAdvancedSettingsDialog>(QStringLiteral("QYR Lite"),
                                                                                   QString(), m_Window, development));
    addRemoteAccessEntry(development);
}

// While on, the remote-control server listens on every interface and the
// operator is asked about each pairing request, with the code the client
// shows. Off drops the remote peers; loopback clients stay.
void ShellModelHost::addRemoteAccessEntry(DevelopmentMenu* development)
{
    auto* remote = new QAction(QStringLiteral("Remote Access"), development);
    remote->setCheckable(true);
    QObject::connect(remote, &QAction::toggled, development, [this, remote](bool on) {
        auto* server = qobject_cast<IpcServer*>(Settings::Instance()->getIpcServer());
        QObject::disconnect(m_PairingQuestion);
        if (!server) {
            LOGE << "Remote access: no remote-control server is running";
            const QSignalBlocker blocker(remote);
            remote->setChecked(false);
            return;
        }
        if (!on) {
            server->disableExternalAccess();
            return;
        }
        if (!server->enableExternalAccess()) {
            LOGE << "Remote access could not be switched on";
            const QSignalBlocker blocker(remote);
            remote->setChecked(false);
            return;
        }
        m_PairingQuestion = QObject::connect(
            server, &IpcServer::notifyPairingRequest, server,
            [this, server](const QUuid& requestId, const QString& name, const QString& code) {
                // The name is the client's text: shown, never interpreted.
                const int answer = StaticMessageBox::showQuestion(
                    QStringLiteral("Pair Remote Client"),
                    QStringLiteral("<p>Pair &quot;%1&quot;?</p><p>Code: <b>%2</b></p><p>Accept only when the client "
                                   "shows the same code.</p>")
                        .arg(name.toHtmlEscaped(), code),
                    m_Window);
                server->resolvePairingRequest(requestId, answer == StaticMessageBox::Yes);
            });
    });
    development->addAction(remote);
}

void ShellModelHost::setProbeActiveArea(const QRect& area)
{
    // Before the first attach the probe takes the area from startScanning.
    Probe* probe = Probe::Instance();
    if (probe->isProbeAttached())
        probe->setActiveArea(area);
}

bool ShellModelHost::scaleLogo(int percent)
{
    auto* logo = dynamic_cast<ScalableGraphicsItem*>(m_Window->getLogo());
    if (!logo)
        return false;
    logo->changeSize(percent);
    return true;
}

bool ShellModelHost::scaleBatteryIcon(int percent)
{
    Battery* battery = m_Window->getBattery();
    BatteryIconItem* icon = battery ? battery->getIcon() : nullptr;
    if (!icon)
        return false;
    icon->changeSize(percent);
    return true;
}

bool ShellModelHost::scaleKeyLockIcon(int percent)
{
    auto* icon = dynamic_cast<KeyLockIconItem*>(m_Window->getKeyLockIcon());
    if (!icon)
        return false;
    icon->changeSize(percent);
    return true;
}

void ShellModelHost::setKeyLockIconVisible(bool visible)
{
    if (QGraphicsItem* icon = m_Window->getKeyLockIcon())
        icon->setVisible(visible);
}

bool ShellModelHost::hasStateMachine()
{
    return m_Window->getStateMachine() != nullptr;
}

void ShellModelHost::transitionTo(Quellmar::SystemStateId target)
{
    m_Window->transitionTo(target, Quellmar::SystemStateId(m_Window->currentStateId()));
}

void ShellModelHost::transitionTo(Quellmar::SystemStateId target, Quellmar::SystemStateId source)
{
    m_Window->transitionTo(target, source);
}

void ShellModelHost::postStateChange(Quellmar::SystemStateId target, Quellmar::SystemStateId returnState)
{
    m_Window->transitionTo(target, returnState);
}

bool ShellModelHost::scaleIdleIcon(int percent)
{
    auto* fsm = qobject_cast<SystemStateMachine*>(m_Window->getFsm());
    auto* normal = fsm ? qobject_cast<NormalState*>(fsm->getState(Quellmar::Normal)) : nullptr;
    ScalableGraphicsItem* icon = normal ? normal->getIdleIcon() : nullptr;
    if (!icon)
        return false;
    icon->changeSize(percent);
    if (LogoItem* logo = m_Window->getLogoItem())
        normal->handleLogoChanged(logo);
    return true;
}

void ShellModelHost::scaleStateIcons(int percent)
{
    auto* fsm = qobject_cast<SystemStateMachine*>(m_Window->getFsm());
    if (!fsm)
        return;
    LogoItem* logo = m_Window->getLogoItem();
    // The recording status is one item the states share: scaled once.
    bool recordingScaled = false;
    for (SystemState* state : fsm->getStates()) {
        auto* normal = qobject_cast<NormalState*>(state);
        ScalableGraphicsItem* icon = normal ? normal->getBModeIcon() : state->getLogo();
        if (icon) {
            icon->changeSize(percent);
            if (logo)
                state->handleLogoChanged(logo);
        }
        RecordingStatusItem* recording = recordingScaled ? nullptr : state->getRecordingItem();
        if (recording) {
            recordingScaled = true;
            recording->changeSize(percent);
            if (logo)
                recording->handleLogoChanged(logo);
        }
    }
}

QWidget* ShellModelHost::createTagPage()
{
    return new RfidTagSettingDialog(m_Window);
}

QDialog* ShellModelHost::createPatientDatabaseDialog()
{
    return new PatientDatabaseDialog(m_Window);
}

void ShellModelHost::toastWarning(const QString& text, int ms)
{
    BaseNotifier::toastWarning(text, ms, m_Window);
}

void ShellModelHost::toastError(const QString& text, int ms)
{
    BaseNotifier::toastError(text, ms, m_Window);
}

ShellStateHost::ShellStateHost(MainWindow* window)
    : m_Window(window)
{
}

QWidget* ShellStateHost::getMainWindow()
{
    return m_Window;
}

BaseModel* ShellStateHost::getModel()
{
    return m_Window->getModel();
}

BaseButtonBar* ShellStateHost::getBottomButtonBar()
{
    return m_Window->getBottomButtonBar();
}

QWidget* ShellStateHost::getVideoPane()
{
    return m_Window->getVideoPane();
}

QGraphicsScene* ShellStateHost::getScene()
{
    return m_Window->getVideoPane() ? m_Window->getVideoPane()->getScene() : nullptr;
}

QRectF ShellStateHost::alignWithinActiveArea(const QRectF& rect)
{
    auto* scene = qobject_cast<BaseScene*>(getScene());
    QRectF aligned = rect;
    if (scene)
        scene->alignWithinActiveArea(aligned);
    return aligned;
}

QMediaPlayer* ShellStateHost::getMediaPlayer()
{
    return m_Window->getVideoPane() ? m_Window->getVideoPane()->getMediaPlayer() : nullptr;
}

QWidget* ShellStateHost::getTopInfo()
{
    return m_Window->getTopInfo();
}

QWidget* ShellStateHost::getSideInfo()
{
    return m_Window->getSideInfo();
}

void ShellStateHost::beepEnterDeepPowerDown()
{
    SystemSound::beepEnterDeepPowerDown(false);
}

void ShellStateHost::beepExitDeepPowerDown()
{
    SystemSound::beepExitDeepPowerDown(false);
}

void ShellStateHost::shutdown(const QString& reason, const QString& message)
{
    SigHandler::Instance()->shutdown(reason, message);
}

QMetaObject::Connection ShellStateHost::onAcStatusChanged(QObject* context, std::function<void(bool)> slot)
{
    Battery* battery = m_Services ? m_Services->getBattery() : nullptr;
    if (!battery || !context)
        return {};
    // A mains state that came before the connection is told at once.
    if (battery->hasStatus())
        slot(battery->isAcPluggedIn());
    return QObject::connect(battery, &Battery::acStatusChanged, context, std::move(slot));
}

bool ShellStateHost::hasWorkflowManager()
{
    return m_Services && m_Services->getWorkflowManager() != nullptr;
}

QVector<ReplayState*> ShellStateHost::createDebugReplayStates(SystemStateMachine* fsm, QState* parent)
{
    WorkflowManager* workflows = m_Services ? m_Services->getWorkflowManager() : nullptr;
    return workflows ? workflows->createDebugReplayStates(fsm, parent) : QVector<ReplayState*>();
}

LogoItem* ShellStateHost::getLogo()
{
    return m_Window->getLogoItem();
}

MultiFrameBufferCtrl* ShellStateHost::getMultiFB()
{
    return m_Services ? m_Services->getMultiFB() : nullptr;
}

SystemState* ShellStateHost::createCaliperState(SystemStateMachine* fsm)
{
    // The drawing configuration is the services': the caliper catalogue is
    // bound to it, and it outlives the state machine.
    auto* state = new CaliperState(fsm, fsm, Quellmar::Caliper, m_Services ? m_Services->getCaliperConfig() : nullptr);
    state->setObjectName(QStringLiteral("CaliperState"));
    return state;
}

SystemState* ShellStateHost::createReplayCaliperState(ReplayState* replay, const QList<QState*>& sources)
{
    return ReplayCaliperState::createWithEntries(replay, sources);
}

KelbryManager* ShellStateHost::getKelbryManager()
{
    return m_Services ? m_Services->getKelbryManager() : nullptr;
}

StatisticsCollector* ShellStateHost::getStatisticsCollector()
{
    return m_Services ? m_Services->getStatisticsCollector() : nullptr;
}

WifiModeControl* ShellStateHost::getWifi()
{
    WifiManager* wifi = m_Services ? m_Services->getWifiManager() : nullptr;
    if (!m_Wifi && wifi)
        m_Wifi = std::make_unique<WifiManagerControl>(wifi);
    return m_Wifi.get();
}

QDialog* ShellStateHost::createWelcomeDialog(QWidget* parent, std::function<void(bool, bool)> onDone)
{
    WelcomeDialog* dialog = WelcomeDialog::createWelcomeDialog(parent);
    if (dialog)
        QObject::connect(dialog, &WelcomeDialog::done, dialog,
                         [onDone](const bool& country, const bool& policy) { onDone(country, policy); });
    return dialog;
}

QDialog* ShellStateHost::createTutorialDialog(QWidget* parent)
{
    return new WelcomeTutorialDialog(parent);
}

QDialog* ShellStateHost::createAiSetupDialog(QWidget* parent, bool enable5G)
{
    auto* dialog = new AiSetupDialog(parent);
    if (enable5G)
        dialog->enable5G();
    return dialog;
}

QDialog* ShellStateHost::showServiceTestStartupDialogs()
{
    ServiceTestManager* serviceTests = m_Services ? m_Services->getServiceTestManager() : nullptr;
    return serviceTests ? serviceTests->showStartupDialogs() : nullptr;
}

void ShellStateHost::startScanning()
{
    m_Window->startScanning();
}

ShellIpcCommandHost::ShellIpcCommandHost(MainWindow* window)
    : m_Window(window)
{
}

QStateMachine* ShellIpcCommandHost::stateMachine()
{
    return qobject_cast<QStateMachine*>(m_Window->getFsm());
}

int ShellIpcCommandHost::modelId()
{
    BaseModel* model = m_Window->getModel();
    return model ? int(model->getModelId()) : -1;
}

QMetaEnum ShellIpcCommandHost::scanStateEnum()
{
    return QMetaEnum::fromType<Probe::ScanState>();
}

int ShellIpcCommandHost::scanState()
{
    return int(Probe::Instance()->getState());
}

bool ShellIpcCommandHost::setScanState(int state, bool blockSignals)
{
    Probe* probe = Probe::Instance();
    const bool wasBlocked = blockSignals ? probe->blockSignals(true) : false;
    const bool changed = probe->setState(Probe::ScanState(state), true);
    if (blockSignals)
        probe->blockSignals(wasBlocked);
    return changed;
}

bool ShellIpcCommandHost::startScreenshots()
{
    return BaseScreenshotGenerator::create(EngineeringServices::Instance()->host())->start();
}

QString ShellIpcCommandHost::screenshotStatus()
{
    return BaseScreenshotGenerator::getRunStatus();
}

void ShellIpcCommandHost::restartApplication()
{
    SigHandler::Instance()->restartQuellmar();
}

ShellWorkflowHost::ShellWorkflowHost(MainWindow* window)
    : m_Window(window)
{
}

QWidget* ShellWorkflowHost::getMainWindow()
{
    return m_Window;
}

SystemStateMachine* ShellWorkflowHost::getFsm()
{
    return m_Services ? m_Services->getStateMachine() : nullptr;
}

Recording* ShellWorkflowHost::getRecording()
{
    return m_Services ? m_Services->getRecording() : nullptr;
}

bool ShellWorkflowHost::hasStateMachine()
{
    return getFsm() != nullptr;
}

Quellmar::SystemStateId ShellWorkflowHost::currentSystemState()
{
    SystemStateMachine* fsm = getFsm();
    return fsm ? fsm->getCurrentStateId() : Quellmar::SystemStateId::Normal;
}

void ShellWorkflowHost::transitionTo(Quellmar::SystemStateId target)
{
    if (SystemStateMachine* fsm = getFsm())
        fsm->transitionTo(target);
}

QMetaObject::Connection ShellWorkflowHost::onSystemStateChanged(QObject* context,
                                                                std::function<void(Quellmar::SystemStateId)> slot)
{
    SystemStateMachine* fsm = getFsm();
    if (!fsm)
        return {};
    return QObject::connect(fsm, &SystemStateMachine::stateChanged, context,
                            [slot](const Quellmar::SystemStateId& state) { slot(state); });
}

bool ShellWorkflowHost::confirmKelbryDisclaimer(Quellmar::KelbryModel model, QPointer<QDialog>* tracker)
{
    return m_Services && m_Services->confirmKelbryDisclaimer(model, tracker);
}

bool ShellWorkflowHost::getDebugPlaybackMode(EnterReplayEvent::PlaybackMode& mode) const
{
    WorkflowManager* workflows = m_Services ? m_Services->getWorkflowManager() : nullptr;
    int registered = 0;
    if (!workflows || !workflows->getDebugPlaybackMode(workflows->getActiveWorkflowId(), registered))
        return false;
    mode = EnterReplayEvent::PlaybackMode(registered);
    return true;
}

bool ShellWorkflowHost::setAIDetectorEnabled(Quellmar::KelbryModel model)
{
    return m_Window->setAIDetectorEnabled(model);
}

QDialog* ShellWorkflowHost::showBusyIndicator(const QString& title, const QString& text)
{
    auto* busy = new BaseProgressDialog(title, text, 0, 0, m_Window);
    busy->setCancellable(false);
    busy->show();
    return busy;
}

void ShellWorkflowHost::showCritical(const QString& title, const QString& text)
{
    StaticMessageBox::showCritical(title, text, m_Window, StaticMessageBox::Ok, StaticMessageBox::NoButton);
}

void ShellWorkflowHost::toastWarning(const QString& text, int ms)
{
    BaseNotifier::toastWarning(text, ms, nullptr);
}

void ShellWorkflowHost::installEventFilter(QObject* filter)
{
    if (BaseModel* model = m_Window->getModel())
        model->pushEventFilter(filter);
    else
        LOGE << "Model is null!";
}

void ShellWorkflowHost::removeEventFilter(QObject* filter)
{
    if (BaseModel* model = m_Window->getModel())
        model->popEventFilter(filter);
    else
        LOGE << "Model is null!";
}

QGraphicsScene* ShellWorkflowHost::getScene()
{
    return m_Window->getVideoPane() ? m_Window->getVideoPane()->getScene() : nullptr;
}

BaseModel* ShellWorkflowHost::getModel()
{
    return m_Window->getModel();
}

ShellEngineeringHost::ShellEngineeringHost(MainWindow* window)
    : m_Window(window)
{
}

QWidget* ShellEngineeringHost::mainWindow()
{
    return m_Window;
}

QGraphicsScene* ShellEngineeringHost::imageScene()
{
    return m_Window->getVideoPane() ? m_Window->getVideoPane()->getScene() : nullptr;
}

BaseModel* ShellEngineeringHost::model()
{
    return m_Window->getModel();
}

BaseButtonBar* ShellEngineeringHost::bottomButtonBar()
{
    return m_Window->getBottomButtonBar();
}

void ShellEngineeringHost::transitionTo(Quellmar::SystemStateId target)
{
    if (SystemStateMachine* fsm = m_Window->getStateMachine())
        fsm->transitionTo(target);
}

bool ShellEngineeringHost::isAiEnabled()
{
    return m_Window->isAiEnabled();
}

bool ShellEngineeringHost::setAIDetectorEnabled(Quellmar::KelbryModel model)
{
    return m_Window->setAIDetectorEnabled(model);
}

bool ShellEngineeringHost::setAIDetectorEnabledWithoutDisclaimer(Quellmar::KelbryModel model)
{
    ShellServices* services = m_Window->getServices();
    return services && services->setAIDetectorEnabled(model, ShellServices::Disclaimer::Passed);
}

SystemMonitor* ShellEngineeringHost::systemMonitor()
{
    return m_Window->getSystemMonitor();
}

VideoIP* ShellEngineeringHost::videoIP()
{
    return m_Window->getVideoIP();
}

MultiFrameBufferCtrl* ShellEngineeringHost::multiFB()
{
    return m_Window->getMultiFB();
}
