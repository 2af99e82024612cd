// The frames of the phone app's two channels (ports 8365 and 8366): a
// 4-byte unsigned big-endian total length, the 4 bytes included, then one
// compact UTF-8 JSON document. A receiver accepts 4 to 1,048,576 bytes and
// ends the connection at any other length.
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QtEndian>

namespace PalvekFrame {

constexpr quint32 c_MinLength = 4;
constexpr quint32 c_MaxLength = 1048576;

inline QByteArray encode(const QJsonObject& message)
{
    const QByteArray payload = QJsonDocument(message).toJson(QJsonDocument::Compact);
    QByteArray frame(4, '\0');
    qToBigEndian<quint32>(quint32(payload.size() + 4), frame.data());
    frame += payload;
    return frame;
}

inline quint32 peekLength(const QByteArray& buffer)
{
    return qFromBigEndian<quint32>(buffer.constData());
}

// What the front of a receive buffer holds.
enum class Next { Incomplete, Payload, BadLength };

// Takes the first whole frame off buffer and puts its JSON bytes in payload.
// A length outside the accepted range is left in buffer and reported in
// badLength: the connection is to end.
inline Next takePayload(QByteArray& buffer, QByteArray& payload, quint32& badLength)
{
    if (buffer.size() < 4)
        return Next::Incomplete;
    const quint32 length = peekLength(buffer);
    if (length < c_MinLength || length > c_MaxLength) {
        badLength = length;
        return Next::BadLength;
    }
    if (quint32(buffer.size()) < length)
        return Next::Incomplete;
    payload = buffer.mid(4, int(length) - 4);
    buffer.remove(0, int(length));
    return Next::Payload;
}

// The reply to one command: "ack" and the handler's fields, or "err" and
// the handler's message.
inline QJsonObject commandReply(const QString& command, bool handled, const QJsonObject& result,
                                const QString& errorText)
{
    QJsonObject reply;
    if (handled) {
        reply.insert(QStringLiteral("ack"), command);
        for (auto it = result.constBegin(); it != result.constEnd(); ++it)
            reply.insert(it.key(), it.value());
    } else {
        reply.insert(QStringLiteral("err"), command);
        reply.insert(QStringLiteral("message"), errorText);
    }
    return reply;
}

} // namespace PalvekFrame
