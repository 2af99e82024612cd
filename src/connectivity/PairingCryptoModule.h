// The module the remote control's pairing gate runs its cryptography in
// (core/Modules.h): OpenSSL's library comes with the first pairing or
// authentication, not with the program's start.
#pragma once

#include <QByteArray>

namespace PairingCrypto {

constexpr const char* c_Module = "quellmar_pairingcrypto";
constexpr const char* c_TableFunction = "quellmar_pairingcrypto_functions";

constexpr int c_KeyBytes = 32; // X25519 keys, the shared secret and the session key
constexpr int c_NonceBytes = 12; // AES-256-GCM's nonce
constexpr int c_TagBytes = 16; // and its tag

// Each step empty (or false) on any failure.
struct Functions {
    // An ephemeral X25519 key pair, raw.
    bool (*generateKeyPair)(QByteArray& privateKey, QByteArray& publicKey);
    // X25519 of the own private key and the peer's public key; an all-zero
    // or wrongly sized peer key is refused.
    QByteArray (*deriveSharedSecret)(const QByteArray& privateKey, const QByteArray& peerPublicKey);
    // HKDF-SHA256, extract and expand, of c_KeyBytes.
    QByteArray (*deriveSessionKey)(const QByteArray& keyMaterial, const QByteArray& salt, const QByteArray& info);
    // AES-256-GCM: the ciphertext followed by the tag, and back.
    QByteArray (*sealAesGcm)(const QByteArray& key, const QByteArray& nonce, const QByteArray& aad,
                             const QByteArray& plaintext);
    QByteArray (*openAesGcm)(const QByteArray& key, const QByteArray& nonce, const QByteArray& aad,
                             const QByteArray& sealed);
};

// The module's entry: its one table.
using TableFunction = const Functions* (*)();

} // namespace PairingCrypto
