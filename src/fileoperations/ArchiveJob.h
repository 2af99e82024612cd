// What the backup and the restore share: one archive program at a time as
// a child process, its "-bsp1" progress on standard output, every line of
// its standard error as an error, the lines of a crash or a non-zero exit
// code, the end of a program the run gave up on, and the blocking run whose
// errors come back as one text. Each job says what a report, an end and a
// program that could not be started mean for it.
#pragma once

#include "fileoperations/ArchiveProgress.h"

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

class SafeProcess;

class ArchiveJob : public QObject {
    Q_OBJECT

public:
    enum Results { Started = 0, Success = 1, Failure = 2, AlreadyRunning = 3 };
    Q_ENUM(Results)

    virtual Results start(bool blocking) = 0;
    QStringList errors() const { return m_Errors; }

public slots:
    void parseProgress();
    void parseError();
    virtual void processFinished(int exitCode, QProcess::ExitStatus status) = 0;

protected:
    // name: the job's word in its failure lines ("Backup failed!");
    // separator: the progress lines' character between counter and path.
    ArchiveJob(const QString& name, QChar separator, QObject* parent);

    // A new child process wired to the slots above, not started yet.
    void newProcess();
    void startProcess(const QString& program, const QStringList& arguments);
    // Ends and deletes the process; true when it was still running and
    // had to be killed.
    bool dropProcess();
    // The failure lines of the process that has just ended, if any.
    void noteExitErrors();
    // The latest complete report of the running program.
    virtual void reportProgress(const ArchiveProgress::Report& report) = 0;
    virtual void processError(QProcess::ProcessError processError) = 0;
    // Runs the job behind its progress dialog; errorText gets its errors.
    static Results runBlocking(ArchiveJob& job, QString& errorText);
    // The archive's "7z l -slt" listing line by line (ArchiveListing::linesOf),
    // at most 10 s; false when it fails.
    static bool listArchive(const QString& archive, QStringList* lines);

    SafeProcess* m_Process = nullptr; // child
    int m_Progress = -1;
    QStringList m_Errors;
    QString m_Output;
    bool m_Ended = false;

private:
    QString m_Name;
    QChar m_Separator;
};
