#include "update/UpdateFlowController.h"

#include "core/Log.h"
#include "update/UpdateDownloader.h"

#include <QWidget>

UpdateFlowController::UpdateFlowController(UpdateDownloader* downloader, QWidget* dialogParent, QObject* parent)
    : QObject(parent)
    , m_Downloader(downloader)
    , m_DialogParent(dialogParent)
{
}

void UpdateFlowController::synchronizeDeferredInstallState()
{
    m_InstallDeferred = false;
    LOGD << "No deferred update installation";
}

void UpdateFlowController::requestAutoCheck()
{
    if (m_AutoCheckRequested) {
        LOGD << "Automatic update check already requested";
        return;
    }
    m_AutoCheckRequested = true;
    LOGI << "Automatic update check: no update server configured";
}

void UpdateFlowController::showUpdateDownloadDialog()
{
    LOGD << "Update download dialog: " << (m_Downloader && m_Downloader->isDownloading() ? "downloading" : "idle");
}

void UpdateFlowController::handleSystemStateChanged(Quellmar::SystemStateId state)
{
    m_State = state;
}

void UpdateFlowController::handleUsbStateChanged(bool attached)
{
    m_UsbAttached = attached;
}
