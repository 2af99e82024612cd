// The scan-statistics database: the table a new file gets, one row per scan
// from the values collected since the last, nothing while collection is off,
// the rows read back, and a file of the earlier table form migrated.
#include "LogCapture.h"
#include "TestRoot.h"
#include "cloud/StatisticsCollector.h"
#include "coral/AiDisplayItemBase.h"
#include "coral/CoralInterpreters.h"
#include "settings/Settings.h"
#include "settings/StringSettingsObject.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

namespace {

// SQLite keeps the CREATE TABLE statement in sqlite_master as text, so callers can compare the
// table's form as a string. With no such table the result is a null string. The connection must
// already be registered under the given name.
QString tableSql(const QString& connection)
{
    QSqlQuery query(QSqlDatabase::database(connection));
    query.exec("SELECT sql FROM sqlite_master WHERE name = 'scanevent'");
    return query.next() ? query.value(0).toString() : QString();
}

// A registry of its own with the tag setting (or without it).
struct TagSettings {
    // Makes its own registry the global Settings instance for as long as it lives. Declare it
    // before the collector, so that it is destroyed after it.
    explicit TagSettings(bool withTag = true)
    {
        // Without the tag the registry stays empty, which is how the "setting not found" path is
        // reached.
        if (withTag)
            settings.addSetting(new StringSettingsObject("BluetoothTag", QString(), 0, SettingsObject::TRACKED_BY_NONE,
                                                         SettingsObject::META_NEVER));
        Settings::setInstance(&settings);
    }
    ~TagSettings() { Settings::setInstance(nullptr); }
    // Only for a registry built with the tag: the looked-up setting is used without a check.
    void setTag(const QString& tag) { settings.getSetting("BluetoothTag")->set(tag); }
    // Initialised before the constructor's body runs, although declared last, so addSetting
    // already has a complete registry to work on.
    Settings settings{Settings::Environment()};
};

// The 38 characters are 32 hex digits, 4 hyphens and 2 braces. Upper-case digits do not match.
const QRegularExpression c_BracedUuid("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$");

} // namespace

// QtTest runs the slots in the order declared and feeds a slot from the one of the same name
// ending in _data. Each test makes its own TestRoot, so no database file passes from one test to
// the next.
class TestStatisticsCollector : public QObject {
    Q_OBJECT

private slots:
    void newFileRowsAndReadBack();
    void collectionOffKeepsValues();
    void missingTagSettingAndClosedDatabase();
    void examTagOverTheReadersTag();
    void migratesTheEarlierTable();
    void fileWithoutTheTable_data();
    void fileWithoutTheTable();
    void queryWithoutTable();
};

void TestStatisticsCollector::newFileRowsAndReadBack()
{
    TestRoot root;
    TagSettings tags;
    QDir().mkpath(root.file("/home/dunlith/users"));
    const QString path = root.file("/home/dunlith/users/ai_stats.sqlite");
    const QString recording = root.writeFile("/home/dunlith/data/cow-1.mp4", "video");
    LogCapture log;
    // Declared outside the block because the rows are examined after the collector and its
    // connection are gone.
    QList<StatisticsCollector::StatisticsRecord> records;
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    {
        StatisticsCollector collector;
        QVERIFY(collector.isValid());
        QCOMPARE(collector.getDatabaseConnection(), QString("StatisticsCollector"));
        QCOMPARE(log.count("Initialize " + path), 1);
        // An exact text comparison: a different column order, or even different spacing, in the
        // collector's statement fails here.
        QCOMPARE(tableSql("StatisticsCollector"),
                 QString("CREATE TABLE scanevent (id CHAR(32) PRIMARY KEY, bp_result INTEGER NOT NULL, "
                         "preg_features INTEGER NOT NULL, uterus_features INTEGER NOT NULL, "
                         "ovary_features INTEGER NOT NULL, fluid_features INTEGER NOT NULL, eid VARCHAR NOT NULL, "
                         "recording_filename VARCHAR, timestamp DATETIME)"));

        // A scan with a score of 200, a count map holding PREGNANT only, a
        // later count map replacing it, and a recording.
        tags.setTag("DE 01 234");
        collector.handleRecordingStarted(recording);
        // 200 lies above 127, so a score read back through a signed 8-bit value would show up as
        // -56.
        collector.handleAiResult(QVariant::fromValue(CoralDiagnosticResult{200}));
        collector.handleAiResult(QVariant::fromValue(FeatureCounts{{CoralDetectorResult::PREGNANT, 9}}));
        // Replaces the map before it instead of adding to it: PREGNANT ends at 3, not 12. The
        // kinds missing from the map, uterus and ovary, are stored as 0.
        collector.handleAiResult(
            QVariant::fromValue(FeatureCounts{{CoralDetectorResult::PREGNANT, 3}, {CoralDetectorResult::FLUID, 2}}));
        collector.handleAiResult(QVariant(QStringLiteral("other payloads are ignored")));
        // Writes the row and uses up the collected values, which is why the next row shows the
        // defaults.
        collector.createDBEntry();
        // A scan without any result, the tag cleared.
        tags.setTag(QString());
        collector.createDBEntry();
        records = StatisticsCollector::queryRecords(QSqlDatabase::database(collector.getDatabaseConnection()));
    }
    const QDateTime after = QDateTime::currentDateTimeUtc();
    // Every collector registers the same connection name, so its destructor has to remove it
    // before another one is made.
    QVERIFY(!QSqlDatabase::contains("StatisticsCollector"));
    QCOMPARE(records.size(), 2);
    // This reference and the one named empty point into records. Use them only before records is
    // assigned again further down.
    const auto& scan = records[0];
    QCOMPARE(scan.bpResult, 200);
    QCOMPARE(QList<int>({scan.pregFeatures, scan.uterusFeatures, scan.ovaryFeatures, scan.fluidFeatures}),
             QList<int>({3, 0, 0, 2}));
    QCOMPARE(scan.eid, QString("DE 01 234"));
    QCOMPARE(scan.recordingFilename, recording);
    QVERIFY(scan.recordingExists);
    QVERIFY(scan.timestamp >= before && scan.timestamp <= after);
    // Checked apart from the range above, because QDateTime compares instants: a local time for
    // the same moment would pass there.
    QCOMPARE(scan.timestamp.timeSpec(), Qt::UTC);
    const auto& empty = records[1];
    QCOMPARE(empty.bpResult, -1);
    QCOMPARE(QList<int>({empty.pregFeatures, empty.uterusFeatures, empty.ovaryFeatures, empty.fluidFeatures}),
             QList<int>({0, 0, 0, 0}));
    // QString counts null and empty as equal, so this cannot tell a NULL column from an empty one.
    // The raw query below does.
    QCOMPARE(empty.eid, QString(""));
    QVERIFY(empty.recordingFilename.isNull());
    QVERIFY(!empty.recordingExists);
    QVERIFY(!scan.id.isNull() && scan.id != empty.id);

    // Stored as 38-character braced text; eid never NULL.
    {
        // A second connection shows the columns as stored, whereas queryRecords has already turned
        // the id into a QUuid.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "reader");
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec("SELECT id, eid IS NULL, recording_filename IS NULL FROM scanevent"));
        QVERIFY(query.next());
        QVERIFY2(c_BracedUuid.match(query.value(0).toString()).hasMatch(), qPrintable(query.value(0).toString()));
        QCOMPARE(QUuid::fromString(query.value(0).toString()), scan.id);
        // On to the second row, the scan without a tag or recording: its eid is empty text (0),
        // its recording_filename NULL (1).
        QVERIFY(query.next());
        QCOMPARE(query.value(1).toInt(), 0);
        QCOMPARE(query.value(2).toInt(), 1);
    }
    // Comes after the block so that db and query are destroyed first. Qt warns when a connection
    // is removed while still in use.
    QSqlDatabase::removeDatabase("reader");

    // The recording removed since: the path stays, it no longer exists. A
    // second collector opens the file and creates nothing.
    QFile::remove(recording);
    // Drops the first collector's "Initialize" line, which would otherwise fail the check on the
    // second.
    log.clear();
    StatisticsCollector again;
    QVERIFY(again.isValid());
    QVERIFY(!log.mentions("Initialize"));
    records = StatisticsCollector::queryRecords(QSqlDatabase::database(again.getDatabaseConnection()));
    QCOMPARE(records.size(), 2);
    QCOMPARE(records[0].recordingFilename, recording);
    // The same row gave true earlier, so existence is worked out when the rows are read, not
    // stored with them.
    QVERIFY(!records[0].recordingExists);
}

void TestStatisticsCollector::collectionOffKeepsValues()
{
    TestRoot root;
    TagSettings tags;
    QDir().mkpath(root.file("/home/dunlith/users"));
    StatisticsCollector collector;
    LogCapture log;
    collector.setEnabled(false);
    QVERIFY(log.contains("Statistics collection disabled"));
    // Arrives while collection is off. Only the writing of rows is suspended, so the 17 is held
    // for later.
    collector.handleAiResult(QVariant::fromValue(CoralDiagnosticResult{17}));
    collector.createDBEntry();
    QVERIFY(log.contains("Statistics collection disabled, skipping DB entry"));
    // Declared after the collector, so this handle is released before the collector's destructor
    // removes the connection.
    const QSqlDatabase db = QSqlDatabase::database(collector.getDatabaseConnection());
    QCOMPARE(StatisticsCollector::queryRecords(db).size(), 0);
    // The first row after switching on carries what came meanwhile; the
    // next one none of it.
    collector.setEnabled(true);
    collector.createDBEntry();
    collector.createDBEntry();
    const auto records = StatisticsCollector::queryRecords(db);
    QCOMPARE(records.size(), 2);
    QCOMPARE(records[0].bpResult, 17);
    QCOMPARE(records[1].bpResult, -1);
}

void TestStatisticsCollector::missingTagSettingAndClosedDatabase()
{
    TestRoot root;
    {
        TagSettings noTag(false);
        QDir().mkpath(root.file("/home/dunlith/users"));
        StatisticsCollector collector;
        LogCapture log;
        // A missing setting is logged but does not cost the row, which is written with an empty
        // eid.
        collector.createDBEntry();
        QVERIFY(log.contains("BluetoothTag setting not found!"));
        const auto records =
            StatisticsCollector::queryRecords(QSqlDatabase::database(collector.getDatabaseConnection()));
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].eid, QString(""));
    }
    // The users folder missing: the file cannot be opened.
    QDir(root.file("/home/dunlith/users")).removeRecursively();
    // Must not exist before noTag is gone: that destructor sets the global instance to null and
    // would unhook this registry.
    TagSettings tags;
    // Starts before the collector, since the failure to open is logged during construction.
    LogCapture log;
    StatisticsCollector collector;
    QVERIFY(!collector.isValid());
    QVERIFY(collector.getDatabaseConnection().isNull());
    QVERIFY(log.contains("Failed to open " + root.file("/home/dunlith/users/ai_stats.sqlite")));
    collector.createDBEntry();
    QVERIFY(log.contains("DB is not open"));
}

// The animal scanned during a patient exam is the exam's patient: its rows
// carry the patient's RFID (empty for a patient without one), whatever the
// reader read last; outside an exam the read again.
void TestStatisticsCollector::examTagOverTheReadersTag()
{
    TestRoot root;
    TagSettings tags;
    QDir().mkpath(root.file("/home/dunlith/users"));
    StatisticsCollector collector;
    QVERIFY(collector.isValid());
    tags.setTag("982000123");
    // The reader's tag stays 982000123 throughout. The third scan shows that an exam without an
    // RFID gives an empty eid, not the reader's tag; the fourth, that an RFID passed with exam off
    // is ignored.
    const struct {
        bool exam;
        const char* rfid;
    } scans[] = {{false, ""}, {true, "900111"}, {true, ""}, {false, "900111"}};
    for (const auto& scan : scans) {
        collector.setExamTag(scan.exam, QString::fromLatin1(scan.rfid));
        collector.createDBEntry();
    }
    QStringList eids;
    for (const auto& record : StatisticsCollector::queryRecords(QSqlDatabase::database("StatisticsCollector")))
        eids << record.eid;
    QCOMPARE(eids, QStringList({"982000123", "900111", "", "982000123"}));
}

void TestStatisticsCollector::migratesTheEarlierTable()
{
    TestRoot root;
    TagSettings tags;
    const QString path = root.file("/home/dunlith/users/ai_stats.sqlite");
    // SQLite creates a missing file but not a missing folder.
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "earlier");
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec("CREATE TABLE scanevent (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp TEXT NOT NULL, "
                           "recording TEXT, results INTEGER NOT NULL, resultTypes TEXT, "
                           "uploaded INTEGER NOT NULL DEFAULT 0)"));
        // One row for each case: not uploaded with a recording, not uploaded with an empty path,
        // and already uploaded. The first two are carried over, the third is dropped.
        QVERIFY(query.exec("INSERT INTO scanevent (timestamp, recording, results, resultTypes, uploaded) VALUES "
                           "('2026-11-02T08:15:00Z', '/home/dunlith/data/a.mp4', 3, '{}', 0), "
                           "('2026-11-02T08:16:00Z', '', 1, '{}', 0), "
                           "('2026-11-02T08:17:00Z', '/home/dunlith/data/sent.mp4', 2, '{}', 1)"));
        db.close();
    }
    QSqlDatabase::removeDatabase("earlier");

    StatisticsCollector collector;
    QVERIFY(collector.isValid());
    QVERIFY(tableSql("StatisticsCollector").startsWith("CREATE TABLE scanevent (id CHAR(32) PRIMARY KEY"));
    collector.createDBEntry();
    const auto records = StatisticsCollector::queryRecords(QSqlDatabase::database(collector.getDatabaseConnection()));
    // Two migrated rows and the one just written.
    QCOMPARE(records.size(), 3);
    QCOMPARE(records[0].recordingFilename, QString("/home/dunlith/data/a.mp4"));
    QCOMPARE(records[0].timestamp, QDateTime(QDate(2026, 11, 2), QTime(8, 15), Qt::UTC));
    // The earlier results value, 3 in this row, is not taken for a score: the row gets -1, as a
    // scan without a result does.
    QCOMPARE(records[0].bpResult, -1);
    QVERIFY(!records[0].id.isNull());
    // The earlier form's empty path becomes NULL, the same as for a new scan without a recording.
    QVERIFY(records[1].recordingFilename.isNull());
    QVERIFY(records[2].timestamp > records[1].timestamp); // the new row; the uploaded one is gone
    QSqlQuery query(QSqlDatabase::database(collector.getDatabaseConnection()));
    // The pattern would also catch a helper table left by the migration, such as one with a suffix
    // to the name. The primary key's automatic index does not count, as its name starts with
    // sqlite_autoindex_.
    QVERIFY(query.exec("SELECT count(*) FROM sqlite_master WHERE name LIKE 'scanevent%'"));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 1);
}

// A file that is there without the table (empty, as a power cut leaves
// one between its creation and its first page, or holding other tables)
// gets the table, and the next scan its row.
void TestStatisticsCollector::fileWithoutTheTable_data()
{
    QTest::addColumn<QString>("statement");
    // The empty statement is never executed, so the file stays at zero bytes, which SQLite opens
    // as a database without tables.
    QTest::newRow("empty file") << QString();
    QTest::newRow("other tables") << QString("CREATE TABLE notes (text TEXT)");
}

void TestStatisticsCollector::fileWithoutTheTable()
{
    QFETCH(QString, statement);
    TestRoot root;
    TagSettings tags;
    const QString path = root.writeFile("/home/dunlith/users/ai_stats.sqlite", QByteArray());
    if (!statement.isEmpty()) {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "other");
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec(statement));
            db.close();
        }
        QSqlDatabase::removeDatabase("other");
    }
    StatisticsCollector collector;
    // The file exists in both cases, so its presence alone cannot decide whether the table has to
    // be created.
    QVERIFY(collector.isValid());
    collector.setEnabled(true);
    tags.setTag("DE 05 678");
    collector.createDBEntry();
    const auto records = StatisticsCollector::queryRecords(QSqlDatabase::database(collector.getDatabaseConnection()));
    QCOMPARE(records.size(), 1);
    QCOMPARE(records[0].eid, QString("DE 05 678"));
}

void TestStatisticsCollector::queryWithoutTable()
{
    TestRoot root;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "empty");
        db.setDatabaseName(root.path() + "/empty.sqlite");
        // Opening succeeds on a new file, so the error logged below comes from the query. The
        // caller gets an empty list.
        QVERIFY(db.open());
        LogCapture log;
        QVERIFY(StatisticsCollector::queryRecords(db).isEmpty());
        QVERIFY(log.mentions("Error querying the DB: "));
        db.close();
    }
    QSqlDatabase::removeDatabase("empty");
}

// Supplies main() with the application object that Qt needs to load the QSQLITE driver plugin.
QTEST_MAIN(TestStatisticsCollector)
#include "tst_statisticscollector.moc"
