/*
 * Turns what the owner's read handler reports into two timeouts and a sliding list of failure
 * times. mayRead comes before reading and afterRead once no whole frame is left; both timers end
 * in expired(), which leaves the closing to the owner.
 */
#include "palvek/PalvekPeerGuard.h"

#include "platform/Clock.h"

PalvekPeerGuard::PalvekPeerGuard(QObject* parent)
    : QObject(parent)
{
    m_DrainTimer.setSingleShot(true);
    m_DrainTimer.setInterval(c_DrainTimeoutMs);
    m_FrameTimer.setSingleShot(true);
    m_FrameTimer.setInterval(c_FrameTimeoutMs);
    connect(&m_DrainTimer, &ClockTimer::timeout, this,
            [this] { emit expired(QStringLiteral("the phone does not take its replies")); });
    connect(&m_FrameTimer, &ClockTimer::timeout, this,
            [this] { emit expired(QStringLiteral("a frame did not complete in time")); });
}

bool PalvekPeerGuard::mayRead(qint64 queuedBytes)
{
    if (queuedBytes <= c_MaxQueuedBytes) {
        m_DrainTimer.stop();
        return true;
    }
    // Not the phone's frame that waits now, but its reading.
    m_FrameTimer.stop();
    // Started only when idle, so repeated calls over the bound do not extend the wait.
    if (!m_DrainTimer.isActive())
        m_DrainTimer.start();
    return false;
}

void PalvekPeerGuard::afterRead(bool partialFrame, bool frameTaken)
{
    // A finished frame gives the next one a full time; without one a running timer goes on, so
    // trickled bytes gain nothing.
    if (!partialFrame)
        m_FrameTimer.stop();
    else if (frameTaken || !m_FrameTimer.isActive())
        m_FrameTimer.start();
}

bool PalvekPeerGuard::badPayload()
{
    const int64_t now = quellmar::monotonicNs();
    const int64_t window = int64_t(c_BadFrameWindowMs) * 1000000;
    while (!m_BadFrames.empty() && now - m_BadFrames.front() >= window)
        m_BadFrames.pop_front();
    m_BadFrames.push_back(now);
    return int(m_BadFrames.size()) >= c_MaxBadFrames;
}

void PalvekPeerGuard::stop()
{
    m_DrainTimer.stop();
    m_FrameTimer.stop();
}
