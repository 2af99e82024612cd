#include "settingsdialogs/MediaMetadataUpdateDialog.h"

#include "core/Log.h"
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
    m_Thread = new QThread(this);
    manager->moveToThread(m_Thread);
    connect(m_Thread, &QThread::started, manager, &MediaMetadataManager::run);
    connect(manager, &MediaMetadataManager::progress, this, &MediaMetadataUpdateDialog::updateMetadataProgress);
    connect(manager, &MediaMetadataManager::finished, this, &MediaMetadataUpdateDialog::handleMetadataUpdateFinished);
    connect(manager, &MediaMetadataManager::finished, m_Thread, &QThread::quit);
    connect(manager, &MediaMetadataManager::finished, manager, &QObject::deleteLater);
    connect(m_Thread, &QThread::finished, m_Thread, &QObject::deleteLater);
    QThread* thread = m_Thread;
    connect(m_Thread, &QThread::finished, this, [this, thread] {
        if (m_Thread == thread)
            m_Thread = nullptr;
    });
    m_Thread->start(QThread::InheritPriority);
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
