#include "cloud/AwsUploader.h"

#include "cloud/ObjectStoreClient.h"
#include "core/Log.h"
#include "core/RootPath.h"
#include "platform/DevicePaths.h"
#include "secrets/SecretsProvider.h"
#include "utilities/UbootEnv.h"

#include <QDir>
#include <QFileInfo>

#include <mutex>

namespace {

ObjectStoreConfig configFromSecrets()
{
    ObjectStoreConfig config;
    config.endpoint = ObjectStoreConfig::parseEndpoint(SecretsProvider::getR2Endpoint());
    config.credentials.accessKey = SecretsProvider::getR2AccessKey().toUtf8();
    config.credentials.secretKey = SecretsProvider::getR2SecretKey().toUtf8();
    return config;
}

// The presigning client and bucket, made once per process by the first
// call from whichever thread; afterwards only read.
struct SharedPresigner {
    std::once_flag once;
    QString bucket;
    std::unique_ptr<ObjectStoreClient> client;
};

SharedPresigner& sharedPresigner()
{
    static SharedPresigner presigner;
    return presigner;
}

} // namespace

AwsUploader::AwsUploader(QString) { }

AwsUploader::~AwsUploader()
{
    m_Client.reset();
    m_Config.reset();
}

bool AwsUploader::initialize()
{
    LOGD << "Initializing AwsUploader";
    m_BucketName = SecretsProvider::getR2BucketName();
    m_Config = std::make_unique<ObjectStoreConfig>(configFromSecrets());
    m_Client = std::make_unique<ObjectStoreClient>(*m_Config);
    LOGD << "Initialized";
    return true;
}

QString AwsUploader::objectKey(const QString& serial, const QString& filePath)
{
    const QFileInfo info(filePath);
    const QString dataDir = QDir::cleanPath(Quellmar::rootPath(quellmar::c_AiDataDir)) + QLatin1Char('/');
    const QString absolute = QDir::cleanPath(info.absoluteFilePath());
    const QString name = absolute.startsWith(dataDir) ? absolute.mid(dataDir.size()) : info.fileName();
    return QStringLiteral("%1/%2").arg(serial, name);
}

bool AwsUploader::upload(QString filePath)
{
    if (!QFileInfo(filePath).isFile()) {
        LOGE << "File " << filePath << " does not exist!";
        return false;
    }
    const QString key = objectKey(UbootEnv::getVar(QStringLiteral("serial"), QStringLiteral("generic")), filePath);
    if (!m_Client) {
        LOGE << "Failed to put " << key << " into S3 bucket " << m_BucketName;
        LOGE << "NotInitialized - initialize() was not called";
        return false;
    }
    const ObjectStoreClient::PutResult result = m_Client->putFile(m_BucketName, key, filePath);
    if (result.ok) {
        LOGD << "Put " << key << " success.";
        return true;
    }
    LOGE << "Failed to put " << key << " into S3 bucket " << m_BucketName;
    LOGE << result.errorName << " - " << result.errorMessage;
    return false;
}

QString AwsUploader::generatePresignedPutUrl(const QString& key, const QString& contentMd5, unsigned long expirySeconds)
{
    SharedPresigner& shared = sharedPresigner();
    std::call_once(shared.once, [&shared] {
        shared.bucket = SecretsProvider::getR2BucketName();
        shared.client = std::make_unique<ObjectStoreClient>(configFromSecrets());
    });
    const QString url = shared.client->presignPut(shared.bucket, key, contentMd5, expirySeconds);
    if (url.isEmpty()) {
        LOGE << "Failed to generate pre-signed URL for key: " << key;
        return QString();
    }
    return url;
}
