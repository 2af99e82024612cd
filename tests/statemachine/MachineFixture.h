// One scanner's worth of what the state machine stands on: a main window
// with its soft-key bar and image scene, a device variant, a probe that only
// records its scan states, and the settings the states read. Each test gets
// its own root and fixture.
#pragma once

#include "LogCapture.h"
#include "TestRoot.h"

#include "catalogues/MiscSettingsFactory.h"
#include "models/QyrLiteModel.h"
#include "models/QyrProModel.h"
#include "probe/Probe.h"
#include "settings/Settings.h"
#include "statemachine/SystemState.h"
#include "statemachine/SystemStateHost.h"
#include "statemachine/SystemStateMachine.h"
#include "widgets/BaseButtonBar.h"
#include "widgets/KitServices.h"

#include <QDialog>
#include <QGraphicsScene>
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

class FakeWifi : public WifiModeControl {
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

    WifiState state = AP;
    bool refuse = false;
    QList<WifiState> requests;
    int bandRequests = 0;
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
        if (lite)
            model = std::make_unique<QyrLiteModel>();
        else
            model = std::make_unique<QyrProModel>();
        KitServices::Instance()->setBottomButtonBar(bar);
    }
    ~FakeStateHost() override { KitServices::Instance()->setBottomButtonBar(nullptr); }

    QWidget* getMainWindow() override { return &window; }
    BaseModel* getModel() override { return model.get(); }
    BaseButtonBar* getBottomButtonBar() override { return bar; }
    QWidget* getVideoPane() override { return pane; }
    QGraphicsScene* getScene() override { return &scene; }
    QMediaPlayer* getMediaPlayer() override { return &player; }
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
    WifiModeControl* getWifi() override { return withWifi ? &wifi : nullptr; }
    void startScanning() override { ++startScanningCalls; }

    QWidget window;
    BaseButtonBar* bar;
    QWidget* pane;
    QWidget* topInfo = nullptr;
    QWidget* sideInfo = nullptr;
    QGraphicsScene scene;
    QMediaPlayer player;
    std::unique_ptr<BaseModel> model;
    FakeWifi wifi;
    bool withWifi = true;
    bool welcomeDue = false;
    bool tutorialOffered = false;
    QPointer<QDialog> welcomeDialog;
    std::function<void(bool, bool)> welcomeDone;
    QPointer<QDialog> wizard;
    bool wizardAsked5G = false;
    QPointer<QDialog> tutorial;
    int startScanningCalls = 0;
    int beepsEnter = 0;
    int beepsExit = 0;
};

// The machine over a fake host, with the settings the states read:
// "MenuTimeout" in seconds and "DebugMode".
struct MachineBench {
    explicit MachineBench(bool lite = false, int menuTimeoutSeconds = 0)
        : host(lite)
    {
        const QString catalogue = root.writeFile(
            QStringLiteral("/etc/quellmar/miscSettings.jsonc"),
            QStringLiteral(R"({"MenuTimeout": {"enabled": true, "options": [0, 1, 2], "default": %1, "unit": "s"},
                               "DebugMode": {"enabled": true, "default": 0, "min": 0, "max": 1, "step": 1}})")
                .arg(menuTimeoutSeconds)
                .toUtf8());
        settings.loadSettings(catalogue, new MiscSettingsFactory(nullptr, nullptr, nullptr), true);
        Settings::setInstance(&settings);
        Probe::setInstance(&probe);
        host.window.show();
        fsm = std::make_unique<SystemStateMachine>(&host);
    }
    ~MachineBench()
    {
        fsm.reset();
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

    TestRoot root;
    LogCapture log;
    Settings settings{Settings::Environment()};
    RecordingProbe probe;
    FakeStateHost host;
    std::unique_ptr<SystemStateMachine> fsm;
};
