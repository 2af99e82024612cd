// The base of every scanning workflow: a guided way of working that takes
// over part of the scanner while it is active. One object serves one
// activation: the manager's activator builds it, initialises and activates
// it, and it is deactivated and deleted when another workflow (or none) is
// chosen, when its activation fails and at shutdown.
//
// The framework calls the hooks in this order during an activation:
// constructor; the set-up dialog's initialiser (when the workflow has a
// set-up dialog); isValid(); initialize(); getRequiredKelbryModel(); when a
// model is required, connectCoral() once it is loaded, then the AI
// manager's results are forwarded to notifyAiResult and resetUI; getGUI();
// activate(). While active: filterKeyEvent() for key presses. At the end:
// deactivate() and deletion. Each hook's base form is the neutral answer.
#pragma once

#include "core/Quellmar.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QVariant>

class KelbryManager;
class QGraphicsItem;
class QKeyEvent;
class WorkflowHost;
class WorkflowManager;

class Workflow : public QObject {
    Q_OBJECT

public:
    // Parent: the manager.
    Workflow(const Quellmar::WorkflowId& id, WorkflowManager* manager);
    // Id None, no manager, invalid: never passes activation.
    Workflow();
    // Deletes the scene item unless it is a QGraphicsObject child of this
    // workflow (then the child deletion takes it).
    ~Workflow() override;

    virtual bool connectCoral(KelbryManager* manager);
    virtual bool initialize(QString& error);
    // True consumes the key.
    virtual bool filterKeyEvent(QKeyEvent* event);
    virtual QGraphicsItem* createGUI();
    virtual bool activated(QString& error);
    virtual void deactivated();

    // Runs activated() and keeps its answer as the active flag.
    bool activate(QString& error);
    // Only when active: rejects a tracked dialog still open, then runs
    // deactivated() and clears the flag.
    void deactivate();
    // The item createGUI() made; asks again while it gives none.
    QGraphicsItem* getGUI();
    void trackBlockingDialog(QDialog* dialog);

    bool isValid() const { return m_valid; }
    void invalidate() { m_valid = false; }
    bool isActive() const { return m_active; }
    Quellmar::WorkflowId getId() const { return m_id; }
    // "None", "BeefWorkflow", "Palvek".
    QString getName() const;
    // "None", "Dudav Workflow", "Ferrowyn".
    QString getDisplayName() const;
    WorkflowManager* getManager() const { return m_manager; }
    // The manager's host (the main window's side); null without a manager.
    WorkflowHost* getMainWindow() const;
    Quellmar::KelbryModel getRequiredKelbryModel() const { return m_kelbryModel; }

signals:
    void notifyAiResult(const QVariant& result);
    void resetUI();

protected:
    void setKelbryModel(const Quellmar::KelbryModel& model) { m_kelbryModel = model; }

private:
    Quellmar::WorkflowId m_id = Quellmar::WorkflowId::None;
    WorkflowManager* m_manager = nullptr;
    QPointer<QDialog> m_blockingDialog;
    bool m_valid = true;
    bool m_active = false;
    Quellmar::KelbryModel m_kelbryModel = Quellmar::KelbryModel::None;
    QGraphicsItem* m_gui = nullptr;
};
