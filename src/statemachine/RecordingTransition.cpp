/*
 * Turns a watched key press into a recorder call in two steps: eventTest chooses the action and
 * keeps it in m_Pending, and onTransition, run by the machine after a successful test, carries it
 * out.
 */
#include "statemachine/RecordingTransition.h"

#include "core/Log.h"
#include "core/Quellmar.h"
#include "fileoperations/Recording.h"
#include "statemachine/SystemStateMachine.h"

#include <QKeyEvent>
#include <QState>

RecordingTransition::RecordingTransition(SystemStateMachine* fsm, QState* sourceState, QObject* watched, int flags)
    : QEventTransition(watched, QEvent::KeyPress)
    , m_Flags(flags)
{
    // Without a machine m_Recording stays null, and eventTest then refuses every event until
    // setRecording supplies one.
    if (fsm)
        m_Recording = fsm->getRecording();
    else
        LOGE << "fsm is nullptr";
    if (sourceState)
        sourceState->addTransition(this);
}

void RecordingTransition::setFlag(Flags flag, bool on)
{
    if (on)
        m_Flags |= flag;
    else
        m_Flags &= ~flag;
}

bool RecordingTransition::eventTest(QEvent* event)
{
    // Cleared first, so that a refused event leaves no action from an earlier key.
    m_Pending = NoAction;
    if (!m_Recording) {
        LOGE << "No recording set";
        return false;
    }
    if (!event)
        return false;
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Quellmar::Key_Save || key == Quellmar::Key_Record)
            LOGW << "Ignoring source-less recording key posted directly to the FSM";
        return false;
    }
    // The base class checks the watched object and event type; the key itself sits in the wrapped
    // event.
    if (event->type() != QEvent::StateMachineWrapped || !QEventTransition::eventTest(event))
        return false;
    QEvent* inner = static_cast<QStateMachine::WrappedEvent*>(event)->event();
    if (!inner || inner->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent*>(inner)->key();
    // With flags 3 Save takes a still and Record a video; with 7 they swap; with 5 both take a
    // still.
    if (key == Quellmar::Key_Save) {
        if (isFlagEnabled(Video) && isFlagEnabled(SwapKeys))
            m_Pending = VideoAction;
        else if (isFlagEnabled(Still))
            m_Pending = StillAction;
    } else if (key == Quellmar::Key_Record) {
        if (isFlagEnabled(Still) && isFlagEnabled(SwapKeys))
            m_Pending = StillAction;
        else if (isFlagEnabled(Video))
            m_Pending = VideoAction;
    }
    return m_Pending != NoAction;
}

void RecordingTransition::onTransition(QEvent*)
{
    switch (m_Pending) {
    case StillAction:
        m_Recording->takeSnapshot(QString());
        break;
    case VideoAction:
        // Asked at the moment of the key, so one key both starts and stops.
        if (m_Recording->isRecording())
            m_Recording->stopRecording();
        else
            m_Recording->startRecording();
        break;
    case NoAction:
        break;
    }
}
