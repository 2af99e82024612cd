// Waits for a mark that comes only after what the test needs done, for
// tests that prove something does not happen (or has not happened yet)
// without sleeping for a fixed time.
//
//     clock.advanceUs(int64_t(IpcClient::c_GateTimeoutMs) * 1000);
//     QVERIFY(clockTimersHaveLooked());
//     QCOMPARE(peer.socket.state(), QAbstractSocket::ConnectedState);
#pragma once

#include "core/ClockTimer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QObject>
#include <QSignalSpy>
#include <QTest>

#include <functional>

// For tests that move a virtual clock (SimClock) on: every ClockTimer
// started before the call has looked at the clock at least once more, so a
// timer whose time has come has fired and one that has not will not fire on
// this time. A ClockTimer on a virtual clock looks every c_VirtualPollMs of
// real time; two witnesses started one after the other, each due at once,
// fire only after every older timer has had its look.
inline bool clockTimersHaveLooked(int timeoutMs = 5000)
{
    for (int witness = 0; witness < 2; ++witness) {
        ClockTimer timer;
        timer.setSingleShot(true);
        QSignalSpy fired(&timer, &ClockTimer::timeout);
        timer.start(0);
        if (!QTest::qWaitFor([&fired] { return !fired.isEmpty(); }, timeoutMs))
            return false;
    }
    return true;
}

// The events posted to this thread before the call, and those they post in
// turn (up to `depth` posts deep: a state machine's event, the transition it
// takes, what entering the state posts), have been handled. Posted events
// are handled in the order they were posted: a queued call posted now comes
// after them, one posted from it after theirs, and so on.
inline bool postedEventsHandled(int depth = 3, int timeoutMs = 5000)
{
    QObject marker;
    int rounds = 0;
    std::function<void()> mark;
    mark = [&] {
        if (++rounds < depth)
            QMetaObject::invokeMethod(&marker, mark, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(&marker, mark, Qt::QueuedConnection);
    return QTest::qWaitFor([&] { return rounds == depth; }, timeoutMs);
}

// For names and time stamps taken from the wall clock by the millisecond:
// the next millisecond has begun, so the next one taken differs.
inline bool nextWallClockMillisecond()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    return QTest::qWaitFor([now] { return QDateTime::currentMSecsSinceEpoch() > now; }, 1000);
}
