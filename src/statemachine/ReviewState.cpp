/*
 * Runs the review browser dialog and the replay states as children of one state. The idle child
 * stands for the dialog in front; entering a replay hides the dialog and the way back to idle
 * shows it again. Entry stores the state to return to, freezes scanning and opens the dialog.
 * Review ends either through the dialog, whose destruction posts a change to the stored state, or
 * from outside, when onExit() closes the dialog itself.
 */
#include "statemachine/ReviewState.h"

#include "core/Log.h"
#include "core/SystemEvents.h"
#include "probe/Probe.h"
#include "review/ReviewDialog.h"
#include "statemachine/ReplayState.h"
#include "statemachine/ReplayStateAi.h"
#include "statemachine/SystemEventTransitions.h"
#include "statemachine/SystemStateHost.h"
#include "statemachine/SystemStateMachine.h"
#include "widgets/BaseButtonBar.h"

#include <QSignalTransition>

namespace {

BaseButtonBar* barOf(SystemStateMachine* fsm)
{
    return fsm && fsm->getHost() ? fsm->getHost()->getBottomButtonBar() : nullptr;
}

} // namespace

ReviewState::ReviewState(SystemStateMachine* fsm)
    : SystemState(Quellmar::Review, fsm, fsm, nullptr, 3.0)
    , m_MainWindow(fsm ? fsm->getMainWindow() : nullptr)
    , m_IdleState(new QState(this))
{
    setObjectName(QStringLiteral("ReviewState"));
    m_IdleState->setObjectName(QStringLiteral("ReviewIdle"));
    // Entry lands on the dialog, not on a replay; Qt stops the machine with an error at a state
    // that has children but no initial state.
    setInitialState(m_IdleState);
}

void ReviewState::createTransitions()
{
    SystemStateMachine* fsm = getFsm();
    m_ReplayStates.append(new ReplayState(fsm, EnterReplayEvent::PlaybackMode::Normal, this));
    m_ReplayStates.append(new ReplayStateAi(fsm, this));
    SystemStateHost* host = fsm ? fsm->getHost() : nullptr;
    if (host && host->hasWorkflowManager())
        m_ReplayStates += host->createDebugReplayStates(fsm, this);
    else
        LOGE << "WorkflowManager is null - replay runs without workflow debug states";
    for (ReplayState* replay : qAsConst(m_ReplayStates)) {
        m_EnterTransitions.append(new EnterReplayTransition(replay->getPlaybackMode(), m_IdleState, replay));
        QAbstractTransition* exit = replay->getExitTransition();
        exit->setTargetState(m_IdleState);
        m_ExitTransitions.append(exit);
    }
    SystemState::createTransitions();
}

bool ReviewState::setReplayStatusEnabled(int value)
{
    bool all = true;
    // The setter stands left of && so that it runs for each replay state even after one refused;
    // with all first, one false would leave the rest unset.
    for (ReplayState* replay : qAsConst(m_ReplayStates))
        all = replay->setStatusEnabled(value) && all;
    return all;
}

bool ReviewState::setReplayImageDuration(int value)
{
    bool all = true;
    for (ReplayState* replay : qAsConst(m_ReplayStates))
        all = replay->setImageDuration(value) && all;
    return all;
}

void ReviewState::onEntry(QEvent* event)
{
    if (event && event->type() == QEvent::Type(Quellmar::ChangeSysState)) {
        m_ReturnStateId = static_cast<ChangeSysStateEvent*>(event)->getReturnId();
        LOGD << "Recieved ChangeSysStateEvent, returnId: " << Quellmar::enumToString(m_ReturnStateId);
    } else {
        // m_ReturnStateId keeps its earlier value here, and closing the dialog goes there.
        LOGW << "Invalid event, unknown return state!";
    }
    if (!isLiteModel()) {
        if (BaseButtonBar* bar = barOf(getFsm()))
            bar->show();
    }
    if (!Probe::Instance()->freeze(true))
        LOGE << "Failed to freeze scanning!";
    m_ReviewDialog = new ReviewDialog(m_MainWindow);
    m_ReviewDialog->setStateMachine(getFsm());
    m_ReviewDialog->show();
    m_ReviewDialog->setFocus(Qt::OtherFocusReason);
    disconnect(m_DialogConnection);
    m_DialogConnection = connect(m_ReviewDialog, &QObject::destroyed, this, &ReviewState::handleDialogDestroyed);
    // The transitions outlive the dialog, so they are connected anew at each entry; Qt drops the
    // old connections with the old dialog.
    for (EnterReplayTransition* enter : qAsConst(m_EnterTransitions))
        connect(enter, &QAbstractTransition::triggered, m_ReviewDialog, &QWidget::hide);
    for (QAbstractTransition* exit : qAsConst(m_ExitTransitions))
        connect(exit, &QAbstractTransition::triggered, m_ReviewDialog, &QWidget::show);
    setCursorMode(0);
    SystemState::onEntry(event);
}

void ReviewState::handleDialogDestroyed()
{
    LOGD << "Review dialog close by esc or back";
    // Cleared so that onExit(), run by the change posted below, does not touch a dialog that is
    // already gone.
    m_ReviewDialog = nullptr;
    getFsm()->postEvent(new ChangeSysStateEvent(m_ReturnStateId, Quellmar::Review));
}

void ReviewState::onExit(QEvent* event)
{
    // Only the Pro's browser puts its list on the bar, shown for it.
    if (!isLiteModel()) {
        if (BaseButtonBar* bar = barOf(getFsm())) {
            bar->hide();
            bar->popActionList(true);
        }
    }
    if (m_ReviewDialog) {
        LOGD << "Review closed by key";
        // Without this, destroying the dialog would post another state change while this one is
        // under way.
        disconnect(m_DialogConnection);
        m_ReviewDialog->close();
        m_ReviewDialog = nullptr;
    }
    restoreCursorMode();
    SystemState::onExit(event);
}
