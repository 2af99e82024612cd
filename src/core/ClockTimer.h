// A QTimer measured on the process clock (platform/Clock.h), for the
// time-outs a test must not wait out in real time: the SIGTERM delay, the
// menu's and deep power-down's time-outs, the tag reader's reconnects.
//
// On the system clock it is a plain QTimer with the same interval. On a
// virtual clock (a test's SimClock, installed before start()) it looks at
// that clock every c_VirtualPollMs of real time and fires once the interval
// has passed there, so the test moves time on (SimClock::advanceUs) and the
// timer fires on its next look, once the virtual time has reached it. A
// repeating one's next time counts from the one that passed.
//
// Which form a start() takes is decided then; a clock installed or removed
// later counts from the next start().
#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>

class ClockTimer : public QObject {
    Q_OBJECT

public:
    static constexpr int c_VirtualPollMs = 2;

    explicit ClockTimer(QObject* parent = nullptr);

    // Repeating unless set single-shot, as a QTimer.
    void setSingleShot(bool singleShot) { m_SingleShot = singleShot; }
    bool isSingleShot() const { return m_SingleShot; }
    void setInterval(int ms) { m_IntervalMs = ms; }
    int interval() const { return m_IntervalMs; }
    bool isActive() const { return m_Timer.isActive(); }

public slots:
    void start(int ms);
    void start();
    void stop();

signals:
    void timeout();

private:
    void onTick();

    QTimer m_Timer;
    int m_IntervalMs = 0;
    bool m_SingleShot = false;
    bool m_Virtual = false;
    int64_t m_DeadlineNs = 0;
};
