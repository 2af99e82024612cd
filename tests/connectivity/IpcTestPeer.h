// A remote-control client as an outside program would write one: the
// QDataStream framing (one QString per message, version Qt_5_12, big-endian)
// and the pairing and authentication messages, its cryptography on OpenSSL's
// EVP interface of its own (not the scanner's code).
#pragma once

#include "WaitMarks.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTest>
#include <QtEndian>

#include <openssl/evp.h>
#include <openssl/kdf.h>

namespace peercrypto {

// OpenSSL wants unsigned char where QByteArray has char. This overload is for output: data()
// detaches first, so a write does not reach another array sharing the bytes. The pointer is good
// only until the array is resized.
inline unsigned char* u(QByteArray& b)
{
    return reinterpret_cast<unsigned char*>(b.data());
}
inline const unsigned char* u(const QByteArray& b)
{
    return reinterpret_cast<const unsigned char*>(b.constData());
}

// Makes a fresh X25519 pair as two raw 32 byte strings, the form in which the public half is sent
// as hex.
inline void keyPair(QByteArray& privateKey, QByteArray& publicKey)
{
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
    size_t size = 32;
    privateKey.resize(32);
    publicKey.resize(32);
    EVP_PKEY_get_raw_private_key(key, u(privateKey), &size);
    // The size is read as the room in the buffer and overwritten with the length written, so it is
    // set anew before the second call.
    size = 32;
    EVP_PKEY_get_raw_public_key(key, u(publicKey), &size);
    EVP_PKEY_free(key);
}

// The secret both sides arrive at, each from its own private key and the other's public key. It is
// raw key material: the callers pass it through hkdf before using it. Both keys must be 32 bytes
// long, and a failed derivation gives an empty array.
inline QByteArray x25519(const QByteArray& privateKey, const QByteArray& peerPublic)
{
    EVP_PKEY* own = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, u(privateKey), 32);
    EVP_PKEY* peer = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, u(peerPublic), 32);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(own, nullptr);
    QByteArray secret(32, '\0');
    size_t size = 32;
    const bool ok = EVP_PKEY_derive_init(ctx) > 0 && EVP_PKEY_derive_set_peer(ctx, peer) > 0 &&
        EVP_PKEY_derive(ctx, u(secret), &size) > 0;
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(peer);
    EVP_PKEY_free(own);
    return ok ? secret : QByteArray();
}

// HKDF with SHA-256, giving the 32 bytes that AES-256 takes as its key. The salt keeps pairing and
// authentication keys apart, and the info, here the transcript, ties the key to one exchange.
// Empty on failure.
inline QByteArray hkdf(const QByteArray& ikm, const QByteArray& salt, const QByteArray& info)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
    QByteArray out(32, '\0');
    size_t size = 32;
    const bool ok = EVP_PKEY_derive_init(ctx) > 0 && EVP_PKEY_CTX_set_hkdf_md(ctx, EVP_sha256()) > 0 &&
        EVP_PKEY_CTX_set1_hkdf_salt(ctx, u(salt), salt.size()) > 0 &&
        EVP_PKEY_CTX_set1_hkdf_key(ctx, u(ikm), ikm.size()) > 0 &&
        EVP_PKEY_CTX_add1_hkdf_info(ctx, u(info), info.size()) > 0 && EVP_PKEY_derive(ctx, u(out), &size) > 0;
    EVP_PKEY_CTX_free(ctx);
    return ok ? out : QByteArray();
}

// encrypt: returns ciphertext||tag; decrypt: plaintext, empty on a bad tag.
inline QByteArray gcm(bool encrypt, const QByteArray& key, const QByteArray& iv, const QByteArray& aad,
                      const QByteArray& input)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // The length of the text without its tag. A sealed token of 48 bytes is 32 bytes of text and
    // 16 of tag; an input under 16 bytes cannot hold a tag and is turned away below.
    const int body = encrypt ? input.size() : input.size() - 16;
    if (body < 0) {
        EVP_CIPHER_CTX_free(ctx);
        return QByteArray();
    }
    // Room for the tag in both directions: encryption writes it behind the text, while decryption
    // leaves these 16 bytes unused and cuts them off at the end.
    QByteArray out(body + 16, '\0');
    int length = 0;
    // The order is fixed: key and nonce, then the additional data, then the text. The null output
    // marks the first update as additional data, which is authenticated but not encrypted. No
    // nonce length is set, so GCM's default of 12 bytes applies.
    bool ok = EVP_CipherInit_ex(ctx, EVP_aes_256_gcm(), nullptr, u(key), u(iv), encrypt ? 1 : 0) > 0 &&
        EVP_CipherUpdate(ctx, nullptr, &length, u(aad), aad.size()) > 0 &&
        EVP_CipherUpdate(ctx, u(out), &length, u(input), body) > 0;
    if (ok && !encrypt) {
        // The expected tag has to be set before the final call, because that call compares it.
        // Until then the decrypted bytes are unverified, and on a mismatch they are dropped.
        QByteArray tag = input.right(16);
        ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, u(tag)) > 0;
    }
    ok = ok && EVP_CipherFinal_ex(ctx, u(out) + body, &length) > 0;
    // When encrypting, the tag exists only after the final call.
    if (ok && encrypt)
        ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, u(out) + body) > 0;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        return QByteArray();
    if (!encrypt)
        out.truncate(body);
    return out;
}

} // namespace peercrypto

// One client connection. Pairing is startPairing, the operator's decision, then finishPairing,
// which fills id and token; authenticate can then prove them, on this connection or another.
// Incoming bytes go through m_Buffer, so messages are handed out in order of arrival.
class IpcTestPeer {
public:
    // The constants a client author takes from the scanner's documentation.
    static QByteArray pairingSalt() { return QByteArrayLiteral("quellmar-pair-v1"); }
    // Differs from the pairing salt, so a key from one exchange is of no use in the other. Both
    // must match the scanner's byte for byte.
    static QByteArray authSalt() { return QByteArrayLiteral("qm-auth-v01"); }

    bool connectTo(const QHostAddress& address, quint16 port, const QHostAddress& from = QHostAddress())
    {
        // Binding must come before connecting. Port 0 lets the system choose the port, so only the
        // source address is set.
        if (!from.isNull())
            socket.bind(from, 0);
        socket.connectToHost(address, port);
        return socket.waitForConnected(3000);
    }

    // Sends bytes without framing them, so a test can also send part of a frame or a malformed
    // one.
    void sendRaw(const QByteArray& bytes)
    {
        socket.write(bytes);
        socket.flush();
    }
    // A QString is written as its length in bytes, four bytes big-endian, followed by UTF-16: "OK"
    // becomes 00 00 00 04 00 4F 00 4B. The version is pinned so that a newer Qt's default cannot
    // alter the format.
    static QByteArray frame(const QString& message)
    {
        QByteArray block;
        QDataStream out(&block, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_12);
        out << message;
        return block;
    }
    void send(const QString& message) { sendRaw(frame(message)); }
    void sendJson(const QJsonObject& object)
    {
        send(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
    }

    // The next message, or a null string after timeoutMs or once the
    // connection has closed with no whole message left.
    QString receive(int timeoutMs = 5000)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            // Read before the state is looked at, so a message that came just ahead of the close
            // is still returned. Bytes beyond the first message stay for the next call.
            m_Buffer += socket.readAll();
            QString message;
            if (takeMessage(message))
                return message;
            // What remains of the whole time allowed, so a message that trickles in does not start
            // the wait afresh with each piece.
            const qint64 left = timeoutMs - timer.elapsed();
            if (socket.state() == QAbstractSocket::UnconnectedState || left <= 0)
                return QString();
            waitForSignal(&socket, int(left), &QIODevice::readyRead, &QAbstractSocket::disconnected);
        }
    }
    QJsonObject receiveJson(int timeoutMs = 5000)
    {
        // A time-out, a text that is not JSON and a JSON array all come back as an empty object.
        return QJsonDocument::fromJson(receive(timeoutMs).toUtf8()).object();
    }
    QString command(const QString& message)
    {
        // The answer is simply the next message in order, so an earlier one left unread would be
        // taken for it.
        send(message);
        return receive();
    }
    bool waitClosed(int timeoutMs = 5000)
    {
        QElapsedTimer timer;
        timer.start();
        while (socket.state() != QAbstractSocket::UnconnectedState && timer.elapsed() < timeoutMs) {
            waitForSignal(&socket, int(timeoutMs - timer.elapsed()), &QIODevice::readyRead,
                          &QAbstractSocket::disconnected);
            // Keeps what arrives while waiting, so receive() can still return the last messages
            // after the close.
            m_Buffer += socket.readAll();
        }
        return socket.state() == QAbstractSocket::UnconnectedState;
    }

    // Pairing up to the point where the operator decides: the code this
    // client would show its own user.
    QString startPairing(const QString& name)
    {
        peercrypto::keyPair(m_Private, m_Public);
        sendJson({{"verb", "pair-init"}, {"name", name}, {"eph_pub", QString(m_Public.toHex())}});
        const QJsonObject answer = receiveJson();
        m_ServerPublic = QByteArray::fromHex(answer.value("eph_pub").toString().toLatin1());
        if (m_ServerPublic.size() != 32)
            return QString();
        // The client's key comes first, then the server's. Both sides must hash them in this
        // order, or their codes and keys differ.
        m_Transcript = QCryptographicHash::hash(m_Public + m_ServerPublic, QCryptographicHash::Sha256);
        // The code is the first four bytes of the hash, big-endian, modulo a million and padded to
        // six digits: 00 0F 42 47 is 1000007, which shows as 000007.
        const quint32 value = qFromBigEndian<quint32>(m_Transcript.constData());
        return QString("%1").arg(value % 1000000u, 6, 10, QChar('0'));
    }
    // After the operator accepted: opens the sealed token.
    bool finishPairing()
    {
        const QJsonObject result = receiveJson();
        if (result.value("status").toString() != "OK")
            return false;
        const QByteArray key =
            peercrypto::hkdf(peercrypto::x25519(m_Private, m_ServerPublic), pairingSalt(), m_Transcript);
        // The transcript is the additional data, so a token sealed for another exchange does not
        // open. It is then empty, and the size check below fails.
        token = peercrypto::gcm(false, key, QByteArray::fromHex(result.value("nonce").toString().toLatin1()),
                                m_Transcript, QByteArray::fromHex(result.value("ct").toString().toLatin1()));
        id = result.value("uuid").toString();
        return token.size() == 32 && !id.isEmpty();
    }

    // One authentication with a kept id and token; `aadId` and `sealedEdit`
    // let a test send what a faulty client would.
    QJsonObject authenticate(const QString& claimedId, const QByteArray& proof, const QString& aadId = QString(),
                             int flipByte = -1)
    {
        // Keys of its own for each call, so authenticating leaves the state of a pairing alone and
        // can be repeated.
        QByteArray privateKey;
        QByteArray publicKey;
        peercrypto::keyPair(privateKey, publicKey);
        sendJson({{"verb", "auth"}, {"uuid", claimedId}, {"eph_pub", QString(publicKey.toHex())}});
        const QJsonObject challenge = receiveJson();
        // Without a nonce there is nothing to seal. The caller gets the server's answer as it is,
        // or an empty object if none came.
        if (!challenge.contains("nonce"))
            return challenge;
        const QByteArray serverPublic = QByteArray::fromHex(challenge.value("eph_pub").toString().toLatin1());
        const QByteArray transcript = QCryptographicHash::hash(publicKey + serverPublic, QCryptographicHash::Sha256);
        const QByteArray key = peercrypto::hkdf(peercrypto::x25519(privateKey, serverPublic), authSalt(), transcript);
        // The proof is sealed with the claimed id as additional data. A given aadId takes its
        // place, even an empty one, since only a null string counts as not given.
        QByteArray sealed =
            peercrypto::gcm(true, key, QByteArray::fromHex(challenge.value("nonce").toString().toLatin1()),
                            (aadId.isNull() ? claimedId : aadId).toUtf8(), proof);
        // Flips the lowest bit of one byte. With a 32 byte proof the sealed text has 48 bytes: 0
        // to 31 hit the ciphertext, 32 to 47 the tag, and either breaks the authentication.
        if (flipByte >= 0)
            sealed[flipByte] = char(sealed[flipByte] ^ 0x01);
        sendJson({{"ct", QString(sealed.toHex())}});
        return receiveJson();
    }

    QTcpSocket socket;
    QString id;
    QByteArray token;

private:
    // Takes the first whole frame of the buffer; a null string frame reads
    // as an empty message.
    bool takeMessage(QString& message)
    {
        if (m_Buffer.size() < 4)
            return false;
        const quint32 size = qFromBigEndian<quint32>(m_Buffer.constData());
        // The length 0xFFFFFFFF marks a null string, which has no payload, so the frame is just
        // its 4 byte header. For "OK" it is 4 + 4 = 8.
        const int total = 4 + (size == 0xFFFFFFFFu ? 0 : int(size));
        if (m_Buffer.size() < total)
            return false;
        QDataStream in(m_Buffer.left(total));
        in.setVersion(QDataStream::Qt_5_12);
        in >> message;
        // Removes this frame alone; an incomplete one was left untouched above until more bytes
        // come.
        m_Buffer.remove(0, total);
        // receive() returns a null string for "no message", so a null frame must not reach it as
        // one.
        if (message.isNull())
            message = QString("");
        return true;
    }

    QByteArray m_Buffer;
    // These four belong to the pairing under way: startPairing sets them and finishPairing derives
    // the key from them.
    QByteArray m_Private;
    QByteArray m_Public;
    QByteArray m_ServerPublic;
    QByteArray m_Transcript;
};
