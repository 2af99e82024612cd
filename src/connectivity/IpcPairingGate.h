// The way in for a remote-control peer that is not on loopback: before any
// command runs it either asks to pair ("pair-init", the operator accepts on
// the scanner) or proves the token of an earlier pairing ("auth", then
// "ct"). Every message until then is a gate message, a JSON object.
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

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QUuid>

class IpcClient;
class IpcServer;

class IpcPairingGate : public QObject {
    Q_OBJECT

public:
    enum GateState { Initial = 0, AwaitCt = 1, PairInitParked = 2, Authenticated = 3 };

    static const QByteArray c_PairingSalt;
    static const QByteArray c_AuthSalt;

    // The gate of client, open from the start for a trusted peer. Its
    // answers go out through the client; the server is the client's parent.
    IpcPairingGate(IpcClient* client, bool trusted);
    ~IpcPairingGate() override;

    int state() const { return m_GateState; }
    QUuid clientId() const { return m_ClientId; }

    // One gate message; false when the peer was turned away.
    bool handleMessage(const QString& message);
    // Tells the peer why it is turned away and closes the connection.
    void rejectAndClose(const QString& reason, const QString& detail, const char* function = nullptr, int line = 0);

    bool markPairAccepted(const QUuid& clientId, const QByteArray& token, const QByteArray& serverPrivateKey,
                          const QByteArray& clientPublicKey, const QByteArray& transcriptHash);
    void markPairRejected();
    void markPairInternalError();

signals:
    // The gate's time limit no longer applies: the peer is parked, turned
    // away or through.
    void settled();
    // The peer is through; commands run from now on.
    void passed();

private:
    IpcServer* server() const;
    bool handleGateInitial(const QJsonObject& object, IpcServer* server);
    bool handleGatePairInit(const QJsonObject& object, IpcServer* server);
    bool handleGateAuthRequest(const QJsonObject& object);
    bool handleGateAwaitCt(const QJsonObject& object, IpcServer* server);
    void sendJson(const QJsonObject& object);
    void sendOkReply();
    void clearGateSecrets();
    void passGate();

    IpcClient* m_Client; // not owned: the gate is part of the client
    QUuid m_ClientId;
    int m_GateState = Initial;
    QByteArray m_SessionKey;
    QByteArray m_Nonce;
    QUuid m_PendingClientId;
};
