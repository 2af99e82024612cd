/*
 * Copies files one at a time on its own thread, pairing each source with the destination at the
 * same index. The caller supplies both lists, or two folders from which run() derives the
 * destinations. run() reads the settings without a lock, so they must be complete before the
 * thread starts. Each way out of run() emits the class's own finished(), while the thread is still
 * running.
 */
#include "fileoperations/CopyFiles.h"

#include "core/Log.h"
#include "utilities/SafeProcess.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStorageInfo>

CopyFiles::CopyFiles(QString sourcePath, QString destinationPath, QStringList nameFilters, QObject* parent)
    : QThread(parent)
{
    // overwritten() is emitted on the copying thread; a queued connection can carry its argument
    // only as a registered type.
    qRegisterMetaType<FileInfoListPair>("QPair<QFileInfoList,QFileInfoList>");
    setSourcePath(sourcePath, nameFilters);
    setDestinationPath(destinationPath);
}

CopyFiles::CopyFiles(QList<QFileInfo> sources, QList<QFileInfo> destinations, QObject* parent)
    : QThread(parent)
{
    qRegisterMetaType<FileInfoListPair>("QPair<QFileInfoList,QFileInfoList>");
    setSourceFiles(sources);
    setDestinationFiles(destinations);
}

CopyFiles::~CopyFiles() = default;

QList<QFileInfo> CopyFiles::findFiles() const
{
    QList<QFileInfo> files;
    QDirIterator it(m_SourcePath, m_NameFilters, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        files << it.fileInfo();
    }
    return files;
}

void CopyFiles::setSourcePath(QString sourcePath, QStringList nameFilters)
{
    m_SourcePath = sourcePath;
    m_NameFilters = nameFilters;
    m_SourceFiles << findFiles();
}

void CopyFiles::setSourceFiles(QList<QFileInfo> sources)
{
    m_SourceFiles = sources;
    calculateBytes();
}

void CopyFiles::calculateBytes()
{
    for (const QFileInfo& file : qAsConst(m_SourceFiles))
        m_TotalBytes += file.size();
}

void CopyFiles::run()
{
    const QStorageInfo volume(m_DestinationPath);
    // Skipped when no destination folder is set or its volume cannot be determined.
    if (!m_DestinationPath.isNull() && volume.isValid() && volume.isReady() && volume.bytesAvailable() < m_TotalBytes) {
        emit failed(
            QStringLiteral("Not enough storage on destination target to copy files. Device=%1\nFile Count Size=%2")
                .arg(volume.bytesAvailable())
                .arg(m_TotalBytes));
        emit finished();
        return;
    }
    if (!m_SourcePath.isNull() && !m_DestinationPath.isNull()) {
        // The greedy prefix makes the capture the last folder before the file name: /a/b/c/x.png
        // gives "c", so the file goes to <destination>/c/x.png and the levels above are dropped.
        static const QRegularExpression parent(QStringLiteral(".*\\/([^\\/]+)\\/"));
        for (const QFileInfo& file : findFiles()) {
            const QRegularExpressionMatch match = parent.match(file.filePath());
            if (match.hasMatch())
                m_DestinationFiles << QFileInfo(
                    QDir(m_DestinationPath + QLatin1Char('/') + match.captured(1)).absoluteFilePath(file.fileName()));
        }
    }
    // The copy loop indexes both lists with one counter, so unequal lengths would pair wrong files
    // or run past the end.
    if (m_SourceFiles.size() != m_DestinationFiles.size()) {
        emit failed(QStringLiteral("Source file count does not match Destination File count."));
        emit finished();
        return;
    }
    QList<QFileInfo> leftSources;
    QList<QFileInfo> leftDestinations;
    bool stopped = false;
    const int count = m_SourceFiles.size();
    for (int i = 0; i < count;) {
        const QFileInfo& source = m_SourceFiles.at(i);
        const QFileInfo& destination = m_DestinationFiles.at(i);
        const QString folder = destination.absolutePath();
        if (!QDir(folder).exists())
            QDir().mkdir(folder);
        const QString failure =
            QStringLiteral("Copying %1 to %2 failed!").arg(source.filePath(), destination.filePath());
        // QFile::copy never replaces an existing file. A failure with no destination there is
        // therefore a real one and ends the run; otherwise the name was taken.
        if (!QFile::copy(source.filePath(), destination.filePath())) {
            if (!QFileInfo::exists(destination.filePath())) {
                emit failed(failure);
                stopped = true;
                break;
            }
            if (m_Overwrite) {
                // Retries without advancing i, now that the name is free.
                if (QFile::remove(destination.filePath()))
                    continue; // the same file again
                emit failed(failure);
            } else {
                leftSources << source;
                leftDestinations << destination;
            }
        }
        // Counts the files before this one: four files give 0, 25, 50 and 75, and 100 follows only
        // after the sync.
        emit progress(int(double(i) * 100.0 / double(count)));
        ++i;
    }
    // Sent even when both lists are empty or the run stopped early; files not reached are not in
    // them.
    if (!m_Overwrite)
        emit overwritten(FileInfoListPair(leftSources, leftDestinations));
    const SafeProcess::ExecutionResult sync = SafeProcess::execute(QStringLiteral("sync"), {}, -1, 0, false);
    if (sync.state != SafeProcess::SuccessfulExit)
        LOGE << "Syncing files failed! Exit code: " << sync.exitCode;
    if (!stopped)
        emit progress(100);
    emit finished();
}
