// A backup of the home directory into an archive on the USB stick, written
// by the platform's backup script (the device-path table's, below the root)
// as a child process. Its standard output carries the progress of 7z's
// "-bsp1" form, "N% counter + path"; every line on its standard error, an
// abnormal end, a non-zero exit code or a script that cannot be started
// makes the run fail. The blocking form waits behind a modal progress
// dialog (FileJobServices); closing it ends the script and the run fails.
//
// The script writes into a folder of its own on the stick (c_PartialFolder
// at the top of the stick, or beside the destination file), and the archive
// is renamed out of it to where the restore lists backups only once the
// script has succeeded: a backup cut short never stands under a backup's
// name. A failed run removes the folder; the start removes one a killed
// run left. An archive that holds a temporary file of a write (a save of
// the paired clients' table, a still being tagged) is not kept either: the
// start removes what a cut left, so one there was being written meanwhile.
#pragma once

#include "fileoperations/ArchiveJob.h"

class Backup : public ArchiveJob {
    Q_OBJECT

public:
    static const QString c_Script; // the device-path table's backup script
    static const QString c_PartialFolder; // ".backup-partial"

    explicit Backup(QObject* parent = nullptr);
    Backup(QString sourceDir, QString destFile, QObject* parent = nullptr);
    ~Backup() override;

    // sourceDir is a device path (the user data folder), resolved below the
    // root; destFile a path on the stick as its mount point names it.
    void setSourceDir(QString sourceDir) { m_SourceDir = sourceDir; }
    void setDestFile(QString destFile) { m_DestFile = destFile; }
    QStringList arguments() const;
    Results start(bool blocking) override;

    static Results execute(QString sourceDir, QString& errorText);
    static Results execute(QString sourceDir, QString destFile, QString& errorText);

signals:
    void updateProgress(int percent);
    void updateMessage(QString message);
    void error(QString errors);
    void finished();

public slots:
    void processFinished(int exitCode, QProcess::ExitStatus status) override;

private:
    void reportProgress(const ArchiveProgress::Report& report) override;
    void processError(QProcess::ProcessError processError) override;
    void endAbandonedProcess();
    void finishPartial();
    // The error line when the script's archive holds a temporary, else null.
    QString carriedTemporaries() const;
    void removePartial();

    QString m_SourceDir;
    QString m_DestFile;
    QString m_TargetDir; // where the archive goes; null: the script's choice
};
