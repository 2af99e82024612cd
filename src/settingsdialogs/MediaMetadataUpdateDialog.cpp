#include "settingsdialogs/MediaMetadataUpdateDialog.h"

#include "core/Log.h"
#include "core/WorkerThread.h"
#include "fileoperations/MediaMetadataManager.h"

#include <QThread>

MediaMetadataUpdateDialog::MediaMetadataUpdateDialog(const QString& title, const QString& message, const int& minimum,
                                                     const int& maximum, QWidget* parent)
    : BaseProgressDialog(title, message, minimum, maximum, parent)
{
    setObjectName(QStringLiteral("MediaMetadataUpdateDialog"));
    setFixedSize(500, 130);
    m_progressBar->setFormat(QStringLiteral("Metadata update: %p%"));
}

MediaMetadataUpdateDialog::~MediaMetadataUpdateDialog()
{
    if (m_Thread) {
        m_Thread->requestInterruption();
        m_Thread->quit();
        m_Thread->wait();
        m_Thread = nullptr;
    }
}

void MediaMetadataUpdateDialog::updateMediaFiles(const QStringList& files, const QHash<QString, QString>& fields)
{
    if (m_Thread) {
        LOGW << "Metadata update already running";
        return;
    }
    auto* manager = new MediaMetadataManager(files, fields);
    connect(manager, &MediaMetadataManager::progress, this, &MediaMetadataUpdateDialog::updateMetadataProgress);
    connect(manager, &MediaMetadataManager::finished, this, &MediaMetadataUpdateDialog::handleMetadataUpdateFinished);
    quellmar::startWorkerThread(this, manager, &MediaMetadataManager::run, &MediaMetadataManager::finished, &m_Thread);
}

void MediaMetadataUpdateDialog::updateMetadataProgress(const int& progressPercentage, const QString& message)
{
    updateMessage(message);
    m_progressBar->setValue(progressPercentage);
}

void MediaMetadataUpdateDialog::handleMetadataUpdateFinished(const bool& success)
{
    if (success) {
        accept();
        return;
    }
    updateMessage(QStringLiteral("Metadata update completed with errors"));
    reject();
}
