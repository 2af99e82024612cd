// The patient database on real SQLite files below the test's root, read
// back with the sqlite3 program: the table store's statements and errors,
// the patients' checks, search and order, the running exam with its
// folder, tag and metadata, and a writer killed in the middle of its
// writes.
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
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <limits>
#include <cstdio>

namespace {

const char* const c_WriterVariable = "QUELLMAR_TEST_PATIENT_WRITER";

// What sqlite3 prints for a statement on the file, trimmed.
QString sqlite(const QString& file, const QString& statement)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {file, statement});
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return QStringLiteral("<sqlite3 failed: %1>").arg(QString::fromUtf8(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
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
    void windowsFollowTheKeys();
    void nameSearchUsesAnIndexTheTableDoesNotShow();
    void ageText_data();
    void ageText();
    void examStartAndEnd();
    void missingCatalogue();
    void killedWriterLeavesConsistentFile();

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
    QCOMPARE(names(patients.searchPage({{"Name", "Be"}, {"Owner", "Jo"}}, SqlDatabase::Glob, before, 9)), QStringList());
    // Text that reads as SQL is a value.
    QCOMPARE(names(patients.searchPage({{"Name", "' OR 1=1 --"}}, SqlDatabase::Glob, before, 9)), QStringList());
}

void TestPatientDatabase::nameSearchUsesAnIndexTheTableDoesNotShow()
{
    const QString tableSql = "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'patients'";
    const QString indexes = "SELECT group_concat(name) FROM sqlite_master WHERE type = 'index' AND tbl_name = "
                            "'patients' AND sql IS NOT NULL";
    QString definition;
    {
        PatientDatabaseManager patients;
        QVERIFY(patients.insertPatient(patient("Bella", "Smith")));
        definition = sqlite(file(), tableSql);
    }
    // A file from before the index: the manager adds it and leaves the
    // table's definition and rows as they were.
    QCOMPARE(sqlite(file(), "DROP INDEX \"patients_Name\""), QString());
    QCOMPARE(sqlite(file(), indexes), QString());
    {
        PatientDatabaseManager patients;
        QVERIFY(patients.isValid());
        QCOMPARE(patients.listAllItems("keyId").size(), 1);
    }
    QCOMPARE(sqlite(file(), indexes), QString("patients_Name"));
    QCOMPARE(sqlite(file(), tableSql), definition);
    QVERIFY2(definition.startsWith("CREATE TABLE"), qPrintable(definition));
    QCOMPARE(sqlite(file(), "PRAGMA integrity_check"), QString("ok"));
    // The live search's statement for a typed name reads the index, not the table.
    const QString plan = sqlite(file(), "EXPLAIN QUERY PLAN SELECT * FROM \"patients\" WHERE \"Name\" GLOB 'Be*' AND "
                                        "\"keyId\" > -1 ORDER BY \"keyId\" LIMIT 200");
    QVERIFY2(plan.contains("USING INDEX patients_Name"), qPrintable(plan));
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
    QCOMPARE(Settings::Instance()->getSetting("BluetoothTag")->getCurrentOption().toString(), QString());
    const QString pairs = patients.getMetaDataString(';');
    QVERIFY2(pairs.startsWith("PatientAge=") &&
                 pairs.contains(";PatientBirthdate=2020-01-15;PatientGender=Female;"
                                "PatientName=Bella;PatientNeutered=No;PatientOwner=Smith;"
                                "PatientRfid=;PatientSpecies=Bovine;PatientWeight=12.5"),
             qPrintable(pairs));
    QCOMPARE(patients.getExam().value("Name").toString(), QString("Bella"));
    const QString day = QDate::currentDate().toString("yyyyMMdd");
    QVERIFY(QDir(Settings::Instance()->getCurrentUserDirPath()).exists("Patients/Bella/" + day));

    // Another patient replaces the exam; its tag reaches the setting.
    const QString second = startExamOf(patients, patient("Max", "Jones"));
    QCOMPARE(patients.getPatientName(), QString("Max"));
    QCOMPARE(Settings::Instance()->getSetting("BluetoothTag")->getCurrentOption().toString(), QString("982000123"));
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
    QCOMPARE(Settings::Instance()->getSetting("BluetoothTag")->getCurrentOption().toString(), QString());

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
    QVERIFY(writer.waitForFinished(10000));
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

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(c_WriterVariable)) {
        QCoreApplication app(argc, argv);
        return writePatientsUntilKilled();
    }
    QCoreApplication app(argc, argv);
    TestPatientDatabase test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_patientdatabase.moc"
