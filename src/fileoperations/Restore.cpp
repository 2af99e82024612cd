#include "fileoperations/Restore.h"

#include "core/Log.h"
#include "core/RootPath.h"
#include "fileoperations/ArchiveProgress.h"
#include "fileoperations/FileJobUi.h"
#include "patientdatabase/PatientDatabaseManager.h"
#include "platform/DevicePaths.h"
#include "utilities/SafeProcess.h"

#include <QFileInfo>
#include <QSqlDatabase>

const QString Restore::c_HomeDir = QString::fromLatin1(quellmar::c_BackupSourceDir);
const QString Restore::c_UsersDir = QString::fromLatin1(quellmar::c_UsersDir);

namespace {

// The archive's "7z l -slt" listing, line by line; false when it fails.
bool listArchive(const QString& archive, QStringList* lines)
{
    QByteArray out;
    const SafeProcess::ExecutionResult result = SafeProcess::execute(
        QStringLiteral("7z"), {QStringLiteral("l"), QStringLiteral("-slt"), archive}, &out, nullptr, 10000, 0, false);
    if (result.state != SafeProcess::SuccessfulExit)
        return false;
    *lines = ArchiveProgress::decoded(out).split(QLatin1Char('\n'));
    return true;
}

} // namespace

Restore::Restore(QObject* parent)
    : QObject(parent)
{
}

Restore::Restore(const QString& srcFile, const QString& destDir, QObject* parent)
    : QObject(parent)
    , m_SrcFile(srcFile)
    , m_DestDir(destDir)
{
}

Restore::~Restore()
{
    endAbandonedProcess();
    takeBackDatabase();
}

QStringList Restore::arguments() const
{
    const QString dest = m_DestDir.isNull() ? c_UsersDir : m_DestDir;
    const QString output = QFileInfo(Quellmar::rootPath(dest)).absolutePath();
    return {QStringLiteral("-y"),
            QStringLiteral("x"),
            QFileInfo(m_SrcFile).absoluteFilePath(),
            QStringLiteral("-o%1").arg(output),
            QStringLiteral("-bsp1"),
            QStringLiteral("-bso0"),
            QStringLiteral("-bse2")};
}

// The patient database's file is among what 7z replaces: its connection is
// closed meanwhile, so that SQLite never sees the file change under it.
void Restore::releaseDatabase()
{
    const QString name = PatientDatabaseManager::c_ConnectionName;
    if (!QSqlDatabase::contains(name))
        return;
    QSqlDatabase db = QSqlDatabase::database(name, false);
    if (!db.isOpen())
        return;
    db.close();
    m_DatabaseReleased = true;
    LOGI << "Patient database closed for the restore";
}

void Restore::takeBackDatabase()
{
    if (!m_DatabaseReleased)
        return;
    m_DatabaseReleased = false;
    QSqlDatabase db = QSqlDatabase::database(PatientDatabaseManager::c_ConnectionName, false);
    if (db.open())
        LOGI << "Patient database opened again after the restore";
    else
        LOGE << "The patient database could not be opened after the restore";
}

Restore::Results Restore::start(bool blocking)
{
    if (m_Process) {
        LOGE << "try to restart Restore process!";
        return AlreadyRunning;
    }
    if (m_SrcFile.isNull()) {
        m_Errors << QStringLiteral("No backup file specified!");
        return Failure;
    }
    if (!QFileInfo::exists(m_SrcFile)) {
        m_Errors << QStringLiteral("No backup file %1 does not exists!").arg(m_SrcFile);
        return Failure;
    }
    m_Ended = false;
    m_Process = new SafeProcess(this);
    connect(m_Process, &QProcess::readyReadStandardOutput, this, &Restore::parseProgress);
    connect(m_Process, &QProcess::readyReadStandardError, this, &Restore::parseError);
    connect(m_Process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, &Restore::processFinished);
    connect(m_Process, &QProcess::errorOccurred, this, &Restore::processError);
    releaseDatabase();
    if (!blocking) {
        connect(this, &Restore::notifyFinished, m_Process, &QObject::deleteLater);
        connect(m_Process, &QObject::destroyed, this, [this] { m_Process = nullptr; });
        m_Process->start(SafeProcess::resolveProgram(QStringLiteral("7z")), arguments(), QIODevice::ReadWrite);
        return Started;
    }
    std::unique_ptr<FileJobProgress> progress = FileJobServices::Instance()->progress(
        QStringLiteral("Restoring Files"), QStringLiteral("Restoring Files: ..."), nullptr);
    connect(this, &Restore::notifyProgressUpdated, progress.get(), &FileJobProgress::setValue);
    connect(this, &Restore::notifyMessageUpdated, progress.get(), &FileJobProgress::setMessage);
    connect(this, &Restore::notifyFinished, progress.get(), &FileJobProgress::close);
    m_Process->start(SafeProcess::resolveProgram(QStringLiteral("7z")), arguments(), QIODevice::ReadWrite);
    if (!m_Ended)
        progress->exec();
    progress.reset();
    endAbandonedProcess();
    takeBackDatabase();
    return m_Errors.isEmpty() ? Success : Failure;
}

// 7z still running when the wait ended (the dialog was closed) is ended
// here: what it extracted stays, and the run fails saying so.
void Restore::endAbandonedProcess()
{
    if (!m_Process)
        return;
    SafeProcess* process = m_Process;
    m_Process = nullptr;
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(5000);
        m_Errors << QStringLiteral("Restore failed!")
                 << QStringLiteral("The restore is incomplete: the files extracted before it ended stay in place");
    }
    delete process;
}

void Restore::parseProgress()
{
    if (!m_Process)
        return;
    m_Output += ArchiveProgress::decoded(m_Process->readAllStandardOutput());
    const ArchiveProgress::Report report = ArchiveProgress::take(m_Output, QLatin1Char('-'));
    if (report.percent < 0)
        return;
    if (report.percent > m_Progress)
        m_Progress = report.percent;
    emit notifyProgressUpdated(m_Progress);
    if (!report.path.isNull())
        emit notifyMessageUpdated(QStringLiteral("Restoring: %1").arg(QFileInfo(report.path).fileName()));
}

void Restore::parseError()
{
    if (!m_Process)
        return;
    m_Errors << ArchiveProgress::errorLines(m_Process->readAllStandardError());
}

void Restore::processFinished(int, QProcess::ExitStatus)
{
    if (!m_Process || m_Ended)
        return;
    const SafeProcess::ExecutionResult result = m_Process->getExitResult();
    if (result.state == SafeProcess::CrashExit)
        m_Errors << QStringLiteral("Restore failed!");
    else if (result.exitCode != 0)
        m_Errors << QStringLiteral("Restore failed with exit code %1").arg(result.exitCode);
    if (!m_Errors.isEmpty())
        m_Errors << QStringLiteral("The restore is incomplete: the files extracted before it ended stay in place");
    end();
}

void Restore::processError(QProcess::ProcessError processError)
{
    if (processError != QProcess::FailedToStart || m_Ended)
        return;
    const QString line = QStringLiteral("7z could not be started: %1").arg(m_Process->errorString());
    LOGE << line;
    m_Errors << line;
    end();
}

void Restore::end()
{
    m_Ended = true;
    takeBackDatabase();
    if (!m_Errors.isEmpty())
        emit notifyErrorOccurred(m_Errors.join(QLatin1Char('\n')));
    emit notifyFinished();
}

Restore::Results Restore::execute(const QString& srcFile, QString& errorText)
{
    LOGI << QStringLiteral("Restore '%1'").arg(srcFile);
    Restore job;
    job.setSrcFile(srcFile);
    const Results result = job.start(true);
    errorText = job.m_Errors.join(QLatin1Char('\n'));
    return result;
}

Restore::Results Restore::execute(const QString& srcFile, const QString& destDir, QString& errorText)
{
    LOGI << QStringLiteral("Restore '%1' -> '%2'").arg(srcFile, destDir);
    Restore job(srcFile, destDir);
    const Results result = job.start(true);
    errorText = job.m_Errors.join(QLatin1Char('\n'));
    return result;
}

QString Restore::detectExtractDir(const QString& archive)
{
    QStringList lines;
    if (!listArchive(archive, &lines)) {
        LOGE << "Failed to list backup archive " << archive;
        return QString();
    }
    for (const QString& line : lines) {
        if (line.trimmed() == QLatin1String("Path = users"))
            return c_HomeDir;
    }
    return c_UsersDir;
}

bool Restore::archiveHasKerlindStore(const QString& archive)
{
    QStringList lines;
    if (!listArchive(archive, &lines)) {
        LOGE << "Failed to list backup archive " << archive << "; assuming the kerlind store is present";
        return true;
    }
    for (const QString& line : lines) {
        if (line.contains(QLatin1String("kerlind/kerlind.json")))
            return true;
    }
    return false;
}
