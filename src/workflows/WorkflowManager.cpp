/*
 * Keeps at most one workflow active and replaces it on request. setActiveWorkflow() finds the
 * factory registered for the id, starts an activator and returns; the activator reports to
 * handleActivatorCompleted() or handleActivatorFailed(). While a workflow is active, the event
 * filter offers it key presses. When a workflow needs a Kelbry model, the user's own is remembered
 * and put back once no workflow follows.
 */
#include "workflows/WorkflowManager.h"

#include "coral/KelbryManager.h"
#include "core/Log.h"
#include "settings/Settings.h"
#include "workflows/WorkflowHost.h"

#include <QKeyEvent>

WorkflowManager::WorkflowManager(KelbryManager* kelbryManager, Recording* recorder, WorkflowHost* host, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_kelbryManager(kelbryManager)
    , m_recording(recorder)
{
    qRegisterMetaType<Quellmar::WorkflowId>("Quellmar::WorkflowId");
    if (m_host && m_host->hasStateMachine())
        m_host->onSystemStateChanged(this, [this](Quellmar::SystemStateId state) { handleSystemStateChanged(state); });
    else
        LOGE << "System state machine is a nullptr";
}

// m_activator is cleared before the machine is stopped and deleted, so a late result finds no
// activator and is ignored.
WorkflowManager::~WorkflowManager()
{
    teardownActiveWorkflow();
    if (m_activator) {
        WorkflowActivator* activator = m_activator;
        m_activator = nullptr;
        activator->stop();
        delete activator;
    }
}

// Also None while an activation is under way, because init() has already taken the old workflow
// down.
Quellmar::WorkflowId WorkflowManager::getActiveWorkflowId() const
{
    return m_activeWorkflow ? m_activeWorkflow->getId() : Quellmar::WorkflowId::None;
}

bool WorkflowManager::setActiveWorkflow(const Quellmar::WorkflowId& id)
{
    m_lastError.clear();
    return setActiveWorkflow(id, &m_lastError);
}

// True means accepted, not active: an activation's outcome comes later with activeWorkflowChange,
// and its error text goes to m_lastError, not to error. A refusal leaves the running workflow
// untouched, because the checks come before init() tears it down.
bool WorkflowManager::setActiveWorkflow(const Quellmar::WorkflowId& id, QString* error)
{
    const QString key = Quellmar::enumToString(id);
    auto refuse = [error](const QString& text) {
        LOGE << text;
        if (error)
            *error = text;
        return false;
    };
    if (m_activeWorkflow && m_activeWorkflow->getId() == id) {
        LOGW << "Workflow " << key << " is already active";
        return true;
    }
    if (id == Quellmar::WorkflowId::None) {
        // Nothing is emitted here: the abort ends in handleActivatorFailed(), which restores the
        // model and announces None.
        if (m_activator) {
            LOGW << "Aborting in-flight workflow activation";
            m_activator->abort();
        } else if (m_activeWorkflow) {
            detachActiveWorkflow();
            restoreKelbryModel();
            emit activeWorkflowChange(Quellmar::WorkflowId::None);
        }
        return true;
    }
    if (m_activator) {
        if (m_host)
            m_host->toastWarning(QStringLiteral("Finish or cancel the current workflow setup first"), 2000);
        return refuse(QStringLiteral("Activation already in progress"));
    }
    const auto factory = m_activatorFactories.constFind(id);
    if (factory == m_activatorFactories.constEnd() || !*factory)
        return refuse(QStringLiteral("Unknown workflow: ") + key);
    m_activator = (*factory)(this);
    connect(m_activator, &WorkflowActivator::notifyActivationCompleted, this,
            &WorkflowManager::handleActivatorCompleted);
    connect(m_activator, &WorkflowActivator::notifyActivationFailed, this, &WorkflowManager::handleActivatorFailed);
    m_activator->init();
    return true;
}

// Runs inside the activator's own signal, hence deleteLater() and not delete. m_activator is
// cleared before activeWorkflowChange, so a listener may ask for another workflow at once.
void WorkflowManager::handleActivatorCompleted(Quellmar::WorkflowId id)
{
    if (!m_activator) {
        LOGE << "Activation completed with no current activator";
        return;
    }
    m_activeWorkflow = m_activator->takeBuiltWorkflow();
    if (m_activeWorkflow && !m_eventFilterInstalled) {
        if (m_host)
            m_host->installEventFilter(this);
        m_eventFilterInstalled = true;
    }
    m_activator->deleteLater();
    m_activator = nullptr;
    emit activeWorkflowChange(id);
}

void WorkflowManager::handleActivatorFailed(Quellmar::WorkflowId /*id*/, const QString& error)
{
    if (!m_activator) {
        LOGE << "Activation failed with no current activator: " << error;
        return;
    }
    // Copied because error refers to the activator's own m_error, and the activator is given up
    // for deletion below.
    const QString text = error;
    const bool aborted = m_activator->isAborted();
    m_activator->deleteLater();
    m_activator = nullptr;
    if (!m_shuttingDown) {
        claimKelbryModel(false);
        restoreKelbryModel();
        resetWorkflowSetting();
        emit activeWorkflowChange(Quellmar::WorkflowId::None);
        // A set-up dialog the user backed out of fails without a text: the
        // user chose to leave, there is nothing to tell.
        if (!aborted && !text.isEmpty() && m_host)
            m_host->showCritical(tr("Workflow Activation"), text);
    }
    // Written last, as a setActiveWorkflow() call made by a listener would have cleared it.
    m_lastError = text;
}

// Leaves the remembered model alone. Callers that end with no workflow call restoreKelbryModel()
// themselves; an activator replacing one workflow with another does not, so the user's choice
// outlasts the change.
void WorkflowManager::detachActiveWorkflow()
{
    if (m_activeWorkflow && m_kelbryManager)
        m_kelbryManager->installDefaultDisplayItem();
    teardownActiveWorkflow();
    claimKelbryModel(false);
}

// The filter goes first so that no key reaches a workflow being taken down. m_activeWorkflow is
// cleared before deactivate(), which can reject a dialog: code called from there sees None and
// cannot delete the workflow a second time.
void WorkflowManager::teardownActiveWorkflow()
{
    if (m_eventFilterInstalled) {
        m_eventFilterInstalled = false;
        if (m_host)
            m_host->removeEventFilter(this);
    }
    if (m_activeWorkflow) {
        Workflow* workflow = m_activeWorkflow;
        m_activeWorkflow = nullptr;
        workflow->deactivate();
        delete workflow;
    }
}

// Keeps the first value until restoreKelbryModel() uses it. When one model-using workflow replaces
// another, the setting no longer holds the user's choice by the second call, and the early return
// keeps that choice from being overwritten.
void WorkflowManager::rememberKelbryModel()
{
    Quellmar::KelbryModel model = Quellmar::KelbryModel::None;
    if (m_haveStoredKelbryModel || !Settings::Instance()->contains(SettingName::KelbryModel) ||
        !Settings::Instance()->get(SettingName::KelbryModel, model))
        return;
    m_storedKelbryModel = model;
    m_haveStoredKelbryModel = true;
}

void WorkflowManager::restoreKelbryModel()
{
    LOGD << "Reset Kelbry";
    if (!m_kelbryManager) {
        LOGE << "Failed to restore Kelbry setting, Kelbry manager is null!";
        return;
    }
    Settings* settings = Settings::Instance();
    if (m_haveStoredKelbryModel) {
        // The user's choice, which the workflow's switch did not store, is
        // the setting's value again; its binding applies it.
        m_haveStoredKelbryModel = false;
        if (settings->set(SettingName::KelbryModel, int(m_storedKelbryModel), true) != Settings::SUCCESS)
            LOGE << "Failed to put back KelbryModel " << Quellmar::enumToString(m_storedKelbryModel);
    }
    Quellmar::KelbryModel value = Quellmar::KelbryModel::None;
    if (!settings->get(SettingName::KelbryModel, value)) {
        LOGE << "Failed to read KelbryModel setting";
        return;
    }
    // Equal when the binding has already applied the value or the model never changed; then only
    // the display is put back. Otherwise the host makes the switch.
    if (value == m_kelbryManager->getCurrentModelType()) {
        m_kelbryManager->installDefaultDisplayItem();
        return;
    }
    if (m_host && m_host->setAIDetectorEnabled(value))
        LOGD << "Kelbry model reset to " << Quellmar::enumToString(value);
    else
        LOGE << "Failed to reset Kelbry to " << Quellmar::enumToString(value);
}

// Without this the setting would go on naming a workflow that failed to start.
void WorkflowManager::resetWorkflowSetting()
{
    if (Settings::Instance()->set(SettingName::Workflow, int(Quellmar::WorkflowId::None), false) != Settings::SUCCESS)
        LOGE << "Failed to reset the Workflow setting";
}

// When no replay is registered for the id, mode is left as it was.
bool WorkflowManager::getDebugPlaybackMode(const Quellmar::WorkflowId& id, int& mode) const
{
    const auto replay = m_debugReplays.constFind(id);
    if (replay == m_debugReplays.constEnd())
        return false;
    mode = replay->playbackMode;
    return true;
}

QVector<WorkflowResetInfo> WorkflowManager::collectResettableWorkflows() const
{
    QVector<WorkflowResetInfo> infos;
    for (const WorkflowResetInfo& info : m_resetInfos)
        if (info.hasStoredData && info.hasStoredData())
            infos << info;
    return infos;
}

QVector<ReplayState*> WorkflowManager::createDebugReplayStates(SystemStateMachine* fsm, QState* parent) const
{
    QVector<ReplayState*> states;
    for (const WorkflowDebugReplay& replay : m_debugReplays)
        if (replay.createReplayState)
            if (ReplayState* state = replay.createReplayState(fsm, parent))
                states << state;
    return states;
}

void WorkflowManager::registerActivatorFactory(Quellmar::WorkflowId id, WorkflowActivatorFactory factory)
{
    m_activatorFactories.insert(id, std::move(factory));
}

// The lambda holds copies of the factories, so each activation gets a new activator with its own.
// An empty hasStoredData or createReplayState registers nothing for that part.
void WorkflowManager::registerWorkflow(Quellmar::WorkflowId id, WorkflowActivator::WorkflowFactory workflowFactory,
                                       WorkflowActivator::SetupDialogFactory dialogFactory,
                                       WorkflowActivator::SetupDialogInitializer dialogInitializer,
                                       const WorkflowResetInfo& reset, const WorkflowDebugReplay& replay)
{
    registerActivatorFactory(id, [id, workflowFactory, dialogFactory, dialogInitializer](WorkflowManager* manager) {
        return new WorkflowActivator(manager, id, workflowFactory, dialogFactory, dialogInitializer);
    });
    registerResetInfo(id, reset);
    registerDebugReplayState(id, replay);
}

void WorkflowManager::registerResetInfo(Quellmar::WorkflowId id, const WorkflowResetInfo& info)
{
    if (info.hasStoredData)
        m_resetInfos.insert(id, info);
}

void WorkflowManager::registerDebugReplayState(Quellmar::WorkflowId id, const WorkflowDebugReplay& replay)
{
    if (replay.createReplayState)
        m_debugReplays.insert(id, replay);
}

// Offers the workflow key presses alone, in Normal, or in Replay while debug mode is on; a key
// release passes through in every state. The workflow's answer is returned as it is, and true
// keeps the key from its receiver.
bool WorkflowManager::eventFilter(QObject* /*watched*/, QEvent* event)
{
    if (m_systemState != Quellmar::SystemStateId::Normal && m_systemState != Quellmar::SystemStateId::Replay)
        return false;
    if (m_systemState == Quellmar::SystemStateId::Replay) {
        // The monitor is connected at the first event seen in Replay. The flag is set before the
        // attempt, so a failure is logged once and not at every event.
        if (!m_debugMonitorConnected) {
            m_debugMonitorConnected = true;
            if (!Settings::Instance()->connectToSetting(SettingName::DebugMode, this,
                                                        &WorkflowManager::handleDebugChanged, true))
                LOGE << "Failed to connect debug mode settings monitor";
        }
        if (!m_debugMode)
            return false;
    }
    if (event->type() == QEvent::KeyPress) {
        if (m_activeWorkflow)
            return m_activeWorkflow->filterKeyEvent(static_cast<QKeyEvent*>(event));
        LOGE << "Active Workflow is nullptr!";
    }
    return false;
}

// eventFilter() reads the flag for each event in Replay, so a change counts from the next one.
void WorkflowManager::handleDebugChanged(const QVariant& value)
{
    m_debugMode = value.toBool();
    LOGW << "Debug mode " << (m_debugMode ? "enabled" : "disabled");
}
