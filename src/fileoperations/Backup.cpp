#include "fileoperations/Backup.h"

#include "core/Log.h"
#include "core/RootPath.h"
#include "fileoperations/ArchiveProgress.h"
#include "fileoperations/FileJobUi.h"
#include "platform/DevicePaths.h"
#include "utilities/SafeProcess.h"

#include <QFileInfo>

const QString Backup::c_Script = QLatin1String(quellmar::c_BackupScript);

Backup::Backup(QObject* parent)
    : QObject(parent)
{
}

Backup::Backup(QString sourceDir, QString destFile, QObject* parent)
    : QObject(parent)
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
    if (!m_DestFile.isNull())
        args << QStringLiteral("-d") << QFileInfo(m_DestFile).absolutePath();
    return args;
}

Backup::Results Backup::start(bool blocking)
{
    if (m_Process) {
        LOGE << "try to restart Backup process!";
        return AlreadyRunning;
    }
    m_Ended = false;
    m_Process = new SafeProcess(this);
    connect(m_Process, &QProcess::readyReadStandardOutput, this, &Backup::parseProgress);
    connect(m_Process, &QProcess::readyReadStandardError, this, &Backup::parseError);
    connect(m_Process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, &Backup::processFinished);
    connect(m_Process, &QProcess::errorOccurred, this, &Backup::processError);
    if (!blocking) {
        connect(this, &Backup::finished, m_Process, &QObject::deleteLater);
        connect(m_Process, &QObject::destroyed, this, [this] { m_Process = nullptr; });
        m_Process->start(SafeProcess::resolveProgram(c_Script), arguments(), QIODevice::ReadWrite);
        return Started;
    }
    std::unique_ptr<FileJobProgress> progress = FileJobServices::Instance()->progress(
        QStringLiteral("Backing up Files"), QStringLiteral("Backing up Files: ..."), nullptr);
    connect(this, &Backup::updateProgress, progress.get(), &FileJobProgress::setValue);
    connect(this, &Backup::updateMessage, progress.get(), &FileJobProgress::setMessage);
    connect(this, &Backup::finished, progress.get(), &FileJobProgress::close);
    m_Process->start(SafeProcess::resolveProgram(c_Script), arguments(), QIODevice::ReadWrite);
    if (!m_Ended)
        progress->exec();
    progress.reset();
    endAbandonedProcess();
    return m_Errors.isEmpty() ? Success : Failure;
}

// A script still running when the wait ended (the dialog was closed) is
// ended here, and the run counts as failed.
void Backup::endAbandonedProcess()
{
    if (!m_Process)
        return;
    SafeProcess* process = m_Process;
    m_Process = nullptr;
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(5000);
        m_Errors << QStringLiteral("Backup failed!");
    }
    delete process;
}

void Backup::parseProgress()
{
    if (!m_Process)
        return;
    m_Output += ArchiveProgress::decoded(m_Process->readAllStandardOutput());
    const ArchiveProgress::Report report = ArchiveProgress::take(m_Output, QLatin1Char('+'));
    if (report.percent < 0)
        return;
    if (report.percent > m_Progress)
        m_Progress = report.percent;
    emit updateProgress(m_Progress);
    if (!report.path.isNull())
        emit updateMessage(QStringLiteral("Backing up: %1").arg(QFileInfo(report.path).fileName()));
}

void Backup::parseError()
{
    if (!m_Process)
        return;
    m_Errors << ArchiveProgress::errorLines(m_Process->readAllStandardError());
}

void Backup::processFinished(int, QProcess::ExitStatus)
{
    if (!m_Process || m_Ended)
        return;
    const SafeProcess::ExecutionResult result = m_Process->getExitResult();
    if (result.state == SafeProcess::CrashExit)
        m_Errors << QStringLiteral("Backup failed!");
    else if (result.exitCode != 0)
        m_Errors << QStringLiteral("Backup failed with exit code %1").arg(result.exitCode);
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
    m_Ended = true;
    emit error(m_Errors.join(QLatin1Char('\n')));
    emit finished();
}

Backup::Results Backup::execute(QString sourceDir, QString& errorText)
{
    LOGI << QStringLiteral("Backup '%1'").arg(sourceDir);
    Backup job;
    job.setSourceDir(sourceDir);
    const Results result = job.start(true);
    errorText = job.m_Errors.join(QLatin1Char('\n'));
    return result;
}

Backup::Results Backup::execute(QString sourceDir, QString destFile, QString& errorText)
{
    LOGI << QStringLiteral("Backup '%1' -> '%2'").arg(sourceDir, destFile);
    Backup job(sourceDir, destFile);
    const Results result = job.start(true);
    errorText = job.m_Errors.join(QLatin1Char('\n'));
    return result;
}
