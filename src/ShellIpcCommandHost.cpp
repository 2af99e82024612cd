#include "ShellIpcCommandHost.h"

#include "MainWindow.h"
#include "engineering/BaseScreenshotGenerator.h"
#include "engineering/EngineeringHost.h"
#include "models/BaseModel.h"
#include "probe/Probe.h"
#include "sighandler/SigHandler.h"

#include <QStateMachine>

ShellIpcCommandHost::ShellIpcCommandHost(MainWindow* window)
    : m_Window(window)
{
}

QStateMachine* ShellIpcCommandHost::stateMachine()
{
    return qobject_cast<QStateMachine*>(m_Window->getFsm());
}

int ShellIpcCommandHost::modelId()
{
    BaseModel* model = m_Window->getModel();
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
    const bool wasBlocked = blockSignals ? probe->blockSignals(true) : false;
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
    return BaseScreenshotGenerator::getRunStatus();
}

void ShellIpcCommandHost::restartApplication()
{
    SigHandler::Instance()->restartQuellmar();
}
