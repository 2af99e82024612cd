// One scanner's worth of what the state machine stands on: a main window
// with its soft-key bar and image scene, a device variant, a probe that only
// records its scan states, and the settings the states read. Each test gets
// its own root and fixture.
#pragma once

#include "LogCapture.h"
#include "TestRoot.h"

#include "catalogues/MiscSettingsFactory.h"
#include "catalogues/ScanSettingsFactory.h"
#include "core/Resources.h"
#include "fileoperations/Recording.h"
#include "models/ModelHost.h"
#include "models/QyrLiteModel.h"
#include "models/QyrProModel.h"
#include "probe/Probe.h"
#include "settings/Settings.h"
#include "statemachine/ReplayState.h"
#include "statemachine/SystemState.h"
#include "statemachine/SystemStateHost.h"
#include "statemachine/SystemStateMachine.h"
#include "widgets/BaseButtonBar.h"
#include "widgets/KitServices.h"

#include <QDialog>
#include <QGraphicsScene>
#include <QKeyEventTransition>
#include <QMediaPlayer>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <functional>
#include <memory>

// Records the scan states asked of it and grants every one.
class RecordingProbe : public Probe {
public:
    using Probe::scanStateChanged;
    bool setState(ScanState state, bool) override
    {
        states.append(state);
        return true;
    }
    QList<ScanState> states;
};

class MultiFrameBufferCtrl;

// The Wi-Fi mode switch the states ask for, without a daemon behind it.
class FakeWifiModeControl : public WifiModeControl {
public:
    WifiState getWifiState() const override { return state; }
    bool setStateTemporary(WifiState requested) override
    {
        requests.append(requested);
        if (refuse)
            return false;
        state = requested;
        return true;
    }
    bool setBand5G() override
    {
        ++bandRequests;
        return !refuse;
    }
    QMetaObject::Connection onTimeSynchronized(QObject*, std::function<void()> slot) override
    {
        timeSynchronized = slot;
        return {};
    }

    WifiState state = AP;
    bool refuse = false;
    QList<WifiState> requests;
    int bandRequests = 0;
    std::function<void()> timeSynchronized;
};

// The scan setting the gain keys step, alone of the scan catalogue, bound
// to nothing: the real factory binds every scan setting to a probe that
// runs its scripts.
class GainFactory : public SettingsFactory {
public:
    GainFactory()
        : SettingsFactory(SettingsObject::TRACKED_BY_NONE, SettingsObject::META_NEVER, Quellmar::ScanSetting)
    {
    }
    void initFactory() override { registerSetting(QStringLiteral("Gain"), false, -1); }
};

// What the device variant reaches of the main window: the window (whose
// keys it rewrites) and the machine (whose requests it posts).
class MachineModelHost : public ModelHost {
public:
    QWidget* getMainWidget() override { return window; }
    QWidget* getTopInfo() override { return nullptr; }
    QWidget* getSideInfo() override { return nullptr; }
    QWidget* createBottomButtonBar(int) override { return nullptr; }
    void setProbeActiveArea(const QRect&) override { }
    bool scaleLogo(int) override { return false; }
    bool scaleBatteryIcon(int) override { return false; }
    bool scaleKeyLockIcon(int) override { return false; }
    void setKeyLockIconVisible(bool) override { }
    bool hasStateMachine() override { return fsm; }
    void transitionTo(Quellmar::SystemStateId target) override
    {
        if (fsm)
            fsm->transitionTo(target);
    }
    void transitionTo(Quellmar::SystemStateId target, Quellmar::SystemStateId source) override
    {
        if (fsm)
            fsm->transitionTo(target, source);
    }
    void postStateChange(Quellmar::SystemStateId target, Quellmar::SystemStateId returnState) override
    {
        transitionTo(target, returnState);
    }
    bool scaleIdleIcon(int) override { return false; }
    void scaleStateIcons(int) override { }
    QWidget* createTagPage() override { return nullptr; }
    QDialog* createPatientDatabaseDialog() override { return nullptr; }
    void whenTheScreenShows(QObject*, std::function<void()> then) override { then(); }
    void toastWarning(const QString&, int) override { }
    void toastError(const QString&, int) override { }

    QWidget* window = nullptr;
    SystemStateMachine* fsm = nullptr;
};

class FakeStateHost : public SystemStateHost {
public:
    explicit FakeStateHost(bool lite = false)
    {
        window.resize(1024, 768);
        bar = new BaseButtonBar(QStringLiteral("BottomBar"), &window, &window);
        bar->setBaseActions({nullptr, nullptr, nullptr, nullptr, nullptr});
        bar->hide();
        pane = new QWidget(&window);
        scene.setSceneRect(0, 0, 1024, 768);
        modelHost.window = &window;
        if (lite)
            model = std::make_unique<QyrLiteModel>(&modelHost);
        else
            model = std::make_unique<QyrProModel>(&modelHost);
        KitServices::Instance()->setBottomButtonBar(bar);
    }
    ~FakeStateHost() override { KitServices::Instance()->setBottomButtonBar(nullptr); }

    QWidget* getMainWindow() override { return &window; }
    BaseModel* getModel() override { return model.get(); }
    BaseButtonBar* getBottomButtonBar() override { return bar; }
    QWidget* getVideoPane() override { return pane; }
    QGraphicsScene* getScene() override { return &scene; }
    QMediaPlayer* getMediaPlayer() override { return &player; }
    QRectF alignWithinActiveArea(const QRectF& rect) override { return rect; }
    LogoItem* getLogo() override { return nullptr; }
    SystemState* createCaliperState(SystemStateMachine*) override { return nullptr; }
    QWidget* getTopInfo() override { return topInfo; }
    QWidget* getSideInfo() override { return sideInfo; }
    void beepEnterDeepPowerDown() override { ++beepsEnter; }
    void beepExitDeepPowerDown() override { ++beepsExit; }
    QDialog* createWelcomeDialog(QWidget* parent, std::function<void(bool, bool)> onDone) override
    {
        if (!welcomeDue)
            return nullptr;
        welcomeDialog = new QDialog(parent);
        welcomeDone = onDone;
        return welcomeDialog;
    }
    QDialog* createAiSetupDialog(QWidget* parent, bool enable5G) override
    {
        wizardAsked5G = enable5G;
        wizard = new QDialog(parent);
        wizard->setAttribute(Qt::WA_DeleteOnClose);
        return wizard;
    }
    QDialog* createTutorialDialog(QWidget* parent) override
    {
        if (!tutorialOffered)
            return nullptr;
        tutorial = new QDialog(parent);
        return tutorial;
    }
    // As the measurement states do: entered from the sources by the caliper
    // key on a replayed image.
    SystemState* createReplayCaliperState(ReplayState* replay, const QList<QState*>& sources) override
    {
        if (!withReplayCaliper)
            return nullptr;
        auto* caliper = new SystemState(Quellmar::ReplayCaliper, replay, replay->getFsm());
        for (QState* source : sources) {
            auto* entry = new QKeyEventTransition(&window, QEvent::KeyPress, Quellmar::Key_Caliper);
            entry->setTargetState(caliper);
            source->addTransition(entry);
        }
        return caliper;
    }
    WifiModeControl* wifiControl() { return withWifi ? &wifi : nullptr; }
    QMetaObject::Connection onAcStatusChanged(QObject*, std::function<void(bool)> slot) override
    {
        acChanged = slot;
        return {};
    }
    void startScanning() override { ++startScanningCalls; }
    void shutdown(const QString& reason, const QString& message) override { shutdowns << reason + ": " + message; }
    QDialog* showServiceTestStartupDialogs() override { return nullptr; }
    // The workflows' debug replays and the AI facade, where a test has them.
    bool hasWorkflowManager() override { return bool(debugReplays); }
    // Where a test put a workflow's overlay on the image area.
    QRect workflowOverlayArea() override { return workflowOverlay; }
    QVector<ReplayState*> createDebugReplayStates(SystemStateMachine* fsm, QState* parent) override
    {
        return debugReplays ? debugReplays(fsm, parent) : QVector<ReplayState*>();
    }
    bool setScanStatisticsEnabled(bool on) override
    {
        if (!withStatistics)
            return false;
        statisticsSwitches << on;
        return true;
    }

    QWidget window;
    BaseButtonBar* bar;
    QWidget* pane;
    MultiFrameBufferCtrl* multiFB = nullptr;
    QWidget* topInfo = nullptr;
    QWidget* sideInfo = nullptr;
    QGraphicsScene scene;
    QMediaPlayer player;
    MachineModelHost modelHost;
    std::unique_ptr<BaseModel> model;
    FakeWifiModeControl wifi;
    bool withWifi = true;
    bool withReplayCaliper = false;
    bool welcomeDue = false;
    bool tutorialOffered = false;
    QPointer<QDialog> welcomeDialog;
    std::function<void(bool, bool)> welcomeDone;
    QPointer<QDialog> wizard;
    bool wizardAsked5G = false;
    QPointer<QDialog> tutorial;
    std::function<void(bool)> acChanged;
    int startScanningCalls = 0;
    std::function<QVector<ReplayState*>(SystemStateMachine*, QState*)> debugReplays;
    QRect workflowOverlay;
    KelbryManager* kelbry = nullptr;
    bool withStatistics = false; // the scan statistics, once AI has been on
    QList<bool> statisticsSwitches;
    QStringList shutdowns;
    int beepsEnter = 0;
    int beepsExit = 0;
};

// The machine over a fake host, with the settings the states read:
// "MenuTimeout" in seconds and "DebugMode".
struct MachineBench {
    // `prepare` sees the host and the settings before the machine is made.
    explicit MachineBench(bool lite = false, int menuTimeoutSeconds = 0, bool replayCaliper = false,
                          MultiFrameBufferCtrl* multiFB = nullptr,
                          const std::function<void(MachineBench&)>& prepare = nullptr)
        : host(lite)
    {
        host.withReplayCaliper = replayCaliper;
        host.multiFB = multiFB;
        // The shipped catalogue the states read "MenuTimeout" and "DebugMode"
        // from; its recording and tag settings have nothing to act on here.
        // The menu time-out is the test's (one of the shipped options; none
        // unless asked, so that a menu stays open while a test works in it).
        settings.loadSettings(Quellmar::cataloguePath(MiscSettingsFactory::SettingsFile),
                              std::make_unique<MiscSettingsFactory>(MiscSettingsFactory::Targets()));
        settings.set(QStringLiteral("MenuTimeout"), QVariant(menuTimeoutSeconds));
        Settings::setInstance(&settings);
        Probe::setInstance(&probe);
        // As the shell makes them: the recorder before the machine, which
        // is handed it with what else the states drive.
        recorder = std::make_unique<Recording>(host.multiFB, nullptr);
        if (prepare)
            prepare(*this);
        host.window.show();
        fsm = std::make_unique<SystemStateMachine>(
            &host, SystemStateMachine::Subsystems{host.multiFB, recorder.get(), host.kelbry, host.wifiControl()});
        // As the shell wires it: the variant follows the modes.
        host.modelHost.fsm = fsm.get();
        QObject::connect(fsm.get(), &SystemStateMachine::stateChanged, host.model.get(),
                         &BaseModel::handleSystemStateChanged);
    }
    ~MachineBench()
    {
        host.modelHost.fsm = nullptr;
        fsm.reset();
        recorder.reset();
        Probe::setInstance(nullptr);
        Settings::setInstance(nullptr);
    }

    // Starts the machine and waits until the welcome state has handed over
    // to live scanning.
    bool startToNormal()
    {
        fsm->start();
        return QTest::qWaitFor([this] { return fsm->getCurrentStateId() == Quellmar::Normal; }, 5000);
    }
    bool waitFor(Quellmar::SystemStateId id, int ms = 5000)
    {
        return QTest::qWaitFor([this, id] { return fsm->getCurrentStateId() == id; }, ms);
    }
    void key(int key) { QTest::keyClick(&host.window, Qt::Key(key)); }
    // The shipped scan catalogue's "Gain" (0 to 90 dB in steps of 1) at
    // that value. The bench's probe has no scripts to apply a gain, so the
    // setting is registered unbound and the other scan settings not at all.
    bool addGain(int value, bool wrap)
    {
        if (!settings.loadSettings(Quellmar::cataloguePath(ScanSettingsFactory::SettingsFile),
                                   std::make_unique<GainFactory>()))
            return false;
        SettingsObject* gain = settings.getSetting(QStringLiteral("Gain"));
        if (!gain)
            return false;
        gain->setWrapEnabled(wrap);
        return settings.set(QStringLiteral("Gain"), value) == Settings::SUCCESS;
    }

    TestRoot root;
    LogCapture log;
    Settings settings{Settings::Environment()};
    RecordingProbe probe;
    FakeStateHost host;
    std::unique_ptr<Recording> recorder;
    std::unique_ptr<SystemStateMachine> fsm;
};
