// The framing of the remote-control channel: every message, both ways, is
// one QString as QDataStream (version Qt_5_12, big-endian) writes it, a
// 32-bit byte count and the UTF-16 code units.
#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QString>

class QIODevice;

class IpcFraming {
public:
    static constexpr int c_ReadBufferSize = 262144;

    enum ReadResult { Message, Incomplete, Malformed };

    // Reads the connection's socket (or any device holding what a peer
    // sent) and caps a socket's read buffer; the device stays the caller's.
    explicit IpcFraming(QIODevice* device);

    // One message as it goes on the wire.
    static QByteArray frame(const QString& message);

    // Takes the next complete message off the device. A frame that can never
    // be read (longer than the read buffer, or an odd number of bytes of
    // UTF-16) is Malformed, with its byte count in size, and is left unread.
    ReadResult read(QString& message, quint32& size);

private:
    QIODevice* m_Device; // not owned
    QDataStream m_Stream;
};
