/*
 * Turns the downloader's signals and the unit's state changes into a queue of message boxes, shown
 * one at a time when the unit can take them. A check is tagged with its source, and the tag
 * decides whether its result is shown and in which system states. Results enter through
 * enqueuePopup, and drainPendingPopups takes them off the front as long as canShowPopupNow agrees.
 * A finished archive that is not installed at once is remembered in Settings and offered again
 * through the same queue. A blocked popup simply stays queued until the next drain, which a new
 * popup, a system state change or an attached USB drive brings about.
 */
#include "update/UpdateFlowController.h"

#include "core/Log.h"
#include "dialogs/StaticMessageBox.h"
#include "settings/Settings.h"
#include "sighandler/SigHandler.h"
#include "update/UpdateDownloadDialog.h"
#include "update/UpdateDownloader.h"
#include "update/UpdateServices.h"
#include "update/UpgradeDiff.h"

#include <QFileInfo>
#include <QTimer>
#include <QWidget>

namespace {

constexpr SettingKey c_PendingSetting = SettingName::UpdateDeferredInstallPending;
constexpr SettingKey c_PathSetting = SettingName::UpdateDeferredInstallPath;
const QString c_Title = QStringLiteral("Software Update");

} // namespace

// The downloader must be non-null, as later calls go straight through the stored pointer. The
// deferred state is loaded here so that a declined installation from an earlier run is known
// before the first state change or check result arrives.
UpdateFlowController::UpdateFlowController(UpdateDownloader* downloader, QWidget* dialogParent, QObject* parent)
    : QObject(parent)
    , m_downloader(downloader)
    , m_dialogParent(dialogParent)
{
    connect(downloader, &UpdateDownloader::notifyUpdateAvailable, this, &UpdateFlowController::handleUpdateAvailable);
    connect(downloader, &UpdateDownloader::notifyNoUpdateAvailable, this,
            &UpdateFlowController::handleNoUpdateAvailable);
    connect(downloader, &UpdateDownloader::notifyCheckFailed, this, &UpdateFlowController::handleCheckFailed);
    connect(downloader, &UpdateDownloader::notifyDownloadComplete, this, &UpdateFlowController::handleDownloadComplete);
    connect(downloader, &UpdateDownloader::notifyDownloadFailed, this, &UpdateFlowController::handleDownloadFailed);
    connect(downloader, &UpdateDownloader::notifyDownloadCanceled, this, &UpdateFlowController::handleDownloadCanceled);
    loadDeferredInstallPending();
}

UpdateDownloadDialog* UpdateFlowController::downloadDialog() const
{
    return m_downloadDialog;
}

// ---- Checks -------------------------------------------------------------

void UpdateFlowController::requestAutoCheck()
{
    if (m_autoCheckDone) {
        LOGD << "Auto update check already performed this session; ignoring.";
        return;
    }
    // Set before the request, so an automatic check that is suppressed or rejected still uses up
    // the session's single attempt.
    m_autoCheckDone = true;
    startCheck(Auto);
}

void UpdateFlowController::requestManualCheck()
{
    startCheck(Manual);
}

// Allows one check at a time, because the result signals carry no source: the single m_checkSource
// is what ties a reply to its request, and None means that no check is open.
void UpdateFlowController::startCheck(CheckSource source)
{
    // While a download runs, a manual request asks for its dialog instead of a new check. The flag
    // is acted on by handleSystemStateChanged at the next change into Normal, not here.
    if (source == Manual && m_downloader->isDownloadInProgress()) {
        m_reopenDownloadDialog = true;
        return;
    }
    if (m_checkSource != None) {
        LOGW << "Update check already in progress; suppressing duplicate request.";
        return;
    }
    // Must be set before checkForUpdate, so that a result signalled from within that call already
    // finds its source.
    m_checkSource = source;
    if (!m_downloader->checkForUpdate()) {
        LOGW << "Downloader rejected the check request; resetting check source.";
        // A rejected request is treated as bringing no result, so nothing else would release the
        // slot and every later check would be suppressed as a duplicate.
        m_checkSource = None;
        if (source == Manual)
            enqueuePopup(CheckFailed, QStringLiteral("Could not start the update check. Please try again in a moment."),
                         QString(), Manual, true);
    }
}

// Reads and clears in one step. Each result handler calls it first, ahead of its early returns, so
// the next check is possible whichever way the result is handled.
UpdateFlowController::CheckSource UpdateFlowController::consumeCheckSource()
{
    const CheckSource source = m_checkSource;
    m_checkSource = None;
    return source;
}

void UpdateFlowController::handleUpdateAvailable(const QString& version)
{
    const CheckSource source = consumeCheckSource();
    // An archive waiting for installation takes precedence over a new download. A manual check
    // offers that archive, unless such an offer is already queued; an automatic one stays silent
    // and leaves it to the reminder.
    if (m_deferredInstallPending) {
        LOGI << "Update already downloaded and pending install; skipping download prompt.";
        if (source == Manual && !hasPendingPopupOfType(DeferredInstall))
            enqueuePopup(DeferredInstall, QString(), m_deferredInstallPath, Manual, true);
        return;
    }
    if (source == Auto) {
        if (m_autoPromptShown) {
            LOGI << "Update dialog already shown this session; suppressing duplicate.";
            return;
        }
        m_autoPromptShown = true;
    }
    enqueuePopup(UpdateAvailable, version, QString(), source, true);
}

void UpdateFlowController::handleNoUpdateAvailable()
{
    if (consumeCheckSource() == Manual)
        enqueuePopup(NoUpdate, QString(), QString(), Manual, true);
}

void UpdateFlowController::handleCheckFailed(const QString& error)
{
    const CheckSource source = consumeCheckSource();
    LOGE << "Update check failed: " << error;
    if (source == Manual)
        enqueuePopup(CheckFailed, error, QString(), Manual, true);
}

// ---- Download results ---------------------------------------------------
// Deferred to a later pass of the loop, after the downloader has finished
// handling its own signal.

void UpdateFlowController::handleDownloadComplete(const QString& filePath)
{
    // The path is captured by value because the signal's reference may be gone when the timer
    // fires. With this as context object, the call is dropped if the controller has been destroyed
    // by then. Source None lets the popup appear only in Normal.
    QTimer::singleShot(0, this, [this, filePath] { enqueuePopup(DownloadComplete, QString(), filePath, None, true); });
}

void UpdateFlowController::handleDownloadFailed(const QString& error)
{
    QTimer::singleShot(0, this, [this, error] { enqueuePopup(DownloadFailed, error, QString(), None, true); });
}

void UpdateFlowController::handleDownloadCanceled(bool partialKept)
{
    // Manual is passed so that the note may also appear in Menu. A cancel that kept nothing has no
    // resume to announce and shows no popup.
    QTimer::singleShot(0, this, [this, partialKept] {
        if (partialKept)
            enqueuePopup(DownloadCanceled, QString(), QString(), Manual, true);
    });
}

// ---- Popup queue --------------------------------------------------------

void UpdateFlowController::enqueuePopup(PendingPopupType type, const QString& text, const QString& filePath,
                                        CheckSource source, bool drainNow)
{
    m_pendingPopups.append({type, text, filePath, source});
    if (drainNow)
        drainPendingPopups();
}

// Only the front entry is tested, so order is kept: a DownloadFailed with source None, queued in
// Menu, also holds back a manual NoUpdate behind it until Normal. The test is repeated after each
// popup, since an answer can change the conditions: Yes to UpdateAvailable opens the download
// dialog, which stops the loop.
void UpdateFlowController::drainPendingPopups()
{
    while (!m_pendingPopups.isEmpty() && canShowPopupNow(m_pendingPopups.first())) {
        // Copied and removed before it is shown, so a drain entered again while the box is open
        // cannot show the same popup twice.
        const PendingPopup popup = m_pendingPopups.takeFirst();
        processPopup(popup);
    }
}

// A visible download dialog or a manual recording blocks every popup. Otherwise Normal admits all
// sources and Menu only Manual ones: in Menu a manual CheckFailed appears, while an automatic
// UpdateAvailable waits.
bool UpdateFlowController::canShowPopupNow(const PendingPopup& popup) const
{
    if (m_downloadDialog && m_downloadDialog->isVisible())
        return false;
    if (!(m_systemState == Quellmar::Normal || (popup.source == Manual && m_systemState == Quellmar::Menu)))
        return false;
    return !UpdateServices::Instance()->isManualRecording();
}

bool UpdateFlowController::hasPendingPopupOfType(PendingPopupType type) const
{
    for (const PendingPopup& popup : m_pendingPopups)
        if (popup.type == type)
            return true;
    return false;
}

void UpdateFlowController::processPopup(const PendingPopup& popup)
{
    switch (popup.type) {
    case UpdateAvailable:
        // The version is the update service's text.
        if (StaticMessageBox::showMessageBox(
                StaticMessageBox::Question, c_Title,
                QStringLiteral("Version %1 is available.\n\nDo you want to download it now?").arg(popup.text),
                StaticMessageBox::Buttons(StaticMessageBox::Yes | StaticMessageBox::No), StaticMessageBox::No,
                m_dialogParent, StaticMessageBox::OutsideText) == StaticMessageBox::Yes)
            createUpdateDownloadDialog(popup.text);
        return;
    case NoUpdate:
        StaticMessageBox::showInformation(c_Title, QStringLiteral("Your software is up to date."), m_dialogParent);
        return;
    // A failure's text may carry the server's or the network's words.
    case CheckFailed:
        StaticMessageBox::showMessageBox(StaticMessageBox::Critical, QStringLiteral("Update Check Failed"), popup.text,
                                         StaticMessageBox::Ok, StaticMessageBox::NoButton, m_dialogParent,
                                         StaticMessageBox::OutsideText);
        return;
    case DownloadFailed:
        StaticMessageBox::showMessageBox(StaticMessageBox::Critical, QStringLiteral("Download Failed"), popup.text,
                                         StaticMessageBox::Ok, StaticMessageBox::NoButton, m_dialogParent,
                                         StaticMessageBox::OutsideText);
        return;
    case DownloadCanceled:
        StaticMessageBox::showInformation(
            c_Title,
            QStringLiteral("Download stopped. The downloaded portion was kept on the USB drive and the download will "
                           "resume from where it stopped next time."),
            m_dialogParent);
        return;
    case DownloadComplete:
    case DeferredInstall: {
        if (popup.filePath.isEmpty()) {
            LOGE << "Deferred install prompt has no file path.";
            setDeferredInstallPending(false, QString());
            return;
        }
        // Checked at display time because loading accepts a path whose drive is not mounted yet.
        // For DownloadComplete the check is left to installNow.
        if (popup.type == DeferredInstall && !QFileInfo::exists(popup.filePath)) {
            LOGW << QStringLiteral("Deferred install file no longer exists: %1; clearing state.").arg(popup.filePath);
            setDeferredInstallPending(false, QString());
            return;
        }
        const QString question = popup.type == DownloadComplete
            ? QStringLiteral("Download finished.\n\nInstall now?")
            : QStringLiteral("A downloaded update is ready to install.\n\nInstall now?");
        const int answer = StaticMessageBox::showQuestion(
            c_Title, question, m_dialogParent, StaticMessageBox::Buttons(StaticMessageBox::Yes | StaticMessageBox::No),
            StaticMessageBox::No);
        if (answer == StaticMessageBox::Yes) {
            // Cleared before installing, since installNow may reboot the unit; a flag still stored
            // would bring the reminder back after the restart.
            setDeferredInstallPending(false, QString());
            installNow(popup.filePath);
        } else {
            // No keeps the archive on offer, and this also holds when the question was itself a
            // reminder. m_deferredReminderShown is left as it is, so a reminder already given is
            // not repeated, but a manual check can still bring the offer up.
            setDeferredInstallPending(true, popup.filePath);
        }
        return;
    }
    }
}

// ---- Deferred installation ----------------------------------------------

void UpdateFlowController::setDeferredInstallPending(bool pending, const QString& filePath)
{
    const QString path = pending ? filePath : QString();
    if (Settings::Instance()->set(c_PendingSetting, pending ? 1 : 0, false) != Settings::SUCCESS)
        LOGE << "Failed to persist deferred-install pending flag.";
    if (Settings::Instance()->set(c_PathSetting, QVariant(path), false) != Settings::SUCCESS)
        LOGE << "Failed to persist deferred-install path.";
    m_deferredInstallPending = pending;
    m_deferredInstallPath = path;
}

// Returns true only for a set flag with a non-empty path. A flag without a path is cleared in
// Settings too, while a path without a flag is dropped from memory only.
bool UpdateFlowController::loadDeferredInstallPending()
{
    m_deferredInstallPending = Settings::Instance()->get(c_PendingSetting).toInt() != 0;
    m_deferredInstallPath = Settings::Instance()->get(c_PathSetting).toString();
    if (m_deferredInstallPending && !m_deferredInstallPath.isEmpty()) {
        if (!QFileInfo::exists(m_deferredInstallPath))
            LOGW << QStringLiteral("Deferred install file not found yet: %1 (USB may not be mounted; will validate at "
                                   "display time)")
                        .arg(m_deferredInstallPath);
        return true;
    }
    if (m_deferredInstallPending) {
        LOGW << "Clearing stale deferred-install state because file path is empty.";
        setDeferredInstallPending(false, QString());
        return false;
    }
    m_deferredInstallPath = QString();
    return false;
}

// Rereads the stored state and re-arms the reminder, but shows nothing itself; the next change
// into Normal or attached drive does that.
void UpdateFlowController::synchronizeDeferredInstallState()
{
    m_deferredReminderShown = false;
    loadDeferredInstallPending();
}

// Queues the reminder once until it is re-armed, and needs a pending archive, an attached drive
// and Normal together. It does not drain, so callers have to do so afterwards. The flag marks the
// reminder as queued, not as seen.
void UpdateFlowController::tryShowDeferredReminder()
{
    if (!m_deferredInstallPending || m_deferredReminderShown || !m_usbAttached || m_systemState != Quellmar::Normal)
        return;
    enqueuePopup(DeferredInstall, QString(), m_deferredInstallPath, None, false);
    m_deferredReminderShown = true;
}

// ---- System and USB state -----------------------------------------------

void UpdateFlowController::handleSystemStateChanged(Quellmar::SystemStateId state)
{
    if (m_systemState != Quellmar::Normal && state == Quellmar::Normal) {
        // Stored first, because tryShowDeferredReminder and the drain below both test
        // m_systemState.
        m_systemState = Quellmar::Normal;
        tryShowDeferredReminder();
        if (m_reopenDownloadDialog) {
            m_reopenDownloadDialog = false;
            // Comes before the drain, so a reopened dialog holds back the queued popups, including
            // a reminder added just above.
            showUpdateDownloadDialog();
        }
    } else {
        m_systemState = state;
    }
    drainPendingPopups();
}

void UpdateFlowController::handleUsbStateChanged(bool attached)
{
    m_usbAttached = attached;
    // A removed drive is only recorded; popups already queued stay there.
    if (attached) {
        tryShowDeferredReminder();
        drainPendingPopups();
    }
}

// ---- Installation and the download dialog -------------------------------

bool UpdateFlowController::installNow(const QString& filePath)
{
    if (!QFileInfo::exists(filePath)) {
        StaticMessageBox::showCritical(QStringLiteral("Update Failed"),
                                       QStringLiteral("Downloaded file is missing:\n%1").arg(filePath), m_dialogParent);
        return false;
    }
    const UpgradeDiff::Result result = UpgradeDiff::computeComponents(filePath);
    if (result.status == UpgradeDiff::UpToDate) {
        LOGI << "installNow: downloaded package matches installed version; nothing to do.";
        StaticMessageBox::showInformation(
            c_Title, QStringLiteral("This system is already up to date; there is nothing to install."), m_dialogParent);
        return true;
    }
    SigHandler::Instance()->rebootMaintWithUpdatePath(filePath, result.components);
    return true;
}

void UpdateFlowController::createUpdateDownloadDialog(const QString& version)
{
    if (m_downloadDialog)
        m_downloadDialog->close();
    // Kept for showUpdateDownloadDialog, which has no announcement at hand when it rebuilds the
    // dialog during a running download.
    m_lastVersion = version;
    m_downloadDialog = new UpdateDownloadDialog(version, m_downloader, m_dialogParent);
    m_downloadDialog->show();
}

void UpdateFlowController::showUpdateDownloadDialog()
{
    // The download may have ended between the request to reopen and the change into Normal; then
    // nothing is opened.
    if (!m_downloader->isDownloadInProgress() || m_downloadDialog)
        return;
    m_downloadDialog = new UpdateDownloadDialog(m_lastVersion, m_downloader, m_dialogParent);
    // Called before show, so that the new dialog appears in its downloading state, matching the
    // transfer already running.
    m_downloadDialog->enterDownloadingState();
    m_downloadDialog->show();
}
