#include "fileoperations/Restore.h"

#include "fileoperations/ArchiveListing.h"

#include "core/ClipsInProgress.h"
#include "core/Log.h"
#include "core/RootPath.h"
#include "core/StartNotices.h"
#include "fileoperations/FileJobUi.h"
#include "patientdatabase/PatientDatabaseManager.h"
#include "platform/DevicePaths.h"
#include "utilities/AtomicFile.h"
#include "utilities/FileSync.h"
#include "utilities/SafeProcess.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>

#include <QSet>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

const QString Restore::c_HomeDir = QString::fromLatin1(quellmar::c_BackupSourceDir);
const QString Restore::c_UsersDir = QString::fromLatin1(quellmar::c_UsersDir);
const QString Restore::c_StagingDir =
    QString::fromLatin1(quellmar::c_BackupSourceDir) + QStringLiteral(".restore-staging");

namespace {

const QString& c_Nothing = ArchiveListing::nothingRestored();

// Below the staging folder: the extracted tree, what it replaced, and the
// mark (holding the target folder) written once the tree is whole.
QString stagedTree()
{
    return Quellmar::rootPath(Restore::c_StagingDir) + QStringLiteral("/new");
}
QString setAside()
{
    return Quellmar::rootPath(Restore::c_StagingDir) + QStringLiteral("/old");
}
QString commitMark()
{
    return Quellmar::rootPath(Restore::c_StagingDir) + QStringLiteral("/complete");
}

bool renameOver(const QString& from, const QString& to)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    LOGE << "Restore: could not move " << from << " to " << to << ": " << std::strerror(errno);
    return false;
}

bool exists(const QString& path, struct stat* info)
{
    return ::lstat(QFile::encodeName(path).constData(), info) == 0;
}

// Moves what stands at `target` into the set-aside tree (at `aside`).
bool moveAside(const QString& target, const QString& aside)
{
    struct stat info;
    if (!exists(target, &info))
        return true;
    if (!QDir().mkpath(QFileInfo(aside).absolutePath()))
        return false;
    if (exists(aside, &info)) {
        // Left by a run cut short after its own move aside: that one holds
        // the old file already; what stands at the target now is staged.
        if (S_ISDIR(info.st_mode) ? !QDir(aside).removeRecursively() : !QFile::remove(aside))
            return false;
    }
    return renameOver(target, aside);
}

// Renames every entry of the staged tree `from` into `to`, merging into the
// folders that exist; whatever an entry replaces goes to `aside` first. A
// database file takes its journal and write-ahead files aside with it: a
// journal left beside the new file would be played into it. Each step is
// a rename, so a run cut short is finished by running it again. Every
// folder a rename changed is added to `changed`.
bool moveIntoPlace(const QString& from, const QString& to, const QString& aside, QSet<QString>* changed)
{
    if (!QDir().mkpath(to))
        return false;
    *changed << from << to << aside;
    bool ok = true;
    const QFileInfoList entries =
        QDir(from).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        const QString target = to + QLatin1Char('/') + name;
        const QString old = aside + QLatin1Char('/') + name;
        struct stat info;
        const bool present = exists(target, &info);
        if (entry.isDir() && !entry.isSymLink() && present && S_ISDIR(info.st_mode)) {
            ok = moveIntoPlace(entry.absoluteFilePath(), target, old, changed) && ok;
            QDir().rmdir(entry.absoluteFilePath());
            continue;
        }
        if (name.endsWith(QLatin1String(".sqlite"))) {
            for (const char* suffix : {"-journal", "-wal", "-shm"}) {
                const QString companion = target + QLatin1String(suffix);
                if (!QFileInfo::exists(entry.absoluteFilePath() + QLatin1String(suffix)))
                    ok = moveAside(companion, old + QLatin1String(suffix)) && ok;
            }
        }
        if (!moveAside(target, old) || !renameOver(entry.absoluteFilePath(), target))
            ok = false;
    }
    return ok;
}

bool syncLogged(const QString& path)
{
    const int error = quellmar::syncPath(path, quellmar::SyncScope::Path);
    if (error != 0)
        LOGE << "Restore: could not sync " << path << ": " << std::strerror(error);
    return error == 0;
}

// 7z wrote the staged tree without a sync: every file and folder of it is
// synced, and the folders that hold it up to the home folder, before the
// mark may vouch for it. Anything in it that is neither a folder nor a
// plain file (a link 7z made after all) refuses the whole restore: its
// name comes back in *stray, before anything is synced. False when a sync
// failed (or the work was asked to stop).
bool syncTree(const QString& tree, const std::atomic<bool>& stop, QString* stray)
{
    QStringList files;
    QStringList folders;
    QDirIterator it(tree, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info;
        if (!exists(path, &info) || !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) {
            *stray = QDir(tree).relativeFilePath(path);
            return false;
        }
        (S_ISDIR(info.st_mode) ? folders : files) << path;
    }
    const QString staging = QFileInfo(tree).absolutePath();
    folders << tree << staging << QFileInfo(staging).absolutePath();
    for (const QStringList* paths : {&files, &folders}) {
        for (const QString& path : *paths) {
            if (stop || !syncLogged(path))
                return false;
        }
    }
    return true;
}

// The renames are durable once the folders they changed are: only then may
// the files they replaced go. A folder that is gone (the staged tree's
// emptied ones) needs nothing.
bool syncFolders(const QSet<QString>& folders, const std::atomic<bool>& stop)
{
    bool ok = true;
    for (const QString& folder : folders) {
        if (stop)
            return false;
        if (QFileInfo(folder).isDir())
            ok = syncLogged(folder) && ok;
    }
    return ok;
}

const QString& notAllPlaced()
{
    static const QString text =
        QStringLiteral("Not every restored file could be put in place; the restore is finished at the next start.");
    return text;
}

QString keptForInspection()
{
    return QStringLiteral("A restore cut short could not be finished: what it had unpacked and the files it "
                          "replaced are kept in %1.")
        .arg(Restore::c_StagingDir);
}

void removeStaging()
{
    const QString staging = Quellmar::rootPath(Restore::c_StagingDir);
    if (QFileInfo::exists(staging) && !QDir(staging).removeRecursively())
        LOGE << "Restore: could not remove the staging folder " << staging;
}

} // namespace

Restore::Restore(QObject* parent)
    : ArchiveJob(QStringLiteral("Restore"), QLatin1Char('-'), parent)
{
}

Restore::Restore(const QString& srcFile, const QString& destDir, QObject* parent)
    : ArchiveJob(QStringLiteral("Restore"), QLatin1Char('-'), parent)
    , m_SrcFile(srcFile)
    , m_DestDir(destDir)
{
}

Restore::~Restore()
{
    // A staged tree the sync thread left unmarked is rolled back at the
    // next start, a marked one finished.
    stopDiscWork();
    endAbandonedProcess();
    takeBackDatabases();
}

// The folder the archive's top level belongs in: the home folder for an
// archive of the folder "users", else the users folder itself.
QString Restore::targetDir() const
{
    const QString dest = m_DestDir.isNull() ? c_UsersDir : m_DestDir;
    return QDir::cleanPath(dest);
}

QStringList Restore::arguments() const
{
    return {QStringLiteral("-y"),
            QStringLiteral("x"),
            QFileInfo(m_SrcFile).absoluteFilePath(),
            QStringLiteral("-o%1").arg(stagedTree()),
            QStringLiteral("-bsp1"),
            QStringLiteral("-bso0"),
            QStringLiteral("-bse2")};
}

// The archive's own listing decides before anything is written: a name
// that leaves the target (absolute or with ".."), a link, or, in a backup
// of the home folder, anything beside its users folder is refused.
QString Restore::vetArchive() const
{
    QStringList lines;
    if (!listArchive(QFileInfo(m_SrcFile).absoluteFilePath(), &lines))
        return QStringLiteral("The backup %1 could not be read. %2").arg(QFileInfo(m_SrcFile).fileName(), c_Nothing);
    const QVector<ArchiveListing::Entry> entries = ArchiveListing::entriesOf(lines);
    if (entries.isEmpty())
        return QStringLiteral("The backup %1 holds no files. %2").arg(QFileInfo(m_SrcFile).fileName(), c_Nothing);
    const bool home = QDir::cleanPath(targetDir()) == QDir::cleanPath(c_HomeDir);
    return ArchiveListing::refusal(entries, Quellmar::rootPath(targetDir()), home);
}

// The open databases of the users folder (the patients, the beef store,
// the scan statistics) are among what the renames replace: each connection
// is closed meanwhile, so that SQLite never sees its file change under it.
void Restore::releaseDatabases()
{
    const QString users = QDir::cleanPath(Quellmar::rootPath(c_UsersDir)) + QLatin1Char('/');
    for (const QString& name : QSqlDatabase::connectionNames()) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (!db.isValid() || !db.isOpen() || !QFileInfo(db.databaseName()).absoluteFilePath().startsWith(users))
            continue;
        db.close();
        m_ReleasedConnections << name;
        if (name == PatientDatabaseManager::c_ConnectionName)
            LOGI << "Patient database closed for the restore";
        else
            LOGI << "Database " << db.databaseName() << " closed for the restore";
    }
}

void Restore::takeBackDatabases()
{
    const QStringList names = m_ReleasedConnections;
    m_ReleasedConnections.clear();
    for (const QString& name : names) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        const bool patients = name == PatientDatabaseManager::c_ConnectionName;
        if (db.open())
            LOGI << (patients ? QStringLiteral("Patient database opened again after the restore")
                              : QStringLiteral("Database %1 opened again after the restore").arg(db.databaseName()));
        else
            LOGE << (patients ? QStringLiteral("The patient database could not be opened after the restore")
                              : QStringLiteral("Database %1 could not be opened after the restore").arg(name));
    }
}

QString Restore::refusalToStart()
{
    // 7z would unpack into the home folder the recorder is writing into,
    // and the restart that ends a restore would cut the clip: the restore
    // waits for the operator to start it again once the clip is saved.
    if (ClipsInProgress::Instance()->anyBelow(Quellmar::rootPath(c_HomeDir)))
        return QStringLiteral("A recording is still being made; start the restore again once it is saved");
    return QString();
}

Restore::Results Restore::start(bool blocking)
{
    if (m_Process || m_DiscThread) {
        LOGE << "try to restart Restore process!";
        return AlreadyRunning;
    }
    const QString busy = refusalToStart();
    if (!busy.isNull()) {
        LOGW << busy;
        m_Errors << busy;
        return Failure;
    }
    if (m_SrcFile.isNull()) {
        m_Errors << QStringLiteral("No backup file specified!");
        return Failure;
    }
    if (!QFileInfo::exists(m_SrcFile)) {
        m_Errors << QStringLiteral("No backup file %1 does not exists!").arg(m_SrcFile);
        return Failure;
    }
    const QString refusal = vetArchive();
    if (!refusal.isNull()) {
        LOGE << refusal;
        m_Errors << refusal;
        return Failure;
    }
    // What an earlier run of this process left: one that had put part of
    // its tree in place is finished first; then an empty staging folder.
    if (QFileInfo::exists(commitMark()))
        finishInterrupted();
    removeStaging();
    if (!QDir().mkpath(stagedTree())) {
        m_Errors << QStringLiteral("The staging folder %1 could not be made. %2").arg(stagedTree(), c_Nothing);
        return Failure;
    }
    m_Ended = false;
    m_Placed = false;
    std::unique_ptr<FileJobProgress> progress;
    if (blocking) {
        progress = FileJobServices::Instance()->progress(QStringLiteral("Restoring Files"),
                                                         QStringLiteral("Restoring Files: ..."), nullptr);
        connect(this, &Restore::notifyProgressUpdated, progress.get(), &FileJobProgress::setValue);
        connect(this, &Restore::notifyMessageUpdated, progress.get(), &FileJobProgress::setMessage);
        connect(this, &Restore::notifyFinished, progress.get(), &FileJobProgress::close);
    }
    startPhase(Phase::Testing);
    if (!blocking)
        return Started;
    if (!m_Ended)
        progress->exec();
    progress.reset();
    if (!m_Ended) {
        // Closed before the end (by the operator, or by the program going
        // down): the sync under way ends after the file it is in. Once the
        // renames are made the restore stands, and the next start finishes
        // what is left (the mark is there); before, whatever 7z did stays
        // in the staging folder, which goes, its mark first.
        stopDiscWork();
        endAbandonedProcess();
        if (!m_Placed) {
            if (!m_Errors.contains(c_Nothing))
                m_Errors << QStringLiteral("The restore was cancelled.") << c_Nothing;
            if (QFile::remove(commitMark()))
                syncLogged(Quellmar::rootPath(c_StagingDir));
            removeStaging();
        }
        m_Ended = true;
    }
    endAbandonedProcess();
    takeBackDatabases();
    return m_Errors.isEmpty() ? Success : Failure;
}

// "7z t" first, then the extraction into the staging folder, each a
// process of its own; the progress runs over both (the test's first half).
void Restore::startPhase(Phase phase)
{
    m_Phase = phase;
    m_Output.clear();
    if (m_Process) {
        m_Process->disconnect(this);
        m_Process->deleteLater();
    }
    newProcess();
    const QStringList args = phase == Phase::Testing
        ? QStringList{QStringLiteral("t"), QFileInfo(m_SrcFile).absoluteFilePath(), QStringLiteral("-bsp1"),
                      QStringLiteral("-bso0"), QStringLiteral("-bse2")}
        : arguments();
    startProcess(QStringLiteral("7z"), args);
}

// 7z still running when the wait ended (the dialog was closed) is ended
// here: nothing of it reached the live files.
void Restore::endAbandonedProcess()
{
    if (dropProcess()) {
        m_Errors << QStringLiteral("Restore failed!") << c_Nothing;
        removeStaging();
    }
}

void Restore::reportProgress(const ArchiveProgress::Report& report)
{
    const int percent = m_Phase == Phase::Testing ? report.percent / 2 : 50 + report.percent / 2;
    if (percent > m_Progress)
        m_Progress = percent;
    emit notifyProgressUpdated(m_Progress);
    if (!report.path.isNull())
        emit notifyMessageUpdated(
            (m_Phase == Phase::Testing ? QStringLiteral("Checking: %1") : QStringLiteral("Restoring: %1"))
                .arg(QFileInfo(report.path).fileName()));
}

void Restore::processFinished(int, QProcess::ExitStatus)
{
    if (!m_Process || m_Ended)
        return;
    noteExitErrors();
    if (!m_Errors.isEmpty()) {
        m_Errors << (m_Phase == Phase::Testing ? QStringLiteral("The backup is damaged. %1").arg(c_Nothing)
                                               : c_Nothing);
        removeStaging();
        end();
        return;
    }
    if (m_Phase == Phase::Testing) {
        startPhase(Phase::Extracting);
        return;
    }
    releaseFinishedProcess();
    commitStaged();
}

// The process has ended and said all: it goes once its signal has
// returned.
void Restore::releaseFinishedProcess()
{
    if (m_Process) {
        m_Process->disconnect(this);
        m_Process->deleteLater();
        m_Process = nullptr;
    }
}

void Restore::runOffThread(DiscWork work, void (Restore::*then)(const QString& failure))
{
    auto state = std::make_shared<DiscState>();
    m_DiscState = state;
    m_DiscThen = then;
    m_DiscThread.reset(QThread::create([state, work] { state->failure = work(state->stop); }));
    m_DiscThread->setObjectName(QStringLiteral("Restore sync"));
    QThread* thread = m_DiscThread.get();
    // Queued to this thread; a thread stopped and waited for meanwhile is
    // no longer the job's and its end is not taken.
    connect(thread, &QThread::finished, this, [this, thread] {
        if (m_DiscThread.get() == thread)
            discWorkDone();
    });
    thread->start();
}

void Restore::discWorkDone()
{
    m_DiscThread->wait();
    const QString failure = m_DiscState->failure;
    void (Restore::*then)(const QString&) = m_DiscThen;
    m_DiscThread.reset();
    m_DiscState.reset();
    m_DiscThen = nullptr;
    (this->*then)(failure);
}

bool Restore::stopDiscWork()
{
    if (!m_DiscThread)
        return false;
    m_DiscState->stop = true;
    m_DiscThread->disconnect(this);
    m_DiscThread->wait();
    m_DiscThread.reset();
    m_DiscState.reset();
    m_DiscThen = nullptr;
    return true;
}

// The staged tree is whole: synced and marked on the sync thread, it is the
// one the next start finishes; then the renames put it in place.
void Restore::commitStaged()
{
    const QString tree = stagedTree();
    const QString markPath = commitMark();
    const QByteArray target = targetDir().toUtf8();
    runOffThread(
        [tree, markPath, target](const std::atomic<bool>& stop) -> QString {
            QString stray;
            const bool synced = syncTree(tree, stop, &stray);
            if (!stray.isNull())
                return QStringLiteral("The backup holds \"%1\", which is no plain file or folder. %2")
                    .arg(stray, c_Nothing);
            if (stop)
                return QString(); // not taken: the job stopped the work
            if (!synced)
                return QStringLiteral("The restored files could not be written to the disc. %1").arg(c_Nothing);
            // The mark never reaches the disc before the files it vouches
            // for, or a power cut leaves a finished restore of empty files.
            AtomicFile mark(markPath);
            if (mark.write(target, false) == AtomicFile::Result::Failed)
                return QStringLiteral("The restore could not be recorded: %1. %2").arg(mark.errorText(), c_Nothing);
            return QString();
        },
        &Restore::placeStaged);
}

void Restore::placeStaged(const QString& failure)
{
    if (!failure.isNull()) {
        LOGE << failure;
        m_Errors << failure;
        removeStaging();
        end();
        return;
    }
    // Renames only, on this thread: the databases are closed meanwhile and
    // nothing else may run and open them again.
    releaseDatabases();
    QSet<QString> changed;
    const bool placed = moveIntoPlace(stagedTree(), Quellmar::rootPath(targetDir()), setAside(), &changed);
    takeBackDatabases();
    m_Placed = true;
    if (!placed) {
        m_Errors << notAllPlaced();
        end();
        return;
    }
    runOffThread(
        [changed](const std::atomic<bool>& stop) { return syncFolders(changed, stop) ? QString() : notAllPlaced(); },
        &Restore::finishPlaced);
}

void Restore::finishPlaced(const QString& failure)
{
    if (!failure.isNull())
        m_Errors << failure;
    else
        removeStaging();
    end();
}

void Restore::processError(QProcess::ProcessError processError)
{
    if (processError != QProcess::FailedToStart || m_Ended)
        return;
    const QString line = QStringLiteral("7z could not be started: %1").arg(m_Process->errorString());
    LOGE << line;
    m_Errors << line << c_Nothing;
    removeStaging();
    end();
}

void Restore::end()
{
    m_Ended = true;
    // The job is idle again (a later start is no second run); the process
    // goes once its signal has returned.
    if (m_Process) {
        m_Process->disconnect(this);
        m_Process->deleteLater();
        m_Process = nullptr;
    }
    takeBackDatabases();
    if (!m_Errors.isEmpty())
        emit notifyErrorOccurred(m_Errors.join(QLatin1Char('\n')));
    emit notifyFinished();
}

Restore::Results Restore::execute(const QString& srcFile, QString& errorText)
{
    LOGI << QStringLiteral("Restore '%1'").arg(srcFile);
    Restore job;
    job.setSrcFile(srcFile);
    return runBlocking(job, errorText);
}

Restore::Results Restore::execute(const QString& srcFile, const QString& destDir, QString& errorText)
{
    LOGI << QStringLiteral("Restore '%1' -> '%2'").arg(srcFile, destDir);
    Restore job(srcFile, destDir);
    return runBlocking(job, errorText);
}

QString Restore::detectExtractDir(const QString& archive)
{
    QStringList lines;
    if (!listArchive(archive, &lines)) {
        LOGE << "Failed to list backup archive " << archive;
        return QString();
    }
    return ArchiveListing::holdsUsersFolder(ArchiveListing::entriesOf(lines)) ? c_HomeDir : c_UsersDir;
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

QString Restore::finishInterrupted()
{
    const QString staging = Quellmar::rootPath(c_StagingDir);
    if (!QFileInfo::exists(staging))
        return QString();
    QFile mark(commitMark());
    if (!mark.open(QIODevice::ReadOnly)) {
        removeStaging();
        const QString text = QStringLiteral("An interrupted restore was rolled back: the files before it are kept.");
        LOGW << text;
        StartNotices::add(QStringLiteral("A restore was cut short before its files were all written: it was rolled "
                                         "back, and the files on the scanner are those from before it."));
        return text;
    }
    const QString target = QString::fromUtf8(mark.readAll()).trimmed();
    mark.close();
    if (target != QDir::cleanPath(c_HomeDir) && target != QDir::cleanPath(c_UsersDir)) {
        LOGE << "Restore: the mark names " << target << "; the staging folder is kept for inspection";
        StartNotices::add(keptForInspection());
        return QStringLiteral("An interrupted restore could not be finished.");
    }
    QSet<QString> changed;
    const std::atomic<bool> never{false};
    if (!moveIntoPlace(stagedTree(), Quellmar::rootPath(target), setAside(), &changed) ||
        !syncFolders(changed, never)) {
        const QString text = QStringLiteral("An interrupted restore could not be finished.");
        LOGE << text;
        StartNotices::add(keptForInspection());
        return text;
    }
    removeStaging();
    const QString text = QStringLiteral("An interrupted restore was finished.");
    LOGW << text;
    return text;
}
