// The software-update flow: which update is offered, whether an
// installation was deferred, and the download dialog. What exists today is
// the bookkeeping the shell drives: the system state, whether a USB drive
// is attached and the one automatic check; no update is ever offered.
#pragma once

#include "core/Quellmar.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;
class UpdateDownloader;

class UpdateFlowController : public QObject {
    Q_OBJECT

public:
    UpdateFlowController(UpdateDownloader* downloader, QWidget* dialogParent, QObject* parent = nullptr);

    // Re-reads the stored deferred-install flag and path; none is stored
    // while no update can be offered.
    void synchronizeDeferredInstallState();
    bool isInstallDeferred() const { return m_InstallDeferred; }

    // Starts the automatic update check on the first call; later calls are
    // only logged.
    void requestAutoCheck();
    bool autoCheckRequested() const { return m_AutoCheckRequested; }

    // The download dialog: its progress and cancel button.
    void showUpdateDownloadDialog();

    Quellmar::SystemStateId systemState() const { return m_State; }
    bool isUsbAttached() const { return m_UsbAttached; }

public slots:
    void handleSystemStateChanged(Quellmar::SystemStateId state);
    void handleUsbStateChanged(bool attached);

private:
    UpdateDownloader* m_Downloader;
    QPointer<QWidget> m_DialogParent;
    bool m_InstallDeferred = false;
    bool m_AutoCheckRequested = false;
    bool m_UsbAttached = false;
    Quellmar::SystemStateId m_State = Quellmar::Welcome;
};
