// Waits for a mark that comes only after what the test needs done, for
// tests that prove something does not happen (or has not happened yet)
// without sleeping for a fixed time. A reaction on a timer is not in the
// queue yet: drive that one on the clock seam (ClockTimer with a SimClock)
// past its deadline, then wait for the timers' look.
//
//     clock.advanceUs(int64_t(IpcClient::c_GateTimeoutMs) * 1000);
//     QVERIFY(clockTimersHaveLooked());
//     QCOMPARE(peer.socket.state(), QAbstractSocket::ConnectedState);
#pragma once

#include "core/ClockTimer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>

// Runs what the event loop holds queued, without letting time pass: the
// posted events and queued calls, the timers already due, the deferred
// deletions (deleteLater), and what each of those queues in turn, a few
// rounds deep. After it, a reaction the code queued has had its turn, so
// its absence is a fact, not a matter of how long the test slept.
inline void drainQueuedEvents(int rounds = 5)
{
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// For tests that move a virtual clock (SimClock) on: every ClockTimer
// started before the call has looked at the clock at least once more, so a
// timer whose time has come has fired and one that has not will not fire on
// this time. A ClockTimer on a virtual clock looks every c_VirtualPollMs of
// real time; two witnesses started one after the other, each due at once,
// fire only after every older timer has had its look; what those timers
// set off has run too.
inline bool clockTimersHaveLooked(int timeoutMs = 5000)
{
    for (int witness = 0; witness < 2; ++witness) {
        ClockTimer timer;
        timer.setSingleShot(true);
        QSignalSpy fired(&timer, &ClockTimer::timeout);
        timer.start(0);
        if (!fired.wait(timeoutMs))
            return false;
    }
    drainQueuedEvents();
    return true;
}

// The events posted to this thread before the call, and those they post in
// turn (up to `depth` posts deep: a state machine's event, the transition it
// takes, what entering the state posts), have been handled. Posted events
// are handled in the order they were posted: a queued call posted now comes
// after them, one posted from it after theirs, and so on.
inline bool postedEventsHandled(int depth = 3, int timeoutMs = 5000)
{
    QEventLoop loop;
    int rounds = 0;
    std::function<void()> mark;
    mark = [&] {
        if (++rounds < depth)
            QMetaObject::invokeMethod(&loop, mark, Qt::QueuedConnection);
        else
            loop.quit();
    };
    QMetaObject::invokeMethod(&loop, mark, Qt::QueuedConnection);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return rounds == depth;
}

// For names and time stamps taken from the wall clock by the millisecond:
// the next millisecond has begun, so the next one taken differs. At most a
// millisecond of the event loop's turns.
inline bool nextWallClockMillisecond()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    while (QDateTime::currentMSecsSinceEpoch() == now)
        QCoreApplication::processEvents();
    return QDateTime::currentMSecsSinceEpoch() > now;
}

// Turns the event loop until one of the object's signals comes or the time
// is up, with no fixed pause between looks (as QTest::qWaitFor has).
template <typename Object, typename... Signals>
void waitForSignal(const Object* object, int timeoutMs, Signals... signalsToWaitFor)
{
    QEventLoop loop;
    (QObject::connect(object, signalsToWaitFor, &loop, &QEventLoop::quit), ...);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
}
