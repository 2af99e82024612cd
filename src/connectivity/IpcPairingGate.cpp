#include "connectivity/IpcPairingGate.h"

#include "connectivity/IpcClient.h"
#include "connectivity/IpcKnownClientsStore.h"
#include "connectivity/IpcServer.h"
#include "connectivity/PairingCryptoModule.h"
#include "core/Log.h"
#include "core/Modules.h"

#include <QAbstractSocket>
#include <QJsonDocument>
#include <QRandomGenerator64>

#include <memory>

const QByteArray IpcPairingGate::c_PairingSalt = QByteArrayLiteral("quellmar-pair-v1");
const QByteArray IpcPairingGate::c_AuthSalt = QByteArrayLiteral("qm-auth-v01");

namespace {

using PairingCrypto::c_KeyBytes;
using PairingCrypto::c_NonceBytes;

// The key agreement, the key derivation and the cipher, from OpenSSL through
// the pairing's module (PairingCryptoModule.h), loaded by the first pairing
// or authentication; null (and said once) when the module is missing, and
// every step then fails.
const PairingCrypto::Functions* pairingCrypto()
{
    static const PairingCrypto::Functions* const functions = [] {
        const auto table = quellmar::moduleFunction<PairingCrypto::TableFunction>(PairingCrypto::c_Module,
                                                                                  PairingCrypto::c_TableFunction);
        return table ? table() : nullptr;
    }();
    return functions;
}

bool generateEphemeralKeyPair(QByteArray& privateKey, QByteArray& publicKey)
{
    const PairingCrypto::Functions* crypto = pairingCrypto();
    return crypto && crypto->generateKeyPair(privateKey, publicKey);
}

QByteArray deriveSharedSecret(const QByteArray& privateKey, const QByteArray& peerPublicKey)
{
    const PairingCrypto::Functions* crypto = pairingCrypto();
    return crypto ? crypto->deriveSharedSecret(privateKey, peerPublicKey) : QByteArray();
}

QByteArray deriveSessionKey(const QByteArray& keyMaterial, const QByteArray& salt, const QByteArray& info)
{
    const PairingCrypto::Functions* crypto = pairingCrypto();
    return crypto ? crypto->deriveSessionKey(keyMaterial, salt, info) : QByteArray();
}

QByteArray makeNonce()
{
    QByteArray nonce(c_NonceBytes, '\0');
    QRandomGenerator64::system()->fillRange(reinterpret_cast<quint32*>(nonce.data()), c_NonceBytes / 4);
    return nonce;
}

QByteArray sealAesGcm(const QByteArray& key, const QByteArray& nonce, const QByteArray& aad,
                      const QByteArray& plaintext)
{
    const PairingCrypto::Functions* crypto = pairingCrypto();
    return crypto ? crypto->sealAesGcm(key, nonce, aad, plaintext) : QByteArray();
}

QByteArray openAesGcm(const QByteArray& key, const QByteArray& nonce, const QByteArray& aad, const QByteArray& sealed)
{
    const PairingCrypto::Functions* crypto = pairingCrypto();
    return crypto ? crypto->openAesGcm(key, nonce, aad, sealed) : QByteArray();
}

void wipe(QByteArray& data)
{
    data.fill('\0');
    data.clear();
}

} // namespace

IpcPairingGate::IpcPairingGate(IpcClient* client, bool trusted)
    : m_Client(client)
    , m_GateState(trusted ? Authenticated : Initial)
{
}

IpcPairingGate::~IpcPairingGate()
{
    clearGateSecrets();
}

IpcServer* IpcPairingGate::server() const
{
    return qobject_cast<IpcServer*>(m_Client->parent());
}

void IpcPairingGate::sendJson(const QJsonObject& object)
{
    m_Client->sendMsg(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

void IpcPairingGate::sendOkReply()
{
    sendJson(QJsonObject{{QStringLiteral("status"), QStringLiteral("OK")}});
}

void IpcPairingGate::clearGateSecrets()
{
    wipe(m_SessionKey);
    wipe(m_Nonce);
}

void IpcPairingGate::rejectAndClose(const QString& reason, const QString& detail, const char* function, int line)
{
    LOGE << (function ? function : "") << ":" << line << " " << reason
         << (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail);
    clearGateSecrets();
    m_GateState = Initial;
    m_PendingClientId = QUuid();
    emit settled();
    sendJson(QJsonObject{{QStringLiteral("reason"), reason}, {QStringLiteral("status"), QStringLiteral("ERR")}});
    m_Client->getSocket()->disconnectFromHost();
}

#define REJECT(reason, detail) rejectAndClose(QStringLiteral(reason), detail, Q_FUNC_INFO, __LINE__)

bool IpcPairingGate::handleMessage(const QString& message)
{
    IpcServer* server = this->server();
    if (!server) {
        REJECT("auth required", QStringLiteral("no IpcServer parent"));
        return false;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(message.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        REJECT("auth required", QStringLiteral("malformed JSON: ") + error.errorString());
        return false;
    }
    const QJsonObject object = document.object();
    switch (m_GateState) {
    case Initial:
        return handleGateInitial(object, server);
    case AwaitCt:
        return handleGateAwaitCt(object, server);
    default:
        REJECT("invalid pair-init", QStringLiteral("duplicate gate message while pair-init parked"));
        return false;
    }
}

bool IpcPairingGate::handleGateInitial(const QJsonObject& object, IpcServer* server)
{
    const QString verb = object.value(QLatin1String("verb")).toString();
    if (verb == QLatin1String("auth"))
        return handleGateAuthRequest(object);
    if (verb == QLatin1String("pair-init"))
        return handleGatePairInit(object, server);
    REJECT("auth required", QStringLiteral("unknown gate verb: ") + verb);
    return false;
}

bool IpcPairingGate::handleGatePairInit(const QJsonObject& object, IpcServer* server)
{
    const QString name = object.value(QLatin1String("name")).toString();
    const QByteArray clientPublic = QByteArray::fromHex(object.value(QLatin1String("eph_pub")).toString().toLatin1());
    if (clientPublic.size() != c_KeyBytes) {
        REJECT("invalid pair-init", QStringLiteral("missing or malformed eph_pub"));
        return false;
    }
    if (!server->canAcceptPairInit(name)) {
        REJECT("invalid pair-init", QStringLiteral("malformed name or another pair-init in progress"));
        return false;
    }
    QByteArray serverPrivate;
    QByteArray serverPublic;
    if (!generateEphemeralKeyPair(serverPrivate, serverPublic)) {
        REJECT("invalid pair-init", QStringLiteral("server X25519 keygen failed"));
        return false;
    }
    sendJson(QJsonObject{{QStringLiteral("eph_pub"), QString::fromLatin1(serverPublic.toHex())}});
    m_GateState = PairInitParked;
    emit settled();
    const bool parked = server->submitPairInit(m_Client, name, clientPublic, serverPrivate, serverPublic);
    wipe(serverPrivate);
    if (!parked) {
        REJECT("invalid pair-init", QStringLiteral("malformed or another pair-init in progress"));
        return false;
    }
    return true;
}

bool IpcPairingGate::markPairAccepted(const QUuid& clientId, const QByteArray& token,
                                      const QByteArray& serverPrivateKey, const QByteArray& clientPublicKey,
                                      const QByteArray& transcriptHash)
{
    if (m_Client->getSocket()->state() != QAbstractSocket::ConnectedState) {
        LOGI << "markPairAccepted: socket no longer connected (peer disappeared "
             << "during operator modal); skipping credential commit";
        return false;
    }
    QByteArray shared = deriveSharedSecret(serverPrivateKey, clientPublicKey);
    if (shared.isEmpty()) {
        REJECT("invalid pair-init", QStringLiteral("server X25519 derive failed"));
        return false;
    }
    QByteArray key = deriveSessionKey(shared, c_PairingSalt, transcriptHash);
    wipe(shared);
    if (key.isEmpty()) {
        REJECT("invalid pair-init", QStringLiteral("HKDF failed"));
        return false;
    }
    const QByteArray nonce = makeNonce();
    const QByteArray sealed = sealAesGcm(key, nonce, transcriptHash, token);
    wipe(key);
    if (sealed.isEmpty()) {
        REJECT("invalid pair-init", QStringLiteral("AES-GCM encrypt failed"));
        return false;
    }
    m_ClientId = clientId;
    passGate();
    sendJson(QJsonObject{{QStringLiteral("ct"), QString::fromLatin1(sealed.toHex())},
                         {QStringLiteral("nonce"), QString::fromLatin1(nonce.toHex())},
                         {QStringLiteral("status"), QStringLiteral("OK")},
                         {QStringLiteral("uuid"), clientId.toString(QUuid::WithoutBraces)}});
    return true;
}

void IpcPairingGate::markPairRejected()
{
    REJECT("rejected", QStringLiteral("operator declined pair-init or modal closed"));
}

void IpcPairingGate::markPairInternalError()
{
    REJECT("internal error", QStringLiteral("addEntry failed (disk-full, permissions, or store at cap)"));
}

bool IpcPairingGate::handleGateAuthRequest(const QJsonObject& object)
{
    const QUuid id = QUuid::fromString(object.value(QLatin1String("uuid")).toString());
    const QByteArray clientPublic = QByteArray::fromHex(object.value(QLatin1String("eph_pub")).toString().toLatin1());
    if (id.isNull() || clientPublic.size() != c_KeyBytes) {
        REJECT("auth required", QStringLiteral("invalid uuid or eph_pub"));
        return false;
    }
    QByteArray serverPrivate;
    QByteArray serverPublic;
    if (!generateEphemeralKeyPair(serverPrivate, serverPublic)) {
        REJECT("auth required", QStringLiteral("X25519 keygen failed"));
        return false;
    }
    QByteArray shared = deriveSharedSecret(serverPrivate, clientPublic);
    wipe(serverPrivate);
    if (shared.isEmpty()) {
        REJECT("auth required", QStringLiteral("X25519 derive failed"));
        return false;
    }
    const QByteArray transcript = IpcKnownClientsStore::computeTranscriptHash(clientPublic, serverPublic);
    QByteArray key = deriveSessionKey(shared, c_AuthSalt, transcript);
    wipe(shared);
    if (key.isEmpty()) {
        REJECT("auth required", QStringLiteral("HKDF failed"));
        return false;
    }
    m_SessionKey = key;
    wipe(key);
    m_Nonce = makeNonce();
    m_PendingClientId = id;
    m_GateState = AwaitCt;
    sendJson(QJsonObject{{QStringLiteral("eph_pub"), QString::fromLatin1(serverPublic.toHex())},
                         {QStringLiteral("nonce"), QString::fromLatin1(m_Nonce.toHex())}});
    return true;
}

bool IpcPairingGate::handleGateAwaitCt(const QJsonObject& object, IpcServer* server)
{
    const QByteArray sealed = QByteArray::fromHex(object.value(QLatin1String("ct")).toString().toLatin1());
    if (sealed.isEmpty()) {
        REJECT("auth required", QStringLiteral("missing ct"));
        return false;
    }
    const QByteArray aad = m_PendingClientId.toString(QUuid::WithoutBraces).toUtf8();
    QByteArray token = openAesGcm(m_SessionKey, m_Nonce, aad, sealed);
    clearGateSecrets();
    const bool accepted = !token.isEmpty() && server->verifyAuthMsg(m_PendingClientId, token);
    wipe(token);
    if (!accepted) {
        REJECT("auth required", QStringLiteral("uuid or token mismatch"));
        return false;
    }
    m_ClientId = m_PendingClientId;
    m_PendingClientId = QUuid();
    passGate();
    sendOkReply();
    return true;
}

void IpcPairingGate::passGate()
{
    m_GateState = Authenticated;
    emit settled();
    emit passed();
}
