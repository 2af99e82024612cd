// A restore of a backup archive from the USB stick into the home directory
// by "7z" as a child process, and the two listings the restore dialog asks
// first.
//
// Nothing of the live data is touched until the whole archive has proved
// sound: its listing is vetted first (no absolute or ".." name, no link,
// nothing beside the users folder of a home-folder backup), "7z t" tests
// it, and it is extracted into a staging folder beside the home folder
// (".restore-staging" in it, on the same file system). Only then
// is a mark written and the staged entries renamed into place one by one,
// each file they replace moved aside into the staging folder first, with
// the open databases of the users folder (the patients, the beef store,
// the scan statistics) closed meanwhile. A run cut short before the mark
// leaves the old files whole and its staging is removed at the next start
// (rolled back); one cut short after it is finished at the next start
// (finishInterrupted), since every step is a rename that can be redone.
//
// What must reach the disc (the unpacked files before the mark, the folders
// the renames changed before the files they replaced go) is synced on a
// thread of its own, file by file, while the progress box keeps the GUI
// thread answering (the power button above all): a sync of the whole file
// system there held it up for over 15 s on a busy disc.
//
// A restore is refused while a clip is being recorded in the home folder:
// 7z would unpack beside it, and the restart after the restore cut it.
#pragma once

#include "fileoperations/ArchiveJob.h"

#include <atomic>
#include <functional>
#include <memory>

class QThread;

class Restore : public ArchiveJob {
    Q_OBJECT

public:
    static const QString c_HomeDir; // the backup's source folder
    static const QString c_UsersDir; // the users' folder
    static const QString c_StagingDir; // beside the users' folder

    explicit Restore(QObject* parent = nullptr);
    // srcFile: the archive as the stick's mount point names it; destDir a
    // device path, resolved below the root.
    Restore(const QString& srcFile, const QString& destDir, QObject* parent = nullptr);
    ~Restore() override;

    void setSrcFile(const QString& srcFile) { m_SrcFile = srcFile; }
    void setDestDir(const QString& destDir) { m_DestDir = destDir; }
    // The extraction's arguments: into the staging folder.
    QStringList arguments() const;
    Results start(bool blocking) override;

    static Results execute(const QString& srcFile, QString& errorText);
    static Results execute(const QString& srcFile, const QString& destDir, QString& errorText);
    // c_HomeDir for an archive that holds the folder "users" at its top (an
    // entry of that name or entries below it), else c_UsersDir; null when
    // it cannot be listed.
    static QString detectExtractDir(const QString& archive);
    // Whether the archive holds the Wi-Fi daemon's state file; true when it
    // cannot be listed.
    static bool archiveHasKerlindStore(const QString& archive);
    // Why a restore may not start now (a clip is being recorded into the
    // home folder); null when it may.
    static QString refusalToStart();
    // At start, before any database opens: a restore the process did not
    // see to its end is finished (its mark was written) or rolled back.
    // The sentence says which; empty when there was none.
    static QString finishInterrupted();

signals:
    void notifyProgressUpdated(int percent);
    void notifyMessageUpdated(const QString& message);
    void notifyErrorOccurred(const QString& errors);
    void notifyFinished();

public slots:
    void processFinished(int exitCode, QProcess::ExitStatus status) override;

private:
    enum class Phase { Testing, Extracting };

    QString targetDir() const; // the folder the staged tree goes into, a device path
    QString vetArchive() const; // the refusal, or null
    void startPhase(Phase phase);
    void reportProgress(const ArchiveProgress::Report& report) override;
    void processError(QProcess::ProcessError processError) override;
    // The disc's work off the GUI thread: work runs on the sync thread and
    // returns its failure (null: none); then() takes it on the job's thread.
    // Asked to stop, work ends after the sync it is in.
    using DiscWork = std::function<QString(const std::atomic<bool>& stop)>;
    void runOffThread(DiscWork work, void (Restore::*then)(const QString& failure));
    void discWorkDone();
    // The sync thread asked to stop and waited for; true when there was one.
    bool stopDiscWork();
    void commitStaged(); // the staged tree synced and marked, off the GUI thread
    void placeStaged(const QString& failure); // the renames, then their folders synced
    void finishPlaced(const QString& failure);
    void releaseFinishedProcess();
    void end();
    void endAbandonedProcess();
    void releaseDatabases();
    void takeBackDatabases();

    QString m_SrcFile;
    QString m_DestDir;
    Phase m_Phase = Phase::Testing;
    QStringList m_ReleasedConnections; // closed for the renames
    // The sync thread; its result is read once it has ended.
    struct DiscState {
        std::atomic<bool> stop{false};
        QString failure;
    };
    std::unique_ptr<QThread> m_DiscThread;
    std::shared_ptr<DiscState> m_DiscState;
    void (Restore::*m_DiscThen)(const QString&) = nullptr;
    bool m_Placed = false; // the renames were made: the next start finishes what is left
};
