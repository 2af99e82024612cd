/*
 * Works through a list of copies or moves one file after another and reports one percentage for
 * the list and one for the current file. run() first sorts out the sources that are existing
 * files, then sets the current index, size and name before each transfer, which the chunk loop in
 * copyFile() uses through handleTransferFilesProgress(). moveFile() is a copyFile() followed by
 * the removal of the source. A failed file does not stop the ones after it, it only turns the
 * final result false.
 */
#include "fileoperations/TransferFilesWorker.h"

#include "core/ClipsInProgress.h"
#include "core/Log.h"
#include "utilities/NoLinkPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

namespace {

// Whether two paths name the same file (one through a link or another
// spelling of the other).
bool sameFile(const QString& a, const QString& b)
{
    // canonicalFilePath() is empty for a path that does not exist, so two different missing files
    // would compare equal. With either one missing the cleaned absolute names are compared
    // instead: /a/b/../x and /a/x match even before x exists.
    const QFileInfo first(a);
    const QFileInfo second(b);
    if (!first.exists() || !second.exists())
        return QDir::cleanPath(first.absoluteFilePath()) == QDir::cleanPath(second.absoluteFilePath());
    return first.canonicalFilePath() == second.canonicalFilePath();
}

} // namespace

// The count is held at 1 or more because handleTransferFilesProgress() divides by it; run()
// replaces it with the number of sources it accepts.
TransferFilesWorker::TransferFilesWorker(const QStringList& sources, const QStringList& destinations,
                                         const Operation& operation)
    : m_Sources(sources)
    , m_Destinations(destinations)
    , m_Operation(operation)
    , m_FileCount(qMax(1, sources.size()))
{
}

TransferFilesWorker::TransferFilesWorker(const QStringList& sources, const QString& destination,
                                         const Operation& operation)
    : TransferFilesWorker(sources, QStringList(), operation)
{
    // One entry for each source, since run() looks a destination up by the source's index.
    for (int i = 0; i < sources.size(); ++i)
        m_Destinations << destination;
}

bool TransferFilesWorker::isInterruptionRequested() const
{
    // The flag is that of the thread this code runs on, so a request reaches the worker only when
    // it is made on the thread that executes run().
    QThread* thread = QThread::currentThread();
    return thread && thread->isInterruptionRequested();
}

QString TransferFilesWorker::resolveDestinationPath(const int& index) const
{
    // A destination list shorter than the sources gives an empty path here, which run() counts as
    // a failed file.
    if (index < 0 || index >= m_Destinations.size())
        return QString();
    return m_Destinations.at(index);
}

QString TransferFilesWorker::resolveDestinationFilePath(const QString& source, const QString& destination) const
{
    // For the source /a/x.jpg an existing folder /b gives /b/x.jpg. If /b does not exist it is
    // taken as the target file itself.
    const QFileInfo target(destination);
    if (target.exists() && target.isDir())
        return QDir(target.absoluteFilePath()).absoluteFilePath(QFileInfo(source).fileName());
    return target.absoluteFilePath();
}

void TransferFilesWorker::handleTransferFilesProgress(const qint64& bytesCopied)
{
    // An empty file counts as 100 percent, which also avoids a division by zero, and qMin holds a
    // file that grew after its size was read at 100. With 4 files, index 1 and the current file
    // half done, the total is (100 + 50) / 4 = 37.
    const int fileProgress =
        m_CurrentFileSize < 1 ? 100 : int(qMin(m_CurrentFileSize, bytesCopied) * 100 / m_CurrentFileSize);
    const int totalProgress = (m_CurrentIndex * 100 + fileProgress) / m_FileCount;
    emit progress(totalProgress, fileProgress, QStringLiteral("Transferring %1").arg(m_CurrentFileName));
}

bool TransferFilesWorker::copyFile(const QString& source, const QString& destination)
{
    const QString from = QFileInfo(source).absoluteFilePath();
    // Neither copied nor moved while it is recorded: the copy would be the
    // part written so far, the move would leave the recorder writing into
    // a file that is gone.
    if (ClipsInProgress::Instance()->contains(from)) {
        LOGE << ClipsInProgress::refusal(from);
        return false;
    }
    // A link as the destination folder would take the file wherever it
    // points; a source or destination that is a link would be read or
    // replaced through it.
    for (const QString& path : {destination, from}) {
        const QString link = Quellmar::linkOnTheWay(QString(), path);
        if (!link.isNull()) {
            LOGE << link << " is a link; it was not followed";
            return false;
        }
    }
    // Checked again because joining the source's name to an existing folder gives a path whose
    // last part has not been looked at yet.
    const QString target = resolveDestinationFilePath(from, destination);
    const QString targetLink = Quellmar::linkOnTheWay(QString(), target);
    if (!targetLink.isNull()) {
        LOGE << targetLink << " is a link; it was not followed";
        return false;
    }
    if (QFileInfo(from).isDir()) {
        LOGE << "Copy does not support directory sources: " << from;
        return false;
    }
    if (sameFile(from, target)) {
        LOGW << "Source and destination are the same file, nothing to do: " << from;
        return true;
    }
    const QString folder = QFileInfo(target).absolutePath();
    if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
        LOGE << "Failed to create destination directory: " << folder;
        return false;
    }
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        LOGE << "Failed to open source file";
        return false;
    }
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        LOGE << "Failed to open destination file for writing: " << target;
        return false;
    }
    qint64 copied = 0;
    while (true) {
        // The end is tested before the interruption, so a file whose last chunk is already written
        // is still committed. An empty source is committed on the first pass.
        if (in.atEnd()) {
            const bool committed = out.commit();
            if (!committed)
                LOGE << "Commit failed (could not finalize file)";
            return committed;
        }
        if (isInterruptionRequested()) {
            out.cancelWriting();
            return false;
        }
        const QByteArray chunk = in.read(m_ChunkSize);
        // An empty chunk is a failure only together with an error; otherwise the loop goes round
        // and atEnd() decides.
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            LOGE << "Read error";
            out.cancelWriting();
            return false;
        }
        if (out.write(chunk) < chunk.size()) {
            LOGE << "Write error";
            out.cancelWriting();
            return false;
        }
        copied += chunk.size();
        handleTransferFilesProgress(copied);
    }
}

bool TransferFilesWorker::moveFile(const QString& source, const QString& destination)
{
    const QString from = QFileInfo(source).absoluteFilePath();
    // Links are refused before sameFile() is asked, because that resolves them: a source that is a
    // link to the target would otherwise be reported as moved.
    const QString sourceLink = Quellmar::linkOnTheWay(QString(), from);
    if (!sourceLink.isNull()) {
        LOGE << sourceLink << " is a link; it was not followed";
        return false;
    }
    const QString target = resolveDestinationFilePath(from, destination);
    // Its own target: removing the "source" would remove the only copy.
    if (sameFile(from, target)) {
        LOGW << "Source and destination are the same file, nothing to do: " << from;
        return true;
    }
    // Since the same-file case has been ruled out above, true from copyFile() means that the
    // target was committed, and only then may the source go.
    if (!copyFile(from, target)) {
        LOGE << "Failed to copy file";
        return false;
    }
    if (isInterruptionRequested())
        return false;
    if (QFile::remove(from))
        return true;
    LOGE << "Copied but failed to delete source file";
    if (!QFile::remove(target))
        LOGE << "Rollback failed: couldn't remove destination after source delete failure";
    return false;
}

void TransferFilesWorker::run()
{
    if (m_Sources.isEmpty()) {
        emit progress(100, 100, QStringLiteral("No files to transfer"));
        emit finished(true);
        return;
    }
    // Indices are kept rather than paths, so that each source still finds its own destination
    // after others were skipped. If source 1 of 0, 1 and 2 is missing, kept holds 0 and 2, and the
    // second transfer looks up destination 2.
    QList<int> kept;
    for (int i = 0; i < m_Sources.size(); ++i) {
        if (isInterruptionRequested()) {
            emit progress(100, 0, QStringLiteral("Transfer canceled"));
            emit finished(false);
            return;
        }
        const QFileInfo info(m_Sources.at(i));
        if (info.exists() && info.isFile())
            kept << i;
        else
            LOGE << "Skipping invalid source file: " << m_Sources.at(i);
    }
    // Sources were given but none can be used, which ends as a failure, unlike the empty list
    // above.
    if (kept.isEmpty()) {
        emit progress(100, 100, QStringLiteral("No files to transfer"));
        emit finished(false);
        return;
    }
    // The percentages are taken over the accepted files, so a skipped source has no share in them.
    m_FileCount = kept.size();
    emit progress(0, 0, QStringLiteral("Initializing transfer"));
    bool success = true;
    for (int i = 0; i < kept.size(); ++i) {
        if (isInterruptionRequested()) {
            emit progress(i * 100 / m_FileCount, 0, QStringLiteral("Transfer canceled"));
            emit finished(false);
            return;
        }
        const QFileInfo info(m_Sources.at(kept.at(i)));
        m_CurrentIndex = i;
        m_CurrentFileSize = info.size();
        m_CurrentFileName = info.fileName();
        const QString destination = resolveDestinationPath(kept.at(i));
        // Refused by copyFile; its report says why instead of "Transferred".
        const bool recording = ClipsInProgress::Instance()->contains(info.absoluteFilePath());
        if (destination.isEmpty()) {
            LOGE << "Skipping source file due to missing destination path: " << info.absoluteFilePath();
            success = false;
        } else if (m_Operation == Move) {
            success &= moveFile(info.absoluteFilePath(), destination);
        } else if (m_Operation == Copy) {
            success &= copyFile(info.absoluteFilePath(), destination);
        } else {
            success = false;
        }
        // A cancelled file and a failed one both come back as false; asking the flag again tells
        // them apart, so that a cancel ends the whole run.
        if (isInterruptionRequested()) {
            emit progress((i + 1) * 100 / m_FileCount, 0, QStringLiteral("Transfer canceled"));
            emit finished(false);
            return;
        }
        emit progress((i + 1) * 100 / m_FileCount, 100,
                      recording ? ClipsInProgress::refusal(m_CurrentFileName)
                                : QStringLiteral("Transferred %1").arg(m_CurrentFileName));
    }
    emit progress(100, 100,
                  success ? QStringLiteral("Transfer complete") : QStringLiteral("Transfer completed with errors"));
    emit finished(success);
}
