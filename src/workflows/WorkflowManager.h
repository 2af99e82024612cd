// Activates the scanning workflows (the beef workflow, the phone-app
// workflow).
//
// Partial: the choice the miscellaneous catalogue's "Workflow" makes, over
// the workflows registered with it, and the shutdown mark; the workflows'
// own activation, their AI model hand-over and the toasts come with the
// workflow framework.
#pragma once

#include "core/Quellmar.h"

#include <QObject>
#include <QSet>
#include <QString>

class KelbryManager;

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

    Quellmar::WorkflowId activeWorkflow() const { return m_Active; }
    QString lastError() const { return m_LastError; }

signals:
    void activeWorkflowChange(Quellmar::WorkflowId id);
    void notifyKelbryModelOwned(bool owned);

private:
    QSet<int> m_Registered;
    Quellmar::WorkflowId m_Active = Quellmar::WorkflowId::None;
    QString m_LastError;
    KelbryManager* m_Ai = nullptr;
    bool m_ShuttingDown = false;
};
