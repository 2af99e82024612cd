// Persistence of changed values: "systemSettings.json" through the system
// tracker, "users.json" through the current-user setting, a user switch and
// the clean-up of a stored users tree. Every test works in its own
// temporary directory with its own registry.
#include "RegistryTestSupport.h"

#include "core/StartNotices.h"
#include "settings/ExamTypeSetting.h"
#include "settings/Settings.h"
#include "settings/SettingsFiles.h"
#include "settings/SystemSettingsTracker.h"
#include "settings/UserJson.h"
#include "settings/UserSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

class TestSetting : public SettingsObject {
public:
    TestSetting(const QString& name, int category, TrackedByControl trackedBy, int max = 10)
        : SettingsObject(name, 0, 0, max, 1, true, category)
    {
        setTrackedBy(trackedBy);
    }
    bool elaborateSet(int value) override { return value != refused; }
    int refused = -1;
};

QString fixtures()
{
    return QString::fromLocal8Bit(qgetenv("QUELLMAR_TEST_SOURCE_DIR")) + "/settings/fixtures";
}

QJsonObject readObject(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One registry with a user, a system, a scan and a probe setting, and the
// probe folder of the fixtures copied into the test's directory.
struct Registry {
    explicit Registry(const QString& dir)
        : settings(testEnvironment())
        , users(dir + "/users.json")
        , system(dir + "/systemSettings.json")
        , probes(dir + "/probes")
    {
        QDir().mkpath(probes);
        TestRoot::copyFile(fixtures() + "/probes/Lin.jsonc", probes + "/Lin.jsonc");
        settings.setProbeJsonDir(probes);
        brightness = new TestSetting("Brightness", Quellmar::NormalSetting, SettingsObject::TRACKED_BY_USER);
        volume = new TestSetting("Volume", Quellmar::NormalSetting, SettingsObject::TRACKED_BY_SYSTEM);
        gain = new TestSetting("Gain", Quellmar::ScanSetting, SettingsObject::TRACKED_BY_USER, 100);
        focus = new TestSetting("Focus", Quellmar::ProbeSetting, SettingsObject::TRACKED_BY_USER);
        for (SettingsObject* s : {static_cast<SettingsObject*>(brightness), static_cast<SettingsObject*>(volume),
                                  static_cast<SettingsObject*>(gain), static_cast<SettingsObject*>(focus)})
            settings.addSetting(s);
    }
    UserSettings* user() { return settings.getUserSetting(); }
    // The file once every change made so far is written (the writes run on
    // the files' writer threads).
    QJsonObject saved(const QString& path)
    {
        settings.flushSaves();
        return readObject(path);
    }
    QByteArray savedBytes(const QString& path)
    {
        settings.flushSaves();
        return readBytes(path);
    }
    SystemSettingsTracker* tracker() { return settings.getSystemSettingsTracker(); }

    Settings settings;
    QString users;
    QString system;
    QString probes;
    TestSetting* brightness;
    TestSetting* volume;
    TestSetting* gain;
    TestSetting* focus;
};

QStringList keptAside(const QString& dir, const QString& name)
{
    return QDir(dir).entryList({name + ".unreadable-*"}, QDir::Files);
}

} // namespace

class TestPersistence : public QObject {
    Q_OBJECT

private slots:
    void systemRoundTrip();
    void systemObsoleteAndRejected();
    void systemUnparsableKeptAside();
    void usersTemplateAndRoundTrip();
    void failedSaveTellsTheOperator_data();
    void failedSaveTellsTheOperator();
    void usersUnparsableKeptAside();
    void nonObjectFilesKeptAside_data();
    void nonObjectFilesKeptAside();
    void keepAsideNamesTheCause();
    void unreadableFileKeptAsideAndTheRunKept_data();
    void unreadableFileKeptAsideAndTheRunKept();
    void fileThatCannotBeSetAsideSaysTheRunIsNotKept_data();
    void fileThatCannotBeSetAsideSaysTheRunIsNotKept();
    void usersFileRepairs_data();
    void usersFileRepairs();
    void changesDroppedWithoutProbe();
    void userSwitch();
    void startUpSelectsStoredUser();
    void cleanUp();
    void unsafeUserNames();
    void removals();
};

void TestPersistence::systemRoundTrip()
{
    QTemporaryDir dir;
    {
        Registry r(dir.path());
        QStringList applied;
        QVERIFY(r.settings.loadSystemSettings(r.system, &applied));
        QVERIFY(applied.isEmpty());
        QVERIFY(!QFile::exists(r.system));
        QCOMPARE(r.settings.set("Volume", QVariant(3)), Settings::SUCCESS);
        QCOMPARE(r.settings.set("Volume", QVariant(0)), Settings::SUCCESS);
        // Suspended trackers: applied, not saved.
        QCOMPARE(r.settings.set("Volume", QVariant(9), true), Settings::SUCCESS);
        // A user-tracked setting never reaches this file.
        QCOMPARE(r.settings.set("Brightness", QVariant(5)), Settings::SUCCESS);
    }
    // The 0 is stored, not omitted; the later change replaced the first.
    QCOMPARE(readObject(dir.path() + "/systemSettings.json"), (QJsonObject{{"Volume", 0}}));

    Registry again(dir.path());
    again.volume->set(4);
    QStringList applied;
    QVERIFY(again.settings.loadSystemSettings(again.system, &applied));
    QCOMPARE(applied, QStringList{"Volume"});
    QCOMPARE(again.volume->get(), 0);
    QVERIFY(again.tracker()->isChangedByUser(again.volume));
    // Applying wrote nothing back.
    QCOMPARE(again.saved(again.system), (QJsonObject{{"Volume", 0}}));
}

void TestPersistence::systemObsoleteAndRejected()
{
    QTemporaryDir dir;
    Registry r(dir.path());
    LogCapture log;
    r.volume->refused = 6;
    QFile file(r.system);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"Removed": 1, "Volume": 6, "Brightness": 2})");
    file.close();
    QStringList applied;
    QVERIFY(!r.settings.loadSystemSettings(r.system, &applied));
    QVERIFY(log.mentions("Remove obsolete setting Removed"));
    QVERIFY(log.mentions("Setting 'Volume' to '6' has failed!"));
    QCOMPARE(applied, QStringList{"Brightness"});
    // The obsolete member is saved away at once; the rejected value stays.
    QCOMPARE(r.saved(r.system), (QJsonObject{{"Volume", 6}, {"Brightness", 2}}));
}

void TestPersistence::systemUnparsableKeptAside()
{
    QTemporaryDir dir;
    Registry r(dir.path());
    const QByteArray broken = "{ \"Volume\": 3, ";
    QFile file(r.system);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(broken);
    file.close();

    QVERIFY(!r.settings.loadSystemSettings(r.system, nullptr));
    const QStringList aside = keptAside(dir.path(), "systemSettings.json");
    QCOMPARE(aside.size(), 1);
    QCOMPARE(readBytes(dir.path() + "/" + aside.first()), broken);
    // The next change starts a fresh file; the old content is not lost.
    r.volume->set(2);
    QCOMPARE(r.saved(r.system), (QJsonObject{{"Volume", 2}}));
    QCOMPARE(readBytes(dir.path() + "/" + aside.first()), broken);
}

void TestPersistence::failedSaveTellsTheOperator_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("setting");
    QTest::newRow("users file") << "users.json"
                                << "Brightness";
    QTest::newRow("system file") << "systemSettings.json"
                                 << "Volume";
}

// A change whose file cannot be replaced (a folder stands where the file
// goes: the rename fails, root or not) is lost at the next start: the
// registry says so, once per failed write, on its own thread.
void TestPersistence::failedSaveTellsTheOperator()
{
    QFETCH(QString, file);
    QFETCH(QString, setting);
    QTemporaryDir dir;
    Registry r(dir.path());
    QVERIFY(r.settings.loadUserSettings(r.users));
    QVERIFY(r.settings.loadSystemSettings(r.system));
    QVERIFY(r.settings.flushSaves());
    QSignalSpy failed(&r.settings, &Settings::saveFailed);
    const QString path = dir.path() + "/" + file;
    QFile::remove(path);
    QVERIFY(QDir().mkdir(path));
    QCOMPARE(r.settings.set(setting, QVariant(3)), Settings::SUCCESS);
    QVERIFY(!r.settings.flushSaves());
    QTRY_COMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toString(),
             QString("Settings not saved (Is a directory): the change is lost at the next start"));
    // Once the file can be written again the next change is kept, and
    // nothing more is reported.
    QVERIFY(QDir().rmdir(path));
    QCOMPARE(r.settings.set(setting, QVariant(4)), Settings::SUCCESS);
    QVERIFY(r.settings.flushSaves());
    QCoreApplication::processEvents();
    QCOMPARE(failed.size(), 1);
    QVERIFY(readBytes(path).contains("4"));
}

void TestPersistence::usersTemplateAndRoundTrip()
{
    QTemporaryDir dir;
    {
        Registry r(dir.path());
        QVERIFY(r.settings.loadUserSettings(r.users));
        QCOMPARE(r.saved(r.users), (QJsonObject{{"userNames", QJsonArray{"User1"}}, {"currentUser", "User1"}}));
        r.brightness->set(5);
        // A probe and an exam type make scan and probe values storable.
        r.user()->setProbeName("Lin");
        QVERIFY(r.user()->applyScanSettings("Lin", "Cow"));
        r.user()->enableScanSettingsTracking();
        r.gain->set(40);
        r.focus->set(2);
        r.user()->examTypeChanged("Cow");
        r.volume->set(1); // system-wide: not in this file
    }
    const QJsonObject saved = readObject(dir.path() + "/users.json");
    const QJsonObject expected{
        {"userNames", QJsonArray{"User1"}},
        {"currentUser", "User1"},
        {"User1",
         QJsonObject{
             {"systemSettings", QJsonObject{{"Brightness", 5}}},
             {"scanSettings",
              QJsonObject{
                  {"Lin", QJsonObject{{"examType", "Cow"}, {"Focus", 2}, {"Cow", QJsonObject{{"Gain", 40}}}}}}}}}};
    QCOMPARE(saved, expected);
    // Byte for byte Qt's indented form, although only changed users are
    // serialized again on each save.
    QCOMPARE(readBytes(dir.path() + "/users.json"), QJsonDocument(saved).toJson(QJsonDocument::Indented));

    Registry again(dir.path());
    QStringList applied;
    QVERIFY(again.settings.loadUserSettings(again.users, &applied));
    QCOMPARE(applied, QStringList{"Brightness"});
    QCOMPARE(again.brightness->get(), 5);
    QVERIFY(again.user()->applyScanSettings("Lin", "Cow"));
    QCOMPARE(again.gain->get(), 40);
    QCOMPARE(again.focus->get(), 2);
    QVERIFY(!again.user()->isScanSettingsTrackingEnabled());
    QVERIFY(again.user()->isChangedByUser(again.gain));
    QCOMPARE(again.saved(again.users), expected); // applying wrote nothing back
}

void TestPersistence::usersUnparsableKeptAside()
{
    QTemporaryDir dir;
    Registry r(dir.path());
    QVERIFY(TestRoot::copyFile(fixtures() + "/users/broken.json", r.users));
    const QByteArray broken = r.savedBytes(r.users);
    QVERIFY(r.settings.loadUserSettings(r.users));
    const QStringList aside = keptAside(dir.path(), "users.json");
    QCOMPARE(aside.size(), 1);
    QCOMPARE(readBytes(dir.path() + "/" + aside.first()), broken);
    QCOMPARE(r.saved(r.users), (QJsonObject{{"userNames", QJsonArray{"User1"}}, {"currentUser", "User1"}}));
}

void TestPersistence::nonObjectFilesKeptAside_data()
{
    // Text that parses but holds no object: as good as one that does not
    // parse, so it is kept aside and never overwritten. The temporary file
    // of a save cut short by a power cut goes at the same load.
    QTest::addColumn<bool>("usersFile");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("users.json, array") << true << QByteArray(R"([{"userNames": ["Vet"]}])");
    QTest::newRow("users.json, empty array") << true << QByteArray("[]");
    QTest::newRow("systemSettings.json, array") << false << QByteArray(R"([{"Volume": 3}])");
    QTest::newRow("systemSettings.json, number") << false << QByteArray("42");
}

void TestPersistence::nonObjectFilesKeptAside()
{
    QFETCH(bool, usersFile);
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    Registry r(dir.path());
    const QString path = usersFile ? r.users : r.system;
    const QString name = usersFile ? "users.json" : "systemSettings.json";
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    QFile stray(path + ".q7Rt2x");
    QVERIFY(stray.open(QIODevice::WriteOnly));
    stray.write("{\"half");
    stray.close();

    if (usersFile) {
        QVERIFY(r.settings.loadUserSettings(r.users));
    } else {
        QVERIFY(!r.settings.loadSystemSettings(r.system));
        QVERIFY(r.tracker()->getTracked().isEmpty());
    }
    QVERIFY(!QFile::exists(path + ".q7Rt2x"));
    const QStringList aside = keptAside(dir.path(), name);
    QCOMPARE(aside.size(), 1);
    QCOMPARE(readBytes(dir.path() + "/" + aside.first()), content);
    // Saving starts a fresh file; the old text stays aside.
    if (usersFile)
        QCOMPARE(r.saved(r.users), (QJsonObject{{"userNames", QJsonArray{"User1"}}, {"currentUser", "User1"}}));
    r.volume->set(2);
    if (!usersFile)
        QCOMPARE(r.saved(r.system), (QJsonObject{{"Volume", 2}}));
    QCOMPARE(readBytes(dir.path() + "/" + aside.first()), content);
}

void TestPersistence::keepAsideNamesTheCause()
{
    QTemporaryDir dir;
    LogCapture log;
    const QString gone = dir.path() + "/users.json";
    QVERIFY(SettingsFiles::keepAside(gone).isNull());
    QCOMPARE(log.messagesAt(qlog::error).size(), 1);
    QVERIFY2(log.messagesAt(qlog::error).first().endsWith("! No such file or directory"),
             qPrintable(log.messagesAt(qlog::error).first()));
}

void TestPersistence::unreadableFileKeptAsideAndTheRunKept_data()
{
    QTest::addColumn<bool>("usersFile");
    QTest::newRow("users.json") << true;
    QTest::newRow("systemSettings.json") << false;
}

// A file that is there but cannot be read (a folder in its place: no read
// permission stops no root) is kept aside as a damaged one is, the operator
// is told, and the run's changes reach a fresh file that the next start
// reads back.
void TestPersistence::unreadableFileKeptAsideAndTheRunKept()
{
    QFETCH(bool, usersFile);
    QTemporaryDir dir;
    StartNotices::take();
    const QString name = usersFile ? "users.json" : "systemSettings.json";
    const QString path = dir.path() + "/" + name;
    QVERIFY(QDir().mkdir(path));
    QFile inside(path + "/left.txt");
    QVERIFY(inside.open(QIODevice::WriteOnly) && inside.write("by hand") == 7);
    inside.close();
    {
        Registry r(dir.path());
        if (usersFile)
            QVERIFY(r.settings.loadUserSettings(r.users));
        else
            QVERIFY(!r.settings.loadSystemSettings(r.system));
        const QStringList aside = QDir(dir.path()).entryList({name + ".unreadable-*"}, QDir::Dirs);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readBytes(dir.path() + "/" + aside.first() + "/left.txt"), QByteArray("by hand"));
        QCOMPARE(StartNotices::take(),
                 QStringList{name +
                             " was damaged and could not be read: its settings were reset to their defaults. The "
                             "damaged file is kept as " +
                             dir.path() + "/" + aside.first() + "."});
        (usersFile ? static_cast<SettingsObject*>(r.brightness) : r.volume)->set(6);
        QVERIFY(r.settings.flushSaves());
    }
    Registry again(dir.path());
    QStringList applied;
    if (usersFile)
        QVERIFY(again.settings.loadUserSettings(again.users, &applied));
    else
        QVERIFY(again.settings.loadSystemSettings(again.system, &applied));
    QCOMPARE(applied, QStringList{usersFile ? "Brightness" : "Volume"});
    QCOMPARE((usersFile ? static_cast<SettingsObject*>(again.brightness) : again.volume)->get(), 6);
    QVERIFY(StartNotices::take().isEmpty());
}

void TestPersistence::fileThatCannotBeSetAsideSaysTheRunIsNotKept_data()
{
    QTest::addColumn<bool>("usersFile");
    QTest::newRow("users file") << true;
    QTest::newRow("system file") << false;
}

// A folder whose name is so long that no longer name can stand beside it
// (rename fails with ENAMETOOLONG, root or not) cannot be set aside: it is
// never replaced, and the operator is told that the run's changes will not
// be kept.
void TestPersistence::fileThatCannotBeSetAsideSaysTheRunIsNotKept()
{
    QFETCH(bool, usersFile);
    QTemporaryDir dir;
    StartNotices::take();
    const QString name = QString(240, QLatin1Char('s')) + ".json";
    const QString path = dir.path() + "/" + name;
    QVERIFY(QDir().mkdir(path));
    Registry r(dir.path());
    LogCapture log;
    QVERIFY(!(usersFile ? r.settings.loadUserSettings(path) : r.settings.loadSystemSettings(path)));
    QVERIFY2(log.mentions("File name too long"), qPrintable(log.messages().join('\n')));
    QCOMPARE(StartNotices::take(),
             QStringList{name +
                         " could not be read and could not be set aside: the settings changed until the next "
                         "start will not be kept."});
    (usersFile ? static_cast<SettingsObject*>(r.brightness) : r.volume)->set(6);
    r.settings.flushSaves();
    QVERIFY(QFileInfo(path).isDir());
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), (QStringList{"probes", name}));
}

void TestPersistence::usersFileRepairs_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("currentUser");
    QTest::addColumn<QString>("message");

    QTest::newRow("empty object") << QByteArray("{}") << int(UserJson::LOAD_SUCC) << "User1"
                                  << "Missing key 'currentUser' of type 'string'";
    QTest::newRow("unknown current user") << QByteArray(R"({"userNames": ["User1", "Vet"], "currentUser": "Ghost"})")
                                          << int(UserJson::LOAD_SUCC) << "User1"
                                          << "Invalid user name 'Ghost'";
    QTest::newRow("comment header accepted")
        << QByteArray("// kept by hand\n{\"userNames\": [\"A\", \"B\"], \"currentUser\": \"B\"}")
        << int(UserJson::LOAD_SUCC) << "B"
        << "";
}

void TestPersistence::usersFileRepairs()
{
    QFETCH(QByteArray, content);
    QFETCH(int, result);
    QFETCH(QString, currentUser);
    QFETCH(QString, message);

    QTemporaryDir dir;
    Registry r(dir.path());
    LogCapture log;
    QFile file(r.users);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    UserJson json;
    QCOMPARE(int(json.load(r.user(), r.users)), result);
    QCOMPARE(json.getJson().value("currentUser").toString(), currentUser);
    QVERIFY(json.getJson().value("userNames").isArray());
    if (!message.isEmpty())
        QVERIFY2(log.mentions(message), qPrintable(log.messages().join('\n')));
    // Repairs reach the file only with the next save.
    QCOMPARE(r.savedBytes(r.users), content);
}

void TestPersistence::changesDroppedWithoutProbe()
{
    QTemporaryDir dir;
    Registry r(dir.path());
    LogCapture log;
    QVERIFY(r.settings.loadUserSettings(r.users));
    r.user()->enableScanSettingsTracking();
    r.gain->set(3);
    QVERIFY(log.mentions("no probe set yet"));
    r.user()->setProbeName("Lin");
    r.gain->set(4);
    QVERIFY(log.mentions("no exam type set for 'Lin' yet"));
    r.user()->disableScanSettingsTracking();
    log.clear();
    r.focus->set(1);
    QVERIFY(log.messages().isEmpty());
    QVERIFY(!r.saved(r.users).contains("User1"));
}

void TestPersistence::userSwitch()
{
    QTemporaryDir dir;
    FakeProbe probe;
    Registry r(dir.path());
    r.settings.setProbeControl(&probe);
    LogCapture log;
    QVERIFY(TestRoot::copyFile(fixtures() + "/users/two-users.json", r.users));
    QFile(r.users).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Start as User1 (the stored "currentUser" is rewritten below).
    QJsonObject json = r.saved(r.users);
    json["currentUser"] = "User1";
    QFile file(r.users);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(json).toJson());
    file.close();

    QVERIFY(r.settings.loadUserSettings(r.users));
    QCOMPARE(r.user()->getCurrentUser(), QStringLiteral("User1"));
    QCOMPARE(r.brightness->get(), 2);

    // No probe yet: refused, nothing changes.
    QCOMPARE(int(r.user()->set(QVariant("User2"))), int(SettingsObject::SET_ERR_UNDEFINED));
    QVERIFY(log.mentions("No probe set"));
    QCOMPARE(r.user()->getCurrentUser(), QStringLiteral("User1"));

    QVERIFY(r.settings.getProbeSettingsLoader()->loadSettings("Lin"));
    r.user()->setProbeName("Lin");
    QCOMPARE(int(r.user()->set(QVariant("User1"))), int(SettingsObject::SET_ERR_UNDEFINED));
    QVERIFY(log.mentions("User User1 is already selected!"));

    QCOMPARE(int(r.user()->set(QVariant("User2"))), int(SettingsObject::SET_SUCC));
    QCOMPARE(r.user()->getCurrentUser(), QStringLiteral("User2"));
    QCOMPARE(r.user()->get(), 1);
    QCOMPARE(r.brightness->get(), 7);
    // The stored exam type was selected and the user's values for it applied.
    QCOMPARE(r.user()->getExamType(), QStringLiteral("Calf"));
    QCOMPARE(r.gain->get(), 9);
    QCOMPARE(r.focus->get(), 3);
    // The choice reached the file, and later values go to the new user.
    r.brightness->set(8);
    const QJsonObject saved = r.saved(r.users);
    QCOMPARE(saved.value("currentUser").toString(), QStringLiteral("User2"));
    QCOMPARE(saved["User2"].toObject()["systemSettings"].toObject()["Brightness"].toInt(), 8);
    QCOMPARE(saved["User1"].toObject()["systemSettings"].toObject()["Brightness"].toInt(), 2);
    QCOMPARE(r.savedBytes(r.users), QJsonDocument(saved).toJson(QJsonDocument::Indented));

    // Bursts of changes between switches: the writer makes the text from
    // copies and hands the member texts it made back; whatever it merged,
    // the file ends byte for byte as Qt writes the document in memory.
    int last[2] = {8, 2};
    for (int round = 0; round < 6; ++round) {
        const int who = round % 2;
        QCOMPARE(int(r.user()->set(QVariant(who ? "User2" : "User1"))), int(SettingsObject::SET_SUCC));
        for (int step = 0; step < 20; ++step) {
            last[who] = (round * 20 + step) % 11;
            r.brightness->set(last[who]);
            if (step == 7)
                QVERIFY(r.settings.flushSaves());
        }
    }
    const QJsonObject burst = r.saved(r.users);
    QCOMPARE(burst["User1"].toObject()["systemSettings"].toObject()["Brightness"].toInt(), last[0]);
    QCOMPARE(burst["User2"].toObject()["systemSettings"].toObject()["Brightness"].toInt(), last[1]);
    QCOMPARE(r.savedBytes(r.users), QJsonDocument(r.user()->getUserJson()->getJson()).toJson(QJsonDocument::Indented));
}

void TestPersistence::startUpSelectsStoredUser()
{
    QTemporaryDir dir;
    Registry r(dir.path());
    QVERIFY(TestRoot::copyFile(fixtures() + "/users/two-users.json", r.users));
    QFile(r.users).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QStringList applied;
    QVERIFY(r.settings.loadUserSettings(r.users, &applied));
    QCOMPARE(r.user()->getCurrentUser(), QStringLiteral("User2"));
    QCOMPARE(r.user()->getOptionsAsStringList(), (QStringList{"User1", "User2"}));
    QCOMPARE(r.brightness->get(), 7);
    QCOMPARE(applied, QStringList{"Brightness"});
    QCOMPARE(r.saved(r.users).value("currentUser").toString(), QStringLiteral("User2"));
}

void TestPersistence::cleanUp()
{
    QTemporaryDir dir;
    Registry r(dir.path());
    QVERIFY(TestRoot::copyFile(fixtures() + "/users/cleanup.json", r.users));
    QFile(r.users).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ExamTypeSetting* live = r.settings.getExamTypeSetting();
    const QStringList liveOptions = static_cast<SettingsObject*>(live)->getOptionsAsStringList();

    UserJson json;
    QCOMPARE(int(json.load(r.user(), r.users)), int(UserJson::LOAD_CHANGED));
    const QJsonObject expected{
        {"userNames", QJsonArray{"User1"}},
        {"currentUser", "User1"},
        {"User1",
         QJsonObject{
             {"systemSettings", QJsonObject{{"Brightness", 4}}},
             {"scanSettings",
              QJsonObject{{"Lin", QJsonObject{{"examType", "Horse"}, {"Focus", 2}, {"Cow", QJsonObject{{"Gain", 6}}}}},
                          // No description file: kept untouched.
                          {"NotInstalled", QJsonObject{{"examType", "Cow"}, {"Cow", QJsonObject{{"Gain", 8}}}}}}}}},
        {"User2", QJsonObject{}}};
    QCOMPARE(json.getJson(), expected);
    // The clean-up learnt the probe's exam types without touching the live
    // exam-type setting.
    QCOMPARE(static_cast<SettingsObject*>(live)->getOptionsAsStringList(), liveOptions);

    // A clean document passes unchanged.
    JsonPlog plog(false);
    bool changed = false;
    QCOMPARE(json.removeObsoletes(expected, plog, changed), expected);
    QVERIFY(!changed);

    // A missing probe folder keeps every probe entry as well.
    QDir(r.probes).removeRecursively();
    changed = false;
    QCOMPARE(json.removeObsoletes(expected, plog, changed), expected);
    QVERIFY(!changed);
}

void TestPersistence::unsafeUserNames()
{
    QTemporaryDir dir;
    Registry r(dir.path());
    LogCapture log;
    QFile file(r.users);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"userNames": ["User1", "..", "/etc", "a/b", ""], "currentUser": "User1"})");
    file.close();
    QVERIFY(r.settings.loadUserSettings(r.users));
    QCOMPARE(r.user()->getOptionsAsStringList(), QStringList{"User1"});
    QCOMPARE(r.saved(r.users).value("userNames").toArray(), QJsonArray{"User1"});

    for (const QString& name : {QString(".."), QString("."), QString("/root"), QString("x/../y"), QString()}) {
        QVERIFY2(!r.user()->addUser(name), qPrintable(name));
    }
    QVERIFY(log.mentions("Refused user name"));
    QVERIFY(r.user()->addUser("Vet2"));
    QVERIFY(!r.user()->addUser("Vet2"));
    QCOMPARE(r.saved(r.users).value("userNames").toArray(), (QJsonArray{"User1", "Vet2"}));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"probes"});
}

void TestPersistence::removals()
{
    QTemporaryDir dir;
    Registry r(dir.path());
    LogCapture log;
    QVERIFY(TestRoot::copyFile(fixtures() + "/users/two-users.json", r.users));
    QFile(r.users).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QVERIFY(r.settings.loadUserSettings(r.users));
    // The current user cannot be removed without the shell's restart.
    QVERIFY(!r.user()->removeUser("User2"));
    bool restarted = false;
    {
        const QMetaObject::Connection restart =
            QObject::connect(r.user(), &UserSettings::restartRequested, [&restarted]() { restarted = true; });
        QVERIFY(r.user()->removeUser("User2"));
        QObject::disconnect(restart);
    }
    QVERIFY(restarted);
    QVERIFY(r.saved(r.users).contains("User2"));

    QVERIFY(r.user()->removeUser("User1"));
    QVERIFY(!r.saved(r.users).contains("User1"));
    QVERIFY(!r.user()->removeUser("User1"));
    QVERIFY(log.mentions("User User1 does not exist!"));

    UserJson* json = r.user()->getUserJson();
    QVERIFY(!json->removeScanSetting("User2", "Lin", "Cow", "Gain"));
    QVERIFY(log.mentions("No scan settings found for user 'User2', probe 'Lin', exam type Cow'"));
    QVERIFY(json->removeScanSetting("User2", "Lin", "Calf", "Gain"));
    QVERIFY(
        r.saved(r.users)["User2"].toObject()["scanSettings"].toObject()["Lin"].toObject()["Calf"].toObject().contains(
            "Gain")); // removals do not save
    QVERIFY(r.user()->removeScanSettings());
    QVERIFY(!r.saved(r.users)["User2"].toObject().contains("scanSettings"));
}

QTEST_GUILESS_MAIN(TestPersistence)
#include "tst_persistence.moc"
