// The scan statistics: one row of the table "scanevent" in ai_stats.sqlite
// per AI scan, from what the AI results and the recorder published since
// the last row (the binary-pregnancy score, the feature counts per detector
// class, the AI recording), with the animal's tag number (the running
// patient exam's RFID, else the tag reader's last read, the BluetoothTag
// setting), a new braced UUID and the UTC time.
//
// A database written by the earlier form of this table (columns recording,
// results, resultTypes, uploaded) is migrated on open: its rows not yet
// uploaded become rows of the present form with bp_result -1 and no counts.
//
// The one subsystem made late: the shell makes it when AI is first switched
// on, after the system states exist, so they are not handed it at their
// construction and reach it through their host (setScanStatisticsEnabled).
#pragma once

#include "coral/CoralDetectorResult.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>

class StatisticsCollector : public QObject {
    Q_OBJECT

public:
    // One row as read back.
    struct StatisticsRecord {
        QUuid id; // null when the id text is no UUID
        QDateTime timestamp;
        QString recordingFilename; // null when the row has no recording
        bool recordingExists = false; // the file existed when the rows were read
        qint32 bpResult = 0;
        qint32 pregFeatures = 0;
        qint32 uterusFeatures = 0;
        qint32 ovaryFeatures = 0;
        qint32 fluidFeatures = 0;
        QString eid;
    };

    static const QString DatabaseFilePath; // quellmar::c_AiStatsDatabase, below the root
    static const QString TableName; // "scanevent"
    static const QString DbKeyID; // "id"
    static const QString DbKeyBPRes; // "bp_result"
    static const QString DbKeyFCntPreg; // "preg_features"
    static const QString DbKeyFCntUterus; // "uterus_features"
    static const QString DbKeyFCntOvary; // "ovary_features"
    static const QString DbKeyFCntFluid; // "fluid_features"
    static const QString DbKeyEID; // "eid"
    static const QString DbKeyRecFile; // "recording_filename"
    static const QString DbKeyTimestamp; // "timestamp"
    static const QString c_ConnectionName; // "StatisticsCollector"

    // Opens the database (its directory must exist) and creates the table
    // in a new file; isValid() tells whether that worked.
    explicit StatisticsCollector(QObject* parent = nullptr);
    ~StatisticsCollector() override;

    bool isValid() const { return m_Valid; }
    bool isEnabled() const { return m_Enabled; }
    // "StatisticsCollector" while valid, else a null string.
    QString getDatabaseConnection() const;

    // Column name to a sample value whose type gives its declaration; the
    // nine names are appended to `columns` in table order.
    static QMap<QString, QVariant> getTableDef(QStringList* columns);
    // Every row of the table on the given open connection; empty on error.
    static QList<StatisticsRecord> queryRecords(QSqlDatabase db);

public slots:
    void handleAiResult(QVariant result);
    void handleFeatureCounts(const QMap<CoralDetectorResult::DetectorIndex, int>& featureCounts);
    void handleRecordingStarted(const QString& filename);
    // Rows are written only while enabled; values that arrive meanwhile
    // are kept for the next row.
    void setEnabled(bool enabled);
    // While a patient exam runs its rows carry the patient's RFID (empty
    // for a patient without one), not a reader's read.
    void setExamTag(bool examRunning, const QString& rfid);
    void createDBEntry();

    // Sets the rollback journal and the sync level a power cut needs on a
    // connection to the statistics file; false (logged) when refused.
    static bool makePowerCutSafe(QSqlDatabase& database);

private:
    bool openDatabase(const QString& path);
    bool createTable();
    bool migrateEarlierTable();
    void resetRow();

    bool m_Valid = false;
    bool m_Enabled = true;
    QMap<CoralDetectorResult::DetectorIndex, QString> m_FeatureColumns;
    QStringList m_Columns;
    QSqlDatabase m_Database;
    QString m_ConnectionName;
    QMap<QString, QVariant> m_Row; // the pending row; a null value is unset
    bool m_ExamRunning = false;
    QString m_ExamTag;
};

Q_DECLARE_METATYPE(StatisticsCollector::StatisticsRecord)
