// What the remote-control commands reach above the connectivity library: the
// system state machine, the device variant, the probe's scan state, the
// scripted screenshots and the restart. The shell implements it and hands it
// to the server beside the server's maker; without one those commands answer
// with their "not there" errors.
#pragma once

#include <QMetaEnum>
#include <QString>

class QStateMachine;

class IpcCommandHost {
public:
    virtual ~IpcCommandHost() = default;

    // The system state machine, or null while it does not exist.
    virtual QStateMachine* stateMachine() = 0;
    // The device variant: 0 Lite, 1 Pro, -1 before one has been chosen.
    virtual int modelId() = 0;
    // The probe's scan states (their keys name them on the wire).
    virtual QMetaEnum scanStateEnum() = 0;
    virtual int scanState() = 0;
    // With blockSignals no scanStateChanged reaches anyone for this call.
    virtual bool setScanState(int state, bool blockSignals) = 0;
    // False when a run is already active.
    virtual bool startScreenshots() = 0;
    virtual QString screenshotStatus() = 0;
    virtual void restartApplication() = 0;
};
