// What the system states need of the main window and of the subsystems
// above them. The main window sits above the state machine, so the machine
// sees it through this interface; the shell implements it over the objects
// it owns. Every getter may answer null for an object that does not exist
// (yet); the states then skip what needs it, as on a device without it.
#pragma once

#include <QRectF>

class BaseButtonBar;
class BaseModel;
class LogoItem;
class MultiFrameBufferCtrl;
class QGraphicsScene;
class QWidget;
class SystemState;
class SystemStateMachine;

class SystemStateHost {
public:
    virtual ~SystemStateHost() = default;

    // The window whose key presses drive every key transition; the parent
    // of the dialogs the states open.
    virtual QWidget* getMainWindow() = 0;
    virtual BaseModel* getModel() { return nullptr; }
    virtual BaseButtonBar* getBottomButtonBar() { return nullptr; }
    // The image area widget (banners) and its scene (logos, replay).
    virtual QWidget* getVideoPane() { return nullptr; }
    virtual QGraphicsScene* getScene() { return nullptr; }
    // The scene's rule for keeping an item inside the active image area
    // (BaseScene::alignWithinActiveArea); the rectangle unchanged when the
    // scene has none.
    virtual QRectF alignWithinActiveArea(const QRectF& rect) { return rect; }
    virtual LogoItem* getLogo() { return nullptr; }
    virtual MultiFrameBufferCtrl* getMultiFB() { return nullptr; }

    // The measurement state of the frozen image (id Caliper), built by the
    // measurement subsystem above the machine. Null: the machine keeps a
    // plain state of that id, entered and left by the same keys.
    virtual SystemState* createCaliperState(SystemStateMachine* /*fsm*/) { return nullptr; }

    // Run when the Welcome state is left: live scanning starts.
    virtual void startScanning() { }
};
