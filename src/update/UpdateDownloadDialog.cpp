/*
 * Turns the downloader's signals into label texts and a progress bar, and the buttons into calls
 * on the downloader. Two flags decide whether the window may close: m_Downloading holds it open,
 * and m_CloseAllowed lets a single close through in spite of that. The final reports (complete,
 * failed, canceled) and the timeout after Cancel meet in closeByItself. A dialog made while a
 * download is already running has to be brought up to date with enterDownloadingState.
 */
#include "update/UpdateDownloadDialog.h"

#include "core/Log.h"
#include "fileoperations/UsbUtil.h"
#include "settings/Settings.h"
#include "update/FormatUtil.h"
#include "update/UpdateDownloader.h"
#include "update/UpdateServices.h"
#include "widgets/KeypadButtons.h"
#include "widgets/OutsideTextLabel.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>

UpdateDownloadDialog::UpdateDownloadDialog(const QString& version, UpdateDownloader* downloader, QWidget* parent)
    : BaseDialog(QStringLiteral("Software Update"), BaseDialog::Centered, parent)
    , m_Downloader(downloader)
    , m_UsbLabel(new QLabel(this))
    , m_StatusLabel(new QLabel(this))
    , m_SlowLabel(new QLabel(QStringLiteral("Slow connection detected. The download will continue but may take "
                                            "several hours. You can hide this window and keep using the system."),
                             this))
    , m_ProgressBar(new QProgressBar(this))
    , m_DownloadButton(new BasePushButton(QStringLiteral("Download"), this))
    , m_HideButton(new BasePushButton(QStringLiteral("Hide"), this))
    , m_CancelButton(new BasePushButton(QStringLiteral("Cancel"), this))
{
    setObjectName(QStringLiteral("UpdateDownloadDialog"));
    connect(downloader, &UpdateDownloader::notifyDownloadProgress, this, &UpdateDownloadDialog::handleProgress);
    connect(downloader, &UpdateDownloader::notifySlowDownload, this, &UpdateDownloadDialog::handleSlowDownload);
    connect(downloader, &UpdateDownloader::notifyDownloadRetrying, this, &UpdateDownloadDialog::handleDownloadRetrying);
    connect(downloader, &UpdateDownloader::notifyDownloadComplete, this, &UpdateDownloadDialog::handleComplete);
    connect(downloader, &UpdateDownloader::notifyDownloadFailed, this, &UpdateDownloadDialog::handleFailed);
    // The signal's flag for a kept partial file makes no difference here and is dropped.
    connect(downloader, &UpdateDownloader::notifyDownloadCanceled, this, [this](bool) { handleCanceled(); });
    connect(downloader, &UpdateDownloader::notifyVerifyingDownload, this, &UpdateDownloadDialog::handleVerifying);

    auto* form = new QFormLayout;
    QString current;
    // The announced version is the update service's text.
    QLabel* intro;
    if (Settings::Instance()->get(SettingName::QuellmarVersion, current)) {
        intro =
            new OutsideTextLabel(QStringLiteral("Version %1 is available.\nCurrent version: %2\n\nA USB drive must be "
                                                "connected to download the update.")
                                     .arg(version, current),
                                 this);
    } else {
        LOGE << "Failed to read QuellmarVersion setting!";
        intro = new OutsideTextLabel(
            QStringLiteral("Version %1 is available.\n\nA USB drive must be connected to download the update.")
                .arg(version),
            this);
    }
    intro->setWordWrap(true);
    form->addRow(intro);
    form->addRow(m_UsbLabel);
    m_StatusLabel->hide();
    form->addRow(m_StatusLabel);
    // The bar counts in thousandths, matching the factor 1000 in handleProgress.
    m_ProgressBar->setRange(0, 1000);
    m_ProgressBar->setValue(0);
    m_ProgressBar->setTextVisible(false);
    m_ProgressBar->hide();
    form->addRow(m_ProgressBar);
    m_SlowLabel->setWordWrap(true);
    m_SlowLabel->setStyleSheet(QStringLiteral("color: orange;"));
    m_SlowLabel->hide();
    form->addRow(m_SlowLabel);
    form->addRow(m_DownloadButton);
    m_HideButton->setEnabled(false);
    form->addRow(m_HideButton);
    form->addRow(m_CancelButton);
    connect(m_DownloadButton, &QPushButton::clicked, this, &UpdateDownloadDialog::handleDownloadClicked);
    connect(m_HideButton, &QPushButton::clicked, this, &UpdateDownloadDialog::handleHideClicked);
    connect(m_CancelButton, &QPushButton::clicked, this, &UpdateDownloadDialog::handleCancelClicked);
    addToContentLayout(form);
    setBackButtonVisible(false);

    // The fallback for a Cancel that gets no answer; handleCancelClicked starts it and
    // closeByItself stops it.
    m_CancelWait.setSingleShot(true);
    m_CancelWait.setInterval(c_CancelWaitMs);
    connect(&m_CancelWait, &QTimer::timeout, this, [this] {
        LOGW << "No report from the downloader after Cancel; closing the download dialog.";
        closeByItself();
    });

    connect(UpdateServices::Instance(), &UpdateServices::usbStateChanged, this,
            &UpdateDownloadDialog::handleUsbStateChanged);
    // The signal alone would leave the label empty until the next change, so the present state is
    // applied once by hand.
    handleUsbStateChanged(UsbUtil::isUsbAttached());
}

void UpdateDownloadDialog::handleUsbStateChanged(bool attached)
{
    if (attached) {
        // Light green and light red: on the dialogs' grey the plain colours
        // read at 2:1.
        m_UsbLabel->setText(QStringLiteral("USB drive detected."));
        m_UsbLabel->setStyleSheet(QStringLiteral("color: #7ddc7d;"));
    } else {
        m_UsbLabel->setText(QStringLiteral("No USB drive detected. Please insert a USB drive."));
        m_UsbLabel->setStyleSheet(QStringLiteral("color: #ff9999;"));
    }
    // During a download the button stays disabled even if a drive is plugged in again, so no
    // second start can be clicked.
    if (!m_Downloading)
        m_DownloadButton->setEnabled(attached);
}

void UpdateDownloadDialog::showDownloadingView()
{
    m_Downloading = true;
    m_DownloadButton->setEnabled(false);
    m_HideButton->setEnabled(true);
    // The Download button has just been disabled and cannot hold the focus any longer.
    m_CancelButton->setFocus(Qt::OtherFocusReason);
    m_StatusLabel->setText(QStringLiteral("Downloading update..."));
    m_StatusLabel->show();
    m_ProgressBar->show();
}

void UpdateDownloadDialog::handleDownloadClicked()
{
    // The view changes before the call because downloadLatest can fail at once, for instance
    // without a drive, and handleFailed then closes the dialog from inside it. The other order
    // would set m_Downloading again on a dialog that is already closed.
    showDownloadingView();
    m_Downloader->downloadLatest();
    adjustSize();
}

void UpdateDownloadDialog::enterDownloadingState()
{
    showDownloadingView();
    if (m_Downloader->isSlowLinkDetected())
        m_SlowLabel->show();
    // Order matters: the republished figures write a "Downloading..." text, which the verifying or
    // retrying text must then replace.
    m_Downloader->republishProgress();
    if (m_Downloader->isVerifying())
        handleVerifying();
    else if (m_Downloader->isRecovering())
        handleDownloadRetrying();
    adjustSize();
}

void UpdateDownloadDialog::handleProgress(qint64 bytesReceived, qint64 bytesTotal, qint64 bytesPerSecond,
                                          qint64 etaSeconds)
{
    if (bytesTotal <= 0) {
        // A range of 0 to 0 makes QProgressBar show a busy animation, for a total that is not
        // known.
        m_ProgressBar->setRange(0, 0);
    } else {
        m_ProgressBar->setRange(0, 1000);
        // 300 of 1200 bytes gives 250, a quarter of the bar. The bound keeps the value inside the
        // range if more arrives than the total says.
        m_ProgressBar->setValue(int(qBound<qint64>(0, bytesReceived * 1000 / bytesTotal, 1000)));
    }
    QString speed;
    // Negative figures mean "not known yet". A stalled link has rate 0 and no time left, so it
    // shows the rate alone.
    if (bytesPerSecond < 0)
        speed = QStringLiteral("Estimating download speed...");
    else if (etaSeconds < 0)
        speed = FormatUtil::formatRate(bytesPerSecond);
    else
        speed = QStringLiteral("%1, %2").arg(FormatUtil::formatRate(bytesPerSecond), FormatUtil::formatEta(etaSeconds));
    if (bytesTotal <= 0)
        m_StatusLabel->setText(QStringLiteral("Downloading...\n%1").arg(speed));
    else
        m_StatusLabel->setText(
            QStringLiteral("Downloading... %1 / %2 MB\n%3")
                .arg(FormatUtil::formatMegaBytes(bytesReceived), FormatUtil::formatMegaBytes(bytesTotal), speed));
}

void UpdateDownloadDialog::handleSlowDownload(qint64)
{
    // Nothing hides this label again; it stays for the life of the dialog, which has to grow to
    // fit it.
    m_SlowLabel->show();
    adjustSize();
}

void UpdateDownloadDialog::handleDownloadRetrying()
{
    // The next progress report overwrites this text, so no handler is needed for the end of the
    // interruption.
    m_StatusLabel->setText(QStringLiteral("Connection interrupted...\nRetrying..."));
}

void UpdateDownloadDialog::handleVerifying()
{
    m_StatusLabel->setText(QStringLiteral("Verifying download..."));
    // Hashing reports no progress, so the bar goes busy instead of standing still at its last
    // value.
    m_ProgressBar->setRange(0, 0);
}

void UpdateDownloadDialog::closeByItself()
{
    // A timer left running would close the dialog a second time later on.
    m_CancelWait.stop();
    m_CloseAllowed = true;
    m_Downloading = false;
    close();
}

void UpdateDownloadDialog::handleComplete(const QString& filePath)
{
    LOGD << QStringLiteral("Download of %1 successful.").arg(filePath);
    closeByItself();
}

void UpdateDownloadDialog::handleFailed(const QString& error)
{
    LOGE << QStringLiteral("Update download failed: %1").arg(error);
    closeByItself();
}

void UpdateDownloadDialog::handleCanceled()
{
    LOGD << "Update download cancelled.";
    closeByItself();
}

void UpdateDownloadDialog::handleHideClicked()
{
    if (!m_Downloading)
        return;
    // m_Downloading stays true and the downloader is not told, so the transfer goes on without the
    // window. closeEvent uses the permission up.
    m_CloseAllowed = true;
    close();
}

void UpdateDownloadDialog::handleCancelClicked()
{
    if (!m_Downloading) {
        close();
        return;
    }
    m_CancelButton->setEnabled(false);
    m_HideButton->setEnabled(false);
    // Both buttons that could hold the focus are disabled now, so the dialog takes it itself.
    setFocus(Qt::OtherFocusReason);
    m_StatusLabel->setText(QStringLiteral("Canceling..."));
    // The timer starts before the call because cancelDownload can report at once while a retry is
    // pending. closeByItself then stops it; started afterwards, it would run on behind a closed
    // dialog.
    m_CancelWait.start();
    m_Downloader->cancelDownload();
}

void UpdateDownloadDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // During a download Escape is swallowed and not passed to the base class, so it can
        // neither cancel nor close; otherwise it acts as Cancel.
        event->accept();
        if (!m_Downloading)
            handleCancelClicked();
        return;
    }
    BaseDialog::keyPressEvent(event);
}

void UpdateDownloadDialog::closeEvent(QCloseEvent* event)
{
    if (!m_Downloading || m_CloseAllowed) {
        // The permission is good for one close, so a dialog shown again during the same download
        // is held open as before.
        m_CloseAllowed = false;
        BaseDialog::closeEvent(event);
        return;
    }
    event->ignore();
}

void UpdateDownloadDialog::showEvent(QShowEvent* event)
{
    BaseDialog::showEvent(event);
    // With no drive attached the Download button is disabled and could not take the focus.
    if (m_DownloadButton->isEnabled())
        m_DownloadButton->setFocus(Qt::OtherFocusReason);
    else
        m_CancelButton->setFocus(Qt::OtherFocusReason);
}
