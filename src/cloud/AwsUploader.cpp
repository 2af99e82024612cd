#include "cloud/AwsUploader.h"

#include "core/Log.h"

#include <QFileInfo>

AwsUploader::AwsUploader(QString text)
    : m_Text(std::move(text))
{
}

AwsUploader::~AwsUploader() = default;

bool AwsUploader::initialize()
{
    LOGE << "No object-store client available";
    return false;
}

bool AwsUploader::upload(QString path)
{
    if (!QFileInfo::exists(path))
        return false;
    LOGE << "No object-store client available; not uploaded: " << path;
    return false;
}

QString AwsUploader::generatePresignedPutUrl(const QString& key, const QString&, uint64_t)
{
    LOGE << "Failed to generate pre-signed URL for key: " << key;
    return QString();
}
