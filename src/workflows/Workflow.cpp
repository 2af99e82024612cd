/*
 * Supplies neutral hooks for workflows and keeps the state around them: the active flag, the scene
 * item and the tracked dialog. activate() and deactivate() wrap activated() and deactivated(), and
 * getGUI() calls createGUI() on first need. The manager may be null.
 */
#include "workflows/Workflow.h"

#include "workflows/WorkflowManager.h"

#include <QGraphicsObject>

Workflow::Workflow(const Quellmar::WorkflowId& id, WorkflowManager* manager)
    : QObject(manager)
    , m_id(id)
    , m_manager(manager)
{
}

Workflow::Workflow()
    : Workflow(Quellmar::WorkflowId::None, nullptr)
{
    invalidate();
}

Workflow::~Workflow()
{
    auto* object = dynamic_cast<QGraphicsObject*>(m_gui);
    if (!(object && object->parent() == this))
        delete m_gui;
    m_gui = nullptr;
    m_blockingDialog.clear();
}

bool Workflow::connectCoral(KelbryManager* /*manager*/)
{
    return true;
}

bool Workflow::initialize(QString& /*error*/)
{
    return true;
}

bool Workflow::filterKeyEvent(QKeyEvent* /*event*/)
{
    return false;
}

QGraphicsItem* Workflow::createGUI()
{
    return nullptr;
}

bool Workflow::activated(QString& /*error*/)
{
    return true;
}

void Workflow::deactivated() { }

// When activated() answers false the flag is off and a later deactivate() skips deactivated(), so
// an activated() that fails must undo its own partial work.
bool Workflow::activate(QString& error)
{
    m_active = activated(error);
    return m_active;
}

void Workflow::deactivate()
{
    if (!m_active)
        return;
    // The dialog is rejected before the hook runs, while isActive() is still true.
    if (m_blockingDialog)
        m_blockingDialog->reject();
    deactivated();
    m_active = false;
}

QGraphicsItem* Workflow::getGUI()
{
    if (!m_gui)
        m_gui = createGUI();
    return m_gui;
}

void Workflow::trackBlockingDialog(QDialog* dialog)
{
    m_blockingDialog = dialog;
}

QString Workflow::getName() const
{
    return Quellmar::enumToString(m_id);
}

QString Workflow::getDisplayName() const
{
    return Quellmar::getWorkflowDisplayName(m_id);
}

WorkflowHost* Workflow::getMainWindow() const
{
    return m_manager ? m_manager->getMainWindow() : nullptr;
}
