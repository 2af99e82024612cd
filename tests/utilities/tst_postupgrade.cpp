// The post-upgrade migration: which clean-ups a version change runs, and what
// they do to a fixture tree of settings files and proof images. The boot
// environment tools are fakes that read and record "quellmar_version".
#include "LogCapture.h"
#include "TestRoot.h"

#include "core/Log.h"
#include "utilities/JsonFile.h"
#include "utilities/PostUpgrade.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

namespace {

// fw_printenv prints the stored version (none when the file is absent);
// fw_setenv appends its script file's lines to fake-calls/fw_setenv.script.
void installBootEnv(TestRoot& root, const QString& stored)
{
    // Null and empty differ here: the "first start" row passes a null QString, so no file is
    // written and the fake fw_printenv exits with 1, as for a variable that was never set.
    if (!stored.isNull())
        root.writeFile("/fake-env/quellmar_version", stored.toUtf8());
    // The loop leaves the last argument in n. Asking for another name, or for the version while
    // its file is absent, exits with 1. Otherwise one name=value line is printed, for example
    // quellmar_version=2.4.0.
    root.addFakeScript("fw_printenv",
                       "f=\"$QUELLMAR_ROOT/fake-env/quellmar_version\"\n"
                       "for a; do n=\"$a\"; done\n"
                       "[ \"$n\" = quellmar_version ] && [ -f \"$f\" ] || exit 1\n"
                       "printf 'quellmar_version=%s\\n' \"$(cat \"$f\")\"\n");
    // The last argument is taken as the script file. Its content is appended, so a second call
    // would show up as an extra line and fail the exact comparisons below.
    root.addFakeScript("fw_setenv",
                       "for a; do f=\"$a\"; done\n"
                       "cat \"$f\" >> \"$QUELLMAR_ROOT/fake-calls/fw_setenv.script\"\n");
    root.addFakeProgram("flash_unlock");
}

QByteArray setenvScript(const TestRoot& root)
{
    return root.readFile("/fake-calls/fw_setenv.script");
}

// Cutting off the length of the source path keeps the leading slash: with from "/a/fix", the file
// "/a/fix/home/x.json" lands at to + "/home/x.json". So from must not end in a slash. Empty
// folders are not copied, since only files are visited.
void copyTree(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + file.mid(from.size());
        QDir().mkpath(QFileInfo(target).absolutePath());
        TestRoot::copyFile(file, target);
    }
}

QJsonObject readObject(const QString& path)
{
    QJsonObject object;
    JsonFile::readJsonFile(path, object);
    return object;
}

} // namespace

// Qt Test runs each private slot, calling the matching _data slot first to fill its rows. The
// application version is global to the process, so every test that calls run() sets it beforehand,
// along with its own root and boot environment.
class TestPostUpgrade : public QObject {
    Q_OBJECT

private slots:
    void cleanupsForVersionChange_data();
    void cleanupsForVersionChange();
    void versionToInt_data();
    void versionToInt();
    void migratesFixtureTree();
    void unreadableFileIsNotReplaced_data();
    void unreadableFileIsNotReplaced();
    void missingProofFolderIsNotCreated();
};

// The numbers in cleanups are ChangeFlag values in the order they must run. Together the rows show
// that 2 runs when 2.4.10 is crossed in either direction, 4 only on the way up, and 1 when either
// end is old enough: 2.5.0 is, 2.7.0 is not.
void TestPostUpgrade::cleanupsForVersionChange_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("running");
    QTest::addColumn<QList<int>>("cleanups");
    QTest::addColumn<bool>("written");

    QTest::newRow("first start") << QString() << "2.8.1" << QList<int>{1, 2, 4} << true;
    // The suffix does not count, so both sides become 2008001. Equal versions run nothing and
    // write nothing.
    QTest::newRow("suffix only") << "2.8.1-rc1"
                                 << "2.8.1-rc2" << QList<int>{} << false;
    // Starting on the boundary does not cross it, so 2 is left out, while arriving on it from
    // 2.4.9 in the next row does.
    QTest::newRow("from exactly 2.4.10") << "2.4.10"
                                         << "2.8.1" << QList<int>{1, 4} << true;
    QTest::newRow("2.4.9 to 2.4.10") << "2.4.9"
                                     << "2.4.10" << QList<int>{1, 2} << true;
    QTest::newRow("2.4.0 to 2.8.1") << "2.4.0"
                                    << "2.8.1" << QList<int>{1, 2, 4} << true;
    // The new version is recorded even when no cleanup is due.
    QTest::newRow("down to 2.7.0") << "2.8.1"
                                   << "2.7.0" << QList<int>{} << true;
    QTest::newRow("down to 2.5.0") << "2.8.1"
                                   << "2.5.0" << QList<int>{1} << true;
    QTest::newRow("down to 2.4.0") << "2.8.1"
                                   << "2.4.0" << QList<int>{1, 2} << true;
    // Two parts cannot be parsed and give 0, the same number as no version at all, so the cleanups
    // match those of a first start.
    QTest::newRow("malformed stored") << "2.8"
                                      << "2.8.1" << QList<int>{1, 2, 4} << true;
}

void TestPostUpgrade::cleanupsForVersionChange()
{
    QFETCH(QString, stored);
    QFETCH(QString, running);
    QFETCH(QList<int>, cleanups);
    QFETCH(bool, written);

    TestRoot root;
    QVERIFY(root.isValid());
    installBootEnv(root, stored);
    QCoreApplication::setApplicationVersion(running);

    PostUpgrade upgrade;
    QList<int> ran;
    // The recorders only note their flag, which tests the choice and order of cleanups apart from
    // their work. The flag is captured by value because the loop variable changes with each pass.
    for (PostUpgrade::ChangeFlag flag :
         {PostUpgrade::ResetDataPolicy, PostUpgrade::ResetKelbry, PostUpgrade::MoveBeefProofImages})
        upgrade.registerCleanup(flag, [&ran, flag]() { ran << flag; });
    LogCapture log;
    upgrade.run();

    QCOMPARE(ran, cleanups);
    QCOMPARE(setenvScript(root), written ? QByteArray("quellmar_version=" + running.toUtf8() + "\n") : QByteArray());
    // A malformed version is still logged as stored, so that row expects "from 2.8 to 2.8.1". Only
    // a missing one reads "unknown".
    if (written) {
        QVERIFY(log.contains("Version changed from " + (stored.isEmpty() ? QString("unknown") : stored) + " to " +
                             running));
    }
    // Nothing was loaded, so no settings file may appear.
    QVERIFY(!QFile::exists(PostUpgrade::systemSettingsPath()));
    QVERIFY(!QFile::exists(PostUpgrade::userSettingsPath()));
}

void TestPostUpgrade::versionToInt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("warned");

    // Major counts a million and minor a thousand: 2 * 1000000 + 8 * 1000 + 1 = 2008001.
    QTest::newRow("plain") << "2.8.1" << 2008001 << false;
    QTest::newRow("suffix") << "2.7.15-beta-2" << 2007015 << false;
    // Empty text gives 0 like a failure does, but without a warning.
    QTest::newRow("empty") << "" << 0 << false;
    QTest::newRow("two parts") << "2.8" << 0 << true;
    QTest::newRow("four parts") << "2.8.1.4" << 0 << true;
    QTest::newRow("letters") << "2.x.1" << 0 << true;
    QTest::newRow("empty part") << "2..1" << 0 << true;
    // Numbers that do not fit: refused rather than wrapped into a version
    // that would cross every boundary.
    QTest::newRow("largest") << "2147.483.647" << 2147483647 << false;
    // 2148 * 1000000 is 2148000000, just above the int limit of 2147483647 that the row before
    // reaches exactly.
    QTest::newRow("major overflows") << "2148.0.0" << 0 << true;
    QTest::newRow("minor overflows") << "1.2147483647.0" << 0 << true;
    // This part does not fit an int by itself, before any multiplication.
    QTest::newRow("part beyond int") << "1.0.99999999999" << 0 << true;
}

void TestPostUpgrade::versionToInt()
{
    QFETCH(QString, text);
    QFETCH(int, number);
    QFETCH(bool, warned);
    LogCapture log;
    QCOMPARE(PostUpgrade::versionToInt(text), number);
    // Comparing with warned also fails the row when a valid version logs the warning.
    QCOMPARE(log.contains("Failed to parse version string: " + text), warned);
}

// No recorders are registered here, so the built-in cleanups do the work. Going from 2.4.0 to
// 2.8.1 makes all three due, as in the table above.
void TestPostUpgrade::migratesFixtureTree()
{
    TestRoot root;
    QVERIFY(root.isValid());
    copyTree(QString(qgetenv("QUELLMAR_TEST_SOURCE_DIR")) + "/utilities/fixtures/postupgrade", root.path());
    root.writeFile("/home/dunlith/data/beef-1.jpg", "new one");
    root.writeFile("/home/dunlith/data/BEEF-2.JPG", "upper case");
    root.writeFile("/home/dunlith/data/notes.txt", "stays");
    root.writeFile("/home/dunlith/data/ai-3.jpg", "stays");
    // A proof of the same name is already in the target: nothing is overwritten.
    root.writeFile("/home/dunlith/users/beef-proofs/beef-1.jpg", "old one");
    installBootEnv(root, "2.4.0");
    QCoreApplication::setApplicationVersion("2.8.1");

    LogCapture log;
    PostUpgrade upgrade;
    upgrade.run();

    const QJsonObject system = readObject(PostUpgrade::systemSettingsPath());
    // QJsonObject returns its keys sorted, so the expected list must be alphabetical. Any further
    // key left in the file fails the comparison.
    QCOMPARE(system.keys(), (QStringList{"Country", "TimeZone"}));

    const QJsonObject users = readObject(PostUpgrade::userSettingsPath());
    QCOMPARE(users.value("Anna").toObject().value("systemSettings").toObject(),
             (QJsonObject{{"SaveButtonAction", "Video"}}));
    // An object emptied by the clean-up stays as an empty object instead of being removed.
    QCOMPARE(users.value("Ben").toObject(), (QJsonObject{{"scanSettings", QJsonObject()}}));
    QVERIFY(!users.contains("Ghost"));
    QCOMPARE(users.value("userNames").toArray().size(), 3);

    // On a name clash both files keep their content and place, and the move counts as failed.
    QCOMPARE(root.readFile("/home/dunlith/users/beef-proofs/beef-1.jpg"), QByteArray("old one"));
    QCOMPARE(root.readFile("/home/dunlith/data/beef-1.jpg"), QByteArray("new one"));
    // Matching ignores case in prefix and extension, and the file keeps its own spelling.
    QCOMPARE(root.readFile("/home/dunlith/users/beef-proofs/BEEF-2.JPG"), QByteArray("upper case"));
    QVERIFY(!QFile::exists(root.file("/home/dunlith/data/BEEF-2.JPG")));
    QVERIFY(QFile::exists(root.file("/home/dunlith/data/notes.txt")));
    QVERIFY(QFile::exists(root.file("/home/dunlith/data/ai-3.jpg")));
    QVERIFY(log.contains("Failed to move proof image " + root.file("/home/dunlith/data/beef-1.jpg")));
    // Two names match, beef-1.jpg and BEEF-2.JPG, and only the second could be moved.
    QVERIFY(log.contains("Migrated 1 of 2 beef proof images out of the AI data folder"));
    // The failed move does not hold back the new version.
    QCOMPARE(setenvScript(root), QByteArray("quellmar_version=2.8.1\n"));
}

void TestPostUpgrade::unreadableFileIsNotReplaced_data()
{
    // Text that parses to something other than an object is as unusable.
    QTest::addColumn<QByteArray>("broken");
    QTest::newRow("does not parse") << QByteArray("{ \"DataPolicy\": 1, ");
    QTest::newRow("array") << QByteArray(R"([{"DataPolicy": 1}])");
    QTest::newRow("number") << QByteArray("7");
}

void TestPostUpgrade::unreadableFileIsNotReplaced()
{
    QFETCH(QByteArray, broken);
    TestRoot root;
    QVERIFY(root.isValid());
    root.writeFile("/home/dunlith/users/systemSettings.json", broken);
    installBootEnv(root, "2.4.0");
    QCoreApplication::setApplicationVersion("2.8.1");

    PostUpgrade upgrade;
    upgrade.run();

    // The file must stay byte for byte as it was, yet the version below is still recorded.
    QCOMPARE(root.readFile("/home/dunlith/users/systemSettings.json"), broken);
    // The users file did not exist and is not created: an empty one would
    // be taken for a damaged file by the settings at the first start.
    QVERIFY(!QFile::exists(PostUpgrade::userSettingsPath()));
    QCOMPARE(setenvScript(root), QByteArray("quellmar_version=2.8.1\n"));
}

void TestPostUpgrade::missingProofFolderIsNotCreated()
{
    TestRoot root;
    QVERIFY(root.isValid());
    root.writeFile("/home/dunlith/data/ai-1.jpg", "x");
    // From 2.7.0 only the image move is due, and ai-1.jpg does not match it. With nothing to move,
    // neither the target folder nor a summary line may appear.
    installBootEnv(root, "2.7.0");
    QCoreApplication::setApplicationVersion("2.8.1");
    LogCapture log;
    PostUpgrade upgrade;
    upgrade.run();
    QVERIFY(!QDir(root.file("/home/dunlith/users/beef-proofs")).exists());
    QVERIFY(!log.contains("Migrated 0 of 0 beef proof images out of the AI data folder"));
}

// The guiless main supplies a QCoreApplication without needing a display. The moc include must
// follow because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestPostUpgrade)
#include "tst_postupgrade.moc"
