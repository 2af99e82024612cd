// The S3-compatible object store as the uploader reaches it: one signed PUT
// per file over libcurl, the body streamed from disk and left unsigned
// ("UNSIGNED-PAYLOAD"), and presigned PUT URLs. Buckets are addressed
// virtual-hosted style: "<bucket>.<endpoint host>"; the region is "auto".
#pragma once

#include "cloud/AwsSigV4.h"

#include <QString>
#include <QUrl>

// What the client is built from: the endpoint and the static credentials of
// the secrets file.
struct ObjectStoreConfig {
    QUrl endpoint; // "https://host[:port]"; a bare host name means https
    QByteArray region = QByteArrayLiteral("auto");
    AwsSigV4::Credentials credentials;

    // The endpoint text of the secrets file, with or without a scheme.
    static QUrl parseEndpoint(const QString& text);
};

class ObjectStoreClient {
public:
    // A PUT that moves no byte for this long is aborted; so is a connection
    // that is not made within c_ConnectTimeoutSeconds. The upload itself may
    // take as long as the file needs.
    static constexpr int c_ConnectTimeoutSeconds = 30;
    static constexpr int c_DefaultStallSeconds = 60;
    // Once the file is out, the store's reply ends within this time on the
    // process clock (platform/Clock.h) and holds at most c_MaxReplyBytes,
    // or the PUT fails: a store that trickles its answer passes the stall
    // time-out for ever.
    static constexpr int c_ReplyTimeoutMs = 60000;
    static constexpr qint64 c_MaxReplyBytes = 64 * 1024;

    explicit ObjectStoreClient(ObjectStoreConfig config);

    // The URL of an object ("<scheme>://<bucket>.<host>[:port]/<key>");
    // invalid when the endpoint is.
    QUrl objectUrl(const QString& bucket, const QString& key) const;

    struct PutResult {
        bool ok = false;
        QString errorName; // "NoSuchBucket", "NetworkError", ...
        QString errorMessage;
    };
    // Blocks until the store has answered or the transfer has failed.
    PutResult putFile(const QString& bucket, const QString& key, const QString& localPath) const;
    // The outcome of a PUT the store answered, from its status and the body
    // it sent (an XML error document on a failure).
    static PutResult answeredPut(long status, const QByteArray& body);

    // A presigned PUT URL valid for expirySeconds from now; with a
    // Content-MD5 value that header is signed too. Empty when the endpoint
    // or bucket is unusable.
    QString presignPut(const QString& bucket, const QString& key, const QString& contentMd5,
                       unsigned long expirySeconds) const;

    // Tests shorten the stall time-out; process-wide.
    static void setStallTimeoutSeconds(int seconds);

private:
    ObjectStoreConfig m_Config;
};
