// The registry of the scanning workflows and the owner of the one that is
// active. For each workflow id it knows how to start an activation (the
// factories are registered from above, where the workflows are made), how
// to purge the workflow's stored data (the reset dialog) and how to replay a
// recording through it in debug mode (the system state machine). The
// miscellaneous catalogue's "Workflow" setting calls setActiveWorkflow; the
// shell calls prepareForShutdown() and then setActiveWorkflow(None).
//
// While a workflow is active the manager sits on the device variant's
// event-filter stack and offers the workflow every key press in the Normal
// state, and in Replay while "DebugMode" is on.
#pragma once

#include "core/Quellmar.h"
#include "workflows/Workflow.h"
#include "workflows/WorkflowActivator.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QVector>

#include <functional>

class KelbryManager;
class Recording;
class QState;
class ReplayState;
class SystemStateMachine;
class WorkflowHost;

// A workflow's entry in the reset dialog.
struct WorkflowResetInfo {
    QString title;
    QString confirmText;
    QString failureText;
    std::function<bool()> hasStoredData;
    std::function<bool()> purgeAllData; // false on failure
};

// A workflow's debug replay. The playback mode is the replay's
// EnterReplayEvent::PlaybackMode (Normal 0, AiDebug 1, BeefDebug 2), kept as
// its number: the replay event lives with the system states above.
struct WorkflowDebugReplay {
    int playbackMode = 0;
    std::function<ReplayState*(SystemStateMachine*, QState*)> createReplayState;
};

class WorkflowManager : public QObject {
    Q_OBJECT

public:
    using WorkflowActivatorFactory = std::function<WorkflowActivator*(WorkflowManager*)>;

    // Neither the AI manager, the recorder nor the host is owned; each may
    // be null. The recorder is the one whose clips a workflow takes over.
    explicit WorkflowManager(KelbryManager* kelbryManager = nullptr, Recording* recorder = nullptr,
                             WorkflowHost* host = nullptr, QObject* parent = nullptr);
    // The active workflow is deactivated and deleted; an activation in
    // progress is stopped and deleted at once.
    ~WorkflowManager() override;

    // True: done or started (the outcome of a started activation arrives
    // later); a refusal's text goes to *error.
    bool setActiveWorkflow(const Quellmar::WorkflowId& id, QString* error);
    bool setActiveWorkflow(const Quellmar::WorkflowId& id);

    Workflow* getActiveWorkflow() const { return m_activeWorkflow; }
    // None also while an activation runs.
    Quellmar::WorkflowId getActiveWorkflowId() const;
    KelbryManager* getKelbryManager() const { return m_kelbryManager; }
    Recording* getRecording() const { return m_recording; }
    WorkflowHost* getMainWindow() const { return m_host; }
    QString getLastError() const { return m_lastError; }
    bool isActivating() const { return m_activator != nullptr; }

    bool getDebugPlaybackMode(const Quellmar::WorkflowId& id, int& mode) const;
    QVector<WorkflowResetInfo> collectResettableWorkflows() const;
    QVector<ReplayState*> createDebugReplayStates(SystemStateMachine* fsm, QState* parent) const;

    void prepareForShutdown() { m_shuttingDown = true; }
    bool isShuttingDown() const { return m_shuttingDown; }
    void claimKelbryModel(bool owned) { emit notifyKelbryModelOwned(owned); }
    // Keeps the user's "KelbryModel" before a workflow switches it: the
    // next restoreKelbryModel() puts it back (once).
    void rememberKelbryModel();

    void detachActiveWorkflow();
    void teardownActiveWorkflow();
    void restoreKelbryModel();
    void resetWorkflowSetting();

    // Registration, from above where the workflows are made.
    void registerActivatorFactory(Quellmar::WorkflowId id, WorkflowActivatorFactory factory);
    void registerWorkflow(Quellmar::WorkflowId id, WorkflowActivator::WorkflowFactory workflowFactory,
                          WorkflowActivator::SetupDialogFactory dialogFactory,
                          WorkflowActivator::SetupDialogInitializer dialogInitializer,
                          const WorkflowResetInfo& reset = {}, const WorkflowDebugReplay& replay = {});
    // W(WorkflowManager*); with D: D(QWidget*) and W::initializeFrom(D*).
    template <class W>
    void registerWorkflow(Quellmar::WorkflowId id, const WorkflowResetInfo& reset = {},
                          const WorkflowDebugReplay& replay = {})
    {
        registerWorkflow(
            id, [](WorkflowManager* manager) -> Workflow* { return new W(manager); }, {}, {}, reset, replay);
    }
    template <class W, class D>
    void registerWorkflow(Quellmar::WorkflowId id, const WorkflowResetInfo& reset = {},
                          const WorkflowDebugReplay& replay = {})
    {
        registerWorkflow(
            id, [](WorkflowManager* manager) -> Workflow* { return new W(manager); },
            [](QWidget* parent) -> QDialog* { return new D(parent); },
            [](Workflow* workflow, QDialog* dialog) {
                auto* w = qobject_cast<W*>(workflow);
                auto* d = qobject_cast<D*>(dialog);
                return w && w->initializeFrom(d);
            },
            reset, replay);
    }
    void registerResetInfo(Quellmar::WorkflowId id, const WorkflowResetInfo& info);
    void registerDebugReplayState(Quellmar::WorkflowId id, const WorkflowDebugReplay& replay);

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void activeWorkflowChange(const Quellmar::WorkflowId& id);
    void notifyKelbryModelOwned(bool owned);

public slots:
    void handleSystemStateChanged(const Quellmar::SystemStateId& state) { m_systemState = state; }
    void handleDebugChanged(const QVariant& value);
    void handleActivatorCompleted(Quellmar::WorkflowId id);
    void handleActivatorFailed(Quellmar::WorkflowId id, const QString& error);

private:
    WorkflowHost* m_host = nullptr;
    KelbryManager* m_kelbryManager = nullptr;
    Recording* m_recording = nullptr; // opaque here; ends after the workflows are deactivated
    Workflow* m_activeWorkflow = nullptr;
    WorkflowActivator* m_activator = nullptr;
    bool m_eventFilterInstalled = false;
    bool m_debugMonitorConnected = false;
    bool m_debugMode = false;
    bool m_shuttingDown = false;
    Quellmar::SystemStateId m_systemState = Quellmar::SystemStateId::Normal;
    QString m_lastError;
    bool m_haveStoredKelbryModel = false;
    Quellmar::KelbryModel m_storedKelbryModel = Quellmar::KelbryModel::None;
    QMap<Quellmar::WorkflowId, WorkflowActivatorFactory> m_activatorFactories;
    QMap<Quellmar::WorkflowId, WorkflowResetInfo> m_resetInfos;
    QMap<Quellmar::WorkflowId, WorkflowDebugReplay> m_debugReplays;
};
