/*
 * Drives a workflow from request to running as a QStateMachine whose work sits in the entry
 * handlers of its states. init() clears the previous workflow away and starts the machine; a
 * handler then emits a notify signal, calls fail() or waits for a dialog, and the transitions pick
 * the next state. The workflow being built belongs to this object until the manager takes it on
 * notifyActivationCompleted; otherwise it is deactivated and deleted here.
 */
#include "workflows/WorkflowActivator.h"

#include "coral/KelbryManager.h"
#include "core/Log.h"
#include "settings/Settings.h"
#include "workflows/Workflow.h"
#include "workflows/WorkflowHost.h"
#include "workflows/WorkflowManager.h"

#include <QSignalTransition>
#include <QTimer>

WorkflowActivator::WorkflowActivator(WorkflowManager* manager, Quellmar::WorkflowId id, WorkflowFactory workflowFactory,
                                     SetupDialogFactory dialogFactory, SetupDialogInitializer dialogInitializer)
    : QStateMachine(manager)
    , m_manager(manager)
    , m_workflowId(id)
    , m_workflowFactory(std::move(workflowFactory))
    , m_dialogFactory(std::move(dialogFactory))
    , m_dialogInitializer(std::move(dialogInitializer))
{
}

WorkflowActivator::~WorkflowActivator()
{
    discardBuiltWorkflow();
    if (m_setupDialog)
        m_setupDialog->deleteLater();
    if (m_busyDialog) {
        m_busyDialog->hide();
        m_busyDialog->deleteLater();
    }
}

// The states must exist before pickInitialState() can return one. The old workflow goes before the
// set-up dialog opens, so cancelling that dialog leaves no workflow active. start() only queues
// the entry of the first state: init() returns before a handler has run, and the result comes
// later through the event loop.
void WorkflowActivator::init()
{
    buildStateGraph();
    teardownOldWorkflow();
    showBusy();
    setInitialState(pickInitialState());
    start();
}

// A workflow with a dialog, chosen in the menu, goes from WaitingMenuExit by notifyNeedDialog to
// ShowingDialog, by accepted to Building and by notifyBuildSucceeded to Done. Done and Failed have
// no transitions, so the machine rests there until it is deleted and a second notifyBuildFailed
// has no effect.
void WorkflowActivator::buildStateGraph()
{
    m_waitingMenuExit = new QState(this);
    m_showingDialog = new QState(this);
    m_building = new QState(this);
    m_done = new QState(this);
    m_failed = new QState(this);
    connect(m_waitingMenuExit, &QState::entered, this, &WorkflowActivator::handleWaitingMenuExitEntered);
    connect(m_showingDialog, &QState::entered, this, &WorkflowActivator::handleShowingDialogEntered);
    connect(m_building, &QState::entered, this, &WorkflowActivator::handleBuildingEntered);
    connect(m_done, &QState::entered, this, &WorkflowActivator::handleDoneEntered);
    connect(m_failed, &QState::entered, this, &WorkflowActivator::handleFailedEntered);

    m_waitingMenuExit->addTransition(this, &WorkflowActivator::notifyNeedDialog, m_showingDialog);
    m_waitingMenuExit->addTransition(this, &WorkflowActivator::notifyReadyToBuild, m_building);
    m_waitingMenuExit->addTransition(this, &WorkflowActivator::notifyBuildFailed, m_failed);
    m_showingDialog->addTransition(this, &WorkflowActivator::notifyBuildFailed, m_failed);
    m_building->addTransition(this, &WorkflowActivator::notifyBuildSucceeded, m_done);
    m_building->addTransition(this, &WorkflowActivator::notifyBuildFailed, m_failed);
}

void WorkflowActivator::teardownOldWorkflow()
{
    m_manager->detachActiveWorkflow();
}

QAbstractState* WorkflowActivator::pickInitialState()
{
    WorkflowHost* host = m_manager->getMainWindow();
    if (host && host->hasStateMachine() && host->currentSystemState() == Quellmar::SystemStateId::Menu)
        return m_waitingMenuExit;
    if (m_dialogFactory)
        return m_showingDialog;
    return m_building;
}

void WorkflowActivator::handleWaitingMenuExitEntered()
{
    WorkflowHost* host = m_manager->getMainWindow();
    if (!host || !host->hasStateMachine()) {
        fail(QStringLiteral("System state machine is null"));
        return;
    }
    // The first state is entered from the event loop, so the scanner may have left the menu since
    // pickInitialState() looked.
    if (host->currentSystemState() == Quellmar::SystemStateId::Normal) {
        emitNextPhaseTrigger();
        return;
    }
    // The guard ends the connection once Normal has been reached.
    auto* guard = new QObject(this);
    // Subscribed before transitionTo(), so the arrival in Normal is not missed; other states on
    // the way are ignored.
    host->onSystemStateChanged(guard, [this, guard](Quellmar::SystemStateId state) {
        if (state != Quellmar::SystemStateId::Normal)
            return;
        guard->deleteLater();
        guard->disconnect();
        emitNextPhaseTrigger();
    });
    host->transitionTo(Quellmar::SystemStateId::Normal);
}

void WorkflowActivator::handleShowingDialogEntered()
{
    if (KelbryManager* kelbry = m_manager->getKelbryManager())
        kelbry->removeDisplayFromScene();
    if (!m_dialogFactory) {
        fail(QStringLiteral("Dialog factory is null for ") + displayName());
        return;
    }
    WorkflowHost* host = m_manager->getMainWindow();
    m_setupDialog = m_dialogFactory(host ? host->getMainWindow() : nullptr);
    QDialog* dialog = m_setupDialog;
    if (!dialog) {
        fail(QStringLiteral("Failed to create setup dialog for ") + displayName());
        return;
    }
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Covers a dialog destroyed without accepted or rejected. The check waits for the event loop
    // so that a transition under way finishes first; after accepted the machine has left
    // ShowingDialog and nothing fails.
    connect(dialog, &QObject::destroyed, this, [this] {
        m_setupDialog.clear();
        QTimer::singleShot(0, this, [this] {
            if (isRunning() && configuration().contains(m_showingDialog))
                fail(QStringLiteral("Setup dialog for ") + displayName() +
                     QStringLiteral(" was destroyed before completion"));
        });
    });
    m_showingDialog->addTransition(dialog, &QDialog::accepted, m_building);
    // Rejecting bypasses fail(), so m_error stays empty and the manager shows no message.
    m_showingDialog->addTransition(dialog, &QDialog::rejected, m_failed);
    dismissBusy();
    dialog->show();
    QTimer::singleShot(0, dialog, [dialog] {
        dialog->activateWindow();
        dialog->setFocus(Qt::OtherFocusReason);
    });
}

// Runs the build steps in one go. fail() only stores the text and emits a signal, so it must be
// followed by a return, or the later steps would still run. The model and the scene item are set
// up before activate(), which finds them in place.
void WorkflowActivator::handleBuildingEntered()
{
    showBusy();
    m_builtWorkflow = m_workflowFactory ? m_workflowFactory(m_manager) : nullptr;
    if (!m_builtWorkflow) {
        fail(QStringLiteral("Failed to create workflow ") + displayName());
        return;
    }
    // An initializer needs a dialog factory beside it: without one no dialog is made and this step
    // fails.
    if (m_dialogInitializer) {
        if (!m_setupDialog) {
            fail(QStringLiteral("Setup dialog for ") + displayName() +
                 QStringLiteral(" vanished before the workflow was initialized"));
            return;
        }
        if (!m_dialogInitializer(m_builtWorkflow, m_setupDialog)) {
            fail(QStringLiteral("Failed to initialize workflow ") + displayName() + QStringLiteral(" from dialog"));
            return;
        }
    }
    if (!m_builtWorkflow->isValid()) {
        fail(withName(QStringLiteral("Failed to activate workflow %1, it is invalid!")));
        return;
    }
    QString error;
    if (!m_builtWorkflow->initialize(error)) {
        fail(withName(QStringLiteral("Failed to initialize workflow %1, %2"), error));
        return;
    }
    const Quellmar::KelbryModel model = m_builtWorkflow->getRequiredKelbryModel();
    KelbryManager* kelbry = m_manager->getKelbryManager();
    WorkflowHost* host = m_manager->getMainWindow();
    if (model == Quellmar::KelbryModel::None) {
        if (kelbry)
            kelbry->installDefaultDisplayItem();
    } else {
        if (!kelbry) {
            fail(withName(QStringLiteral("Failed to activate workflow %1, Kelbry manager is null!")));
            return;
        }
        // The indicator makes way for the question and returns after it. Passing
        // m_disclaimerDialog lets abort() close the question while this call still waits for the
        // answer.
        dismissBusy();
        if (!host || !host->confirmKelbryDisclaimer(model, &m_disclaimerDialog)) {
            fail(withName(QStringLiteral("Failed to activate workflow %1, Kelbry disclaimer was declined")));
            return;
        }
        // abort() during the question only rejects dialogs, so the activation is stopped here
        // should the answer still be yes.
        if (m_aborted) {
            fail(QStringLiteral("Workflow activation aborted"));
            return;
        }
        showBusy();
        // The workflow's model replaces the user's for the time it is
        // active; switching it off first is not stored as the user's choice
        // (the tracker is suspended), so the stored model comes back when
        // the workflow gives the model up.
        m_manager->rememberKelbryModel();
        // The user's model may still be starting (at start its setting comes
        // before the workflow's): it gives way to the workflow's model, and
        // comes back when the workflow gives that up.
        if (kelbry->isModelInitializing()) {
            LOGW << "Kelbry model still initializing: stopped for workflow " << displayName();
            kelbry->stopModel();
        }
        if (Settings::Instance()->set(SettingName::KelbryModel, int(Quellmar::KelbryModel::None), true) !=
            Settings::SUCCESS) {
            fail(withName(
                QStringLiteral("Failed to activate workflow %1, could not switch the Kelbry model off first!")));
            return;
        }
        // Paired with claimKelbryModel(false) in the manager's detachActiveWorkflow() and
        // handleActivatorFailed(). The host is not null from here on, as a missing one has failed
        // at the disclaimer.
        m_manager->claimKelbryModel(true);
        if (!host->setAIDetectorEnabled(model)) {
            fail(withName(QStringLiteral("Failed to activate workflow %1, failed loading %2 model!"),
                          Quellmar::enumToString(model)));
            return;
        }
        if (!m_builtWorkflow->connectCoral(kelbry)) {
            fail(withName(QStringLiteral("Failed to connect Kelbry manager to workflow %1")));
            return;
        }
        connect(kelbry, &KelbryManager::aiResult, m_builtWorkflow, &Workflow::notifyAiResult);
        connect(kelbry, &KelbryManager::resetUi, m_builtWorkflow, &Workflow::resetUI);
    }
    QGraphicsItem* item = m_builtWorkflow->getGUI();
    if (item && kelbry)
        kelbry->installCustomDisplayItem(item);
    // initialize() may have left text behind although it succeeded; it must not turn up in the
    // next message.
    error.clear();
    if (!m_builtWorkflow->activate(error)) {
        fail(withName(QStringLiteral("Failed to activate workflow %1, %2"), error));
        return;
    }
    // An abort() that came while activate() ran must not end in Done. The workflow is active by
    // now, so discarding it also runs deactivated().
    if (m_aborted) {
        fail(QStringLiteral("Workflow activation aborted"));
        return;
    }
    emit notifyBuildSucceeded();
}

void WorkflowActivator::handleDoneEntered()
{
    dismissBusy();
    emit notifyActivationCompleted(m_workflowId);
}

// The default display item goes in before the workflow is deleted, since the custom item is
// deleted with it. After a rejected set-up dialog there is no workflow yet and m_error is empty.
void WorkflowActivator::handleFailedEntered()
{
    if (m_builtWorkflow) {
        if (KelbryManager* kelbry = m_manager->getKelbryManager())
            kelbry->installDefaultDisplayItem();
        discardBuiltWorkflow();
    }
    dismissBusy();
    emit notifyActivationFailed(m_workflowId, m_error);
}

// m_aborted is set first because reject() can lead to the manager's failure handler, which reads
// isAborted() to leave out the message box. With the disclaimer open, handleBuildingEntered()
// reports the failure once the question returns; with only the set-up dialog open, its rejected
// transition does. fail() is called here when neither is open.
void WorkflowActivator::abort()
{
    if (m_aborted)
        return;
    m_aborted = true;
    LOGW << "Aborting activation of " << Quellmar::enumToString(m_workflowId);
    if (m_disclaimerDialog) {
        m_disclaimerDialog->reject();
        if (m_setupDialog)
            m_setupDialog->reject();
        return;
    }
    if (m_setupDialog) {
        m_setupDialog->reject();
        return;
    }
    fail(QStringLiteral("Workflow activation aborted"));
}

// Ownership passes to the caller; clearing the pointer keeps the destructor from deleting a
// running workflow.
Workflow* WorkflowActivator::takeBuiltWorkflow()
{
    Workflow* workflow = m_builtWorkflow;
    m_builtWorkflow = nullptr;
    return workflow;
}

// The text is stored before the signal, since entering Failed hands m_error on.
void WorkflowActivator::fail(const QString& text)
{
    m_error = text;
    LOGE << text;
    emit notifyBuildFailed();
}

void WorkflowActivator::emitNextPhaseTrigger()
{
    if (m_dialogFactory)
        emit notifyNeedDialog();
    else
        emit notifyReadyToBuild();
}

void WorkflowActivator::showBusy()
{
    if (m_busyDialog || m_workflowId == Quellmar::WorkflowId::None)
        return;
    WorkflowHost* host = m_manager->getMainWindow();
    if (!host)
        return;
    m_busyDialog = host->showBusyIndicator(QStringLiteral("Switching workflow"),
                                           QStringLiteral("Activating %1...").arg(displayName()));
}

// hide() takes the indicator off the screen now, as deleteLater() waits for the event loop. Until
// then the pointer would stay set, and the showBusy() after the disclaimer would find it and show
// nothing, hence the clear().
void WorkflowActivator::dismissBusy()
{
    if (!m_busyDialog)
        return;
    m_busyDialog->hide();
    m_busyDialog->deleteLater();
    m_busyDialog.clear();
}

// Fits every stage of the build: deactivate() does nothing when activate() has not succeeded.
void WorkflowActivator::discardBuiltWorkflow()
{
    if (!m_builtWorkflow)
        return;
    m_builtWorkflow->deactivate();
    delete m_builtWorkflow;
    m_builtWorkflow = nullptr;
}

QString WorkflowActivator::displayName() const
{
    return Quellmar::getWorkflowDisplayName(m_workflowId);
}

QString WorkflowActivator::withName(const QString& text) const
{
    return text.arg(m_builtWorkflow ? m_builtWorkflow->getDisplayName() : displayName());
}

QString WorkflowActivator::withName(const QString& text, const QString& detail) const
{
    // Both at once: a name or detail holding "%1" or "%2" stays as it is.
    return text.arg(m_builtWorkflow ? m_builtWorkflow->getDisplayName() : displayName(), detail);
}
