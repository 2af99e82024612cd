// The one state machine of the scanner's modes. It builds and owns the
// top-level system states, wires the fixed key and signal
// transitions between the modes and, at start, a change-system-state
// transition between every ordered pair of system states, so that any part
// of the system moves the scanner to any mode with transitionTo. stateChanged
// announces each mode as it is entered. The subsystems the states drive
// exist before it and are handed to its constructor (Subsystems); what sits
// above it, the window and the workflows, is asked through its host.
#pragma once

#include "core/Quellmar.h"

#include <QMap>
#include <QStateMachine>

class KelbryManager;
class MultiFrameBufferCtrl;
class Recording;
class SystemState;
class SystemStateHost;
class WifiModeControl;

class SystemStateMachine : public QStateMachine {
    Q_OBJECT

public:
    // What the states drive, made before the machine and outliving it; none
    // is owned and each may be null on a system without it.
    struct Subsystems {
        MultiFrameBufferCtrl* compositor = nullptr;
        Recording* recorder = nullptr; // told each mode as it is entered
        KelbryManager* ai = nullptr; // the AI models' facade
        WifiModeControl* wifi = nullptr; // the Wi-Fi daemon's temporary modes
    };

    // `host` is the main window's side (SystemStateHost.h); it must outlive
    // the machine. The machine is a Qt child of `parent`.
    SystemStateMachine(SystemStateHost* host, const Subsystems& subsystems, QObject* parent = nullptr);
    ~SystemStateMachine() override;

    // Builds every state's transitions, the announcements and the request
    // transitions, and starts the machine; the first state is entered in a
    // later turn of the event loop.
    void start();

    // Posts a ChangeSysStateEvent; returns at once.
    void transitionTo(const Quellmar::SystemStateId& target);
    void transitionTo(const Quellmar::SystemStateId& target, const Quellmar::SystemStateId& returnId);

    SystemStateHost* getHost() const { return m_Host; }
    QWidget* getMainWindow() const;
    SystemState* getState(const Quellmar::SystemStateId& id) const { return m_States.value(id, nullptr); }
    QList<SystemState*> getStates() const { return m_States.values(); }
    Recording* getRecording() const { return m_Subsystems.recorder; }
    MultiFrameBufferCtrl* getMultiFB() const { return m_Subsystems.compositor; }
    KelbryManager* getKelbryManager() const { return m_Subsystems.ai; }
    WifiModeControl* getWifi() const { return m_Subsystems.wifi; }
    Quellmar::SystemStateId getCurrentStateId() const { return m_CurrentStateId; }

public slots:
    // An Escape (Freeze) press and release queued to the main window.
    void emulateEscPressed();

signals:
    void stateChanged(const Quellmar::SystemStateId& state);

private:
    void connectAnnouncements(QList<SystemState*>& all);
    void addChangeSysStateTransitions(const QList<SystemState*>& all);

    SystemStateHost* m_Host;
    const Subsystems m_Subsystems;
    QMap<Quellmar::SystemStateId, SystemState*> m_States;
    Quellmar::SystemStateId m_CurrentStateId = Quellmar::Welcome;
};
