// The one client of the cloud update service. The check posts the unit's
// serial, model and running version and keeps what the reply announces
// (version, archive name, URL, SHA-256 digest, size). The download fetches
// that archive onto the USB drive into a ".partial" file, resumes it with a
// byte range, hands every block to a DownloadWriteWorker on its own thread,
// reports progress once a second and lets the writer verify and rename the
// file. Transient network errors are retried three times 5 s apart, a link
// the server rejects (403, 416) is refreshed once through a new check, a
// Wi-Fi loss gets 10 s of grace and a removed drive ends the download;
// every budget comes back with each byte no earlier attempt had reached.
//
// Every requested download ends with exactly one of notifyDownloadComplete,
// notifyDownloadFailed or notifyDownloadCanceled, followed by
// notifyDownloadStateChanged(false). Everything but the writer runs on the
// GUI thread.
//
// The archive is not signed: the digest the service announces protects
// against a damaged transfer, not against a forged service.
#pragma once

#include "core/ClockTimer.h"
#include "update/DownloadWriteWorker.h"

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QTimer>
#include <QVector>

class QNetworkAccessManager;
class WifiBss;

class UpdateDownloader : public QObject {
    Q_OBJECT

public:
    enum DownloadState {
        Idle = 0,
        Downloading = 1,
        RefreshingUrl = 2,
        WaitingRetry = 3,
        Canceling = 4,
        Failed = 5,
        Finished = 6
    };
    Q_ENUM(DownloadState)

    static constexpr int c_RequestTimeoutMs = 30000;
    // The check's reply is one small JSON object (version, file name, URL,
    // checksum, size); one past this size, or not finished this long after
    // the request, is aborted and fails the check.
    static constexpr qint64 c_MaxCheckReplyBytes = 64 * 1024;
    static constexpr int c_CheckReplyTimeoutMs = 60000;
    static constexpr int c_MaxRetries = 3;
    static constexpr int c_RetryDelayMs = 5000;
    static constexpr int c_WifiGraceMs = 10000;
    static constexpr int c_ProgressTickMs = 1000;
    static constexpr int c_MaxSpeedSamples = 31;
    static constexpr qint64 c_ProgressLogMs = 30000;
    static constexpr qint64 c_SlowLinkEtaSeconds = 3600;
    // The largest "size" taken: 2^53 bytes, the last integer a JSON number
    // (a double) holds exactly.
    static constexpr double c_MaxAnnouncedSize = 9007199254740992.0;

    explicit UpdateDownloader(QObject* parent = nullptr);
    ~UpdateDownloader() override;

    DownloadState getDownloadState() const { return m_State; }
    bool isDownloadInProgress() const;
    bool isRecovering() const;
    bool isVerifying() const { return m_Verifying; }
    bool isSlowLinkDetected() const { return m_SlowLinkDetected; }
    void republishProgress();

    // The announcement of the last reply that carried one.
    QString updateVersion() const { return m_UpdateVersion; }
    QString fileName() const { return m_FileName; }
    QString downloadUrl() const { return m_DownloadUrl; }
    QString expectedChecksum() const { return m_ExpectedChecksum; }
    qint64 expectedSize() const { return m_ExpectedSize; }

    // Whether an announced archive name can be used as it stands: a plain
    // name (no folder part, no "..", no control characters) ending in ".tar".
    static bool isPlainArchiveName(const QString& name);

    // The delays of the recovery, shortened by tests that would otherwise
    // wait out the 5 s retry and the 10 s Wi-Fi grace.
    void setRetryDelayMs(int ms) { m_RetryDelayMs = ms; }
    void setWifiGraceMs(int ms) { m_WifiLossTimer.setInterval(ms); }

public slots:
    bool checkForUpdate();
    void downloadLatest();
    void cancelDownload();

signals:
    void notifyUpdateAvailable(const QString& version);
    void notifyNoUpdateAvailable();
    void notifyCheckFailed(const QString& error);
    void notifyDownloadProgress(qint64 bytesReceived, qint64 bytesTotal, qint64 bytesPerSecond, qint64 etaSeconds);
    void notifySlowDownload(qint64 etaSeconds);
    void notifyDownloadRetrying();
    void notifyDownloadComplete(const QString& filePath);
    void notifyDownloadFailed(const QString& error);
    void notifyDownloadCanceled(bool partialKept);
    void notifyVerifyingDownload();
    void notifyDataReady(const QByteArray& data);
    void notifyStopWorkerKeepFile();
    void notifyTruncateWorkerFile();
    void notifyFinalizeWorker(const QString& expectedChecksum);
    void notifyDownloadStateChanged(bool downloading);

private slots:
    // The check's reply, finished.
    void handleCheckReply(QNetworkReply* reply);
    void handleDownloadReplyFinished();
    void handleDownloadMetaData();
    void handleReplyProgress(qint64 bytesReceived, qint64 bytesTotal);
    void handleProgressTick();
    void handleWifiDisconnected(const WifiBss& bss);
    void handleWifiReconnected(const WifiBss& bss);
    void handleWifiLossTimeout();
    void handleWriteFinished(const QString& path);
    void handleWriteFailed(const QString& error);
    void handleWriteCanceled();

private:
    bool startCheckRequest();
    void failCheck(bool refresh, const QString& error);

    void requestRestart();
    void startFileDownload();
    void teardownReply();
    void abortActiveTransfer();
    void enterFailedState(const QString& error);
    void cleanupWriteThread();
    void handleThreadFinished(QThread* thread);
    void handleReadyRead();
    // Hands the body's bytes to the writer up to the announced size; more
    // ends the download. False when it ended it.
    bool acceptBody(QByteArray bytes);
    void failOversized();
    void handleUsbStateChanged(bool attached);
    void handleRetryTimeout();
    void failWith(const QString& error);
    void interruptWriter();
    qint64 partialFileSize() const;

    void startProgressTracking();
    void stopProgressTracking();

    void setupWifiWatcher();
    void teardownWifiWatcher();
    void setupUsbWatcher();
    void teardownUsbWatcher();
    void failDownloadKeepPartial(const QString& error);
    // Retries a cut transfer with resume while the budget lasts, else fails
    // keeping the partial file; dropQueued stops the writer before the
    // blocks still queued for it.
    void retryOrFail(const QString& reason, bool dropQueued);
    void failRefreshedDownload(const QString& error);
    void startUrlRefreshCheck();
    void resumeAfterUrlRefresh();
    QString resumeNoteSuffix() const;

    QNetworkAccessManager* network();

    QNetworkAccessManager* m_Network = nullptr;
    bool m_CheckInFlight = false;
    QString m_UpdateVersion;
    QString m_FileName;
    QString m_DownloadUrl;
    QString m_ExpectedChecksum;
    qint64 m_ExpectedSize = -1;
    // Guarded: both delete themselves once the thread has finished, which
    // may come before the downloader hears of it.
    QPointer<DownloadWriteWorker> m_Writer;
    QPointer<QThread> m_WriterThread;
    QNetworkReply* m_DownloadReply = nullptr;
    DownloadState m_State = Idle;
    QString m_PartialPath;
    QString m_PartialChecksum;
    bool m_Verifying = false;
    bool m_RestartPending = false;
    bool m_AcceptingData = false;
    QTimer m_WifiLossTimer;
    QTimer m_ProgressTimer;
    QElapsedTimer m_TransferClock;
    QVector<QPair<qint64, qint64>> m_SpeedSamples;
    qint64 m_ResumeOffset = 0;
    qint64 m_BytesReceived = 0;
    qint64 m_BodyBytes = 0; // of this request's body handed to the writer
    qint64 m_BytesTotal = -1;
    qint64 m_BytesPerSecond = -1;
    qint64 m_EtaSeconds = -1;
    qint64 m_LastProgressLog = 0;
    qint64 m_HighWaterMark = 0;
    bool m_SlowLinkDetected = false;
    bool m_UrlRefreshTried = false;
    bool m_RefreshCheckPending = false;
    QString m_FileNameBeforeRefresh;
    int m_RetryCount = 0;
    int m_RetryDelayMs = c_RetryDelayMs;
    ClockTimer m_RetryTimer; // on the process clock: tests move time on instead of waiting
    // The Wi-Fi manager whose signals reach the downloader while a transfer runs.
    QPointer<QObject> m_WatchedWifi;
    bool m_UsbWatched = false;
};
