// Gestation table files: what a good file gives, the message each broken
// one logs, the lookups at and between the rows, and the set of a directory.
#include "LogCapture.h"

#include "gestationTables/GestationTable.h"
#include "gestationTables/GestationTables.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The tests write small table files into a temporary directory, load them through GestationTable
// or GestationTables, and compare the parsed fields, the text looked up and the exact log
// messages. This header is a complete valid one with ID 7. Data rows append pairs to it or damage
// one of its lines, so a failure points at a single change. Nothing is shared between tests but
// this constant, as the tables and the temporary directories are local to them.
const QByteArray c_Header = "ID 7\nNAME \"Crown-rump\"\nSPECIES \"Cattle\"\nMEASURES Distance\nUNITS days\n";

// The file is closed, and so flushed, when the helper returns, which lets a table read it right
// after. A failed open marks the test as failed but leaves only this helper; the caller runs on.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

class TestGestationTables : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs functions by name: the one ending in _data fills a table, and its partner then
    // runs once for each row and fetches the columns by their names.
    void readsTheFile_data();
    void readsTheFile();
    void headerFields();
    void lookup_data();
    void lookup();
    void fractionsAsWritten_data();
    void fractionsAsWritten();
    void missingFile();
    void directorySet();
    void activeTableById();
};

void TestGestationTables::readsTheFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("error"); // empty: valid
    QTest::addColumn<int>("pairs");
    QTest::addColumn<int>("precision");
    QTest::addColumn<int>("measures");

    // The open end "30" counts as a pair, so two full rows and the open end give 3.
    QTest::newRow("good") << c_Header + "10 50\n20 70\n30\n" << QString() << 3 << 0 << 1;
    // Precision is the largest number of decimals among the values: "5.25" has two and "6." has
    // none, so 2. The blank row is skipped and adds no pair.
    QTest::newRow("crlf, blank rows, decimals")
        << QByteArray("ID 7\r\nNAME \"a\"\r\nSPECIES \"b\"\r\nMEASURES area\r\nUNITS d\r\n10 5.25\r\n\r\n20 6.\r\n")
        << QString() << 2 << 2 << 2;
    QTest::newRow("no pairs") << c_Header << QString() << 0 << 0 << 1;
    // The numbers are searched for within the row, so text before and after them does no harm.
    QTest::newRow("text around the numbers") << c_Header + "abc 10 20 days\n" << QString() << 1 << 0 << 1;
    // The header is copied first because replace() changes the array it is called on, and c_Header
    // is shared and const.
    QTest::newRow("Distances in any case")
        << QByteArray(c_Header).replace("Distance", "dIsTaNcEs") << QString() << 0 << 0 << 1;
    // The word is accepted and the table stays valid, but its measures value is 0, unlike "volume"
    // below, which refuses the file.
    QTest::newRow("nonexistent holds none")
        << QByteArray(c_Header).replace("Distance", "nonexistent") << QString() << 0 << 0 << 0;
    // The header has a fixed order from the first line on. A blank line there is not skipped as it
    // is among the rows; it is reported as the missing ID.
    QTest::newRow("blank first line") << "\n" + c_Header << QStringLiteral(", no ID") << 0 << 0 << 0;
    QTest::newRow("remark in header") << QByteArray(c_Header).replace("NAME", "# remark\nNAME")
                                      << QStringLiteral(", no NAME") << 0 << 0 << 0;
    QTest::newRow("no species") << QByteArray(c_Header).replace("SPECIES", "SPECIE") << QStringLiteral(", no SPECIES")
                                << 0 << 0 << 0;
    // The blank goes with the replaced text, which leaves "MEASUREDistance", so neither keyword
    // nor value can be found.
    QTest::newRow("no measures") << QByteArray(c_Header).replace("MEASURES ", "MEASURE")
                                 << QStringLiteral(", no MEASURES") << 0 << 0 << 0;
    QTest::newRow("volume") << QByteArray(c_Header).replace("Distance", "volume")
                            << QStringLiteral(", invalid MEASURES value") << 0 << 0 << 0;
    QTest::newRow("no units") << QByteArray(c_Header).replace("UNITS ", "UNIT") << QStringLiteral(", no UNITS") << 0
                              << 0 << 0;
    // One unreadable row refuses the whole file, even though the pair before it was good.
    QTest::newRow("text row") << c_Header + "10 50\nend of table\n"
                              << QStringLiteral(", bad pairs, no RE match") << 0 << 0 << 0;
    // A row with a single number is accepted only as the last row, after at least one full pair;
    // this row and the next cover the two ways to break that.
    QTest::newRow("open end before a row") << c_Header + "10 50\n30\n40 90\n"
                                           << QStringLiteral(", open end before the last pair") << 0 << 0 << 0;
    QTest::newRow("open end alone") << c_Header + "30\n" << QStringLiteral(", open end without a pair") << 0 << 0 << 0;
}

void TestGestationTables::readsTheFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    QFETCH(int, pairs);
    QFETCH(int, precision);
    QFETCH(int, measures);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("table.txt"));
    writeFile(path, content);

    // The capture has to exist before the table, since the file is read and its errors are logged
    // in the constructor.
    LogCapture log;
    const GestationTable table(path);
    QCOMPARE(table.isValid(), error.isEmpty());
    if (!error.isEmpty()) {
        QCOMPARE(log.messagesAt(qlog::error), QStringList{QStringLiteral("Invalid txt file, ") + path + error});
        // Pairs read before the error must not survive it: "text row" has read 10 50 by then and
        // still has to report 0.
        QCOMPARE(table.getPairCount(), 0);
        return;
    }
    QCOMPARE(log.messagesAt(qlog::error), QStringList());
    QCOMPARE(table.getPairCount(), pairs);
    QCOMPARE(table.getPrecision(), precision);
    QCOMPARE(int(table.getMeasures()), measures);
    // Tests for a blank row with either line ending. The warning carries the bare file name, where
    // the error messages carry the full path.
    if (content.contains("\n\r\n") || content.contains("\n\n"))
        QCOMPARE(log.messagesAt(qlog::warning), QStringList{QStringLiteral("table.txt: empty line, skipping")});
}

void TestGestationTables::headerFields()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.txt"));
    // Only the outer quotes are taken off the name, so quotes inside it stay. The units are kept
    // as written, with their trailing blanks.
    writeFile(path, "ID 12\nNAME \"Head \"big\" width\"\nSPECIES \"Cow\"\nMEASURES Distance\nUNITS weeks  \n");
    const GestationTable table(path);
    QVERIFY(table.isValid());
    QCOMPARE(table.getId(), 12);
    QCOMPARE(table.getName(), QStringLiteral("Head \"big\" width"));
    QCOMPARE(table.getSpecies(), QStringLiteral("Cow"));
    QCOMPARE(table.getUnits(), QStringLiteral("weeks  "));
    QVERIFY(!GestationTable().isValid());
}

void TestGestationTables::lookup_data()
{
    QTest::addColumn<QByteArray>("rows");
    QTest::addColumn<float>("measurement");
    QTest::addColumn<QString>("value");

    const QByteArray openEnd = "10 50\n20 70\n30\n";
    const QByteArray closed = "10 50\n20 70\n";
    // Below the first row the value is out of range, not a plain 0.
    QTest::newRow("below the first row") << openEnd << 5.0f << QStringLiteral("<50");
    // The first row belongs to the table: 10 gives its own value without the "<" that anything
    // smaller gets.
    QTest::newRow("on the first row") << openEnd << 10.0f << QStringLiteral("50");
    // Linear between the neighbours: 50 + (15 - 10) / (20 - 10) x (70 - 50) = 60.
    QTest::newRow("between rows") << openEnd << 15.0f << QStringLiteral("60");
    // The last full row already counts as the end of the table, with or without an open end after
    // it, so 20 gives ">70" and not "70".
    QTest::newRow("on the last full row") << openEnd << 20.0f << QStringLiteral(">70");
    QTest::newRow("before the open end") << openEnd << 25.0f << QStringLiteral(">70");
    QTest::newRow("past the open end") << openEnd << 40.0f << QStringLiteral(">70");
    QTest::newRow("closed, on the last row") << closed << 20.0f << QStringLiteral(">70");
    QTest::newRow("closed, far beyond") << closed << 99.0f << QStringLiteral(">70");
    // 50.5 + 0.4 x 19.5: the fraction is kept, and sets one decimal.
    QTest::newRow("a decimal value is kept") << QByteArray("10 50.5\n20 70\n") << 14.0f << QStringLiteral("58.3");
    QTest::newRow("no rows") << QByteArray() << 15.0f << QStringLiteral("0");
    // 0 + 2.5 / 10 x 100 = 25. A measurement cut to 12 would give 20.
    QTest::newRow("fraction of a millimetre") << QByteArray("10 0\n20 100\n") << 12.5f << QStringLiteral("25");
}

void TestGestationTables::lookup()
{
    QFETCH(QByteArray, rows);
    QFETCH(float, measurement);
    QFETCH(QString, value);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.txt"));
    writeFile(path, c_Header + rows);
    const GestationTable table(path);
    QVERIFY(table.isValid());
    QCOMPARE(table.getValue(measurement), value);
}

void TestGestationTables::fractionsAsWritten_data()
{
    // The fixture's rows: 5 4.5, 10 6.5, 20 9.25 and the open end 30.
    QTest::addColumn<float>("measurement");
    QTest::addColumn<QString>("value");
    // The precision belongs to the table, not to the row: 9.25 has two decimals, so 4.5 is written
    // as "4.50".
    QTest::newRow("on the first row") << 5.0f << QStringLiteral("4.50");
    // 4.5 + 4.9 / 5 x (6.5 - 4.5) = 6.46.
    QTest::newRow("between the first two") << 9.9f << QStringLiteral("6.46"); // read as 4 and 6: 5.96
    QTest::newRow("on an inner row") << 10.0f << QStringLiteral("6.50");
    // 6.5 + 7.5 / 10 x (9.25 - 6.5) = 8.5625, written with two decimals.
    QTest::newRow("between the last two") << 17.5f << QStringLiteral("8.56");
    QTest::newRow("below the table") << 4.0f << QStringLiteral("<4.50");
    QTest::newRow("on the last full row") << 20.0f << QStringLiteral(">9.25");
    QTest::newRow("past the open end") << 31.0f << QStringLiteral(">9.25");
}

// A table of fractions through the set that finds it in its directory.
void TestGestationTables::fractionsAsWritten()
{
    QFETCH(float, measurement);
    QFETCH(QString, value);
    GestationTables tables{QDir(QStringLiteral(QUELLMAR_GESTATION_FIXTURES))};
    QVERIFY(tables.setActiveTable(21));
    const GestationTable* table = tables.activeTable();
    QVERIFY(table->isValid());
    // Three full rows and the open end.
    QCOMPARE(table->getPairCount(), 4);
    QCOMPARE(table->getPrecision(), 2);
    QCOMPARE(table->getValue(measurement), value);
}

void TestGestationTables::missingFile()
{
    LogCapture log;
    const QString path = QStringLiteral("/nonexistent/t.txt");
    QVERIFY(!GestationTable(path).isValid());
    // A failed open does not end the reading: with no lines to read, the missing ID is reported as
    // well, in this order.
    QCOMPARE(log.messagesAt(qlog::error),
             (QStringList{QStringLiteral("Failed to open ") + path,
                          QStringLiteral("Invalid txt file, ") + path + ", no ID"}));
}

void TestGestationTables::directorySet()
{
    QTemporaryDir dir;
    auto table = [](int id, const char* name, const char* species) {
        // The two strings go in with one arg() call, so a percent sign in the first could not be
        // taken for the place of the second.
        return QStringLiteral("ID %1\nNAME \"%2\"\nSPECIES \"%3\"\nMEASURES Distance\nUNITS d\n10 1\n")
            .arg(id)
            .arg(QLatin1String(name), QLatin1String(species))
            .toUtf8();
    };
    // Listed by name regardless of case: alpha.TXT, Beta.txt, c.txt, d.txt.
    writeFile(dir.filePath(QStringLiteral("Beta.txt")), table(2, "CRL", "bovine"));
    writeFile(dir.filePath(QStringLiteral("alpha.TXT")), table(1, "CRL", "Cow"));
    writeFile(dir.filePath(QStringLiteral("c.txt")), table(3, "BPD", "Cow"));
    // An invalid file in the directory is left out of the set and does not spoil the others, so
    // three tables remain.
    writeFile(dir.filePath(QStringLiteral("d.txt")), "ID 4\nbroken\n");
    writeFile(dir.filePath(QStringLiteral("e.csv")), table(5, "X", "Cow"));

    const GestationTables tables{QDir(dir.path())};
    QCOMPARE(tables.tables().size(), 3);
    // Species come in the order they are first met, and once each: Cow from alpha.TXT, bovine from
    // Beta.txt, while the Cow of c.txt adds nothing.
    QCOMPARE(tables.speciesNames(), (QStringList{QStringLiteral("Cow"), QStringLiteral("bovine")}));
    QCOMPARE(tables.tableNames(QStringLiteral("Cow")), (QStringList{QStringLiteral("CRL"), QStringLiteral("BPD")}));
    // A null species means all of them, and equal names are not merged: CRL is there twice, plus
    // BPD.
    QCOMPARE(tables.tableNames(QString()).size(), 3);
    QVERIFY(tables.tableNames(QStringLiteral("Horse")).isEmpty());
    // With no species given, the first match in listing order wins, which is alpha.TXT with ID 1
    // and not Beta.txt with ID 2.
    QCOMPARE(tables.getTable(QString(), QStringLiteral("CRL")).getId(), 1);
    QCOMPARE(tables.getTable(QStringLiteral("bovine"), QStringLiteral("CRL")).getId(), 2);
    QVERIFY(!tables.getTable(QStringLiteral("Cow"), QString()).isValid());
}

void TestGestationTables::activeTableById()
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("a.txt")), c_Header);
    GestationTables tables{QDir(dir.path())};
    // The pointer is fetched once and used to the end: choosing a table changes the object behind
    // it and does not hand out a new one, so holders of the pointer see the change.
    GestationTable* active = tables.activeTable();
    QVERIFY(!active->isValid());

    QVERIFY(tables.setActiveTable(7));
    QVERIFY(active->isValid());
    QCOMPARE(active->getId(), 7);

    // An unknown id is refused and keeps the table the setting still names.
    LogCapture log;
    QVERIFY(!tables.setActiveTable(8));
    QCOMPARE(log.messagesAt(qlog::warning), QStringList{QStringLiteral("Set active table: Invalid")});
    QCOMPARE(active->getId(), 7);

    // Unlike the unknown 8, this negative id is accepted and means no table: the call succeeds and
    // the active table becomes invalid.
    QVERIFY(tables.setActiveTable(-5));
    QVERIFY(!active->isValid());
}

// Files and text need no display, so the test runs on a core application.
QTEST_GUILESS_MAIN(TestGestationTables)
#include "tst_gestationtables.moc"
