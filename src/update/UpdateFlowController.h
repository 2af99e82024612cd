// The user's side of the software update: when a check runs (once per run
// at the first time synchronisation, or when the user asks), which answer
// becomes which message, and when a message may appear: popups of automatic
// checks and of a download's end wait for live scanning, answers to the
// user's own requests may also appear over a menu, and none shows over a
// visible download dialog or during a manual recording. It offers the
// download dialog, keeps a downloaded archive waiting for installation
// across restarts (two system settings) and hands an archive to the
// maintenance image after the components comparison.
#pragma once

#include "core/Quellmar.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;
class UpdateDownloadDialog;
class UpdateDownloader;

class UpdateFlowController : public QObject {
    Q_OBJECT

public:
    // The stick as the flow was last told.
    bool isUsbAttached() const { return m_usbAttached; }
    enum CheckSource { None = 0, Auto = 1, Manual = 2 };
    Q_ENUM(CheckSource)
    enum PendingPopupType {
        UpdateAvailable = 0,
        NoUpdate = 1,
        CheckFailed = 2,
        DownloadComplete = 3,
        DownloadFailed = 4,
        DownloadCanceled = 5,
        DeferredInstall = 6
    };
    Q_ENUM(PendingPopupType)

    struct PendingPopup {
        PendingPopupType type;
        QString text;
        QString filePath;
        CheckSource source;
    };

    UpdateFlowController(UpdateDownloader* downloader, QWidget* dialogParent, QObject* parent = nullptr);

    // For the shell and tests: what is waiting and what was deferred.
    int pendingPopupCount() const { return m_pendingPopups.size(); }
    bool isDeferredInstallPending() const { return m_deferredInstallPending; }
    QString deferredInstallPath() const { return m_deferredInstallPath; }
    UpdateDownloadDialog* downloadDialog() const;

public slots:
    void synchronizeDeferredInstallState();
    void requestAutoCheck();
    void requestManualCheck();
    void showUpdateDownloadDialog();
    void handleSystemStateChanged(Quellmar::SystemStateId state);
    void handleUsbStateChanged(bool attached);
    void handleUpdateAvailable(const QString& version);
    void handleNoUpdateAvailable();
    void handleCheckFailed(const QString& error);
    void handleDownloadComplete(const QString& filePath);
    void handleDownloadFailed(const QString& error);
    void handleDownloadCanceled(bool partialKept);

private:
    void startCheck(CheckSource source);
    CheckSource consumeCheckSource();
    void enqueuePopup(PendingPopupType type, const QString& text, const QString& filePath, CheckSource source,
                      bool drainNow);
    void drainPendingPopups();
    bool canShowPopupNow(const PendingPopup& popup) const;
    bool hasPendingPopupOfType(PendingPopupType type) const;
    void processPopup(const PendingPopup& popup);
    void tryShowDeferredReminder();
    void setDeferredInstallPending(bool pending, const QString& filePath);
    bool loadDeferredInstallPending();
    bool installNow(const QString& filePath);
    void createUpdateDownloadDialog(const QString& version);

    UpdateDownloader* m_downloader;
    QWidget* m_dialogParent;
    QString m_lastVersion;
    QPointer<UpdateDownloadDialog> m_downloadDialog;
    QList<PendingPopup> m_pendingPopups;
    Quellmar::SystemStateId m_systemState = Quellmar::Welcome;
    CheckSource m_checkSource = None;
    bool m_autoCheckDone = false;
    bool m_autoPromptShown = false;
    bool m_deferredInstallPending = false;
    bool m_deferredReminderShown = false;
    bool m_usbAttached = false;
    QString m_deferredInstallPath;
    bool m_reopenDownloadDialog = false;
};
