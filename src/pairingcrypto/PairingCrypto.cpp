/*
 * Holds the key agreement and authenticated encryption behind one exported table of function
 * pointers. Data runs in one direction: a fresh X25519 pair and the peer's public key give a
 * shared secret, HKDF-SHA256 turns that secret into a session key, and the key seals or opens
 * messages with AES-256-GCM. The functions keep no state between calls, so the caller carries
 * keys, nonces and results from step to step. Results come back as byte arrays, where empty means
 * failure, except for key generation, which returns a bool.
 */
#include "connectivity/PairingCryptoModule.h"

#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <memory>
#include <type_traits>

namespace {

using PairingCrypto::c_KeyBytes;
using PairingCrypto::c_NonceBytes;
using PairingCrypto::c_TagBytes;

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The const overload reads through constData(), so a shared QByteArray is not copied just to be
// read.
const unsigned char* bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

// The writable overload goes through data(), which detaches a shared array first, so OpenSSL never
// writes into a buffer that another QByteArray still uses. The pointer holds only until the array
// is resized or reassigned.
unsigned char* bytes(QByteArray& data)
{
    return reinterpret_cast<unsigned char*>(data.data());
}

// If key generation itself fails, both arrays stay as the caller passed them; if the export fails,
// both come back empty. Only a true result makes them usable.
bool generateEphemeralKeyPair(QByteArray& privateKey, QByteArray& publicKey)
{
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY* raw = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0 || EVP_PKEY_keygen(ctx.get(), &raw) <= 0)
        return false;
    // The raw pointer gets its owner here, so each return below frees the key.
    PkeyPtr key(raw, EVP_PKEY_free);
    // The sizes go in as the room available and come out as the bytes written, which is why they
    // are compared again after the calls.
    size_t privateSize = c_KeyBytes;
    size_t publicSize = c_KeyBytes;
    privateKey.resize(c_KeyBytes);
    publicKey.resize(c_KeyBytes);
    if (EVP_PKEY_get_raw_private_key(key.get(), bytes(privateKey), &privateSize) <= 0 ||
        EVP_PKEY_get_raw_public_key(key.get(), bytes(publicKey), &publicSize) <= 0 || privateSize != c_KeyBytes ||
        publicSize != c_KeyBytes) {
        // The private bytes are overwritten while the array still holds them; clear() alone would
        // only let go of the buffer.
        privateKey.fill('\0');
        privateKey.clear();
        publicKey.clear();
        return false;
    }
    return true;
}

QByteArray deriveSharedSecret(const QByteArray& privateKey, const QByteArray& peerPublicKey)
{
    // The lengths must be checked first, because the constructors below are told to read
    // c_KeyBytes from each buffer whatever its real size.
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
    // With a null output the derive call only reports the size it needs; the second call below
    // writes the secret.
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) <= 0 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) <= 0 ||
        EVP_PKEY_derive(ctx.get(), nullptr, &size) <= 0 || size != c_KeyBytes)
        return QByteArray();
    QByteArray secret(c_KeyBytes, '\0');
    if (EVP_PKEY_derive(ctx.get(), bytes(secret), &size) <= 0 || size != c_KeyBytes)
        return QByteArray();
    return secret;
}

// Runs HKDF's extract and expand steps in one call. Salt and info must match on both sides, or the
// two ends get different keys with no error here.
QByteArray deriveSessionKey(const QByteArray& keyMaterial, const QByteArray& salt, const QByteArray& info)
{
    // An empty result of deriveSharedSecret, if passed on, ends here as an empty key, which
    // sealAesGcm and openAesGcm then refuse by its length.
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

// Ciphertext followed by the tag; empty on any failure.
QByteArray sealAesGcm(const QByteArray& key, const QByteArray& nonce, const QByteArray& aad,
                      const QByteArray& plaintext)
{
    // A nonce must never be used twice with the same key, since GCM loses its protection then.
    // Nothing here tracks that; it is up to the caller.
    if (key.size() != c_KeyBytes || nonce.size() != c_NonceBytes)
        return QByteArray();
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    QByteArray out(plaintext.size() + c_TagBytes, '\0');
    int length = 0;
    int final = 0;
    // The order is fixed: cipher, nonce length, key and nonce, the additional data (null output,
    // so it is only authenticated), then the plaintext. The tag exists only after the final call.
    // For 100 bytes of plaintext it is written at offset 100, behind the ciphertext.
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
    // Input shorter than a tag would make cipherSize negative. Input of exactly c_TagBytes is
    // accepted as an empty ciphertext, whose opened result is empty too.
    if (key.size() != c_KeyBytes || nonce.size() != c_NonceBytes || sealed.size() < c_TagBytes)
        return QByteArray();
    const int cipherSize = sealed.size() - c_TagBytes;
    // The tag is copied because the ctrl call takes a non-const pointer, while sealed is const.
    QByteArray tag = sealed.right(c_TagBytes);
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    QByteArray out(cipherSize, '\0');
    int length = 0;
    int final = 0;
    // The final call compares the tag, so it must come after the tag is set. The bytes already
    // decrypted into out are unverified until then, and a mismatch in key, nonce, additional data
    // or ciphertext returns an empty array instead of them.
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

} // namespace

// C linkage and default visibility export this entry under its plain name; the functions
// themselves have internal linkage and are reached through the table.
extern "C" __attribute__((visibility("default"))) const PairingCrypto::Functions* quellmar_pairingcrypto_functions()
{
    // The entries are matched to the table's members by position. sealAesGcm and openAesGcm have
    // the same signature, so swapping those two would still compile. The static table outlives the
    // call that returns it.
    static const PairingCrypto::Functions functions{&generateEphemeralKeyPair, &deriveSharedSecret, &deriveSessionKey,
                                                    &sealAesGcm, &openAesGcm};
    return &functions;
}

// A name with C linkage carries no type information, so a changed signature would otherwise go
// unnoticed until the call.
static_assert(std::is_same<decltype(&quellmar_pairingcrypto_functions), PairingCrypto::TableFunction>::value,
              "the entry's type is the one the program calls");
