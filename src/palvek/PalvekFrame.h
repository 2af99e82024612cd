// The frames of the phone app's two channels (ports 8365 and 8366): a
// 4-byte unsigned big-endian total length, the 4 bytes included, then one
// compact UTF-8 JSON document. A receiver accepts 4 to 1,048,576 bytes and
// ends the connection at any other length.
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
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

} // namespace PalvekFrame
