// One connection of the remote-control server. Messages, both ways, are one
// QString each as QDataStream (version Qt_5_12, big-endian) writes it: a
// 32-bit byte count and the UTF-16 code units. A command is
// "caller;command;arg1;..." and gets exactly one reply, "OK: ..." or
// "ERROR: ...".
//
// A loopback peer may send commands at once. Any other peer first passes the
// gate: within 3000 ms it either asks to pair ("pair-init", the operator
// accepts on the scanner) or proves the token of an earlier pairing
// ("auth", then "ct"); until then every message is a gate message (a JSON
// object) and no command runs. After the gate the connection is like a
// loopback one; the gate protects only the way in, not the commands after it.
//
// What a connection may cost: replies the peer has not taken are held up to
// c_MaxQueuedBytes, and the connection is closed when one more would pass
// it; a connection past the gate that sends no complete message for
// c_IdleTimeoutMs (on the process clock) is closed; at most
// c_MessagesPerPass messages are taken in one turn of the event loop. The
// server caps the connections of one address.
//
// The framing is IpcFraming's, the commands IpcCommands' and the gate
// IpcPairingGate's (with the protocol constants for client authors); this
// class joins them to the socket and holds the connection's limits.
#pragma once

#include "connectivity/IpcCommands.h"
#include "connectivity/IpcFraming.h"
#include "connectivity/IpcPairingGate.h"
#include "core/ClockTimer.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <QUuid>

class QHostAddress;
class QTcpSocket;
class Settings;

class IpcClient : public QObject {
    Q_OBJECT

public:
    enum GateState {
        Initial = IpcPairingGate::Initial,
        AwaitCt = IpcPairingGate::AwaitCt,
        PairInitParked = IpcPairingGate::PairInitParked,
        Authenticated = IpcPairingGate::Authenticated
    };

    static const QByteArray& c_PairingSalt;
    static const QByteArray& c_AuthSalt;
    static constexpr int c_ReadBufferSize = IpcFraming::c_ReadBufferSize;
    static constexpr int c_GateTimeoutMs = 3000;
    static constexpr qint64 c_MaxQueuedBytes = 4 << 20;
    static constexpr int c_IdleTimeoutMs = 60000;
    // A "restart" runs this long after the connection that asked for it has
    // gone (on the process clock), so that its reply reaches the peer.
    static constexpr int c_RestartDelayMs = 500;
    // Messages taken in one turn of the event loop.
    static constexpr int c_MessagesPerPass = 8;

    using Handler = IpcCommands::Handler;
    using CmdDef = IpcCommands::CmdDef;

    IpcClient(Settings* settings, QTcpSocket* socket, QObject* parent);
    ~IpcClient() override;

    void sendMsg(const QString& message);
    void sendRawData(const QByteArray& data);
    QAbstractSocket* getSocket() const;
    bool isAuthenticated() const { return m_Gate.state() == Authenticated; }
    QUuid getClientUuid() const { return m_Gate.clientId(); }
    int gateState() const { return m_Gate.state(); }
    // An address as the logs show it: IPv4 peers of a dual-stack listener
    // in their IPv4 form.
    static QString addressText(const QHostAddress& address);

    // The server's answers to a parked pairing request.
    bool markPairAccepted(const QUuid& clientId, const QByteArray& token, const QByteArray& serverPrivateKey,
                          const QByteArray& clientPublicKey, const QByteArray& transcriptHash);
    void markPairRejected();
    void markPairInternalError();

private slots:
    void readClientData();
    void handleError(QAbstractSocket::SocketError error);
    void handleDisconnected();
    void handleAuthGateTimeout();
    void handleIdleTimeout();

private:
    void interpret(const QString& message);
    void passGate();

    IpcCommands m_Commands;
    QTcpSocket* m_Socket; // child
    IpcFraming m_Framing;
    IpcPairingGate m_Gate;
    ClockTimer m_GateTimer;
    ClockTimer m_IdleTimer;
    QString m_PeerText; // kept: a closed socket no longer knows its peer
    bool m_ReadQueued = false; // a turn for the messages left is asked for
};
