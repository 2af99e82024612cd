// The shell's subsystems that are not widgets: the secrets, the settings
// registry's wiring, the monitors, the patient database, the system states
// and their recorder, the AI, the workflows, the update flow, the service
// tests and the connectivity. The constructor builds them in one fixed
// order, each after what it uses; prepareForShutdown, shutdown and the
// destructor take them down again. The composition root (ShellComposition)
// owns one and builds the window's widgets around it; the window's getters
// forward here.
//
// Without a window (a test, a tool) every member of Hosts may be null: the
// dialogs then have no parent, there are no hosts over the window and no
// state machine (the recorder is there all the same), and the Bluetooth
// relay shows no icon. With one, the composition hands the makers of the
// system states' and the workflows' hosts, which the services call over
// themselves after what those hosts reach and before the machine and the
// manager they serve.
//
// The one rule: what exists before an object is handed to its constructor;
// what sits above it is asked through its host.
//
// Adding a subsystem:
//   1. declare its member below, after the members it uses: the members are
//      released in the reverse of their order, after teardown();
//   2. build it in the constructor at its place in that order, handing it
//      what it uses from the members above at its construction (a Qt parent
//      only where it deletes itself, as the monitors do, and then held by a
//      QPointer); the state machine is built last but the workflow manager,
//      which follows its modes from the start;
//   3. give it a getter, and a forwarder in MainWindow only where callers
//      ask the window for it;
//   4. when it must stop before the state machine goes, stop it in
//      prepareForShutdown, and in teardown() for a missed preparation.
#pragma once

#include "core/Quellmar.h"
#include "measureItems/CaliperDrawingConfig.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class AiVideoChain;
class Battery;
class BluetoothIconItem;
class BluetoothRelayService;
class CollectorStatisticsSource;
class CoralDisplayFactory;
class DebugPlaybackSource;
class DisplayOutputs;
class DunlithStreamControl;
class Eeprom;
class GestationTables;
class KelbryManager;
class LidSensorMonitor;
class MultiFrameBufferCtrl;
class PatientDatabaseManager;
class PowerButtonMonitor;
class QDialog;
class QThread;
class QWidget;
class Recording;
class RecorderNotices;
class SecretsDecrypter;
class ServiceTestManager;
class ShellDisplayOutputs;
class ShellWorkflowHost;
class StatisticsCollector;
class SystemMonitor;
class SystemStateHost;
class SystemStateMachine;
class UpdateDownloader;
class UpdateFlowController;
class VideoIP;
class WifiManager;
class WifiModeControl;
class WorkflowManager;

// The measurement's drawing configuration, held by the services so that it
// outlives the state machine whose measurement state draws with it; as a
// QObject the settings bound to it forget it when it goes.
class ShellCaliperConfig : public QObject, public CaliperDrawingConfig {
    Q_OBJECT

public:
    explicit ShellCaliperConfig(GestationTables* tables);
};

class ShellServices : public QObject {
    Q_OBJECT

public:
    // What the services are handed from the widgets; each may be null.
    struct Hosts {
        QWidget* dialogParent = nullptr; // parent of the dialogs the services open
        BluetoothIconItem* bluetoothIcon = nullptr; // the relay's status icon
        RecorderNotices* recorderNotices = nullptr; // what the recorder tells the user; not owned
        // Make the hosts through which the system states and the workflows
        // see the window, over the services; called once each while the
        // services are built. Without a state host there is no state
        // machine; without a workflow host the manager has none.
        std::function<std::unique_ptr<SystemStateHost>(ShellServices&)> makeStateHost;
        std::function<std::unique_ptr<ShellWorkflowHost>(ShellServices&)> makeWorkflowHost;
    };

    explicit ShellServices(const Hosts& hosts);
    ~ShellServices() override;

    // Each answers the held object, null when it is not built, its device
    // is not there, or it has been released.
    SecretsDecrypter* getSecretsDecrypter() const { return m_SecretsDecrypter.get(); }
    BluetoothRelayService* getBluetoothRelayService() const;
    SystemMonitor* getSystemMonitor() const { return m_SystemMonitor.get(); }
    PatientDatabaseManager* getPatientDB() const { return m_PatientDB.get(); }
    PowerButtonMonitor* getPowerButtonMonitor() const;
    MultiFrameBufferCtrl* getMultiFB() const { return m_MultiFB.get(); }
    VideoIP* getVideoIP() const { return m_VideoIP.get(); }
    SystemStateMachine* getStateMachine() const { return m_Fsm.get(); }
    Recording* getRecording() const { return m_Recording.get(); }
    AiVideoChain* getAiVideo() const { return m_AiVideo.get(); }
    KelbryManager* getKelbryManager() const { return m_KelbryManager.get(); }
    DisplayOutputs* getDisplayOutputs() const;
    CaliperDrawingConfig* getCaliperConfig() const { return m_CaliperConfig.get(); }
    Eeprom* getEeprom() const { return m_Eeprom.get(); }
    WorkflowManager* getWorkflowManager() const { return m_WorkflowManager.get(); }
    UpdateFlowController* getUpdateFlowController() const { return m_UpdateFlow.get(); }
    ServiceTestManager* getServiceTestManager() const { return m_ServiceTests.get(); }
    // Only for the Pro variant id, and while its thread runs.
    LidSensorMonitor* getLidSensorMonitor() const;
    // The Pro variant: its id, a lid line and the lid open.
    bool isProVariant() const { return m_Pro; }
    Battery* getBattery() const { return m_Battery.get(); }
    WifiManager* getWifiManager() const { return m_WifiManager.get(); }
    DunlithStreamControl* getStreamControl() const { return m_StreamControl.get(); }
    StatisticsCollector* getStatisticsCollector() const { return m_StatisticsCollector.get(); }
    bool isUpdateDownloading() const { return m_UpdateDownloading; }
    // The active workflow's debug playback mode, for the review browser;
    // null without a window.
    DebugPlaybackSource* getDebugPlayback() const;

    // AI model switching: the only way a model starts or stops.
    // Asked: a model starts only once the operator has accepted the
    // disclaimer. Passed: a run of the tools' own, the setting untouched.
    enum class Disclaimer { Asked, Passed };
    bool setAIDetectorEnabled(Quellmar::KelbryModel model, Disclaimer disclaimer = Disclaimer::Asked);
    bool confirmKelbryDisclaimer(Quellmar::KelbryModel model, QPointer<QDialog>* dialog);
    bool isAiEnabled() const { return m_AiEnabled; }

    // The stops of an orderly shutdown; each may run more than once.
    void prepareForShutdown();
    void shutdown();

signals:
    // The AI's logo is to be shown (a model started) or taken down.
    void aiShownChanged(bool shown);

private:
    // The constructor's steps, in their order.
    void finishInterruptedWork();
    void buildSettings();
    void buildBluetoothRelay(BluetoothIconItem* icon);
    void buildSystemMonitor();
    void buildPowerButtonMonitor();
    void buildVideoAndRecorder(RecorderNotices* notices);
    void buildAi();
    void loadScanSettings();
    void buildUpdateFlow();
    void buildVariant();
    void buildBattery();
    void buildWifi();
    void buildStates(const Hosts& hosts);
    void buildWorkflows();
    void fillUpdateServices();

    void loadCatalogues();
    void stopAiForShutdown();
    void switchAiOff();
    void stopPowerButtonMonitor();
    void stopLidSensorMonitor();
    void stopSystemMonitor();
    void deleteStateMachine();
    void deleteRecorder();
    void deleteWifi();
    void shutdownBluetoothRelay();
    // The destructor's steps before the members go: what a missed
    // preparation left running is stopped, each said so.
    void teardown();

    static constexpr unsigned long c_MonitorStopTimeoutMs = 5000;

    QWidget* m_DialogParent;
    // The window's side of the states and the workflows, over the services;
    // outlive what they serve.
    std::unique_ptr<SystemStateHost> m_StateHost;
    std::unique_ptr<ShellWorkflowHost> m_WorkflowHost;
    std::unique_ptr<SecretsDecrypter> m_SecretsDecrypter;
    std::unique_ptr<BluetoothRelayService> m_BluetoothRelay;
    bool m_BluetoothRelayActive = false; // until its shutdown
    std::unique_ptr<QThread> m_SystemMonitorThread;
    std::unique_ptr<SystemMonitor> m_SystemMonitor;
    std::unique_ptr<PatientDatabaseManager> m_PatientDB;
    QPointer<PowerButtonMonitor> m_PowerButtonMonitor; // a child; deletes itself when its thread ends
    std::unique_ptr<MultiFrameBufferCtrl> m_MultiFB;
    // Outlives the state machine, which tells it the modes; ended right
    // after the machine.
    std::unique_ptr<Recording> m_Recording;
    std::unique_ptr<VideoIP> m_VideoIP;
    // Outlives the state machine: its measurement state borrows it.
    std::unique_ptr<GestationTables> m_GestationTables;
    std::unique_ptr<ShellCaliperConfig> m_CaliperConfig;
    std::unique_ptr<AiVideoChain> m_AiVideo;
    // The models' result overlays; outlives the facade that makes them.
    std::unique_ptr<CoralDisplayFactory> m_AiDisplayFactory;
    std::unique_ptr<KelbryManager> m_KelbryManager;
    // Outlives the recorder.
    std::unique_ptr<ShellDisplayOutputs> m_DisplayOutputs;
    std::unique_ptr<Eeprom> m_Eeprom;
    std::unique_ptr<WorkflowManager> m_WorkflowManager;
    std::unique_ptr<UpdateDownloader> m_UpdateDownloader;
    std::unique_ptr<UpdateFlowController> m_UpdateFlow;
    std::unique_ptr<ServiceTestManager> m_ServiceTests;
    QPointer<LidSensorMonitor> m_LidSensorMonitor; // a child; deletes itself when its thread ends
    bool m_Pro = false;
    std::unique_ptr<Battery> m_Battery;
    std::unique_ptr<WifiManager> m_WifiManager;
    std::unique_ptr<DunlithStreamControl> m_StreamControl;
    // The state machine's view of the Wi-Fi manager.
    std::unique_ptr<WifiModeControl> m_WifiControl;
    // Built last, over what is above it.
    std::unique_ptr<SystemStateMachine> m_Fsm;
    std::unique_ptr<StatisticsCollector> m_StatisticsCollector;
    std::unique_ptr<CollectorStatisticsSource> m_StatisticsSource;

    bool m_AiEnabled = false;
    bool m_UpdateDownloading = false;
    QMetaObject::Connection m_ScanStateConnection;
};
