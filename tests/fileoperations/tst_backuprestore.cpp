// Backup and restore with the real 7z: the platform's backup script (its
// stand-in, built on 7z, below the test's root) archives the home
// directory onto a stick folder, and the restore brings it back, with the
// patient database open throughout. The progress parser over what 7z
// really writes (backspaces, several reports in one read, reads that end
// inside a report); scripts that fail, cannot start or are cancelled;
// damaged and hostile archives, and restores killed part-way.
#include "FakeFileJobUi.h"
#include "LogCapture.h"
#include "PatientRecords.h"
#include "TestRoot.h"
#include "core/ClipsInProgress.h"

#include "fileoperations/ArchiveProgress.h"
#include "fileoperations/Backup.h"
#include "fileoperations/InterruptedWrites.h"
#include "fileoperations/Restore.h"
#include "monitoring/PowerButtonMonitor.h"
#include "patientdatabase/PatientDatabaseManager.h"
#include "platform/DevicePaths.h"
#include "platform/FileSystem.h"
#include "simboard/SimBoard.h"
#include "simboard/SimGpio.h"
#include "simboard/UsbStick.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace {

const char* const c_RestoreChild = "QUELLMAR_TEST_RESTORE_CHILD";

using Entries = QList<QPair<QString, QByteArray>>;

QString sqlite(const QString& file, const QString& statement)
{
    QProcess process;
    process.start("sqlite3", {file, statement});
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// A zip written by Python's zipfile with the entries exactly as named
// (7z would clean them): name, then content, or "->target" for a link.
bool writeZip(const QString& path, const Entries& entries)
{
    QString script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n";
    for (const auto& entry : entries) {
        const QString name = QString::fromLatin1(entry.first.toUtf8().toHex());
        const QString data = QString::fromLatin1(entry.second.toHex());
        if (entry.second.startsWith("->")) {
            script += QString("i = zipfile.ZipInfo(bytes.fromhex('%1').decode())\n"
                              "i.create_system = 3\ni.external_attr = 0o120777 << 16\n"
                              "z.writestr(i, bytes.fromhex('%2')[2:])\n")
                          .arg(name, data);
        } else {
            script += QString("z.writestr(zipfile.ZipInfo(bytes.fromhex('%1').decode()), bytes.fromhex('%2'))\n")
                          .arg(name, data);
        }
    }
    script += "z.close()\n";
    return QProcess::execute("python3", {"-c", script, path}) == 0;
}

// The child of the kill test: the patient database open, as in the
// application, and a restore of the archive, its progress messages
// printed as they come, until it is killed.
int restoreUntilKilled(const QString& archive)
{
    FakeFileJobUi ui;
    ui.onProgress = [](FakeJobProgress* progress) {
        progress->onMessage = [](const QString& message) {
            std::printf("%s\n", qPrintable(message));
            std::fflush(stdout);
        };
    };
    PatientDatabaseManager patients;
    QString error;
    std::printf("started\n");
    std::fflush(stdout);
    const Restore::Results result = Restore::execute(archive, Restore::c_HomeDir, error);
    std::printf("ended %d\n", int(result));
    std::fflush(stdout);
    QThread::sleep(30);
    return 0;
}

// A backup from the home folder with a hand at the stick, apart from the
// event loop the backup waits in: once pullWhen() holds, the stick is
// pulled. pulled says whether it was.
Backup::Results backupWithTheStickPulled(quellmar::sim::SimBoard& board, const std::function<bool()>& pullWhen,
                                         QString& error, bool& pulled)
{
    std::atomic<bool> pulledNow{false};
    std::atomic<bool> done{false};
    std::thread hand([&] {
        while (!done && !pulledNow) {
            if (pullWhen()) {
                quellmar::sim::unplugUsbStick(board, false);
                pulledNow = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    FakeFileJobUi ui;
    const Backup::Results result = Backup::execute("/home/dunlith/", error);
    done = true;
    hand.join();
    pulled = pulledNow;
    return result;
}

// The file-system seam with the syncs below a folder held, as a busy disc
// holds them: each waits until letGo(); the first one held is told.
class HeldSyncs : public quellmar::PosixFileSystem {
public:
    explicit HeldSyncs(const QString& below)
        : m_Below(QFile::encodeName(below) + '/')
    {
        quellmar::setFileSystem(this);
    }
    ~HeldSyncs() override
    {
        letGo();
        quellmar::setFileSystem(nullptr);
    }
    int open(const char* path, int flags, mode_t mode) override
    {
        const int fd = PosixFileSystem::open(path, flags, mode);
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (fd >= 0 && QByteArray(path).startsWith(m_Below))
            m_HeldFds.insert(fd);
        return fd;
    }
    int close(int fd) override
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_HeldFds.erase(fd);
        }
        return PosixFileSystem::close(fd);
    }
    int fsync(int fd) override
    {
        hold(fd);
        return PosixFileSystem::fsync(fd);
    }
    int syncfs(int fd) override
    {
        hold(fd);
        return PosixFileSystem::syncfs(fd);
    }
    bool waitUntilHeld(int ms)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_Holding; });
    }
    bool holding()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Holding && !m_LetGo;
    }
    void letGo()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_LetGo = true;
        m_Changed.notify_all();
    }

private:
    void hold(int fd)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        if (!m_HeldFds.count(fd))
            return;
        m_Holding = true;
        m_Changed.notify_all();
        m_Changed.wait(lock, [this] { return m_LetGo; });
    }

    const QByteArray m_Below;
    std::mutex m_Mutex; // guards what follows
    std::condition_variable m_Changed;
    std::set<int> m_HeldFds; // descriptors opened below the folder
    bool m_Holding = false;
    bool m_LetGo = false;
};

} // namespace

class TestBackupRestore : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup() { m_Root.reset(); }
    void parser_data();
    void parser();
    void parserKeepsLittle();
    void roundTripWithTheDatabaseOpen();
    void backupFailures_data();
    void backupFailures();
    void cancelledBackupFails();
    void backupWaitsForTheClipBeingRecorded();
    void cutShortBackupNeverStandsUnderABackupsName();
    void stickPulledUnderTheScriptsArchiver();
    void stickPulledBeforeTheBackupsSyncs();
    void backupCarriesNoTemporary();
    void restoreFailures();
    void restoreWaitsForTheClipBeingRecorded_data();
    void restoreWaitsForTheClipBeingRecorded();
    void archiveListings();
    void damagedBackupLeavesTheDatabaseWhole();
    void hostileArchivesRestoreNothing_data();
    void hostileArchivesRestoreNothing();
    void namesNotInUtf8RestoreNothing_data();
    void namesNotInUtf8RestoreNothing();
    void backupWithoutFolderEntriesIsFoundByItsNames();
    void killedRestoreLeavesOldOrNewAfterTheNextStart();
    void powerButtonIsAnsweredWhileTheRestoreSyncs();
    void restoreClosedWhileItSyncsIsRolledBack();
    void interruptedRestoreIsFinishedOrRolledBack();

private:
    // A backup of the home folder through the script, with Bella stored;
    // afterwards Max is stored too. The archive's path.
    QString backupWithBella(PatientDatabaseManager& patients);
    QStringList names(PatientDatabaseManager& patients)
    {
        QStringList list;
        for (const auto& row : patients.listAllItems("Name"))
            list << row.value("Name").toString();
        return list;
    }
    void installScript(const QByteArray& body = QByteArray());
    QString stick() const { return m_Root->path() + "/run/media/sda1"; }
    QString onlyArchive() const
    {
        const QStringList archives = QDir(stick()).entryList({"backup_*.zip"}, QDir::Files);
        return archives.size() == 1 ? stick() + "/" + archives.first() : QString();
    }
    std::unique_ptr<TestRoot> m_Root;
};

void TestBackupRestore::init()
{
    m_Root = std::make_unique<TestRoot>();
    QDir().mkpath(stick());
    m_Root->writeFile("/proc/self/mounts", "/dev/sda1 " + stick().toUtf8() + " vfat rw 0 0\n");
    m_Root->writeFile("/home/dunlith/users/Vet/Patients/Bella/20260101/clip-1.mp4", QByteArray(200000, 'c'));
    m_Root->writeFile("/home/dunlith/users/Vet/Unassigned/20260102/still.jpg", "jpeg");
    m_Root->writeFile("/home/dunlith/users/kerlind/kerlind.json", "{}");
}

// The stand-in script of the desktop run, or a script of the test's own.
void TestBackupRestore::installScript(const QByteArray& body)
{
    const QString target = m_Root->file(Backup::c_Script);
    QDir().mkpath(QFileInfo(target).absolutePath());
    if (body.isEmpty()) {
        const QString standIn =
            qEnvironmentVariable("QUELLMAR_TEST_SOURCE_DIR") + "/../scripts/sim-root/usr/bin/backup.sh";
        QVERIFY(QFile::link(standIn, target));
        return;
    }
    QFile file(target);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body);
    file.close();
    QVERIFY(file.setPermissions(file.permissions() | QFile::ExeOwner));
}

void TestBackupRestore::parser_data()
{
    QTest::addColumn<QStringList>("reads");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("path");
    QTest::newRow("one report") << QStringList{"  7% 12 + users/a/b.mp4\b\b\b\b"} << QChar('+') << 7 << "users/a/b.mp4";
    QTest::newRow("two in one read") << QStringList{"  5% 3 + a\b\b\b\b\b\b\b\b\b\b  6% 4 + users/b\b\b"} << QChar('+')
                                     << 6 << "users/b";
    QTest::newRow("no counter yet") << QStringList{"  0% + users/patientdatabase.sqlite\b\b"} << QChar('+') << 0
                                    << "users/patientdatabase.sqlite";
    QTest::newRow("read ends in the path")
        << QStringList{"  9% 2 - users/a-b/c-", "d.mp4\b\b\b\b"} << QChar('-') << 9 << "users/a-b/c-d.mp4";
    QTest::newRow("percentage alone") << QStringList{"\b\b\b 40%\b\b\b\b"} << QChar('+') << 40 << QString();
    QTest::newRow("scanning, no report") << QStringList{"0M Scan\b\b\b\b\b\b\b"} << QChar('+') << -1 << QString();
    QTest::newRow("percent sign in a file name")
        << QStringList{"  7% 12 + users/a/999%.json\b\b"} << QChar('+') << 7 << "users/a/999%.json";
    QTest::newRow("file name of a percentage alone") << QStringList{"  8% 3 + 50%\b\b\b"} << QChar('+') << 8 << "50%";
    QTest::newRow("more than 100") << QStringList{" 999% 1 + a\b"} << QChar('+') << 100 << "a";
}

// A report that never ends is not kept whole, nor scanned again whole at
// every read.
void TestBackupRestore::parserKeepsLittle()
{
    QString buffer = "  5% 1 + users/";
    for (int i = 0; i < 300; ++i) {
        buffer += QString(1000, QChar('x'));
        const ArchiveProgress::Report report = ArchiveProgress::take(buffer, '+');
        QVERIFY2(buffer.size() <= 65536, qPrintable(QString::number(buffer.size())));
        if (i == 0)
            QCOMPARE(report.percent, 5);
    }
}

void TestBackupRestore::parser()
{
    QFETCH(QStringList, reads);
    QFETCH(QChar, separator);
    QFETCH(int, percent);
    QFETCH(QString, path);
    QString buffer;
    ArchiveProgress::Report last;
    for (const QString& read : reads) {
        buffer += read;
        const ArchiveProgress::Report report = ArchiveProgress::take(buffer, separator);
        if (report.percent >= 0)
            last.percent = report.percent;
        if (!report.path.isNull())
            last.path = report.path;
    }
    QCOMPARE(last.percent, percent);
    QCOMPARE(last.path, path);
}

// Backup through the script and 7z onto the stick, changes afterwards,
// then the restore: the patient database, open all along, reads the
// restored file, which SQLite finds intact; the Wi-Fi state file is seen.
void TestBackupRestore::roundTripWithTheDatabaseOpen()
{
    installScript();
    FakeFileJobUi ui;
    PatientDatabaseManager patients;
    QVERIFY(!startExamOf(patients, {{"Name", "Bella"}, {"Owner", "Smith"}}).isNull());
    // Another store of the users folder open as the beef workflow keeps it.
    {
        QSqlDatabase beef = QSqlDatabase::addDatabase("QSQLITE", "beefStore");
        beef.setDatabaseName(m_Root->file("/home/dunlith/users/beef.sqlite"));
        QVERIFY(beef.open());
        QSqlQuery query(beef);
        QVERIFY(query.exec("CREATE TABLE cow (eid TEXT)") && query.exec("INSERT INTO cow VALUES ('backed up')"));
    }
    QString error;
    QCOMPARE(Backup::execute("/home/dunlith/", error), Backup::Success);
    {
        QSqlQuery query(QSqlDatabase::database("beefStore"));
        QVERIFY(query.exec("INSERT INTO cow VALUES ('after the backup')"));
    }
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(ui.titles, QStringList({"Backing up Files"}));
    QVERIFY(!ui.current);
    const QString archive = onlyArchive();
    QVERIFY(!archive.isNull());
    QVERIFY(!QFileInfo::exists(stick() + "/" + Backup::c_PartialFolder));

    // Afterwards: another patient, a recording removed, one added.
    QVERIFY(patients.insertPatient({{"Name", "Max"}, {"Owner", "Jones"}}));
    QVERIFY(QFile::remove(m_Root->file("/home/dunlith/users/Vet/Patients/Bella/20260101/clip-1.mp4")));
    m_Root->writeFile("/home/dunlith/users/Vet/new.jpg", "new");

    QCOMPARE(Restore::detectExtractDir(archive), Restore::c_HomeDir);
    QVERIFY(Restore::archiveHasKerlindStore(archive));
    LogCapture log;
    QCOMPARE(Restore::execute(archive, Restore::detectExtractDir(archive), error), Restore::Success);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(log.contains("Patient database closed for the restore"));
    QVERIFY(log.contains("Patient database opened again after the restore"));
    const QString beefFile = m_Root->file("/home/dunlith/users/beef.sqlite");
    QVERIFY(log.contains("Database " + beefFile + " closed for the restore"));
    QVERIFY(log.contains("Database " + beefFile + " opened again after the restore"));
    {
        QSqlQuery query(QSqlDatabase::database("beefStore"));
        QVERIFY(query.exec("SELECT group_concat(eid) FROM cow") && query.next());
        QCOMPARE(query.value(0).toString(), QString("backed up"));
    }
    QSqlDatabase::database("beefStore").close();
    QSqlDatabase::removeDatabase("beefStore");
    QCOMPARE(QFileInfo(m_Root->file("/home/dunlith/users/Vet/Patients/Bella/20260101/clip-1.mp4")).size(), 200000);
    QVERIFY(QFileInfo::exists(m_Root->file("/home/dunlith/users/Vet/new.jpg")));
    const QString db = m_Root->file(PatientDatabaseManager::c_DatabaseFile);
    QCOMPARE(sqlite(db, "PRAGMA integrity_check"), QString("ok"));
    QCOMPARE(patients.listAllItems("Name").size(), 1);
    QVERIFY(patients.insertPatient({{"Name", "Daisy"}, {"Owner", "Jones"}}));
    QCOMPARE(sqlite(db, "SELECT group_concat(Name) FROM (SELECT Name FROM patients ORDER BY Name)"),
             QString("Bella,Daisy"));
}

void TestBackupRestore::backupFailures_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("error");
    QTest::newRow("a line feed on standard error") << QByteArray("printf '\\n' >&2\n") << "\n";
    QTest::newRow("exit code") << QByteArray("echo ' 10% 1 + users/a'\necho 'disk full' >&2\nexit 3\n")
                               << "disk full\n\nBackup failed with exit code 3";
    QTest::newRow("killed") << QByteArray("kill -9 $$\n") << "Backup failed!";
    QTest::newRow("not there") << QByteArray() << "The backup script /usr/bin/backup.sh could not be started";
}

void TestBackupRestore::backupFailures()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, error);
    if (!script.isEmpty())
        installScript(script);
    QString text;
    QCOMPARE(Backup::execute("/home/dunlith/", text), Backup::Failure);
    QVERIFY2(text.startsWith(error), qPrintable(text));
}

void TestBackupRestore::cancelledBackupFails()
{
    installScript("echo '  1% 1 + users/a'\nsleep 30\n");
    FakeFileJobUi ui;
    ui.onProgress = [](FakeJobProgress* progress) {
        progress->onMessage = [progress](const QString&) { progress->close(); };
    };
    Backup job;
    job.setSourceDir("/home/dunlith/");
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(job.start(true), Backup::Failure);
    QVERIFY(timer.elapsed() < 20000);
    QCOMPARE(job.errors(), QStringList({"Backup failed!"}));
    // Asynchronously: a second start while the first runs is refused.
    installScript("sleep 1\n");
    Backup async;
    async.setSourceDir("/home/dunlith/");
    QSignalSpy finished(&async, &Backup::finished);
    QCOMPARE(async.start(false), Backup::Started);
    QCOMPARE(async.start(false), Backup::AlreadyRunning);
    QVERIFY(finished.wait(30000));
}

// A clip being recorded in the home folder would be archived as the part
// written so far: the backup is refused with a text that says so, leaves
// nothing on the stick, and goes once the clip is saved.
void TestBackupRestore::backupWaitsForTheClipBeingRecorded()
{
    installScript();
    FakeFileJobUi ui;
    ClipsInProgress::Hold recording =
        ClipsInProgress::Instance()->hold(m_Root->file("/home/dunlith/users/Vet/Unassigned/20260102/clip.mp4"));
    QString error;
    QCOMPARE(Backup::execute("/home/dunlith/", error), Backup::Failure);
    QCOMPARE(error, QString("A recording is still being made; start the backup again once it is saved"));
    QCOMPARE(QDir(stick()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    recording.reset();
    QCOMPARE(Backup::execute("/home/dunlith/", error), Backup::Success);
    QVERIFY(!onlyArchive().isNull());
}

// 7z killed part-way through the archive (it has written the archive's
// first bytes under the name the script gave it), and the progress closed
// while the script runs: the stick's top holds no archive, so the restore
// lists none, and the unfinished one is gone.
void TestBackupRestore::cutShortBackupNeverStandsUnderABackupsName()
{
    installScript();
    m_Root->addFakeScript("7z",
                          "for a; do case \"$a\" in *.zip) printf 'PK\\003\\004half' > \"$a\" ;; esac; done\n"
                          "kill -9 $$\n");
    FakeFileJobUi ui;
    QString error;
    QCOMPARE(Backup::execute("/home/dunlith/", error), Backup::Failure);
    QCOMPARE(error, QString("Backup failed!"));
    QCOMPARE(QDir(stick()).entryList({"backup_*"}, QDir::Files), QStringList());
    QVERIFY(!QFileInfo::exists(stick() + "/" + Backup::c_PartialFolder));

    m_Root->addFakeScript("7z",
                          "for a; do case \"$a\" in *.zip) printf 'PK\\003\\004half' > \"$a\" ;; esac; done\n"
                          "echo '  3% 1 + users/a'\nsleep 30\n");
    ui.onProgress = [](FakeJobProgress* progress) {
        progress->onMessage = [progress](const QString&) { progress->close(); };
    };
    QCOMPARE(Backup::execute("/home/dunlith/", error), Backup::Failure);
    QCOMPARE(QDir(stick()).entryList({"backup_*"}, QDir::Files), QStringList());
    QVERIFY(!QFileInfo::exists(stick() + "/" + Backup::c_PartialFolder));
}

// The stick pulled while the script's 7z writes the archive: 7z's own
// writes fail as on the device, so the backup ends with 7z's failure, and
// nothing stands on the stick under a backup's name.
void TestBackupRestore::stickPulledUnderTheScriptsArchiver()
{
    installScript();
    quellmar::sim::SimBoard board;
    board.install();
    QVERIFY(quellmar::sim::plugUsbStick(board, stick().toStdString(), false));
    // 48 MB that do not compress: 7z writes them for a second or more after
    // the archive's first 256 KB, when the stick is pulled.
    QByteArray noise(48 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator(7).generate(reinterpret_cast<quint32*>(noise.data()),
                                 reinterpret_cast<quint32*>(noise.data() + noise.size()));
    m_Root->writeFile("/home/dunlith/users/Vet/Patients/Bella/20260101/clip-2.mp4", noise);
    noise.clear();
    // The hand at the stick watches the archive grow.
    const QString partial = stick() + "/" + Backup::c_PartialFolder;
    const auto grown = [&partial] {
        for (const QFileInfo& file : QDir(partial).entryInfoList(QDir::Files | QDir::Hidden))
            if (file.size() >= 256 * 1024)
                return true;
        return false;
    };
    QString error;
    bool pulled = false;
    const Backup::Results result = backupWithTheStickPulled(board, grown, error, pulled);
    board.uninstall();
    QCOMPARE(result, Backup::Failure);
    QVERIFY(pulled);
    // 7z's own error and its exit code, not only the syncs after it.
    QVERIFY2(error.contains("Input/output error"), qPrintable(error));
    QVERIFY2(error.contains("Backup failed with exit code 2"), qPrintable(error));
    QCOMPARE(QDir(stick()).entryList({"backup_*"}, QDir::Files), QStringList());
}

// The stick pulled once the script has written its whole archive and
// before it ends: the syncs and the rename that put the archive in place
// meet the dead medium, and the backup says so.
void TestBackupRestore::stickPulledBeforeTheBackupsSyncs()
{
    // The script writes the archive, then waits for the pull (30 s at
    // most) and ends well.
    installScript("while [ $# -gt 0 ]; do case \"$1\" in -d) dest=$2; shift 2 ;; *) shift ;; esac; done\n"
                  "printf 'PK\\003\\004whole' > \"$dest/backup_20260101-000000.zip\"\n"
                  "n=0; while [ ! -e \"$QUELLMAR_SIM_PULLED_MEDIA\" ] && [ $n -lt 600 ]; do sleep 0.05; "
                  "n=$((n + 1)); done\n");
    quellmar::sim::SimBoard board;
    board.install();
    QVERIFY(quellmar::sim::plugUsbStick(board, stick().toStdString(), false));
    const QString archive = stick() + "/" + Backup::c_PartialFolder + "/backup_20260101-000000.zip";
    QString error;
    bool pulled = false;
    const Backup::Results result = backupWithTheStickPulled(
        board, [&archive] { return QFileInfo(archive).size() == 9; }, error, pulled);
    board.uninstall();
    QCOMPARE(result, Backup::Failure);
    QVERIFY(pulled);
    QCOMPARE(error,
             QString("The backup backup_20260101-000000.zip could not be written to the stick: "
                     "Input/output error"));
    QCOMPARE(QDir(stick()).entryList({"backup_*"}, QDir::Files), QStringList());
}

// The users folder holds the clients' table of a pairing cut short (its
// token hashes) and a still's tag write: the script's archive takes them
// in, and it is not kept. After the start's sweep the backup is made, and
// its listing names no temporary.
void TestBackupRestore::backupCarriesNoTemporary()
{
    installScript();
    FakeFileJobUi ui;
    const QStringList temporaries{"users/ipc-known-clients.json.Qx7Lm2",
                                  "users/Vet/Unassigned/20260102/still.jpg.Ab12Cd"};
    for (const QString& name : temporaries)
        m_Root->writeFile("/home/dunlith/" + name, "token hashes, or half a still");
    QString error;
    QCOMPARE(Backup::execute("/home/dunlith/", error), Backup::Failure);
    QVERIFY2(error.startsWith("The backup took in ") &&
                 error.endsWith(", being written at that moment; it was not kept. Please make the backup again."),
             qPrintable(error));
    for (const QString& name : temporaries)
        QVERIFY2(error.contains(name), qPrintable(error));
    QCOMPARE(QDir(stick()).entryList({"backup_*"}, QDir::Files), QStringList());
    QVERIFY(!QFileInfo::exists(stick() + "/" + Backup::c_PartialFolder));

    InterruptedWrites::removeAtStart();
    QCOMPARE(Backup::execute("/home/dunlith/", error), Backup::Success);
    const QString archive = onlyArchive();
    QVERIFY(!archive.isNull());
    QProcess list;
    list.start("7z", {"l", "-slt", archive});
    QVERIFY(list.waitForFinished(30000));
    QStringList paths;
    for (const QByteArray& line : list.readAllStandardOutput().split('\n'))
        if (line.startsWith("Path = "))
            paths << QString::fromUtf8(line.mid(7).trimmed());
    QVERIFY2(paths.contains("users/Vet/Unassigned/20260102/still.jpg"), qPrintable(paths.join('\n')));
    for (const QString& path : qAsConst(paths))
        QVERIFY2(!InterruptedWrites::isTemporary(QFileInfo(path).fileName()) && !path.contains(".json."),
                 qPrintable(path));
}

void TestBackupRestore::restoreFailures()
{
    Restore job;
    QCOMPARE(job.start(true), Restore::Failure);
    job.setSrcFile(stick() + "/backup_none.zip");
    QCOMPARE(job.start(true), Restore::Failure);
    QCOMPARE(
        job.errors(),
        QStringList({"No backup file specified!", "No backup file " + stick() + "/backup_none.zip does not exists!"}));
    // Not an archive: its listing fails, and nothing is touched.
    m_Root->writeFile("/run/media/sda1/backup_bad.zip", "not a zip at all");
    QString error;
    QCOMPARE(Restore::execute(stick() + "/backup_bad.zip", error), Restore::Failure);
    QCOMPARE(error,
             QString("The backup backup_bad.zip could not be read. Nothing was restored: the files on the "
                     "scanner are as they were."));
    QVERIFY(!QFileInfo::exists(m_Root->file(Restore::c_StagingDir)));
}

void TestBackupRestore::restoreWaitsForTheClipBeingRecorded_data()
{
    QTest::addColumn<QString>("clip");
    QTest::newRow("a clip by hand in the users folder") << "/home/dunlith/users/Vet/Unassigned/20260102/clip.mp4";
    QTest::newRow("an AI clip in the data folder") << "/home/dunlith/data/ai.mp4";
}

// A clip being recorded in the home folder: 7z would unpack beside it and
// the restore's restart cut it. The restore is refused with a text that
// says so before anything is unpacked, and goes once the clip is saved.
void TestBackupRestore::restoreWaitsForTheClipBeingRecorded()
{
    QFETCH(QString, clip);
    PatientDatabaseManager patients;
    const QString archive = backupWithBella(patients);
    QVERIFY(!archive.isNull());
    FakeFileJobUi ui;
    ClipsInProgress::Hold recording = ClipsInProgress::Instance()->hold(m_Root->file(clip));
    QString error;
    QCOMPARE(Restore::execute(archive, Restore::c_HomeDir, error), Restore::Failure);
    QCOMPARE(error, QString("A recording is still being made; start the restore again once it is saved"));
    QCOMPARE(ui.titles, QStringList());
    QVERIFY(!QFileInfo::exists(m_Root->file(Restore::c_StagingDir)));
    QCOMPARE(names(patients), QStringList({"Bella", "Max"}));
    recording.reset();
    QCOMPARE(Restore::execute(archive, Restore::c_HomeDir, error), Restore::Success);
    QCOMPARE(names(patients), QStringList({"Bella"}));
}

void TestBackupRestore::archiveListings()
{
    // The content of the users folder at the top, no Wi-Fi state file.
    QProcess zip;
    zip.setWorkingDirectory(m_Root->file("/home/dunlith/users"));
    zip.start("7z", {"a", "-tzip", "-bso0", "-bsp0", stick() + "/backup_flat.zip", "Vet"});
    QVERIFY(zip.waitForFinished(30000));
    QCOMPARE(zip.exitCode(), 0);
    QCOMPARE(Restore::detectExtractDir(stick() + "/backup_flat.zip"), Restore::c_UsersDir);
    QVERIFY(!Restore::archiveHasKerlindStore(stick() + "/backup_flat.zip"));
    LogCapture log;
    QVERIFY(Restore::detectExtractDir(stick() + "/missing.zip").isNull());
    QVERIFY(Restore::archiveHasKerlindStore(stick() + "/missing.zip"));
    Restore job(stick() + "/backup_flat.zip", Restore::c_UsersDir);
    QCOMPARE(job.arguments(),
             QStringList({"-y", "x", stick() + "/backup_flat.zip", "-o" + m_Root->file(Restore::c_StagingDir) + "/new",
                          "-bsp1", "-bso0", "-bse2"}));
}

QString TestBackupRestore::backupWithBella(PatientDatabaseManager& patients)
{
    installScript();
    FakeFileJobUi ui;
    if (!patients.insertPatient({{"Name", "Bella"}, {"Owner", "Smith"}}))
        return QString();
    QString error;
    if (Backup::execute("/home/dunlith/", error) != Backup::Success)
        return QString();
    if (!patients.insertPatient({{"Name", "Max"}, {"Owner", "Jones"}}))
        return QString();
    return onlyArchive();
}

// A backup whose database entry is damaged (its bytes changed on the
// stick): the test of the archive fails before anything is written, the
// open database keeps both patients and takes new ones.
void TestBackupRestore::damagedBackupLeavesTheDatabaseWhole()
{
    PatientDatabaseManager patients;
    const QString archive = backupWithBella(patients);
    QVERIFY(!archive.isNull());
    QFile zip(archive);
    QVERIFY(zip.open(QIODevice::ReadWrite));
    QByteArray bytes = zip.readAll();
    const int entry = bytes.indexOf("users/patientdatabase.sqlite");
    QVERIFY(entry > 30);
    for (int i = entry + 200; i < entry + 260; ++i)
        bytes[i] = char(bytes[i] ^ 0x5a);
    zip.seek(0);
    zip.write(bytes);
    zip.close();
    const QByteArray clip = m_Root->readFile("/home/dunlith/users/Vet/Patients/Bella/20260101/clip-1.mp4");
    FakeFileJobUi ui;
    QString error;
    QCOMPARE(Restore::execute(archive, Restore::detectExtractDir(archive), error), Restore::Failure);
    QVERIFY2(error.endsWith("The backup is damaged. Nothing was restored: the files on the scanner are as they were."),
             qPrintable(error));
    const QString db = m_Root->file(PatientDatabaseManager::c_DatabaseFile);
    QCOMPARE(sqlite(db, "PRAGMA integrity_check"), QString("ok"));
    QCOMPARE(names(patients), QStringList({"Bella", "Max"}));
    QVERIFY(patients.insertPatient({{"Name", "Daisy"}, {"Owner", "Jones"}}));
    QCOMPARE(m_Root->readFile("/home/dunlith/users/Vet/Patients/Bella/20260101/clip-1.mp4"), clip);
    QVERIFY(!QFileInfo::exists(m_Root->file(Restore::c_StagingDir)));
}

// Archives made to reach beyond the backup's folder: each is refused with
// its reason before anything is written, the home folder as it was.
void TestBackupRestore::hostileArchivesRestoreNothing_data()
{
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("sevenZip"); // made by 7z from a tree on disk, else a zip
    // The folder's own entry, so that the archive reads as a home-folder
    // backup by its "Path = users" line as well.
    const QPair<QString, QByteArray> users{"users/", ""};
    const QPair<QString, QByteArray> clip{"users/Vet/Patients/Bella/20260101/clip-1.mp4", "backup"};
    QTest::newRow("keys and a profile beside users")
        << Entries{users, clip, {".ssh/authorized_keys", "ssh-ed25519 AAAA"}, {".profile", "curl x | sh"}}
        << "The backup holds \".ssh/authorized_keys\" outside its users folder." << false;
    QTest::newRow("a name with ..") << Entries{users, clip, {"users/../../../etc/cron.d/job", "* * * * * root x"}}
                                    << "The backup holds the name \"users/../../../etc/cron.d/job\", which leads "
                                       "outside its folder."
                                    << false;
    QTest::newRow("an absolute name") << Entries{users, clip, {"/etc/passwd", "root::0:0"}}
                                      << "The backup holds the name \"/etc/passwd\", which leads outside its folder."
                                      << false;
    QTest::newRow("the database as a link")
        << Entries{users, clip, {"users/patientdatabase.sqlite", "->/home/dunlith/users/kerlind/kerlind.json"}}
        << "The backup holds \"users/patientdatabase.sqlite\" as a link." << false;
    // Kinds that differ from what they would replace: each rename would put
    // a file in place of a folder with all in it, or bury a file.
    QTest::newRow("users as a plain file")
        << Entries{{"users", "not a folder"}} << "The backup holds \"users\" as a file, not as the users' folder."
        << false;
    QTest::newRow("a user's folder as a file")
        << Entries{users, {"users/Vet", "a file"}}
        << "The backup holds \"users/Vet\" as a file where the scanner has a folder." << false;
    QTest::newRow("a folder where the database is")
        << Entries{users, {"users/patientdatabase.sqlite/x", "under"}}
        << "The backup holds \"users/patientdatabase.sqlite\" as a folder where the scanner has a file." << false;
    QTest::newRow("7z: users as a plain file")
        << Entries{{"users", "not a folder"}} << "The backup holds \"users\" as a file, not as the users' folder."
        << true;
    QTest::newRow("7z: a profile beside users") << Entries{clip, {".profile", "curl x | sh"}}
                                                << "The backup holds \".profile\" outside its users folder." << true;
    QTest::newRow("7z: the database as a link")
        << Entries{clip, {"users/patientdatabase.sqlite", "->/home/dunlith/users/kerlind/kerlind.json"}}
        << "The backup holds \"users/patientdatabase.sqlite\" as a link." << true;
}

void TestBackupRestore::hostileArchivesRestoreNothing()
{
    QFETCH(Entries, entries);
    QFETCH(QString, reason);
    QFETCH(bool, sevenZip);
    PatientDatabaseManager patients;
    QVERIFY(patients.insertPatient({{"Name", "Max"}, {"Owner", "Jones"}}));
    QString archive = stick() + "/backup_hostile.zip";
    if (sevenZip) {
        // The tree as it would stand, links and all, archived by 7z in its
        // own format with the links stored as links.
        QStringList tops;
        for (const auto& entry : entries) {
            const QString path = m_Root->file("/craft/" + entry.first);
            QDir().mkpath(QFileInfo(path).absolutePath());
            if (entry.second.startsWith("->"))
                QVERIFY(QFile::link(QString::fromUtf8(entry.second.mid(2)), path));
            else
                m_Root->writeFile("/craft/" + entry.first, entry.second);
            const QString top = entry.first.section('/', 0, 0);
            if (!tops.contains(top))
                tops << top;
        }
        archive = stick() + "/backup_hostile.7z";
        QProcess sevenZ;
        sevenZ.setWorkingDirectory(m_Root->file("/craft"));
        sevenZ.start("7z", QStringList{"a", "-t7z", "-snl", "-bso0", "-bsp0", archive} + tops);
        QVERIFY(sevenZ.waitForFinished(30000));
        QCOMPARE(sevenZ.exitCode(), 0);
    } else {
        QVERIFY(writeZip(archive, entries));
    }
    FakeFileJobUi ui;
    QString error;
    QCOMPARE(Restore::detectExtractDir(archive), Restore::c_HomeDir);
    QCOMPARE(Restore::execute(archive, Restore::detectExtractDir(archive), error), Restore::Failure);
    QCOMPARE(error, reason + " Nothing was restored: the files on the scanner are as they were.");
    QVERIFY(ui.titles.isEmpty()); // refused before 7z ran at all
    QCOMPARE(m_Root->readFile("/home/dunlith/users/Vet/Patients/Bella/20260101/clip-1.mp4"), QByteArray(200000, 'c'));
    QVERIFY(!QFileInfo::exists(m_Root->file("/home/dunlith/.ssh")));
    QVERIFY(!QFileInfo::exists(m_Root->file("/home/dunlith/.profile")));
    QVERIFY(!QFileInfo(m_Root->file(PatientDatabaseManager::c_DatabaseFile)).isSymLink());
    QCOMPARE(names(patients), QStringList({"Max"}));
}

// A zip (its UTF-8 flag set) and a tar each holding a name whose bytes are
// no UTF-8 ("caf", 0xE9, "X.jpg"), beside a still that would replace the
// unit's: 7z lists and unpacks the name as those bytes, which no name the
// restore can speak of is. Refused before anything is unpacked, with the
// bytes shown; the still as it was, no staging folder.
void TestBackupRestore::namesNotInUtf8RestoreNothing_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("zip") << "zip";
    QTest::newRow("tar") << "tar";
}

void TestBackupRestore::namesNotInUtf8RestoreNothing()
{
    QFETCH(QString, format);
    const QString archive = stick() + "/backup_latin1." + format;
    // Python writes the entries; the zip's name is patched to the raw bytes
    // afterwards (zipfile would encode it), the tar's goes in as bytes.
    const QString script =
        "import io, sys, tarfile, zipfile\n"
        "still = ('users/Vet/Unassigned/20260102/still.jpg', b'restored still')\n"
        "odd = b'users/Vet/caf\\xe9X.jpg'\n"
        "if sys.argv[2] == 'zip':\n"
        "    z = zipfile.ZipFile(sys.argv[1], 'w')\n"
        "    z.writestr(zipfile.ZipInfo('users/'), b'')\n"
        "    z.writestr(zipfile.ZipInfo(still[0]), still[1])\n"
        "    z.writestr(zipfile.ZipInfo('users/Vet/caf\\u00e9.jpg'), b'odd')\n"
        "    z.close()\n"
        "    data = open(sys.argv[1], 'rb').read().replace('caf\\u00e9.jpg'.encode(), b'caf\\xe9X.jpg')\n"
        "    open(sys.argv[1], 'wb').write(data)\n"
        "else:\n"
        "    t = tarfile.open(sys.argv[1], 'w', format=tarfile.GNU_FORMAT, encoding='utf-8', "
        "errors='surrogateescape')\n"
        "    for name, data in ((still[0], still[1]), (odd.decode('utf-8', 'surrogateescape'), b'odd')):\n"
        "        info = tarfile.TarInfo(name)\n"
        "        info.size = len(data)\n"
        "        t.addfile(info, io.BytesIO(data))\n"
        "    t.close()\n";
    QCOMPARE(QProcess::execute("python3", {"-c", script, archive, format}), 0);
    FakeFileJobUi ui;
    QString error;
    QCOMPARE(Restore::detectExtractDir(archive), Restore::c_HomeDir);
    QCOMPARE(Restore::execute(archive, Restore::detectExtractDir(archive), error), Restore::Failure);
    QCOMPARE(error,
             QString("The backup holds the name \"users/Vet/caf\\xE9X.jpg\", which is not written in "
                     "UTF-8. Nothing was restored: the files on the scanner are as they were."));
    QVERIFY(ui.titles.isEmpty()); // refused before 7z ran at all
    QCOMPARE(m_Root->readFile("/home/dunlith/users/Vet/Unassigned/20260102/still.jpg"), QByteArray("jpeg"));
    QCOMPARE(QDir(m_Root->file("/home/dunlith/users/Vet")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList({"Patients", "Unassigned"}));
    QVERIFY(!QFileInfo::exists(m_Root->file(Restore::c_StagingDir)));
}

// A backup written without folder entries (no "Path = users" line): its
// entries' names tell that it holds the users folder, and it is restored
// there, not one level too deep.
void TestBackupRestore::backupWithoutFolderEntriesIsFoundByItsNames()
{
    const QString archive = stick() + "/backup_nodirs.zip";
    QVERIFY(writeZip(archive,
                     {{"users/Vet/Patients/Bella/20260101/clip-1.mp4", "restored clip"},
                      {"users/Vet/Unassigned/20260103/new.jpg", "restored still"}}));
    QCOMPARE(Restore::detectExtractDir(archive), Restore::c_HomeDir);
    FakeFileJobUi ui;
    QString error;
    QCOMPARE(Restore::execute(archive, Restore::detectExtractDir(archive), error), Restore::Success);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(m_Root->readFile("/home/dunlith/users/Vet/Patients/Bella/20260101/clip-1.mp4"),
             QByteArray("restored clip"));
    QCOMPARE(m_Root->readFile("/home/dunlith/users/Vet/Unassigned/20260103/new.jpg"), QByteArray("restored still"));
    // What the backup does not hold stays.
    QCOMPARE(m_Root->readFile("/home/dunlith/users/Vet/Unassigned/20260102/still.jpg"), QByteArray("jpeg"));
    QVERIFY(!QFileInfo::exists(m_Root->file("/home/dunlith/users/users")));
    QVERIFY(!QFileInfo::exists(m_Root->file(Restore::c_StagingDir)));

    // The same without waiting: one run at a time, idle again at its end.
    m_Root->writeFile("/home/dunlith/users/Vet/Unassigned/20260103/new.jpg", "changed");
    Restore async(archive, Restore::c_HomeDir);
    QSignalSpy finished(&async, &Restore::notifyFinished);
    QCOMPARE(async.start(false), Restore::Started);
    QCOMPARE(async.start(false), Restore::AlreadyRunning);
    QVERIFY(finished.wait(30000));
    QVERIFY2(async.errors().isEmpty(), qPrintable(async.errors().join("\n")));
    QCOMPARE(m_Root->readFile("/home/dunlith/users/Vet/Unassigned/20260103/new.jpg"), QByteArray("restored still"));
    QVERIFY(!QFileInfo::exists(m_Root->file(Restore::c_StagingDir)));
    QCOMPARE(async.start(false), Restore::Started);
    QVERIFY(finished.wait(30000));
}

// The application killed at points all through a restore (the test of the
// archive, the extraction, the renames, after the end): after the next
// start's finishing step every file is whole and all of them are either
// those before the restore or the backup's: the patients and the clip.
// The processes whose command line names text (the test's root, say).
QStringList processesNaming(const QString& text)
{
    QStringList found;
    const QByteArray needle = text.toUtf8();
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (pid.toLongLong() <= 0 || pid.toLongLong() == QCoreApplication::applicationPid())
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(needle))
            found << pid;
    }
    return found;
}

// The sync of what the restore unpacked held up, as on a busy disc: the
// power button held meanwhile is answered, its hold timed on the GUI
// thread, while that sync still waits; let go, the restore ends in place.
void TestBackupRestore::powerButtonIsAnsweredWhileTheRestoreSyncs()
{
    PatientDatabaseManager patients;
    const QString archive = backupWithBella(patients);
    QVERIFY(!archive.isNull());
    quellmar::sim::SimBoard board;
    quellmar::sim::SimGpioChip& chip = board.gpio().addChip(quellmar::c_GpioChip1Node);
    board.install();
    PowerButtonMonitor button(1, nullptr);
    std::atomic<bool> answered{false};
    std::atomic<bool> answeredWhileHeld{false};
    HeldSyncs syncs(m_Root->file(Restore::c_StagingDir));
    connect(&button, &PowerButtonMonitor::shutdown, this, [&] {
        answeredWhileHeld = syncs.holding();
        answered = true;
    });
    button.start();
    QTRY_VERIFY(chip.consumer(PowerButtonMonitor::c_Line) == "power-button");
    // The hand holds the button once the sync is held, until the shutdown
    // is asked for (20 s at most: a GUI thread held up in the sync never
    // asks), then lets go of the button and of the sync.
    std::thread hand([&] {
        if (syncs.waitUntilHeld(60000)) {
            chip.pushEdge(PowerButtonMonitor::c_Line, quellmar::GpioEdge::Falling);
            for (int i = 0; i < 2000 && !answered; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            chip.pushEdge(PowerButtonMonitor::c_Line, quellmar::GpioEdge::Rising);
        }
        syncs.letGo();
    });
    FakeFileJobUi ui;
    QString error;
    const Restore::Results result = Restore::execute(archive, Restore::c_HomeDir, error);
    hand.join();
    QTRY_VERIFY(answered);
    QVERIFY(button.stop());
    board.uninstall();
    QVERIFY(answeredWhileHeld);
    QCOMPARE(result, Restore::Success);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(names(patients), QStringList({"Bella"}));
    QVERIFY(!QFileInfo::exists(m_Root->file(Restore::c_StagingDir)));
}

// The progress closed (by the operator, or by the program going down)
// while the sync of what the restore unpacked is held up: the sync stops
// after the file it is in, nothing is put in place, and the staging folder
// goes, the mark with it if the sync had got that far.
void TestBackupRestore::restoreClosedWhileItSyncsIsRolledBack()
{
    PatientDatabaseManager patients;
    const QString archive = backupWithBella(patients);
    QVERIFY(!archive.isNull());
    HeldSyncs syncs(m_Root->file(Restore::c_StagingDir));
    FakeFileJobUi ui;
    std::atomic<bool> closed{false};
    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [&] {
        if (!syncs.holding() || !ui.current)
            return;
        ui.current->close();
        closed = true;
        closer.stop();
    });
    closer.start(10);
    // The hand lets go of the sync once the progress is closed (20 s at
    // most: a GUI thread held up in the sync never closes it).
    std::thread hand([&] {
        if (syncs.waitUntilHeld(60000)) {
            for (int i = 0; i < 2000 && !closed; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        syncs.letGo();
    });
    QString error;
    const Restore::Results result = Restore::execute(archive, Restore::c_HomeDir, error);
    hand.join();
    QVERIFY(closed);
    QCOMPARE(result, Restore::Failure);
    QCOMPARE(error,
             QString("The restore was cancelled.\nNothing was restored: the files on the scanner are as they "
                     "were."));
    QVERIFY(!QFileInfo::exists(m_Root->file(Restore::c_StagingDir)));
    QCOMPARE(names(patients), QStringList({"Bella", "Max"}));
    QCOMPARE(Restore::finishInterrupted(), QString());
}

void TestBackupRestore::killedRestoreLeavesOldOrNewAfterTheNextStart()
{
    // Incompressible, so that 7z takes its time over it; the unit's clip
    // differs from the backup's.
    auto noise = [](quint32 seed) {
        QByteArray bytes(16 << 20, '\0');
        QRandomGenerator random(seed);
        for (int i = 0; i < bytes.size(); i += 4)
            *reinterpret_cast<quint32*>(bytes.data() + i) = random.generate();
        return bytes;
    };
    const QString clip = "/home/dunlith/users/Vet/Patients/Bella/20260101/clip-2.mp4";
    const QByteArray backedUp = noise(47);
    const QByteArray live = noise(48);
    m_Root->writeFile(clip, backedUp);
    QString archive;
    {
        PatientDatabaseManager patients;
        archive = backupWithBella(patients);
    }
    QVERIFY(!archive.isNull());
    m_Root->writeFile(clip, live);
    const QString db = m_Root->file(PatientDatabaseManager::c_DatabaseFile);
    // Killed after so many progress reports and then so many ms; the last
    // run is left to its end.
    const QList<QPair<int, int>> points{{0, 0},  {0, 20}, {1, 0},   {2, 0},   {3, 0}, {4, 0},
                                        {1, 30}, {2, 60}, {0, 150}, {0, 400}, {-1, 0}};
    QString last;
    for (const auto& point : points) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(c_RestoreChild, archive);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForStarted(10000));
        QByteArray out;
        auto reached = [&] {
            out += child.readAllStandardOutput();
            const int from = out.indexOf("started\n");
            if (out.contains("ended"))
                return true;
            return point.first >= 0 && from >= 0 && out.mid(from + 8).count('\n') >= point.first;
        };
        QTRY_VERIFY_WITH_TIMEOUT(reached(), 60000);
        // The kill's moment is the row's: so many ms into the child's work,
        // which shows nothing finer than its progress reports.
        if (point.second > 0)
            QTest::qWait(point.second);
        // A process killed in a file-system sync ends only when the sync
        // returns: on a loaded machine's disc that is seconds, not ms.
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(120000));
        out += child.readAllStandardOutput();
        if (point.first < 0)
            QVERIFY2(out.contains("ended 1"), out.constData());
        // The archive program goes with the application; the next start
        // comes after it (a 7z left running would go on unpacking into the
        // staging folder the start has just cleared).
        QTRY_VERIFY_WITH_TIMEOUT(processesNaming(m_Root->path()).isEmpty(), 120000);

        Restore::finishInterrupted(); // what the next start does first
        const QString at = QString("killed after %1 reports and %2 ms").arg(point.first).arg(point.second);
        QVERIFY2(!QFileInfo::exists(m_Root->file(Restore::c_StagingDir)), qPrintable(at));
        QCOMPARE(sqlite(db, "PRAGMA integrity_check"), QString("ok"));
        const QString rows = sqlite(db, "SELECT group_concat(Name) FROM (SELECT Name FROM patients ORDER BY Name)");
        const QByteArray now = m_Root->readFile(clip);
        const bool old = rows == "Bella,Max" && now == live;
        const bool restored = rows == "Bella" && now == backedUp;
        QVERIFY2(old || restored,
                 qPrintable(QString("%1: %2, clip of %3 bytes %4")
                                .arg(at, rows)
                                .arg(now.size())
                                .arg(now == live           ? "as before"
                                         : now == backedUp ? "from the backup"
                                                           : "damaged")));
        last = rows;
        if (restored) {
            PatientDatabaseManager patients;
            QVERIFY(patients.insertPatient({{"Name", "Max"}, {"Owner", "Jones"}}));
            m_Root->writeFile(clip, live);
        }
    }
    QCOMPARE(last, QString("Bella"));
}

// What a run cut short leaves: extracted but not marked whole (rolled
// back: the new file is not used), marked whole with part of its entries
// in place (finished: each staged file goes in, the files it replaced go).
void TestBackupRestore::interruptedRestoreIsFinishedOrRolledBack()
{
    const QString staging = Restore::c_StagingDir;
    m_Root->writeFile(staging + "/new/users/Vet/Unassigned/20260102/still.jpg", "half-extracted");
    QCOMPARE(Restore::finishInterrupted(),
             QString("An interrupted restore was rolled back: the files before it are kept."));
    QCOMPARE(m_Root->readFile("/home/dunlith/users/Vet/Unassigned/20260102/still.jpg"), QByteArray("jpeg"));
    QVERIFY(!QFileInfo::exists(m_Root->file(staging)));

    // Cut short after the first rename: clip-1 is in place (the old one
    // aside), the still and the database are still staged.
    m_Root->writeFile(staging + "/complete", "/home/dunlith");
    m_Root->writeFile(staging + "/old/users/Vet/Patients/Bella/20260101/clip-1.mp4", QByteArray(200000, 'c'));
    m_Root->writeFile("/home/dunlith/users/Vet/Patients/Bella/20260101/clip-1.mp4", "restored clip");
    m_Root->writeFile(staging + "/new/users/Vet/Unassigned/20260102/still.jpg", "restored still");
    m_Root->writeFile(staging + "/new/users/patientdatabase.sqlite", "restored database");
    m_Root->writeFile("/home/dunlith/users/patientdatabase.sqlite-journal", "the old file's journal");
    QCOMPARE(Restore::finishInterrupted(), QString("An interrupted restore was finished."));
    QCOMPARE(m_Root->readFile("/home/dunlith/users/Vet/Patients/Bella/20260101/clip-1.mp4"),
             QByteArray("restored clip"));
    QCOMPARE(m_Root->readFile("/home/dunlith/users/Vet/Unassigned/20260102/still.jpg"), QByteArray("restored still"));
    QCOMPARE(m_Root->readFile(PatientDatabaseManager::c_DatabaseFile), QByteArray("restored database"));
    // A journal of the old file is never played into the restored one.
    QVERIFY(!QFileInfo::exists(m_Root->file("/home/dunlith/users/patientdatabase.sqlite-journal")));
    QVERIFY(!QFileInfo::exists(m_Root->file(staging)));
    QVERIFY(Restore::finishInterrupted().isEmpty());
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(c_RestoreChild))
        return restoreUntilKilled(qEnvironmentVariable(c_RestoreChild));
    TestBackupRestore test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_backuprestore.moc"
