// A restore of a backup archive from the USB stick into the home directory
// by "7z" as a child process ("-y x ... -bsp1 -bso0 -bse2"), and the two
// listings the restore dialog asks first. The open patient database is
// closed while 7z replaces its file and opened again afterwards. Every line
// on 7z's standard error, an abnormal end or a non-zero exit code makes
// the run fail; a run that failed after 7z had started says that what was
// extracted until then stays.
#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

class SafeProcess;

class Restore : public QObject {
    Q_OBJECT

public:
    enum Results { Started = 0, Success = 1, Failure = 2, AlreadyRunning = 3 };
    Q_ENUM(Results)

    static const QString c_HomeDir; // the backup's source folder
    static const QString c_UsersDir; // the users' folder

    explicit Restore(QObject* parent = nullptr);
    // srcFile: the archive as the stick's mount point names it; destDir a
    // device path, resolved below the root.
    Restore(const QString& srcFile, const QString& destDir, QObject* parent = nullptr);
    ~Restore() override;

    void setSrcFile(const QString& srcFile) { m_SrcFile = srcFile; }
    void setDestDir(const QString& destDir) { m_DestDir = destDir; }
    QStringList arguments() const;
    Results start(bool blocking);
    QStringList errors() const { return m_Errors; }

    static Results execute(const QString& srcFile, QString& errorText);
    static Results execute(const QString& srcFile, const QString& destDir, QString& errorText);
    // c_HomeDir for an archive that holds the folder "users" at its top,
    // else c_UsersDir; null when it cannot be listed.
    static QString detectExtractDir(const QString& archive);
    // Whether the archive holds the Wi-Fi daemon's state file; true when it
    // cannot be listed.
    static bool archiveHasKerlindStore(const QString& archive);

signals:
    void notifyProgressUpdated(int percent);
    void notifyMessageUpdated(const QString& message);
    void notifyErrorOccurred(const QString& errors);
    void notifyFinished();

public slots:
    void parseProgress();
    void parseError();
    void processFinished(int exitCode, QProcess::ExitStatus status);

private:
    void processError(QProcess::ProcessError processError);
    void end();
    void endAbandonedProcess();
    void releaseDatabase();
    void takeBackDatabase();

    QString m_SrcFile;
    QString m_DestDir;
    SafeProcess* m_Process = nullptr; // child
    int m_Progress = -1;
    QStringList m_Errors;
    QString m_Output;
    bool m_Ended = false;
    bool m_DatabaseReleased = false;
};
