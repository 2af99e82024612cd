// Puts local files into the S3-compatible object store of the cloud service
// and makes presigned PUT URLs for objects of the same bucket. Endpoint,
// bucket and the static access key and secret come from the secrets file;
// every object key starts with the device's serial number ("serial" of the
// U-Boot environment, "generic" when unset).
#pragma once

#include <QString>

#include <memory>

struct ObjectStoreConfig;
class ObjectStoreClient;

// An uploader as the upload job uses it: initialised once, then any number
// of blocking uploads on the thread that made it.
class BaseUploader {
public:
    virtual ~BaseUploader() = default;
    virtual bool initialize() = 0;
    virtual bool upload(QString filePath) = 0;
};

class AwsUploader : public BaseUploader {
public:
    // The text has no effect (the upload job passes "NONE").
    explicit AwsUploader(QString text);
    ~AwsUploader() override;

    // Reads the bucket, endpoint and keys from the secrets (waiting until they
    // are loaded) and builds the client; a second call rebuilds it from the
    // secrets as they are then. True: bad secrets show as failing uploads.
    bool initialize() override;
    // Stores the file under objectKey(serial, filePath) and blocks until the
    // store has answered; false when the file does not exist, no client was
    // initialised, or the store refused or did not answer in time.
    bool upload(QString filePath) override;

    // A presigned HTTP PUT URL for `key` in the bucket, valid for
    // `expirySeconds` (at most 604800, seven days, the signature's limit);
    // with a non-empty `contentMd5` (base64 of the MD5 digest, as the phone
    // sends it) the URL only accepts a PUT that carries that same Content-MD5
    // header. A null string when no URL can be made (no usable endpoint or
    // bucket in the secrets, an empty key). Needs no instance; safe from any
    // thread; the secrets are read on the first call of the process only.
    static QString generatePresignedPutUrl(const QString& key, const QString& contentMd5, unsigned long expirySeconds);

    // "<serial>/<path>": the file's path below the AI data folder
    // (/home/dunlith/data) when it lies there, so that two recordings of one
    // name in different folders stay apart, otherwise its file name alone.
    static QString objectKey(const QString& serial, const QString& filePath);

private:
    std::unique_ptr<ObjectStoreConfig> m_Config;
    std::unique_ptr<ObjectStoreClient> m_Client;
    QString m_BucketName;
};
