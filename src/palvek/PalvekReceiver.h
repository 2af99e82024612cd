// The receiving side both phone channels share: frames taken off the
// receive buffer while the phone's bound lets requests in, a payload that
// does not parse answered and counted (ten in a row end the connection,
// and only a payload that parses resets the count, across reconnections),
// and a command looked up in the channel's table and answered "ack" or
// "err". A channel's log lines start with its name ("Video client: ...");
// the command channel's have none.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>

class PalvekPeerGuard;
class QTcpSocket;

class PalvekReceiver {
public:
    using Reply = std::function<void(const QJsonObject&)>;

    // name: null for the command channel.
    explicit PalvekReceiver(const char* name);

    enum class Read {
        Done, // every whole frame taken
        Paused, // the phone leaves its replies untaken: the rest waits
        Ended, // a request's handling ended the connection
        Abort // a bad frame length, or too many unparsable payloads (logged): the connection is to end
    };
    // Reads what the socket holds onto buffer and hands each request to
    // handle; a payload that does not parse is answered through reply and
    // counted. queued: the bytes of replies the phone has not taken yet.
    Read read(QTcpSocket& socket, QByteArray& buffer, PalvekPeerGuard& guard, const std::function<qint64()>& queued,
              const Reply& reply, const std::function<void(const QJsonObject&)>& handle);

    // Runs the command the request names, call(handler, request, result,
    // error) with its table's handler, and answers it; a request without a
    // command or with an unknown one is answered "err".
    template <class Handlers, class Call>
    void dispatch(const QJsonObject& request, const Handlers& handlers, Call call, const Reply& reply) const
    {
        const QString command = commandOf(request, reply);
        if (command.isEmpty())
            return;
        const auto handler = handlers.constFind(command);
        if (handler == handlers.constEnd()) {
            unknown(command, reply);
            return;
        }
        QJsonObject result;
        QString error;
        const bool handled = call(*handler, request, result, error);
        answer(command, handled, result, error, reply);
    }

private:
    // The payload's object; false for one that does not parse, abort then
    // true when the connection is to end.
    bool parse(const QByteArray& payload, PalvekPeerGuard& guard, const Reply& reply, QJsonObject& message,
               bool& abort);
    QString commandOf(const QJsonObject& request, const Reply& reply) const;
    void unknown(const QString& command, const Reply& reply) const;
    void answer(const QString& command, bool handled, const QJsonObject& result, const QString& error,
                const Reply& reply) const;
    // text with the channel's name in front, its first letter then small.
    QString line(const QString& text) const;

    const char* m_Name;
    int m_ConsecutiveErrors = 0;
};
