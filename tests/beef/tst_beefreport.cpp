// The visit report: the data gathered from a real store, the order of its
// rows, the CSV lines, and whole exports on the report's own thread, read
// back with poppler (pdfinfo, pdftotext), qpdf (structure and where each
// link jumps) and Python's csv module; an export interrupted, one whose
// CSV or proof copy fails, and proof names that point outside the proof
// folder.
#include "BeefTestSupport.h"
#include "LogCapture.h"
#include "TestRoot.h"

#include "beef/BeefReportGenerator.h"
#include "beef/BeefWorkflowDb.h"
#include "core/RootPath.h"
#include "platform/DevicePaths.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>

using namespace BeefWorkflowTypes;
using Key = BeefReportGenerator::ScanSortKey;
// Registering the row type lets rowOrder_data() keep whole vectors of rows in a test column and
// rowOrder() fetch them back.
Q_DECLARE_METATYPE(BeefWorkflowTypes::ScanDisplayRow)

namespace {

// Gives back the program's standard output once it has ended. If the program cannot start, or runs
// for more than 60 seconds, the answer is empty and exitCode is left as it was. That is why
// callers set exitCode to -1 first: a tool that is not installed then fails their comparison with
// 0.
QByteArray run(const QString& program, const QStringList& arguments, int* exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return {};
    if (exitCode)
        *exitCode = process.exitCode();
    return process.readAllStandardOutput();
}

// The CSV as Python's csv module reads it.
QJsonArray parseCsv(const QString& path)
{
    // The path goes over as an argument of its own, so no character in it needs escaping. With
    // newline='' Python leaves line breaks inside quoted fields to the csv module, and JSON brings
    // those fields back with their quotes and breaks intact.
    const QByteArray out = run("python3",
                               {"-c",
                                "import csv, json, sys\n"
                                "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                "    print(json.dumps(list(csv.reader(f))))\n",
                                path});
    // If Python fails there is nothing to parse and the array is empty, so a check of the number
    // of rows fails first.
    return QJsonDocument::fromJson(out).array();
}

// One CSV record as strings, counted from 0, where row 0 is the header line. An index past the end
// gives an empty list, so check the number of rows before asking for a field.
QStringList row(const QJsonArray& rows, int i)
{
    QStringList fields;
    for (const QJsonValue& v : rows.at(i).toArray())
        fields << v.toString();
    return fields;
}

// A file that cannot be opened reads as empty, just as a file without contents does.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Takes the count from pdfinfo's "Pages:" line: the label is six characters long, so mid(6) leaves
// the padded number and "Pages:   2" gives 2. Without such a line, as when pdfinfo rejects the
// file, the answer is -1, which matches no expected count.
int pdfPages(const QString& path)
{
    const QString info = QString::fromUtf8(run("pdfinfo", {path}));
    for (const QString& line : info.split('\n'))
        if (line.startsWith("Pages:"))
            return line.mid(6).trimmed().toInt();
    return -1;
}

// For every page, the pages its links jump to (-1 for a link that is not
// a jump inside the document), as qpdf reads the file.
QVector<QVector<int>> linkTargets(const QString& path)
{
    // qpdf names each page by its object reference, such as "12 0 R". The map turns that reference
    // into the page's index from 0, and link destinations are looked up in it further down.
    const QJsonObject json = QJsonDocument::fromJson(run("qpdf", {"--json", path})).object();
    const QJsonArray pages = json.value("pages").toArray();
    QHash<QString, int> pageOfObject;
    for (int i = 0; i < pages.size(); ++i)
        pageOfObject.insert(pages.at(i).toObject().value("object").toString(), i);
    QJsonObject objects;
    // The "qpdf" value is an array of parts. The one with keys of the form "obj:12 0 R" is the
    // table of objects, the others are passed over.
    for (const QJsonValue& part : json.value("qpdf").toArray())
        for (const QString& key : part.toObject().keys())
            if (key.startsWith("obj:"))
                objects = part.toObject();
    // Follows a reference to the object's value. An unknown reference gives an undefined value,
    // which later reads as an empty object or array, so a page without annotations needs no case
    // of its own.
    auto value = [&](const QString& ref) { return objects.value("obj:" + ref).toObject().value("value"); };
    QVector<QVector<int>> targets;
    for (const QJsonValue& page : pages) {
        QVector<int> jumps;
        // A page may hold its annotations directly or as a reference to an array stored elsewhere.
        // A string here is such a reference and is followed once more.
        const QJsonValue annots = value(page.toObject().value("object").toString()).toObject().value("/Annots");
        const QJsonArray links = annots.isString() ? value(annots.toString()).toArray() : annots.toArray();
        for (const QJsonValue& link : links) {
            const QJsonObject annotation = value(link.toString()).toObject();
            if (annotation.value("/Subtype").toString() != "/Link")
                continue;
            // The first entry of /Dest is the reference of the page jumped to. A link with no
            // /Dest, such as one to a web address, gives an empty key here and so -1.
            jumps << pageOfObject.value(annotation.value("/Dest").toArray().at(0).toString(), -1);
        }
        // Pages without links add an empty list, so the index in the result stays the page's index
        // in the document.
        targets << jumps;
    }
    return targets;
}

// A store below the test's root with one herd and visit, proof images in
// the proof folder, and a stick folder for the reports.
struct ReportFixture {
    // Members are built in this order and destroyed in reverse, so the root is there before the
    // store opens its file and outlives the store.
    TestRoot root;
    std::unique_ptr<BeefWorkflowDb> db;
    Herd herd;

    ReportFixture()
    {
        db = std::make_unique<BeefWorkflowDb>(Quellmar::rootPath(quellmar::c_BeefDatabase));
        // The herd's name carries markup characters on purpose: the tests look for them unchanged
        // in the gathered data and in the PDF's text.
        herd.make(*db, "North 40 <&>");
    }
    QString proofDir() const { return Quellmar::rootPath(quellmar::c_ProofImageDir); }
    // Writes a one-colour JPEG, creating the proof folder if needed, and returns its full path. A
    // second call with the same name and another colour replaces the file with different bytes,
    // which the re-export tests use to tell an old copy from a new one.
    QString writeProof(const QString& name, const QColor& colour = Qt::darkGreen)
    {
        QDir().mkpath(proofDir());
        QImage image(640, 480, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = QDir(proofDir()).absoluteFilePath(name);
        image.save(path, "JPEG");
        return path;
    }
    // Adds a cow and its result to the fixture's visit. The proof text is stored as given, without
    // a check that such a file exists, so tests can name missing images or paths outside the
    // folder. Zero days stand for an open cow.
    void addScan(const QString& vid, int days, int seq, const QString& proof = QString(),
                 const QString& note = QString(), const QString& eid = QString())
    {
        const Cow cow = herd.cow(*db, vid, eid);
        ScanResult result = herd.result(cow.id, days, seq);
        result.MediaFiles = proof;
        result.CustomData = note;
        db->upsertScanResult(result);
    }
    BeefReportGenerator::ReportData data()
    {
        // The outcome of the gathering is dropped here. Tests that are about the outcome call
        // gatherReportData() instead.
        BeefReportGenerator::ReportData gathered;
        gatherReportData(gathered);
        return gathered;
    }
    bool gatherReportData(BeefReportGenerator::ReportData& gathered)
    {
        return BeefReportGenerator::gatherReportData(*db, herd.visit.id, gathered);
    }
    // The three paths share one folder, North-1, which the fixture does not create: making it is
    // part of the export. The names are fixed and do not follow the herd's name.
    QString pdfPath() const { return root.file("/run/media/sda1/beef-reports/North-1/beef_North_1.pdf"); }
    QString csvPath() const { return root.file("/run/media/sda1/beef-reports/North-1/beef_North_1.csv"); }
    QString reportFile(const QString& name) const { return root.file("/run/media/sda1/beef-reports/North-1/" + name); }
};

// Fills just the fields the sort keys under test read, and the sequence number by which a row is
// recognised afterwards.
ScanDisplayRow displayRow(int seq, int days, qint64 chute, const QString& vid = QString())
{
    ScanDisplayRow r;
    r.seqNo = seq;
    r.seqText = QString::number(seq);
    r.daysPreg = days;
    r.durationSecs = chute;
    r.vid = vid;
    return r;
}

} // namespace

// Each private slot is a test of its own, and a slot ending in _data supplies the rows its
// namesake runs with. Tests that need a store build their own ReportFixture, so none depends on
// what another left behind.
class TestBeefReport : public QObject {
    Q_OBJECT

private slots:
    void gatheringFailures();
    void gatheringAVisit();
    void rowOrder_data();
    void rowOrder();
    void csvLines_data();
    void csvLines();
    void reportOnItsThread();
    void visitWithoutResults();
    void longVisitPagesItsTable_data();
    void longVisitPagesItsTable();
    void proofNamesStayInTheProofFolder();
    void failedReexportKeepsTheEarlierSet_data();
    void failedReexportKeepsTheEarlierSet();
    void interruptedDuringProofPages();
    void reexportReplacesEverything();
    void outputFolderNotCreatable();
};

void TestBeefReport::gatheringFailures()
{
    ReportFixture f;
    LogCapture log;
    BeefReportGenerator::ReportData data;
    QVERIFY(!BeefReportGenerator::gatherReportData(*f.db, QUuid(), data));
    // All the refusals return the same false, so the log line is what tells one reason from
    // another.
    QVERIFY(log.contains("BeefReportGenerator: null visit id"));
    const QUuid absent = QUuid::createUuid();
    QVERIFY(!BeefReportGenerator::gatherReportData(*f.db, absent, data));
    QVERIFY(log.contains("BeefReportGenerator: no visit found for id " + absent.toString(QUuid::WithoutBraces)));
    // The same data object went through both refused calls and must still be untouched.
    QVERIFY(data.herdName.isEmpty() && data.counters.isEmpty());

    // The path is a folder, which SQLite cannot open as a database file, so this store stays
    // closed. The visit id is a valid one, which leaves the closed store as the reason for the
    // refusal.
    BeefWorkflowDb closed(f.root.file("/home"));
    QVERIFY(!BeefReportGenerator::gatherReportData(closed, f.herd.visit.id, data));
    QVERIFY(log.contains("BeefReportGenerator: database not open"));
}

void TestBeefReport::gatheringAVisit()
{
    ReportFixture f;
    f.addScan("7", 130, 1);
    f.addScan("8", 0, 2);
    BeefReportGenerator::ReportData data;
    QVERIFY(f.gatherReportData(data));
    QCOMPARE(data.herdName, QString("North 40 <&>"));
    QCOMPARE(data.visitTime, f.herd.visit.Date);
    QCOMPARE(data.scanResults.size(), 2);
    QCOMPARE(data.cows.size(), 2);
    QCOMPARE(data.groups.size(), 6);
    // The total comes after the group counters and counts pregnant and open cows alike: one of
    // each here, so 2.
    QCOMPARE(data.counters.last().name, QString("Total"));
    QCOMPARE(data.counters.last().count, 2);

    // A visit whose configuration and herd are gone from the file: the
    // herd's id as its name, no groups, no dates, the total only.
    const QString file = Quellmar::rootPath(quellmar::c_BeefDatabase);
    // changes() reports the last statement that changed rows, here the DELETE, so "1" proves that
    // exactly one herd row went. The UPDATE before it is not counted in that figure.
    QCOMPARE(sqlite(file,
                    QString("UPDATE Visits SET SessionConfig = NULL WHERE id = '%1'; DELETE FROM Ranches WHERE "
                            "id = '%2'; SELECT changes();")
                        .arg(dbId(f.herd.visit.id), dbId(f.herd.ranch.id))),
             QString("1"));
    BeefReportGenerator::ReportData bare;
    QVERIFY(f.gatherReportData(bare));
    QCOMPARE(bare.herdName, dbId(f.herd.ranch.id));
    QVERIFY(bare.groups.isEmpty() && !bare.aiDate.isValid() && !bare.bullsIntroDate.isValid());
    // Without groups the total is the sole counter, so it is both first and last. It still counts
    // the two results, which were not deleted.
    QCOMPARE(bare.counters.size(), 1);
    QCOMPARE(bare.counters.first().name, QString("Total"));
    QCOMPARE(bare.counters.first().count, 2);
}

void TestBeefReport::rowOrder_data()
{
    QTest::addColumn<Key>("key");
    QTest::addColumn<int>("order");
    QTest::addColumn<QVector<ScanDisplayRow>>("rows");
    QTest::addColumn<QVector<int>>("expected"); // sequence numbers

    // A chute time that was not measured is given as the largest qint64, so an ascending sort puts
    // it behind every real time.
    constexpr qint64 none = std::numeric_limits<qint64>::max();
    const QVector<ScanDisplayRow> rows{displayRow(1, 40, 30, "10"), displayRow(2, 90, none, "7"),
                                       displayRow(3, 40, 12, ""), displayRow(4, 90, 50, "b")};
    // The days are 40, 90, 40, 90. Descending, rows 2 and 4 come before 1 and 3, and within each
    // pair the original order holds. A comparison that simply negated "less" for descending would
    // call equal rows less than each other and break this.
    QTest::newRow("days descending keeps equal rows in order")
        << BeefReportGenerator::DaysPregnant << int(Qt::DescendingOrder) << rows << QVector<int>{2, 4, 1, 3};
    // The times are 30, unmeasured, 12 and 50, which gives rows 3, 1, 4, 2.
    QTest::newRow("chute time ascending, unmeasured last")
        << BeefReportGenerator::ChuteTime << int(Qt::AscendingOrder) << rows << QVector<int>{3, 1, 4, 2};
    // Natural order compares digits as numbers, so "7" comes before "10" where a plain text
    // comparison would put "10" first. The letter tag follows, and the row without a tag closes
    // the list.
    QTest::newRow("visual tags in natural order, empty last")
        << BeefReportGenerator::Vid << int(Qt::AscendingOrder) << rows << QVector<int>{2, 1, 4, 3};
    // Descending is passed on purpose: without a sort key the direction must not matter.
    QTest::newRow("no sort") << BeefReportGenerator::NoSort << int(Qt::DescendingOrder) << rows
                             << QVector<int>{1, 2, 3, 4};
}

void TestBeefReport::rowOrder()
{
    QFETCH(Key, key);
    QFETCH(int, order);
    QFETCH(QVector<ScanDisplayRow>, rows);
    QFETCH(QVector<int>, expected);
    // The sort has to be stable. With std::sort rows of equal key could land in any order, and the
    // expected lists would not be determined.
    std::stable_sort(rows.begin(), rows.end(), [&](const ScanDisplayRow& a, const ScanDisplayRow& b) {
        return BeefReportGenerator::rowLessThan(key, Qt::SortOrder(order), a, b);
    });
    QVector<int> got;
    for (const ScanDisplayRow& r : rows)
        got << r.seqNo;
    QCOMPARE(got, expected);
}

void TestBeefReport::csvLines_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("line");
    // A leading space alone does not call for quotes, and an empty field is simply nothing between
    // two commas.
    QTest::newRow("plain, leading space, empty") << QStringList{"1", " x", "", "open"} << "1, x,,open\n";
    QTest::newRow("comma") << QStringList{"a,b"} << "\"a,b\"\n";
    // The three quotes at the end are the doubled inner quote and then the one that closes the
    // field.
    QTest::newRow("quotes doubled") << QStringList{"say \"hi\""} << "\"say \"\"hi\"\"\"\n";
    QTest::newRow("line break kept inside quotes") << QStringList{"two\nlines", "x"} << "\"two\nlines\",x\n";
    // A field beginning with =, +, - or @ gets an apostrophe in front, so that a spreadsheet shows
    // it instead of calculating it. "a=b" stays as it is because its sign is not first. Quoting
    // follows as for other fields, so the first field here gets both.
    QTest::newRow("formulas become text") << QStringList{"=HYPERLINK(\"x\")", "+1", "-2", "@SUM(A1)", "a=b"}
                                          << "\"'=HYPERLINK(\"\"x\"\")\",'+1,'-2,'@SUM(A1),a=b\n";
    // A leading tab or carriage return is treated like a formula sign. The carriage return also
    // forces quotes, the tab does not, and a tab further inside, as in the third field, changes
    // nothing.
    QTest::newRow("a tab or a carriage return before a formula")
        << QStringList{"\t=1+2", "\r=A1", "x\t=1"} << "'\t=1+2,\"'\r=A1\",x\t=1\n";
}

void TestBeefReport::csvLines()
{
    QFETCH(QStringList, fields);
    QFETCH(QString, line);
    QCOMPARE(BeefReportGenerator::buildCsvLine(fields), line);
}

// The whole export as the review dialog runs it: the worker moved into a
// thread of its own, its signals queued to this thread.
void TestBeefReport::reportOnItsThread()
{
    ReportFixture f;
    // The five scans cover a note with markup and quotes, a cow without a visual tag whose note
    // looks like a formula, an image that does not exist, and one image shared by two cows.
    f.writeProof("p1.jpg", Qt::red);
    f.writeProof("p3.jpg", Qt::blue);
    f.addScan("7", 130, 1, "p1.jpg", "calm, <b>not bold</b> & \"quiet\"", "982000000000007");
    f.addScan("", 0, 2, "", "=1+2");
    f.addScan("12", 45, 3, "p3.jpg");
    f.addScan("13", 45, 4, "gone.jpg");
    f.addScan("14", 46, 5, "p1.jpg");

    // The visit is gathered here, on the thread that opened the store, and the worker gets only
    // the finished data. It has no parent because Qt does not move an object with a parent to
    // another thread.
    auto* worker = new BeefReportGenerator(f.data(), f.pdfPath(), BeefReportGenerator::SeqNo, Qt::AscendingOrder);
    auto* thread = new QThread;
    worker->moveToThread(thread);
    QVector<int> progress;
    bool finished = false;
    bool success = false;
    QString reportedPath;
    int finishes = 0;
    connect(thread, &QThread::started, worker, &BeefReportGenerator::run);
    // With this object as the context, the lambdas run on the test's thread through its event
    // queue, so the plain variables they write need no lock.
    connect(worker, &BeefReportGenerator::notifyProgressUpdated, this, [&](int p) { progress << p; });
    connect(worker, &BeefReportGenerator::notifyExportFinished, this, [&](bool ok, const QString& path) {
        ++finishes;
        success = ok;
        reportedPath = path;
        finished = true;
    });
    connect(worker, &BeefReportGenerator::notifyExportFinished, thread, &QThread::quit);
    // The deletion is carried out in the worker's own thread. Qt also handles pending deletions
    // when a thread's event loop ends, so the quit connected before it does not leave the worker
    // behind.
    connect(worker, &BeefReportGenerator::notifyExportFinished, worker, &QObject::deleteLater);
    QPointer<BeefReportGenerator> guard(worker);
    // Capturing starts before the thread does, so no early message is missed.
    LogCapture log;
    thread->start();
    // The wait runs this thread's event loop, without which the queued signals would never arrive.
    QTRY_VERIFY_WITH_TIMEOUT(finished, 60000);
    // The thread must have ended before it is deleted, as destroying a running QThread aborts the
    // program.
    QVERIFY(thread->wait(30000));
    delete thread;
    QTRY_VERIFY(guard.isNull());

    QVERIFY2(success, qPrintable(log.all()));
    QCOMPARE(finishes, 1);
    QCOMPARE(reportedPath, f.pdfPath());
    QCOMPARE(progress.first(), 10);
    QCOMPARE(progress.last(), 100);
    // Progress may repeat a value but must not go back.
    QVERIFY(std::is_sorted(progress.begin(), progress.end()));
    // A missing image is logged by cow and file name but does not make the export fail.
    QVERIFY(log.mentions("proof-of-pregnancy image missing for cow 13: gone.jpg"));

    int exitCode = -1;
    run("qpdf", {"--check", f.pdfPath()}, &exitCode);
    QCOMPARE(exitCode, 0);
    QCOMPARE(pdfPages(f.pdfPath()), 2);
    // Set in the Helvetica family's metric twin, whatever the machine's
    // default face.
    const QString fonts = QString::fromUtf8(run("pdffonts", {f.pdfPath()}));
    QVERIFY2(fonts.contains("LiberationSans") && !fonts.contains("DejaVu"), qPrintable(fonts));
    // simplified() folds line breaks and runs of spaces into one space, so a phrase that wraps on
    // the page is still found as one.
    const QString text = QString::fromUtf8(run("pdftotext", {f.pdfPath(), "-"})).simplified();
    QVERIFY2(text.contains("Dudav Visit Report"), qPrintable(text));
    QVERIFY(text.contains("North 40 <&>"));
    QVERIFY2(text.contains("calm, <b>not bold</b> & \"quiet\""), qPrintable(text));
    QVERIFY(text.contains("Cow 7 - EID 982000000000007 - pregnant"));
    // Forty-five days fall in G3, so the caption shows the group worked out from the visit's
    // configuration as well as the stored days.
    QVERIFY(text.contains("Cow 12 - pregnant - 45 days - Group G3"));

    // Three row numbers on the table's page jump to the proof page, the
    // captions there jump back (the first, over two lines, is two links).
    const QVector<QVector<int>> targets = linkTargets(f.pdfPath());
    QCOMPARE(targets.size(), 2);
    // The links belong to cows 7, 12 and 14. Cow 13 has a proof name but no file, so its row
    // number is not a link.
    QCOMPARE(targets.at(0), QVector<int>({1, 1, 1}));
    QCOMPARE(targets.at(1), QVector<int>({0, 0, 0, 0}));

    const QJsonArray csv = parseCsv(f.csvPath());
    // The header line and five scans make six records.
    QCOMPARE(csv.size(), 6);
    QCOMPARE(row(csv, 0),
             QStringList({"#", "VID", "EID", "Preg State", "Days Preg", "Group", "Chute Time", "Note", "Proof Image"}));
    // The note stands in the CSV as typed. Characters that need escaping for the PDF's markup must
    // not arrive here in escaped form.
    QCOMPARE(row(csv, 1).at(7), QString("calm, <b>not bold</b> & \"quiet\""));
    QCOMPARE(row(csv, 1).at(8), QString("p1.jpg"));
    QCOMPARE(row(csv, 2).at(7), QString("'=1+2"));
    QCOMPARE(row(csv, 4).at(8), QString()); // the missing image
    QCOMPARE(row(csv, 5).at(8), QString("p1.jpg"));
    // Lines end in a bare line feed, with no carriage return before it.
    QVERIFY(!readAll(f.csvPath()).contains('\r'));

    QCOMPARE(readAll(f.reportFile("p1.jpg")), readAll(QDir(f.proofDir()).absoluteFilePath("p1.jpg")));
    QVERIFY(QFile::exists(f.reportFile("p3.jpg")));
    // The PDF, the CSV and two images make four, with p1.jpg copied once for its two cows. Hidden
    // files are counted too, so a temporary file left behind would show.
    QCOMPARE(QDir(QFileInfo(f.pdfPath()).path()).entryList(QDir::Files | QDir::Hidden).size(), 4);
    QVERIFY(log.contains("export bundle written: beef_North_1.pdf, beef_North_1.csv, 2 proof image(s) in " +
                         QFileInfo(f.pdfPath()).path()));
}

void TestBeefReport::visitWithoutResults()
{
    ReportFixture f;
    // The generator stays on the test's thread and is called directly, so the spy has every signal
    // by the time renderReport() returns.
    BeefReportGenerator generator(f.data(), f.pdfPath(), BeefReportGenerator::NoSort, Qt::AscendingOrder);
    QSignalSpy progress(&generator, &BeefReportGenerator::notifyProgressUpdated);
    LogCapture log;
    QVERIFY(generator.renderReport());
    // With no proof images the export goes straight to 95 and then 100, where the export with
    // proofs above starts at 10.
    QCOMPARE(progress.size(), 2);
    QCOMPARE(progress.at(0).at(0).toInt(), 95);
    QCOMPARE(progress.at(1).at(0).toInt(), 100);
    QVERIFY(!log.mentions("rewriting anchor links"));
    QCOMPARE(pdfPages(f.pdfPath()), 1);
    const QString text = QString::fromUtf8(run("pdftotext", {f.pdfPath(), "-"}));
    QVERIFY(text.contains("No scan results recorded for this visit."));
    QVERIFY(text.contains("not available"));
    // A visit without results still gets its CSV, made up of the header line alone.
    QCOMPARE(readAll(f.csvPath()), QByteArray("#,VID,EID,Preg State,Days Preg,Group,Chute Time,Note,Proof Image\n"));
}

void TestBeefReport::longVisitPagesItsTable_data()
{
    QTest::addColumn<bool>("longTags");
    QTest::newRow("short tags") << false;
    // 15-digit electronic tags wrap in their column: every row is two
    // lines high, and a row the page's foot cuts used to show its first
    // line there as well as whole on the next page.
    QTest::newRow("electronic tags over two lines") << true;
}

// A visit over many pages: every page of the table starts with the table's
// head, every cow is listed once and in order, a note that wraps over
// several lines stays whole on one page (no row is cut at a page's foot),
// and a row's link on a later page still jumps to its proof.
void TestBeefReport::longVisitPagesItsTable()
{
    QFETCH(bool, longTags);
    ReportFixture f;
    f.writeProof("late.jpg", Qt::red);
    // The phrase is 30 characters long with its trailing space, so the note is 359 after trimming.
    // Trimming matters because the note is searched for in simplified text, which has no space at
    // its end.
    const QString longNote = QStringLiteral("limping on the left hind leg, ").repeated(12).trimmed();
    constexpr int c_Cows = 150;
    // The visual tags run from 1001 to 1150 and every third cow is open. Row 75 carries the long
    // note and row 140 the only proof. An electronic tag is eight fixed digits and the number
    // padded to seven: row 140 gives 982000000000140.
    for (int i = 1; i <= c_Cows; ++i)
        f.addScan(QString::number(1000 + i), i % 3 ? 40 + i : 0, i, i == 140 ? QStringLiteral("late.jpg") : QString(),
                  i == 75 ? longNote : QString(),
                  longTags ? QStringLiteral("98200000%1").arg(i, 7, 10, QChar('0')) : QString());
    BeefReportGenerator generator(f.data(), f.pdfPath(), BeefReportGenerator::SeqNo, Qt::AscendingOrder);
    QVERIFY(generator.renderReport());

    int exitCode = -1;
    run("qpdf", {"--check", f.pdfPath()}, &exitCode);
    QCOMPARE(exitCode, 0);
    const int pages = pdfPages(f.pdfPath());
    // At least three pages of table and the proof page are needed for the page breaks to be tested
    // at all.
    QVERIFY2(pages >= 4, qPrintable(QString::number(pages)));
    QStringList listed;
    int tablePages = 0;
    int notePage = -1;
    for (int page = 1; page < pages; ++page) { // the last page is the proof's
        // The same number as first and last page makes pdftotext read that page alone.
        const QString text = QString::fromUtf8(
            run("pdftotext", {"-f", QString::number(page), "-l", QString::number(page), f.pdfPath(), "-"}));
        // The word boundaries admit only numbers that stand alone with four digits, so digits
        // inside a 15-digit electronic tag do not match. The range check after it keeps 1001 to
        // 1150.
        const QRegularExpression vid(QStringLiteral("\\b1(\\d{3})\\b"));
        QStringList onPage;
        for (auto it = vid.globalMatch(text); it.hasNext();) {
            const QString found = it.next().captured(0);
            if (found.toInt() > 1000 && found.toInt() <= 1000 + c_Cows)
                onPage << found;
        }
        ++tablePages;
        const QString words = text.simplified();
        QVERIFY2(words.contains("VID") && words.contains("EID") && words.contains("Note"), qPrintable(text));
        // Each page's text is searched by itself, so a note split over two pages is found on
        // neither.
        if (text.simplified().contains(longNote))
            notePage = page;
        listed << onPage;
    }
    QVERIFY(tablePages >= 3);
    QVERIFY2(notePage > 0, "the long note is not whole on one page");
    QStringList expected;
    for (int i = 1; i <= c_Cows; ++i)
        expected << QString::number(1000 + i);
    // Comparing the whole list catches a cow missing, out of order, or listed twice where a page
    // breaks.
    QCOMPARE(listed, expected);

    // Row 140's number jumps to the proof page, the caption there back to it.
    const QVector<QVector<int>> targets = linkTargets(f.pdfPath());
    QCOMPARE(targets.size(), pages);
    int rowPage = -1;
    for (int page = 0; page < pages; ++page) {
        // Page indexes count from 0, so pages - 1 is the proof page. The row's page is the one
        // whose single link goes there: in a document of five pages its list is {4}.
        if (targets.at(page) == QVector<int>({pages - 1}))
            rowPage = page;
    }
    QVERIFY2(rowPage >= 0 && rowPage < pages - 1, "no jump from row 140 to its proof");
    QVERIFY(targets.at(pages - 1).contains(rowPage));
}

// Names read from the store are taken as names inside the proof folder:
// one that climbs out of it, or an absolute one, is neither shown nor
// copied, although the file it names is a readable image.
void TestBeefReport::proofNamesStayInTheProofFolder()
{
    ReportFixture f;
    f.writeProof("ok.jpg");
    const QString outside = f.root.file("/home/dunlith/secret.jpg");
    // The file is a real image, so if it is left out, that is because of its name and not because
    // it could not be read.
    QImage(64, 48, QImage::Format_RGB32).save(outside, "JPEG");
    f.addScan("1", 50, 1, "../../secret.jpg");
    f.addScan("2", 50, 2, outside);
    // A proper name in the same visit shows that the refused ones do not cost the others their
    // proof.
    f.addScan("3", 50, 3, "ok.jpg");
    LogCapture log;
    BeefReportGenerator generator(f.data(), f.pdfPath(), BeefReportGenerator::SeqNo, Qt::AscendingOrder);
    QVERIFY(generator.renderReport());
    QVERIFY(log.mentions("proof image name leads outside the proof folder: ../../secret.jpg"));
    const QJsonArray csv = parseCsv(f.csvPath());
    // The rows of the first two cows are still listed, with their image column empty.
    QCOMPARE(row(csv, 1).at(8), QString());
    QCOMPARE(row(csv, 2).at(8), QString());
    QCOMPARE(row(csv, 3).at(8), QString("ok.jpg"));
    QCOMPARE(QDir(QFileInfo(f.pdfPath()).path()).entryList(QDir::Files),
             QStringList({"beef_North_1.csv", "beef_North_1.pdf", "ok.jpg"}));
    QVERIFY(!QFile::exists(f.root.file("/media/secret.jpg")));
    // Joined to the report's folder, "../../" climbs from North-1 past beef-reports to the top of
    // the stick, which is where a copy would have landed.
    QVERIFY(!QFile::exists(f.root.file("/run/media/sda1/secret.jpg")));
}

void TestBeefReport::failedReexportKeepsTheEarlierSet_data()
{
    QTest::addColumn<QString>("blocked"); // a folder in the way of this temporary file
    QTest::addColumn<QString>("logged");
    // A folder that bears the temporary file's name keeps that file from being opened for writing,
    // so the failure comes at a chosen step.
    QTest::newRow("CSV cannot be written") << "beef_North_1.csv.part"
                                           << "failed to write CSV ";
    QTest::newRow("proof copy fails") << "p1.jpg.part"
                                      << "copied 0 of 1 proof image(s) to ";
}

// An export that fails leaves the earlier export's PDF, CSV and image as
// they were, and says it failed.
void TestBeefReport::failedReexportKeepsTheEarlierSet()
{
    QFETCH(QString, blocked);
    QFETCH(QString, logged);
    ReportFixture f;
    f.writeProof("p1.jpg", Qt::red);
    f.addScan("7", 130, 1, "p1.jpg");
    {
        // The inner block ends the first generator before the second one works on the same paths.
        BeefReportGenerator first(f.data(), f.pdfPath(), BeefReportGenerator::NoSort, Qt::AscendingOrder);
        QVERIFY(first.renderReport());
    }
    const QByteArray pdf = readAll(f.pdfPath());
    const QByteArray csv = readAll(f.csvPath());
    const QByteArray image = readAll(f.reportFile("p1.jpg"));

    // The new scan would change the PDF and the CSV, and the blue image would change the copy, so
    // anything that slipped through from the failed export shows up as different bytes.
    f.addScan("8", 20, 2);
    f.writeProof("p1.jpg", Qt::blue);
    QVERIFY(QDir().mkpath(f.reportFile(blocked)));
    LogCapture log;
    BeefReportGenerator second(f.data(), f.pdfPath(), BeefReportGenerator::NoSort, Qt::AscendingOrder);
    QSignalSpy finished(&second, &BeefReportGenerator::notifyExportFinished);
    // run() is used here because it reports the outcome by signal. Called on this thread, it has
    // delivered that signal when it returns.
    second.run();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QVERIFY2(log.mentions(logged), qPrintable(log.all()));
    QVERIFY(!log.mentions("export bundle written"));
    QCOMPARE(readAll(f.pdfPath()), pdf);
    QCOMPARE(readAll(f.csvPath()), csv);
    QCOMPARE(readAll(f.reportFile("p1.jpg")), image);
    QVERIFY(!QFile::exists(f.pdfPath() + ".part"));
    // This asks for a file and not for mere existence, because in the CSV case the test itself put
    // a folder of that name there.
    QVERIFY(!QFileInfo(f.csvPath() + ".part").isFile());
}

// Interruption asked for once the first proof chunk is about to be laid
// out: the partial PDF goes, no CSV is written, nothing is copied.
void TestBeefReport::interruptedDuringProofPages()
{
    ReportFixture f;
    f.writeProof("p1.jpg");
    for (int i = 1; i <= 3; ++i)
        f.addScan(QString::number(i), 60, i, "p1.jpg");
    BeefReportGenerator generator(f.data(), f.pdfPath(), BeefReportGenerator::NoSort, Qt::AscendingOrder);
    QVector<int> progress;
    // The generator is its own context, so the lambda runs in the thread the generator lives in
    // and currentThread() is the worker. With the test object as context it would be queued to the
    // main thread and ask the wrong thread to stop.
    connect(&generator, &BeefReportGenerator::notifyProgressUpdated, &generator, [&](int p) {
        progress << p;
        if (p == 10)
            QThread::currentThread()->requestInterruption();
    });
    LogCapture log;
    bool result = true;
    QThread* const main = QThread::currentThread();
    QThread* thread = QThread::create([&] {
        result = generator.renderReport();
        // An object can only be pushed away by the thread it lives in, so the worker hands the
        // generator back before it ends. The generator is a local of the test and is destroyed on
        // the main thread.
        generator.moveToThread(main);
    });
    generator.moveToThread(thread);
    thread->start();
    // Once the wait is over the worker has ended, so its result and the progress list can be read
    // without a lock.
    QVERIFY(thread->wait(60000));
    delete thread;
    QVERIFY(!result);
    // No further step is reported once the interruption has been asked for.
    QCOMPARE(progress, QVector<int>({10}));
    QVERIFY(log.contains("report export interrupted; partial PDF discarded"));
    // Either no report folder is left or it holds nothing, hidden temporary files included.
    QVERIFY(!QDir(QFileInfo(f.pdfPath()).path()).exists() ||
            QDir(QFileInfo(f.pdfPath()).path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

void TestBeefReport::reexportReplacesEverything()
{
    ReportFixture f;
    f.writeProof("p1.jpg", Qt::red);
    f.addScan("7", 130, 1, "p1.jpg");
    {
        BeefReportGenerator first(f.data(), f.pdfPath(), BeefReportGenerator::NoSort, Qt::AscendingOrder);
        QVERIFY(first.renderReport());
    }
    f.addScan("8", 20, 2, "", "second");
    f.writeProof("p1.jpg", Qt::blue);
    BeefReportGenerator second(f.data(), f.pdfPath(), BeefReportGenerator::NoSort, Qt::AscendingOrder);
    QVERIFY(second.renderReport());
    // The header and two scans: the new CSV takes the place of the old one and is not appended to
    // it.
    QCOMPARE(parseCsv(f.csvPath()).size(), 3);
    QVERIFY(run("pdftotext", {f.pdfPath(), "-"}).contains("second"));
    // The copy has to match the blue image now in the proof folder, not the red one exported
    // first.
    QCOMPARE(readAll(f.reportFile("p1.jpg")), readAll(QDir(f.proofDir()).absoluteFilePath("p1.jpg")));
}

void TestBeefReport::outputFolderNotCreatable()
{
    ReportFixture f;
    // A plain file stands where the parent folder belongs, so the path below it cannot be created.
    f.root.writeFile("/run/media/sda1/beef-reports", "a file in the way");
    LogCapture log;
    BeefReportGenerator generator(f.data(), f.pdfPath(), BeefReportGenerator::NoSort, Qt::AscendingOrder);
    QVERIFY(!generator.renderReport());
    QVERIFY(log.contains("BeefReportGenerator: failed to create output directory " +
                         QFileInfo(f.pdfPath()).absolutePath()));
}

// The generated include below carries the meta-object of the class declared in this source file.
// Without it the test slots could not be found and the program would not link.
QTEST_MAIN(TestBeefReport)
#include "tst_beefreport.moc"
