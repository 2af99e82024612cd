// The metadata text: calibration read back from stored texts, the time
// refreshed, the ageing section, and the patient rewrite that must never let
// a field's value start a pair of its own.
#include "LogCapture.h"
#include "PatientRecords.h"
#include "TestRoot.h"

#include "coral/AgingResult.h"
#include "fileoperations/MediaMetadata.h"
#include "fileoperations/MediaMetadataManager.h"
#include "fileoperations/MediaMetadataUpdater.h"
#include "patientdatabase/PatientDatabaseManager.h"

#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Begins with a delimiter and ends without one, so it can follow any text directly, and a test
// that wants a lone delimiter at the end adds it itself. The corners 10,20 and 110,220 make the
// rectangle at 10,20 that is 100 wide and 200 high.
const QString c_Geometry = QStringLiteral("`Scaling=250000`SectorOrigin=512,10`TopLeft=10,20`BottomRight=110,220"
                                          "`SectorR1=150`SectorR2=689.5");

// Builds a stored text whose "Metadata" prefix is joined to the first key with no delimiter
// between them. As the fixed part ends in "Gain=12", a middle that does not start with a delimiter
// would run into that value.
QString text(const QString& middle)
{
    return QStringLiteral("MetadataCURRENT_TIME=Dec/14/2026-16:22:59-UTC`Gain=12") + middle;
}

} // namespace

// Qt Test calls each private slot as a test of its own, except calibration_data(), which it pairs
// with calibration() by name to supply the rows. The slots share no members: each builds its own
// texts, directory or database, so they can run singly or in another order.
class TestMediaMetadata : public QObject {
    Q_OBJECT

private slots:
    void calibration_data();
    void calibration();
    void patientFieldsCannotOverrideCalibration();
    void timestampIsRefreshed();
    void agingSection();
    void rewriteReplacesAndAppends();
    void rewriteProgress();
    void pngStillTakesThePairs();
    void failedRewritePutsBackWhatItWrote();
};

void TestMediaMetadata::calibration_data()
{
    // The column names and types must match the QFETCH lines in calibration(), where they are
    // looked up by name at run time.
    QTest::addColumn<QString>("metadata");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("scaling");
    QTest::addColumn<QRectF>("area");
    QTest::addColumn<double>("r2");
    QTest::newRow("stored text") << text(c_Geometry + "`") << true << 250000 << QRectF(10, 20, 100, 200) << 689.5;
    // A scaling of -1 is still a valid calibration, and the missing SectorR2 reads as 0.0 without
    // making the result invalid.
    QTest::newRow("no scaling known") << text("`Scaling=-1`TopLeft=10,20`BottomRight=110,220") << true << -1
                                      << QRectF(10, 20, 100, 200) << 0.0;
    // Empty elements are skipped before the numbers are counted: "1,,2" gives 1 and 2, so with 3,4
    // as the other corner the area is 2 by 2.
    QTest::newRow("empty elements in a pair")
        << text("`Scaling=5`TopLeft=1,,2`BottomRight=3,4") << true << 5 << QRectF(1, 2, 2, 2) << 0.0;
    QTest::newRow("without the prefix") << QStringLiteral("Scaling=7`TopLeft=0,0`BottomRight=4,4") << true << 7
                                        << QRectF(0, 0, 4, 4) << 0.0;
    QTest::newRow("first occurrence counts")
        << text(c_Geometry + "`Scaling=3`TopLeft=0,0") << true << 250000 << QRectF(10, 20, 100, 200) << 689.5;
    // A corner needs exactly two numbers. When it fails, the area stays empty and the result is
    // invalid, yet the scaling already read (5) is still reported; the next two rows expect the
    // same.
    QTest::newRow("one number") << text("`Scaling=5`TopLeft=10`BottomRight=110,220") << false << 5 << QRectF() << 0.0;
    QTest::newRow("three numbers") << text("`Scaling=5`TopLeft=1,2,3`BottomRight=110,220") << false << 5 << QRectF()
                                   << 0.0;
    QTest::newRow("letters") << text("`Scaling=5`TopLeft=a,b`BottomRight=110,220") << false << 5 << QRectF() << 0.0;
    // Here the corners are well formed, but a scaling that does not parse leaves the area empty
    // too.
    QTest::newRow("scaling not a number")
        << text("`Scaling=abc`TopLeft=10,20`BottomRight=110,220") << false << 0 << QRectF() << 0.0;
    QTest::newRow("empty") << QString() << false << 0 << QRectF() << 0.0;
}

void TestMediaMetadata::calibration()
{
    QFETCH(QString, metadata);
    QFETCH(bool, valid);
    QFETCH(int, scaling);
    QFETCH(QRectF, area);
    QFETCH(double, r2);
    const MediaCalibration c = MediaMetadata::parseCalibration(metadata);
    QCOMPARE(c.valid, valid);
    QCOMPARE(c.scaling, scaling);
    QCOMPARE(c.activeArea, area);
    QCOMPARE(c.sectorR2, r2);
}

// A patient field or a rewritten value holding the delimiter stays one value:
// the stored calibration is the image's, whatever the field says.
void TestMediaMetadata::patientFieldsCannotOverrideCalibration()
{
    TestRoot root;
    const QChar d = MediaMetadata::getMetadataDelimiter();
    {
        // The block ends this manager's life before the sqlite3 process below changes the same
        // database file.
        PatientDatabaseManager patients;
        QVERIFY(!startExamOf(patients, {{"Name", "Bella`Scaling=1`TopLeft=0,0`BottomRight=1,1"}, {"Owner", "Ann"}})
                     .isNull());
        const QString stored = text(c_Geometry) + d + patients.getMetaDataString(d);
        // One delimiter before the section and one between each of the
        // nine pairs: none from the name.
        QCOMPARE(stored.count(d), text(c_Geometry).count(d) + 9);
        // Since the first Scaling counts and the geometry stands first, this result alone would
        // not show a pair started by the name; the delimiter count above does.
        MediaCalibration c = MediaMetadata::parseCalibration(stored);
        QVERIFY(c.valid);
        QCOMPARE(c.scaling, 250000);
        QCOMPARE(c.activeArea, QRectF(10, 20, 100, 200));
    }

    // Keys are escaped as the values are: a column that another program
    // added to the file, named with "`" and "=", stays one key.
    const QString file = root.file(PatientDatabaseManager::c_DatabaseFile);
    QProcess sqlite;
    // The adjacent literals form one SQL argument, run in order: the column must exist before the
    // row that uses it. The SELECT alone prints, so standard output holds just the new patient's
    // key.
    sqlite.start("sqlite3",
                 {file,
                  "ALTER TABLE patients ADD COLUMN \"Weight=kg`Scaling\" TEXT;"
                  "INSERT INTO patients (Name, Owner, \"Weight=kg`Scaling\") VALUES ('Max', 'Bo', '12');"
                  "SELECT keyId FROM patients WHERE Name = 'Max';"});
    // Also false when the process could not be started, so a machine without the sqlite3 program
    // fails here.
    QVERIFY(sqlite.waitForFinished(60000));
    QCOMPARE(sqlite.exitCode(), 0);
    // Trimming drops the line end that sqlite3 prints after the row, which is not part of the key.
    const QString maxKey = QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed();
    PatientDatabaseManager odd;
    QVERIFY(odd.startExam(maxKey));
    // In a key both "=" and the delimiter become "_". Splitting first makes this a check for one
    // whole pair, not for a piece of a longer one.
    QVERIFY(odd.getMetaDataString(d).split(d).contains("PatientWeight_kg_Scaling=12"));
    const QString stored = text(c_Geometry) + d + odd.getMetaDataString(d);

    // No files and no target are needed here, as the text functions take everything they work on
    // as arguments.
    MediaMetadataManager manager({}, {});
    // The rewrite finds a key by the way it stands in the text.
    const QString escaped = manager.buildUpdatedMetadata(text(c_Geometry) + "`PatientWeight_kg_Scaling=12",
                                                         {{"PatientWeight=kg`Scaling", "14"}});
    QCOMPARE(escaped, text(c_Geometry + "`PatientWeight_kg_Scaling=14"));
    QVERIFY(manager.verifyPatientMetadataMatch(escaped, {{"PatientWeight=kg`Scaling", "14"}}));
    // Values are treated differently from keys: the delimiter becomes "'", while "=" may stay,
    // because a pair is split at its first "=".
    const QString rewritten =
        manager.buildUpdatedMetadata(stored, {{"PatientName", "Max`Scaling=2"}, {"PatientOwner", "Bo=b"}});
    QCOMPARE(MediaMetadata::parseCalibration(rewritten).scaling, 250000);
    QVERIFY(rewritten.contains("`PatientName=Max'Scaling=2"));
    // Verification compares what was stored: the value as it may stand.
    QVERIFY(
        manager.verifyPatientMetadataMatch(rewritten, {{"PatientName", "Max`Scaling=2"}, {"PatientOwner", "Bo=b"}}));
}

void TestMediaMetadata::timestampIsRefreshed()
{
    const QString old = QStringLiteral("MetadataCURRENT_TIME=Jan/01/2020-00:00:00-UTC`A=1`CURRENT_TIME=x`B=2");
    const QString fresh = MediaMetadata::refreshTimestamp(old);
    QVERIFY(!fresh.contains("2020"));
    // The English locale is fixed so that the month's short name does not depend on the machine's
    // language.
    QVERIFY(fresh.startsWith("MetadataCURRENT_TIME=" +
                             QLocale(QLocale::English).toString(QDate::currentDate(), "MMM/dd/yyyy")));
    // Both occurrences stay where they were, with the pairs around them untouched.
    QCOMPARE(fresh.count("CURRENT_TIME="), 2);
    QVERIFY(fresh.contains("`A=1`CURRENT_TIME="));
    QVERIFY(fresh.endsWith("`B=2"));
    // A text without a time comes back unchanged; none is added.
    QCOMPARE(MediaMetadata::refreshTimestamp("MetadataA=1`B=2"), QString("MetadataA=1`B=2"));
}

void TestMediaMetadata::agingSection()
{
    AgingProgress progress;
    // The numbers show that one decimal is rounded, not cut off: 143.54 gives 143.5, and 9.96
    // carries over to 10.0 where cutting would give 9.9.
    progress.age = 143.54f;
    progress.delta = 9.96f;
    progress.status = AgingDiagnosticResult::HighConfidence;
    // With showAge still false all three fields read N/A, though age, delta and status are already
    // set.
    QCOMPARE(MediaMetadata::getAgingMetadata(progress), QString("`Age=N/A`AgeDelta=N/A`AgeConfidence=N/A"));
    progress.showAge = true;
    QCOMPARE(MediaMetadata::getAgingMetadata(progress),
             QString("`Age=143.5`AgeDelta=10.0`AgeConfidence=HighConfidence"));
}

void TestMediaMetadata::rewriteReplacesAndAppends()
{
    MediaMetadataManager manager({}, {});
    // No exam when it was made: a lone delimiter at the end.
    const QString stored = text(c_Geometry + "`");
    // The delimiter already at the end is used for the first new pair instead of being doubled.
    // New pairs are appended in key order, so PatientAge precedes PatientName whatever the order
    // given here.
    const QString updated = manager.buildUpdatedMetadata(stored, {{"PatientName", "Bella"}, {"PatientAge", "2"}});
    QCOMPARE(updated, text(c_Geometry + "`PatientAge=2`PatientName=Bella"));
    // A key twice: the first copy counts for the rewrite and for every
    // reader; the later copies go.
    const QString stale = text("`PatientName=A`Scaling=9`PatientName=B");
    // The appended geometry brings a second Scaling of 250000; the earlier 9 wins.
    QCOMPARE(MediaMetadata::parseCalibration(stale + c_Geometry).scaling, 9);
    QVERIFY(manager.verifyPatientMetadataMatch(stale, {{"PatientName", "A"}}));
    QVERIFY(!manager.verifyPatientMetadataMatch(stale, {{"PatientName", "B"}}));
    const QString twice = manager.buildUpdatedMetadata(stale, {{"PatientName", "C"}});
    QCOMPARE(twice, text("`PatientName=C`Scaling=9"));
    QVERIFY(manager.verifyPatientMetadataMatch(twice, {{"PatientName", "C"}}));
    QVERIFY(manager.verifyPatientMetadataMatch(text("`PatientOwner=a=b"), {{"PatientOwner", "a=b"}}));
    // An empty text gets neither the prefix nor a leading delimiter.
    QCOMPARE(manager.buildUpdatedMetadata(QString(), {{"B", "2"}, {"A", "1"}}), QString("A=1`B=2"));
}

void TestMediaMetadata::rewriteProgress()
{
    QTemporaryDir dir;
    // None of these files is created: the first fails for its type, the other two because they are
    // not there.
    const QStringList files = {dir.filePath("a.bin"), dir.filePath("b.mp4"), dir.filePath("c.JPG")};
    LogCapture log;
    MediaMetadataManager manager(files, {{"PatientName", "Bella"}});
    QSignalSpy progress(&manager, &MediaMetadataManager::progress);
    QSignalSpy finished(&manager, &MediaMetadataManager::finished);
    // Called directly, so the work is done in this thread and the spies hold every signal when it
    // returns.
    manager.run();
    QList<int> percentages;
    for (const auto& call : progress)
        percentages << call[0].toInt();
    // One report at the start, one after each of three files (100/3 and 200/3 cut to whole
    // numbers), and a closing one. A failed file counts as progress and does not end the run.
    QCOMPARE(percentages, QList<int>({0, 33, 66, 100, 100}));
    QCOMPARE(progress.last()[1].toString(), QString("Metadata update completed with errors"));
    QCOMPARE(progress[1][1].toString(), QString("Failed metadata update for a.bin"));
    QVERIFY(log.contains("Unsupported file type bin"));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished[0][0].toBool(), false);

    MediaMetadataManager empty(files, {});
    QSignalSpy emptyProgress(&empty, &MediaMetadataManager::progress);
    // An empty target is refused with a single report, before any file is tried, whereas an empty
    // file list below counts as success.
    QVERIFY(!empty.updateMediaFiles());
    QCOMPARE(emptyProgress.size(), 1);
    QCOMPARE(emptyProgress[0][1].toString(), QString("Metadata update failed: empty patient metadata target"));
    MediaMetadataManager none({}, {{"PatientName", "Bella"}});
    QVERIFY(none.updateMediaFiles());
}

// One file of a run that cannot take the fields: the files rewritten
// before it get their old text back, so a refused move leaves no file
// claiming the new patient.
void TestMediaMetadata::failedRewritePutsBackWhatItWrote()
{
    QTemporaryDir dir;
    // Returns the path, or an empty string if the image could not be written. An empty description
    // sets no text at all, which gives the file without metadata.
    auto jpeg = [&dir](const QString& name, const QString& description) {
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(Qt::gray);
        QImageWriter writer(dir.filePath(name), "jpeg");
        if (!description.isEmpty())
            writer.setText("Description", description);
        return writer.write(image) ? dir.filePath(name) : QString();
    };
    const QString before = "MetadataCURRENT_TIME=old`PatientName=Max`PatientOwner=Jones";
    const QString first = jpeg("a.jpg", before);
    const QString bare = jpeg("b.jpg", QString()); // no metadata to rewrite
    const QString last = jpeg("c.jpg", before);
    LogCapture log;
    // The order matters: the first file must be rewritten before the bare one fails, or there
    // would be nothing to put back.
    MediaMetadataManager manager({first, bare, last}, {{"PatientName", "Bella"}, {"PatientOwner", "Smith"}});
    QVERIFY(!manager.updateMediaFiles());
    QCOMPARE(JpegMediaMetadataUpdater(first).readMetadata(), before);
    QCOMPARE(JpegMediaMetadataUpdater(last).readMetadata(), before);
    // Unchanged text alone could also mean the file was never touched; the log line shows it was
    // written and then restored.
    QVERIFY(log.contains("Restored the metadata of " + first));

    // A complete run keeps what it wrote.
    MediaMetadataManager good({first}, {{"PatientName", "Bella"}});
    QVERIFY(good.updateMediaFiles());
    QVERIFY(JpegMediaMetadataUpdater(first).readMetadata().contains("PatientName=Bella"));
    // The name alone decides, by its last suffix and regardless of case; neither file exists.
    QVERIFY(MediaMetadataManager::isRewritable("x.JPEG") && !MediaMetadataManager::isRewritable("x.mp4.bin"));
}

// A PNG still as the recorder writes it takes the pairs (a name outside
// Latin-1 too) and keeps its other texts and pixels; a truncated one is
// refused and left as it was.
void TestMediaMetadata::pngStillTakesThePairs()
{
    QTemporaryDir dir;
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(qRgb(200, 10, 40));
    QImageWriter writer(dir.filePath("still.png"), "png");
    writer.setText("Copyright", "Clinic");
    writer.setText("Authors", "Dunlith");
    writer.setText("Description", "MetadataCURRENT_TIME=old`PatientName=Max");
    QVERIFY(writer.write(image));
    // The second word of the name lies outside Latin-1, which a plain PNG tEXt chunk cannot hold.
    MediaMetadataManager manager({dir.filePath("still.png")},
                                 {{"PatientName", QString::fromUtf8("Bj\u00f6rk \u725b")}, {"PatientOwner", "Smith"}});
    QVERIFY(manager.updateMediaFiles());
    QImageReader reader(dir.filePath("still.png"), "png");
    const QString pairs = reader.text("Description");
    QVERIFY2(pairs.contains(QString::fromUtf8("PatientName=Bj\u00f6rk \u725b")) &&
                 pairs.contains("PatientOwner=Smith") && !pairs.contains("PatientName=Max"),
             qPrintable(pairs));
    QCOMPARE(reader.text("Authors"), QString("Dunlith"));
    QCOMPARE(reader.text("Copyright"), QString("Clinic"));
    // The last pixel of the 6 by 4 image, so the picture data must have survived to its end.
    QCOMPARE(reader.read().pixel(5, 3), qRgb(200, 10, 40));
    // The rewrite leaves no temporary file beside the still.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({"still.png"}));

    QFile file(dir.filePath("still.png"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Twenty bytes take the closing 12-byte IEND chunk and 8 bytes of the chunk before it, so the
    // file ends inside a chunk.
    const QByteArray truncated = file.readAll().chopped(20);
    file.close();
    // WriteOnly empties the file first, so nothing of the longer content remains; the close after
    // it flushes the bytes before the updater reads them.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(truncated) == truncated.size());
    file.close();
    LogCapture log;
    QVERIFY(!PngMediaMetadataUpdater(dir.filePath("still.png")).writeMetadata("x", QString(), QString()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), truncated);
}

// Runs with a QCoreApplication only, which is enough for QImage and its readers and writers, so no
// display is needed.
QTEST_GUILESS_MAIN(TestMediaMetadata)
#include "tst_mediametadata.moc"
