// What one phone may cost a channel (command or video). The phone is on the
// hotspot and answers nobody: a phone that stops reading, stops in the
// middle of a frame or sends unparsable frames without end is closed, and
// while it does not read, nothing it sends is read either.
//
//   queued replies  while more than c_MaxQueuedBytes of replies wait to be
//                   taken, the channel reads no further request (the phone's
//                   own sends then stall in its socket); a phone still over
//                   the bound after c_DrainTimeoutMs is closed
//   partial frame   a frame whose first bytes have arrived completes within
//                   c_FrameTimeoutMs, or the phone is closed
//   bad frames      the c_MaxBadFrames-th payload that does not parse within
//                   c_BadFrameWindowMs closes the phone, whatever good frames
//                   came between them
//
// The times run on the process clock (core/ClockTimer.h). The owner checks
// the guard from its read handler and closes the connection on expired().
// Made on the thread that uses it: its timers stay on the thread they were
// made on.
#pragma once

#include "core/ClockTimer.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>

class PalvekPeerGuard : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 c_MaxQueuedBytes = 256 * 1024;
    static constexpr int c_DrainTimeoutMs = 10000;
    static constexpr int c_FrameTimeoutMs = 20000;
    static constexpr int c_BadFrameWindowMs = 60000;
    static constexpr int c_MaxBadFrames = 10;
    // What a socket may hold of the phone's bytes that the channel has not
    // taken: a paused channel leaves the rest in the kernel.
    static constexpr qint64 c_SocketReadBuffer = 65536;

    explicit PalvekPeerGuard(QObject* parent = nullptr);

    // Whether requests may be read with this much of the replies still
    // queued. Over the bound the drain time starts; under it it stops.
    bool mayRead(qint64 queuedBytes);
    // After a read pass: whether the receive buffer ends in an unfinished
    // frame, and whether this pass finished one (a new frame then starts its
    // own time).
    void afterRead(bool partialFrame, bool frameTaken);
    // One payload that did not parse; true when it is one too many.
    bool badPayload();
    // The connection ended: its times stop. The rate spans connections, as
    // a phone that reconnects is the same phone.
    void stop();

signals:
    void expired(const QString& reason);

private:
    ClockTimer m_DrainTimer;
    ClockTimer m_FrameTimer;
    std::deque<int64_t> m_BadFrames; // when, on the process clock (ns)
};
