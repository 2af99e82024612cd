#include "ShellServices.h"

#include "DeviceEnvironment.h"
#include "QuellmarShell.h"
#include "ShellDisplayOutputs.h"
#include "ShellWorkflowHost.h"
#include "aidialogs/AiDialogServices.h"
#include "aidialogs/KelbryDisclaimerDialog.h"
#include "aivideo/AiVideoChain.h"
#include "beef/BeefRegistration.h"
#include "catalogues/BatterySettingsFactory.h"
#include "catalogues/DunlithStreamSettingsFactory.h"
#include "catalogues/ScanSettingsFactory.h"
#include "catalogues/SystemMonitorSettingsFactory.h"
#include "cloud/AwsUploader.h"
#include "cloud/StatisticsCollector.h"
#include "connectivity/BluetoothRelayService.h"
#include "connectivity/ConnectivityServices.h"
#include "connectivity/DunlithStreamControl.h"
#include "connectivity/Netlink.h"
#include "connectivity/WifiManager.h"
#include "coral/AiDisplayItems.h"
#include "coral/CoralManagerBase.h"
#include "coral/KelbryManager.h"
#include "core/Log.h"
#include "core/Resources.h"
#include "dialogs/StaticMessageBox.h"
#include "fileoperations/InterruptedWrites.h"
#include "fileoperations/Recording.h"
#include "fileoperations/Restore.h"
#include "gestationTables/GestationTables.h"
#include "models/BaseModel.h"
#include "monitoring/Battery.h"
#include "monitoring/Eeprom.h"
#include "monitoring/LidSensorMonitor.h"
#include "monitoring/PowerButtonMonitor.h"
#include "monitoring/SystemMonitor.h"
#include "palvek/PalvekRegistration.h"
#include "patientdatabase/PatientDatabaseManager.h"
#include "platform/DeviceIo.h"
#include "platform/DevicePaths.h"
#include "probe/Probe.h"
#include "secrets/SecretsProvider.h"
#include "servicetests/ServiceTestManager.h"
#include "settings/Settings.h"
#include "sighandler/SigHandler.h"
#include "statemachine/SystemStateHost.h"
#include "statemachine/SystemStateMachine.h"
#include "statemachine/WifiManagerControl.h"
#include "update/UpdateDownloader.h"
#include "update/UpdateFlowController.h"
#include "update/UpdateServices.h"
#include "varnisk/CtrlVarnisk.h"
#include "varnisk/MultiFrameBufferCtrl.h"
#include "varnisk/VideoIP.h"
#include "widgets/BaseNotifier.h"
#include "widgets/KitServices.h"
#include "wireless/BluezAgent.h"
#include "wireless/RelayDialogAction.h"
#include "workflows/WorkflowManager.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPointer>
#include <QThread>

namespace {

using Quellmar::resourcePath;

// Whether the focus, now, is in a dialog shown since the disclaimer came
// up (the one of the state its keys moved to, whose leaving closed it):
// that dialog keeps it, and the widget that had it before the disclaimer
// does not take it back.
bool takenSince(QWidget* before, QWidget* disclaimer)
{
    QWidget* now = QApplication::focusWidget();
    for (QWidget* widget = now; widget && widget != now->window(); widget = widget->parentWidget()) {
        if (qobject_cast<QDialog*>(widget))
            return widget != disclaimer && widget->isVisible() && !(before && widget->isAncestorOf(before));
    }
    return false;
}

} // namespace

ShellCaliperConfig::ShellCaliperConfig(GestationTables* tables)
    : CaliperDrawingConfig(tables)
{
}

ShellServices::ShellServices(const Hosts& hosts)
    : m_DialogParent(hosts.dialogParent)
{
    // Each step after what it uses; the order is the one of the members.
    qRegisterMetaType<Quellmar::Framebuffer>("Quellmar::Framebuffer");
    finishInterruptedWork();
    buildSettings();
    buildBluetoothRelay(hosts.bluetoothIcon);
    buildSystemMonitor();
    m_PatientDB = std::make_unique<PatientDatabaseManager>();
    buildPowerButtonMonitor();
    buildVideoAndRecorder(hosts.recorderNotices);
    buildAi();
    loadScanSettings();
    m_Eeprom = std::make_unique<Eeprom>(nullptr, 600000);
    buildUpdateFlow();
    m_ServiceTests = std::make_unique<ServiceTestManager>(m_DialogParent);
    buildVariant();
    buildBattery();
    buildWifi();
    buildStates(hosts);
    buildWorkflows();
    fillUpdateServices();
}

void ShellServices::finishInterruptedWork()
{
    // Before the settings and the stores read the users folder: a restore
    // the last run did not see to its end is finished or rolled back, and
    // the temporaries of writes it cut short (the recorder's, the stores',
    // the backup's on the stick) go.
    Restore::finishInterrupted();
    InterruptedWrites::removeAtStart();
}

void ShellServices::buildSettings()
{
    // The IP controller first: it creates the signal bridge and wires the
    // interrupts before any other hardware user exists.
    CtrlVarnisk* ctrl = CtrlVarnisk::Instance();
    // The secrets next, before anything that needs them (the probe scripts'
    // passphrase): an enciphered file is deciphered in the background.
    m_SecretsDecrypter = hostSecretsDecrypter(ctrl);
    SecretsProvider::startAsync(m_SecretsDecrypter.get());

    // The registry is built with the device's texts and handed what it
    // drives, before any subsystem asks for it.
    Settings::setEnvironment(deviceSettingsEnvironment());
    Settings* settings = Settings::Instance();
    wireSettings(settings, Probe::Instance());
    wireVarnisk(ctrl, settings);
}

void ShellServices::buildBluetoothRelay(BluetoothIconItem* icon)
{
    m_BluetoothRelay = std::make_unique<BluetoothRelayService>(icon);
    m_BluetoothRelay->setUiParent(m_DialogParent);
    RelayDialogAction::install(m_BluetoothRelay.get());
    // Pairing outcomes as modal boxes, and each tag as a toast, over the page
    // that asked for the relay last (the window once it is gone).
    BluetoothRelayService* relay = m_BluetoothRelay.get();
    m_BluetoothRelay->setTagNotifier([this, relay](const QString& tag) {
        QWidget* parent = relay->uiParent() ? relay->uiParent() : m_DialogParent;
        BaseNotifier::toast(QObject::tr("Tag: %1").arg(tag), parent, 2000)->show();
        KitServices::Instance()->beepSuccess(false);
    });
    m_BluetoothRelay->setMessageNotifier([relay](bool warning, const QString& title, const QString& text) {
        QWidget* parent = relay->uiParent();
        if (warning)
            StaticMessageBox::showWarning(title, text, parent);
        else
            StaticMessageBox::showInformation(title, text, parent);
    });
    m_BluetoothRelay->setAgentFactory([](QWidget* dialogParent) { return new BluezAgent(dialogParent); });
    m_BluetoothRelayActive = true;
}

void ShellServices::buildSystemMonitor()
{

    m_SystemMonitorThread = std::make_unique<QThread>();
    m_SystemMonitorThread->setObjectName(QStringLiteral("SystemMonitor"));
    m_SystemMonitor = std::make_unique<SystemMonitor>();
    m_SystemMonitor->moveToThread(m_SystemMonitorThread.get());
    connect(m_SystemMonitorThread.get(), &QThread::started, m_SystemMonitor.get(), &SystemMonitor::handleThreadStarted);
    // The charger's uevents, watched in the monitor's thread.
    m_SystemMonitor->setUeventWatcherMaker([](QObject* owner, std::function<void()> onChange) -> QObject* {
        auto opened = std::make_unique<Netlink>(QStringLiteral("fennsk_ac"), false);
        if (opened->openUevent() != 0)
            return nullptr;
        opened->setParent(owner);
        Netlink* watcher = opened.release();
        connect(watcher, &Netlink::notifyDeviceChanged, owner, [onChange](const QString&) { onChange(); });
        return watcher;
    });
    // Over temperature: the power-off runs on this thread, in order.
    connect(m_SystemMonitor.get(), &SystemMonitor::shutdownRequested, this,
            [](const QString& reason, const QString& message) { SigHandler::Instance()->shutdown(reason, message); });
}

void ShellServices::buildPowerButtonMonitor()
{
    // A hold of 1 s powers the unit off. The monitor deletes itself once its
    // thread has ended; the window connects what a press does.
    m_PowerButtonMonitor = new PowerButtonMonitor(1, this);
    connect(m_PowerButtonMonitor, &QThread::finished, m_PowerButtonMonitor, &QObject::deleteLater);
    m_PowerButtonMonitor->start(QThread::InheritPriority);
}

void ShellServices::buildVideoAndRecorder(RecorderNotices* notices)
{
    m_MultiFB.reset(MultiFrameBufferCtrl::create(nullptr));
    // The recorder over the compositor's frames; the state machine tells it
    // the modes once it is made.
    m_Recording = std::make_unique<Recording>(m_MultiFB.get(), nullptr);
    if (notices)
        m_Recording->setNotices(notices);
    m_Recording->setPatientDatabase(m_PatientDB.get());
    m_VideoIP.reset(VideoIP::create(nullptr));

    m_GestationTables = std::make_unique<GestationTables>(QDir(resourcePath(QStringLiteral("/gestationTables"))));
    m_CaliperConfig = std::make_unique<ShellCaliperConfig>(m_GestationTables.get());
}

void ShellServices::buildAi()
{
    // The AI facade over the compositor's rings; the window hands it the
    // image area's scene once that exists. Each model draws its result with
    // the overlay the factory makes for it.
    m_AiVideo = std::make_unique<AiVideoChain>(m_MultiFB.get(), nullptr);
    m_AiDisplayFactory = std::make_unique<CoralDisplayFactory>();
    m_KelbryManager = std::make_unique<KelbryManager>(m_AiVideo->rings(), m_AiVideo->pane());
    m_KelbryManager->setDisplayFactory(m_AiDisplayFactory.get());
    m_DisplayOutputs = std::make_unique<ShellDisplayOutputs>(m_VideoIP.get(), m_MultiFB.get(), m_Recording.get());
}

void ShellServices::loadScanSettings()
{
    Settings* settings = Settings::Instance();
    settings->setProbeJsonDir(resourcePath(QStringLiteral("/json/")));
    settings->loadSettings(Quellmar::cataloguePath(ScanSettingsFactory::SettingsFile),
                           std::make_unique<ScanSettingsFactory>(Probe::Instance()));
}

void ShellServices::buildUpdateFlow()
{
    m_UpdateDownloader = std::make_unique<UpdateDownloader>();
    m_UpdateFlow = std::make_unique<UpdateFlowController>(m_UpdateDownloader.get(), m_DialogParent);
    connect(m_UpdateDownloader.get(), &UpdateDownloader::notifyDownloadStateChanged, this,
            [this](bool active) { m_UpdateDownloading = active; });
}

void ShellServices::buildVariant()
{
    // The variant the boot environment names; the Pro one only while its
    // lid (and with it the built-in display) is open. The monitor deletes
    // itself once its thread has ended.
    if (BaseModel::getBaseModelId() == BaseModel::LITE) {
        LOGI << "Use LITE model";
    } else {
        m_LidSensorMonitor = LidSensorMonitor::create(this);
        if (!m_LidSensorMonitor) {
            LOGW << "Failed to create lid sensor!";
        } else {
            m_Pro = m_LidSensorMonitor->isLidOpen();
            LOGD << (m_Pro ? "Lid open, use PRO model" : "Lid closed, use LITE model");
            if (m_VideoIP)
                m_VideoIP->enableLcd(m_Pro);
            connect(m_LidSensorMonitor, &QThread::finished, m_LidSensorMonitor, &QObject::deleteLater);
            m_LidSensorMonitor->start(QThread::InheritPriority);
        }
    }
}

void ShellServices::buildBattery()
{
    Settings* settings = Settings::Instance();
    settings->loadSettings(Quellmar::cataloguePath(SystemMonitorSettingsFactory::SettingsFile),
                           std::make_unique<SystemMonitorSettingsFactory>(m_SystemMonitor.get()));

    m_Battery = std::make_unique<Battery>(nullptr, 1);
    connect(m_Battery.get(), &Battery::warningRequested, this,
            [](const QString& message, const QColor& background, const QColor& textColor, int timeoutMs) {
                // "Less than 5 minutes remaining" is a warning: an "Image
                // saved" that follows it does not wipe it.
                BaseNotifier::show(message, background, textColor, timeoutMs, BaseNotifier::Rank::Warning);
            });
    connect(m_Battery.get(), &Battery::shutdownRequested, this,
            [](const QString& reason, const QString& message) { SigHandler::Instance()->shutdown(reason, message); });
    settings->loadSettings(Quellmar::cataloguePath(Battery::SettingsFile),
                           std::make_unique<BatterySettingsFactory>(m_Battery.get()));
    m_Battery->connectSysMon(m_SystemMonitor.get());
    m_SystemMonitorThread->start(QThread::InheritPriority);
}

void ShellServices::buildWifi()
{
    Settings* settings = Settings::Instance();
    m_WifiManager = std::make_unique<WifiManager>();
    ConnectivityServices::Instance()->setWifiManager(m_WifiManager.get());
    ConnectivityServices::Instance()->setBluetoothRelay(m_BluetoothRelay.get());
    m_StreamControl = std::make_unique<DunlithStreamControl>(m_MultiFB.get(), m_WifiManager.get(), nullptr);
    // The desktop board has no Wi-Fi daemon: the stream is served on loopback.
    if (quellmar::simBoardRequested())
        m_StreamControl->setWifiState(true, QStringLiteral("127.0.0.1"));
    settings->loadSettings(Quellmar::cataloguePath(DunlithStreamSettingsFactory::SettingsFile),
                           std::make_unique<DunlithStreamSettingsFactory>(m_StreamControl.get()));
}

void ShellServices::buildStates(const Hosts& hosts)
{
    // The system states, over what exists before them; started by the
    // window. Their host and the workflows' are the composition's, made
    // over the services here, once what they reach exists.
    if (hosts.makeStateHost)
        m_StateHost = hosts.makeStateHost(*this);
    if (hosts.makeWorkflowHost)
        m_WorkflowHost = hosts.makeWorkflowHost(*this);
    if (m_StateHost) {
        m_WifiControl = std::make_unique<WifiManagerControl>(m_WifiManager.get());
        m_Fsm = std::make_unique<SystemStateMachine>(m_StateHost.get(),
                                                     SystemStateMachine::Subsystems{m_MultiFB.get(), m_Recording.get(),
                                                                                    m_KelbryManager.get(),
                                                                                    m_WifiControl.get()});
        m_Fsm->setObjectName(QStringLiteral("Quellmar FSM"));
        connect(m_Fsm.get(), &SystemStateMachine::stateChanged, m_BluetoothRelay.get(),
                &BluetoothRelayService::handleSystemStateChanged);
    }
}

void ShellServices::buildWorkflows()
{
    // The workflows follow the modes from their manager's start: made after
    // the machine, above the manager, and registered with it; the phone-app
    // workflow signs its upload addresses with the object-store uploader;
    // the beef workflow's hints show the shell's key artwork.
    m_WorkflowManager =
        std::make_unique<WorkflowManager>(m_KelbryManager.get(), m_Recording.get(), m_WorkflowHost.get());
    registerPalvekWorkflow(m_WorkflowManager.get(), &AwsUploader::generatePresignedPutUrl);
    registerBeefWorkflow(m_WorkflowManager.get(),
                         {&Quellmar::getTriangleKeyIcon, &Quellmar::getSelectKeyIcon, &Quellmar::getUpKeyIcon,
                          &Quellmar::getDownKeyIcon, &Quellmar::getLeftKeyIcon, &Quellmar::getRightKeyIcon});
}

void ShellServices::fillUpdateServices()
{
    // The update flow and the administration dialogs reach these through
    // their own services.
    UpdateServices* update = UpdateServices::Instance();
    update->setWifiManager(m_WifiManager.get());
    update->setBattery(m_Battery.get());
    update->setEeprom(m_Eeprom.get());
    update->setWorkflowManager(m_WorkflowManager.get());
    update->setRecorder(m_Recording.get());
    QPointer<SystemStateMachine> fsm = m_Fsm.get();
    update->setReturnToLive([fsm] {
        if (fsm)
            fsm->transitionTo(Quellmar::Normal);
    });
    update->setFlowController(m_UpdateFlow.get());
}

ShellServices::~ShellServices()
{
    teardown();
}

BluetoothRelayService* ShellServices::getBluetoothRelayService() const
{
    return m_BluetoothRelayActive ? m_BluetoothRelay.get() : nullptr;
}

DebugPlaybackSource* ShellServices::getDebugPlayback() const
{
    return m_WorkflowHost.get();
}

PowerButtonMonitor* ShellServices::getPowerButtonMonitor() const
{
    return m_PowerButtonMonitor;
}

LidSensorMonitor* ShellServices::getLidSensorMonitor() const
{
    return m_LidSensorMonitor;
}

DisplayOutputs* ShellServices::getDisplayOutputs() const
{
    return m_DisplayOutputs.get();
}

namespace {

// A monitor thread that did not end in time is let go: nothing of the
// shutdown waits for it, it no longer reaches the application, and it
// deletes itself should it still end (deleting it running would abort).
void abandonThread(QThread* thread)
{
    thread->disconnect();
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->setParent(nullptr);
}

} // namespace

void ShellServices::stopPowerButtonMonitor()
{
    LOGD << "Quit power button monitor";
    if (!m_PowerButtonMonitor->stop()) {
        abandonThread(m_PowerButtonMonitor);
        m_PowerButtonMonitor = nullptr;
        return;
    }
    LOGD << "Power button monitor stopped";
}

void ShellServices::stopLidSensorMonitor()
{
    LOGD << "Quit lid sensor monitor";
    if (!m_LidSensorMonitor->stop()) {
        abandonThread(m_LidSensorMonitor);
        m_LidSensorMonitor = nullptr;
        return;
    }
    LOGD << "Lid sensor stopped";
}

void ShellServices::stopSystemMonitor()
{
    LOGD << "Quit system monitor thread";
    m_SystemMonitorThread->quit();
    if (!m_SystemMonitorThread->wait(c_MonitorStopTimeoutMs)) {
        // Left to the end of the process: deleting either now would abort
        // or free what the thread still runs on.
        LOGE << "The system monitor did not stop within " << c_MonitorStopTimeoutMs << " ms";
        m_SystemMonitor->disconnect();
        (void)m_SystemMonitor.release();
        (void)m_SystemMonitorThread.release();
        return;
    }
    m_SystemMonitor.reset();
    m_SystemMonitorThread.reset();
    LOGD << "System monitor thread stopped";
}

void ShellServices::deleteStateMachine()
{
    LOGD << "Destroy system state machine";
    // From inside an event loop the shutdown may come from a menu's or a
    // box's loop that one of its states opened (the measuring mode's colour
    // menu runs in the release of the key that opened it): the machine stops
    // now and goes once control is back in the loop that was running when
    // the call came, not under the frames waiting below it. Outside every
    // loop (the end of the program) it goes at once.
    if (QThread::currentThread()->loopLevel() > 0) {
        SystemStateMachine* machine = m_Fsm.release();
        if (machine->isRunning())
            machine->stop();
        machine->deleteLater();
        return;
    }
    m_Fsm.reset();
}

void ShellServices::deleteRecorder()
{
    // A clip in progress ends here, as it did with the machine.
    LOGD << "Destroy recorder";
    m_Recording.reset();
}

void ShellServices::deleteWifi()
{
    LOGD << "Destroy WiFi manager";
    if (ConnectivityServices::Instance()->wifiManager() == m_WifiManager.get())
        ConnectivityServices::Instance()->setWifiManager(nullptr);
    m_WifiControl.reset();
    m_StreamControl.reset();
    m_WifiManager.reset();
    LOGD << "WiFi manager destroyed";
}

void ShellServices::shutdownBluetoothRelay()
{
    m_BluetoothRelay->shutdown();
    m_BluetoothRelayActive = false;
}

void ShellServices::prepareForShutdown()
{
    LOGD << "Prepare for shutdown";
    Settings* settings = Settings::Instance();
    settings->disableSettingsTracking();
    // No remote change is applied while the system goes down.
    settings->stopIpcServer();
    if (m_PowerButtonMonitor)
        stopPowerButtonMonitor();
    if (m_LidSensorMonitor)
        stopLidSensorMonitor();
    // A clip under way ends with its final tags, as its own end would write
    // them, while the AI's last result is still at hand: the workflows'
    // end and the AI's switch-off below forget it.
    if (m_Recording)
        m_Recording->finishForShutdown();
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
    if (m_Fsm)
        deleteStateMachine();
    if (m_Recording)
        deleteRecorder();
    if (m_WifiManager)
        deleteWifi();
    if (m_BluetoothRelayActive) {
        LOGD << "Shutdown Bluetooth relay service";
        shutdownBluetoothRelay();
    }
}

void ShellServices::shutdown()
{
    if (m_PatientDB) {
        LOGD << "Destroy patient database manager";
        if (Recording* recording = getRecording())
            recording->setPatientDatabase(nullptr);
        m_PatientDB.reset();
    }
    if (m_Eeprom) {
        // Its destructor adds the time since its last update to the
        // run-time counter.
        LOGD << "Destroy EEPROM";
        m_Eeprom.reset();
    }
}

void ShellServices::teardown()
{
    // An end without the preparation (SIGTERM from outside): a clip under
    // way takes its final tags first, as in prepareForShutdown.
    if (m_Recording)
        m_Recording->finishForShutdown();
    if (m_BluetoothRelayActive) {
        LOGE << "Missed prepare for shutdown!";
        LOGD << "Shutdown BluetoothRelayService";
        shutdownBluetoothRelay();
        LOGD << "BluetoothRelayService shutdown.";
    }
    if (m_KelbryManager && m_KelbryManager->getCurrentModel()) {
        LOGE << "Missed prepare for shutdown!";
        LOGD << "Stop Zerad manager";
        stopAiForShutdown();
    }
    if (m_PowerButtonMonitor) {
        LOGE << "Missed prepare for shutdown!";
        stopPowerButtonMonitor();
    }
    if (m_LidSensorMonitor) {
        LOGE << "Missed prepare for shutdown!";
        stopLidSensorMonitor();
    }
    if (m_SystemMonitorThread)
        stopSystemMonitor();
    if (m_Fsm) {
        LOGE << "Missed prepare for shutdown!";
        deleteStateMachine();
    }
    if (m_Recording) {
        LOGE << "Missed prepare for shutdown!";
        deleteRecorder();
    }
    if (m_WifiManager) {
        LOGE << "Missed prepare for shutdown!";
        deleteWifi();
    }
    // No remote change reaches what goes below.
    Settings::Instance()->stopIpcServer();
    if (ConnectivityServices::Instance()->bluetoothRelay() == m_BluetoothRelay.get())
        ConnectivityServices::Instance()->setBluetoothRelay(nullptr);
    if (AiDialogServices::Instance()->statisticsSource() == m_StatisticsSource.get())
        AiDialogServices::Instance()->setStatisticsSource(nullptr);
    LOGD << "Destroy Probe";
    Probe::setInstance(nullptr);
}

void ShellServices::stopAiForShutdown()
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

void ShellServices::switchAiOff()
{
    m_AiEnabled = false;
    if (m_KelbryManager)
        m_KelbryManager->stopModel();
    disconnect(m_ScanStateConnection);
    emit aiShownChanged(false);
    if (Recording* recording = getRecording())
        recording->setAIRecording(false);
    AiDialogServices::Instance()->setStatisticsSource(nullptr);
    m_StatisticsSource.reset();
    m_StatisticsCollector.reset();
}

bool ShellServices::setAIDetectorEnabled(Quellmar::KelbryModel model, Disclaimer disclaimer)
{
    if (disclaimer == Disclaimer::Asked && !confirmKelbryDisclaimer(model, nullptr))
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
        setAIDetectorEnabled(Quellmar::KelbryModel::None, disclaimer);
    }
    m_AiEnabled = false;
    if (!m_KelbryManager->loadModel(model)) {
        LOGE << "Failed to create Kelbry model";
        return false;
    }
    KelbryManager* kelbry = m_KelbryManager.get();
    if (!m_ScanStateConnection) {
        // The probe's scan states are the AI's in the same order.
        m_ScanStateConnection =
            connect(Probe::Instance(), &Probe::scanStateChanged, kelbry, [kelbry](const Probe::ScanState& state) {
                kelbry->handleScanStateChanged(static_cast<CoralManagerBase::ScanState>(state));
            });
    }
    Recording* recording = getRecording();
    if (recording)
        connect(kelbry, &KelbryManager::aiResult, recording, &Recording::handleAiResult, Qt::UniqueConnection);
    emit aiShownChanged(true);
    if (recording)
        recording->setAIRecording(true);
    if (!m_StatisticsCollector) {
        m_StatisticsCollector = std::make_unique<StatisticsCollector>();
        // The recorder is connected above, once.
        connectAiConsumers(kelbry, nullptr, m_StatisticsCollector.get());
        if (recording)
            connect(recording, &Recording::aiRecordingStarted, m_StatisticsCollector.get(),
                    &StatisticsCollector::handleRecordingStarted);
        // The exam's RFID, which the reader's setting no longer carries: the
        // one running now, then each start and end.
        if (PatientDatabaseManager* patients = m_PatientDB.get()) {
            StatisticsCollector* statistics = m_StatisticsCollector.get();
            statistics->setExamTag(patients->isExamActive(),
                                   patients->getExam().value(ExamInfoTable::PATIENT_RFID_STRING).toString());
            connect(patients, &PatientDatabaseManager::changePatientRfid, statistics,
                    [patients, statistics](const QString& rfid) {
                        statistics->setExamTag(patients->isExamActive(), rfid);
                    });
        }
        m_StatisticsSource = std::make_unique<CollectorStatisticsSource>(m_StatisticsCollector.get());
        AiDialogServices::Instance()->setStatisticsSource(m_StatisticsSource.get());
    }
    Settings* settings = Settings::Instance();
    for (const SettingKey name : {SettingName::IdleDetectEnable, SettingName::DeepPowerDownEnable}) {
        int value = 0;
        if (!settings->get(name, value) || value != 0)
            continue;
        const Settings::SetResult result = settings->set(name, 1, false);
        if (result != Settings::SUCCESS)
            LOGE << "Failed enable " << name.toString() << " setting:" << Quellmar::enumToString(result);
        else
            LOGI << name.toString() << " setting enabled";
    }
    m_AiEnabled = true;
    return true;
}

bool ShellServices::confirmKelbryDisclaimer(Quellmar::KelbryModel model, QPointer<QDialog>* dialog)
{
    if (model == Quellmar::KelbryModel::None)
        return true;
    Settings* settings = Settings::Instance();
    int show = 0;
    if (!settings->get(SettingName::ShowKelbryDisclaimer, show)) {
        LOGE << "Failed to get ShowKelbryDisclaimer setting";
        return true;
    }
    if (show != 1)
        return true;
    QPointer<QWidget> focus = QApplication::focusWidget();
    // The parent owns the dialog, and may go while it shows.
    QPointer<KelbryDisclaimerDialog> disclaimer = new KelbryDisclaimerDialog(m_DialogParent);
    if (dialog)
        *dialog = disclaimer.data();
    const int result = disclaimer->exec();
    if (disclaimer)
        disclaimer->deleteLater();
    if (focus && focus->isVisible() && !takenSince(focus, disclaimer))
        focus->setFocus(Qt::OtherFocusReason);
    if (result == QDialog::Accepted) {
        const Settings::SetResult cleared = settings->set(SettingName::ShowKelbryDisclaimer, 0, false);
        if (cleared != Settings::SUCCESS)
            LOGE << "Failed to clear ShowKelbryDisclaimer: " << Quellmar::enumToString(cleared);
        return true;
    }
    LOGW << "Kelbry disclaimer was declined";
    return false;
}
