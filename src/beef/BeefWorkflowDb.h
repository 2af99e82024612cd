// The beef workflow's store: herds, cows, visits, scan results and session
// configurations in one SQLite file ("beef.sqlite"), opened through Qt Sql
// with foreign keys enforced and its schema brought up to date at
// construction. One instance per workflow, used on the GUI thread only; the
// dialogs and the report writer borrow it. Failures are logged and answered
// with false, an empty record or list, 0 or a null id.
//
// Identifiers are stored as 36-character lower-case UUID texts, times as
// UTC ISO 8601 with milliseconds and a Z, dates as "yyyy-MM-dd", the
// enumerated columns by their key names (read back leniently).
#pragma once

#include "beef/BeefWorkflowTypes.h"

#include <QPair>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVector>

class BeefWorkflowDb {
public:
    explicit BeefWorkflowDb(const QString& path);
    virtual ~BeefWorkflowDb();
    BeefWorkflowDb(const BeefWorkflowDb&) = delete;
    BeefWorkflowDb& operator=(const BeefWorkflowDb&) = delete;

    bool isOpen() const;
    QString path() const { return m_path; }
    QUuid ensureId(const QUuid& id) const;
    bool execQuery(QSqlQuery& query, const QString& context) const;
    const QStringList& getSessionConfigGroupColumns() const;
    BeefWorkflowTypes::GroupConfig parseGroupConfig(const QString& text) const;
    static QString formatGroupConfig(const BeefWorkflowTypes::GroupConfig& group);

    // A non-null supersedes is the id of the row the new one replaces: its
    // OverrideId is set in the same transaction.
    bool addSessionConfig(BeefWorkflowTypes::SessionConfig& config, const QUuid& supersedes = QUuid());
    QVector<BeefWorkflowTypes::SessionConfig> fetchSessionConfigs(const QUuid& id = QUuid()) const;

    // The files of the device's store (below the root).
    static bool hasStoredData();
    static bool purgeAllData();
    // Closes the connection, purges the files and opens a fresh store at
    // the same path: the purge of a store that is in use.
    bool purgeAndReopen();

    // Herds.
    bool addRanch(BeefWorkflowTypes::Ranch& ranch);
    BeefWorkflowTypes::Ranch fetchRanchById(const QUuid& id) const;
    QUuid fetchRanchIdByName(const QString& name) const;
    QVector<BeefWorkflowTypes::Ranch> fetchRanches() const;

    // Cows.
    bool addCow(BeefWorkflowTypes::Cow& cow);
    bool updateCow(const BeefWorkflowTypes::Cow& cow);
    BeefWorkflowTypes::Cow fetchCowByEid(const QString& eid, const QUuid& ranch) const;
    BeefWorkflowTypes::Cow fetchCowByVid(const QString& vid, const QUuid& ranch) const;
    // The herd's other cows that carry the visual tag or the electronic ID,
    // newest first; a null exclusion (a cow not stored yet) excludes none.
    QVector<BeefWorkflowTypes::Cow> fetchCowsByTag(const QUuid& ranch, const QString& vid, const QString& eid,
                                                   const QUuid& exclude) const;
    QVector<BeefWorkflowTypes::Cow> fetchCowsForVisit(const QUuid& visit) const;
    QVector<BeefWorkflowTypes::Cow> fetchCows(const QUuid& ranch = QUuid()) const;

    // Visits.
    bool addVisit(BeefWorkflowTypes::Visit& visit);
    BeefWorkflowTypes::Visit fetchVisit(const QUuid& id) const;
    QVector<BeefWorkflowTypes::Visit> fetchVisits(const QUuid& ranch = QUuid()) const;
    BeefWorkflowTypes::Visit fetchLatestVisit() const;

    // Scan results.
    QVector<BeefWorkflowTypes::ScanResult> fetchScanResults(const QUuid& visit, const QUuid& cow = QUuid()) const;
    // A visit's scan results in the order taken and the cows they are of
    // (each once), read in one statement: the results as fetchScanResults
    // gives them, the cows as fetchCowsForVisit. A herd's thousands of rows
    // are read in slices on threads of their own at once, each with a
    // read-only connection to the file.
    QVector<BeefWorkflowTypes::ScanResult> fetchVisitScans(const QUuid& visit,
                                                           QVector<BeefWorkflowTypes::Cow>& cows) const;
    int fetchNextSeqNo(const QUuid& visit) const;
    bool upsertScanResult(BeefWorkflowTypes::ScanResult& result, BeefWorkflowTypes::ReplacedScan* replaced = nullptr);
    bool updateScanResult(const BeefWorkflowTypes::ScanResult& result);
    bool deleteVisitCascade(const QUuid& visit, QStringList& mediaFiles);
    bool deleteRanchCascade(const QUuid& ranch, QStringList& mediaFiles);

    // Counts and counters.
    int countCows(const QUuid& ranch) const;
    int countVisits(const QUuid& ranch) const;
    int countScanResults(const QUuid& visit) const;
    QVector<BeefWorkflowTypes::Counter> computeCounters(const QUuid& visit) const;
    static QVector<BeefWorkflowTypes::Counter> computeCounters(const QVector<BeefWorkflowTypes::ScanResult>& results,
                                                               const QVector<BeefWorkflowTypes::GroupConfig>& groups);
    static QVector<int> computeGroupCounts(const QVector<BeefWorkflowTypes::ScanResult>& results,
                                           const QVector<BeefWorkflowTypes::GroupConfig>& groups, int& cowCount);

private:
    bool open();
    void close();
    bool ensureSchema();
    bool logClosed() const;
    BeefWorkflowTypes::Cow fetchCowByColumn(const QString& column, const QString& value, const QUuid& ranch) const;
    int countRows(const QString& table, const QString& column, const QUuid& id) const;
    bool deleteCascade(const QString& mediaSql, const QString& mediaContext,
                       const QVector<QPair<QString, QString>>& steps, const QString& bindName, const QUuid& id,
                       const QString& kind, QStringList& mediaFiles);

    QString m_path;
    QString m_connectionName;
    QSqlDatabase m_database;
    mutable QStringList m_groupColumns;
    bool m_ready = false;
};
