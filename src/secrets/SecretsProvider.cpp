/*
 * Fills one static JSON object and hands out its string values by key. startAsync chooses the
 * source: a plain file is read on the spot, while the enciphered one goes to the decrypter, whose
 * callback ends in processDecryptResult. m_State records the progress, from NotStarted straight to
 * Ready or Failed, or by way of Decrypting when a job is started. The named getters all go through
 * getJsonValue, which calls load first and so blocks while the state is Decrypting.
 */
#include "secrets/SecretsProvider.h"

#include "secrets/SecretsDecrypter.h"

#include "core/Log.h"
#include "core/RootPath.h"
#include "platform/DevicePaths.h"
#include "utilities/JsonFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMutexLocker>

const char* const SecretsProvider::c_JsonDir = quellmar::c_ResourcesJsonDir;

// Atomic because state(), load() and getJsonValue() read it without holding m_Mutex.
std::atomic<int> SecretsProvider::m_State{SecretsProvider::NotStarted};
QJsonObject SecretsProvider::m_Secrets;
QMutex SecretsProvider::m_Mutex;
QWaitCondition SecretsProvider::m_Condition;
std::atomic<bool> SecretsProvider::m_DeviceInstallForTest{false};

namespace {

// AES blocks are 16 bytes, so a PKCS#7 pad is 1 to 16 bytes of its length.
constexpr int c_AesBlock = 16;

} // namespace

void SecretsProvider::startAsync(SecretsDecrypter* decrypter)
{
    int expected = NotStarted;
    // Claimed at once so that a second caller changes nothing; the final
    // state follows below.
    if (m_State.load() != NotStarted)
        return;
    const QString dir = QString::fromLatin1(c_JsonDir);
    const QString plainPath = Quellmar::rootPath(dir + QStringLiteral("/secrets.json"));
    const QString cipherPath = Quellmar::rootPath(dir + QStringLiteral("/secrets.jsone"));

    const bool plainExists = QFileInfo::exists(plainPath);
    if (plainExists && !plainFileAllowed())
        LOGW << "Ignoring secrets.json: a device install reads the enciphered file only";
    // A permitted plain file wins over the enciphered one. If it cannot be read the state becomes
    // Failed; the enciphered file is not tried instead.
    if (plainExists && plainFileAllowed()) {
        LOGI << "Loading secrets from plaintext file (dev mode)";
        QJsonObject json;
        if (JsonFile::readJsonFile(plainPath, json)) {
            m_Secrets = json;
            m_State.compare_exchange_strong(expected, Ready);
        } else {
            LOGE << "Failed to read secrets.json!";
            m_State.compare_exchange_strong(expected, Failed);
        }
        return;
    }
    if (!QFileInfo::exists(cipherPath)) {
        LOGE << "No secrets file found!";
        m_State.compare_exchange_strong(expected, Failed);
        return;
    }
    LOGI << "Starting async secrets decryption";
    QFile file(cipherPath);
    if (!file.open(QIODevice::ReadOnly)) {
        LOGE << "Could not open " << cipherPath;
        m_State.compare_exchange_strong(expected, Failed);
        return;
    }
    const QByteArray cipher = file.readAll();
    file.close();
    // A null decrypter matters only from here on, so a run with a plain file can do without one.
    if (!decrypter || !decrypter->isAvailable()) {
        LOGE << "Host module not available for AES decryption!";
        m_State.compare_exchange_strong(expected, Failed);
        return;
    }
    // Decrypting must be set before the job starts: the job may end at once on its own thread, and
    // its Ready or Failed must not be overwritten. It is also the only state in which load()
    // waits.
    if (!m_State.compare_exchange_strong(expected, Decrypting))
        return;
    decrypter->start(cipher, [](bool success, const QByteArray& plain) { processDecryptResult(success, plain); });
}

// Runs on the decrypter's thread. The mutex is held from the first check to the wake-up, so a
// thread in load() cannot see Decrypting, miss the wake-up and then sleep on. Each way out stores
// a final state and wakes the waiters.
void SecretsProvider::processDecryptResult(bool success, const QByteArray& plaintext)
{
    QMutexLocker lock(&m_Mutex);
    auto fail = [] {
        m_State.store(Failed);
        m_Condition.wakeAll();
    };
    if (!success) {
        LOGE << "AES decryption failed!";
        fail();
        return;
    }
    QByteArray buffer = plaintext;
    if (!buffer.isEmpty()) {
        // The last byte gives the pad length: 32 bytes ending in five bytes of value 5 have bytes
        // 27 to 31 checked and are cut to 27. The unsigned cast matters where char is signed: 0xF0
        // would read as -16 and pass all three range tests, while as 240 it is refused.
        const int pad = static_cast<unsigned char>(buffer.back());
        if (pad == 0 || pad > c_AesBlock || pad > buffer.size()) {
            LOGE << "Invalid PKCS7 pad length: " << pad;
            fail();
            return;
        }
        for (int i = buffer.size() - pad; i < buffer.size(); ++i) {
            if (static_cast<unsigned char>(buffer.at(i)) != pad) {
                LOGE << "Invalid PKCS7 padding!";
                fail();
                return;
            }
        }
        buffer.chop(pad);
    }
    // An empty plaintext skips the pad checks and is refused here, since empty text is not valid
    // JSON.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(buffer, &error);
    if (error.error != QJsonParseError::NoError) {
        LOGE << "Failed to parse decrypted secrets: " << error.errorString();
        fail();
        return;
    }
    // Filled before Ready is stored, because getJsonValue reads the object without the lock as
    // soon as it sees Ready.
    m_Secrets = document.object();
    m_State.store(Ready);
    LOGI << "Secrets loaded from encrypted file";
    m_Condition.wakeAll();
}

void SecretsProvider::load()
{
    switch (m_State.load()) {
    case Ready:
        return;
    case Decrypting: {
        LOGI << "Waiting for async secrets decryption...";
        // The state was read before the lock was taken, so it is tested again under it: a job that
        // ended in between is not waited for. The loop also absorbs spurious wake-ups. The wait
        // may end in Failed, so callers still have to look at the state.
        QMutexLocker lock(&m_Mutex);
        while (m_State.load() == Decrypting)
            m_Condition.wait(&m_Mutex);
        return;
    }
    case NotStarted:
        LOGE << "startAsync() was not called!";
        return;
    default:
        LOGE << "Secrets decryption failed!";
        return;
    }
}

QString SecretsProvider::getJsonValue(const QString& key, const JsonSourceLocation& location)
{
    load();
    // Read only once the state is Ready; in any other state the object is
    // still the empty one it started as.
    const QString value = m_State.load() == Ready ? m_Secrets.value(key).toString() : QString();
    // A missing key, a value that is not a string and an empty string all end here alike. The
    // record is built by hand to carry the caller's position instead of this one.
    if (value.isEmpty())
        qlog::RecordStream(qlog::c_MainInstance, qlog::error, location.function, location.line, location.file)
            << "Secret '" << key << "' not found in secrets.json";
    return value;
}

QString SecretsProvider::getLuaPassphrase()
{
    return getJsonValue(QStringLiteral("luaPassphrase"));
}
QString SecretsProvider::getLicServerClientId()
{
    return getJsonValue(QStringLiteral("licServerClientId"));
}
QString SecretsProvider::getLicServerClientSecret()
{
    return getJsonValue(QStringLiteral("licServerClientSecret"));
}
QString SecretsProvider::getLicServerUrl()
{
    return getJsonValue(QStringLiteral("licServerUrl"));
}

// Exactly one slash is put between the parts, so "host" and "auth" give "host/auth"; neither value
// should bring its own at the joint. A missing part does not make the result empty: with both
// missing it is "/". The two URL getters below work the same way.
QString SecretsProvider::getLicServerAuthUrl()
{
    const QString base = getLicServerUrl();
    return base + QLatin1Char('/') + getJsonValue(QStringLiteral("licServerAuthEndpoint"));
}

QString SecretsProvider::getLicServerUpdateCheckUrl()
{
    const QString base = getLicServerUrl();
    return base + QLatin1Char('/') + getJsonValue(QStringLiteral("licServerUpdateCheckEndpoint"));
}

QString SecretsProvider::getDataUploadUrl()
{
    const QString base = getLicServerUrl();
    return base + QLatin1Char('/') + getJsonValue(QStringLiteral("licServerDataUploadEndpoint"));
}

QString SecretsProvider::getR2Endpoint()
{
    return getJsonValue(QStringLiteral("r2Endpoint"));
}
QString SecretsProvider::getR2AccessKey()
{
    return getJsonValue(QStringLiteral("r2AccessKey"));
}
QString SecretsProvider::getR2SecretKey()
{
    return getJsonValue(QStringLiteral("r2SecretKey"));
}
QString SecretsProvider::getR2BucketName()
{
    return getJsonValue(QStringLiteral("r2BucketName"));
}

// An empty rootDir() counts as a device install.
bool SecretsProvider::plainFileAllowed()
{
    return !m_DeviceInstallForTest.load() && !quellmar::rootDir().empty();
}

void SecretsProvider::setDeviceInstallForTest(bool device)
{
    m_DeviceInstallForTest.store(device);
}

// Call it only when no job is running: a late processDecryptResult would store its result over the
// reset state. The flag of setDeviceInstallForTest keeps its value.
void SecretsProvider::resetForTest()
{
    QMutexLocker lock(&m_Mutex);
    m_Secrets = QJsonObject();
    m_State.store(NotStarted);
}
