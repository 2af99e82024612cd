// The device variant's view of the main window (ModelHost): the window,
// its bars, the soft-key bar it builds for the variant, the overlay items
// the variant's catalogue scales and the state machine it moves.
#pragma once

#include "connectivity/IpcCommandHost.h"
#include "engineering/EngineeringHost.h"
#include "models/ModelHost.h"
#include "review/ReviewServices.h"
#include "statemachine/SystemStateHost.h"
#include "workflows/WorkflowHost.h"

#include <QMetaObject>

#include <memory>

class DevelopmentMenu;
class MainWindow;
class ShellServices;

class ShellModelHost : public ModelHost {
public:
    explicit ShellModelHost(MainWindow* window);

    QWidget* getMainWidget() override;
    QWidget* getTopInfo() override;
    QWidget* getSideInfo() override;
    // The variant's soft-key bar: Scan, Bluetooth, Review (Lite) or WiFi
    // (Pro), the Settings menu and Back on F1 to F5.
    QWidget* createBottomButtonBar(int modelId) override;
    void setProbeActiveArea(const QRect& area) override;
    bool scaleLogo(int percent) override;
    bool scaleBatteryIcon(int percent) override;
    bool scaleKeyLockIcon(int percent) override;
    void setKeyLockIconVisible(bool visible) override;
    bool hasStateMachine() override;
    void transitionTo(Quellmar::SystemStateId target) override;
    void transitionTo(Quellmar::SystemStateId target, Quellmar::SystemStateId source) override;
    void postStateChange(Quellmar::SystemStateId target, Quellmar::SystemStateId returnState) override;
    bool scaleIdleIcon(int percent) override;
    void scaleStateIcons(int percent) override;
    QWidget* createTagPage() override;
    QDialog* createPatientDatabaseDialog() override;
    void toastWarning(const QString& text, int ms) override;
    void toastError(const QString& text, int ms) override;

private:
    // The development menu's entries of the dialogs above the kit.
    void addDevelopmentEntries(DevelopmentMenu* development, bool pro);
    void addRemoteAccessEntry(DevelopmentMenu* development);

    MainWindow* m_Window;
    QMetaObject::Connection m_PairingQuestion;
};

// The system states' view of the main window (SystemStateHost).
class ShellStateHost : public SystemStateHost {
public:
    explicit ShellStateHost(MainWindow* window);
    // The services answer for the subsystems; they hand themselves over
    // before they build the state machine, which asks during its build.
    void setServices(ShellServices* services) { m_Services = services; }

    QWidget* getMainWindow() override;
    BaseModel* getModel() override;
    BaseButtonBar* getBottomButtonBar() override;
    QWidget* getVideoPane() override;
    QGraphicsScene* getScene() override;
    QRectF alignWithinActiveArea(const QRectF& rect) override;
    QMediaPlayer* getMediaPlayer() override;
    LogoItem* getLogo() override;
    MultiFrameBufferCtrl* getMultiFB() override;
    QWidget* getTopInfo() override;
    QWidget* getSideInfo() override;
    // The sounder's patterns, silent while "SystemSounds" is off.
    void beepEnterDeepPowerDown() override;
    void beepExitDeepPowerDown() override;
    void shutdown(const QString& reason, const QString& message) override;
    QMetaObject::Connection onAcStatusChanged(QObject* context, std::function<void(bool)> slot) override;
    bool hasWorkflowManager() override;
    QVector<ReplayState*> createDebugReplayStates(SystemStateMachine* fsm, QState* parent) override;
    SystemState* createCaliperState(SystemStateMachine* fsm) override;
    SystemState* createReplayCaliperState(ReplayState* replay, const QList<QState*>& sources) override;
    KelbryManager* getKelbryManager() override;
    StatisticsCollector* getStatisticsCollector() override;
    WifiModeControl* getWifi() override;
    QDialog* createWelcomeDialog(QWidget* parent, std::function<void(bool, bool)> onDone) override;
    QDialog* createTutorialDialog(QWidget* parent) override;
    QDialog* createAiSetupDialog(QWidget* parent, bool enable5G) override;
    QDialog* showServiceTestStartupDialogs() override;
    void startScanning() override;

private:
    MainWindow* m_Window;
    ShellServices* m_Services = nullptr;
    std::unique_ptr<WifiModeControl> m_Wifi;
};

// What the remote-control commands reach of the window: its state machine,
// the device variant, the probe's scan state, the screenshots and the
// restart.
class ShellIpcCommandHost : public IpcCommandHost {
public:
    explicit ShellIpcCommandHost(MainWindow* window);

    QStateMachine* stateMachine() override;
    int modelId() override;
    QMetaEnum scanStateEnum() override;
    int scanState() override;
    bool setScanState(int state, bool blockSignals) override;
    bool startScreenshots() override;
    QString screenshotStatus() override;
    void restartApplication() override;

private:
    MainWindow* m_Window;
};

// The workflow framework's view of the main window (WorkflowHost), and the
// review browser's source of the active workflow's debug playback mode.
class ShellWorkflowHost : public WorkflowHost, public DebugPlaybackSource {
public:
    explicit ShellWorkflowHost(MainWindow* window);
    // As for the state host: handed over before the manager is built.
    void setServices(ShellServices* services) { m_Services = services; }

    QWidget* getMainWindow() override;
    bool hasStateMachine() override;
    Quellmar::SystemStateId currentSystemState() override;
    void transitionTo(Quellmar::SystemStateId target) override;
    QMetaObject::Connection onSystemStateChanged(QObject* context,
                                                 std::function<void(Quellmar::SystemStateId)> slot) override;
    bool confirmKelbryDisclaimer(Quellmar::KelbryModel model, QPointer<QDialog>* tracker) override;
    bool setAIDetectorEnabled(Quellmar::KelbryModel model) override;
    QDialog* showBusyIndicator(const QString& title, const QString& text) override;
    void showCritical(const QString& title, const QString& text) override;
    void toastWarning(const QString& text, int ms) override;
    void installEventFilter(QObject* filter) override;
    void removeEventFilter(QObject* filter) override;
    SystemStateMachine* getFsm() override;
    Recording* getRecording() override;
    QGraphicsScene* getScene() override;
    BaseModel* getModel() override;
    bool getDebugPlaybackMode(EnterReplayEvent::PlaybackMode& mode) const override;

private:
    MainWindow* m_Window;
    ShellServices* m_Services = nullptr;
};

// What the engineering tools reach of the window (EngineeringHost): its
// image area, the variant and its soft-key bar, the state machine, the AI
// switch, the system monitor, the video output and the compositor.
class ShellEngineeringHost : public EngineeringHost {
public:
    explicit ShellEngineeringHost(MainWindow* window);

    QWidget* mainWindow() override;
    QGraphicsScene* imageScene() override;
    BaseModel* model() override;
    BaseButtonBar* bottomButtonBar() override;
    void transitionTo(Quellmar::SystemStateId target) override;
    bool isAiEnabled() override;
    bool setAIDetectorEnabled(Quellmar::KelbryModel model) override;
    bool setAIDetectorEnabledWithoutDisclaimer(Quellmar::KelbryModel model) override;
    SystemMonitor* systemMonitor() override;
    VideoIP* videoIP() override;
    MultiFrameBufferCtrl* multiFB() override;

private:
    MainWindow* m_Window;
};
