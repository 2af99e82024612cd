// The values with which the scanner reaches its cloud services and opens its
// probe-script package, from one JSON object loaded once per process: the
// plain "secrets.json" (development) or the enciphered "secrets.jsone",
// deciphered in the background by the programmable logic's AES engine.
// Getters called while that runs wait for the result.
#pragma once

#include "utilities/JsonPlog.h"

#include <QJsonObject>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <atomic>

class SecretsDecrypter;

class SecretsProvider {
public:
    enum State : int { NotStarted = 0, Decrypting = 1, Ready = 2, Failed = 3 };

    SecretsProvider() = delete;

    // Only the first call counts. The decrypter (not owned) is used for the
    // enciphered file only and must outlive the job.
    static void startAsync(SecretsDecrypter* decrypter = nullptr);
    // Returns at once unless the decryption is running; then waits for it.
    static void load();
    static State state() { return State(m_State.load()); }

    // The key's string value; empty, with an error logged at the caller's
    // position, when it is missing or not a string.
    static QString getJsonValue(const QString& key, const JsonSourceLocation& location = JsonSourceLocation::current());
    static void processDecryptResult(bool success, const QByteArray& plaintext);

    static QString getLuaPassphrase();
    static QString getLicServerClientId();
    static QString getLicServerClientSecret();
    static QString getLicServerUrl();
    static QString getLicServerAuthUrl();
    static QString getLicServerUpdateCheckUrl();
    static QString getDataUploadUrl();
    static QString getR2Endpoint();
    static QString getR2AccessKey();
    static QString getR2SecretKey();
    static QString getR2BucketName();

    // The plain "secrets.json" is the development form: it is read only in a
    // development or desktop run, which has a root of its own (QUELLMAR_ROOT);
    // a device install (root "/") reads the enciphered file alone.
    static bool plainFileAllowed();

    // Tests: forget everything, as in a fresh process.
    static void resetForTest();
    // Tests: behave as a device install whatever the root.
    static void setDeviceInstallForTest(bool device);

    static const char* const c_JsonDir; // quellmar::c_ResourcesJsonDir

private:
    static std::atomic<int> m_State;
    static QJsonObject m_Secrets; // written once, before m_State becomes Ready
    static QMutex m_Mutex; // guards the decryption result and its announcement
    static QWaitCondition m_Condition;
    static std::atomic<bool> m_DeviceInstallForTest;
};
