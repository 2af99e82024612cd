/*
 * Collects the values of one scan in a pending row and writes them to SQLite as a single insert.
 * The constructor opens the database, creates or migrates the table and fills m_Row with typed
 * nulls; the slots for AI results, feature counts and the recording name then overwrite entries of
 * that row in whatever order they arrive. createDBEntry() fills the gaps, adds id, tag and time,
 * inserts the row and resets it for the next scan. queryRecords() stands apart from the object's
 * state: it reads the table through whatever open connection the caller passes.
 */
#include "cloud/StatisticsCollector.h"

#include "coral/AiDisplayItemBase.h"
#include "coral/CoralInterpreters.h"
#include "core/Log.h"
#include "core/RootPath.h"
#include "platform/DevicePaths.h"
#include "settings/Settings.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

const QString StatisticsCollector::DatabaseFilePath = QString::fromLatin1(quellmar::c_AiStatsDatabase);
const QString StatisticsCollector::TableName = QStringLiteral("scanevent");
const QString StatisticsCollector::DbKeyID = QStringLiteral("id");
const QString StatisticsCollector::DbKeyBPRes = QStringLiteral("bp_result");
const QString StatisticsCollector::DbKeyFCntPreg = QStringLiteral("preg_features");
const QString StatisticsCollector::DbKeyFCntUterus = QStringLiteral("uterus_features");
const QString StatisticsCollector::DbKeyFCntOvary = QStringLiteral("ovary_features");
const QString StatisticsCollector::DbKeyFCntFluid = QStringLiteral("fluid_features");
const QString StatisticsCollector::DbKeyEID = QStringLiteral("eid");
const QString StatisticsCollector::DbKeyRecFile = QStringLiteral("recording_filename");
const QString StatisticsCollector::DbKeyTimestamp = QStringLiteral("timestamp");
const QString StatisticsCollector::c_ConnectionName = QStringLiteral("StatisticsCollector");

namespace {

// The earlier form of the table, recognised by this column.
const QString c_EarlierColumn = QStringLiteral("resultTypes");

// A null value of the sample's type: an unset entry of the pending row.
QVariant unsetLike(const QVariant& sample)
{
    // The null keeps its type: the sample 0 becomes a null Int, and a declaration text becomes a
    // null QString. Passing such a null in again gives the same result, so resetRow() can run any
    // number of times.
    return QVariant(QVariant::Type(sample.userType()));
}

} // namespace

StatisticsCollector::StatisticsCollector(QObject* parent)
    : QObject(parent)
    , m_FeatureColumns({{CoralDetectorResult::PREGNANT, DbKeyFCntPreg},
                        {CoralDetectorResult::HORN, DbKeyFCntUterus},
                        {CoralDetectorResult::OVARY, DbKeyFCntOvary},
                        {CoralDetectorResult::FLUID, DbKeyFCntFluid}})
    , m_ConnectionName(c_ConnectionName)
{
    // Registered by name so that a queued signal can carry the type to handleFeatureCounts().
    qRegisterMetaType<FeatureCounts>("FeatureCounts");
    const QString path = QFileInfo(Quellmar::rootPath(DatabaseFilePath)).absoluteFilePath();
    // A failure here does not stop construction. The object stays usable but invalid, and
    // createDBEntry() then logs and writes nothing.
    m_Valid = openDatabase(path);
}

StatisticsCollector::~StatisticsCollector()
{
    if (m_Database.isValid() && m_Database.isOpen())
        m_Database.close();
    // The member is a handle on the connection, so it is replaced by an empty one first; Qt warns
    // and leaves the connection's queries unusable if it is removed while a handle still exists.
    m_Database = QSqlDatabase();
    if (QSqlDatabase::contains(m_ConnectionName))
        QSqlDatabase::removeDatabase(m_ConnectionName);
}

// A power cut anywhere leaves the old or the new rows: a rollback journal
// synced before the file changes, its removal (the commit) synced with the
// directory. Per connection, so every connection that writes sets it.
bool StatisticsCollector::makePowerCutSafe(QSqlDatabase& database)
{
    QSqlQuery pragma(database);
    if (pragma.exec(QStringLiteral("PRAGMA journal_mode = DELETE")) &&
        pragma.exec(QStringLiteral("PRAGMA synchronous = EXTRA")))
        return true;
    LOGE << QStringLiteral("Unable to set the journal of %1: %2")
                .arg(database.databaseName(), pragma.lastError().text());
    return false;
}

bool StatisticsCollector::openDatabase(const QString& path)
{
    // Asked before open(), because SQLite creates a missing file and the answer would then be true
    // in any case.
    const bool existed = QFileInfo::exists(path);
    m_Database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_ConnectionName);
    m_Database.setDatabaseName(path);
    if (!m_Database.open()) {
        LOGE << QStringLiteral("Failed to open %1").arg(path);
        return false;
    }
    // Comes before the first write, so that creating the table and migrating it are covered too.
    if (!makePowerCutSafe(m_Database))
        return false;
    // This call also fills m_Columns, which createTable(), the migration and the insert rely on
    // for the column order.
    const QMap<QString, QVariant> definition = getTableDef(&m_Columns);
    // A file without the table (an empty one a power cut left between its
    // creation and the first page, or one restored from elsewhere) gets it:
    // else every scan's row would be refused from then on.
    if (!existed || !m_Database.tables().contains(TableName)) {
        LOGD << QStringLiteral("Initialize %1").arg(path);
        if (!createTable())
            return false;
    } else {
        migrateEarlierTable();
    }
    // Gives the pending row one entry per column. createDBEntry() binds exactly these keys, so a
    // key that is no column would have no placeholder in its statement.
    for (auto it = definition.cbegin(); it != definition.cend(); ++it)
        m_Row.insert(it.key(), unsetLike(it.value()));
    return true;
}

QMap<QString, QVariant> StatisticsCollector::getTableDef(QStringList* columns)
{
    // A string sample is the SQL declaration itself; for other types only the type and its
    // nullness count. The list exists because QMap sorts by key and would put bp_result before id.
    const QList<QPair<QString, QVariant>> ordered = {
        {DbKeyID, QStringLiteral("CHAR(32) PRIMARY KEY")},
        {DbKeyBPRes, 0},
        {DbKeyFCntPreg, 0},
        {DbKeyFCntUterus, 0},
        {DbKeyFCntOvary, 0},
        {DbKeyFCntFluid, 0},
        {DbKeyEID, QStringLiteral("VARCHAR NOT NULL")},
        {DbKeyRecFile, QStringLiteral("VARCHAR")},
        {DbKeyTimestamp, QDateTime()},
    };
    QMap<QString, QVariant> definition;
    for (const auto& column : ordered) {
        definition.insert(column.first, column.second);
        // Names are appended without clearing the list, so the caller passes an empty one; a
        // second call on the same list would double the columns.
        if (columns)
            columns->append(column.first);
    }
    return definition;
}

bool StatisticsCollector::createTable()
{
    // Opens no transaction of its own, so the migration can call it inside the one it has started.
    const QMap<QString, QVariant> definition = getTableDef(nullptr);
    QStringList columns;
    for (const QString& name : qAsConst(m_Columns)) {
        const QVariant sample = definition.value(name);
        QString declaration;
        switch (sample.userType()) {
        case QMetaType::QString:
            declaration = sample.toString();
            break;
        case QMetaType::Int:
            declaration = QStringLiteral("INTEGER");
            break;
        case QMetaType::QDateTime:
            declaration = QStringLiteral("DATETIME");
            break;
        default:
            LOGE << "Unsupported type " << sample.typeName();
            return false;
        }
        // The int sample 0 is not null and yields "bp_result INTEGER NOT NULL", while the null
        // QDateTime yields "timestamp DATETIME", which may hold NULL. String samples state their
        // own constraint.
        if (sample.userType() != QMetaType::QString && !sample.isNull())
            declaration += QStringLiteral(" NOT NULL");
        columns << name + QLatin1Char(' ') + declaration;
    }
    const QString statement = QStringLiteral("CREATE TABLE %1 (%2)").arg(TableName, columns.join(QStringLiteral(", ")));
    QSqlQuery query(m_Database);
    if (!query.exec(statement)) {
        LOGE << "Failed to create " << TableName << " table";
        LOGE << query.lastError().text();
        LOGE << statement;
        return false;
    }
    return true;
}

// The earlier table kept a running number as id and the result count by
// payload type; its rows not yet uploaded are carried over, with the values
// it did not have set as for a scan without results.
bool StatisticsCollector::migrateEarlierTable()
{
    // A table already in the present form lacks this column and is left untouched, which counts as
    // success.
    if (!m_Database.record(TableName).contains(c_EarlierColumn))
        return true;
    LOGI << "Migrating the earlier " << TableName << " table";
    const QString earlier = TableName + QStringLiteral("_earlier");
    QSqlQuery query(m_Database);
    // Takes the query that failed, since the select and the insert each hold their own error. The
    // text is logged before the rollback.
    auto fail = [&](const QSqlQuery& failed) {
        LOGE << "Failed to migrate the " << TableName << " table: " << failed.lastError().text();
        m_Database.rollback();
        return false;
    };
    if (!m_Database.transaction())
        return fail(query);
    // Renaming frees the table name for createTable(). SQLite includes schema changes in the
    // transaction, so a later rollback also brings the old name back.
    if (!query.exec(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(TableName, earlier)))
        return fail(query);
    // createTable() has logged its own error, so only the rollback is left to do here.
    if (!createTable()) {
        m_Database.rollback();
        return false;
    }
    if (!query.exec(QStringLiteral("SELECT timestamp, recording FROM %1 WHERE uploaded = 0 ORDER BY id").arg(earlier)))
        return fail(query);
    QSqlQuery insert(m_Database);
    // The fixed values follow the order of m_Columns: id is bound, then score -1, four counts of 0
    // and an empty eid, then the recording and timestamp are bound. Reordering getTableDef() means
    // changing this list as well.
    insert.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (?, -1, 0, 0, 0, 0, '', ?, ?)")
                       .arg(TableName, m_Columns.join(QStringLiteral(", "))));
    int moved = 0;
    while (query.next()) {
        const QString recording = query.value(1).toString();
        insert.addBindValue(QUuid::createUuid().toString());
        // An empty name is stored as NULL, the form in which queryRecords() recognises a row
        // without a recording.
        insert.addBindValue(recording.isEmpty() ? QVariant(QVariant::String) : QVariant(recording));
        // Text without an offset is read as local time before the conversion: 12:00 on a device
        // two hours ahead of UTC is stored as 10:00.
        insert.addBindValue(QDateTime::fromString(query.value(0).toString(), Qt::ISODate).toUTC());
        if (!insert.exec())
            return fail(insert);
        ++moved;
    }
    // Dropped only once every row is copied, and still inside the transaction, so a failure up to
    // the commit restores the earlier table whole.
    if (!query.exec(QStringLiteral("DROP TABLE %1").arg(earlier)))
        return fail(query);
    if (!m_Database.commit())
        return fail(query);
    LOGI << "Migrated " << moved << " rows";
    return true;
}

QString StatisticsCollector::getDatabaseConnection() const
{
    return m_Valid ? m_ConnectionName : QString();
}

void StatisticsCollector::setEnabled(bool enabled)
{
    m_Enabled = enabled;
    LOGD << "Statistics collection " << (enabled ? "enabled" : "disabled");
}

void StatisticsCollector::handleAiResult(QVariant result)
{
    // The two checks are independent, as the variant may hold either type; a value of neither type
    // changes nothing. A later score replaces an earlier one within the same pending row.
    if (result.canConvert<CoralDiagnosticResult>()) {
        const CoralDiagnosticResult diagnostic = result.value<CoralDiagnosticResult>();
        m_Row[DbKeyBPRes] = int(diagnostic.score);
    }
    if (result.canConvert<FeatureCounts>())
        handleFeatureCounts(result.value<FeatureCounts>());
}

void StatisticsCollector::handleFeatureCounts(const QMap<CoralDetectorResult::DetectorIndex, int>& featureCounts)
{
    if (!m_Valid)
        return;
    // Counts replace the previous ones and are not added up, and a class missing from the map
    // becomes 0. With PREGNANT 3 and FLUID 1 the columns get 3, 0, 0 and 1.
    for (auto it = m_FeatureColumns.cbegin(); it != m_FeatureColumns.cend(); ++it)
        m_Row[it.value()] = featureCounts.value(it.key(), 0);
}

void StatisticsCollector::handleRecordingStarted(const QString& filename)
{
    if (!m_Valid)
        return;
    m_Row[DbKeyRecFile] = filename;
}

void StatisticsCollector::setExamTag(bool examRunning, const QString& rfid)
{
    m_ExamRunning = examRunning;
    // Cleared when the exam ends, so that no patient's tag outlives its exam.
    m_ExamTag = examRunning ? rfid : QString();
}

void StatisticsCollector::createDBEntry()
{
    // Both early returns come before resetRow(), so the pending values survive them.
    if (!m_Enabled) {
        LOGD << "Statistics collection disabled, skipping DB entry";
        return;
    }
    if (!m_Valid) {
        LOGE << "DB is not open";
        return;
    }
    // The score and count columns are NOT NULL, so unset entries need a value. -1 keeps a scan
    // without a score apart from a real score of 0, as in migrated rows.
    if (m_Row.value(DbKeyBPRes).isNull())
        m_Row[DbKeyBPRes] = -1;
    for (const QString& column : qAsConst(m_FeatureColumns))
        if (m_Row.value(column).isNull())
            m_Row[column] = 0;

    // The animal scanned: the exam's patient while an exam runs (its RFID
    // no longer passes through "BluetoothTag", which holds reader reads
    // only), else the reader's last read.
    QString eid = QStringLiteral("");
    Settings* settings = Settings::Instance();
    if (m_ExamRunning)
        eid = m_ExamTag;
    else if (!settings->contains(SettingName::BluetoothTag))
        LOGE << "BluetoothTag setting not found!";
    else
        eid = settings->get(SettingName::BluetoothTag).toString();
    // A null string would be bound as NULL and refused by the NOT NULL column; an empty one is
    // accepted. This covers a patient without a tag.
    if (eid.isNull())
        eid = QStringLiteral("");

    const QUuid uuid = QUuid::createUuid();
    LOGD << "UUID: " << uuid.toString();
    m_Row[DbKeyID] = uuid.toString();
    m_Row[DbKeyEID] = eid;
    m_Row[DbKeyTimestamp] = QDateTime::currentDateTimeUtc();

    QSqlQuery query(m_Database);
    // The separator ", :" puts the colon before each further name and the format supplies the
    // first one, giving ":id, :bp_result, ...".
    query.prepare(QStringLiteral("INSERT INTO %1 (%2)  VALUES (:%3)")
                      .arg(TableName, m_Columns.join(QStringLiteral(", ")), m_Columns.join(QStringLiteral(", :"))));
    QStringList pairs;
    for (auto it = m_Row.cbegin(); it != m_Row.cend(); ++it) {
        // Bound by name, because m_Row runs in key order and not in column order.
        query.bindValue(QLatin1Char(':') + it.key(), it.value(), QSql::In);
        pairs << it.key() + QStringLiteral(": ") + it.value().toString();
    }
    if (!query.exec()) {
        LOGE << "Error inserting into scanevent table";
        LOGE << query.lastError().text();
        LOGE << query.executedQuery();
    }
    LOGD << QStringLiteral("Stats: (%1)").arg(pairs.join(QStringLiteral(", ")));
    // Runs after a failed insert as well, so the values of one scan cannot end up in the row of
    // the next.
    resetRow();
}

void StatisticsCollector::resetRow()
{
    for (auto it = m_Row.begin(); it != m_Row.end(); ++it)
        it.value() = unsetLike(it.value());
}

QList<StatisticsCollector::StatisticsRecord> StatisticsCollector::queryRecords(QSqlDatabase db)
{
    QStringList columns;
    getTableDef(&columns);
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT %1 FROM %2").arg(columns.join(QStringLiteral(", ")), TableName))) {
        LOGE << "Error querying the DB: " << query.lastError().text();
        return {};
    }
    QList<StatisticsRecord> records;
    while (query.next()) {
        StatisticsRecord record;
        record.id = QUuid::fromString(query.value(DbKeyID).toString());
        record.timestamp = query.value(DbKeyTimestamp).toDateTime();
        const QVariant file = query.value(DbKeyRecFile);
        // The file name stays a null string for a NULL column, which the uploader tests to tell
        // "no recording" from a recording that has gone missing.
        if (!file.isNull()) {
            record.recordingFilename = file.toString();
            record.recordingExists = QFileInfo::exists(record.recordingFilename);
        }
        record.bpResult = query.value(DbKeyBPRes).toInt();
        record.pregFeatures = query.value(DbKeyFCntPreg).toInt();
        record.uterusFeatures = query.value(DbKeyFCntUterus).toInt();
        record.ovaryFeatures = query.value(DbKeyFCntOvary).toInt();
        record.fluidFeatures = query.value(DbKeyFCntFluid).toInt();
        record.eid = query.value(DbKeyEID).toString();
        records.append(record);
    }
    // next() returns false both at the end and on an error, so the error is checked afterwards.
    // Rows read before it are dropped, and the caller gets a whole list or none.
    if (query.lastError().isValid()) {
        LOGE << "Error retreiving rows from the DB: " << query.lastError().text();
        return {};
    }
    return records;
}
