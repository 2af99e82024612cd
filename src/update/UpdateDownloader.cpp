#include "update/UpdateDownloader.h"

UpdateDownloader::UpdateDownloader(QObject* parent)
    : QObject(parent)
{
}

void UpdateDownloader::setDownloading(bool active)
{
    if (m_Downloading == active)
        return;
    m_Downloading = active;
    emit notifyDownloadStateChanged(active);
}
