/*
 * Points the current AI model at the NV12 buffer while recordings replay, and sets it to the SCONV
 * buffer afterwards. activate() finds the overlay item and the model before it changes the model,
 * so its early returns leave the model untouched. deactivate() works from the model pointer and
 * connection handles saved there. In between, m_OverlayOn holds the wanted overlay state, which
 * handleMediaAboutToPlay() combines with the file type.
 */
#include "statemachine/ReplayStateAi.h"

#include "aidialogs/AiTestDialog.h"
#include "coral/CoralManagerBase.h"
#include "coral/KelbryManager.h"
#include "core/Log.h"
#include "statemachine/SystemStateHost.h"
#include "statemachine/SystemStateMachine.h"
#include "widgets/BaseNotifier.h"

#include <QApplication>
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

void ReplayStateAi::setStatisticsEnabled(bool on)
{
    // A failure is logged only when switching off: without a host, on = false warns, while on =
    // true passes silently.
    SystemStateHost* host = getFsm() ? getFsm()->getHost() : nullptr;
    if (!(host && host->setScanStatisticsEnabled(on)) && !on)
        LOGW << "StatisticsCollector is null, cannot suppress stats during replay";
}

bool ReplayStateAi::activate()
{
    m_AiDisplayItem = nullptr;
    m_OverlayOn = false;
    if (!scene()) {
        LOGE << "No base scene available!";
        return false;
    }
    // Items come topmost first, so of several top-level matches the uppermost is kept and the
    // others are only logged.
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
    SystemStateHost* host = getFsm() ? getFsm()->getHost() : nullptr;
    if (!host || !host->getMainWindow()) {
        LOGE << "MainWindow is null";
        return false;
    }
    KelbryManager* kelbry = getFsm()->getKelbryManager();
    CoralManagerBase* model = kelbry ? kelbry->getCurrentModel() : nullptr;
    if (!model) {
        LOGE << "No Zerad manager available";
        BaseNotifier::toastError(QStringLiteral("AI replay unavailable - no active AI model"), 2000);
        m_AiDisplayItem = nullptr;
        return false;
    }
    // The model is remembered, not asked for again, so deactivate() restores the one changed here
    // even if the current model has switched meanwhile.
    m_AiManager = model;
    m_MediaChanged = connect(this, &ReplayState::notifyMediaChanged, model, &CoralManagerBase::reset);
    m_DepthScaling = connect(this, &ReplayState::notifyDepthScalingParsed, model, &CoralManagerBase::setDepthScaling);
    model->setFramebuffer(Quellmar::NV12_FB);
    setStatisticsEnabled(false);
    return true;
}

void ReplayStateAi::deactivate()
{
    // Null if activate() failed before taking a model: buffer and connections are then left alone,
    // but statistics are still turned on.
    if (m_AiManager) {
        disconnect(m_MediaChanged);
        disconnect(m_DepthScaling);
        m_AiManager->setFramebuffer(Quellmar::SCONV_FB);
        m_AiManager = nullptr;
    }
    setStatisticsEnabled(true);
    m_AiDisplayItem = nullptr;
    m_OverlayOn = false;
}

void ReplayStateAi::handleMediaAboutToPlay(const QFileInfo& file)
{
    // m_OverlayOn stays unchanged: with the overlay on, a PNG hides the item and a following
    // clip.MP4 shows it again, as the suffix is lowercased first.
    if (m_AiDisplayItem)
        m_AiDisplayItem->setVisible(m_OverlayOn && file.suffix().toLower() == QLatin1String("mp4"));
}

void ReplayStateAi::setOverlayOn(bool on)
{
    m_OverlayOn = on;
    if (m_AiDisplayItem)
        m_AiDisplayItem->setVisible(on);
}

void ReplayStateAi::toggleOverlay()
{
    if (!m_AiDisplayItem)
        return;
    m_OverlayOn = !m_OverlayOn;
    m_AiDisplayItem->setVisible(m_OverlayOn);
    LOGD << "AI overlay " << (m_OverlayOn ? "shown" : "hidden");
}

void ReplayStateAi::openAiTestDialog()
{
    if (m_AiTestDialog)
        return;
    m_PreviousFocus = QApplication::focusWidget();
    m_AiTestDialog = makeDialog<AiTestDialog>(getFsm()->getMainWindow());
    // The QPointer is null if the earlier widget died while the dialog was open, so focus is then
    // left alone.
    connect(m_AiTestDialog, &QObject::destroyed, this, [this] {
        m_AiTestDialog = nullptr;
        if (m_PreviousFocus)
            m_PreviousFocus->setFocus(Qt::TabFocusReason);
    });
    m_AiTestDialog->show();
}

void ReplayStateAi::handleKeyDuringLoop(QKeyEvent* event)
{
    if (event->key() == Quellmar::Key_Up)
        openAiTestDialog();
    else if (event->key() == Quellmar::Key_TriangleUp)
        toggleOverlay();
    else
        ReplayState::handleKeyDuringLoop(event);
}
