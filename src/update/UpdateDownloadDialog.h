// Offers a found update for download onto the USB drive and follows the
// download: size, speed and time left, the retrying, verifying and
// slow-link phases. During a download only Hide (the download goes on) and
// Cancel leave it; after Cancel it waits for the downloader's report, and
// closes by itself if none comes within c_CancelWaitMs, so that a writer
// stuck on a dying drive cannot trap the user.
#pragma once

#include "dialogs/BaseDialog.h"

#include <QTimer>

class BasePushButton;
class QLabel;
class QProgressBar;
class UpdateDownloader;

class UpdateDownloadDialog : public BaseDialog {
    Q_OBJECT

public:
    static constexpr int c_CancelWaitMs = 20000;

    UpdateDownloadDialog(const QString& version, UpdateDownloader* downloader, QWidget* parent);

    void enterDownloadingState();

    // For tests: the labels and buttons as the user sees them.
    QLabel* usbLabel() const { return m_UsbLabel; }
    QLabel* statusLabel() const { return m_StatusLabel; }
    QLabel* slowLabel() const { return m_SlowLabel; }
    QProgressBar* progressBar() const { return m_ProgressBar; }
    BasePushButton* downloadButton() const { return m_DownloadButton; }
    BasePushButton* hideButton() const { return m_HideButton; }
    BasePushButton* cancelButton() const { return m_CancelButton; }
    bool isDownloading() const { return m_Downloading; }
    void setCancelWaitMs(int ms) { m_CancelWait.setInterval(ms); }

public slots:
    void handleDownloadClicked();
    void handleHideClicked();
    void handleCancelClicked();
    void handleProgress(qint64 bytesReceived, qint64 bytesTotal, qint64 bytesPerSecond, qint64 etaSeconds);
    void handleSlowDownload(qint64 etaSeconds);
    void handleDownloadRetrying();
    void handleComplete(const QString& filePath);
    void handleFailed(const QString& error);
    void handleCanceled();
    void handleVerifying();
    void handleUsbStateChanged(bool attached);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void showDownloadingView();
    void closeByItself();

    UpdateDownloader* m_Downloader;
    QLabel* m_UsbLabel;
    QLabel* m_StatusLabel;
    QLabel* m_SlowLabel;
    QProgressBar* m_ProgressBar;
    BasePushButton* m_DownloadButton;
    BasePushButton* m_HideButton;
    BasePushButton* m_CancelButton;
    bool m_CloseAllowed = false;
    bool m_Downloading = false;
    QTimer m_CancelWait;
};
