// One named connection of Qt's SQL module to one SQLite file, and the
// statements of its tables built from hashes of column name to value. Every
// value reaches SQLite through a named placeholder, never through the
// statement's text; identifiers are double-quoted (an inner quote doubled).
// Every table has the integer primary key "keyId". No rows are kept here.
//
// The connection belongs to Qt's registry under its name: destroying this
// object leaves it registered; disconnectDatabase() closes and removes it.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVector>

class QSqlQuery;

class SqlDatabase {
public:
    enum QueryType {
        Exact = 0, // column = value
        Glob = 1 // column GLOB value + "*": the values that begin with it
    };

    using Record = QHash<QString, QVariant>;
    using Rows = QVector<Record>;
    // A table's columns in their order: each name with its SQL type.
    using Columns = QVector<QPair<QString, QString>>;

    static const QString KEYID_STRING; // "keyId"

    SqlDatabase(const QString& connectionName, const QString& databasePath);
    virtual ~SqlDatabase();

    QString connectionName() const { return m_ConnectionName; }
    QString databasePath() const { return m_DatabasePath; }

    // Registers the connection (or reuses one of that name) and opens it.
    bool connectDatabase();
    // Closes the connection and takes it out of Qt's registry; the next
    // connectDatabase() opens the file afresh.
    void disconnectDatabase();

    bool beginTransaction();
    bool commitTransaction();
    bool rollbackTransaction();
    // Whether the file holds the table (false too when it cannot be read).
    bool hasTable(const QString& table);

    QVariant getLastIdKey() const;

    // Creates the table when missing, its columns after keyId in the order
    // given, and records them. An existing table is left as it is, except
    // that one holding exactly these columns in another order is rebuilt in
    // this order, rows and keys kept: readers by position (a CSV export, a
    // backup read elsewhere) see the same table on every unit.
    bool assignTable(const QString& table, const Columns& columns);
    bool insert(const QString& table, const Record& values);
    bool update(const QString& table, const Record& values, const QVariant& idKey);
    bool remove(const QString& table, const QVariant& idKey);
    bool hasDuplicate(const QString& table, const Record& criteria);
    Rows searchMetadata(const QString& table, const Record& criteria, QueryType type, QString* errorText = nullptr);
    Rows listAllItems(const QString& table, const QString& orderBy);
    // A window of a search: at most limit rows matching criteria (all rows
    // when it is empty) whose keyId is above afterKey, in keyId order. The
    // next window starts after the last key of this one, so each costs the
    // rows it returns, not the rows before it.
    Rows searchPage(const QString& table, const Record& criteria, QueryType type, qint64 afterKey, int limit,
                    QString* errorText = nullptr);
    // A window of the distinct values of a column in the order of their
    // first rows: at most limit records of the value (under column) and the
    // keyId of its first row, first keys above afterKey. With the column
    // indexed it reads the index, never the table.
    Rows firstOfEachPage(const QString& table, const QString& column, qint64 afterKey, int limit);
    // An index on one column of an assigned table; the table's own
    // definition stays as it is.
    bool ensureIndex(const QString& table, const QString& column);

    QString createSqlTable(const QString& table, const Columns& columns) const;
    QString createSqlInsert(const QString& table, const Record& values) const;
    QString createSqlUpdate(const QString& table, const Record& values) const;
    QString createSqlRemove(const QString& table) const;
    QString createSqlSearch(const QString& table, const Record& criteria, QueryType type) const;
    void bindQueryValues(QSqlQuery& query, const Record& values, QueryType type) const;

private:
    Rows readRows(QSqlQuery& query) const;
    bool putInOrder(const QString& table, const Columns& columns);

    QString m_ConnectionName;
    QString m_DatabasePath;
    qint64 m_LastInsertedKey = 0;
    QHash<QString, QSet<QString>> m_AssignedTables;
};
