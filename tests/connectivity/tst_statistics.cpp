// The scan-statistics database: one row per scanned animal from the results
// collected since the last row, none while collection is off.
#include "LogCapture.h"
#include "TestRoot.h"
#include "cloud/StatisticsCollector.h"
#include "cloud/StatisticsUploader.h"

#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

// Feeds a StatisticsCollector by calling its handlers directly, then reads the table back through
// the collector's own database connection and compares whole rows. In the collector tests TestRoot
// comes before the collector, because the database is expected at a fixed path under that root.
// createDBEntry turns what was collected into a row, so its position among the handler calls
// decides which results land together. The uploader test needs neither: it runs the state machine
// to its end.
class TestStatistics : public QObject {
    Q_OBJECT

private slots:
    void rowsPerScan();
    void nothingWhileOff();
    void unopenableDatabase();
    void uploaderFinishes();

private:
    static QList<QStringList> rows(const StatisticsCollector& collector);
};

QList<QStringList> TestStatistics::rows(const StatisticsCollector& collector)
{
    QList<QStringList> found;
    QSqlQuery query(QSqlDatabase::database(collector.getDatabaseConnection()));
    if (!query.exec("SELECT recording, results, resultTypes FROM scanevent ORDER BY id"))
        return {{"query failed"}};
    // A failed query above gives one odd row, not an empty list, so nothingWhileOff, which expects
    // no rows, cannot pass on an error.
    while (query.next())
        found << QStringList{query.value(0).toString(), query.value(1).toString(), query.value(2).toString()};
    return found;
}

void TestStatistics::rowsPerScan()
{
    TestRoot root;
    StatisticsCollector collector;
    QVERIFY(!collector.getDatabaseConnection().isEmpty());
    QVERIFY(QFile::exists(root.file("/home/dunlith/users/ai_stats.sqlite")));

    collector.createDBEntry(); // nothing collected: no row
    collector.handleRecordingStarted("/home/dunlith/data/cow-1.mp4");
    collector.handleAiResult(QVariant::fromValue(42));
    collector.handleAiResult(QVariant::fromValue(43));
    collector.handleAiResult(QVariant(QStringLiteral("other")));
    collector.handleAiResult(QVariant()); // no result at all
    collector.createDBEntry();
    collector.handleAiResult(QVariant::fromValue(7));
    collector.createDBEntry();
    // 42 and 43 count under int and the text under QString, which makes 3; the invalid variant
    // adds nothing. The second row has no recording, because the name went out with the first.
    QCOMPARE(rows(collector),
             (QList<QStringList>{{"/home/dunlith/data/cow-1.mp4", "3", R"({"QString":1,"int":2})"},
                                 {"", "1", R"({"int":1})"}}));
}

void TestStatistics::nothingWhileOff()
{
    TestRoot root;
    StatisticsCollector collector;
    collector.handleAiResult(QVariant::fromValue(1));
    collector.setEnabled(false);
    collector.handleAiResult(QVariant::fromValue(2));
    collector.createDBEntry();
    // Switched on again, what came before does not leak into the next row.
    collector.setEnabled(true);
    // Result 1 came while collection was on and 2 while it was off; neither may make a row here.
    collector.createDBEntry();
    QCOMPARE(rows(collector), QList<QStringList>());
}

void TestStatistics::unopenableDatabase()
{
    TestRoot root;
    // A directory where the file belongs: SQLite cannot open it.
    root.writeFile("/home/dunlith/users/ai_stats.sqlite/blocker", "x");
    LogCapture log;
    StatisticsCollector collector;
    QCOMPARE(collector.getDatabaseConnection(), QString());
    QVERIFY(log.contains("Failed to open /home/dunlith/users/ai_stats.sqlite"));
    collector.handleAiResult(QVariant::fromValue(1));
    collector.createDBEntry(); // no crash, one warning
    QCOMPARE(collector.pendingResults(), 0);
}

void TestStatistics::uploaderFinishes()
{
    StatisticsUploader uploader;
    QSignalSpy finished(&uploader, &QStateMachine::finished);
    uploader.start();
    // A state machine enters its first state from the event loop, so the end has to be waited for.
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(!uploader.isRunning());
}

QTEST_MAIN(TestStatistics)
#include "tst_statistics.moc"
