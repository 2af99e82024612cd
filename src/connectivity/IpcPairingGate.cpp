#include "connectivity/IpcPairingGate.h"

#include "connectivity/IpcClient.h"
#include "connectivity/IpcKnownClientsStore.h"
#include "connectivity/IpcServer.h"
#include "core/Log.h"

#include <QAbstractSocket>
#include <QJsonDocument>
#include <QRandomGenerator64>

#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <memory>

const QByteArray IpcPairingGate::c_PairingSalt = QByteArrayLiteral("quellmar-pair-v1");
const QByteArray IpcPairingGate::c_AuthSalt = QByteArrayLiteral("qm-auth-v01");

namespace {

constexpr int c_KeyBytes = 32;
constexpr int c_NonceBytes = 12;
constexpr int c_TagBytes = 16;

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

unsigned char* bytes(QByteArray& data)
{
    return reinterpret_cast<unsigned char*>(data.data());
}

bool generateEphemeralKeyPair(QByteArray& privateKey, QByteArray& publicKey)
{
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY* raw = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0 || EVP_PKEY_keygen(ctx.get(), &raw) <= 0)
        return false;
    PkeyPtr key(raw, EVP_PKEY_free);
    size_t privateSize = c_KeyBytes;
    size_t publicSize = c_KeyBytes;
    privateKey.resize(c_KeyBytes);
    publicKey.resize(c_KeyBytes);
    if (EVP_PKEY_get_raw_private_key(key.get(), bytes(privateKey), &privateSize) <= 0 ||
        EVP_PKEY_get_raw_public_key(key.get(), bytes(publicKey), &publicSize) <= 0 || privateSize != c_KeyBytes ||
        publicSize != c_KeyBytes) {
        privateKey.fill('\0');
        privateKey.clear();
        publicKey.clear();
        return false;
    }
    return true;
}

QByteArray deriveSharedSecret(const QByteArray& privateKey, const QByteArray& peerPublicKey)
{
    if (privateKey.size() != c_KeyBytes || peerPublicKey.size() != c_KeyBytes ||
        peerPublicKey == QByteArray(c_KeyBytes, '\0'))
        return QByteArray();
    PkeyPtr own(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, bytes(privateKey), c_KeyBytes), EVP_PKEY_free);
    PkeyPtr peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, bytes(peerPublicKey), c_KeyBytes),
                 EVP_PKEY_free);
    if (!own || !peer)
        return QByteArray();
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new(own.get(), nullptr), EVP_PKEY_CTX_free);
    size_t size = 0;
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) <= 0 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) <= 0 ||
        EVP_PKEY_derive(ctx.get(), nullptr, &size) <= 0 || size != c_KeyBytes)
        return QByteArray();
    QByteArray secret(c_KeyBytes, '\0');
    if (EVP_PKEY_derive(ctx.get(), bytes(secret), &size) <= 0 || size != c_KeyBytes)
        return QByteArray();
    return secret;
}

QByteArray deriveSessionKey(const QByteArray& keyMaterial, const QByteArray& salt, const QByteArray& info)
{
    if (keyMaterial.isEmpty())
        return QByteArray();
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr), EVP_PKEY_CTX_free);
    QByteArray key(c_KeyBytes, '\0');
    size_t size = c_KeyBytes;
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_hkdf_mode(ctx.get(), EVP_PKEY_HKDEF_MODE_EXTRACT_AND_EXPAND) <= 0 ||
        EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) <= 0 ||
        EVP_PKEY_CTX_set1_hkdf_salt(ctx.get(), bytes(salt), salt.size()) <= 0 ||
        EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), bytes(keyMaterial), keyMaterial.size()) <= 0 ||
        EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), bytes(info), info.size()) <= 0 ||
        EVP_PKEY_derive(ctx.get(), bytes(key), &size) <= 0 || size != c_KeyBytes)
        return QByteArray();
    return key;
}

QByteArray makeNonce()
{
    QByteArray nonce(c_NonceBytes, '\0');
    QRandomGenerator64::system()->fillRange(reinterpret_cast<quint32*>(nonce.data()), c_NonceBytes / 4);
    return nonce;
}

// Ciphertext followed by the tag; empty on any failure.
QByteArray sealAesGcm(const QByteArray& key, const QByteArray& nonce, const QByteArray& aad,
                      const QByteArray& plaintext)
{
    if (key.size() != c_KeyBytes || nonce.size() != c_NonceBytes)
        return QByteArray();
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    QByteArray out(plaintext.size() + c_TagBytes, '\0');
    int length = 0;
    int final = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) <= 0 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, c_NonceBytes, nullptr) <= 0 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) <= 0 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &length, bytes(aad), aad.size()) <= 0 ||
        EVP_EncryptUpdate(ctx.get(), bytes(out), &length, bytes(plaintext), plaintext.size()) <= 0 ||
        EVP_EncryptFinal_ex(ctx.get(), bytes(out) + length, &final) <= 0 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, c_TagBytes, bytes(out) + plaintext.size()) <= 0)
        return QByteArray();
    return out;
}

QByteArray openAesGcm(const QByteArray& key, const QByteArray& nonce, const QByteArray& aad, const QByteArray& sealed)
{
    if (key.size() != c_KeyBytes || nonce.size() != c_NonceBytes || sealed.size() < c_TagBytes)
        return QByteArray();
    const int cipherSize = sealed.size() - c_TagBytes;
    QByteArray tag = sealed.right(c_TagBytes);
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    QByteArray out(cipherSize, '\0');
    int length = 0;
    int final = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) <= 0 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, c_NonceBytes, nullptr) <= 0 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) <= 0 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &length, bytes(aad), aad.size()) <= 0 ||
        EVP_DecryptUpdate(ctx.get(), bytes(out), &length, bytes(sealed), cipherSize) <= 0 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, c_TagBytes, bytes(tag)) <= 0 ||
        EVP_DecryptFinal_ex(ctx.get(), bytes(out) + length, &final) <= 0)
        return QByteArray();
    return out;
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
