#include "fileoperations/DeleteFilesWorker.h"

#include "core/WorkerThread.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QThread>

DeleteFilesWorker::DeleteFilesWorker(QList<QFileInfo> const& files, QString const& root)
    : m_Files(files)
    , m_Root(root)
{
}

DeleteFilesWorker::~DeleteFilesWorker() = default;

void DeleteFilesWorker::run()
{
    // No owner: the files go to the end whoever started it.
    quellmar::startWorkerThread(nullptr, this, &DeleteFilesWorker::deleteFiles, &DeleteFilesWorker::finished, nullptr);
}

void DeleteFilesWorker::deleteFiles()
{
    const int count = m_Files.size();
    for (int i = 0; i < m_Files.size(); ++i) {
        const QFileInfo& file = m_Files.at(i);
        emit progress(i * 100 / count, QStringLiteral("Delete: %1").arg(file.fileName()));
        if (!QFile::remove(file.absoluteFilePath()))
            m_Errors << file.fileName();
    }
    removeEmptiedDirectories();
    if (!m_Errors.isEmpty())
        emit error(m_Errors);
    emit finished();
}

void DeleteFilesWorker::removeEmptiedDirectories()
{
    if (m_Root.isEmpty())
        return;
    const QString root = QDir(m_Root).absolutePath();
    QSet<QString> folders;
    for (const QFileInfo& file : qAsConst(m_Files))
        folders.insert(file.absolutePath());
    for (const QString& folder : qAsConst(folders)) {
        QString path = QDir(folder).absolutePath();
        while (path != root && path.startsWith(root + QLatin1Char('/'))) {
            if (!QDir().rmdir(path))
                break;
            path = QFileInfo(path).absolutePath();
        }
    }
}
