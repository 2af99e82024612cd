// What the workflow framework needs of the main window and of the
// subsystems above it. The framework sits among the controllers, below the
// widget kit, the system states and the shell, so it sees them through this
// interface; the shell implements it over the objects it owns. What exists
// before the manager (the AI facade, the recorder) is handed to its
// constructor instead; this interface offers verbs and the image area's
// scene, forward-declared here and never opened: the workflows, made above,
// open it. Each may answer null for an object that does not exist (yet).
#pragma once

#include "core/Quellmar.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <functional>

class QDialog;
class QGraphicsScene;
class QObject;
class QWidget;

class WorkflowHost {
public:
    virtual ~WorkflowHost() = default;

    // The parent of the set-up dialogs, the busy indicator and the boxes.
    virtual QWidget* getMainWindow() = 0;

    // The system state machine: whether it exists, its current top-level
    // state, a posted change of it, and `slot` run in `context` with each
    // state entered.
    virtual bool hasStateMachine() = 0;
    virtual Quellmar::SystemStateId currentSystemState() = 0;
    virtual void transitionTo(Quellmar::SystemStateId target) = 0;
    virtual QMetaObject::Connection onSystemStateChanged(QObject* context,
                                                         std::function<void(Quellmar::SystemStateId)> slot) = 0;

    // The AI switch of the main window: the disclaimer (the open dialog is
    // put into *tracker while it shows) and the model change.
    virtual bool confirmKelbryDisclaimer(Quellmar::KelbryModel model, QPointer<QDialog>* tracker) = 0;
    virtual bool setAIDetectorEnabled(Quellmar::KelbryModel model) = 0;

    // The kit: an endless, not cancellable busy indicator, shown (the caller
    // hides it and schedules its deletion); the modal critical box; a
    // warning toast without a parent.
    virtual QDialog* showBusyIndicator(const QString& title, const QString& text) = 0;
    virtual void showCritical(const QString& title, const QString& text) = 0;
    virtual void toastWarning(const QString& text, int ms) = 0;

    // The device variant: its application-wide event-filter stack, whether
    // a dialog it tracks is open (no variant: none) and whether the display
    // is there (no variant: it is).
    virtual void installEventFilter(QObject* filter) = 0;
    virtual void removeEventFilter(QObject* filter) = 0;
    virtual bool hasOpenDialogs() = 0;
    virtual bool isDisplayPresent() = 0;

    // For the workflows above; opaque here. The image area's scene, which
    // carries the workflow's overlay.
    virtual QGraphicsScene* getScene() = 0;
};
