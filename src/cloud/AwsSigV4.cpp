#include "cloud/AwsSigV4.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QUrlQuery>

#include <algorithm>

namespace AwsSigV4 {

const QByteArray c_UnsignedPayload = QByteArrayLiteral("UNSIGNED-PAYLOAD");

namespace {

const QByteArray c_Algorithm = QByteArrayLiteral("AWS4-HMAC-SHA256");

QByteArray hmacSha256(const QByteArray& key, const QByteArray& data)
{
    return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha256);
}

// RFC 3986 unreserved characters stay; everything else is %XX with upper-case
// hex. The path keeps its "/".
QByteArray encode(const QByteArray& bytes, bool keepSlash)
{
    return bytes.toPercentEncoding(keepSlash ? QByteArrayLiteral("/") : QByteArray());
}

QByteArray dateStamp(const QDateTime& time)
{
    return time.toUTC().toString(QStringLiteral("yyyyMMdd")).toLatin1();
}

QByteArray credentialScope(const QDateTime& time, const Scope& scope)
{
    return dateStamp(time) + '/' + scope.region + '/' + scope.service + "/aws4_request";
}

QByteArray hostHeader(const QUrl& url)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1().toLower();
    const int port = url.port();
    const bool defaultPort = port == -1 || (url.scheme() == QLatin1String("http") && port == 80) ||
        (url.scheme() == QLatin1String("https") && port == 443);
    if (!defaultPort)
        host += ':' + QByteArray::number(port);
    return host;
}

QByteArray trimValue(const QByteArray& value)
{
    return value.simplified();
}

// The headers to sign, host included, lower-cased and sorted; a name given
// twice is signed with its values joined by ",".
QList<QPair<QByteArray, QByteArray>> canonicalHeaders(const Request& request)
{
    QList<QPair<QByteArray, QByteArray>> headers;
    bool hasHost = false;
    for (const auto& header : request.headers) {
        const QByteArray name = header.first.trimmed().toLower();
        hasHost = hasHost || name == "host";
        headers.append({name, trimValue(header.second)});
    }
    if (!hasHost)
        headers.append({QByteArrayLiteral("host"), hostHeader(request.url)});
    std::stable_sort(headers.begin(), headers.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<QPair<QByteArray, QByteArray>> merged;
    for (const auto& header : headers) {
        if (!merged.isEmpty() && merged.last().first == header.first)
            merged.last().second += ',' + header.second;
        else
            merged.append(header);
    }
    return merged;
}

QByteArray signedHeaderList(const Request& request)
{
    QByteArrayList names;
    for (const auto& header : canonicalHeaders(request))
        names << header.first;
    return names.join(';');
}

QByteArray canonicalQuery(const QUrl& url)
{
    QList<QPair<QByteArray, QByteArray>> items;
    for (const auto& item : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
        items.append({encode(item.first.toUtf8(), false), encode(item.second.toUtf8(), false)});
    std::sort(items.begin(), items.end());
    QByteArrayList joined;
    for (const auto& item : items)
        joined << item.first + '=' + item.second;
    return joined.join('&');
}

} // namespace

QByteArray amzDate(const QDateTime& time)
{
    return time.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
}

QByteArray sha256Hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray canonicalUri(const QUrl& url)
{
    const QByteArray path = encode(url.path(QUrl::FullyDecoded).toUtf8(), true);
    return path.isEmpty() ? QByteArrayLiteral("/") : path;
}

QByteArray wireUrl(const QUrl& url)
{
    return url.scheme().toLatin1() + "://" + hostHeader(url) + canonicalUri(url);
}

QByteArray canonicalRequest(const Request& request)
{
    const QByteArray path = canonicalUri(request.url);
    QByteArray headerBlock;
    for (const auto& header : canonicalHeaders(request))
        headerBlock += header.first + ':' + header.second + '\n';
    return request.method + '\n' + path + '\n' + canonicalQuery(request.url) + '\n' + headerBlock + '\n' +
        signedHeaderList(request) + '\n' + request.payloadHash;
}

QByteArray stringToSign(const QByteArray& canonical, const QDateTime& time, const Scope& scope)
{
    return c_Algorithm + '\n' + amzDate(time) + '\n' + credentialScope(time, scope) + '\n' + sha256Hex(canonical);
}

QByteArray signingKey(const QByteArray& secretKey, const QDateTime& time, const Scope& scope)
{
    const QByteArray dateKey = hmacSha256("AWS4" + secretKey, dateStamp(time));
    const QByteArray regionKey = hmacSha256(dateKey, scope.region);
    const QByteArray serviceKey = hmacSha256(regionKey, scope.service);
    return hmacSha256(serviceKey, QByteArrayLiteral("aws4_request"));
}

QByteArray authorization(const Request& request, const Credentials& credentials, const Scope& scope,
                         const QDateTime& time)
{
    const QByteArray toSign = stringToSign(canonicalRequest(request), time, scope);
    const QByteArray signature = hmacSha256(signingKey(credentials.secretKey, time, scope), toSign).toHex();
    return c_Algorithm + " Credential=" + credentials.accessKey + '/' + credentialScope(time, scope) +
        ", SignedHeaders=" + signedHeaderList(request) + ", Signature=" + signature;
}

QByteArray presign(const Request& request, const Credentials& credentials, const Scope& scope, const QDateTime& time,
                   qint64 expiresSeconds)
{
    Request signing = request;
    signing.payloadHash = c_UnsignedPayload;
    QUrlQuery query(signing.url);
    query.addQueryItem(QStringLiteral("X-Amz-Algorithm"), QString::fromLatin1(c_Algorithm));
    query.addQueryItem(QStringLiteral("X-Amz-Credential"),
                       QString::fromUtf8(credentials.accessKey + '/' + credentialScope(time, scope)));
    query.addQueryItem(QStringLiteral("X-Amz-Date"), QString::fromLatin1(amzDate(time)));
    query.addQueryItem(QStringLiteral("X-Amz-Expires"), QString::number(expiresSeconds));
    query.addQueryItem(QStringLiteral("X-Amz-SignedHeaders"), QString::fromLatin1(signedHeaderList(signing)));
    signing.url.setQuery(query);
    const QByteArray toSign = stringToSign(canonicalRequest(signing), time, scope);
    const QByteArray signature = hmacSha256(signingKey(credentials.secretKey, time, scope), toSign).toHex();

    // The URL carries path and query exactly as they were signed, so that
    // no further encoding step can change a byte of them.
    return wireUrl(signing.url) + '?' + canonicalQuery(signing.url) + "&X-Amz-Signature=" + signature;
}

} // namespace AwsSigV4
