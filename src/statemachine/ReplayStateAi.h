// The replay state of the AI debug mode (playback mode AiDebug): the running
// AI model judges the replayed frames from the NV12 buffer, its overlay stays
// off until the user turns it on (TriangleUp during a loop; stills never show
// it), scan statistics are off while replayed frames are judged, and Up
// during a loop opens the AI test dialog.
#pragma once

#include "statemachine/ReplayState.h"

#include <QPointer>

class AiTestDialog;
class CoralManagerBase;

class ReplayStateAi : public ReplayState {
    Q_OBJECT

public:
    ReplayStateAi(SystemStateMachine* fsm, EnterReplayEvent::PlaybackMode mode, QState* parent);
    ReplayStateAi(SystemStateMachine* fsm, QState* parent);

    QGraphicsItem* aiDisplayItem() const { return m_AiDisplayItem; }
    bool overlayOn() const { return m_OverlayOn; }
    CoralManagerBase* aiManager() const { return m_AiManager; }

protected:
    bool activate() override;
    void deactivate() override;
    void handleMediaAboutToPlay(const QFileInfo& file) override;
    void handleKeyDuringLoop(QKeyEvent* event) override;
    // Shows (or hides) the AI display item found by activate().
    void setOverlayOn(bool on);

private:
    void toggleOverlay();
    void openAiTestDialog();
    void setStatisticsEnabled(bool on);

    CoralManagerBase* m_AiManager = nullptr;
    QGraphicsItem* m_AiDisplayItem = nullptr;
    bool m_OverlayOn = false;
    QPointer<AiTestDialog> m_AiTestDialog;
    QPointer<QWidget> m_PreviousFocus;
    QMetaObject::Connection m_MediaChanged;
    QMetaObject::Connection m_DepthScaling;
};
