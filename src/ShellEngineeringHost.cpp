/*
 * Answers the engineering tools by asking the window or the services afresh at each call. Nothing
 * is cached here, so a tool gets the object that exists at that moment.
 */
#include "ShellEngineeringHost.h"

#include "BaseVideoPane.h"
#include "MainWindow.h"
#include "ShellServices.h"
#include "statemachine/SystemStateMachine.h"

// Neither is owned. The window must not be null, because most methods use it unchecked.
ShellEngineeringHost::ShellEngineeringHost(MainWindow* window, ShellServices& services)
    : m_Window(window)
    , m_Services(services)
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
    // Without a state machine the request is dropped, and the caller is not told.
    if (SystemStateMachine* fsm = m_Services.getStateMachine())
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
    // Goes straight to the services with the disclaimer marked as passed, whereas
    // setAIDetectorEnabled leaves the request to the window.
    return m_Services.setAIDetectorEnabled(model, ShellServices::Disclaimer::Passed);
}

SystemMonitor* ShellEngineeringHost::systemMonitor()
{
    return m_Services.getSystemMonitor();
}

VideoIP* ShellEngineeringHost::videoIP()
{
    return m_Services.getVideoIP();
}

MultiFrameBufferCtrl* ShellEngineeringHost::multiFB()
{
    return m_Services.getMultiFB();
}
