// What the system states need of the main window and of the subsystems
// above them. The main window sits above the state machine, so the machine
// sees it through this interface; the shell implements it over the objects
// it owns. The subsystems the states drive exist before the machine and are
// handed to its constructor (SystemStateMachine::Subsystems); this interface
// offers the window's objects and what is done above the machine. Every
// getter may answer null for an object that does not exist (yet); the
// states then skip what needs it, as on a device without it.
#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QVector>

#include <functional>

class BaseButtonBar;
class BaseModel;
class LogoItem;
class QDialog;
class QGraphicsScene;
class QMediaPlayer;
class QState;
class QWidget;
class ReplayState;
class SystemState;
class SystemStateMachine;

// The Wi-Fi daemon's client as the states use it: the Welcome state's AI
// set-up and 5 GHz steps and the deep power-down upload. The states ask for
// temporary modes only; the saved setting stays as the user chose it.
class WifiModeControl {
public:
    enum WifiState { Off = 0, AP = 1, Station = 2 };

    virtual ~WifiModeControl() = default;
    virtual WifiState getWifiState() const = 0;
    // False when refused or failed.
    virtual bool setStateTemporary(WifiState state) = 0;
    // Moves the access point to the 5 GHz band; false when refused (no
    // country code) or failed.
    virtual bool setBand5G() = 0;
    // Runs `slot` in `context` each time the daemon reports the system clock
    // synchronised over the network.
    virtual QMetaObject::Connection onTimeSynchronized(QObject* context, std::function<void()> slot) = 0;

    static QString key(WifiState state);
};

inline QString WifiModeControl::key(WifiState state)
{
    switch (state) {
    case Off:
        return QStringLiteral("Off");
    case AP:
        return QStringLiteral("AP");
    case Station:
        return QStringLiteral("Station");
    }
    return QString();
}

class SystemStateHost;
// Where a help banner of the image area (a child of the video pane) stands:
// at its top left, below the top line and below what the active workflow
// shows there, so that it hides neither.
QPoint helpBannerPlace(SystemStateHost* host, QWidget* banner);

class SystemStateHost {
public:
    virtual ~SystemStateHost() = default;

    // The window whose key presses drive every key transition; the parent
    // of the dialogs the states open.
    virtual QWidget* getMainWindow() = 0;
    virtual BaseModel* getModel() = 0;
    virtual BaseButtonBar* getBottomButtonBar() = 0;
    // The image area widget (banners) and its scene (logos, replay).
    virtual QWidget* getVideoPane() = 0;
    virtual QGraphicsScene* getScene() = 0;
    // The scene's rule for keeping an item inside the active image area
    // (BaseScene::alignWithinActiveArea); the rectangle unchanged when the
    // scene has none.
    virtual QRectF alignWithinActiveArea(const QRectF& rect) = 0;
    // The image area's media player, in which replays are drawn.
    virtual QMediaPlayer* getMediaPlayer() = 0;
    virtual LogoItem* getLogo() = 0;

    // The measurement state of the frozen image (id Caliper), built by the
    // measurement subsystem above the machine. Null: the machine keeps a
    // plain state of that id, entered and left by the same keys.
    virtual SystemState* createCaliperState(SystemStateMachine* fsm) = 0;

    // The information bars deep power-down hides.
    virtual QWidget* getTopInfo() = 0;
    virtual QWidget* getSideInfo() = 0;
    // The sounder's patterns of deep power-down, played only while system
    // sounds are on.
    virtual void beepEnterDeepPowerDown() = 0;
    virtual void beepExitDeepPowerDown() = 0;
    // Runs `slot` in `context` whenever the battery monitor reports the
    // mains state (true: plugged in).
    virtual QMetaObject::Connection onAcStatusChanged(QObject* context, std::function<void(bool)> slot) = 0;
    // Powers the unit off in order, as the signal handler's shutdown does.
    virtual void shutdown(const QString& reason, const QString& message) = 0;

    // The workflows' debug replay states, made under `parent`; false from
    // hasWorkflowManager() when the system has no workflow manager.
    virtual bool hasWorkflowManager() = 0;
    virtual QVector<ReplayState*> createDebugReplayStates(SystemStateMachine* fsm, QState* parent) = 0;
    // Where the active workflow's overlay (what the phone or the workflow
    // shows over the image) lies on the image area widget, in its own
    // coordinates; empty without one or while it is hidden. Banners keep
    // clear of it.
    virtual QRect workflowOverlayArea() = 0;

    // The start-up conversation of the Welcome state. Each dialog comes
    // unshown with `parent` as its parent and answers null when none is due
    // or none exists; the state opens it.
    // The first-start dialog; `onDone(switch5G, setupAi)` when completed.
    virtual QDialog* createWelcomeDialog(QWidget* parent, std::function<void(bool, bool)> onDone) = 0;
    // The service tests' start-up dialogs, shown; the one opened, if any.
    virtual QDialog* showServiceTestStartupDialogs() = 0;
    // The AI set-up wizard; told to make the 5 GHz move itself when asked.
    virtual QDialog* createAiSetupDialog(QWidget* parent, bool enable5G) = 0;
    // The tutorial prompt: accepted means the user wants the tutorial.
    virtual QDialog* createTutorialDialog(QWidget* parent) = 0;

    // The measurement state on replayed media (id ReplayCaliper), made under
    // `replay` together with its entry transitions: from each of `sources`
    // on the caliper and annotate keys of the main window, taken only for
    // media with a valid calibration, calling replay->freezeMedia() when
    // taken and queueing notifyInvalidMetaData() to
    // replay->showCaliperUnavailable(). The replay adds the way back. Null
    // leaves the replay without measurement.
    virtual SystemState* createReplayCaliperState(ReplayState* replay, const QList<QState*>& sources) = 0;

    // The scan statistics on (true) or off while the AI replay judges
    // replayed frames; false when there are none. They are the one subsystem
    // made late, when AI is first switched on, so the machine cannot be
    // handed them at its construction.
    virtual bool setScanStatisticsEnabled(bool on) = 0;

    // Run when the Welcome state is left: live scanning starts.
    virtual void startScanning() = 0;
};
