#include "statemachine/ReplayStateAi.h"

#include "core/Log.h"
#include "widgets/BaseNotifier.h"

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QKeyEvent>

ReplayStateAi::ReplayStateAi(SystemStateMachine* fsm, EnterReplayEvent::PlaybackMode mode, QState* parent)
    : ReplayState(fsm, mode, parent)
{
    setObjectName(QStringLiteral("ReplayStateAi"));
}

ReplayStateAi::ReplayStateAi(SystemStateMachine* fsm, QState* parent)
    : ReplayStateAi(fsm, EnterReplayEvent::PlaybackMode::AiDebug, parent)
{
}

bool ReplayStateAi::activate()
{
    m_AiDisplayItem = nullptr;
    m_OverlayOn = false;
    if (!scene()) {
        LOGE << "No base scene available!";
        return false;
    }
    for (QGraphicsItem* item : scene()->items(Qt::DescendingOrder)) {
        if (item->parentItem() || item->type() != Quellmar::GraphicsType_Coral)
            continue;
        if (m_AiDisplayItem)
            LOGE << "Multiple GraphicsType_Coral items found!";
        else
            m_AiDisplayItem = item;
    }
    if (!m_AiDisplayItem) {
        LOGE << "No AI display item found, skipping Zerad bringup";
        BaseNotifier::toastError(QStringLiteral("AI replay unavailable - no AI display item on screen"), 2000);
        return false;
    }
    return true;
}

void ReplayStateAi::deactivate()
{
    m_AiDisplayItem = nullptr;
    m_OverlayOn = false;
}

void ReplayStateAi::handleMediaAboutToPlay(const QFileInfo& file)
{
    m_LastWasVideo = file.suffix().toLower() == QLatin1String("mp4");
    if (m_AiDisplayItem)
        m_AiDisplayItem->setVisible(m_OverlayOn && m_LastWasVideo);
}

void ReplayStateAi::toggleOverlay()
{
    if (!m_AiDisplayItem)
        return;
    m_OverlayOn = !m_OverlayOn;
    m_AiDisplayItem->setVisible(m_OverlayOn);
    LOGD << "AI overlay " << (m_OverlayOn ? "shown" : "hidden");
}

void ReplayStateAi::handleKeyDuringLoop(QKeyEvent* event)
{
    if (event->key() == Quellmar::Key_TriangleUp)
        toggleOverlay();
    else
        ReplayState::handleKeyDuringLoop(event);
}
