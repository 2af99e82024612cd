// The download figures' texts, at the edges of each rounding band.
#include "update/FormatUtil.h"

#include <QTest>

// Checks the texts that FormatUtil gives for remaining time, rate and size. Each slot ending in
// _data fills a table, and Qt Test runs the slot of the same base name once per row, comparing the
// whole text. The rows share no state, so an edge is added as a row alone.
class TestFormatUtil : public QObject {
    Q_OBJECT

private slots:
    void eta_data();
    void eta();
    void rate_data();
    void rate();
    void megaBytes_data();
    void megaBytes();
};

void TestFormatUtil::eta_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    // The rows sit on both sides of each change of wording. 90 s is 1.5 minutes and rounds up to
    // 2. 3449 s is just under 57.5 minutes and gives 55, while 3450 s gives the hour.
    const QList<QPair<qint64, const char*>> rows = {
        {-5, "less than a minute remaining"}, {59, "less than a minute remaining"}, {60, "about 1 minute remaining"},
        {90, "about 2 minutes remaining"},    {599, "about 10 minutes remaining"},  {600, "about 10 minutes remaining"},
        {3449, "about 55 minutes remaining"}, {3450, "about 1 hour remaining"},     {3600, "about 1 hour remaining"},
        {3899, "about 1 hour remaining"},     {3900, "about 1 h 10 min remaining"}, {6900, "about 2 hours remaining"},
        {7000, "about 2 hours remaining"},    {17999, "about 5 hours remaining"},   {18000, "about 5 hours remaining"},
        {86399, "about 24 hours remaining"},  {86400, "more than a day remaining"},
    };
    for (const auto& row : rows)
        QTest::newRow(QByteArray::number(row.first)) << row.first << QString(row.second);
}

void TestFormatUtil::eta()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(FormatUtil::formatEta(seconds), text);
}

void TestFormatUtil::rate_data()
{
    QTest::addColumn<qint64>("bytesPerSecond");
    QTest::addColumn<QString>("text");
    QTest::newRow("5120") << qint64(5120) << "5.0 kB/s";
    // 10239 / 1024 is 9.999, which one decimal shows as 10.0; the decimal goes at 10240 bytes,
    // judged by the bytes and not the rounded text.
    QTest::newRow("10239") << qint64(10239) << "10.0 kB/s";
    QTest::newRow("10240") << qint64(10240) << "10 kB/s";
    QTest::newRow("1048575") << qint64(1048575) << "1024 kB/s";
    QTest::newRow("1048576") << qint64(1048576) << "1.0 MB/s";
}

void TestFormatUtil::rate()
{
    QFETCH(qint64, bytesPerSecond);
    QFETCH(QString, text);
    QCOMPARE(FormatUtil::formatRate(bytesPerSecond), text);
}

void TestFormatUtil::megaBytes_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << qint64(0) << "0.0";
    QTest::newRow("1 MiB") << qint64(1048576) << "1.0";
    // 1572864 / 1048576 is 1.5, so the unit is 1024 * 1024 bytes.
    QTest::newRow("1.5 MiB") << qint64(1572864) << "1.5";
}

void TestFormatUtil::megaBytes()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(FormatUtil::formatMegaBytes(bytes), text);
}

QTEST_APPLESS_MAIN(TestFormatUtil)
#include "tst_formatutil.moc"
