/*
 * Steps and plays the frames of the multi-frame buffer while the probe is frozen. Left and Right
 * pass through testKeyEvent to handleKeyEvent and end in the same step slots that the soft keys
 * trigger. The buffer is looked up once, in the constructor; where there is none, the slots return
 * without effect. Entry freezes the probe and exit stops playback.
 */
#include "statemachine/CineloopState.h"

#include "core/Log.h"
#include "graphicsItems/ScalableGraphicsItem.h"
#include "probe/Probe.h"
#include "statemachine/SystemStateHost.h"
#include "statemachine/SystemStateMachine.h"
#include "varnisk/MultiFrameBufferCtrl.h"
#include "widgets/BaseButtonBar.h"

#include <QAction>
#include <QKeyEvent>
#include <QWidget>

CineloopState::CineloopState(SystemStateMachine* fsm)
    : SystemState(Quellmar::Cineloop, fsm, fsm, new ScalableGraphicsItem(QStringLiteral(":/icons/pause-fill.svg")), 3.0)
    , m_StepForward(new QAction(QStringLiteral("Step Fwd")))
    , m_Play(new QAction(QStringLiteral("Play")))
    , m_StepBack(new QAction(QStringLiteral("Step Back")))
{
    setObjectName(QStringLiteral("CineloopState"));
    auto* frames = new QState(this);
    setInitialState(frames);
    QWidget* window = fsm ? fsm->getMainWindow() : nullptr;
    m_MultiFb = window && fsm->getHost() ? fsm->getMultiFB() : nullptr;
    // Without a buffer there is nothing to step, so no key handler is installed either.
    if (window && m_MultiFb)
        addKeyEventHandler(window, frames);
    // The null entries separate the three actions. The destructor's qDeleteAll copes with them, as
    // deleting null does nothing.
    m_Actions = {m_StepBack, nullptr, m_Play, nullptr, m_StepForward};
    connect(m_StepBack, &QAction::triggered, this, &CineloopState::handleStepBackward);
    connect(m_Play, &QAction::triggered, this, &CineloopState::handlePlayPause);
    connect(m_StepForward, &QAction::triggered, this, &CineloopState::handleStepForward);
    enableRecording(5);
}

CineloopState::~CineloopState()
{
    // The actions were created without a parent, so this state owns them.
    qDeleteAll(m_Actions);
}

void CineloopState::handleStepForward()
{
    if (m_MultiFb)
        m_MultiFb->nextFrame();
}

void CineloopState::handleStepBackward()
{
    if (m_MultiFb)
        m_MultiFb->prevFrame();
}

void CineloopState::handlePlayPause()
{
    BaseButtonBar* bar = getFsm() && getFsm()->getHost() ? getFsm()->getHost()->getBottomButtonBar() : nullptr;
    if (!bar || !m_MultiFb)
        return;
    switch (m_MultiFb->getPlaybackState()) {
    case MultiFrameBufferCtrl::Paused:
        bar->setButtonText(QStringLiteral("Pause"), m_Play);
        // Frames count from 0: with 120 in the buffer the range is 0 to 119. It is set at each
        // start because the count can differ from the last time.
        m_MultiFb->setPlaybackRange(0, int(m_MultiFb->getCineLoopBufferCount()) - 1);
        m_MultiFb->startPlayback();
        break;
    case MultiFrameBufferCtrl::Playback:
        bar->setButtonText(QStringLiteral("Play"), m_Play);
        m_MultiFb->stopPlayback();
        break;
    default:
        break;
    }
}

bool CineloopState::testKeyEvent(QKeyEvent* event)
{
    return event->type() == QEvent::KeyPress &&
        (event->key() == Quellmar::Key_Left || event->key() == Quellmar::Key_Right);
}

void CineloopState::handleKeyEvent(QKeyEvent* event)
{
    // Anything but Left counts as Right, which holds because testKeyEvent lets no other key
    // through.
    if (event->key() == Quellmar::Key_Left)
        handleStepBackward();
    else
        handleStepForward();
}

void CineloopState::onEntry(QEvent* event)
{
    if (!isLiteModel())
        addStateMenuBar(m_Actions);
    // A failed freeze is logged and the state is entered all the same.
    if (!Probe::Instance()->freeze(true))
        LOGE << "Failed to freeze scanning!";
    if (QWidget* window = getFsm() ? getFsm()->getMainWindow() : nullptr)
        window->setFocus(Qt::TabFocusReason);
    SystemState::onEntry(event);
}

void CineloopState::onExit(QEvent* event)
{
    if (m_MultiFb)
        m_MultiFb->stopPlayback();
    SystemState::onExit(event);
}
