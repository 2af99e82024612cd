// Uploads to the S3-compatible object store of the cloud service.
//
// Partial: no object-store client is bound yet; initialize() and upload()
// fail and no presigned address can be made.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

class BaseUploader : public QObject {
    Q_OBJECT

public:
    explicit BaseUploader(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~BaseUploader() override = default;
    virtual bool initialize() = 0;
    virtual bool upload(QString path) = 0;
};

class AwsUploader : public BaseUploader {
    Q_OBJECT

public:
    explicit AwsUploader(QString text);
    ~AwsUploader() override;

    bool initialize() override;
    bool upload(QString path) override;

    static QString generatePresignedPutUrl(const QString& key, const QString& contentMd5, uint64_t expirySeconds);

private:
    QString m_Text;
};
