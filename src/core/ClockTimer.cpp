/*
 * Drives one QTimer either as the real timer or as a poll of the virtual clock against a deadline;
 * start() picks the form and onTick() follows it.
 */
#include "core/ClockTimer.h"

#include "platform/Clock.h"

ClockTimer::ClockTimer(QObject* parent)
    : QObject(parent)
{
    connect(&m_Timer, &QTimer::timeout, this, &ClockTimer::onTick);
}

void ClockTimer::start(int ms)
{
    m_IntervalMs = ms;
    start();
}

void ClockTimer::start()
{
    quellmar::Clock& clock = quellmar::clock();
    m_Virtual = clock.isVirtual();
    if (m_Virtual) {
        m_DeadlineNs = clock.nowNs() + int64_t(qMax(m_IntervalMs, 0)) * 1000000;
        // The poll repeats even for a single shot, as its first look may come before the deadline;
        // onTick() stops it.
        m_Timer.setSingleShot(false);
        m_Timer.start(c_VirtualPollMs);
    } else {
        m_Timer.setSingleShot(m_SingleShot);
        m_Timer.start(m_IntervalMs);
    }
}

void ClockTimer::stop()
{
    m_Timer.stop();
}

void ClockTimer::onTick()
{
    if (m_Virtual) {
        if (quellmar::clock().nowNs() < m_DeadlineNs)
            return;
        // A repeating deadline moves by one interval a tick: a 10 ms timer whose clock jumps 35 ms
        // fires on three polls in turn, for 10, 20 and 30.
        if (m_SingleShot)
            m_Timer.stop();
        else
            m_DeadlineNs += int64_t(qMax(m_IntervalMs, 1)) * 1000000;
    }
    emit timeout();
}
