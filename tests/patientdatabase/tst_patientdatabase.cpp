// The patient database on real SQLite files below the test's root, read
// back with the sqlite3 program (the power-cut copies, by the hundred,
// through the library in process): the table store's statements and errors,
// the patients' checks, search and order, the running exam with its
// folder, tag and metadata, a writer killed in the middle of its writes,
// and the files a power cut leaves at random points inside a write.
#include "LogCapture.h"
#include "PatientRecords.h"
#include "TestRoot.h"

#include "patientdatabase/PatientDatabaseManager.h"
#include "patientdatabase/SqlDatabase.h"
#include "settings/Settings.h"
#include "settings/StringSettingsObject.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <limits>
#include <map>
#include <random>
#include <string>

namespace {

const char* const c_WriterVariable = "QUELLMAR_TEST_PATIENT_WRITER";
const char* const c_PowerCutVariable = "QUELLMAR_TEST_POWER_CUT";
constexpr int c_PowerCutRows = 25;

// What sqlite3 prints for a statement on the file, trimmed.
QString sqlite(const QString& file, const QString& statement)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {file, statement});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("<sqlite3 failed: %1>").arg(QString::fromUtf8(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The same through the SQLite library in this process, on a connection of
// its own (for the power-cut copies, which are read by the hundred): the
// rows as sqlite3 prints them, a line each with the columns between '|'.
QString sqliteHere(const QString& file, const char* statement)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        const QString error = QStringLiteral("<open failed: %1>").arg(QString::fromUtf8(sqlite3_errmsg(db)));
        sqlite3_close(db);
        return error;
    }
    QStringList rows;
    auto row = [](void* out, int columns, char** values, char**) {
        QStringList fields;
        for (int i = 0; i < columns; ++i)
            fields << QString::fromUtf8(values[i] ? values[i] : "");
        static_cast<QStringList*>(out)->append(fields.join(QLatin1Char('|')));
        return 0;
    };
    char* error = nullptr;
    const int rc = sqlite3_exec(db, statement, row, &rows, &error);
    const QString text = rc == SQLITE_OK ? rows.join(QLatin1Char('\n')).trimmed()
                                         : QStringLiteral("<failed: %1>").arg(QString::fromUtf8(error));
    sqlite3_free(error);
    sqlite3_close(db);
    return text;
}

PatientDatabaseManager::Record patient(const QString& name, const QString& owner, const QVariant& weight = 12.5)
{
    return {{"Name", name},       {"Owner", owner},   {"Rfid", "982000123"},       {"Species", "Bovine"},
            {"Gender", "Female"}, {"Neutered", "No"}, {"Birthdate", "2020-01-15"}, {"Weight", weight}};
}

// The child of the kill test: stores patients one after another, printing
// each count once its write returned, until it is killed (or 30 s pass).
int writePatientsUntilKilled()
{
    PatientDatabaseManager patients;
    if (!patients.isValid())
        return 2;
    QElapsedTimer running;
    running.start();
    for (int i = 0; running.elapsed() < 30000; ++i) {
        if (!patients.insertPatient(patient(QStringLiteral("Cow%1").arg(i), QStringLiteral("Ranch"))))
            return 3;
        std::printf("%d\n", i + 1);
        std::fflush(stdout);
    }
    return 0;
}

// A power cut as SQLite's files see it. A file layer under SQLite (a VFS
// over the default one) keeps, for each file, its bytes as of its last
// sync; a file that has never been synced is not there after a cut, and a
// file removed without syncing its directory may come back. At random
// writes, truncations, syncs and removals the layer takes two copies of
// the database with its journal: the bytes of the last syncs only (what a
// disk that kept nothing unsynced holds) and the bytes as the process
// left them (one that kept everything). Each copy goes into a folder of
// its own with the number of the patient whose write was under way.
namespace powercut {

struct Shadow {
    QByteArray synced;
    bool durable = false; // synced at least once, not durably removed
};

sqlite3_vfs* g_Base = nullptr;
sqlite3_vfs g_Vfs;
std::map<std::string, Shadow> g_Shadows;
std::map<std::string, std::string> g_Open; // live files, to copy as they are
QString g_Folder;
int g_Writing = 0; // the patient being stored now; 0 before the first
int g_Cuts = 0;
std::mt19937 g_Random;
int g_Commits = 0; // journals removed with their folder synced: commits

struct File {
    const sqlite3_io_methods* methods;
    std::string* path;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

QByteArray contentOf(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void cut()
{
    if (g_Writing == 0 || g_Random() % 3 != 0)
        return;
    const QString folder = QStringLiteral("%1/%2").arg(g_Folder).arg(++g_Cuts, 4, 10, QLatin1Char('0'));
    for (const char* kind : {"synced", "live"}) {
        QDir().mkpath(folder + QLatin1Char('/') + QLatin1String(kind));
        if (qstrcmp(kind, "synced") == 0) {
            for (const auto& shadow : g_Shadows) {
                if (!shadow.second.durable)
                    continue;
                QFile out(folder + "/synced/" + QFileInfo(QString::fromStdString(shadow.first)).fileName());
                if (!out.open(QIODevice::WriteOnly) || out.write(shadow.second.synced) != shadow.second.synced.size())
                    std::abort();
            }
        } else {
            for (const auto& open : g_Open) {
                if (!QFileInfo::exists(QString::fromStdString(open.first)))
                    continue;
                QFile out(folder + "/live/" + QFileInfo(QString::fromStdString(open.first)).fileName());
                const QByteArray bytes = contentOf(open.first);
                if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
                    std::abort();
            }
        }
    }
    QFile row(folder + "/writing");
    if (!row.open(QIODevice::WriteOnly) || row.write(QByteArray::number(g_Writing)) <= 0)
        std::abort();
}

int xClose(sqlite3_file* f)
{
    File* file = reinterpret_cast<File*>(f);
    const int rc = file->real()->pMethods->xClose(file->real());
    g_Open.erase(*file->path);
    delete file->path;
    return rc;
}
int xRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset)
{
    File* file = reinterpret_cast<File*>(f);
    return file->real()->pMethods->xRead(file->real(), buffer, amount, offset);
}
int xWrite(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset)
{
    File* file = reinterpret_cast<File*>(f);
    cut();
    const int rc = file->real()->pMethods->xWrite(file->real(), buffer, amount, offset);
    cut();
    return rc;
}
int xTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    File* file = reinterpret_cast<File*>(f);
    cut();
    return file->real()->pMethods->xTruncate(file->real(), size);
}
int xSync(sqlite3_file* f, int flags)
{
    File* file = reinterpret_cast<File*>(f);
    cut();
    const int rc = file->real()->pMethods->xSync(file->real(), flags);
    if (rc == SQLITE_OK) {
        Shadow& shadow = g_Shadows[*file->path];
        shadow.synced = contentOf(*file->path);
        shadow.durable = true;
    }
    cut();
    return rc;
}
int xFileSize(sqlite3_file* f, sqlite3_int64* size)
{
    File* file = reinterpret_cast<File*>(f);
    return file->real()->pMethods->xFileSize(file->real(), size);
}
int xLock(sqlite3_file* f, int level)
{
    File* file = reinterpret_cast<File*>(f);
    return file->real()->pMethods->xLock(file->real(), level);
}
int xUnlock(sqlite3_file* f, int level)
{
    File* file = reinterpret_cast<File*>(f);
    return file->real()->pMethods->xUnlock(file->real(), level);
}
int xCheckReservedLock(sqlite3_file* f, int* out)
{
    File* file = reinterpret_cast<File*>(f);
    return file->real()->pMethods->xCheckReservedLock(file->real(), out);
}
int xFileControl(sqlite3_file* f, int op, void* arg)
{
    File* file = reinterpret_cast<File*>(f);
    return file->real()->pMethods->xFileControl(file->real(), op, arg);
}
int xSectorSize(sqlite3_file* f)
{
    File* file = reinterpret_cast<File*>(f);
    return file->real()->pMethods->xSectorSize(file->real());
}
int xDeviceCharacteristics(sqlite3_file* f)
{
    File* file = reinterpret_cast<File*>(f);
    return file->real()->pMethods->xDeviceCharacteristics(file->real());
}

// Version 1 of the methods: no shared memory, so no write-ahead log.
const sqlite3_io_methods c_Methods = {1,
                                      xClose,
                                      xRead,
                                      xWrite,
                                      xTruncate,
                                      xSync,
                                      xFileSize,
                                      xLock,
                                      xUnlock,
                                      xCheckReservedLock,
                                      xFileControl,
                                      xSectorSize,
                                      xDeviceCharacteristics,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};

int xOpen(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags)
{
    File* file = reinterpret_cast<File*>(f);
    file->methods = nullptr;
    const int rc = g_Base->xOpen(g_Base, name, file->real(), flags, outFlags);
    if (rc != SQLITE_OK || !file->real()->pMethods)
        return rc;
    file->path = new std::string(name ? name : "");
    g_Open[*file->path] = *file->path;
    file->methods = &c_Methods;
    return rc;
}
int xDelete(sqlite3_vfs*, const char* name, int syncDirectory)
{
    cut();
    const int rc = g_Base->xDelete(g_Base, name, syncDirectory);
    if (rc == SQLITE_OK && syncDirectory && QByteArray(name).endsWith("-journal"))
        ++g_Commits;
    // Unsynced, the removal may not survive the cut: the old file comes back.
    if (rc == SQLITE_OK && syncDirectory)
        g_Shadows.erase(name);
    cut();
    return rc;
}

void install(const QString& folder, unsigned seed)
{
    g_Folder = folder;
    g_Random.seed(seed);
    g_Base = sqlite3_vfs_find(nullptr);
    g_Vfs = *g_Base;
    g_Vfs.zName = "powercut";
    g_Vfs.szOsFile = int(sizeof(File)) + g_Base->szOsFile;
    g_Vfs.xOpen = xOpen;
    g_Vfs.xDelete = xDelete;
    sqlite3_vfs_register(&g_Vfs, 1);
}

// The child of the power-cut test: patients stored one by one, each in its
// own transaction, over the file layer.
int storePatients()
{
    install(qEnvironmentVariable(c_PowerCutVariable), qEnvironmentVariable("QUELLMAR_TEST_POWER_CUT_SEED").toUInt());
    PatientDatabaseManager patients;
    if (!patients.isValid())
        return 2;
    for (int i = 1; i <= c_PowerCutRows; ++i) {
        g_Writing = i;
        if (!patients.insertPatient(patient(QStringLiteral("Cow%1").arg(i), QStringLiteral("Ranch"))))
            return 3;
    }
    g_Writing = 0;
    std::printf("%d cuts\n", g_Cuts);
    return 0;
}

} // namespace powercut

} // namespace

class TestPatientDatabase : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void statementsQuoteAndBind();
    void tableStoreErrors();
    void globSearchAndDuplicates();
    void patientChecks_data();
    void patientChecks();
    void storedPatientIsNeverAFailure();
    void blankNameEditIsRefused();
    void listOrderAndAge();
    void patientColumnsInTheirOrder_data();
    void patientColumnsInTheirOrder();
    void windowsFollowTheKeys();
    void nameSearchUsesAnIndexTheTableDoesNotShow();
    void newFileIsMadeInOneCommit();
    void ageText_data();
    void ageText();
    void examStartAndEnd();
    void missingCatalogue();
    void killedWriterLeavesConsistentFile();
    void powerCutLeavesTheOldOrTheNewRow();

private:
    QString file() const { return m_Root->file(PatientDatabaseManager::c_DatabaseFile); }
    std::unique_ptr<TestRoot> m_Root;
};

void TestPatientDatabase::init()
{
    m_Root = std::make_unique<TestRoot>();
    if (!Settings::Instance()->getSetting("BluetoothTag"))
        Settings::Instance()->addSetting(new StringSettingsObject(
            "BluetoothTag", QString(), 0, SettingsObject::TRACKED_BY_NONE, SettingsObject::META_NEVER));
}

void TestPatientDatabase::cleanup()
{
    m_Root.reset();
}

// Values travel as bound parameters: a name made to look like SQL is stored
// as it stands and the table is intact.
void TestPatientDatabase::statementsQuoteAndBind()
{
    SqlDatabase db("statements", m_Root->file("/store.sqlite"));
    QCOMPARE(
        db.createSqlTable("patients", {{"Name", "TEXT"}}),
        QString(R"(CREATE TABLE IF NOT EXISTS "patients" ("keyId" INTEGER PRIMARY KEY AUTOINCREMENT, "Name" TEXT))"));
    QCOMPARE(db.createSqlRemove("patients"), QString(R"(DELETE FROM "patients" WHERE "keyId" = :keyId)"));
    QCOMPARE(db.createSqlSearch("patients", {{"Name", "x"}}, SqlDatabase::Glob),
             QString(R"(SELECT * FROM "patients" WHERE "Name" GLOB :Name)"));
    QVERIFY(db.connectDatabase());
    QVERIFY(db.assignTable("patients", {{"Name", "TEXT"}, {"Owner", "TEXT"}}));
    const QString evil = "x'); DROP TABLE patients; --";
    QVERIFY(db.insert("patients", {{"Name", evil}, {"Owner", "O"}}));
    QCOMPARE(db.getLastIdKey().toLongLong(), 1);
    QCOMPARE(sqlite(m_Root->file("/store.sqlite"), "SELECT Name FROM patients"), evil);
    // A "keyId" among the values does not move the row the update targets.
    QVERIFY(db.insert("patients", {{"Name", "B"}, {"Owner", "O"}}));
    QVERIFY(db.update("patients", {{"keyId", 1}, {"Owner", "P"}}, 2));
    QCOMPARE(sqlite(m_Root->file("/store.sqlite"), "SELECT keyId || Owner FROM patients ORDER BY keyId"),
             QString("1O\n2P"));
    // A second object on the same name reuses the open connection.
    SqlDatabase again("statements", m_Root->file("/other.sqlite"));
    QVERIFY(again.connectDatabase());
    QVERIFY(again.assignTable("patients", {{"Name", "TEXT"}}));
    QCOMPARE(again.listAllItems("patients", "keyId").size(), 2);
    QVERIFY(!QFileInfo::exists(m_Root->file("/other.sqlite")));
    db.disconnectDatabase();
}

void TestPatientDatabase::tableStoreErrors()
{
    const QString path = m_Root->file("/errors.sqlite");
    QCOMPARE(sqlite(path, "CREATE TABLE t (keyId INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT)"), QString());
    SqlDatabase db("errors", path);
    QVERIFY(db.connectDatabase());
    LogCapture log;
    QVERIFY(db.listAllItems("t", "keyId").isEmpty());
    QVERIFY(log.contains("Unknown table name: t"));
    QVERIFY(!db.assignTable("t", {}));
    // The file's table lacks a described column: assigned, but writes
    // naming it fail and change nothing.
    QVERIFY(db.assignTable("t", {{"Name", "TEXT"}, {"Owner", "TEXT"}}));
    QVERIFY(!db.insert("t", {{"Name", "A"}, {"Owner", "B"}}));
    QVERIFY(log.mentions("failed to bind values: "));
    QCOMPARE(db.getLastIdKey().toLongLong(), 0);
    QVERIFY(!db.insert("t", {}));
    QVERIFY(db.insert("t", {{"Name", "A"}}));
    QVERIFY(db.listAllItems("t", "Age").isEmpty());
    QVERIFY(log.contains("Invalid ORDER BY column: Age"));
    QVERIFY(!db.remove("t", QString("")));
    QVERIFY(!db.remove("t", QVariant()));
    QVERIFY(db.remove("t", 99));
    QCOMPARE(sqlite(path, "SELECT count(*) FROM t"), QString("1"));
    QString error = "stale";
    QVERIFY(db.searchMetadata("missing", {{"Name", "A"}}, SqlDatabase::Exact, &error).isEmpty());
    QVERIFY(!error.isEmpty());
    QVERIFY(!db.searchMetadata("t", {}, SqlDatabase::Exact, &error).isEmpty());
    QVERIFY(error.isEmpty());
    db.disconnectDatabase();
}

void TestPatientDatabase::globSearchAndDuplicates()
{
    PatientDatabaseManager patients;
    QVERIFY(patients.isValid());
    for (const char* name : {"Bella", "Ben", "bella", "Max"})
        QVERIFY(patients.insertPatient(patient(name, "Smith")));
    auto names = [](const PatientDatabaseManager::Rows& rows) {
        QStringList list;
        for (const auto& row : rows)
            list << row.value("Name").toString();
        list.sort();
        return list;
    };
    QCOMPARE(names(patients.search({{"Name", "Be"}}, SqlDatabase::Glob)), QStringList({"Bella", "Ben"}));
    QCOMPARE(patients.search({{"Name", ""}}, SqlDatabase::Glob).size(), 4);
    QCOMPARE(patients.search({}, SqlDatabase::Exact).size(), 4);
    QCOMPARE(names(patients.search({{"Name", "Ben"}, {"Owner", "Smith"}}, SqlDatabase::Exact)), QStringList({"Ben"}));
    // The same eight values are a duplicate; one value changed, or null, is not.
    LogCapture log;
    QVERIFY(patients.hasDuplicate(patient("Max", "Smith")));
    QVERIFY(!patients.insertPatient(patient("Max", "Smith")));
    QVERIFY(log.contains("Duplicate patient detected"));
    QCOMPARE(sqlite(file(), "SELECT count(*) FROM patients WHERE Name = 'Max'"), QString("1"));
    QVERIFY(!patients.hasDuplicate(patient("Max", "Smith", 13)));
    QVERIFY(!patients.hasDuplicate(patient("Max", "Smith", QVariant())));
    QVERIFY(patients.insertPatient(patient("Max", "Smith", 13)));
    // Delete takes the selection.
    QVERIFY(!patients.deletePatient());
    patients.setSelectedIdKey(patients.getLastIdKey().toString());
    QVERIFY(patients.deletePatient());
    QCOMPARE(sqlite(file(), "SELECT count(*) FROM patients"), QString("4"));
}

// The checks before anything is written: nothing of a refused record
// reaches the file, and an unusable name gets no row and no folder.
void TestPatientDatabase::patientChecks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("error");
    QTest::newRow("blank name") << "   "
                                << "Smith"
                                << "Patient name is required";
    QTest::newRow("no owner") << "Bella"
                              << " "
                              << "Patient owner is required";
    QTest::newRow("slash") << "a/b"
                           << "Smith"
                           << "path separator";
    QTest::newRow("dot dot") << ".."
                             << "Smith"
                             << "names a directory";
    QTest::newRow("line feed") << "Bel\nla"
                               << "Smith"
                               << "control character";
}

void TestPatientDatabase::patientChecks()
{
    QFETCH(QString, name);
    QFETCH(QString, owner);
    QFETCH(QString, error);
    PatientDatabaseManager patients;
    QString why;
    QVERIFY(!patients.insertPatient(patient(name, owner), &why));
    QVERIFY2(why.contains(error), qPrintable(why));
    QCOMPARE(sqlite(file(), "SELECT count(*) FROM patients"), QString("0"));
    const QDir user(Settings::Instance()->getCurrentUserDirPath());
    const QDir folders(user.filePath("Patients"));
    QVERIFY(!folders.exists() || folders.isEmpty());
}

// A row that was committed is a stored patient, even when its folder
// cannot be made now; the name's blanks are kept in the row and the
// folder takes the trimmed name.
void TestPatientDatabase::storedPatientIsNeverAFailure()
{
    PatientDatabaseManager patients;
    QVERIFY(patients.insertPatient(patient(" Bella ", "Smith")));
    QCOMPARE(sqlite(file(), "SELECT '[' || Name || ']' FROM patients"), QString("[ Bella ]"));
    const QDir user(Settings::Instance()->getCurrentUserDirPath());
    const QString day = QDate::currentDate().toString("yyyyMMdd");
    QVERIFY(QFileInfo(user.filePath("Patients/Bella/" + day)).isDir());

    // A file where the patients' folder belongs: no folder, but the patient is stored.
    QVERIFY(QDir(user.filePath("Patients")).removeRecursively());
    QFile blocker(user.filePath("Patients"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString why;
    QVERIFY2(patients.insertPatient(patient("Max", "Smith"), &why), qPrintable(why));
    QCOMPARE(sqlite(file(), "SELECT count(*) FROM patients WHERE Name = 'Max'"), QString("1"));
}

void TestPatientDatabase::blankNameEditIsRefused()
{
    PatientDatabaseManager patients;
    QVERIFY(patients.insertPatient(patient("Bella", "Smith")));
    const QString key = patients.getLastIdKey().toString();
    QString why;
    QVERIFY(!patients.updatePatient({{"Name", "  "}, {"Owner", "Smith"}}, key, &why));
    QCOMPARE(why, QString("Patient name is required"));
    QVERIFY(!patients.updatePatient({{"Name", "x/y"}}, key, &why));
    QCOMPARE(sqlite(file(), "SELECT Name FROM patients"), QString("Bella"));
    QVERIFY(patients.updatePatient({{"Name", "Daisy"}, {"Weight", 14}}, key, &why));
    QCOMPARE(sqlite(file(), "SELECT Name || ' ' || Weight || ' ' || Owner FROM patients"), QString("Daisy 14.0 Smith"));
    const QString day = QDate::currentDate().toString("yyyyMMdd");
    QVERIFY(QDir(Settings::Instance()->getCurrentUserDirPath()).exists("Patients/Daisy/" + day));
}

void TestPatientDatabase::listOrderAndAge()
{
    PatientDatabaseManager patients;
    for (const char* name : {"max", "Bella", "Ann"})
        QVERIFY(patients.insertPatient(patient(name, "Smith")));
    PatientDatabaseManager::Record noBirth = patient("Zed", "Smith");
    noBirth.remove("Birthdate");
    QVERIFY(patients.insertPatient(noBirth));
    const auto rows = patients.listAllItems("Name");
    QStringList names;
    for (const auto& row : rows)
        names << row.value("Name").toString();
    QCOMPARE(names, QStringList({"Ann", "Bella", "Zed", "max"}));
    QCOMPARE(rows[0].value("keyId").type(), QVariant::LongLong);
    QCOMPARE(rows[0].value("Age").toString(),
             PatientDatabaseManager::formatAgeFromBirthdate(QDate(2020, 1, 15), QDate::currentDate()));
    QVERIFY(rows[2].contains("Age"));
    QVERIFY(rows[2].value("Age").toString().isEmpty());
    QVERIFY(patients.listAllItems("Age").isEmpty());
}

void TestPatientDatabase::patientColumnsInTheirOrder_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("rows");
    QTest::newRow("a new store") << QString() << QString();
    // A unit whose table came in another order (the columns of an earlier
    // run's hash order), with two patients and a third deleted after them.
    QTest::newRow("a store of another order, put in order with its rows and keys")
        << "CREATE TABLE patients (keyId INTEGER PRIMARY KEY AUTOINCREMENT, Weight REAL, Gender TEXT, Owner TEXT, "
           "Birthdate TEXT, Name TEXT, Rfid TEXT, Species TEXT, Neutered TEXT);"
           "INSERT INTO patients (keyId, Name, Owner, Weight) VALUES (4, 'bella', 'smith', 12.5), (5, 'max', 'jones', "
           "7);"
           "INSERT INTO patients (keyId, Name) VALUES (6, 'gone'); DELETE FROM patients WHERE keyId = 6;"
        << "4|bella|smith||||||12.5\n5|max|jones||||||7.0";
    QTest::newRow("a table of other columns is left as it is")
        << "CREATE TABLE patients (keyId INTEGER PRIMARY KEY AUTOINCREMENT, Owner TEXT, Name TEXT);"
           "INSERT INTO patients (Name, Owner) VALUES ('bella', 'smith');"
        << "1|smith|bella";
}

// The patients table's columns stand in one order on every unit, the key
// first: a CSV export or a backup read elsewhere by position finds Name
// second and Weight last whatever the run that made the table.
void TestPatientDatabase::patientColumnsInTheirOrder()
{
    QFETCH(QString, before);
    QFETCH(QString, rows);
    QVERIFY(QDir().mkpath(QFileInfo(file()).absolutePath()));
    if (!before.isEmpty())
        QCOMPARE(sqlite(file(), before), QString());
    const bool otherColumns = QString(QTest::currentDataTag()).contains("other columns");
    {
        PatientDatabaseManager patients;
        QVERIFY(patients.isValid());
        if (!otherColumns)
            QVERIFY(patients.insertPatient(patient("ann", "hale")));
    }
    const QString columns = sqlite(file(), "SELECT group_concat(name, ',') FROM pragma_table_info('patients')");
    QCOMPARE(columns,
             otherColumns ? QString("keyId,Owner,Name")
                          : QString("keyId,Name,Owner,Rfid,Species,Gender,Neutered,Birthdate,Weight"));
    if (otherColumns) {
        QCOMPARE(sqlite(file(), "SELECT * FROM patients"), rows);
        return;
    }
    // The rows as they were, and the next key after the highest ever used.
    const QString all = sqlite(file(), "SELECT * FROM patients ORDER BY keyId");
    const QString added =
        QString(before.isEmpty() ? "1" : "7") + "|ann|hale|982000123|Bovine|Female|No|2020-01-15|12.5";
    QCOMPARE(all, rows.isEmpty() ? added : rows + "\n" + added);
    // The search index stands on the rebuilt table too.
    QVERIFY(sqlite(file(), "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'patients'")
                .contains("Name"));
}

void TestPatientDatabase::windowsFollowTheKeys()
{
    PatientDatabaseManager patients;
    QVERIFY(patients.isValid());
    for (const char* name : {"Bella", "Max", "Ben", "bella", "Bess"})
        QVERIFY(patients.insertPatient(patient(name, "Smith")));
    auto names = [](const PatientDatabaseManager::Rows& rows) {
        QStringList list;
        for (const auto& row : rows)
            list << row.value("Name").toString();
        return list;
    };
    auto lastKey = [](const PatientDatabaseManager::Rows& rows) { return rows.last().value("keyId").toLongLong(); };
    const qint64 before = std::numeric_limits<qint64>::min();

    // All patients, two at a time, each window after the last key of the one before.
    auto first = patients.searchPage({}, SqlDatabase::Glob, before, 2);
    QCOMPARE(names(first), QStringList({"Bella", "Max"}));
    auto second = patients.searchPage({}, SqlDatabase::Glob, lastKey(first), 2);
    QCOMPARE(names(second), QStringList({"Ben", "bella"}));
    auto third = patients.searchPage({}, SqlDatabase::Glob, lastKey(second), 2);
    QCOMPARE(names(third), QStringList({"Bess"}));
    QVERIFY(patients.searchPage({}, SqlDatabase::Glob, lastKey(third), 2).isEmpty());
    QVERIFY(third.first().contains("Age"));

    // The search is in the query: the beginning, case-sensitively, every
    // condition holding.
    first = patients.searchPage({{"Name", "Be"}}, SqlDatabase::Glob, before, 2);
    QCOMPARE(names(first), QStringList({"Bella", "Ben"}));
    QCOMPARE(names(patients.searchPage({{"Name", "Be"}}, SqlDatabase::Glob, lastKey(first), 2)), QStringList({"Bess"}));
    QCOMPARE(names(patients.searchPage({{"Name", "Be"}, {"Owner", "Jo"}}, SqlDatabase::Glob, before, 9)),
             QStringList());
    // Text that reads as SQL is a value.
    QCOMPARE(names(patients.searchPage({{"Name", "' OR 1=1 --"}}, SqlDatabase::Glob, before, 9)), QStringList());
}

void TestPatientDatabase::nameSearchUsesAnIndexTheTableDoesNotShow()
{
    const QString tableSql = "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'patients'";
    const QString indexes = "SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type = 'index' "
                            "AND tbl_name = 'patients' AND sql IS NOT NULL ORDER BY name)";
    QString definition;
    {
        PatientDatabaseManager patients;
        QVERIFY(patients.insertPatient(patient("Bella", "Smith")));
        definition = sqlite(file(), tableSql);
    }
    // A file from before the index: the manager adds it and leaves the
    // table's definition and rows as they were.
    QCOMPARE(sqlite(file(), "DROP INDEX \"patients_Name\"; DROP INDEX \"patients_Owner\""), QString());
    QCOMPARE(sqlite(file(), indexes), QString());
    {
        PatientDatabaseManager patients;
        QVERIFY(patients.isValid());
        QCOMPARE(patients.listAllItems("keyId").size(), 1);
    }
    QCOMPARE(sqlite(file(), indexes), QString("patients_Name,patients_Owner"));
    QCOMPARE(sqlite(file(), tableSql), definition);
    QVERIFY2(definition.startsWith("CREATE TABLE"), qPrintable(definition));
    QCOMPARE(sqlite(file(), "PRAGMA integrity_check"), QString("ok"));
    // The live search's statement for a typed name reads the index, not the table.
    const QString plan = sqlite(file(),
                                "EXPLAIN QUERY PLAN SELECT * FROM \"patients\" WHERE \"Name\" GLOB 'Be*' AND "
                                "\"keyId\" > -1 ORDER BY \"keyId\" LIMIT 200");
    QVERIFY2(plan.contains("USING INDEX patients_Name"), qPrintable(plan));
    // The owners in the order of their first patients (Add Files) read the
    // owner's index alone.
    const QString owners = sqlite(file(),
                                  "EXPLAIN QUERY PLAN SELECT \"Owner\", MIN(\"keyId\") AS \"keyId\" FROM "
                                  "\"patients\" GROUP BY \"Owner\" HAVING MIN(\"keyId\") > -1 ORDER BY "
                                  "MIN(\"keyId\") LIMIT 200");
    QVERIFY2(owners.contains("COVERING INDEX patients_Owner"), qPrintable(owners));
}

// A new file's table and indexes come in one commit, not one a statement
// (each commit syncs the journal, the file and the folder); an existing
// file is opened without one.
void TestPatientDatabase::newFileIsMadeInOneCommit()
{
    powercut::install(m_Root->path() + "/cuts", 1);
    const auto commitsOfAnOpen = [] {
        powercut::g_Commits = 0;
        PatientDatabaseManager patients;
        return patients.isValid() ? powercut::g_Commits : -1;
    };
    const int made = commitsOfAnOpen();
    const int opened = commitsOfAnOpen();
    sqlite3_vfs_unregister(&powercut::g_Vfs);
    QCOMPARE(made, 1);
    QCOMPARE(opened, 0);
    const QString indexes = "SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type = 'index' "
                            "AND tbl_name = 'patients' AND sql IS NOT NULL ORDER BY name)";
    QCOMPARE(sqlite(file(), indexes), QString("patients_Name,patients_Owner"));
}

void TestPatientDatabase::ageText_data()
{
    QTest::addColumn<QDate>("birth");
    QTest::addColumn<QDate>("reference");
    QTest::addColumn<QString>("age");
    QTest::newRow("one and a half") << QDate(2020, 1, 15) << QDate(2021, 7, 15) << "1.5";
    QTest::newRow("a day short") << QDate(2020, 1, 15) << QDate(2021, 7, 14) << "1.4";
    QTest::newRow("same day") << QDate(2020, 1, 15) << QDate(2020, 1, 15) << "0.0";
    QTest::newRow("leap February") << QDate(2020, 1, 31) << QDate(2020, 2, 29) << "0.0";
    QTest::newRow("not born yet") << QDate(2022, 1, 1) << QDate(2021, 1, 1) << QString();
    QTest::newRow("invalid") << QDate() << QDate(2021, 1, 1) << QString();
}

void TestPatientDatabase::ageText()
{
    QFETCH(QDate, birth);
    QFETCH(QDate, reference);
    QFETCH(QString, age);
    const QString text = PatientDatabaseManager::formatAgeFromBirthdate(birth, reference);
    QCOMPARE(text, age);
    QCOMPARE(text.isNull(), age.isNull());
}

void TestPatientDatabase::examStartAndEnd()
{
    PatientDatabaseManager patients;
    QSignalSpy active(&patients, &PatientDatabaseManager::changeExamActive);
    QSignalSpy name(&patients, &PatientDatabaseManager::changePatientName);
    QSignalSpy owner(&patients, &PatientDatabaseManager::changePatientOwner);
    QSignalSpy rfid(&patients, &PatientDatabaseManager::changePatientRfid);
    // The reader's last read: the exams leave it as it is.
    const QString read("982000555");
    QCOMPARE(Settings::Instance()->set("BluetoothTag", read, false), Settings::SUCCESS);
    QVERIFY(!patients.startExam(""));
    QVERIFY(!patients.startExam("42"));
    QCOMPARE(active.count(), 0);
    PatientDatabaseManager::Record noTag = patient("Bella", "Smith");
    noTag.remove("Rfid");
    const QString key = startExamOf(patients, noTag);
    QVERIFY(!key.isNull());
    QVERIFY(patients.isExamActive());
    QCOMPARE(patients.getActiveExamKeyId(), key);
    QCOMPARE(patients.getPatientName(), QString("Bella"));
    QCOMPARE(active.takeFirst()[0].toBool(), true);
    QCOMPARE(name.takeFirst()[0].toString(), QString("Bella"));
    QCOMPARE(owner.takeFirst()[0].toString(), QString("Smith"));
    QCOMPARE(rfid.takeFirst()[0].toString(), QString());
    QCOMPARE(Settings::Instance()->get("BluetoothTag").toString(), read);
    const QString pairs = patients.getMetaDataString(';');
    QVERIFY2(pairs.startsWith("PatientAge=") &&
                 pairs.contains(";PatientBirthdate=2020-01-15;PatientGender=Female;"
                                "PatientName=Bella;PatientNeutered=No;PatientOwner=Smith;"
                                "PatientRfid=;PatientSpecies=Bovine;PatientWeight=12.5"),
             qPrintable(pairs));
    QCOMPARE(patients.getExam().value("Name").toString(), QString("Bella"));
    const QString day = QDate::currentDate().toString("yyyyMMdd");
    QVERIFY(QDir(Settings::Instance()->getCurrentUserDirPath()).exists("Patients/Bella/" + day));

    // Another patient replaces the exam; its tag goes to the label, not
    // into the reader's setting.
    const QString second = startExamOf(patients, patient("Max", "Jones"));
    QCOMPARE(patients.getPatientName(), QString("Max"));
    QCOMPARE(rfid.takeFirst()[0].toString(), QString("982000123"));
    QCOMPARE(Settings::Instance()->get("BluetoothTag").toString(), read);
    QCOMPARE(active.count(), 1);
    // A rename leaves the running exam's copy as it was.
    QVERIFY(patients.updatePatient({{"Name", "Maxi"}}, second));
    QCOMPARE(patients.getPatientName(), QString("Max"));

    active.clear();
    name.clear();
    QVERIFY(patients.endExam());
    QVERIFY(!patients.isExamActive());
    QVERIFY(patients.getPatientName().isEmpty());
    QVERIFY(patients.getMetaDataString(';').isEmpty());
    QCOMPARE(active.takeFirst()[0].toBool(), false);
    QCOMPARE(name.takeFirst()[0].toString(), QString());
    QCOMPARE(rfid.size(), 1);
    QCOMPARE(rfid.takeFirst()[0].toString(), QString());
    QCOMPARE(Settings::Instance()->get("BluetoothTag").toString(), read);

    // The reader read this patient's tag (the form took it from there): the
    // read goes with the exam, so the next patient's form starts empty.
    QVERIFY(patients.startExam(second));
    QCOMPARE(Settings::Instance()->set("BluetoothTag", QString("982000123"), false), Settings::SUCCESS);
    QVERIFY(patients.endExam());
    QCOMPARE(Settings::Instance()->get("BluetoothTag").toString(), QString());

    QString error;
    QCOMPARE(patients.getMetaDataForPatient(key, error).value("PatientName"), QString("Bella"));
    QVERIFY(patients.getMetaDataForPatient("999", error).isEmpty());
    QCOMPARE(error, QString("patient metadata not found for idKey: 999"));
}

void TestPatientDatabase::missingCatalogue()
{
    QVERIFY(QFile::remove(m_Root->file("/usr/share/quellmar/resources/json/sqlMetadataTable.jsonc")));
    LogCapture log;
    PatientDatabaseManager patients;
    QVERIFY(!patients.isValid());
    QVERIFY(log.contains("Invalid sqlMetadataTable.jsonc"));
    QVERIFY(log.contains("initialization failed (connected=1 tableAssigned=0)"));
    QVERIFY(patients.listAllItems("Name").isEmpty());
    QVERIFY(!patients.insertPatient(patient("Bella", "Smith")));
    QVERIFY(!patients.startExam("1"));
}

// Killed between and inside its writes, a writer leaves a file that
// SQLite finds intact, holding every patient it reported (and at most the
// one it was writing), each whole, and open for the next writer.
void TestPatientDatabase::killedWriterLeavesConsistentFile()
{
    QProcess writer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(c_WriterVariable, "1");
    writer.setProcessEnvironment(env);
    writer.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(writer.waitForStarted(10000));
    int reported = 0;
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += writer.readAllStandardOutput(), out.count('\n') >= 40), 30000);
    ::kill(pid_t(writer.processId()), SIGKILL);
    QVERIFY(writer.waitForFinished(60000));
    out += writer.readAllStandardOutput();
    for (const QByteArray& line : out.split('\n'))
        if (!line.isEmpty())
            reported = line.toInt();
    QCOMPARE(sqlite(file(), "PRAGMA integrity_check"), QString("ok"));
    const int rows = sqlite(file(), "SELECT count(*) FROM patients").toInt();
    QVERIFY2(rows >= reported && rows <= reported + 1,
             qPrintable(QString("%1 rows, %2 reported").arg(rows).arg(reported)));
    QCOMPARE(sqlite(file(), "SELECT count(*) FROM patients WHERE Owner IS NOT 'Ranch' OR Weight IS NOT 12.5"),
             QString("0"));
    PatientDatabaseManager patients;
    QVERIFY(patients.insertPatient(patient("After", "Ranch")));
    QCOMPARE(patients.listAllItems("keyId").size(), rows + 1);
}

// A power cut at random points inside the writes of patient after patient:
// every copy of the database with its journal, as the synced bytes or as
// the process left them, opens intact, with the patients stored before the
// one being written and at most that one, each row whole; and a writer can
// go on in it.
void TestPatientDatabase::powerCutLeavesTheOldOrTheNewRow()
{
    const QString cuts = m_Root->file("/cuts");
    const unsigned seed = QRandomGenerator::global()->generate();
    QProcess writer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(c_PowerCutVariable, cuts);
    env.insert("QUELLMAR_TEST_POWER_CUT_SEED", QString::number(seed));
    writer.setProcessEnvironment(env);
    writer.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(writer.waitForFinished(120000));
    QVERIFY2(writer.exitCode() == 0, writer.readAllStandardError().constData());
    const QStringList folders = QDir(cuts).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    QVERIFY2(folders.size() >= 20, qPrintable(QString::number(folders.size())));
    const QString name = QFileInfo(file()).fileName();
    QSet<QString> seen;
    for (const QString& folder : folders) {
        QFile row(cuts + "/" + folder + "/writing");
        QVERIFY(row.open(QIODevice::ReadOnly));
        const int writing = row.readAll().toInt();
        for (const char* kind : {"synced", "live"}) {
            const QString copy = cuts + "/" + folder + "/" + kind + "/" + name;
            const QString at =
                QString("seed %1, cut %2 (%3) while storing patient %4").arg(seed).arg(folder, kind).arg(writing);
            QVERIFY2(QFileInfo::exists(copy), qPrintable(at));
            QCOMPARE(sqliteHere(copy, "PRAGMA integrity_check"), QString("ok"));
            const QString count = sqliteHere(copy, "SELECT count(*) FROM patients");
            const int rows = count.toInt();
            QVERIFY2(count == QString::number(rows) && (rows == writing - 1 || rows == writing),
                     qPrintable(at + ": " + count + " rows"));
            QCOMPARE(sqliteHere(copy,
                                "SELECT count(*) FROM patients WHERE Owner IS NOT 'Ranch' OR Weight IS NOT 12.5 "
                                "OR Name IS NOT 'Cow' || keyId"),
                     QString("0"));
            QCOMPARE(sqliteHere(copy,
                                "INSERT INTO patients (Name, Owner) VALUES ('After', 'Ranch'); "
                                "SELECT count(*) FROM patients"),
                     QString::number(rows + 1));
            seen << QString("%1 %2").arg(kind).arg(rows == writing ? "new" : "old");
        }
    }
    // Both outcomes were met, so the cuts fell on both sides of commits.
    QVERIFY2(seen.contains("synced old") && seen.contains("synced new"),
             qPrintable(QStringList(seen.values()).join(", ")));
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(c_PowerCutVariable)) {
        QCoreApplication app(argc, argv);
        return powercut::storePatients();
    }
    if (qEnvironmentVariableIsSet(c_WriterVariable)) {
        QCoreApplication app(argc, argv);
        return writePatientsUntilKilled();
    }
    QCoreApplication app(argc, argv);
    TestPatientDatabase test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_patientdatabase.moc"
