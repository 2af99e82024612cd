#include "cloud/ObjectStoreClient.h"

#include "platform/Clock.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <curl/curl.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

namespace {

std::atomic<int> s_StallSeconds{ObjectStoreClient::c_DefaultStallSeconds};

// libcurl and the TLS, Kerberos and LDAP libraries it brings (two dozen)
// are opened with the first client, not with the program: a start that
// loaded them paid for their loading and for every later library load
// looking past them, and nothing before the first upload uses them. The
// library's global set-up runs once per process, after it is opened, and
// is never undone: uploads may run on any worker thread.
struct Curl {
    decltype(&::curl_global_init) globalInit = nullptr;
    decltype(&::curl_easy_init) easyInit = nullptr;
    decltype(&::curl_easy_setopt) easySetopt = nullptr;
    decltype(&::curl_easy_perform) easyPerform = nullptr;
    decltype(&::curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&::curl_easy_strerror) easyStrerror = nullptr;
    decltype(&::curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&::curl_slist_append) slistAppend = nullptr;
    decltype(&::curl_slist_free_all) slistFreeAll = nullptr;
    QString error; // why it could not be opened; empty once it is
};

template <typename Function>
bool resolve(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

const Curl& curl()
{
    static const Curl loaded = [] {
        Curl curl;
        void* library = dlopen(QUELLMAR_CURL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            curl.error = QStringLiteral("libcurl cannot be loaded: %1").arg(QString::fromLocal8Bit(dlerror()));
            return curl;
        }
        if (!resolve(library, "curl_global_init", curl.globalInit) ||
            !resolve(library, "curl_easy_init", curl.easyInit) ||
            !resolve(library, "curl_easy_setopt", curl.easySetopt) ||
            !resolve(library, "curl_easy_perform", curl.easyPerform) ||
            !resolve(library, "curl_easy_getinfo", curl.easyGetinfo) ||
            !resolve(library, "curl_easy_strerror", curl.easyStrerror) ||
            !resolve(library, "curl_easy_cleanup", curl.easyCleanup) ||
            !resolve(library, "curl_slist_append", curl.slistAppend) ||
            !resolve(library, "curl_slist_free_all", curl.slistFreeAll)) {
            curl.error = QStringLiteral("libcurl lacks a function: %1").arg(QString::fromLocal8Bit(dlerror()));
            return curl;
        }
        curl.globalInit(CURL_GLOBAL_DEFAULT);
        return curl;
    }();
    return loaded;
}

void startCurl()
{
    (void)curl();
}

// One PUT's reply as it comes: its body and the two bounds it must keep
// once the store has the file.
struct Reply {
    qint64 bodyBytes = 0; // the file's size: the upload is done when all of it is out
    qint64 bodySentNs = -1; // process-clock time the last byte went out
    QByteArray body;
    bool tooLarge = false;
    bool tooLate = false;
};

size_t collectBody(char* data, size_t size, size_t count, void* target)
{
    auto* reply = static_cast<Reply*>(target);
    const size_t bytes = size * count;
    // The store's answers are small documents; one larger than the cap
    // is no answer, and its transfer is ended (a short count aborts it).
    if (qint64(reply->body.size()) + qint64(bytes) > ObjectStoreClient::c_MaxReplyBytes) {
        reply->tooLarge = true;
        return 0;
    }
    reply->body.append(data, int(bytes));
    return bytes;
}

// Called by libcurl while the transfer runs, at least once a second when
// nothing moves. The upload may take as long as the file needs; the reply
// after it gets c_ReplyTimeoutMs in all, however it trickles: the stall
// time-out only looks for a pause.
int watchReply(void* target, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded)
{
    auto* reply = static_cast<Reply*>(target);
    const int64_t now = quellmar::monotonicNs();
    if (reply->bodySentNs < 0) {
        if (qint64(uploaded) >= reply->bodyBytes)
            reply->bodySentNs = now;
        return 0;
    }
    if (now - reply->bodySentNs > int64_t(ObjectStoreClient::c_ReplyTimeoutMs) * 1000000) {
        reply->tooLate = true;
        return 1; // aborts the transfer
    }
    return 0;
}

// <Code> and <Message> of the store's XML error document.
QString xmlElement(const QByteArray& body, const char* name)
{
    const QRegularExpression pattern(QStringLiteral("<%1>([^<]*)</%1>").arg(QLatin1String(name)));
    const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(body));
    return match.hasMatch() ? match.captured(1) : QString();
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl().easyCleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl().slistFreeAll(list); }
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

    const Curl& lib = curl();
    if (!lib.error.isEmpty()) {
        result.errorName = QStringLiteral("NetworkError");
        result.errorMessage = lib.error;
        return result;
    }
    std::unique_ptr<CURL, CurlDeleter> transfer(lib.easyInit());
    if (!transfer) {
        result.errorName = QStringLiteral("NetworkError");
        result.errorMessage = QStringLiteral("No transfer handle");
        return result;
    }
    curl_slist* list = nullptr;
    for (const auto& header : request.headers)
        list = lib.slistAppend(list, (header.first + ": " + header.second).constData());
    list = lib.slistAppend(list, ("Authorization: " + authorization).constData());
    // No "Expect: 100-continue" round trip before the body.
    list = lib.slistAppend(list, "Expect:");
    std::unique_ptr<curl_slist, SlistDeleter> headers(list);

    Reply reply;
    reply.bodyBytes = size;
    // The path as it was signed: encoded once, nothing re-encoded by curl.
    const QByteArray wire = AwsSigV4::wireUrl(url);
    CURL* handle = transfer.get();
    lib.easySetopt(handle, CURLOPT_URL, wire.constData());
    lib.easySetopt(handle, CURLOPT_UPLOAD, 1L);
    lib.easySetopt(handle, CURLOPT_READDATA, file.get());
    lib.easySetopt(handle, CURLOPT_INFILESIZE_LARGE, curl_off_t(size));
    lib.easySetopt(handle, CURLOPT_HTTPHEADER, headers.get());
    lib.easySetopt(handle, CURLOPT_WRITEFUNCTION, collectBody);
    lib.easySetopt(handle, CURLOPT_WRITEDATA, &reply);
    lib.easySetopt(handle, CURLOPT_XFERINFOFUNCTION, watchReply);
    lib.easySetopt(handle, CURLOPT_XFERINFODATA, &reply);
    lib.easySetopt(handle, CURLOPT_NOPROGRESS, 0L);
    lib.easySetopt(handle, CURLOPT_NOSIGNAL, 1L);
    lib.easySetopt(handle, CURLOPT_CONNECTTIMEOUT, long(c_ConnectTimeoutSeconds));
    // Below one byte a second for the stall time: the peer is gone.
    lib.easySetopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    lib.easySetopt(handle, CURLOPT_LOW_SPEED_TIME, long(s_StallSeconds.load()));
    lib.easySetopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");

    const CURLcode code = lib.easyPerform(handle);
    if (code != CURLE_OK) {
        result.errorName = QStringLiteral("NetworkError");
        if (reply.tooLarge)
            result.errorMessage = QStringLiteral("the reply is larger than %1 bytes").arg(c_MaxReplyBytes);
        else if (reply.tooLate)
            result.errorMessage = QStringLiteral("the reply did not finish within %1 s").arg(c_ReplyTimeoutMs / 1000);
        else
            result.errorMessage = QString::fromUtf8(lib.easyStrerror(code));
        return result;
    }
    long status = 0;
    lib.easyGetinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return answeredPut(status, reply.body);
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
