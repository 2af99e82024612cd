// What the remote-control commands reach of the window: its state machine,
// the device variant, the probe's scan state, the screenshots and the
// restart.
#pragma once

#include "connectivity/IpcCommandHost.h"

class MainWindow;
class ShellServices;

class ShellIpcCommandHost : public IpcCommandHost {
public:
    ShellIpcCommandHost(MainWindow* window, ShellServices& services);

    QStateMachine* stateMachine() override;
    int modelId() override;
    QMetaEnum scanStateEnum() override;
    int scanState() override;
    bool setScanState(int state, bool blockSignals) override;
    bool startScreenshots() override;
    QString screenshotStatus() override;
    void restartApplication() override;

private:
    MainWindow* m_Window;
    ShellServices& m_Services;
};
