// AWS Signature Version 4 over OpenSSL 3: the Authorization header of a
// request and the query-string form of a presigned URL, as the S3-compatible
// object store checks them.
//
// The canonical request follows the S3 rules: the path is percent-encoded
// once (every byte but A-Z a-z 0-9 - . _ ~ and "/") and not normalised; the
// query is encoded the same way ("/" too) and sorted by name, then value;
// header names are lower-cased, values trimmed with inner runs of blanks
// folded to one, and the headers sorted by name. The host header is always
// signed, taken from the URL (with the port when it is not the scheme's).
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QUrl>

namespace AwsSigV4 {

// The hash of an unsigned body; the object store accepts it for uploads.
extern const QByteArray c_UnsignedPayload; // "UNSIGNED-PAYLOAD"

struct Credentials {
    QByteArray accessKey;
    QByteArray secretKey;
};

struct Request {
    QByteArray method; // "PUT"
    QUrl url; // scheme, host, port, path and query, not yet encoded
    // Further headers to sign, in any order and case; sent as given.
    QList<QPair<QByteArray, QByteArray>> headers;
    // Lower-case hex SHA-256 of the body, or c_UnsignedPayload.
    QByteArray payloadHash = c_UnsignedPayload;
};

struct Scope {
    QByteArray region; // "auto" for the object store
    QByteArray service; // "s3"
};

// "20130524T000000Z" of a UTC time.
QByteArray amzDate(const QDateTime& time);
// Lower-case hex SHA-256 of bytes.
QByteArray sha256Hex(const QByteArray& bytes);

// The steps, each exposed so that tests can compare them with published
// intermediate values.
QByteArray canonicalRequest(const Request& request);
QByteArray stringToSign(const QByteArray& canonicalRequest, const QDateTime& time, const Scope& scope);
QByteArray signingKey(const QByteArray& secretKey, const QDateTime& time, const Scope& scope);

// The value of the Authorization header. The request must already carry the
// x-amz-date header with amzDate(time) (and x-amz-content-sha256 where the
// store wants it) among its headers.
QByteArray authorization(const Request& request, const Credentials& credentials, const Scope& scope,
                         const QDateTime& time);

// The path as it is signed and must be sent: percent-encoded once, "/" kept.
QByteArray canonicalUri(const QUrl& url);
// "scheme://host[:port]" followed by canonicalUri: what goes on the wire.
QByteArray wireUrl(const QUrl& url);

// The presigned URL (as text, exactly as signed): the request's URL with X-Amz-Algorithm, -Credential,
// -Date, -Expires, -SignedHeaders and -Signature added to its query. The
// headers of the request (Content-MD5, say) are signed, so whoever uses the
// URL must send them with the same values. The payload is unsigned.
QByteArray presign(const Request& request, const Credentials& credentials, const Scope& scope, const QDateTime& time,
                   qint64 expiresSeconds);

} // namespace AwsSigV4
