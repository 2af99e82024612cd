#include "workflows/WorkflowManager.h"

#include "core/Log.h"

WorkflowManager::WorkflowManager(QObject* parent)
    : QObject(parent)
{
}

WorkflowManager::WorkflowManager(KelbryManager* ai, QObject* parent)
    : QObject(parent)
    , m_Ai(ai)
{
}

void WorkflowManager::prepareForShutdown()
{
    m_ShuttingDown = true;
}

bool WorkflowManager::setActiveWorkflow(const Quellmar::WorkflowId& id)
{
    m_LastError.clear();
    const QString key = Quellmar::enumToString(id);
    if (id == m_Active) {
        LOGI << "Workflow " << key << " is already active";
        return true;
    }
    if (id != Quellmar::WorkflowId::None && !m_Registered.contains(int(id))) {
        m_LastError = QStringLiteral("Unknown workflow: ") + key;
        LOGE << m_LastError;
        return false;
    }
    m_Active = id;
    emit activeWorkflowChange(id);
    return true;
}

void WorkflowManager::registerResetInfo(Quellmar::WorkflowId id, const WorkflowResetInfo& info)
{
    if (info.hasStoredData)
        m_resetInfos.insert(id, info);
}

QVector<WorkflowResetInfo> WorkflowManager::collectResettableWorkflows() const
{
    QVector<WorkflowResetInfo> infos;
    for (const WorkflowResetInfo& info : m_resetInfos)
        if (info.hasStoredData && info.hasStoredData())
            infos << info;
    return infos;
}
