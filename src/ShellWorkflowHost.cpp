#include "ShellWorkflowHost.h"

#include "BaseVideoPane.h"
#include "MainWindow.h"
#include "ShellServices.h"
#include "core/Log.h"
#include "dialogs/BaseProgressDialog.h"
#include "dialogs/StaticMessageBox.h"
#include "models/BaseModel.h"
#include "statemachine/SystemStateMachine.h"
#include "widgets/BaseNotifier.h"
#include "workflows/WorkflowManager.h"

ShellWorkflowHost::ShellWorkflowHost(MainWindow* window, ShellServices& services)
    : m_Window(window)
    , m_Services(&services)
{
}

QWidget* ShellWorkflowHost::getMainWindow()
{
    return m_Window;
}

SystemStateMachine* ShellWorkflowHost::stateMachine() const
{
    return m_Services ? m_Services->getStateMachine() : nullptr;
}

bool ShellWorkflowHost::hasStateMachine()
{
    return stateMachine() != nullptr;
}

Quellmar::SystemStateId ShellWorkflowHost::currentSystemState()
{
    SystemStateMachine* fsm = stateMachine();
    return fsm ? fsm->getCurrentStateId() : Quellmar::SystemStateId::Normal;
}

void ShellWorkflowHost::transitionTo(Quellmar::SystemStateId target)
{
    if (SystemStateMachine* fsm = stateMachine())
        fsm->transitionTo(target);
}

QMetaObject::Connection ShellWorkflowHost::onSystemStateChanged(QObject* context,
                                                                std::function<void(Quellmar::SystemStateId)> slot)
{
    SystemStateMachine* fsm = stateMachine();
    if (!fsm)
        return {};
    return QObject::connect(fsm, &SystemStateMachine::stateChanged, context,
                            [slot](const Quellmar::SystemStateId& state) { slot(state); });
}

bool ShellWorkflowHost::confirmKelbryDisclaimer(Quellmar::KelbryModel model, QPointer<QDialog>* tracker)
{
    return m_Services && m_Services->confirmKelbryDisclaimer(model, tracker);
}

bool ShellWorkflowHost::getDebugPlaybackMode(EnterReplayEvent::PlaybackMode& mode) const
{
    WorkflowManager* workflows = m_Services ? m_Services->getWorkflowManager() : nullptr;
    int registered = 0;
    if (!workflows || !workflows->getDebugPlaybackMode(workflows->getActiveWorkflowId(), registered))
        return false;
    mode = EnterReplayEvent::PlaybackMode(registered);
    return true;
}

bool ShellWorkflowHost::setAIDetectorEnabled(Quellmar::KelbryModel model)
{
    return m_Window->setAIDetectorEnabled(model);
}

QDialog* ShellWorkflowHost::showBusyIndicator(const QString& title, const QString& text)
{
    auto* busy = new BaseProgressDialog(title, text, 0, 0, m_Window);
    busy->setCancellable(false);
    busy->show();
    return busy;
}

void ShellWorkflowHost::showCritical(const QString& title, const QString& text)
{
    StaticMessageBox::showCritical(title, text, m_Window, StaticMessageBox::Ok, StaticMessageBox::NoButton);
}

void ShellWorkflowHost::toastWarning(const QString& text, int ms)
{
    BaseNotifier::toastWarning(text, ms, nullptr);
}

void ShellWorkflowHost::installEventFilter(QObject* filter)
{
    if (BaseModel* model = m_Window->getModel())
        model->pushEventFilter(filter);
    else
        LOGE << "Model is null!";
}

void ShellWorkflowHost::removeEventFilter(QObject* filter)
{
    if (BaseModel* model = m_Window->getModel())
        model->popEventFilter(filter);
    else
        LOGE << "Model is null!";
}

QGraphicsScene* ShellWorkflowHost::getScene()
{
    return m_Window->getVideoPane() ? m_Window->getVideoPane()->getScene() : nullptr;
}

bool ShellWorkflowHost::hasOpenDialogs()
{
    if (BaseModel* model = m_Window->getModel())
        return model->hasOpenDialogs();
    LOGE << "Model is null!";
    return false;
}

bool ShellWorkflowHost::isDisplayPresent()
{
    // Without a variant nothing says the display is gone.
    BaseModel* model = m_Window->getModel();
    return model ? model->isDisplayPresent() : true;
}
