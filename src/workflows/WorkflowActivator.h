// One activation of one workflow, as a state machine: WaitingMenuExit (the
// scanner leaves its menu first), ShowingDialog (the workflow's set-up
// dialog, when it has one), Building (build, initialise, switch the AI
// model, activate) and the end states Done and Failed. The manager makes
// one per activation, connects to its two result signals, calls init() and
// deletes it after either result. Every failing step ends in fail(text),
// whose text the manager shows; abort() ends the activation from outside.
#pragma once

#include "core/Quellmar.h"

#include <QDialog>
#include <QPointer>
#include <QState>
#include <QStateMachine>
#include <QString>

#include <functional>

class Workflow;
class WorkflowManager;

class WorkflowActivator : public QStateMachine {
    Q_OBJECT

public:
    using WorkflowFactory = std::function<Workflow*(WorkflowManager*)>;
    // The set-up dialog, made with the main window as parent.
    using SetupDialogFactory = std::function<QDialog*(QWidget*)>;
    using SetupDialogInitializer = std::function<bool(Workflow*, QDialog*)>;

    WorkflowActivator(WorkflowManager* manager, Quellmar::WorkflowId id, WorkflowFactory workflowFactory,
                      SetupDialogFactory dialogFactory, SetupDialogInitializer dialogInitializer);
    // A workflow not handed over is deactivated and deleted; a set-up dialog
    // and the busy indicator still referenced are scheduled for deletion.
    ~WorkflowActivator() override;

    void init();
    void abort();
    bool isAborted() const { return m_aborted; }
    Workflow* takeBuiltWorkflow();
    QString getError() const { return m_error; }

signals:
    void notifyActivationCompleted(Quellmar::WorkflowId id);
    void notifyActivationFailed(Quellmar::WorkflowId id, const QString& error);
    void notifyNeedDialog();
    void notifyReadyToBuild();
    void notifyBuildSucceeded();
    void notifyBuildFailed();

protected:
    virtual void buildStateGraph();
    virtual void teardownOldWorkflow();
    virtual QAbstractState* pickInitialState();
    virtual void handleWaitingMenuExitEntered();
    virtual void handleShowingDialogEntered();
    virtual void handleBuildingEntered();
    virtual void handleDoneEntered();
    virtual void handleFailedEntered();

private:
    void fail(const QString& text);
    void emitNextPhaseTrigger();
    void showBusy();
    void dismissBusy();
    void discardBuiltWorkflow();
    QString displayName() const;
    // `text` with %1 the built workflow's display name (and %2 detail).
    QString withName(const QString& text) const;
    QString withName(const QString& text, const QString& detail) const;

    QState* m_waitingMenuExit = nullptr;
    QState* m_showingDialog = nullptr;
    QState* m_building = nullptr;
    QState* m_done = nullptr;
    QState* m_failed = nullptr;
    WorkflowManager* m_manager = nullptr;
    Quellmar::WorkflowId m_workflowId = Quellmar::WorkflowId::None;
    WorkflowFactory m_workflowFactory;
    SetupDialogFactory m_dialogFactory;
    SetupDialogInitializer m_dialogInitializer;
    Workflow* m_builtWorkflow = nullptr;
    QPointer<QDialog> m_setupDialog; // deletes itself on close
    QPointer<QDialog> m_busyDialog;
    QPointer<QDialog> m_disclaimerDialog; // filled by the main window while open
    QString m_error;
    bool m_aborted = false;
};
