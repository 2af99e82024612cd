// Backup and restore with the real 7z: the platform's backup script (its
// stand-in, built on 7z, below the test's root) archives the home
// directory onto a stick folder, and the restore brings it back, with the
// patient database open throughout. The progress parser over what 7z
// really writes (backspaces, several reports in one read, reads that end
// inside a report); scripts that fail, cannot start or are cancelled.
#include "FakeFileJobUi.h"
#include "LogCapture.h"
#include "PatientRecords.h"
#include "TestRoot.h"

#include "fileoperations/ArchiveProgress.h"
#include "fileoperations/Backup.h"
#include "fileoperations/Restore.h"
#include "patientdatabase/PatientDatabaseManager.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

namespace {

QString sqlite(const QString& file, const QString& statement)
{
    QProcess process;
    process.start("sqlite3", {file, statement});
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace

class TestBackupRestore : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup() { m_Root.reset(); }
    void parser_data();
    void parser();
    void roundTripWithTheDatabaseOpen();
    void backupFailures_data();
    void backupFailures();
    void cancelledBackupFails();
    void restoreFailures();
    void archiveListings();

private:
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
    QString error;
    QCOMPARE(Backup::execute("/home/dunlith/", error), Backup::Success);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(ui.titles, QStringList({"Backing up Files"}));
    QVERIFY(!ui.current);
    const QString archive = onlyArchive();
    QVERIFY(!archive.isNull());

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
    QVERIFY(finished.wait(10000));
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
    // Not an archive: 7z's error lines, its exit code and what it means.
    m_Root->writeFile("/run/media/sda1/backup_bad.zip", "not a zip at all");
    QString error;
    QCOMPARE(Restore::execute(stick() + "/backup_bad.zip", error), Restore::Failure);
    QVERIFY2(error.contains("Restore failed with exit code 2"), qPrintable(error));
    QVERIFY(error.endsWith("The restore is incomplete: the files extracted before it ended stay in place"));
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
             QStringList({"-y", "x", stick() + "/backup_flat.zip", "-o" + m_Root->file("/home/dunlith/users"), "-bsp1",
                          "-bso0", "-bse2"}));
}

QTEST_MAIN(TestBackupRestore)
#include "tst_backuprestore.moc"
