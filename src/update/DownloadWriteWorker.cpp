/*
 * Carries one download from an open file to a renamed archive, as slots that run one after another
 * on the worker's thread. Blocks are appended while m_Output is open; finalize then syncs, reads
 * the file again for its digest and renames it, while handleStopKeepFile closes it so that a later
 * attempt can append. An open m_Output is the condition for writing and finalizing, and m_Finished
 * tells a late stop or truncate request that the file must no longer be touched.
 */
#include "update/DownloadWriteWorker.h"

#include "core/Log.h"
#include "utilities/FileSync.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

DownloadWriteWorker::DownloadWriteWorker(const QString& partialPath, const QString& finalPath, bool resume)
    : m_PartialPath(partialPath)
    , m_FinalPath(finalPath)
    , m_Resume(resume)
{
}

DownloadWriteWorker::~DownloadWriteWorker()
{
    if (m_Output.isOpen())
        m_Output.close();
}

bool DownloadWriteWorker::isCanceled() const
{
    // The slots run on the worker's thread, so the current thread is the one whose interruption is
    // requested from outside.
    return QThread::currentThread()->isInterruptionRequested();
}

void DownloadWriteWorker::fail(const QString& error, bool removePartial)
{
    LOGE << error;
    m_Finished = true;
    // The partial file goes before the signal is emitted, so a receiver that starts again finds no
    // bad remains to append to.
    if (removePartial)
        removeFile(QLOG_FUNC);
    emit notifyWriteFailed(error);
}

void DownloadWriteWorker::openFile()
{
    if (m_Output.isOpen()) {
        const QString error = QStringLiteral("File '%1' already open, invalid state.").arg(m_PartialPath);
        LOGE << error;
        emit notifyWriteFailed(error);
        return;
    }
    m_Output.setFileName(m_PartialPath);
    // Append keeps the bytes already saved and writes behind them; Truncate starts from an empty
    // file.
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | (m_Resume ? QIODevice::Append : QIODevice::Truncate);
    if (!m_Output.open(mode)) {
        const QString error =
            QStringLiteral("Failed to open '%1' for writing: %2").arg(m_PartialPath, m_Output.errorString());
        LOGE << error;
        emit notifyWriteFailed(error);
        return;
    }
    if (m_Resume)
        LOGI << QStringLiteral("Resuming partial download '%1' at %2 bytes").arg(m_PartialPath).arg(m_Output.size());
}

void DownloadWriteWorker::writeData(const QByteArray& data)
{
    // A requested interruption stays set while the thread runs, so once one block is dropped the
    // later ones are too. The file gets no gap and its size remains a valid resume offset.
    if (isCanceled() || !m_Output.isOpen())
        return;
    // write() returns -1 on error, so a short write and a failed one both end up here.
    if (m_Output.write(data) != data.size()) {
        const QString error = QStringLiteral("USB drive disconnected or write error.");
        LOGE << error;
        m_Finished = true;
        m_Output.close();
        removeFile(QLOG_FUNC);
        emit notifyWriteFailed(error);
    }
}

bool DownloadWriteWorker::flushAndSync(QString& error)
{
    // fsync sees just what the kernel holds, so QFile's own buffer has to be flushed first.
    if (!m_Output.flush()) {
        error = QStringLiteral("Failed to flush downloaded file to kernel.");
        return false;
    }
    if (::fsync(m_Output.handle()) != 0) {
        error = QStringLiteral("Failed to flush downloaded file to USB.");
        return false;
    }
    return true;
}

void DownloadWriteWorker::handleStopKeepFile()
{
    // A result was already reported and the file may be gone or renamed; the request is still
    // answered.
    if (m_Finished) {
        emit notifyWriteStopped();
        return;
    }
    m_Finished = true;
    if (m_Output.isOpen()) {
        QString error;
        // A failed sync does not fail the stop: the next attempt takes its offset from the size
        // the file really has.
        if (!flushAndSync(error))
            LOGW << QStringLiteral("%1 (stopping '%2')").arg(error, m_PartialPath);
        m_Output.close();
    }
    LOGI << QStringLiteral("Download stopped; keeping partial file '%1'").arg(m_PartialPath);
    emit notifyWriteStopped();
}

void DownloadWriteWorker::handleTruncateFile()
{
    if (m_Finished)
        return;
    if (m_Output.isOpen())
        m_Output.close();
    // openFile refuses a file that is open and picks Truncate when m_Resume is false, so both are
    // settled before the call.
    m_Resume = false;
    LOGW << QStringLiteral("Server ignored Range request; restarting '%1' from the beginning").arg(m_PartialPath);
    openFile();
}

void DownloadWriteWorker::removeFile(const char* location)
{
    if (m_PartialPath.isEmpty() || !QFile::exists(m_PartialPath))
        return;
    if (m_Output.isOpen())
        m_Output.close();
    if (QFile::remove(m_PartialPath))
        LOGD << "Removed '" << m_PartialPath << "' (" << location << ")";
    else
        LOGE << "Failed to remove '" << m_PartialPath << "' (" << location << ")";
}

void DownloadWriteWorker::finalize(const QString& expectedChecksum)
{
    if (isCanceled() || !m_Output.isOpen()) {
        m_Finished = true;
        // Cancellation is told apart from a file that is not open, and leaves the partial file in
        // place.
        if (isCanceled()) {
            if (m_Output.isOpen())
                m_Output.close();
            emit notifyWriteCanceled();
            return;
        }
        LOGE << "File not open when finalize was called";
        emit notifyWriteFailed(QStringLiteral("File not open when finalize was called."));
        return;
    }
    QString error;
    if (!flushAndSync(error)) {
        fail(error, true);
        return;
    }
    m_Output.close();
    if (isCanceled()) {
        m_Finished = true;
        emit notifyWriteCanceled();
        return;
    }
    if (expectedChecksum.isEmpty()) {
        fail(QStringLiteral("Checksum not provided."), true);
        return;
    }
    // The digest comes from a second read of the file, so it also covers bytes saved by earlier
    // attempts.
    QFile input(m_PartialPath);
    if (!input.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("Failed to reopen '%1' for checksum verification: %2")
                 .arg(m_PartialPath, input.errorString()),
             true);
        return;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    while (!input.atEnd()) {
        if (isCanceled()) {
            m_Finished = true;
            input.close();
            emit notifyWriteCanceled();
            return;
        }
        hash.addData(input.read(c_HashBlockSize));
    }
    input.close();
    const QString digest = QString::fromLatin1(hash.result().toHex());
    // The service may write the digest in either letter case; hex digits
    // mean the same in both.
    if (digest.compare(expectedChecksum, Qt::CaseInsensitive) != 0) {
        fail(QStringLiteral("Checksum verification failed.\nExpected: %1\nGot: %2").arg(expectedChecksum, digest),
             true);
        return;
    }
    LOGI << "Checksum verified for " << m_PartialPath;
    // exists() follows links and is false for a dangling one, hence the second test; QFile::rename
    // does not overwrite an existing target.
    if (QFile::exists(m_FinalPath) || QFileInfo(m_FinalPath).isSymLink()) {
        LOGW << QStringLiteral("Final file path already exists, removing '%1'").arg(m_FinalPath);
        if (!QFile::remove(m_FinalPath)) {
            const QString text = QStringLiteral("Failed to remove existing stale file '%1'.").arg(m_FinalPath);
            LOGE << text;
            emit notifyWriteFailed(text);
            return;
        }
    }
    if (QFile::rename(m_PartialPath, m_FinalPath)) {
        // The rename reaches the stick only with its folder: without this a
        // power cut after "download finished" brings the partial name back.
        if (quellmar::syncPath(QFileInfo(m_FinalPath).absolutePath(), quellmar::SyncScope::Path) != 0) {
            // The partial name no longer exists after the rename, so there is nothing to remove.
            fail(QStringLiteral("Failed to flush the downloaded file's folder to USB."), false);
            return;
        }
        m_Finished = true;
        LOGI << "Download renamed to " << m_FinalPath;
        emit notifyWriteFinished(m_FinalPath);
        return;
    }
    LOGE << "Failed to rename " << m_PartialPath << " to " << m_FinalPath;
    fail(QStringLiteral("Failed to rename download file."), true);
}
