#include "fileoperations/DeleteFilesWorker.h"

#include "core/ClipsInProgress.h"
#include "core/Log.h"
#include "core/WorkerThread.h"
#include "utilities/NoLinkPath.h"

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
        // The recorder goes on writing into a clip deleted under it, and
        // reports it saved.
        if (ClipsInProgress::Instance()->contains(file.absoluteFilePath())) {
            LOGW << "Not deleted: " << file.absoluteFilePath() << " is being recorded";
            m_Errors << ClipsInProgress::refusal(file.fileName());
            continue;
        }
        // Through a link the delete would reach whatever it points to (a
        // stick's link to the scanner's own day folder): refused.
        const QString link = Quellmar::linkOnTheWay(m_Root, file.absoluteFilePath());
        if (!link.isNull()) {
            LOGE << "Not deleted: " << link << " is a link; it was not followed";
            m_Errors << file.fileName();
            continue;
        }
        m_Walked.insert(file.absolutePath());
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
    // Only the folders of files reached without a link: a walk up from one
    // behind a link would remove folders wherever it points.
    for (const QString& folder : qAsConst(m_Walked)) {
        QString path = QDir(folder).absolutePath();
        while (path != root && path.startsWith(root + QLatin1Char('/'))) {
            if (!QDir().rmdir(path))
                break;
            path = QFileInfo(path).absolutePath();
        }
    }
}
