// Every store of the scanner under the states a power cut can leave: each
// operation runs in a child of this program under strace, and every state
// its calls can leave on ext4 is written into the root and opened as the
// next start opens it. Each must show the old content or the new one, and
// the state after the operation said it was done must show the new one.
#include "CrashStates.h"
#include "FakeFileJobUi.h"
#include "MissingPeer.h"
#include "TestRoot.h"

#include "fileoperations/Backup.h"
#include "fileoperations/InterruptedWrites.h"
#include "fileoperations/Restore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <cstdio>
#include <cstring>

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
    void restore();
    void backup();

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
