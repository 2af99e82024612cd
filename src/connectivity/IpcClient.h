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
// Protocol constants for client authors (X25519, HKDF-SHA256 with the salt
// below and the transcript hash as info, AES-256-GCM with a 12-byte nonce
// and the 16-byte tag after the ciphertext):
//   pairing salt (16 bytes): the ASCII text "quellmar-pair-v1"
//   authentication salt (11 bytes): the ASCII text "qm-auth-v01"
//   transcript hash: SHA-256(client public key || scanner public key)
//   pairing result AAD: the transcript hash; token AAD: the client id text
//   (36 characters, lower case, no braces)
#pragma once

#include "core/ClockTimer.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QDataStream>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QUuid>

class IpcCommandHost;
class QHostAddress;
class IpcServer;
class QTcpSocket;
class Settings;
class SettingsObject;

class IpcClient : public QObject {
    Q_OBJECT

public:
    enum GateState { Initial = 0, AwaitCt = 1, PairInitParked = 2, Authenticated = 3 };

    static const QByteArray c_PairingSalt;
    static const QByteArray c_AuthSalt;
    static constexpr int c_ReadBufferSize = 262144;
    static constexpr int c_GateTimeoutMs = 3000;
    static constexpr qint64 c_MaxQueuedBytes = 4 << 20;
    static constexpr int c_IdleTimeoutMs = 60000;
    // Messages taken in one turn of the event loop.
    static constexpr int c_MessagesPerPass = 8;

    using Handler = bool (IpcClient::*)(const QStringList& arguments, QString& reply);
    struct CmdDef {
        int order = 0;
        QString name;
        QStringList helpLines;
        QStringList argNames;
        bool stripCaller = false;
        Handler handler = nullptr;
    };

    IpcClient(Settings* settings, QTcpSocket* socket, QObject* parent);
    ~IpcClient() override;

    void sendMsg(const QString& message);
    void sendRawData(const QByteArray& data);
    QAbstractSocket* getSocket() const;
    bool isAuthenticated() const { return m_GateState == Authenticated; }
    QUuid getClientUuid() const { return m_ClientId; }
    int gateState() const { return m_GateState; }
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
    void addCommand(const QString& name, const QStringList& argNames, const QStringList& helpLines, Handler handler,
                    bool stripCaller);
    void addCommand(const QString& name, const QStringList& argNames, const QString& helpLine, Handler handler,
                    bool stripCaller);
    void registerCommands();
    void interpret(const QString& message);
    IpcCommandHost* host() const;

    bool help(const QStringList& arguments, QString& reply);
    bool setSetting(const QStringList& arguments, QString& reply);
    bool getSetting(const QStringList& arguments, QString& reply);
    bool listSettings(const QStringList& arguments, QString& reply);
    bool postKeyEvent(const QStringList& arguments, QString& reply);
    bool restartQuellmar(const QStringList& arguments, QString& reply);
    bool changeSysState(const QStringList& arguments, QString& reply);
    bool setScanState(const QStringList& arguments, QString& reply);
    bool getScanState(const QStringList& arguments, QString& reply);
    bool getModel(const QStringList& arguments, QString& reply);
    bool generateScreenshots(const QStringList& arguments, QString& reply);
    bool getScreenshotStatus(const QStringList& arguments, QString& reply);

    QJsonObject getSettingAsJson(SettingsObject* setting);
    bool listSetting(const QString& name, QString& reply);
    QString listAllSettings();

    // The gate.
    bool handleAuthGate(const QString& message);
    bool handleGateInitial(const QJsonObject& object, IpcServer* server);
    bool handleGatePairInit(const QJsonObject& object, IpcServer* server);
    bool handleGateAuthRequest(const QJsonObject& object);
    bool handleGateAwaitCt(const QJsonObject& object, IpcServer* server);
    void rejectAndClose(const QString& reason, const QString& detail, const char* function = nullptr, int line = 0);
    void sendJson(const QJsonObject& object);
    void sendOkReply();
    void clearGateSecrets();
    void passGate();

    int m_NextOrder = 0;
    QMap<QString, CmdDef> m_Commands;
    Settings* m_Settings; // not owned
    QDataStream m_Stream;
    QTcpSocket* m_Socket; // child
    bool m_RestartRequested = false;
    QUuid m_ClientId;
    int m_GateState = Initial;
    QByteArray m_SessionKey;
    QByteArray m_Nonce;
    QUuid m_PendingClientId;
    ClockTimer m_GateTimer;
    ClockTimer m_IdleTimer;
    QString m_PeerText; // kept: a closed socket no longer knows its peer
    bool m_ReadQueued = false; // a turn for the messages left is asked for
};
