/*
 * Matches the application's own posted events against transitions: Qt calls eventTest() on the
 * transitions of active states, and a true answer lets the machine take that transition. Both
 * classes check the event type first, because the static_cast that reads the payload is valid only
 * for that type. A null or foreign event simply does not match.
 */
#include "statemachine/SystemEventTransitions.h"

#include "core/Log.h"
#include "statemachine/SystemState.h"

namespace {

QString keyText(Quellmar::SystemStateId id)
{
    const QString key = Quellmar::enumToString(id);
    return key.isNull() ? QStringLiteral("(null)") : key;
}

} // namespace

ChangeSysStateTransition::ChangeSysStateTransition(SystemState* target)
    : m_Id(target->getId())
{
    setTargetState(target);
}

ChangeSysStateTransition::ChangeSysStateTransition(Quellmar::SystemStateId id, QAbstractState* target)
    : m_Id(id)
{
    setTargetState(target);
}

bool ChangeSysStateTransition::eventTest(QEvent* event)
{
    if (!event || event->type() != QEvent::Type(Quellmar::ChangeSysState))
        return false;
    const bool match = static_cast<ChangeSysStateEvent*>(event)->getTargetId() == m_Id;
    LOGD << "Change state " << keyText(m_Id) << (match ? " True" : " False");
    return match;
}

void ChangeSysStateTransition::onTransition(QEvent*)
{
    LOGD << "ChangeSysState onTransition";
}

EnterReplayTransition::EnterReplayTransition(EnterReplayEvent::PlaybackMode mode, QState* source, QState* target)
    : QAbstractTransition(source)
    , m_Mode(mode)
{
    // Without a target Qt takes the transition but leaves the source state active.
    if (target)
        setTargetState(target);
}

bool EnterReplayTransition::eventTest(QEvent* event)
{
    return event && event->type() == QEvent::Type(Quellmar::EnterReplay) &&
        static_cast<EnterReplayEvent*>(event)->getMode() == m_Mode;
}
