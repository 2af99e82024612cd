// The visit report a rancher takes home: one visit's summary, its table of
// scan results and its proof-of-pregnancy images as a PDF (row numbers and
// image captions link to each other), the same rows as a CSV table and
// copies of the images, all in one folder of the USB stick.
//
// The review dialog gathers the data on the GUI thread (gatherReportData,
// the only part that reads the store), hands the record to a generator,
// moves the generator into a thread of its own and starts it; run() writes
// the files and ends in notifyExportFinished, once. The files are written
// under temporary names and put in place together at the end, so a failed
// export leaves the set of an earlier export as it was.
#pragma once

#include "beef/BeefWorkflowTypes.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVector>

class BeefWorkflowDb;

class BeefReportGenerator : public QObject {
    Q_OBJECT

public:
    struct ReportData {
        QString herdName;
        QDateTime visitTime;
        QDate aiDate;
        QDate bullsIntroDate; // the configuration's bulls-out date
        QDate bullsPulledDate;
        QVector<BeefWorkflowTypes::ScanResult> scanResults;
        QVector<BeefWorkflowTypes::Cow> cows;
        QVector<BeefWorkflowTypes::GroupConfig> groups;
        QVector<BeefWorkflowTypes::Counter> counters;
    };

    enum ScanSortKey : int {
        NoSort = 0,
        SeqNo = 1,
        Vid = 2,
        Eid = 3,
        DaysPregnant = 4,
        PregState = 5,
        Group = 6,
        ChuteTime = 7,
        Note = 8,
    };
    Q_ENUM(ScanSortKey)

    BeefReportGenerator(ReportData data, const QString& outputPath, ScanSortKey sortKey, Qt::SortOrder sortOrder,
                        QObject* parent = nullptr);

    // Fills data for one visit from the store; false, logged, when the
    // store is closed, the id is null or the visit (or its date) is missing.
    static bool gatherReportData(const BeefWorkflowDb& db, const QUuid& visitId, ReportData& data);
    // Whether a goes before b in the report's order.
    static bool rowLessThan(ScanSortKey key, Qt::SortOrder order, const BeefWorkflowTypes::ScanDisplayRow& a,
                            const BeefWorkflowTypes::ScanDisplayRow& b);
    // One CSV line, line feed included: fields with a comma, a quote or a
    // line break quoted, and fields a spreadsheet would take for a formula
    // ("=", "+", "-", "@" first) turned into plain text.
    static QString buildCsvLine(const QStringList& fields);
    // The proof image's path below the proof folder, or a null string for
    // a name that is empty or would lead outside that folder.
    static QString resolveProofImage(const QString& proofDir, const QString& fileName);

    // Writes the PDF, the CSV and the proof copies; true when all of them
    // are in place.
    bool renderReport();

signals:
    void notifyProgressUpdated(int percent);
    void notifyExportFinished(bool success, const QString& outputPath);

public slots:
    void run();

private:
    void setProgress(int percent);

    const ReportData m_Data;
    const QString m_OutputPath;
    const ScanSortKey m_SortKey;
    const Qt::SortOrder m_SortOrder;
    int m_LastProgress = -1;
};
