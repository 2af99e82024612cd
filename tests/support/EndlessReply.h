// What a hostile server sends after its head: a body without a length
// that ends only when the client goes. Stream sends filler as fast as the
// client takes it (64 KiB pieces, never more than 1 MiB waiting in this
// process), up to `most` bytes so that a client without a cap does not eat
// the machine; Trickle sends a byte every 100 ms, never pausing long enough
// for a transfer time-out and never ending. `sent` counts what went out.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <unistd.h>

enum class EndlessBody { None, Stream, Trickle };

inline void sendEndless(QTcpSocket* socket, EndlessBody kind, const std::shared_ptr<qint64>& sent,
                        qint64 most = qint64(256) << 20)
{
    auto* timer = new QTimer(socket);
    const int piece = kind == EndlessBody::Stream ? 1 << 16 : 1;
    QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, sent, most, piece] {
        if (*sent >= most || socket->state() != QAbstractSocket::ConnectedState) {
            timer->stop();
            socket->disconnectFromHost();
            return;
        }
        if (socket->bytesToWrite() < 1 << 20) {
            socket->write(QByteArray(piece, ' '));
            *sent += piece;
        }
    });
    timer->start(kind == EndlessBody::Stream ? 1 : 100);
}

// The process's resident memory in bytes, for a test that a reply leaves it
// flat.
inline qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
}
