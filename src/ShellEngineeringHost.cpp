#include "ShellEngineeringHost.h"

#include "BaseVideoPane.h"
#include "MainWindow.h"
#include "ShellServices.h"
#include "statemachine/SystemStateMachine.h"

ShellEngineeringHost::ShellEngineeringHost(MainWindow* window)
    : m_Window(window)
{
}

QWidget* ShellEngineeringHost::mainWindow()
{
    return m_Window;
}

QGraphicsScene* ShellEngineeringHost::imageScene()
{
    return m_Window->getVideoPane() ? m_Window->getVideoPane()->getScene() : nullptr;
}

BaseModel* ShellEngineeringHost::model()
{
    return m_Window->getModel();
}

BaseButtonBar* ShellEngineeringHost::bottomButtonBar()
{
    return m_Window->getBottomButtonBar();
}

void ShellEngineeringHost::transitionTo(Quellmar::SystemStateId target)
{
    if (SystemStateMachine* fsm = m_Window->getStateMachine())
        fsm->transitionTo(target);
}

bool ShellEngineeringHost::isAiEnabled()
{
    return m_Window->isAiEnabled();
}

bool ShellEngineeringHost::setAIDetectorEnabled(Quellmar::KelbryModel model)
{
    return m_Window->setAIDetectorEnabled(model);
}

bool ShellEngineeringHost::setAIDetectorEnabledWithoutDisclaimer(Quellmar::KelbryModel model)
{
    ShellServices* services = m_Window->getServices();
    return services && services->setAIDetectorEnabled(model, ShellServices::Disclaimer::Passed);
}

SystemMonitor* ShellEngineeringHost::systemMonitor()
{
    return m_Window->getSystemMonitor();
}

VideoIP* ShellEngineeringHost::videoIP()
{
    return m_Window->getVideoIP();
}

MultiFrameBufferCtrl* ShellEngineeringHost::multiFB()
{
    return m_Window->getMultiFB();
}
