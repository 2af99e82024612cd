// Every store of the scanner under the states a power cut can leave: each
// operation runs in a child of this program under strace, and every state
// its calls can leave (the home on ext4, the stick on vfat, each synced on
// its own) is written into the root and opened as the next start opens it.
// Each must show the old content or the new one, and the state after the
// operation said it was done must show the new one.
#include "CrashStates.h"
#include "FakeFileJobUi.h"
#include "MissingPeer.h"
#include "RecordingBench.h"
#include "TestRoot.h"

#include "beef/BeefWorkflowDb.h"
#include "cloud/StatisticsCollector.h"
#include "connectivity/IpcKnownClientsStore.h"
#include "core/RootPath.h"
#include "fileoperations/Backup.h"
#include "fileoperations/ExportFiles.h"
#include "fileoperations/InterruptedWrites.h"
#include "fileoperations/Restore.h"
#include "patientdatabase/PatientDatabaseManager.h"
#include "platform/DevicePaths.h"
#include "update/DownloadWriteWorker.h"
#include "utilities/AtomicFile.h"
#include "utilities/BackgroundSaver.h"
#include "utilities/JsonFile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QTest>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char* const c_Child = "--crash-child";

const QString c_Home = QStringLiteral("/home/dunlith");
const QString c_Staging = QStringLiteral("/home/dunlith/.restore-staging");

// The child's side: one operation of the real code, on the root it inherits.
int runChild(const QString& operation, const QStringList& args)
{
    FakeFileJobUi ui;
    QString error;
    if (operation == QLatin1String("restore")) {
        const Restore::Results result = Restore::execute(args.value(0), Restore::c_HomeDir, error);
        if (result != Restore::Success) {
            std::fprintf(stderr, "restore: %s\n", qPrintable(error));
            return 1;
        }
        return 0;
    }
    if (operation == QLatin1String("backup")) {
        if (Backup::execute(Restore::c_HomeDir, error) != Backup::Success) {
            std::fprintf(stderr, "backup: %s\n", qPrintable(error));
            return 1;
        }
        return 0;
    }
    if (operation == QLatin1String("clip")) {
        // Two seconds of the simulated board's image: the start, the
        // index rewritten each second, the end and the final tags.
        RecBench bench;
        bench.run();
        Recording& rec = *bench.recording;
        QSignalSpy done(&rec, &Recording::recordingDone);
        QSignalSpy tags(&rec, &Recording::tagsWritten);
        rec.setRecordingLength(2);
        rec.startRecording(args.value(0), -1);
        if (!bench.waitDone(done) || !done[0][0].toString().isEmpty() || !(tags.size() > 0 || tags.wait(15000))) {
            std::fprintf(stderr, "clip: %s\n", qPrintable(bench.notices.texts().join("; ")));
            return 1;
        }
        return 0;
    }
    if (operation == QLatin1String("pairing")) {
        IpcKnownClientsStore store(args.value(0));
        QUuid id;
        QByteArray token;
        return store.addEntry(QStringLiteral("Vet's phone"), id, token) ? 0 : 1;
    }
    if (operation == QLatin1String("settings")) {
        BackgroundSaver saver(args.value(0));
        return saver.saveNow(args.value(1).toUtf8()) ? 0 : 1;
    }
    if (operation == QLatin1String("patient")) {
        // args: "insert", or "update" and the key of the patient to rename.
        PatientDatabaseManager patients;
        if (args.value(0) == QLatin1String("update"))
            return patients.updatePatient({{"Name", "Max"}, {"Owner", "Smith"}}, args.value(1)) ? 0 : 1;
        return patients.insertPatient({{"Name", "Max"}, {"Owner", "Jones"}}) ? 0 : 1;
    }
    if (operation == QLatin1String("export")) {
        // args: the source root, the destination, the files.
        QList<QFileInfo> files;
        for (const QString& file : args.mid(2))
            files << QFileInfo(file);
        ExportFiles job(QDir(args.value(0)), files, QDir(args.value(1)), static_cast<QWidget*>(nullptr));
        return job.start(error, ExportFiles::OverwriteExisting) && job.getErrors().isEmpty() ? 0 : 1;
    }
    if (operation == QLatin1String("statistics")) {
        StatisticsCollector collector;
        if (!collector.isValid())
            return 1;
        collector.createDBEntry();
        return 0;
    }
    if (operation == QLatin1String("download")) {
        // args: the partial name, the final one, "resume" or not, the image.
        const QByteArray image = QByteArray::fromHex(args.value(3).toLatin1());
        DownloadWriteWorker worker(args.value(0), args.value(1), args.value(2) == QLatin1String("resume"));
        bool finished = false;
        QObject::connect(&worker, &DownloadWriteWorker::notifyWriteFinished, [&] { finished = true; });
        worker.openFile();
        const qint64 from = QFileInfo(args.value(0)).size();
        for (qint64 at = from; at < image.size(); at += 16384)
            worker.writeData(image.mid(int(at), 16384));
        worker.finalize(QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex()));
        return finished ? 0 : 1;
    }
    if (operation == QLatin1String("still")) {
        RecBench bench;
        bench.run();
        bench.chain->step();
        return bench.recording->takeSnapshot(args.value(0)) == args.value(0) ? 0 : 1;
    }
    if (operation == QLatin1String("beef")) {
        BeefWorkflowDb db(Quellmar::rootPath(quellmar::c_BeefDatabase));
        BeefWorkflowTypes::Cow cow;
        cow.dangleTag = QStringLiteral("V7");
        cow.eid = QStringLiteral("900111");
        cow.RanchId = db.fetchRanchIdByName(QStringLiteral("North"));
        return db.isOpen() && db.addCow(cow) ? 0 : 1;
    }
    if (operation == QLatin1String("steps")) {
        // Each argument one call on a file of the host: "write <path>
        // <text>", "rename <from> <to>", "fsync <path>", "syncfs <path>".
        for (const QString& step : args) {
            const QStringList words = step.split(' ');
            const QByteArray path = QFile::encodeName(words.value(1));
            bool ok = false;
            if (words.value(0) == QLatin1String("write")) {
                const QByteArray text = words.value(2).toUtf8();
                const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                ok = fd >= 0 && ::write(fd, text.constData(), size_t(text.size())) == text.size();
                ok = fd >= 0 && ::close(fd) == 0 && ok;
            } else if (words.value(0) == QLatin1String("rename")) {
                ok = ::rename(path.constData(), QFile::encodeName(words.value(2)).constData()) == 0;
            } else {
                const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
                ok = fd >= 0 && (words.value(0) == QLatin1String("syncfs") ? ::syncfs(fd) : ::fsync(fd)) == 0;
                ok = fd >= 0 && ::close(fd) == 0 && ok;
            }
            if (!ok) {
                std::fprintf(stderr, "steps: %s: %s\n", qPrintable(step), std::strerror(errno));
                return 1;
            }
        }
        return 0;
    }
    std::fprintf(stderr, "no operation %s\n", qPrintable(operation));
    return 2;
}

// A zip made by 7z of the given users folder, as the backup makes it.
bool zipUsers(const QString& archive, const QMap<QString, QByteArray>& files)
{
    QTemporaryDir scratch;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString path = scratch.filePath("users/" + it.key());
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(it.value()) != it.value().size())
            return false;
    }
    QProcess zip;
    zip.setWorkingDirectory(scratch.path());
    zip.start("7z", {"a", "-tzip", "-bso0", "-bsp0", archive, "users"});
    return zip.waitForFinished(30000) && zip.exitCode() == 0;
}

QByteArray filler(char c, int size)
{
    return QByteArray(size, c);
}

} // namespace

class TestCrashStates : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup() { m_Root.reset(); }
    void syncReachesItsOwnMountOnly_data();
    void syncReachesItsOwnMountOnly();
    void restore();
    void backup();
    void clip();
    void still();
    void pairing();
    void settings();
    void patients_data();
    void patients();
    void exportToTheStick();
    void statistics();
    void beef();
    void updateDownload_data();
    void updateDownload();

private:
    // Runs the operation in a child under strace; the folders' states.
    bool record(CrashHarness& harness, const QString& operation, const QStringList& args = QStringList());
    QString stick() const { return m_Root->path() + "/run/media/sda1"; }

    std::unique_ptr<TestRoot> m_Root;
};

void TestCrashStates::init()
{
    m_Root = std::make_unique<TestRoot>();
    QDir().mkpath(stick());
    m_Root->writeFile("/proc/self/mounts", "/dev/sda1 " + stick().toUtf8() + " vfat rw 0 0\n");
}

bool TestCrashStates::record(CrashHarness& harness, const QString& operation, const QStringList& args)
{
    if (!CrashHarness::available())
        return false;
    harness.snapshot();
    QString error;
    const bool recorded =
        harness.record(QCoreApplication::applicationFilePath(), QStringList{c_Child, operation} + args, &error);
    if (!recorded)
        qWarning("%s", qPrintable(error));
    return recorded;
}

void TestCrashStates::syncReachesItsOwnMountOnly_data()
{
    // %1 is the folder written (on the stick, a vfat mount, or on the
    // home, the root's ext4), %2 a folder on the other file system.
    QTest::addColumn<bool>("onStick");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("durable");
    const QStringList written{"write %1/a.tmp new", "fsync %1/a.tmp", "rename %1/a.tmp %1/report.txt"};
    QTest::newRow("the stick's file and folder synced") << true << written + QStringList{"fsync %1"} << true;
    QTest::newRow("the stick's folder sync aimed at the home") << true << written + QStringList{"fsync %2"} << false;
    QTest::newRow("the stick's file system synced")
        << true << QStringList{"write %1/a.tmp new", "rename %1/a.tmp %1/report.txt", "syncfs %1"} << true;
    QTest::newRow("the home's file system synced in place of the stick's")
        << true << QStringList{"write %1/a.tmp new", "rename %1/a.tmp %1/report.txt", "syncfs %2"} << false;
    // vfat keeps no journal: another file's sync does not write the
    // rename's entry, where ext4's commit takes every name before it.
    QTest::newRow("only another file on the stick synced after the rename")
        << true << written + QStringList{"write %1/other x", "fsync %1/other"} << false;
    QTest::newRow("only another file on the home synced after the rename")
        << false << written + QStringList{"write %1/other x", "fsync %1/other"} << true;
    QTest::newRow("the home's folder sync aimed at the stick") << false << written + QStringList{"fsync %2"} << false;
}

// The harness itself: a file renamed into place on one mount is there
// after the cut that follows the operation only when a sync on that same
// mount made the rename and the data durable.
void TestCrashStates::syncReachesItsOwnMountOnly()
{
    QUELLMAR_REQUIRE_PEER(CrashHarness::available(), "strace is not installed");
    QFETCH(bool, onStick);
    QFETCH(QStringList, steps);
    QFETCH(bool, durable);
    const QString stickFolder = "/run/media/sda1/notes";
    const QString homeFolder = c_Home + "/notes";
    const QString folder = onStick ? stickFolder : homeFolder;
    QVERIFY(QDir().mkpath(m_Root->file(stickFolder)) && QDir().mkpath(m_Root->file(homeFolder)));
    for (QString& step : steps)
        step.replace("%1", m_Root->file(folder)).replace("%2", m_Root->file(onStick ? homeFolder : stickFolder));
    CrashHarness harness(*m_Root, {folder});
    QVERIFY(record(harness, "steps", steps));
    const CrashReport report = harness.check([&](const CrashState& state) -> QString {
        if (state.acknowledged && m_Root->readFile(folder + "/report.txt") != "new")
            return "the report is not there";
        return QString();
    });
    if (durable) {
        QVERIFY2(report.bad == 0, qPrintable(report.summary()));
    } else {
        QVERIFY2(report.bad == 1 && report.failures.value(0).startsWith("cut after the operation returned"),
                 qPrintable(report.summary()));
    }
}

// A restore of a home-folder backup over a users folder with the same
// names: the patients, the users file, the settings and the media.
// After the next start's finishing or rolling back, the home folder holds
// every old file or every new one, and no staging folder is left.
void TestCrashStates::restore()
{
    QUELLMAR_REQUIRE_PEER(CrashHarness::available(), "strace is not installed");
    const QMap<QString, QByteArray> old{
        {"patientdatabase.sqlite", filler('p', 8192)},
        {"users.json", "{\"users\": [\"Vet\"]}"},
        {"Vet/systemSettings.json", "{\"brightness\": 3}"},
        {"Vet/Patients/Bella/20260101/clip-1.mp4", filler('c', 6000)},
        {"Vet/Unassigned/20260102/still.jpg", filler('j', 3000)},
    };
    for (auto it = old.cbegin(); it != old.cend(); ++it)
        m_Root->writeFile(c_Home + "/users/" + it.key(), it.value());
    const QString archive = stick() + "/backup_20260105-101010.zip";
    QVERIFY(zipUsers(archive,
                     {{"patientdatabase.sqlite", filler('P', 12288)},
                      {"users.json", "{\"users\": [\"Vet\", \"Hand\"]}"},
                      {"Vet/systemSettings.json", "{\"brightness\": 5}"},
                      {"Vet/Patients/Bella/20260101/clip-1.mp4", filler('C', 7000)},
                      {"Vet/Unassigned/20260103/new.jpg", filler('J', 2000)}}));

    CrashHarness harness(*m_Root, {c_Home});
    QVERIFY(record(harness, "restore", {archive}));
    const CrashTree before = CrashHarness::subtree(harness.oldTree(), c_Home, {c_Staging});
    const CrashTree after = CrashHarness::subtree(harness.newTree(), c_Home, {c_Staging});
    QVERIFY(before != after);
    const CrashReport report = harness.check([&](const CrashState& state) -> QString {
        Restore::finishInterrupted();
        if (QFileInfo::exists(m_Root->file(c_Staging)))
            return "the staging folder is left";
        const CrashTree now = harness.readTree(c_Home, {c_Staging});
        if (now == after || (now == before && !state.acknowledged))
            return QString();
        return CrashHarness::difference(now, state.acknowledged ? after : before) + " (neither old nor new)";
    });
    qInfo("restore: %d calls, %s", harness.operations(), qPrintable(report.summary()));
    QVERIFY2(report.bad == 0, qPrintable(report.summary()));
}

// A backup through the platform's script (its stand-in, on 7z) onto the
// stick: after the next start's clean-up, the stick lists no backup or one
// that 7z tests sound; once the backup said it was done, it lists one.
void TestCrashStates::backup()
{
    QUELLMAR_REQUIRE_PEER(CrashHarness::available(), "strace is not installed");
    const QString script = m_Root->file(Backup::c_Script);
    QDir().mkpath(QFileInfo(script).absolutePath());
    QVERIFY(QFile::link(qEnvironmentVariable("QUELLMAR_TEST_SOURCE_DIR") + "/../scripts/sim-root/usr/bin/backup.sh",
                        script));
    m_Root->writeFile(c_Home + "/users/patientdatabase.sqlite", filler('p', 8192));
    m_Root->writeFile(c_Home + "/users/Vet/Patients/Bella/20260101/clip-1.mp4", filler('c', 20000));

    CrashHarness harness(*m_Root, {"/run/media/sda1"});
    QVERIFY(record(harness, "backup"));
    const CrashReport report = harness.check([&](const CrashState& state) -> QString {
        InterruptedWrites::removeAtStart();
        const QStringList listed = QDir(stick()).entryList({"backup_*.zip", "backup_*.zip.001"}, QDir::Files);
        if (listed.isEmpty())
            return state.acknowledged ? "no backup is listed after the backup said it was done" : QString();
        if (listed.size() > 1)
            return "the stick lists " + listed.join(", ");
        QProcess test;
        test.start("7z", {"t", stick() + "/" + listed.first()});
        if (!test.waitForFinished(30000) || test.exitStatus() != QProcess::NormalExit || test.exitCode() != 0)
            return QStringLiteral("%1 (%2 bytes) is listed but damaged")
                .arg(listed.first())
                .arg(QFileInfo(stick() + "/" + listed.first()).size());
        return QString();
    });
    qInfo("backup: %d calls, %s", harness.operations(), qPrintable(report.summary()));
    QVERIFY2(report.bad == 0, qPrintable(report.summary()));
}

// A clip recorded on the simulated board into the day folder: after the
// next start's clean-up, the folder holds no clip or one that plays, never
// a leftover; once the recorder said "Recording saved" and its tags were
// written, it holds the clip under its name.
void TestCrashStates::clip()
{
    QUELLMAR_REQUIRE_PEER(CrashHarness::available(), "strace is not installed");
    QUELLMAR_REQUIRE_PEER(!QStandardPaths::findExecutable("gst-launch-1.0").isEmpty(),
                          "gst-launch-1.0 is not installed");
    const QString day = c_Home + "/users/User1/Unassigned/20260105";
    QVERIFY(QDir().mkpath(m_Root->file(day)));
    const QString clip = m_Root->file(day + "/L7-5-Bovine-20260105-10-10-10.mp4");

    CrashHarness harness(*m_Root, {day});
    QVERIFY(record(harness, "clip", {clip}));
    QVERIFY(qtdemuxPlays(clip));
    const CrashReport report = harness.check([&](const CrashState& state) -> QString {
        InterruptedWrites::removeAtStart();
        const QStringList files = QDir(m_Root->file(day)).entryList(QDir::Files);
        if (files.isEmpty())
            return state.acknowledged ? "no clip after the recording was saved" : QString();
        if (files != QStringList{QFileInfo(clip).fileName()})
            return "the folder holds " + files.join(", ");
        if (!qtdemuxPlays(clip))
            return QStringLiteral("the clip (%1 bytes) does not play").arg(QFileInfo(clip).size());
        return QString();
    });
    qInfo("clip: %d calls, %s", harness.operations(), qPrintable(report.summary()));
    QVERIFY2(report.bad == 0, qPrintable(report.summary()));
}

// A still saved from the simulated board's image: after the next start's
// clean-up the folder holds no still or a whole one; once the recorder
// said "Image saved", the whole one.
void TestCrashStates::still()
{
    QUELLMAR_REQUIRE_PEER(CrashHarness::available(), "strace is not installed");
    const QString day = c_Home + "/users/User1/Unassigned/20260105";
    QVERIFY(QDir().mkpath(m_Root->file(day)));
    const QString still = m_Root->file(day + "/L7-5-Bovine-20260105-10-10-10.jpg");
    CrashHarness harness(*m_Root, {day});
    QVERIFY(record(harness, "still", {still}));
    const QByteArray saved = m_Root->readFile(day + "/" + QFileInfo(still).fileName());
    QVERIFY(!QImage::fromData(saved).isNull());
    const CrashReport report = harness.check([&](const CrashState& state) -> QString {
        InterruptedWrites::removeAtStart();
        const QStringList files = QDir(m_Root->file(day)).entryList(QDir::Files);
        if (files.isEmpty())
            return state.acknowledged ? "no still after \"Image saved\"" : QString();
        if (files != QStringList{QFileInfo(still).fileName()})
            return "the folder holds " + files.join(", ");
        const QByteArray content = m_Root->readFile(day + "/" + files.first());
        return content == saved
            ? QString()
            : QStringLiteral("the still holds %1 bytes of %2").arg(content.size()).arg(saved.size());
    });
    qInfo("still: %d calls, %s", harness.operations(), qPrintable(report.summary()));
    QVERIFY2(report.bad == 0, qPrintable(report.summary()));
}

// A client paired with the remote control: the store opened at the next
// start holds the clients before or those with the new one, never fewer;
// once the client was told (addEntry returned), it holds the new one.
void TestCrashStates::pairing()
{
    QUELLMAR_REQUIRE_PEER(CrashHarness::available(), "strace is not installed");
    const QString path = IpcKnownClientsStore::defaultPath();
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    int before = 0;
    {
        IpcKnownClientsStore store(path);
        QUuid id;
        QByteArray token;
        QVERIFY(store.addEntry("Tablet", id, token) && store.addEntry("Laptop", id, token));
        before = store.getCount();
    }
    CrashHarness harness(*m_Root, {c_Home + "/users"});
    QVERIFY(record(harness, "pairing", {path}));
    const CrashReport report = harness.check([&](const CrashState& state) -> QString {
        const int count = IpcKnownClientsStore(path).getCount();
        if (count == before + 1 || (count == before && !state.acknowledged))
            return QString();
        return QStringLiteral("the store holds %1 clients, before it %2").arg(count).arg(before);
    });
    qInfo("pairing: %d calls, %s", harness.operations(), qPrintable(report.summary()));
    QVERIFY2(report.bad == 0, qPrintable(report.summary()));
}

// The system settings saved: the next start reads the old object or the
// new one, and the new one once the save said it was on the disc.
void TestCrashStates::settings()
{
    QUELLMAR_REQUIRE_PEER(CrashHarness::available(), "strace is not installed");
    const QString path = m_Root->writeFile(c_Home + "/users/systemSettings.json", "{\"Brightness\": 3}\n");
    CrashHarness harness(*m_Root, {c_Home + "/users"});
    QVERIFY(record(harness, "settings", {path, "{\"Brightness\": 5, \"Language\": \"English\"}\n"}));
    const CrashReport report = harness.check([&](const CrashState& state) -> QString {
        AtomicFile::removeStrayTemporaries(path);
        QJsonObject json;
        if (JsonFile::readObjectFile(path, json) != JsonFile::ObjectRead::Read)
            return "the settings cannot be read";
        if (json.value("Language") == "English" || (json.value("Brightness") == 3 && !state.acknowledged))
            return QDir(m_Root->file(c_Home + "/users")).entryList(QDir::Files).size() == 1
                ? QString()
                : "a temporary is left beside the settings";
        return "the settings hold " + QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
    });
    qInfo("settings: %d calls, %s", harness.operations(), qPrintable(report.summary()));
    QVERIFY2(report.bad == 0, qPrintable(report.summary()));
}

void TestCrashStates::patients_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("a patient added") << "insert" << QStringList{"Bella", "Max"};
    QTest::newRow("a patient renamed") << "update" << QStringList{"Max"};
}

// A patient added or renamed: the database the next start opens is whole
// and holds the patients before or after; after, once the call returned.
void TestCrashStates::patients()
{
    QUELLMAR_REQUIRE_PEER(CrashHarness::available(), "strace is not installed");
    QFETCH(QString, operation);
    QFETCH(QStringList, after);
    QString key;
    {
        PatientDatabaseManager patients;
        QVERIFY(patients.insertPatient({{"Name", "Bella"}, {"Owner", "Smith"}}));
        key = patients.getLastIdKey().toString();
    }
    QSqlDatabase::removeDatabase(PatientDatabaseManager::c_ConnectionName);
    CrashHarness harness(*m_Root, {c_Home + "/users"});
    QVERIFY(record(harness, "patient", {operation, key}));
    const CrashReport report = harness.check([&](const CrashState& state) -> QString {
        QStringList names;
        {
            PatientDatabaseManager patients;
            for (const auto& row : patients.listAllItems("Name"))
                names << row.value("Name").toString();
        }
        QSqlDatabase::removeDatabase(PatientDatabaseManager::c_ConnectionName);
        if (names == after || (names == QStringList{"Bella"} && !state.acknowledged))
            return QString();
        return "the patients are " + (names.isEmpty() ? QString("none") : names.join(", "));
    });
    qInfo("patients: %d calls, %s", harness.operations(), qPrintable(report.summary()));
    QVERIFY2(report.bad == 0, qPrintable(report.summary()));
}

// Two recordings exported to the stick, one over an older copy: after a
// cut, every file the stick shows under a recording's name is whole, and
// the one copied over is there as the older copy or the new one; once the
// export said it was done, both are the new ones.
void TestCrashStates::exportToTheStick()
{
    QUELLMAR_REQUIRE_PEER(CrashHarness::available(), "strace is not installed");
    const QString source = c_Home + "/users/Vet/Patients/Bella/20260101";
    const QString target = "/run/media/sda1/dunlithQYR/Vet/Patients/Bella/20260101";
    const QMap<QString, QByteArray> clips{{"clip-1.mp4", filler('a', 30000)}, {"still.jpg", filler('b', 5000)}};
    QStringList files;
    for (auto it = clips.cbegin(); it != clips.cend(); ++it)
        files << m_Root->writeFile(source + "/" + it.key(), it.value());
    m_Root->writeFile(target + "/clip-1.mp4", filler('o', 12000));
    CrashHarness harness(*m_Root, {"/run/media/sda1"});
    QVERIFY(record(harness, "export", QStringList{m_Root->file(source), m_Root->file(target)} + files));
    const CrashReport report = harness.check([&](const CrashState& state) -> QString {
        const QStringList shown = QDir(m_Root->file(target)).entryList(QDir::Files);
        for (const QString& name : shown) {
            const QByteArray content = m_Root->readFile(target + "/" + name);
            const bool older = name == "clip-1.mp4" && content == filler('o', 12000);
            if (!clips.contains(name) || (content != clips.value(name) && (!older || state.acknowledged)))
                return QStringLiteral("%1 (%2 bytes) is on the stick").arg(name).arg(content.size());
        }
        if (state.acknowledged && shown.size() != clips.size())
            return "the stick shows " + shown.join(", ") + " after the export said it was done";
        if (!shown.contains("clip-1.mp4"))
            return "the older copy of clip-1.mp4 is gone, and the new one is not there";
        return QString();
    });
    qInfo("export: %d calls, %s", harness.operations(), qPrintable(report.summary()));
    QVERIFY2(report.bad == 0, qPrintable(report.summary()));
}

// A scan's row written to the statistics: the table the next start reads
// holds the rows before or those with the new one.
void TestCrashStates::statistics()
{
    QUELLMAR_REQUIRE_PEER(CrashHarness::available(), "strace is not installed");
    const QString file = Quellmar::rootPath(StatisticsCollector::DatabaseFilePath);
    QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
    auto rows = [&] {
        int count = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "crashStatistics");
            db.setDatabaseName(file);
            if (db.open() && StatisticsCollector::makePowerCutSafe(db))
                count = StatisticsCollector::queryRecords(db).size();
            db.close();
        }
        QSqlDatabase::removeDatabase("crashStatistics");
        return count;
    };
    {
        StatisticsCollector collector;
        QVERIFY(collector.isValid());
        collector.createDBEntry();
    }
    const int before = rows();
    QCOMPARE(before, 1);
    const QString folder = QFileInfo(StatisticsCollector::DatabaseFilePath).absolutePath();
    CrashHarness harness(*m_Root, {folder});
    QVERIFY(record(harness, "statistics"));
    const CrashReport report = harness.check([&](const CrashState& state) -> QString {
        const int count = rows();
        if (count == before + 1 || (count == before && !state.acknowledged))
            return QString();
        return QStringLiteral("the table holds %1 rows, before it %2").arg(count).arg(before);
    });
    qInfo("statistics: %d calls, %s", harness.operations(), qPrintable(report.summary()));
    QVERIFY2(report.bad == 0, qPrintable(report.summary()));
}

void TestCrashStates::updateDownload_data()
{
    QTest::addColumn<bool>("resume");
    QTest::newRow("a new download") << false;
    QTest::newRow("a download resumed from its partial file") << true;
}

// An update image downloaded onto the stick, new or resumed: after a cut
// the image's name holds the whole image or nothing (the partial file is
// the download's to resume or check); once the download said it was done,
// the whole image.
void TestCrashStates::updateDownload()
{
    QUELLMAR_REQUIRE_PEER(CrashHarness::available(), "strace is not installed");
    QFETCH(bool, resume);
    QByteArray image;
    for (int i = 0; i < 4000; ++i)
        image += QByteArray::number(i * 7919) + ' ';
    const QString folder = "/run/media/sda1/update";
    const QString partial = m_Root->writeFile(folder + "/quellmar.swu.part", resume ? image.left(12000) : "");
    if (!resume)
        QVERIFY(QFile::remove(partial));
    const QString final = m_Root->file(folder + "/quellmar.swu");
    CrashHarness harness(*m_Root, {folder});
    QVERIFY(
        record(harness, "download", {partial, final, resume ? "resume" : "new", QString::fromLatin1(image.toHex())}));
    QCOMPARE(m_Root->readFile(folder + "/quellmar.swu"), image);
    const CrashReport report = harness.check([&](const CrashState& state) -> QString {
        if (!QFileInfo::exists(final))
            return state.acknowledged ? "no image after the download said it was done" : QString();
        const QByteArray content = m_Root->readFile(folder + "/quellmar.swu");
        return content == image
            ? QString()
            : QStringLiteral("the image holds %1 bytes of %2").arg(content.size()).arg(image.size());
    });
    qInfo("update download: %d calls, %s", harness.operations(), qPrintable(report.summary()));
    QVERIFY2(report.bad == 0, qPrintable(report.summary()));
}

// A cow added to the beef store: the store opened at the next start holds
// the herd's cows before or those with the new one.
void TestCrashStates::beef()
{
    QUELLMAR_REQUIRE_PEER(CrashHarness::available(), "strace is not installed");
    const QString file = Quellmar::rootPath(quellmar::c_BeefDatabase);
    QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
    auto cows = [&] {
        BeefWorkflowDb db(file);
        return db.isOpen() ? db.fetchCows().size() : -1;
    };
    {
        BeefWorkflowDb db(file);
        BeefWorkflowTypes::Ranch ranch{QUuid(), "North"};
        QVERIFY(db.addRanch(ranch));
        BeefWorkflowTypes::Cow cow;
        cow.dangleTag = "V1";
        cow.RanchId = ranch.id;
        QVERIFY(db.addCow(cow));
    }
    const int before = cows();
    QCOMPARE(before, 1);
    CrashHarness harness(*m_Root, {QFileInfo(QString(quellmar::c_BeefDatabase)).absolutePath()});
    QVERIFY(record(harness, "beef"));
    const CrashReport report = harness.check([&](const CrashState& state) -> QString {
        const int count = cows();
        if (count == before + 1 || (count == before && !state.acknowledged))
            return QString();
        return QStringLiteral("the store holds %1 cows, before it %2").arg(count).arg(before);
    });
    qInfo("beef: %d calls, %s", harness.operations(), qPrintable(report.summary()));
    QVERIFY2(report.bad == 0, qPrintable(report.summary()));
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc >= 3 && std::strcmp(argv[1], c_Child) == 0) {
        QStringList args;
        for (int i = 3; i < argc; ++i)
            args << QString::fromLocal8Bit(argv[i]);
        return runChild(QString::fromLocal8Bit(argv[2]), args);
    }
    TestCrashStates test;
    return quellmar::test::peerTestResult(QTest::qExec(&test, argc, argv));
}

#include "tst_crashstates.moc"
