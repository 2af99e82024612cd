#include "cloud/ObjectStoreClient.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <curl/curl.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

namespace {

std::atomic<int> s_StallSeconds{ObjectStoreClient::c_DefaultStallSeconds};

// libcurl's global set-up runs once per process, before the first handle,
// and is never undone: uploads may run on any worker thread.
void startCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t collectBody(char* data, size_t size, size_t count, void* target)
{
    auto* body = static_cast<QByteArray*>(target);
    // The store's error documents are small; more is not kept.
    if (body->size() < 65536)
        body->append(data, int(size * count));
    return size * count;
}

// <Code> and <Message> of the store's XML error document.
QString xmlElement(const QByteArray& body, const char* name)
{
    const QRegularExpression pattern(QStringLiteral("<%1>([^<]*)</%1>").arg(QLatin1String(name)));
    const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(body));
    return match.hasMatch() ? match.captured(1) : QString();
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

} // namespace

QUrl ObjectStoreConfig::parseEndpoint(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QUrl();
    QUrl url(trimmed.contains(QStringLiteral("://")) ? trimmed : QStringLiteral("https://") + trimmed,
             QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return QUrl();
    return url;
}

ObjectStoreClient::ObjectStoreClient(ObjectStoreConfig config)
    : m_Config(std::move(config))
{
    startCurl();
}

void ObjectStoreClient::setStallTimeoutSeconds(int seconds)
{
    s_StallSeconds.store(seconds);
}

QUrl ObjectStoreClient::objectUrl(const QString& bucket, const QString& key) const
{
    if (!m_Config.endpoint.isValid() || bucket.isEmpty())
        return QUrl();
    QUrl url;
    url.setScheme(m_Config.endpoint.scheme());
    url.setHost(bucket + QLatin1Char('.') + m_Config.endpoint.host());
    url.setPort(m_Config.endpoint.port());
    QString base = m_Config.endpoint.path();
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + QLatin1Char('/') + key, QUrl::DecodedMode);
    return url.isValid() ? url : QUrl();
}

ObjectStoreClient::PutResult ObjectStoreClient::putFile(const QString& bucket, const QString& key,
                                                        const QString& localPath) const
{
    PutResult result;
    const QUrl url = objectUrl(bucket, key);
    if (!url.isValid()) {
        result.errorName = QStringLiteral("InvalidEndpoint");
        result.errorMessage = QStringLiteral("No usable endpoint or bucket");
        return result;
    }
    std::unique_ptr<FILE, FileCloser> file(std::fopen(QFile::encodeName(localPath).constData(), "rb"));
    if (!file) {
        result.errorName = QStringLiteral("FileError");
        result.errorMessage = QStringLiteral("Cannot open the file");
        return result;
    }
    const qint64 size = QFileInfo(localPath).size();

    const QDateTime now = QDateTime::currentDateTimeUtc();
    AwsSigV4::Request request;
    request.method = QByteArrayLiteral("PUT");
    request.url = url;
    request.headers = {{QByteArrayLiteral("x-amz-content-sha256"), AwsSigV4::c_UnsignedPayload},
                       {QByteArrayLiteral("x-amz-date"), AwsSigV4::amzDate(now)}};
    const QByteArray authorization =
        AwsSigV4::authorization(request, m_Config.credentials, {m_Config.region, "s3"}, now);

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        result.errorName = QStringLiteral("NetworkError");
        result.errorMessage = QStringLiteral("No transfer handle");
        return result;
    }
    curl_slist* list = nullptr;
    for (const auto& header : request.headers)
        list = curl_slist_append(list, (header.first + ": " + header.second).constData());
    list = curl_slist_append(list, ("Authorization: " + authorization).constData());
    // No "Expect: 100-continue" round trip before the body.
    list = curl_slist_append(list, "Expect:");
    std::unique_ptr<curl_slist, SlistDeleter> headers(list);

    QByteArray body;
    // The path as it was signed: encoded once, nothing re-encoded by curl.
    const QByteArray wire = AwsSigV4::wireUrl(url);
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, wire.constData());
    curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(handle, CURLOPT_READDATA, file.get());
    curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, curl_off_t(size));
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, long(c_ConnectTimeoutSeconds));
    // Below one byte a second for the stall time: the peer is gone.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, long(s_StallSeconds.load()));
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");

    const CURLcode code = curl_easy_perform(handle);
    if (code != CURLE_OK) {
        result.errorName = QStringLiteral("NetworkError");
        result.errorMessage = QString::fromUtf8(curl_easy_strerror(code));
        return result;
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return answeredPut(status, body);
}

ObjectStoreClient::PutResult ObjectStoreClient::answeredPut(long status, const QByteArray& body)
{
    PutResult result;
    if (status >= 200 && status < 300) {
        result.ok = true;
        return result;
    }
    result.errorName = xmlElement(body, "Code");
    if (result.errorName.isEmpty())
        result.errorName = QStringLiteral("HttpError");
    result.errorMessage = xmlElement(body, "Message");
    if (result.errorMessage.isEmpty())
        result.errorMessage = QStringLiteral("HTTP status %1").arg(status);
    return result;
}

QString ObjectStoreClient::presignPut(const QString& bucket, const QString& key, const QString& contentMd5,
                                      unsigned long expirySeconds) const
{
    const QUrl url = objectUrl(bucket, key);
    if (!url.isValid() || key.isEmpty())
        return QString();
    AwsSigV4::Request request;
    request.method = QByteArrayLiteral("PUT");
    request.url = url;
    if (!contentMd5.isEmpty())
        request.headers.append({QByteArrayLiteral("Content-MD5"), contentMd5.toUtf8()});
    return QString::fromLatin1(AwsSigV4::presign(request, m_Config.credentials, {m_Config.region, "s3"},
                                                 QDateTime::currentDateTimeUtc(), qint64(expirySeconds)));
}
