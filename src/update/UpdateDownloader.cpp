/*
 * Asks the server for an update, then fetches the archive over HTTP and hands its blocks through
 * queued signals to a writer on a second thread. A check fills in name, URL, checksum and size,
 * which a download needs. A transfer that ends leads to finalizing, a delayed retry, a URL refresh
 * that reuses the check, or failure. m_State decides which late events still count. Each attempt
 * gets a new writer and thread, and starts after the previous thread has finished. The partial
 * file itself carries the resume position: its size is the next offset.
 */
#include "update/UpdateDownloader.h"

#include "connectivity/WifiManager.h"
#include "core/Log.h"
#include "fileoperations/UsbUtil.h"
#include "secrets/SecretsProvider.h"
#include "settings/Settings.h"
#include "update/DownloadWriteWorker.h"
#include "update/FormatUtil.h"
#include "update/UpdateServices.h"
#include "utilities/JsonNumber.h"
#include "utilities/ReplyLimit.h"
#include "utilities/UbootEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QThread>
#include <QUrl>

#include <limits>

namespace {

// Transient failures worth a ranged retry; any other error ends the download.
bool isRetryable(QNetworkReply::NetworkError error)
{
    // The transfer timeout aborts a reply with OperationCanceledError, so that code stands for a
    // stalled link here. Aborts made by this class do not arrive, because teardownReply
    // disconnects first.
    return error == QNetworkReply::RemoteHostClosedError || error == QNetworkReply::TimeoutError ||
        error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TemporaryNetworkFailureError;
}

int httpStatus(QNetworkReply* reply)
{
    // Without a response the attribute is an invalid QVariant and gives 0, which matches none of
    // the tested status codes.
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

} // namespace

// Made with the first request: a network access manager loads the bearer
// plug-ins and asks them for the network's configurations, which the start
// need not wait for.
QNetworkAccessManager* UpdateDownloader::network()
{
    if (!m_Network) {
        m_Network = new QNetworkAccessManager(this);
        // Deprecated in Qt 5.15, but an earlier "not accessible" verdict of
        // the bearer layer would otherwise refuse every request.
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        m_Network->setNetworkAccessible(QNetworkAccessManager::Accessible);
        QT_WARNING_POP
    }
    return m_Network;
}

UpdateDownloader::UpdateDownloader(QObject* parent)
    : QObject(parent)
{
    m_WifiLossTimer.setParent(this);
    m_WifiLossTimer.setInterval(c_WifiGraceMs);
    m_WifiLossTimer.setSingleShot(true);
    connect(&m_WifiLossTimer, &QTimer::timeout, this, &UpdateDownloader::handleWifiLossTimeout);
    m_RetryTimer.setParent(this);
    m_RetryTimer.setSingleShot(true);
    connect(&m_RetryTimer, &ClockTimer::timeout, this, &UpdateDownloader::handleRetryTimeout);
    m_ProgressTimer.setParent(this);
    m_ProgressTimer.setInterval(c_ProgressTickMs);
    connect(&m_ProgressTimer, &QTimer::timeout, this, &UpdateDownloader::handleProgressTick);
}

UpdateDownloader::~UpdateDownloader()
{
    // Blocks until the writer thread has ended, since a running QThread must not be destroyed.
    cleanupWriteThread();
}

bool UpdateDownloader::isDownloadInProgress() const
{
    // Verification counts as in progress because the state stays Downloading until the writer
    // reports. Canceling does not count.
    return m_State == Downloading || m_State == RefreshingUrl || m_State == WaitingRetry;
}

bool UpdateDownloader::isRecovering() const
{
    // In both states the old transfer is over and no new one has begun, so a cancel cannot wait
    // for a writer's report.
    return m_State == RefreshingUrl || m_State == WaitingRetry;
}

bool UpdateDownloader::isPlainArchiveName(const QString& name)
{
    // The name needs at least one character before the suffix: "a.tar" passes, ".tar" does not.
    if (!name.endsWith(QLatin1String(".tar")) || name.size() <= 4)
        return false;
    // Two dots are refused anywhere in the name, so "a..b.tar" fails as well.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QLatin1String("..")))
        return false;
    if (name.startsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control)
            return false;
    return true;
}

// ---- Update check -------------------------------------------------------

bool UpdateDownloader::checkForUpdate()
{
    return startCheckRequest();
}

bool UpdateDownloader::startCheckRequest()
{
    // One check at a time: m_RefreshCheckPending describes the single reply in flight and could
    // not tell two apart.
    if (m_CheckInFlight)
        return false;
    m_CheckInFlight = true;
    QJsonObject body;
    body.insert(QStringLiteral("serial"), UbootEnv::getVar(QStringLiteral("serial"), QString()));
    body.insert(QStringLiteral("model_id"), UbootEnv::getVar(QStringLiteral("model_id"), QString()));
    QString version;
    if (!Settings::Instance()->get(SettingName::QuellmarVersion, version)) {
        LOGE << "Failed to get QuellmarVersion setting";
        // Without this reset each later check would be turned away as a duplicate.
        m_CheckInFlight = false;
        return false;
    }
    // "1.4.2-rc-1" is sent as version "1.4.2" and suffix "rc-1". Splitting an empty string still
    // gives one part, so takeFirst has something to take.
    QStringList parts = version.split(QLatin1Char('-'), Qt::KeepEmptyParts, Qt::CaseSensitive);
    body.insert(QStringLiteral("current_version"), parts.takeFirst());
    const QString suffix = parts.join(QLatin1Char('-'));
    if (!suffix.isEmpty())
        body.insert(QStringLiteral("current_version_suffix"), suffix);

    QNetworkRequest request(QUrl(SecretsProvider::getLicServerUpdateCheckUrl(), QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(c_RequestTimeoutMs);
    LOGI << "Checking for update at " << request.url().toString();
    QNetworkReply* reply = network()->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    ReplyLimit::watch(reply, c_MaxCheckReplyBytes, c_CheckReplyTimeoutMs);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        handleCheckReply(reply);
        // The reply is the sender of the running signal, so its deletion has to wait for the event
        // loop.
        reply->deleteLater();
    });
    return true;
}

void UpdateDownloader::failCheck(bool refresh, const QString& error)
{
    LOGE << error;
    // The same check serves the user's question and a download's URL refresh; a failure goes to
    // whichever of the two asked.
    if (refresh)
        failRefreshedDownload(error);
    else
        emit notifyCheckFailed(error);
}

void UpdateDownloader::handleCheckReply(QNetworkReply* reply)
{
    // Both flags are cleared before any signal goes out, so that a slot may start a new check from
    // inside the report and a later reply is not taken for a refresh.
    const bool refresh = m_RefreshCheckPending;
    m_RefreshCheckPending = false;
    m_CheckInFlight = false;
    if (reply->error() != QNetworkReply::NoError) {
        // A text from ReplyLimit takes precedence over the reply's own error string.
        const QString limit = ReplyLimit::failure(reply);
        failCheck(refresh,
                  QStringLiteral("Failed to check for update: %1").arg(limit.isEmpty() ? reply->errorString() : limit));
        return;
    }
    const int status = httpStatus(reply);
    if (status == 204) {
        LOGI << "Update check: software is up to date.";
        // During a refresh "no update" means that the offer being downloaded is gone, which ends
        // the download.
        if (refresh)
            failRefreshedDownload(
                QStringLiteral("The update is no longer available on the server. Please check for updates again."));
        else
            emit notifyNoUpdateAvailable();
        return;
    }
    if (status != 200) {
        failCheck(refresh, QStringLiteral("Unexpected HTTP status from update check: %1").arg(status));
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        failCheck(refresh, QStringLiteral("Failed to parse update check response: %1").arg(parseError.errorString()));
        return;
    }
    const QJsonObject object = document.object();
    m_UpdateVersion = object.value(QStringLiteral("version")).toString();
    const QString versionSuffix = object.value(QStringLiteral("version_suffix")).toString();
    if (!versionSuffix.isEmpty())
        m_UpdateVersion += QLatin1Char('-') + versionSuffix;
    // The version is shown to the operator: only a plain version label.
    static const QRegularExpression plainVersion(QStringLiteral("^[0-9A-Za-z][0-9A-Za-z._+~-]{0,63}$"));
    // An empty version passes here and is caught by the test for required fields below. The
    // pattern allows 64 characters at most, one first and up to 63 more.
    if (!m_UpdateVersion.isEmpty() && !plainVersion.match(m_UpdateVersion).hasMatch()) {
        failCheck(refresh, QStringLiteral("Update check response has an invalid version"));
        return;
    }
    m_FileName = object.value(QStringLiteral("filename")).toString();
    m_DownloadUrl = object.value(QStringLiteral("url")).toString();
    m_ExpectedChecksum = object.value(QStringLiteral("checksum")).toString();
    // The writer refuses to finalize without a checksum, so the offer is turned down before
    // anything is downloaded.
    if (m_ExpectedChecksum.isEmpty()) {
        failCheck(refresh, QStringLiteral("Checksum not provided by server."));
        return;
    }
    // Checked as a number before it becomes an integer: a size beyond what
    // a double holds exactly (1e300) has no integer to become.
    m_ExpectedSize = JsonNumber::integral(object.value(QStringLiteral("size")), 1, c_MaxAnnouncedSize,
                                          JsonNumber::Fraction::TowardZero)
                         .value_or(-1);
    // A missing or out-of-range size has become -1 and fails here together with the empty texts.
    if (!m_UpdateVersion.isEmpty() && !m_FileName.isEmpty() && !m_DownloadUrl.isEmpty() && m_ExpectedSize > 0) {
        LOGI << "Update available: " << m_UpdateVersion;
        if (refresh)
            resumeAfterUrlRefresh();
        else
            emit notifyUpdateAvailable(m_UpdateVersion);
        return;
    }
    failCheck(refresh, QStringLiteral("Update check response is missing required fields"));
}

// ---- Download -----------------------------------------------------------

void UpdateDownloader::failWith(const QString& error)
{
    LOGE << error;
    enterFailedState(error);
}

void UpdateDownloader::downloadLatest()
{
    // A start by the user gets the full retry budget and a new slow-link warning.
    // m_PartialChecksum is kept on purpose of the comparison in startFileDownload, which uses it
    // to spot a partial file of other content.
    m_RestartPending = false;
    m_HighWaterMark = 0;
    m_SlowLinkDetected = false;
    m_UrlRefreshTried = false;
    m_RetryCount = 0;
    requestRestart();
}

void UpdateDownloader::requestRestart()
{
    // Two writers must not have the same partial file open, and its size is a reliable offset only
    // after the old writer has closed it. While the old thread lives, the start is noted and
    // handleThreadFinished carries it out.
    if (!m_WriterThread) {
        startFileDownload();
        return;
    }
    LOGI << "Previous download worker still winding down; deferring the start.";
    m_RestartPending = true;
}

qint64 UpdateDownloader::partialFileSize() const
{
    const QFileInfo info(m_PartialPath);
    // Gives 0 for an unset path as well as for a missing file, so callers can test for > 0.
    return !m_PartialPath.isEmpty() && info.exists() ? info.size() : 0;
}

void UpdateDownloader::startFileDownload()
{
    m_Verifying = false;
    if (m_DownloadUrl.isEmpty() || m_FileName.isEmpty()) {
        failWith(QStringLiteral("No update metadata available. Please check for updates first."));
        return;
    }
    // The name comes from the network: a folder part or ".." would put the
    // archive (or delete a file) outside the drive's top folder.
    if (!isPlainArchiveName(m_FileName)) {
        failWith(QStringLiteral("Unexpected update filename '%1'.").arg(m_FileName));
        return;
    }
    if (m_DownloadReply) {
        // In a normal transfer a second request is harmless and ignored. During recovery no reply
        // should be left, so the restart is given up with a report.
        if (!isRecovering()) {
            LOGW << "Download already in progress; ignoring duplicate request.";
            return;
        }
        failWith(QStringLiteral("Could not restart the download. Please try again."));
        return;
    }
    const QString mount = UsbUtil::getUsbMountPoint();
    if (mount.isEmpty()) {
        failWith(QStringLiteral("No USB drive found. Please insert a USB drive and try again."));
        return;
    }
    // Ends a writer that is still there, with a blocking wait, before the partial file is looked
    // at.
    cleanupWriteThread();

    const QDir drive(mount);
    const QString finalPath = drive.absoluteFilePath(m_FileName);
    // Four characters are the ".tar": "pack-2.tar" becomes "pack-2.partial".
    const QString partialName = m_FileName.left(m_FileName.size() - 4) + QStringLiteral(".partial");
    m_PartialPath = drive.absoluteFilePath(partialName);

    // Partial files of other archives would take up room on the drive; the one with the current
    // name is kept for resuming. QDir::System also lists dangling links.
    const QFileInfoList stale =
        drive.entryInfoList({QStringLiteral("*.partial")}, QDir::Files | QDir::System, QDir::Unsorted);
    for (const QFileInfo& entry : stale) {
        if (entry.fileName() == partialName)
            continue;
        LOGW << "Removing stale partial download: " << entry.absoluteFilePath();
        if (!QFile::remove(entry.absoluteFilePath()))
            LOGE << QStringLiteral("Failed to remove partial file '%1'").arg(entry.absoluteFilePath());
    }

    auto removePartial = [this] {
        if (!QFile::remove(m_PartialPath))
            LOGE << QStringLiteral("Failed to remove partial file '%1'").arg(m_PartialPath);
    };
    m_ResumeOffset = 0;
    bool complete = false;
    QFileInfo partial(m_PartialPath);
    // A link in the partial file's place would lead the writes elsewhere.
    if (partial.isSymLink()) {
        LOGW << QStringLiteral("Discarding unusable partial file '%1' (%2 bytes)").arg(m_PartialPath).arg(0);
        removePartial();
        m_HighWaterMark = 0;
        // QFileInfo caches its answers; without the refresh exists() would still describe the
        // removed file.
        partial.refresh();
    }
    // An empty m_PartialChecksum means that nothing is known about the file's origin. It is then
    // used as it is, and the digest check at the end decides.
    if (partial.exists() && !m_PartialChecksum.isEmpty() &&
        m_PartialChecksum.compare(m_ExpectedChecksum, Qt::CaseInsensitive) != 0) {
        LOGW << "Update content changed on the server; discarding partial file.";
        removePartial();
        m_HighWaterMark = 0;
        partial.refresh();
    }
    if (partial.exists()) {
        const qint64 size = partial.size();
        // With 1000 bytes expected, a file of 400 resumes at 400, one of 1000 goes straight to
        // verification, and one of 0 or 1200 is deleted.
        if (size > 0 && size < m_ExpectedSize) {
            m_ResumeOffset = size;
        } else if (size > 0 && size == m_ExpectedSize) {
            complete = true;
        } else {
            LOGW << QStringLiteral("Discarding unusable partial file '%1' (%2 bytes)").arg(m_PartialPath).arg(size);
            removePartial();
            // With the file gone, the mark has to fall too, or the new bytes would not count as
            // progress and the retry budget would not be renewed.
            m_HighWaterMark = 0;
            m_PartialChecksum = m_ExpectedChecksum;
        }
    } else {
        m_PartialChecksum = m_ExpectedChecksum;
    }

    if (!complete && m_ExpectedSize > 0) {
        // Bytes already on the drive need no new room: 500 MB expected with 200 MB saved asks for
        // 300 MB.
        const qint64 need = m_ExpectedSize - m_ResumeOffset;
        const qint64 room = QStorageInfo(mount).bytesAvailable();
        if (need > room) {
            failWith(QStringLiteral("Not enough space on USB drive. Need %1 MB, only %2 MB available.")
                         .arg(FormatUtil::formatMegaBytes(need), FormatUtil::formatMegaBytes(room)));
            return;
        }
    }

    // A complete file is opened in resume mode as well, because truncating would erase it before
    // it is verified.
    m_Writer = new DownloadWriteWorker(m_PartialPath, finalPath, m_ResumeOffset > 0 || complete);
    m_WriterThread = new QThread;
    QThread* thread = m_WriterThread;
    DownloadWriteWorker* writer = m_Writer;
    // From here on signals of this object reach the writer through its thread's event queue, in
    // the order they were emitted: blocks, then stop or finalize.
    writer->moveToThread(thread);
    // started is emitted on the new thread before its event loop runs, so the file is opened
    // before any queued block is handled.
    connect(thread, &QThread::started, writer, &DownloadWriteWorker::openFile);
    connect(this, &UpdateDownloader::notifyDataReady, writer, &DownloadWriteWorker::writeData);
    connect(this, &UpdateDownloader::notifyStopWorkerKeepFile, writer, &DownloadWriteWorker::handleStopKeepFile);
    connect(this, &UpdateDownloader::notifyTruncateWorkerFile, writer, &DownloadWriteWorker::handleTruncateFile);
    connect(this, &UpdateDownloader::notifyFinalizeWorker, writer, &DownloadWriteWorker::finalize);
    // Each of the four results ends the event loop. That leads to finished, which deletes writer
    // and thread and lets a deferred restart go ahead.
    connect(writer, &DownloadWriteWorker::notifyWriteFinished, thread, &QThread::quit);
    connect(writer, &DownloadWriteWorker::notifyWriteFailed, thread, &QThread::quit);
    connect(writer, &DownloadWriteWorker::notifyWriteCanceled, thread, &QThread::quit);
    connect(writer, &DownloadWriteWorker::notifyWriteStopped, thread, &QThread::quit);
    connect(writer, &DownloadWriteWorker::notifyWriteFinished, this, &UpdateDownloader::handleWriteFinished);
    connect(writer, &DownloadWriteWorker::notifyWriteFailed, this, &UpdateDownloader::handleWriteFailed);
    connect(writer, &DownloadWriteWorker::notifyWriteCanceled, this, &UpdateDownloader::handleWriteCanceled);
    // Stopped and canceled share a handler that acts in the Canceling state alone, so a stop sent
    // for a retry or a failure causes no further report.
    connect(writer, &DownloadWriteWorker::notifyWriteStopped, this, &UpdateDownloader::handleWriteCanceled);
    connect(thread, &QThread::finished, writer, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // The pointer is captured to be compared with the current thread, not to be used.
    connect(thread, &QThread::finished, this, [this, thread] { handleThreadFinished(thread); });

    // The state is set before the thread starts, because handleWriteFailed ignores a failure to
    // open the file if no download is in progress.
    m_State = Downloading;
    emit notifyDownloadStateChanged(true);
    thread->start(QThread::InheritPriority);

    // No request, progress timer or watchers are started on this path; the finalize call is queued
    // and runs after openFile.
    if (complete) {
        LOGI << QStringLiteral("Partial file '%1' is already complete; verifying without downloading.")
                    .arg(m_PartialPath);
        m_Verifying = true;
        m_BytesReceived = m_ExpectedSize;
        m_BytesTotal = m_ExpectedSize;
        m_BytesPerSecond = -1;
        m_EtaSeconds = -1;
        emit notifyVerifyingDownload();
        emit notifyFinalizeWorker(m_ExpectedChecksum);
        return;
    }

    startProgressTracking();
    setupUsbWatcher();
    setupWifiWatcher();

    QNetworkRequest request(QUrl(m_DownloadUrl, QUrl::TolerantMode));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(c_RequestTimeoutMs);
    // An open-ended range: offset 400 sends "bytes=400-", everything from the 401st byte on.
    if (m_ResumeOffset > 0)
        request.setRawHeader("Range", QStringLiteral("bytes=%1-").arg(m_ResumeOffset).toLatin1());
    // Body data is left alone until the headers have shown a status that carries file content.
    m_AcceptingData = false;
    m_BodyBytes = 0;
    m_DownloadReply = network()->get(request);
    connect(m_DownloadReply, &QNetworkReply::metaDataChanged, this, &UpdateDownloader::handleDownloadMetaData);
    connect(m_DownloadReply, &QNetworkReply::downloadProgress, this, &UpdateDownloader::handleReplyProgress);
    connect(m_DownloadReply, &QNetworkReply::readyRead, this, &UpdateDownloader::handleReadyRead);
    connect(m_DownloadReply, &QNetworkReply::finished, this, &UpdateDownloader::handleDownloadReplyFinished);
}

void UpdateDownloader::handleReadyRead()
{
    // The body of an error page stays in the reply and does not reach the file.
    if (m_DownloadReply && m_AcceptingData)
        acceptBody(m_DownloadReply->readAll());
}

bool UpdateDownloader::acceptBody(QByteArray bytes)
{
    // The stick takes the announced size and not one byte more: a server
    // that sends more (or never ends) would otherwise fill it.
    const qint64 room = qMax<qint64>(0, m_ExpectedSize - m_ResumeOffset - m_BodyBytes);
    const bool over = bytes.size() > room;
    if (over)
        bytes.truncate(int(room));
    m_BodyBytes += bytes.size();
    if (!bytes.isEmpty())
        emit notifyDataReady(bytes);
    if (over)
        failOversized();
    // False tells the caller that the download has already been ended and reported.
    return !over;
}

void UpdateDownloader::failOversized()
{
    m_AcceptingData = false;
    stopProgressTracking();
    // The reply is dropped before the failure is reported, so its finished signal cannot start a
    // second ending.
    teardownReply();
    teardownUsbWatcher();
    // The interruption makes the writer skip blocks still in its queue; the stop request behind
    // them closes the file.
    interruptWriter();
    emit notifyStopWorkerKeepFile();
    const QString error = QStringLiteral("The download is larger than announced");
    LOGE << error << " (" << m_ExpectedSize << " bytes)";
    enterFailedState(error);
}

void UpdateDownloader::handleDownloadMetaData()
{
    if (!m_DownloadReply)
        return;
    const int status = httpStatus(m_DownloadReply);
    m_AcceptingData = status == 200 || status == 206;
    // Counting begins anew with each set of headers, so bytes of an earlier response do not reduce
    // the room for this one.
    m_BodyBytes = 0;
    // Status 200 answers a Range request with the whole file from byte 0. Appending that to the
    // saved part would spoil it, so the offset falls to 0 and the truncate call is queued ahead of
    // the first block.
    if (status == 200 && m_ResumeOffset > 0) {
        LOGW << "Server ignored the Range request; restarting download from the beginning.";
        m_ResumeOffset = 0;
        m_BytesReceived = 0;
        // The byte count jumps back here; older samples would give a negative speed.
        m_SpeedSamples.clear();
        m_PartialChecksum = m_ExpectedChecksum;
        emit notifyTruncateWorkerFile();
    }
    // A body announced larger than the rest of the file is refused before
    // a byte of it reaches the stick.
    bool lengthKnown = false;
    // Without a length header this test is passed over and acceptBody does the counting. With 1000
    // expected and an offset of 400, a length of up to 600 is accepted.
    const qint64 length = m_DownloadReply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&lengthKnown);
    if (m_AcceptingData && lengthKnown && length > m_ExpectedSize - m_ResumeOffset)
        failOversized();
}

void UpdateDownloader::handleDownloadReplyFinished()
{
    QNetworkReply* reply = m_DownloadReply;
    if (!reply)
        return;
    // Cleared first, since startFileDownload takes a remaining reply for a running transfer. The
    // local pointer stays valid because deleteLater waits for the event loop.
    m_DownloadReply = nullptr;
    reply->deleteLater();
    teardownUsbWatcher();
    // In any other state the path that changed it also takes care of the report.
    if (m_State != Downloading)
        return;
    // Whatever the last readyRead left behind belongs to the file too.
    if (m_AcceptingData && reply->bytesAvailable() > 0 && !acceptBody(reply->readAll()))
        return;
    stopProgressTracking();
    const int status = httpStatus(reply);
    if (reply->error() != QNetworkReply::NoError) {
        // 416 means that the requested range lies outside the server's file, so the saved part
        // does not fit it and the next attempt starts from nothing.
        if (status == 416) {
            LOGW << "Server rejected the resume offset; discarding partial file.";
            QFile::remove(m_PartialPath);
            m_ResumeOffset = 0;
            m_HighWaterMark = 0;
            m_PartialChecksum.clear();
        }
        // One refresh is allowed until new bytes arrive, which resets the flag in
        // handleReplyProgress. A server that rejects the new link too therefore cannot cause an
        // endless loop.
        if ((status == 403 || status == 416) && !m_UrlRefreshTried) {
            // Set before the check starts, because failRefreshedDownload and resumeAfterUrlRefresh
            // do nothing in another state.
            m_State = RefreshingUrl;
            m_UrlRefreshTried = true;
            interruptWriter();
            emit notifyStopWorkerKeepFile();
            LOGW << QStringLiteral("Download URL rejected (HTTP %1); refreshing download URL.").arg(status);
            emit notifyDownloadRetrying();
            startUrlRefreshCheck();
            return;
        }
        if (isRetryable(reply->error()))
            retryOrFail(reply->errorString(), true);
        else
            failDownloadKeepPartial(QStringLiteral("Download failed: %1").arg(reply->errorString()));
        return;
    }
    if ((status == 200 || status == 206) && m_ResumeOffset + m_BodyBytes < m_ExpectedSize) {
        // A reply that ends cleanly before the announced size (a length
        // that understates the rest, a connection closed without one) is a
        // cut transfer, not a finished one: verifying it would only fail
        // and throw the partial file away. It resumes, on the same budget;
        // every byte of it is already queued for the writer, so none is
        // dropped.
        retryOrFail(QStringLiteral("the server ended the transfer after %1 of %2 bytes")
                        .arg(m_ResumeOffset + m_BodyBytes)
                        .arg(m_ExpectedSize),
                    false);
        return;
    }
    if (status == 200 || status == 206) {
        const double seconds = double(m_TransferClock.elapsed()) / 1000.0;
        const double average = seconds > 0 ? double(m_BytesReceived) / 1048576.0 / seconds : 0.0;
        LOGI << QStringLiteral("Download finished: %1 MB in %2 s (%3 MB/s average)")
                    .arg(FormatUtil::formatMegaBytes(m_BytesReceived))
                    .arg(seconds, 0, 'f', 1)
                    .arg(average, 0, 'f', 2);
        // The archive is fully received, so a lost Wi-Fi link must not abort the verification.
        teardownWifiWatcher();
        m_Verifying = true;
        emit notifyVerifyingDownload();
        // Queued behind the last block, so the writer has handled the whole body before it hashes
        // the file.
        emit notifyFinalizeWorker(m_ExpectedChecksum);
        return;
    }
    failDownloadKeepPartial(QStringLiteral("Download failed: unexpected HTTP status %1.").arg(status));
}

void UpdateDownloader::retryOrFail(const QString& reason, bool dropQueued)
{
    // m_RetryCount holds the retries already made. With a limit of 3 the first three interruptions
    // are retried and the fourth fails, unless new bytes have reset the count in between.
    if (m_RetryCount > c_MaxRetries - 1) {
        failDownloadKeepPartial(QStringLiteral("Download failed: %1").arg(reason));
        return;
    }
    m_State = WaitingRetry;
    ++m_RetryCount;
    // With the interruption the writer skips what is queued and stops sooner; without it the
    // queued blocks are written before the stop request is reached.
    if (dropQueued)
        interruptWriter();
    emit notifyStopWorkerKeepFile();
    LOGW << QStringLiteral("Download interrupted (%1); retrying with resume in %2 s (attempt %3 of %4).")
                .arg(reason)
                .arg(c_RetryDelayMs / 1000)
                .arg(m_RetryCount)
                .arg(c_MaxRetries);
    emit notifyDownloadRetrying();
    m_RetryTimer.start(m_RetryDelayMs);
}

void UpdateDownloader::handleRetryTimeout()
{
    // A cancel or failure during the wait leaves the timer running, but its timeout then finds
    // another state and does nothing.
    if (m_State == WaitingRetry)
        requestRestart();
}

void UpdateDownloader::interruptWriter()
{
    // The writer polls this flag before a block and between hash blocks, so a step already under
    // way is completed first.
    if (m_WriterThread)
        m_WriterThread->requestInterruption();
}

void UpdateDownloader::handleWriteFinished(const QString& path)
{
    if (m_State == Canceling) {
        // The writer's report crossed the user's Cancel: the cancellation
        // still ends the download (the verified archive stays on the drive).
        LOGI << "Download completed while canceling; the verified archive stays at " << path;
        m_State = Finished;
        m_Verifying = false;
        teardownWifiWatcher();
        emit notifyDownloadCanceled(false);
        emit notifyDownloadStateChanged(false);
        return;
    }
    // After a failure that was already reported, a late success must not produce a second ending.
    if (m_State != Downloading)
        return;
    m_State = Finished;
    m_Verifying = false;
    teardownWifiWatcher();
    emit notifyDownloadComplete(path);
    emit notifyDownloadStateChanged(false);
}

void UpdateDownloader::handleWriteFailed(const QString& error)
{
    // Canceling too: a failure that crossed the Cancel still has to end the
    // download, or the dialog would wait for a report that never comes.
    if (!isDownloadInProgress() && m_State != Canceling)
        return;
    // Cleared so that the end of the writer's thread does not start another attempt. A write error
    // also counts while a retry is pending, when the state is no longer Downloading.
    m_RestartPending = false;
    stopProgressTracking();
    teardownReply();
    teardownUsbWatcher();
    enterFailedState(error);
}

void UpdateDownloader::handleWriteCanceled()
{
    if (m_State != Canceling)
        return;
    m_State = Finished;
    m_Verifying = false;
    teardownWifiWatcher();
    // The flag tells the listener whether a partial file remains to resume from.
    emit notifyDownloadCanceled(partialFileSize() > 0);
    emit notifyDownloadStateChanged(false);
}

void UpdateDownloader::handleThreadFinished(QThread* thread)
{
    // A null guard means the thread is already gone, and it was the current one.
    if (m_WriterThread && thread != m_WriterThread.data())
        return;
    // Cleared before the restart, which creates a new writer and thread and stores them in the
    // same members.
    m_Writer = nullptr;
    m_WriterThread = nullptr;
    if (m_RestartPending) {
        m_RestartPending = false;
        startFileDownload();
    }
}

void UpdateDownloader::enterFailedState(const QString& error)
{
    // State and flags are settled before the signals, so a slot that queries this object sees the
    // download as ended.
    m_State = Failed;
    m_Verifying = false;
    m_RestartPending = false;
    teardownWifiWatcher();
    emit notifyDownloadFailed(error);
    emit notifyDownloadStateChanged(false);
}

void UpdateDownloader::cancelDownload()
{
    // No transfer is running here, and the writer was already told to stop, so its report may have
    // come and gone. The cancel is therefore reported at once; a refresh reply that arrives later
    // is ignored because of the state.
    if (isRecovering() || m_RestartPending) {
        m_State = Finished;
        m_RestartPending = false;
        teardownWifiWatcher();
        emit notifyDownloadCanceled(partialFileSize() > 0);
        emit notifyDownloadStateChanged(false);
        return;
    }
    if (m_State == Downloading) {
        // The end is reported later by the writer's answer, whichever comes: stopped, canceled,
        // finished or failed.
        m_State = Canceling;
        m_RestartPending = false;
        abortActiveTransfer();
    }
}

void UpdateDownloader::abortActiveTransfer()
{
    stopProgressTracking();
    if (m_WriterThread) {
        m_WriterThread->requestInterruption();
        // Type 0 removes every posted event, meaning blocks and a finalize call not yet begun.
        // This must come before the stop request below, which would otherwise be removed too and
        // leave the cancel without an answer.
        QCoreApplication::removePostedEvents(m_Writer, 0);
    }
    teardownReply();
    teardownUsbWatcher();
    emit notifyStopWorkerKeepFile();
}

void UpdateDownloader::teardownReply()
{
    if (!m_DownloadReply)
        return;
    QNetworkReply* reply = m_DownloadReply;
    // abort() emits finished before it returns. With the member cleared and the signals
    // disconnected, this does not run into handleDownloadReplyFinished.
    m_DownloadReply = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
}

void UpdateDownloader::cleanupWriteThread()
{
    if (!m_WriterThread) {
        m_Writer = nullptr;
        return;
    }
    // Writer and thread are deleted by hand below; the connections to finished would delete them
    // again and could trigger a deferred restart.
    disconnect(m_WriterThread, &QThread::finished, nullptr, nullptr);
    m_WriterThread->requestInterruption();
    m_WriterThread->quit();
    // Waits for a slot in progress, such as a sync on a slow drive. After the thread has ended,
    // its objects may be deleted from this one.
    m_WriterThread->wait();
    delete m_Writer.data();
    delete m_WriterThread.data();
    m_Writer = nullptr;
    m_WriterThread = nullptr;
}

// ---- Progress -----------------------------------------------------------

void UpdateDownloader::startProgressTracking()
{
    m_BytesTotal = m_ExpectedSize;
    // Counting starts at the saved part, so a resumed download does not show the bar going back to
    // zero.
    m_BytesReceived = m_ResumeOffset;
    m_BytesPerSecond = -1;
    m_EtaSeconds = -1;
    m_LastProgressLog = 0;
    m_SpeedSamples.clear();
    m_TransferClock.start();
    m_ProgressTimer.start();
    LOGI << QStringLiteral("Starting download of '%1' (%2 MB, resume offset %3 bytes)")
                .arg(m_FileName, FormatUtil::formatMegaBytes(m_ExpectedSize))
                .arg(m_ResumeOffset);
    // Sent at once with unknown speed and time, so that the display need not wait for the first
    // tick.
    emit notifyDownloadProgress(m_BytesReceived, m_BytesTotal, -1, -1);
}

void UpdateDownloader::stopProgressTracking()
{
    m_ProgressTimer.stop();
}

void UpdateDownloader::handleReplyProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    if (!m_DownloadReply || !m_AcceptingData)
        return;
    // The reply counts its own bytes only: at offset 400, 100 of 600 becomes 500 of 1000. If the
    // total is unknown the announced size is used.
    m_BytesReceived = m_ResumeOffset + bytesReceived;
    m_BytesTotal = bytesTotal > 0 ? m_ResumeOffset + bytesTotal : m_ExpectedSize;
    // Only bytes beyond the furthest point so far renew the retry budget and the URL refresh.
    // After a restart from zero, fetching the same bytes again does not count, so a link that
    // keeps breaking early runs out of retries.
    if (m_BytesReceived > m_HighWaterMark) {
        m_HighWaterMark = m_BytesReceived;
        m_UrlRefreshTried = false;
        m_RetryCount = 0;
    }
}

void UpdateDownloader::handleProgressTick()
{
    if (m_State != Downloading)
        return;
    const qint64 t = m_TransferClock.elapsed();
    m_SpeedSamples.append({t, m_BytesReceived});
    // Dropping the oldest samples makes the speed an average over the recent ticks and not over
    // the whole transfer.
    while (m_SpeedSamples.size() > c_MaxSpeedSamples)
        m_SpeedSamples.removeFirst();
    if (m_SpeedSamples.size() > 1) {
        const qint64 dt = m_SpeedSamples.last().first - m_SpeedSamples.first().first;
        // Samples (1000 ms, 2000000) and (5000 ms, 10000000) give 8000000 * 1000 / 4000 = 2000000
        // B/s. Two samples with the same time are skipped to avoid dividing by zero.
        if (dt > 0)
            m_BytesPerSecond = (m_SpeedSamples.last().second - m_SpeedSamples.first().second) * 1000 / dt;
    }
    // 60000000 bytes left at 2000000 B/s give 30 s. A stalled link has speed 0 and yields -1,
    // unknown, not a division by zero.
    m_EtaSeconds = m_BytesPerSecond > 0 && m_BytesTotal > 0 ? (m_BytesTotal - m_BytesReceived) / m_BytesPerSecond : -1;
    emit notifyDownloadProgress(m_BytesReceived, m_BytesTotal, m_BytesPerSecond, m_EtaSeconds);
    if (t - m_LastProgressLog >= c_ProgressLogMs) {
        m_LastProgressLog = t;
        const double percent = m_BytesTotal > 0 ? double(m_BytesReceived) * 100.0 / double(m_BytesTotal) : 0.0;
        LOGI << QStringLiteral("Download progress: %1 / %2 MB (%3%, %4, ETA %5)")
                    .arg(FormatUtil::formatMegaBytes(m_BytesReceived), FormatUtil::formatMegaBytes(m_BytesTotal))
                    .arg(percent, 0, 'f', 1)
                    .arg(m_BytesPerSecond < 0 ? QStringLiteral("unknown") : FormatUtil::formatRate(m_BytesPerSecond))
                    .arg(m_EtaSeconds < 0 ? QStringLiteral("unknown") : QStringLiteral("%1 s").arg(m_EtaSeconds));
    }
    // The speed of the first seconds says little, so the warning waits for c_ProgressLogMs. It
    // comes once per download started by the user, since retries do not reset the flag.
    if (!m_SlowLinkDetected && t >= c_ProgressLogMs && m_EtaSeconds > c_SlowLinkEtaSeconds) {
        m_SlowLinkDetected = true;
        LOGW << QStringLiteral("Slow download link detected: %1, about %2 minutes remaining; download continues.")
                    .arg(FormatUtil::formatRate(m_BytesPerSecond))
                    .arg(m_EtaSeconds / 60);
        emit notifySlowDownload(m_EtaSeconds);
    }
}

void UpdateDownloader::republishProgress()
{
    // Sends the last known figures without taking a sample, so an extra call does not distort the
    // speed.
    if (isDownloadInProgress())
        emit notifyDownloadProgress(m_BytesReceived, m_BytesTotal, m_BytesPerSecond, m_EtaSeconds);
}

// ---- Recovery -----------------------------------------------------------

void UpdateDownloader::failDownloadKeepPartial(const QString& error)
{
    // The writer is stopped but the file stays, and the note added to the error says how much of
    // it can be used again.
    interruptWriter();
    emit notifyStopWorkerKeepFile();
    LOGE << error;
    enterFailedState(error + resumeNoteSuffix());
}

void UpdateDownloader::failRefreshedDownload(const QString& error)
{
    // A refresh can be answered after a cancel or a Wi-Fi loss has ended the download; that answer
    // must not fail it once more.
    if (m_State != RefreshingUrl)
        return;
    LOGE << "Download failed after URL refresh: " << error;
    enterFailedState(error);
}

void UpdateDownloader::startUrlRefreshCheck()
{
    m_RefreshCheckPending = true;
    // The reply overwrites m_FileName, so the old name is kept for the comparison in
    // resumeAfterUrlRefresh.
    m_FileNameBeforeRefresh = m_FileName;
    // The flag above is set before the request because handleCheckReply reads it to route the
    // answer. The start also fails when a check by the user is still in flight.
    if (!startCheckRequest()) {
        m_RefreshCheckPending = false;
        failRefreshedDownload(QStringLiteral("Could not refresh the download link. Please try again."));
    }
}

void UpdateDownloader::resumeAfterUrlRefresh()
{
    if (m_State != RefreshingUrl)
        return;
    // The same name means the partial file can be continued. If its content has changed, the new
    // checksum shows that in startFileDownload and the file is discarded there.
    if (m_FileName == m_FileNameBeforeRefresh) {
        LOGI << "Download URL refreshed; resuming download.";
        requestRestart();
        return;
    }
    failRefreshedDownload(
        QStringLiteral("A different update version is now available. Please check for updates again."));
}

QString UpdateDownloader::resumeNoteSuffix() const
{
    const qint64 size = partialFileSize();
    // 250 of 1000 bytes give "25%", rounded down. With no partial file or no known size the note
    // is empty.
    if (size >= 1 && m_ExpectedSize >= 1)
        return QStringLiteral("\n\nThe downloaded portion was saved; pressing Download again will resume from %1%.")
            .arg(size * 100 / m_ExpectedSize);
    return QString();
}

void UpdateDownloader::setupWifiWatcher()
{
    WifiManager* wifi = UpdateServices::Instance()->wifiManager();
    if (!wifi) {
        LOGW << "WifiManager unavailable; Wi-Fi loss detection disabled for this download.";
        return;
    }
    // This runs for each attempt while the connections survive a retry; without the disconnect a
    // handler would be called several times per signal.
    disconnect(wifi, nullptr, this, nullptr);
    connect(wifi, &WifiManager::stationDisconnected, this, &UpdateDownloader::handleWifiDisconnected);
    connect(wifi, &WifiManager::stationConnected, this, &UpdateDownloader::handleWifiReconnected);
    // Remembered because the service may return a different manager, or none, when the watcher is
    // taken down.
    m_WatchedWifi = wifi;
}

void UpdateDownloader::teardownWifiWatcher()
{
    // A grace period still running must not fail a download that has already ended.
    m_WifiLossTimer.stop();
    if (WifiManager* wifi = UpdateServices::Instance()->wifiManager())
        disconnect(wifi, nullptr, this, nullptr);
    if (m_WatchedWifi)
        disconnect(m_WatchedWifi, nullptr, this, nullptr);
    m_WatchedWifi = nullptr;
}

void UpdateDownloader::handleWifiDisconnected(const WifiBss& bss)
{
    // A second disconnect within the grace period does not prolong it.
    if (!isDownloadInProgress() || m_WifiLossTimer.isActive())
        return;
    LOGW << QStringLiteral("Wi-Fi disconnected from '%1' during download; aborting in %2 s unless it reconnects.")
                .arg(bss.getSsid())
                .arg(c_WifiGraceMs / 1000);
    m_WifiLossTimer.start();
}

void UpdateDownloader::handleWifiReconnected(const WifiBss&)
{
    if (!m_WifiLossTimer.isActive())
        return;
    m_WifiLossTimer.stop();
    LOGI << "Wi-Fi reconnected within the grace period; download continues.";
}

void UpdateDownloader::handleWifiLossTimeout()
{
    if (!isDownloadInProgress())
        return;
    WifiManager* wifi = UpdateServices::Instance()->wifiManager();
    // The link may be back without its signal having been seen; a non-empty SSID lets the download
    // go on.
    if (wifi && !wifi->getConnectedBssid().getSsid().isEmpty())
        return;
    LOGW << "Wi-Fi disconnected during download; aborting.";
    m_RestartPending = false;
    if (m_State == Downloading) {
        // Failed is set before the abort so that the writer's stop report finds no Canceling state
        // and is not announced as a cancel. In the recovery states there is no transfer to abort.
        m_State = Failed;
        abortActiveTransfer();
    }
    enterFailedState(QStringLiteral("Wi-Fi was disconnected during download.%1").arg(resumeNoteSuffix()));
}

void UpdateDownloader::setupUsbWatcher()
{
    UpdateServices* services = UpdateServices::Instance();
    // Removes the connection of an earlier attempt, so that one unplugging is handled once.
    disconnect(services, &UpdateServices::usbStateChanged, this, nullptr);
    connect(services, &UpdateServices::usbStateChanged, this, &UpdateDownloader::handleUsbStateChanged);
    m_UsbWatched = true;
}

void UpdateDownloader::teardownUsbWatcher()
{
    if (!m_UsbWatched)
        return;
    m_UsbWatched = false;
    disconnect(UpdateServices::Instance(), &UpdateServices::usbStateChanged, this, nullptr);
}

void UpdateDownloader::handleUsbStateChanged(bool attached)
{
    // Between attempts a missing drive is noticed by startFileDownload, which looks up the mount
    // point again.
    if (attached || m_State != Downloading)
        return;
    LOGW << "USB disconnected during download; aborting.";
    // As with Wi-Fi, the state changes first so that the writer's answer stays silent. The message
    // has no resume note, because the partial file left with the drive.
    m_State = Failed;
    abortActiveTransfer();
    enterFailedState(QStringLiteral("USB drive was disconnected during download."));
}
