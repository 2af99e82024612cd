// The scan statistics: one row of the table "scanevent" per scanned animal,
// from the AI results collected since the last row and the file of the AI
// recording that ran meanwhile.
//
// Partial: the row holds the time, the recording and how many results of
// each kind arrived; the per-model figures the cloud service evaluates come
// with the statistics subsystem.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

class StatisticsCollector : public QObject {
    Q_OBJECT

public:
    static const QString TableName; // "scanevent"
    static const QString DatabaseFilePath; // "/home/dunlith/users/ai_stats.sqlite", below the root

    // Opens or creates the database (logs "Failed to open %1" on failure).
    explicit StatisticsCollector(QObject* parent = nullptr);
    ~StatisticsCollector() override;

    // The name of the open SQLite connection; empty when the database is
    // not valid.
    QString getDatabaseConnection() const;
    // No rows are stored while off. On at construction.
    void setEnabled(bool on);
    bool isEnabled() const { return m_Enabled; }
    int pendingResults() const { return m_ResultCount; }

public slots:
    // Writes one row from the results collected since the last one; nothing
    // when none arrived.
    void createDBEntry();
    void handleAiResult(QVariant result);
    void handleRecordingStarted(const QString& file);

private:
    bool openDatabase();

    QString m_Connection; // empty: no valid database
    bool m_Enabled = true;
    int m_ResultCount = 0;
    QHash<QString, int> m_ResultsByType;
    QString m_RecordingFile;
};
