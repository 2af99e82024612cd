#include "fileoperations/Backup.h"

#include "platform/FileSystem.h"

#include "core/ClipsInProgress.h"
#include "core/Log.h"
#include "core/RootPath.h"
#include "fileoperations/ArchiveListing.h"
#include "fileoperations/FileJobUi.h"
#include "fileoperations/InterruptedWrites.h"
#include "fileoperations/UsbUtil.h"
#include "platform/DevicePaths.h"
#include "utilities/FileSync.h"
#include "utilities/SafeProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

const QString Backup::c_Script = QLatin1String(quellmar::c_BackupScript);
const QString Backup::c_PartialFolder = QStringLiteral(".backup-partial");

Backup::Backup(QObject* parent)
    : ArchiveJob(QStringLiteral("Backup"), QLatin1Char('+'), parent)
{
}

Backup::Backup(QString sourceDir, QString destFile, QObject* parent)
    : ArchiveJob(QStringLiteral("Backup"), QLatin1Char('+'), parent)
    , m_SourceDir(sourceDir)
    , m_DestFile(destFile)
{
}

Backup::~Backup()
{
    endAbandonedProcess();
}

QStringList Backup::arguments() const
{
    QStringList args;
    if (!m_SourceDir.isNull())
        args << QStringLiteral("-s") << QFileInfo(Quellmar::rootPath(m_SourceDir)).absolutePath();
    const QString target = m_DestFile.isNull() ? UsbUtil::getUsbMountPoint() : QFileInfo(m_DestFile).absolutePath();
    if (!target.isEmpty())
        args << QStringLiteral("-d") << QDir(target).absoluteFilePath(c_PartialFolder);
    return args;
}

Backup::Results Backup::start(bool blocking)
{
    if (m_Process) {
        LOGE << "try to restart Backup process!";
        return AlreadyRunning;
    }
    m_Ended = false;
    // A clip being recorded would go into the archive as the part written
    // so far and be restored as such: the backup waits for the operator to
    // start it again once the clip is saved.
    if (!m_SourceDir.isNull() &&
        ClipsInProgress::Instance()->anyBelow(QFileInfo(Quellmar::rootPath(m_SourceDir)).absolutePath())) {
        const QString line = QStringLiteral("A recording is still being made; start the backup again once it is saved");
        LOGW << line;
        m_Errors << line;
        m_Ended = true;
        return Failure;
    }
    // The script's own folder, emptied of what a run before left.
    m_TargetDir = m_DestFile.isNull() ? UsbUtil::getUsbMountPoint() : QFileInfo(m_DestFile).absolutePath();
    if (!m_TargetDir.isEmpty()) {
        removePartial();
        QDir(m_TargetDir).mkdir(c_PartialFolder);
    }
    newProcess();
    if (!blocking) {
        connect(this, &Backup::finished, m_Process, &QObject::deleteLater);
        connect(m_Process, &QObject::destroyed, this, [this] { m_Process = nullptr; });
        startProcess(c_Script, arguments());
        return Started;
    }
    std::unique_ptr<FileJobProgress> progress = FileJobServices::Instance()->progress(
        QStringLiteral("Backing up Files"), QStringLiteral("Backing up Files: ..."), nullptr);
    connect(this, &Backup::updateProgress, progress.get(), &FileJobProgress::setValue);
    connect(this, &Backup::updateMessage, progress.get(), &FileJobProgress::setMessage);
    connect(this, &Backup::finished, progress.get(), &FileJobProgress::close);
    startProcess(c_Script, arguments());
    if (!m_Ended)
        progress->exec();
    progress.reset();
    const bool closedEarly = !m_Ended;
    endAbandonedProcess();
    if (closedEarly) {
        // Closed before the script's end was seen: no archive is kept.
        if (m_Errors.isEmpty())
            m_Errors << QStringLiteral("Backup failed!");
        removePartial();
        m_Ended = true;
    }
    return m_Errors.isEmpty() ? Success : Failure;
}

// A script still running when the wait ended (the dialog was closed) is
// ended here, and the run counts as failed.
void Backup::endAbandonedProcess()
{
    if (dropProcess()) {
        m_Errors << QStringLiteral("Backup failed!");
        removePartial();
    }
}

// The script succeeded: its archive (one file, or the volumes of a split
// one) goes where backups are listed, by renames on the stick.
void Backup::finishPartial()
{
    if (m_TargetDir.isEmpty())
        return;
    const QDir partial(QDir(m_TargetDir).absoluteFilePath(c_PartialFolder));
    const QFileInfoList files = partial.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    // The script wrote without a sync: a rename that reached the stick
    // before the data would leave an empty or torn archive listed first by
    // the restore. Each volume is synced, then the stick's file system once
    // (its allocation tables on a FAT stick), before any rename.
    QString failed;
    for (const QFileInfo& file : files) {
        const QString why =
            quellmar::syncErrorText(quellmar::syncPath(file.absoluteFilePath(), quellmar::SyncScope::Path));
        if (!why.isNull())
            failed = QStringLiteral("The backup %1 could not be written to the stick: %2").arg(file.fileName(), why);
    }
    if (failed.isNull() && !files.isEmpty()) {
        const QString why =
            quellmar::syncErrorText(quellmar::syncPath(partial.absolutePath(), quellmar::SyncScope::FileSystem));
        if (!why.isNull())
            failed = QStringLiteral("The backup could not be written to the stick: %1").arg(why);
    }
    if (!failed.isNull()) {
        LOGE << failed;
        m_Errors << failed;
        removePartial();
        return;
    }
    for (const QFileInfo& file : files) {
        const QString target = QDir(m_TargetDir).absoluteFilePath(file.fileName());
        if (quellmar::fileSystem().rename(QFile::encodeName(file.absoluteFilePath()).constData(),
                                          QFile::encodeName(target).constData()) != 0) {
            const QString line = QStringLiteral("The backup %1 could not be put in place: %2")
                                     .arg(file.fileName(), QString::fromLocal8Bit(std::strerror(errno)));
            LOGE << line;
            m_Errors << line;
        }
    }
    // The renames themselves, before the backup is reported done.
    const QString why = quellmar::syncErrorText(quellmar::syncPath(m_TargetDir, quellmar::SyncScope::Path));
    if (!why.isNull()) {
        const QString line = QStringLiteral("The backup could not be written to the stick: %1").arg(why);
        LOGE << line;
        m_Errors << line;
    }
    removePartial();
}

// A restore would put a temporary back beside its file, and it can hold
// what no backup should (the token hashes of a pairing never finished).
// The listing reads only the zip's directory; an archive 7z cannot list is
// one no restore can read either, and is kept as the script made it.
QString Backup::carriedTemporaries() const
{
    if (m_TargetDir.isEmpty())
        return QString();
    const QDir partial(QDir(m_TargetDir).absoluteFilePath(c_PartialFolder));
    const QFileInfoList files = partial.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    if (files.isEmpty())
        return QString();
    QStringList lines;
    if (!listArchive(files.first().absoluteFilePath(), &lines)) {
        LOGW << "The backup " << files.first().fileName() << " could not be listed to look for temporary files";
        return QString();
    }
    QStringList carried;
    for (const ArchiveListing::Entry& entry : ArchiveListing::entriesOf(lines)) {
        if (!entry.folder && InterruptedWrites::isTemporary(QFileInfo(entry.path).fileName()))
            carried << entry.path;
    }
    if (carried.isEmpty())
        return QString();
    return QStringLiteral("The backup took in %1, being written at that moment; it was not kept. Please make the "
                          "backup again.")
        .arg(carried.join(QStringLiteral(", ")));
}

void Backup::removePartial()
{
    if (m_TargetDir.isEmpty())
        return;
    QDir partial(QDir(m_TargetDir).absoluteFilePath(c_PartialFolder));
    if (partial.exists() && !partial.removeRecursively())
        LOGE << "Failed to remove the unfinished backup in " << partial.path();
}

void Backup::reportProgress(const ArchiveProgress::Report& report)
{
    if (report.percent > m_Progress)
        m_Progress = report.percent;
    emit updateProgress(m_Progress);
    if (!report.path.isNull())
        emit updateMessage(QStringLiteral("Backing up: %1").arg(QFileInfo(report.path).fileName()));
}

void Backup::processFinished(int, QProcess::ExitStatus)
{
    if (!m_Process || m_Ended)
        return;
    noteExitErrors();
    if (m_Errors.isEmpty()) {
        const QString carried = carriedTemporaries();
        if (!carried.isNull()) {
            LOGE << carried;
            m_Errors << carried;
        }
    }
    if (m_Errors.isEmpty())
        finishPartial();
    else
        removePartial();
    m_Ended = true;
    if (!m_Errors.isEmpty())
        emit error(m_Errors.join(QLatin1Char('\n')));
    emit finished();
}

void Backup::processError(QProcess::ProcessError processError)
{
    if (processError != QProcess::FailedToStart || m_Ended)
        return;
    const QString line =
        QStringLiteral("The backup script %1 could not be started: %2").arg(c_Script, m_Process->errorString());
    LOGE << line;
    m_Errors << line;
    removePartial();
    m_Ended = true;
    emit error(m_Errors.join(QLatin1Char('\n')));
    emit finished();
}

Backup::Results Backup::execute(QString sourceDir, QString& errorText)
{
    LOGI << QStringLiteral("Backup '%1'").arg(sourceDir);
    Backup job;
    job.setSourceDir(sourceDir);
    return runBlocking(job, errorText);
}

Backup::Results Backup::execute(QString sourceDir, QString destFile, QString& errorText)
{
    LOGI << QStringLiteral("Backup '%1' -> '%2'").arg(sourceDir, destFile);
    Backup job(sourceDir, destFile);
    return runBlocking(job, errorText);
}
