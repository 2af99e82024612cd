// Report links made into jumps inside the document: a report drawn by the
// PDF writer and checked with qpdf, and small hand-made files for the cases
// the writer does not produce.
#include "beef/PdfAnchorLinks.h"

#include "LogCapture.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

namespace {

// Puts linkifyInternalAnchors through real and hand-made PDFs and checks the file it rewrites in
// place. One test prints a four-page report with QPdfWriter, then asks qpdf where each link goes;
// the table-driven one joins objects with PdfBuilder and builds the expected bytes itself from the
// input and a list of destinations. Both rest on one rule: the rewrite keeps the file's length.
// The log is captured before each call, since its messages tell the cases apart.
QByteArray annotation(const QString& anchor, const QString& rect)
{
    return QStringLiteral("<<\n/Type /Annot\n/Subtype /Link\n/Rect [%1]\n/Border [0 0 0]\n/A <<\n/Type /Action\n"
                          "/S /URI\n/URI (#%2)\n>>\n>>")
        .arg(rect, anchor)
        .toLatin1();
}

// A file of numbered objects, each as "\nN 0 obj\n...\nendobj"; enough
// structure for the rewrite, which reads no cross-reference table.
struct PdfBuilder {
    QByteArray data = "%PDF-1.4\n%\xe2\xe3\xcf\xd3";
    // A number used twice is appended twice, not replaced, and another header such as " 1 obj"
    // changes the generation; two table rows need these.
    PdfBuilder& object(int number, const QByteArray& body, const QByteArray& header = " 0 obj")
    {
        data += "\n" + QByteArray::number(number) + header + "\n" + body + "\nendobj";
        return *this;
    }
    PdfBuilder& page(int number, int annots)
    {
        return object(number, "<<\n/Type /Page\n/Annots " + QByteArray::number(annots) + " 0 R\n>>");
    }
};

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Gives up after 60 seconds. If the program does not start or finish, the output is empty and
// exitCode keeps the caller's value.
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

} // namespace

class TestPdfAnchorLinks : public QObject {
    Q_OBJECT

private slots:
    void reportLinksJumpBetweenRowsAndProofs();
    void handMadeFiles_data();
    void handMadeFiles();
    void unreadableFileIsAFailure();

private:
    QTemporaryDir m_Dir;
};

// A table on the first page links each row's number to its proof's caption
// on the pages after it, each caption back to its row.
void TestPdfAnchorLinks::reportLinksJumpBetweenRowsAndProofs()
{
    const QString path = m_Dir.filePath("report.pdf");
    {
        // The block destroys the writer before the file is read back, so the PDF is complete and
        // closed by then.
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QString html = "<table border='1'>";
        for (int n = 1; n <= 3; ++n)
            html += QString("<tr><td><a name='row-%1' href='#proof-%1'>%1</a></td><td>Cow %1</td></tr>").arg(n);
        html += "</table>";
        // Each caption starts a new page, so proof n is on page index n and the table on index 0;
        // the checks below count on it.
        for (int n = 1; n <= 3; ++n) {
            html += QString("<p style='page-break-before:always'><a name='proof-%1' href='#row-%1'>Proof image of "
                            "cow %1</a></p>")
                        .arg(n);
        }
        QTextDocument document;
        document.setHtml(html);
        // With a page size set, print() keeps this pagination instead of laying the text out again
        // with its own margins.
        document.setPageSize(QSizeF(writer.width(), writer.height()));
        document.print(&writer);
    }
    const QByteArray before = readAll(path);
    // Shows that the writer made URI links at all; otherwise the check that none is left would
    // pass on a file without links.
    QVERIFY(before.contains("/URI (#proof-2)"));

    LogCapture log;
    QVERIFY(linkifyInternalAnchors(path));
    const QByteArray after = readAll(path);
    // A PDF's cross-reference table holds byte offsets, so a change of length would put later
    // objects out of place.
    QCOMPARE(after.size(), before.size());
    QVERIFY(!after.contains("/S /URI"));
    QVERIFY2(log.contains("applied 6 internal GoTo link(s) to PDF"), qPrintable(log.all()));

    // Stays -1 if qpdf cannot be run, so a missing program fails the test.
    int exitCode = -1;
    run("qpdf", {"--check", path}, &exitCode);
    QCOMPARE(exitCode, 0);

    // Each page's links, and where each link goes, as qpdf reads them.
    const QJsonObject json = QJsonDocument::fromJson(run("qpdf", {"--json", path})).object();
    const QJsonArray pages = json.value("pages").toArray();
    QCOMPARE(pages.size(), 4);
    // Turns a page's object reference into its index from 0, the form the checks compare.
    QHash<QString, int> pageOfObject;
    for (int i = 0; i < pages.size(); ++i)
        pageOfObject.insert(pages.at(i).toObject().value("object").toString(), i);
    QJsonObject objects;
    for (const QJsonValue& part : json.value("qpdf").toArray())
        if (part.toObject().contains("obj:1 0 R"))
            objects = part.toObject();
    auto value = [&](const QString& ref) { return objects.value("obj:" + ref).toObject().value("value"); };
    // /Annots may be a reference to an array or the array itself; both end as a list of link
    // references.
    auto linksOf = [&](int page) {
        const QJsonValue annots =
            value(pages.at(page).toObject().value("object").toString()).toObject().value("/Annots");
        return annots.isString() ? value(annots.toString()).toArray() : annots.toArray();
    };
    // The first element of /Dest is the page. A link without /Dest, or to an unknown page, gives
    // -1, which matches no expected index.
    auto destinationPage = [&](const QJsonValue& link) {
        const QJsonObject annotation = value(link.toString()).toObject();
        return pageOfObject.value(annotation.value("/Dest").toArray().at(0).toString(), -1);
    };
    const QJsonArray rowLinks = linksOf(0);
    QCOMPARE(rowLinks.size(), 3);
    for (int n = 0; n < 3; ++n)
        QCOMPARE(destinationPage(rowLinks.at(n)), n + 1);
    for (int n = 1; n <= 3; ++n) {
        const QJsonArray captionLinks = linksOf(n);
        QCOMPARE(captionLinks.size(), 1);
        QCOMPARE(destinationPage(captionLinks.at(0)), 0);
    }
    QVERIFY(run("pdftotext", {path, "-"}).contains("Proof image of cow 3"));
}

void TestPdfAnchorLinks::handMadeFiles_data()
{
    QTest::addColumn<QByteArray>("pdf");
    QTest::addColumn<QStringList>("destinations"); // in file order; "" keeps its URI action
    QTest::addColumn<QString>("logged");

    // Each link takes its partner's page, left and top edge, rounded with halves away from zero:
    // 10.5 and 712.25 give 11 712, -3.5 and 150.5 give -4 151.
    QTest::newRow("row and proof on two pages")
        << PdfBuilder()
               .page(3, 10)
               .object(10, "[11 0 R]")
               .object(11, annotation("row-1", "10.5 700 20 712.25"))
               .page(4, 20)
               .object(20, "[ 21 0 R ]")
               .object(21, annotation("proof-1", "-3.5 100 200 150.5"))
               .data
        << QStringList{"/Dest [4 0 R /XYZ -4 151 null]", "/Dest [3 0 R /XYZ 11 712 null]"}
        << "applied 2 internal GoTo link(s) to PDF";
    // A caption broken over two lines is two links of one name: both jump
    // back to the row, and the row jumps to the first of them.
    QTest::newRow("a caption over two lines")
        << PdfBuilder()
               .page(3, 10)
               .object(10, "[11 0 R]")
               .object(11, annotation("row-2", "10 700 20 712"))
               .page(4, 20)
               .object(20, "[21 0 R 22 0 R]")
               .object(21, annotation("proof-2", "300 500 400 512"))
               .object(22, annotation("proof-2", "10 488 100 500"))
               .data
        << QStringList{"/Dest [4 0 R /XYZ 300 512 null]", "/Dest [3 0 R /XYZ 10 712 null]",
                       "/Dest [3 0 R /XYZ 10 712 null]"}
        << "applied 3 internal GoTo link(s) to PDF";
    // The partners exist, but no page lists them, so there is no page to jump to and both actions
    // stay.
    QTest::newRow("no annotation arrays")
        << PdfBuilder().object(11, annotation("row-1", "0 0 1 1")).object(21, annotation("proof-1", "0 0 1 1")).data
        << QStringList{"", ""} << "no page found for anchor target row-1";
    // The first object 10 lists only 99, which is not in the file; the links find page 3 only
    // through the second.
    QTest::newRow("the later of two objects of one number")
        << PdfBuilder()
               .page(3, 10)
               .object(10, "[99 0 R]")
               .object(11, annotation("row-1", "0 0 1 1"))
               .object(21, annotation("proof-1", "0 0 1 1"))
               .object(10, "[11 0 R 21 0 R]")
               .data
        << QStringList{"/Dest [3 0 R /XYZ 0 1 null]", "/Dest [3 0 R /XYZ 0 1 null]"}
        << "applied 2 internal GoTo link(s) to PDF";
    QTest::newRow("a link without partner")
        << PdfBuilder().page(3, 10).object(10, "[11 0 R]").object(11, annotation("row-7", "0 0 1 1")).data
        << QStringList{""} << "no partner annotation for anchor row-7";
    // An anchor that is neither row- nor proof- is still a matched link annotation, so the log
    // counts 0 conversions rather than reporting no match.
    QTest::newRow("other anchors are left alone")
        << PdfBuilder().page(3, 10).object(10, "[11 0 R]").object(11, annotation("top", "0 0 1 1")).data
        << QStringList{""} << "applied 0 internal GoTo link(s) to PDF";
    QByteArray tight = annotation("row-1", "0 0 1 1");
    // The action shrinks to 36 bytes, while its jump, /Dest [123456789 0 R /XYZ -1234567 1 null],
    // needs 42. The partner's action has 46 bytes for a jump of 35, so it is still converted.
    tight.replace("/A <<\n/Type /Action\n/S /URI\n/URI (#row-1)\n>>", "/A<</Type/Action/S/URI/URI(#row-1)>>");
    QTest::newRow("a jump that does not fit")
        << PdfBuilder()
               .page(123456789, 10)
               .object(10, "[11 0 R 21 0 R]")
               .object(11, tight)
               .object(21, annotation("proof-1", "-1234567 -1234567 1 1"))
               .data
        << QStringList{"", "/Dest [123456789 0 R /XYZ 0 1 null]"} << "GoTo replacement too long for anchor row-1";
    QTest::newRow("a header after a space") << PdfBuilder().data + " 11 0 obj\n" + annotation("row-1", "0 0 1 1") +
            "\nendobj" << QStringList{""} << "no link annotations matched; nothing to convert";
    QTest::newRow("a header of another generation")
        << PdfBuilder().object(11, annotation("row-1", "0 0 1 1"), " 1 obj").data << QStringList{""}
        << "no link annotations matched; nothing to convert";
}

void TestPdfAnchorLinks::handMadeFiles()
{
    QFETCH(QByteArray, pdf);
    QFETCH(QStringList, destinations);
    QFETCH(QString, logged);
    const QString path = m_Dir.filePath(QString("hand-%1.pdf").arg(QTest::currentDataTag()).replace(' ', '-'));
    QVERIFY(writeAll(path, pdf));
    LogCapture log;
    QVERIFY(linkifyInternalAnchors(path));
    QVERIFY2(log.contains(logged) || log.mentions(logged), qPrintable(log.all()));
    const QByteArray after = readAll(path);
    QCOMPARE(after.size(), pdf.size());

    // Each annotation in turn: its action is there as it was, or in its
    // place the jump, padded with spaces to the action's length; nothing
    // else changed.
    static const QRegularExpression action("/A\\s*<<.*?>>", QRegularExpression::DotMatchesEverythingOption);
    QByteArray expected = pdf;
    int from = 0;
    for (const QString& destination : destinations) {
        // Matches in the untouched input: Latin-1 gives one character per byte and replacements
        // keep the length, so the offsets hold in expected too. The lazy pattern ends at the
        // action's own >>.
        const QRegularExpressionMatch original = action.match(QString::fromLatin1(pdf), from);
        QVERIFY(original.hasMatch());
        // leftJustified() pads but does not cut, so a destination longer than the action would
        // fail the comparison.
        if (!destination.isEmpty())
            expected.replace(original.capturedStart(), original.capturedLength(),
                             destination.leftJustified(original.capturedLength()).toLatin1());
        from = original.capturedEnd();
    }
    QCOMPARE(after, expected);
}

void TestPdfAnchorLinks::unreadableFileIsAFailure()
{
    LogCapture log;
    const QString path = m_Dir.filePath("missing.pdf");
    QVERIFY(!linkifyInternalAnchors(path));
    QVERIFY(log.contains("cannot open PDF for link post-processing: " + path));
    // A failed call must not leave an empty file behind.
    QVERIFY(!QFile::exists(path));
}

QTEST_MAIN(TestPdfAnchorLinks)
#include "tst_pdfanchorlinks.moc"
