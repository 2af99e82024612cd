// What a device variant reaches above itself. The variant sits below the
// main window, the state machine's states and the widget kit, so it sees
// them through this interface; the shell implements it over the objects it
// owns and hands it to the variant's constructor. Every getter may answer
// null for an object that does not exist (yet).
#pragma once

#include "core/Quellmar.h"

#include <QRect>
#include <QString>

#include <functional>

class QDialog;
class QObject;
class QWidget;

class ModelHost {
public:
    virtual ~ModelHost() = default;

    // The main window: where re-dispatched keys go, the parent of the pages
    // and toasts the variant opens.
    virtual QWidget* getMainWidget() = 0;
    // The two information bars and the soft-key bar once they are built.
    virtual QWidget* getTopInfo() = 0;
    virtual QWidget* getSideInfo() = 0;
    // A new soft-key bar for the variant (BaseButtonBar with its menus), or
    // null when it cannot be built; the main window takes it.
    virtual QWidget* createBottomButtonBar(int modelId) = 0;

    // The probe's active image area (Probe::setActiveArea).
    virtual void setProbeActiveArea(const QRect& area) = 0;

    // Overlay items, each scaled to 1 + percent / 100 of its natural size and
    // placed again; false when the item does not exist.
    virtual bool scaleLogo(int percent) = 0;
    virtual bool scaleBatteryIcon(int percent) = 0;
    virtual bool scaleKeyLockIcon(int percent) = 0;
    virtual void setKeyLockIconVisible(bool visible) = 0;

    // The system state machine.
    virtual bool hasStateMachine() = 0;
    virtual void transitionTo(Quellmar::SystemStateId target) = 0;
    virtual void transitionTo(Quellmar::SystemStateId target, Quellmar::SystemStateId source) = 0;
    // Posts a ChangeSysStateEvent (target, return state) at normal priority.
    virtual void postStateChange(Quellmar::SystemStateId target, Quellmar::SystemStateId returnState) = 0;
    // The live-scanning state's idle icon scaled and placed against the logo
    // again; false without that state or icon.
    virtual bool scaleIdleIcon(int percent) = 0;
    // Every state's own icon (the live-scanning state's B-mode icon) and the
    // recording status item the states share, that one once.
    virtual void scaleStateIcons(int percent) = 0;

    // The patient-ID tag page (RfidTagSettingDialog) and the patient
    // database dialog, both with the main window as parent, not shown.
    virtual QWidget* createTagPage() = 0;
    virtual QDialog* createPatientDatabaseDialog() = 0;

    // Runs then once the screen shows what the main window holds now (a
    // form just closed gone from it, the image it covered back): the window
    // painted and the compositor's output written after that paint. Never
    // after context is gone; without a compositor that writes, all the same
    // after a short bound.
    virtual void whenTheScreenShows(QObject* context, std::function<void()> then) = 0;

    // Non-blocking toasts over the main window.
    virtual void toastWarning(const QString& text, int ms) = 0;
    virtual void toastError(const QString& text, int ms) = 0;
};
