/*
 * Carries out the remote-control commands on the window, the services and the process-wide probe,
 * generator and signal handler. Variant and scan state cross this interface as plain integers.
 */
#include "ShellIpcCommandHost.h"

#include "MainWindow.h"
#include "ShellServices.h"
#include "engineering/BaseScreenshotGenerator.h"
#include "engineering/EngineeringHost.h"
#include "models/BaseModel.h"
#include "probe/Probe.h"
#include "sighandler/SigHandler.h"

#include "statemachine/SystemStateMachine.h"

ShellIpcCommandHost::ShellIpcCommandHost(MainWindow* window, ShellServices& services)
    : m_Window(window)
    , m_Services(services)
{
}

QStateMachine* ShellIpcCommandHost::stateMachine()
{
    return m_Services.getStateMachine();
}

int ShellIpcCommandHost::modelId()
{
    BaseModel* model = m_Window->getModel();
    // With no variant the answer is -1.
    return model ? int(model->getModelId()) : -1;
}

QMetaEnum ShellIpcCommandHost::scanStateEnum()
{
    return QMetaEnum::fromType<Probe::ScanState>();
}

int ShellIpcCommandHost::scanState()
{
    return int(Probe::Instance()->getState());
}

bool ShellIpcCommandHost::setScanState(int state, bool blockSignals)
{
    Probe* probe = Probe::Instance();
    // blockSignals returns the previous setting, which is put back below: a probe that was already
    // blocked stays blocked afterwards.
    const bool wasBlocked = blockSignals ? probe->blockSignals(true) : false;
    // The cast checks nothing, so state has to be one of the values in scanStateEnum.
    const bool changed = probe->setState(Probe::ScanState(state), true);
    if (blockSignals)
        probe->blockSignals(wasBlocked);
    return changed;
}

bool ShellIpcCommandHost::startScreenshots()
{
    return BaseScreenshotGenerator::create(EngineeringServices::Instance()->host())->start();
}

QString ShellIpcCommandHost::screenshotStatus()
{
    // A static call, so the status can be read without keeping the generator that startScreenshots
    // created.
    return BaseScreenshotGenerator::getRunStatus();
}

void ShellIpcCommandHost::restartApplication()
{
    SigHandler::Instance()->restartQuellmar();
}
