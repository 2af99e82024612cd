// Activates the scanning workflows (the beef workflow, the phone-app
// workflow).
//
// Partial: the choice the miscellaneous catalogue's "Workflow" makes, over
// the workflows registered with it, and the shutdown mark; the workflows'
// own activation, their AI model hand-over and the toasts come with the
// workflow framework.
#pragma once

#include "core/Quellmar.h"

#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVector>

#include <functional>

class KelbryManager;

// A workflow's entry in the reset dialog.
struct WorkflowResetInfo {
    QString title;
    QString confirmText;
    QString failureText;
    std::function<bool()> hasStoredData;
    std::function<bool()> purgeAllData; // false on failure
};

class WorkflowManager : public QObject {
    Q_OBJECT

public:
    explicit WorkflowManager(QObject* parent = nullptr);
    // The AI the workflows switch models on (not owned); no workflow is
    // active after construction.
    WorkflowManager(KelbryManager* ai, QObject* parent);

    // From now on a failing activation restores no AI model, resets no
    // workflow setting and shows no error box.
    void prepareForShutdown();
    bool isShuttingDown() const { return m_ShuttingDown; }
    KelbryManager* kelbryManager() const { return m_Ai; }

    void registerWorkflow(Quellmar::WorkflowId id) { m_Registered.insert(int(id)); }
    bool setActiveWorkflow(const Quellmar::WorkflowId& id);

    // Kept only when it can tell whether the workflow holds data.
    void registerResetInfo(Quellmar::WorkflowId id, const WorkflowResetInfo& info);
    // The records whose workflow holds data now, in workflow-id order.
    QVector<WorkflowResetInfo> collectResettableWorkflows() const;

    Quellmar::WorkflowId activeWorkflow() const { return m_Active; }
    QString lastError() const { return m_LastError; }

signals:
    void activeWorkflowChange(Quellmar::WorkflowId id);
    void notifyKelbryModelOwned(bool owned);

private:
    QSet<int> m_Registered;
    QMap<Quellmar::WorkflowId, WorkflowResetInfo> m_resetInfos;
    Quellmar::WorkflowId m_Active = Quellmar::WorkflowId::None;
    QString m_LastError;
    KelbryManager* m_Ai = nullptr;
    bool m_ShuttingDown = false;
};
