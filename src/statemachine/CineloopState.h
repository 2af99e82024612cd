// The frozen cine loop (id Cineloop): Freeze in live scanning stops
// acquisition and the compositor keeps the last frames. Left and Right (and
// the soft keys "Step Back" and "Step Fwd") step one frame, "Play" plays the
// whole loop and pauses it again; Save and Record both take a still.
#pragma once

#include "statemachine/SystemState.h"

#include <QList>

class MultiFrameBufferCtrl;

class CineloopState : public SystemState {
    Q_OBJECT

public:
    explicit CineloopState(SystemStateMachine* fsm);
    ~CineloopState() override;

    QList<QAction*> softKeyActions() const { return m_Actions; }

public slots:
    void handleStepForward();
    void handlePlayPause();
    void handleStepBackward();

protected:
    void onEntry(QEvent* event) override;
    void onExit(QEvent* event) override;
    bool testKeyEvent(QKeyEvent* event) override;
    void handleKeyEvent(QKeyEvent* event) override;

private:
    MultiFrameBufferCtrl* m_MultiFb = nullptr;
    QList<QAction*> m_Actions;
    QAction* m_StepForward;
    QAction* m_Play;
    QAction* m_StepBack;
};
