// Runs what the event loop holds queued, without letting time pass: the
// posted events and queued calls, the timers already due, the deferred
// deletions (deleteLater), and what each of those queues in turn, a few
// rounds deep. For a check that something did NOT follow a step: after the
// drain, a reaction the code queued has had its turn, so its absence is a
// fact, not a matter of how long the test slept. A reaction on a timer is
// not in the queue yet: drive that one on the clock seam (ClockTimer with
// a SimClock) past its deadline instead.
#pragma once

#include "core/ClockTimer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSignalSpy>

inline void drainQueuedEvents(int rounds = 5)
{
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// On a virtual clock, once it has been moved: returns when every ClockTimer
// started before has looked at the clock's new time and what that set off
// has run. A probe started now fires on its first look, and the timers
// started before it are due for their look no later, so they look first.
inline bool clockTimersHaveLooked()
{
    ClockTimer probe;
    probe.setSingleShot(true);
    QSignalSpy fired(&probe, &ClockTimer::timeout);
    probe.start(0);
    if (!fired.wait(5000))
        return false;
    drainQueuedEvents();
    return true;
}
