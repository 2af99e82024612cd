// The replay state of the AI debug mode (playback mode AiDebug): the running
// AI model judges the replayed frames, its overlay stays off until the user
// turns it on (TriangleUp during a loop) and scan statistics are off.
//
// Partial: the AI overlay item is found and toggled and stills hide it; the
// model's connection, the statistics switch and the AI test dialog come
// with the AI inference's shell adapter.
#pragma once

#include "statemachine/ReplayState.h"

class ReplayStateAi : public ReplayState {
    Q_OBJECT

public:
    ReplayStateAi(SystemStateMachine* fsm, EnterReplayEvent::PlaybackMode mode, QState* parent);
    ReplayStateAi(SystemStateMachine* fsm, QState* parent);

    QGraphicsItem* aiDisplayItem() const { return m_AiDisplayItem; }
    bool overlayOn() const { return m_OverlayOn; }

protected:
    bool activate() override;
    void deactivate() override;
    void handleMediaAboutToPlay(const QFileInfo& file) override;
    void handleKeyDuringLoop(QKeyEvent* event) override;

private:
    void toggleOverlay();

    QGraphicsItem* m_AiDisplayItem = nullptr;
    bool m_OverlayOn = false;
    bool m_LastWasVideo = false;
};
