/*
 * Takes one channel's input from socket bytes to answered commands. read appends to the caller's
 * buffer, cuts whole frames off it and passes each parsed object to handle, from which the owner
 * can call dispatch to find the command's handler and send its answer. Socket, buffer and guard
 * belong to the caller, while the count of consecutive errors lives here and so outlasts a
 * connection.
 */
#include "palvek/PalvekReceiver.h"

#include "core/Log.h"
#include "palvek/PalvekFrame.h"
#include "palvek/PalvekPeerGuard.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QTcpSocket>

PalvekReceiver::PalvekReceiver(const char* name)
    : m_Name(name)
{
}

QString PalvekReceiver::line(const QString& text) const
{
    if (!m_Name)
        return text;
    // With the name "Video client", the text "Received command: " becomes "Video client: received
    // command: ".
    QString small = text;
    if (!small.isEmpty())
        small[0] = small.at(0).toLower();
    return QLatin1String(m_Name) + QLatin1String(": ") + small;
}

PalvekReceiver::Read PalvekReceiver::read(QTcpSocket& socket, QByteArray& buffer, PalvekPeerGuard& guard,
                                          const std::function<qint64()>& queued, const Reply& reply,
                                          const std::function<void(const QJsonObject&)>& handle)
{
    // While the phone leaves its replies queued, its requests stay where
    // they are; the socket's bounded buffer leaves the rest in the kernel.
    if (!guard.mayRead(queued()))
        return Read::Paused;
    // Appended, because the buffer may still hold part of a frame or, after a pause, whole frames.
    // The loop therefore runs even when the socket has nothing new.
    buffer += socket.readAll();
    QByteArray payload;
    quint32 badLength = 0;
    bool taken = false;
    for (;;) {
        const PalvekFrame::Next next = PalvekFrame::takePayload(buffer, payload, badLength);
        if (next == PalvekFrame::Next::Incomplete)
            break;
        if (next == PalvekFrame::Next::BadLength) {
            LOGE << line(QStringLiteral("Invalid frame size %1 from %2, aborting connection")
                             .arg(badLength)
                             .arg(socket.peerAddress().toString()));
            // The bad length still stands at the front of the buffer, so the caller must clear it
            // before the next connection.
            return Read::Abort;
        }
        taken = true;
        QJsonObject request;
        bool abort = false;
        if (parse(payload, guard, reply, request, abort))
            handle(request);
        else if (abort)
            return Read::Abort;
        // A handler's reply may have ended the connection (too many errors).
        if (socket.state() != QAbstractSocket::ConnectedState)
            return Read::Ended;
        // Asked again after each request, since its reply may have filled the queue; the remaining
        // frames stay in the buffer for a later call.
        if (!guard.mayRead(queued()))
            return Read::Paused;
    }
    // Reached only when no whole frame is left, so a buffer that is not empty holds the start of
    // one, such as 10 bytes of a 50-byte frame.
    guard.afterRead(!buffer.isEmpty(), taken);
    return Read::Done;
}

bool PalvekReceiver::parse(const QByteArray& payload, PalvekPeerGuard& guard, const Reply& reply, QJsonObject& message,
                           bool& abort)
{
    abort = false;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &parseError);
    // A JSON array also counts as parsed: object() then gives an empty object, which commandOf
    // answers as having no 'cmd'.
    if (!document.isNull()) {
        m_ConsecutiveErrors = 0;
        message = document.object();
        return true;
    }
    ++m_ConsecutiveErrors;
    LOGE << line(QStringLiteral("JSON parse error: %1 (consecutive: %2)")
                     .arg(parseError.errorString())
                     .arg(m_ConsecutiveErrors));
    reply(
        {{"err", QJsonValue::Null}, {"message", QStringLiteral("JSON parse error: %1").arg(parseError.errorString())}});
    const bool tooMany = guard.badPayload();
    // The tenth error in a row ends the connection. Nine errors and one good payload start this
    // count at zero again, but not the guard's.
    if (m_ConsecutiveErrors > 9) {
        LOGE << line(QStringLiteral("Too many consecutive errors, aborting connection"));
        abort = true;
    } else if (tooMany) {
        LOGE << line(QStringLiteral("Too many unparsable frames, aborting connection"));
        abort = true;
    }
    return false;
}

QString PalvekReceiver::commandOf(const QJsonObject& request, const Reply& reply) const
{
    // A 'cmd' that is not a string also reads as empty and is answered as missing.
    const QString command = request.value(QLatin1String("cmd")).toString();
    if (command.isEmpty()) {
        LOGE << line(QStringLiteral("Missing 'cmd' field in message"));
        reply({{"err", QJsonValue::Null}, {"message", QStringLiteral("Missing 'cmd' field")}});
        return QString();
    }
    LOGD << line(QStringLiteral("Received command: ")) << command;
    return command;
}

void PalvekReceiver::unknown(const QString& command, const Reply& reply) const
{
    LOGE << line(QStringLiteral("Unknown command: ")) << command;
    reply({{"err", command}, {"message", QStringLiteral("Unknown command: %1").arg(command)}});
}

void PalvekReceiver::answer(const QString& command, bool handled, const QJsonObject& result, const QString& error,
                            const Reply& reply) const
{
    if (!handled)
        LOGE << line(QStringLiteral("Command '%1' failed: %2").arg(command, error));
    reply(PalvekFrame::commandReply(command, handled, result, error));
}
