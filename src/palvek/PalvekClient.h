// The command channel to the phone app (TCP port 8365 of the phone; the
// scanner is the client). Commands travel both ways: the app's commands are
// answered through the table of handlers the workflow fills, and the
// scanner's own notices are answered by the app with "ack" or "err", which
// come out as signals. The client never retries by itself: the workflow
// calls connectToHost() again after a loss.
//
// Envelope: an object with "ack" is an acknowledgement, one with "err" (and
// "message") an error, any other a command named by "cmd". Ten unparsable
// payloads in a row end the connection; only a payload that parses resets
// the count, also across reconnections. What else the phone may cost (its
// replies not taken, a frame left unfinished, unparsable frames among good
// ones) is bounded by a PalvekPeerGuard.
#pragma once

#include "palvek/PalvekPeerGuard.h"
#include "palvek/PalvekReceiver.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QTcpSocket>

#include <functional>

class PalvekClient : public QObject {
    Q_OBJECT

public:
    // (request, response, error text): true sends "ack" with the response's
    // keys, false "err" with the error text.
    using CommandHandler = std::function<bool(const QJsonObject&, QJsonObject&, QString&)>;

    // Takes over the connected socket; every later connect goes to its peer.
    PalvekClient(QTcpSocket* socket, QObject* parent);
    ~PalvekClient() override;

    void addCommand(const QString& name, CommandHandler handler);
    template <class T>
    void addCommand(const QString& name, T* object, bool (T::*member)(const QJsonObject&, QJsonObject&, QString&))
    {
        addCommand(name, [object, member](const QJsonObject& request, QJsonObject& response, QString& error) {
            return (object->*member)(request, response, error);
        });
    }

    void connectToHost();
    void disconnectFromHost();
    bool isConnected() const;
    // Dropped with a warning when the socket is not connected.
    void sendMessage(const QJsonObject& message);
    void sendResponse(const QJsonObject& message) { sendMessage(message); }

    // Blocks the caller for up to timeoutMs while a throw-away socket tries.
    static bool tryConnect(const QHostAddress& address, quint16 port, int timeoutMs);

    QHostAddress peerAddress() const { return m_address; }
    quint16 peerPort() const { return m_port; }

signals:
    void connected();
    void disconnected();
    void error(const QString& message);
    void ackReceived(const QString& command);
    void errReceived(const QString& command, const QString& message);

private slots:
    void handleReadyRead();
    void handleConnected();
    void handleDisconnected();
    void handleError(QAbstractSocket::SocketError error);

private:
    void processMessage(const QJsonObject& request);
    void abortConnection();
    void resumeReading();
    void answerWithoutDelay();
    QString endpoint() const;

    QTcpSocket* m_socket = nullptr;
    QHostAddress m_address;
    quint16 m_port = 0;
    QByteArray m_buffer;
    QMap<QString, CommandHandler> m_commands;
    PalvekReceiver m_receiver{nullptr};
    PalvekPeerGuard m_guard;
    bool m_paused = false; // requests wait until the phone takes its replies
};
