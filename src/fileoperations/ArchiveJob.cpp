/*
 * Runs the child process for a derived job and turns its two output streams into progress reports
 * and error lines. The job's start() calls newProcess and then startProcess; the process signals
 * then feed parseProgress, parseError and the job's own processFinished and processError.
 * m_Process, m_Output and m_Errors are shared between these steps, and a null m_Process means
 * there is no program to read from. The outcome is judged by m_Errors, which collects both the
 * program's own lines and those of noteExitErrors.
 */
#include "fileoperations/ArchiveJob.h"

#include "fileoperations/ArchiveListing.h"
#include "utilities/SafeProcess.h"

ArchiveJob::ArchiveJob(const QString& name, QChar separator, QObject* parent)
    : QObject(parent)
    , m_Name(name)
    , m_Separator(separator)
{
}

// Overwrites m_Process without ending an earlier process, so the caller first makes sure it is
// null.
void ArchiveJob::newProcess()
{
    m_Process = new SafeProcess(this);
    // The archive program writes into the folders the next start checks
    // (a restore's staging, a backup's partial file): it ends with the job.
    m_Process->setKilledWithStarter(true);
    connect(m_Process, &QProcess::readyReadStandardOutput, this, &ArchiveJob::parseProgress);
    connect(m_Process, &QProcess::readyReadStandardError, this, &ArchiveJob::parseError);
    connect(m_Process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &ArchiveJob::processFinished);
    // The lambda's parameter hides the method of the same name, hence the explicit this->.
    connect(m_Process, &QProcess::errorOccurred, this,
            [this](QProcess::ProcessError processError) { this->processError(processError); });
}

void ArchiveJob::startProcess(const QString& program, const QStringList& arguments)
{
    m_Process->start(SafeProcess::resolveProgram(program), arguments, QIODevice::ReadWrite);
}

bool ArchiveJob::dropProcess()
{
    if (!m_Process)
        return false;
    SafeProcess* process = m_Process;
    m_Process = nullptr;
    // Disconnected before the kill: waitForFinished can emit finished and errorOccurred, which
    // would otherwise run the job's handlers in the middle of the drop.
    process->disconnect(this);
    const bool running = process->state() != QProcess::NotRunning;
    if (running) {
        process->kill();
        process->waitForFinished(5000);
    }
    // Gone at once: nothing of the killed program may reach the job later.
    delete process;
    return running;
}

// Needs a live m_Process. A crash is tested first and adds one line without a code; exit code 2 of
// a job named "Backup" adds "Backup failed with exit code 2".
void ArchiveJob::noteExitErrors()
{
    const SafeProcess::ExecutionResult result = m_Process->getExitResult();
    if (result.state == SafeProcess::CrashExit)
        m_Errors << QStringLiteral("%1 failed!").arg(m_Name);
    else if (result.exitCode != 0)
        m_Errors << QStringLiteral("%1 failed with exit code %2").arg(m_Name).arg(result.exitCode);
}

void ArchiveJob::parseProgress()
{
    if (!m_Process)
        return;
    // Appended, not assigned: a read may end inside a report, and take leaves the unfinished part
    // in m_Output for the next call.
    m_Output += ArchiveProgress::decoded(m_Process->readAllStandardOutput());
    const ArchiveProgress::Report report = ArchiveProgress::take(m_Output, m_Separator);
    if (report.percent >= 0)
        reportProgress(report);
}

void ArchiveJob::parseError()
{
    if (!m_Process)
        return;
    m_Errors << ArchiveProgress::errorLines(m_Process->readAllStandardError());
}

ArchiveJob::Results ArchiveJob::runBlocking(ArchiveJob& job, QString& errorText)
{
    const Results result = job.start(true);
    errorText = job.m_Errors.join(QLatin1Char('\n'));
    return result;
}

bool ArchiveJob::listArchive(const QString& archive, QStringList* lines)
{
    QByteArray out;
    const SafeProcess::ExecutionResult result = SafeProcess::execute(
        QStringLiteral("7z"), {QStringLiteral("l"), QStringLiteral("-slt"), archive}, &out, nullptr, 10000, 0, false);
    // On failure *lines stays as the caller passed it.
    if (result.state != SafeProcess::SuccessfulExit)
        return false;
    // Names as the archive holds them: the restore refuses one that is no
    // UTF-8.
    *lines = ArchiveListing::linesOf(out);
    return true;
}
