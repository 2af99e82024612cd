// HTTP replies from the cloud: the input's first byte picks the client and
// the rest is the server's answer as it comes on the wire (status line,
// header lines, a blank line, the body). The reply reaches each client's
// own handler as QNetworkAccessManager hands it over: the update check's,
// the token endpoint's, the statistics upload's two, and the object
// store's error document.
#include "cloud/ObjectStoreClient.h"
#include "cloud/StatisticsUploaderRequestState.h"
#include "cloud/TokenProvider.h"
#include "update/UpdateDownloader.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QRegularExpression>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// A finished reply holding the answer; errors as the manager sets them for
// a status of 400 and above.
class FuzzReply : public QNetworkReply {
public:
    explicit FuzzReply(const QByteArray& answer)
    {
        int at = 0;
        const int lineEnd = answer.indexOf('\n');
        const QByteArray statusLine = answer.left(lineEnd < 0 ? answer.size() : lineEnd).trimmed();
        if (statusLine.startsWith("HTTP/")) {
            const QList<QByteArray> parts = statusLine.split(' ');
            bool ok = false;
            const int status = parts.value(1).toInt(&ok);
            if (ok) {
                setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
                if (status == 404)
                    setError(ContentNotFoundError, QStringLiteral("Not Found"));
                else if (status >= 500)
                    setError(UnknownServerError, QStringLiteral("Server error"));
                else if (status >= 400)
                    setError(UnknownContentError, QStringLiteral("Client error"));
            }
            at = lineEnd < 0 ? answer.size() : lineEnd + 1;
            while (at < answer.size()) {
                int end = answer.indexOf('\n', at);
                if (end < 0)
                    end = answer.size();
                const QByteArray line = answer.mid(at, end - at).trimmed();
                at = end + 1;
                if (line.isEmpty())
                    break;
                const int colon = line.indexOf(':');
                if (colon > 0)
                    setRawHeader(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
            }
        }
        m_Body = answer.mid(qMin(at, answer.size()));
        open(QIODevice::ReadOnly);
        setFinished(true);
    }
    void abort() override { }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_Body.size() - m_Read + QIODevice::bytesAvailable(); }
    const QByteArray& body() const { return m_Body; }
    int status() const { return attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 count = qMin<qint64>(maxSize, m_Body.size() - m_Read);
        std::memcpy(data, m_Body.constData() + m_Read, size_t(count));
        m_Read += count;
        return count;
    }

private:
    QByteArray m_Body;
    qint64 m_Read = 0;
};

// The statistics upload's states with their reply handler in reach.
class RecordingUpload : public UploadVideoRecordState {
public:
    RecordingUpload(StatisticsUploader::StateContext* context)
        : UploadVideoRecordState(context, nullptr)
    {
    }
    using UploadVideoRecordState::handleRequestFinished;
};

class ScanUpload : public UploadScanRecordState {
public:
    ScanUpload(StatisticsUploader::StateContext* context)
        : UploadScanRecordState(context, nullptr)
    {
    }
    using UploadScanRecordState::handleRequestFinished;
};

bool hasControl(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control)
            return true;
    return false;
}

void checkUpdateReply(FuzzReply* reply)
{
    UpdateDownloader downloader;
    bool announced = false;
    QObject::connect(&downloader, &UpdateDownloader::notifyUpdateAvailable, [&announced] { announced = true; });
    QMetaObject::invokeMethod(&downloader, "handleCheckReply", Qt::DirectConnection, Q_ARG(QNetworkReply*, reply));
    if (!announced)
        return;
    // What an announcement promises the download and the screen.
    static const QRegularExpression plainVersion(QStringLiteral("^[0-9A-Za-z][0-9A-Za-z._+~-]{0,63}$"));
    if (!plainVersion.match(downloader.updateVersion()).hasMatch() || downloader.fileName().isEmpty() ||
        downloader.downloadUrl().isEmpty() || downloader.expectedChecksum().isEmpty() ||
        downloader.expectedSize() < 1 || double(downloader.expectedSize()) > UpdateDownloader::c_MaxAnnouncedSize)
        std::abort();
}

void tokenReply(FuzzReply* reply)
{
    TokenProvider provider(QUrl(QStringLiteral("http://127.0.0.1:9/token")), QStringLiteral("id"),
                           QStringLiteral("secret"), {QStringLiteral("upload")});
    QObject::connect(&provider, &TokenProvider::authHeader, [](const QString& type, const QString& token) {
        if (hasControl(type) || hasControl(token))
            std::abort(); // both go into a header line as they stand
    });
    provider.handleRequestFinished(reply);
}

void objectStoreReply(const FuzzReply& reply)
{
    const ObjectStoreClient::PutResult result = ObjectStoreClient::answeredPut(reply.status(), reply.body());
    if (result.ok != (reply.status() >= 200 && reply.status() < 300))
        std::abort();
    if (!result.ok && (result.errorName.isEmpty() || result.errorMessage.isEmpty()))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    const QByteArray answer(reinterpret_cast<const char*>(data) + 1, int(size) - 1);
    // Each handler deletes its reply later, as with the manager's.
    auto* reply = new FuzzReply(answer);
    switch (data[0] % 5) {
    case 0:
        checkUpdateReply(reply);
        reply->deleteLater();
        break;
    case 1:
        tokenReply(reply);
        break;
    case 2: {
        StatisticsUploader::StateContext context;
        RecordingUpload(&context).handleRequestFinished(reply);
        break;
    }
    case 3: {
        StatisticsUploader::StateContext context;
        ScanUpload(&context).handleRequestFinished(reply);
        break;
    }
    default:
        objectStoreReply(*reply);
        reply->deleteLater();
        break;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
