/*
 * Builds each statement's text from column names, binds the values under placeholders of the same
 * names and turns result rows into hashes. The connection is looked up by name in Qt's registry
 * whenever a query is made, so the object itself holds no handle. connectDatabase() comes first;
 * assignTable() then creates a table and records its columns, and listAllItems(),
 * firstOfEachPage() and ensureIndex() refuse a table or column not recorded that way. A row method
 * whose statement fails logs it and returns false or no rows.
 */
#include "patientdatabase/SqlDatabase.h"

#include "core/Log.h"

#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include <atomic>
#include <cstdlib>

const QString SqlDatabase::KEYID_STRING = QStringLiteral("keyId");

namespace {

// An identifier as SQLite reads it between double quotes.
QString quoted(const QString& identifier)
{
    QString inner = identifier;
    inner.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

QString placeholder(const QString& column)
{
    // The createSql methods and bindQueryValues() both spell a column's placeholder through here,
    // so the two agree. A space would end the placeholder early, so a column used as a value or
    // criterion needs a name without one.
    return QLatin1Char(':') + column;
}

// Qt keeps its connections in a function-local static, destroyed by exit()
// before the handlers registered ahead of it run (the shell's own exit()
// path deletes the patient database manager from one). This handler is
// registered after that static exists, so it runs before it goes: it
// closes the files and marks the connections as gone for later callers.
std::atomic<bool> g_ConnectionsGone{false};

void closeConnectionsAtExit()
{
    // Set before the closing starts, so that a disconnectDatabase() run later by another exit
    // handler returns without touching Qt's registry.
    g_ConnectionsGone = true;
    for (const QString& name : QSqlDatabase::connectionNames())
        QSqlDatabase::database(name, false).close();
}

} // namespace

SqlDatabase::SqlDatabase(const QString& connectionName, const QString& databasePath)
    : m_ConnectionName(connectionName)
    , m_DatabasePath(databasePath)
{
}

SqlDatabase::~SqlDatabase() = default;

bool SqlDatabase::connectDatabase()
{
    QSqlDatabase db;
    if (QSqlDatabase::contains(m_ConnectionName)) {
        // A registered connection keeps the file it was given when it was added; m_DatabasePath
        // goes to a new one only.
        db = QSqlDatabase::database(m_ConnectionName, false);
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_ConnectionName);
        db.setDatabaseName(m_DatabasePath);
    }
    // The initialiser of a local static runs once in the process, so one handler serves all
    // objects and connections. It has to stay below the registry calls above, since exit handlers
    // run in reverse order of registration.
    static const int registered = std::atexit(closeConnectionsAtExit);
    Q_UNUSED(registered)
    if (!db.isOpen() && !db.open()) {
        LOGE << db.lastError().text();
        return false;
    }
    // What a power cut needs: a rollback journal beside the file, synced
    // before the file is changed, and its removal (the commit) synced with
    // the directory, so that a cut anywhere leaves the old or the new rows
    // and a committed patient stays committed. Per connection: set at
    // every open.
    QSqlQuery pragma(db);
    if (!pragma.exec(QStringLiteral("PRAGMA journal_mode = DELETE")) ||
        !pragma.exec(QStringLiteral("PRAGMA synchronous = EXTRA"))) {
        LOGE << "Unable to set the journal of " << m_DatabasePath << ": " << pragma.lastError().text();
        return false;
    }
    LOGD << "Sql database successfully connected!";
    return true;
}

void SqlDatabase::disconnectDatabase()
{
    // After the exit handler has run, Qt's registry may already be destroyed, so it is not asked;
    // a name that is not registered leaves nothing to do.
    if (g_ConnectionsGone || !QSqlDatabase::contains(m_ConnectionName))
        return;
    {
        // The handle lives in its own block because removeDatabase() needs every QSqlDatabase copy
        // and query of the connection gone; otherwise Qt warns that it is still in use.
        QSqlDatabase db = QSqlDatabase::database(m_ConnectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_ConnectionName);
}

bool SqlDatabase::beginTransaction()
{
    // Without a second argument database() opens a registered connection that is closed, here and
    // in the queries below.
    return QSqlDatabase::database(m_ConnectionName).transaction();
}

bool SqlDatabase::hasTable(const QString& table)
{
    QSqlQuery query(QSqlDatabase::database(m_ConnectionName));
    query.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"));
    query.addBindValue(table);
    return query.exec() && query.next();
}

bool SqlDatabase::commitTransaction()
{
    return QSqlDatabase::database(m_ConnectionName).commit();
}

bool SqlDatabase::rollbackTransaction()
{
    return QSqlDatabase::database(m_ConnectionName).rollback();
}

QVariant SqlDatabase::getLastIdKey() const
{
    return QVariant(m_LastInsertedKey);
}

QString SqlDatabase::createSqlTable(const QString& table, const Columns& columns) const
{
    // AUTOINCREMENT keeps SQLite from giving a deleted row's key to a later row, and it is what
    // makes SQLite keep the sqlite_sequence entry that putInOrder() carries over.
    QStringList definitions{QStringLiteral("%1 INTEGER PRIMARY KEY AUTOINCREMENT").arg(quoted(KEYID_STRING))};
    for (const auto& column : columns) {
        const QString& type = column.second;
        definitions << (type.isEmpty() ? quoted(column.first)
                                       : QStringLiteral("%1 %2").arg(quoted(column.first), type));
    }
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
        .arg(quoted(table), definitions.join(QStringLiteral(", ")));
}

QString SqlDatabase::createSqlInsert(const QString& table, const Record& values) const
{
    // A hash has no fixed order, but both lists grow in the same pass, so the nth name stands over
    // the nth placeholder.
    QStringList names;
    QStringList holders;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        names << quoted(it.key());
        holders << placeholder(it.key());
    }
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(quoted(table), names.join(QStringLiteral(", ")), holders.join(QStringLiteral(", ")));
}

QString SqlDatabase::createSqlUpdate(const QString& table, const Record& values) const
{
    // Values with the one key Name give UPDATE "T" SET "Name" = :Name WHERE "keyId" = :keyId.
    QStringList sets;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        sets << QStringLiteral("%1 = %2").arg(quoted(it.key()), placeholder(it.key()));
    return QStringLiteral("UPDATE %1 SET %2 WHERE %3 = %4")
        .arg(quoted(table), sets.join(QStringLiteral(", ")), quoted(KEYID_STRING), placeholder(KEYID_STRING));
}

QString SqlDatabase::createSqlRemove(const QString& table) const
{
    return QStringLiteral("DELETE FROM %1 WHERE %2 = %3")
        .arg(quoted(table), quoted(KEYID_STRING), placeholder(KEYID_STRING));
}

QString SqlDatabase::createSqlSearch(const QString& table, const Record& criteria, QueryType type) const
{
    // Without criteria there is no WHERE at all; searchPage() counts on that when it chooses
    // between WHERE and AND for its own condition.
    if (criteria.isEmpty())
        return QStringLiteral("SELECT * FROM %1").arg(quoted(table));
    QStringList conditions;
    const QString op = type == Glob ? QStringLiteral("GLOB") : QStringLiteral("=");
    for (auto it = criteria.cbegin(); it != criteria.cend(); ++it)
        conditions << QStringLiteral("%1 %2 %3").arg(quoted(it.key()), op, placeholder(it.key()));
    return QStringLiteral("SELECT * FROM %1 WHERE %2").arg(quoted(table), conditions.join(QStringLiteral(" AND ")));
}

void SqlDatabase::bindQueryValues(QSqlQuery& query, const Record& values, QueryType type) const
{
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // A prefix search for Bel binds Bel*, and GLOB tells upper from lower case. With Exact the
        // value keeps its type, and a null one matches no row, since a comparison with NULL is
        // never true.
        if (type == Glob)
            query.bindValue(placeholder(it.key()), it.value().toString() + QLatin1Char('*'));
        else
            query.bindValue(placeholder(it.key()), it.value());
    }
}

bool SqlDatabase::assignTable(const QString& table, const Columns& columns)
{
    if (columns.isEmpty()) {
        LOGE << "No metadata keys available for table creation.";
        return false;
    }
    QSqlQuery query(QSqlDatabase::database(m_ConnectionName));
    if (!query.exec(createSqlTable(table, columns))) {
        LOGE << QStringLiteral("Failed to ensure %1 table: ").arg(table) << query.lastError().text();
        return false;
    }
    if (!putInOrder(table, columns))
        return false;
    QSet<QString> names{KEYID_STRING};
    for (const auto& column : columns)
        names.insert(column.first);
    // Recorded only after both steps succeeded, so a table that could not be prepared stays
    // unknown to the methods that check this map. keyId is in the set, which makes it a valid sort
    // column.
    m_AssignedTables.insert(table, names);
    LOGD << "Sql table successfully created!";
    return true;
}

bool SqlDatabase::putInOrder(const QString& table, const Columns& columns)
{
    QSqlDatabase database = QSqlDatabase::database(m_ConnectionName);
    QStringList wanted{KEYID_STRING};
    for (const auto& column : columns)
        wanted << column.first;
    QStringList found;
    QSqlQuery info(database);
    if (!info.exec(QStringLiteral("PRAGMA table_info(%1)").arg(quoted(table)))) {
        LOGE << QStringLiteral("Failed to read the columns of %1: ").arg(table) << info.lastError().text();
        return false;
    }
    while (info.next())
        found << info.value(1).toString();
    // Another set of columns is a table of another version: left as it is.
    if (found == wanted || QSet<QString>(found.cbegin(), found.cend()) != QSet<QString>(wanted.cbegin(), wanted.cend()))
        return true;
    // Here the names agree and only their order differs, as with keyId, Owner, Name found and
    // keyId, Name, Owner wanted. Column types are not compared.
    LOGI << "Columns of " << table << " put in order: " << found.join(QLatin1Char(',')) << " -> "
         << wanted.join(QLatin1Char(','));
    QStringList names;
    for (const QString& name : qAsConst(wanted))
        names << quoted(name);
    const QString list = names.join(QStringLiteral(", "));
    const QString rebuilt = table + QStringLiteral("_ordered");
    // One transaction: a power cut leaves the old table or the new one,
    // never half of each. The keys' sequence goes on from the old table's.
    const auto run = [&database, &table](const QString& statement, const QStringList& values = {}) {
        QSqlQuery query(database);
        bool done = query.prepare(statement);
        for (int i = 0; done && i < values.size(); ++i)
            query.bindValue(i, values[i]);
        done = done && query.exec();
        if (!done)
            LOGE << QStringLiteral("Failed to put %1 in order: ").arg(table) << query.lastError().text();
        return done;
    };
    if (!database.transaction()) {
        LOGE << "Failed to begin putting " << table << " in order: " << database.lastError().text();
        return false;
    }
    // Copying the rows sets the new table's sequence to the highest key copied: if keys 8 and 9
    // were deleted, it stands at 7 while the old one stands at 9, and the maximum makes the next
    // key 10, not 8. This must come before DROP TABLE, which deletes the old entry; the rename
    // carries the new one over. Indexes go with the old table, so ensureIndex() belongs after
    // assignTable().
    const bool done = run(createSqlTable(rebuilt, columns)) &&
        run(QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3").arg(quoted(rebuilt), list, quoted(table))) &&
        run(QStringLiteral(
                "UPDATE sqlite_sequence SET seq = (SELECT MAX(seq) FROM sqlite_sequence WHERE name IN (?, ?)) "
                "WHERE name = ?"),
            {table, rebuilt, rebuilt}) &&
        run(QStringLiteral("DROP TABLE %1").arg(quoted(table))) &&
        run(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(quoted(rebuilt), quoted(table)));
    if (!done) {
        database.rollback();
        return false;
    }
    if (!database.commit()) {
        LOGE << "Failed to put " << table << " in order: " << database.lastError().text();
        // A failed commit can leave the transaction open, and the next transaction() would then
        // fail.
        database.rollback();
        return false;
    }
    return true;
}

bool SqlDatabase::insert(const QString& table, const Record& values)
{
    if (values.isEmpty()) {
        LOGE << "No metadata keys available for insertion.";
        return false;
    }
    QSqlQuery query(QSqlDatabase::database(m_ConnectionName));
    query.prepare(createSqlInsert(table, values));
    bindQueryValues(query, values, Exact);
    if (!query.exec()) {
        LOGE << "failed to bind values: " << query.lastError().text();
        return false;
    }
    m_LastInsertedKey = query.lastInsertId().toLongLong();
    return true;
}

bool SqlDatabase::update(const QString& table, const Record& values, const QVariant& idKey)
{
    if (values.isEmpty()) {
        LOGE << "No metadata keys available for update.";
        return false;
    }
    QSqlQuery query(QSqlDatabase::database(m_ConnectionName));
    query.prepare(createSqlUpdate(table, values));
    bindQueryValues(query, values, Exact);
    // Bound after the values, so idKey wins if they contain keyId too and the row keeps its key. A
    // key that matches no row still gives true: the result says that the statement ran, not that a
    // row changed.
    query.bindValue(placeholder(KEYID_STRING), idKey);
    if (!query.exec()) {
        LOGE << "failed to bind values: " << query.lastError().text();
        return false;
    }
    return true;
}

bool SqlDatabase::remove(const QString& table, const QVariant& idKey)
{
    if (!idKey.isValid() || idKey.isNull() || (idKey.type() == QVariant::String && idKey.toString().isEmpty())) {
        LOGE << "No idKey available for removal.";
        return false;
    }
    QSqlQuery query(QSqlDatabase::database(m_ConnectionName));
    query.prepare(createSqlRemove(table));
    query.bindValue(placeholder(KEYID_STRING), idKey);
    if (!query.exec()) {
        LOGE << "failed to bind values: " << query.lastError().text();
        return false;
    }
    return true;
}

bool SqlDatabase::hasDuplicate(const QString& table, const Record& criteria)
{
    // Without criteria the search would return the whole table, and its first row would count as a
    // duplicate.
    if (criteria.isEmpty())
        return false;
    QSqlQuery query(QSqlDatabase::database(m_ConnectionName));
    query.prepare(createSqlSearch(table, criteria, Exact));
    bindQueryValues(query, criteria, Exact);
    if (!query.exec()) {
        LOGE << "failed to bind values: " << query.lastError().text();
        return false;
    }
    return query.next();
}

SqlDatabase::Rows SqlDatabase::readRows(QSqlQuery& query) const
{
    Rows rows;
    // The column names are the same for every row, so they are read once. Each row becomes a hash
    // and loses the column order; the order of the rows is kept.
    const QSqlRecord record = query.record();
    while (query.next()) {
        Record row;
        for (int i = 0; i < record.count(); ++i)
            row.insert(record.fieldName(i), query.value(i));
        rows.append(row);
    }
    return rows;
}

SqlDatabase::Rows SqlDatabase::searchMetadata(const QString& table, const Record& criteria, QueryType type,
                                              QString* errorText)
{
    // Cleared first, so an empty result with an empty text means no match, and one with a text
    // means a failed query.
    if (errorText)
        errorText->clear();
    QSqlQuery query(QSqlDatabase::database(m_ConnectionName));
    query.prepare(createSqlSearch(table, criteria, type));
    bindQueryValues(query, criteria, type);
    if (!query.exec()) {
        LOGE << "failed to bind values: " << query.lastError().text();
        if (errorText)
            *errorText = query.lastError().text();
        return {};
    }
    return readRows(query);
}

SqlDatabase::Rows SqlDatabase::listAllItems(const QString& table, const QString& orderBy)
{
    const auto assigned = m_AssignedTables.constFind(table);
    if (assigned == m_AssignedTables.cend()) {
        LOGE << "Unknown table name: " << table;
        return {};
    }
    // A column name cannot be bound as a value, so only one recorded by assignTable() gets into
    // ORDER BY.
    if (!assigned->contains(orderBy)) {
        LOGE << "Invalid ORDER BY column: " << orderBy;
        return {};
    }
    QSqlQuery query(QSqlDatabase::database(m_ConnectionName));
    if (!query.exec(QStringLiteral("SELECT * FROM %1 ORDER BY %2").arg(quoted(table), quoted(orderBy)))) {
        LOGE << "Query failed:" << query.lastError().text();
        return {};
    }
    return readRows(query);
}

SqlDatabase::Rows SqlDatabase::searchPage(const QString& table, const Record& criteria, QueryType type, qint64 afterKey,
                                          int limit, QString* errorText)
{
    if (errorText)
        errorText->clear();
    // A name of its own, so a criterion on keyId, bound as :keyId, does not collide with it.
    const QString after = QStringLiteral(":_afterKeyId");
    // With a criterion on Owner and a limit of 200 this gives SELECT * FROM "T" WHERE "Owner" =
    // :Owner AND "keyId" > :_afterKeyId ORDER BY "keyId" LIMIT 200. SQLite takes a negative limit
    // as none, so it is raised to 0, which returns no rows.
    const QString statement =
        QStringLiteral("%1 %2 %3 > %4 ORDER BY %3 LIMIT %5")
            .arg(createSqlSearch(table, criteria, type),
                 criteria.isEmpty() ? QStringLiteral("WHERE") : QStringLiteral("AND"), quoted(KEYID_STRING), after)
            .arg(qMax(0, limit));
    QSqlQuery query(QSqlDatabase::database(m_ConnectionName));
    query.setForwardOnly(true);
    query.prepare(statement);
    bindQueryValues(query, criteria, type);
    query.bindValue(after, afterKey);
    if (!query.exec()) {
        LOGE << "failed to bind values: " << query.lastError().text();
        if (errorText)
            *errorText = query.lastError().text();
        return {};
    }
    return readRows(query);
}

SqlDatabase::Rows SqlDatabase::firstOfEachPage(const QString& table, const QString& column, qint64 afterKey, int limit)
{
    const auto assigned = m_AssignedTables.constFind(table);
    if (assigned == m_AssignedTables.cend() || !assigned->contains(column)) {
        LOGE << "Cannot list unknown column " << column << " of " << table;
        return {};
    }
    QSqlQuery query(QSqlDatabase::database(m_ConnectionName));
    query.setForwardOnly(true);
    // The condition is on the group's smallest key, not on single rows. With value A in rows 1 and
    // 3 and B in row 2, a window after key 1 holds B alone; a WHERE on keyId would find A again
    // through row 3.
    query.prepare(QStringLiteral("SELECT %1, MIN(%2) AS %2 FROM %3 GROUP BY %1 HAVING MIN(%2) > :_afterKeyId "
                                 "ORDER BY MIN(%2) LIMIT %4")
                      .arg(quoted(column), quoted(KEYID_STRING), quoted(table))
                      .arg(qMax(0, limit)));
    query.bindValue(QStringLiteral(":_afterKeyId"), afterKey);
    if (!query.exec()) {
        LOGE << "Query failed:" << query.lastError().text();
        return {};
    }
    return readRows(query);
}

bool SqlDatabase::ensureIndex(const QString& table, const QString& column)
{
    const auto assigned = m_AssignedTables.constFind(table);
    if (assigned == m_AssignedTables.cend() || !assigned->contains(column)) {
        LOGE << "Cannot index unknown column " << column << " of " << table;
        return false;
    }
    QSqlQuery query(QSqlDatabase::database(m_ConnectionName));
    const QString name = quoted(table + QLatin1Char('_') + column);
    if (!query.exec(
            QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)").arg(name, quoted(table), quoted(column)))) {
        LOGE << "Failed to index " << column << " of " << table << ": " << query.lastError().text();
        return false;
    }
    return true;
}
