// The last results bundle as the result dialog reads, renders and exports
// it: the summary's keys and verdicts, the relative limits, the histogram
// geometry, the rich text of a test (with a report written by the real
// kestrin on the simulated board), the images, and the export to a USB stick
// folder as JSON and PDF (read back with pdftotext). A stick too full for
// the results and artifact names that climb out of the bundle are covered
// too.
#include "BoxAnswerer.h"
#include "KitFixture.h"
#include "LogCapture.h"
#include "MissingPeer.h"
#include "ServiceTestFixture.h"
#include "TestSetting.h"

#include "core/RootPath.h"
#include "servicetests/ServiceTestResultDialog.h"
#include "widgets/KeypadButtons.h"
#include "widgets/KeypadWidgets.h"
#include "widgets/KitResources.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QTextDocument>

#include <sched.h>
#include <sys/mount.h>

using Result = ServiceTestResultDialog::TestResult;
using Entry = ServiceTestResultDialog::HistogramEntry;
using Limits = ServiceTestResultDialog::HistogramLimits;

namespace {

// Encodes a plain one-colour picture as BMP bytes for a bundle file. Both sizes are pixels; the
// image tests choose them so that the scaled strip comes out at whole numbers, as 100x50 does when
// it is shown 512x256.
QByteArray bmp(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // QBuffer writes straight through to the byte array, so the array holds the whole file as soon
    // as save() returns and needs no flush before it is handed back.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

// Numbers the values from channel 0 upwards and marks each one as passed and not waived. A case
// that wants a failed or waived channel changes the returned list afterwards.
QList<Entry> entries(std::initializer_list<int> values)
{
    QList<Entry> list;
    int i = 0;
    for (int v : values)
        list << Entry{i++, v, true, false};
    return list;
}

// The topmost opaque row of column x, or -1.
int topOf(const QImage& image, int x)
{
    // Looks for the green of a passed bar, so a column through a bar of another colour gives -1 as
    // well. The alpha is tested on its own because a QColor made from a pixel value drops it and
    // would count a transparent pixel as a match.
    for (int y = 0; y < image.height(); ++y)
        if (qAlpha(image.pixel(x, y)) == 255 && QColor(image.pixel(x, y)) == QColor("#4d9e4d"))
            return y;
    return -1;
}

QString pdfText(const QString& pdf)
{
    // The final "-" sends the text to standard output and -layout keeps labels and values of one
    // line together. If the tool does not start or finish in time the text comes back empty or
    // short, and the checks for its content fail.
    QProcess p;
    p.start("pdftotext", {"-layout", pdf, "-"});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// Most cases write a bundle below a test root first and build the dialog after it, since the
// dialog has read its results by the time the constructor returns. The limit and histogram cases
// call static functions and need neither bundle nor window.
class TestServiceTestResults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void summaryFailures_data();
    void summaryFailures();
    void summaryKeysAndVerdicts();
    void relativeLimits_data();
    void relativeLimits();
    void histogramGeometry();
    void testHtml();
    void dialogSelectsTheFirstFailureAndShowsImages();
    void kestrinReportRendersAsCases();
    void exportWritesJsonAndPdf();
    void exportNamesAndNoStick();
    void fullStickIsAFailedExport();
    void artifactsCannotLeaveTheBundle();

private:
    // True once initTestCase() has given the process its own private mounts. It stays false where
    // that is not permitted, and fullStickIsAFailedExport() asks for it before it mounts anything.
    bool m_Namespace = false;
};

void TestServiceTestResults::initTestCase()
{
    initKitResources();
    // The log is opened down to verbose before the first case; the export cases look for their
    // messages in it through LogCapture.
    qlog::init(qlog::c_MainInstance, qlog::verbose).setMaxSeverity(qlog::verbose);
    // A new mount namespace still shares mount events with its parent where the mounts are shared,
    // so the whole tree is made private too. Without the second step the small tmpfs of the
    // full-stick case could appear on the host. Both calls need privileges; a refusal is
    // remembered and not reported here.
    m_Namespace = unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

void TestServiceTestResults::summaryFailures_data()
{
    QTest::addColumn<QByteArray>("summary");
    QTest::addColumn<QString>("error");
    // An empty summary stands for no file at all: summaryFailures() then writes nothing, rather
    // than an empty result.json.
    QTest::newRow("no bundle") << QByteArray() << "No service test results available.";
    // The array is never closed, so parsing fails. The expected text ends at the line feed because
    // the match is on a part of the label, and what follows is left open.
    QTest::newRow("unreadable") << QByteArray("{\"tests\": [") << "Service test results are unreadable.\n";
    // The definitions error counts as a failed run because the test list is empty. With results
    // present the same key is a mere warning, as summaryKeysAndVerdicts() shows.
    QTest::newRow("run failed") << QByteArray("{\"tests\": [], \"definitionsError\": \"x\"}")
                                << "The service test run failed:\nx";
    // Here "tests" is a number instead of an array and no error is given, so there is neither a
    // result nor a reason to show.
    QTest::newRow("no results") << QByteArray("{\"tests\": 5}") << "The service test run produced no results.";
}

void TestServiceTestResults::summaryFailures()
{
    QFETCH(QByteArray, summary);
    QFETCH(QString, error);
    ServiceTestFixture f;
    KitFixture kit;
    if (!summary.isEmpty())
        f.root.writeFile("/home/dunlith/service-test/last/result.json", summary);
    ServiceTestResultDialog dialog(&kit.window);
    // The dialog lives on the stack. Were it to delete itself on close, the destructor would run a
    // second time at the end of the block.
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    // Without results the list is never made and the accessor gives null, so callers have to test
    // it before use.
    QVERIFY(!dialog.testList());
    QStringList texts;
    for (QLabel* label : dialog.findChildren<QLabel*>())
        texts << label->text();
    QVERIFY2(texts.join('|').contains(error), qPrintable(texts.join('|')));
    QVERIFY(kit.sounds.beeps.contains("critical"));
}

void TestServiceTestResults::summaryKeysAndVerdicts()
{
    ServiceTestFixture f;
    KitFixture kit;
    // The second definition has a label, but an empty one, and no description. It shows that an
    // empty label does not replace the one stored with the run.
    f.writeDefinitions({ServiceTestFixture::def("named"), QJsonObject{{"id", "blank"}, {"label", ""}, {"cmd", "x"}}});
    // Five entries, each with its own flaw after the first: a timeout with exit code 0, a
    // fractional exit code, an object with nothing but a label, and a string. The extra keys
    // replace those set by test(), so "blank" carries 0.5 and not 0.
    f.writeBundle("last",
                  QJsonObject{{"startedAt", "2024-05-01T10:20:30"},
                              {"definitionsError", "y"},
                              {"tests",
                               QJsonArray{ServiceTestFixture::test("named", 0),
                                          ServiceTestFixture::test("unknown", 0, {{"timedOut", true}}),
                                          ServiceTestFixture::test("blank", 0, {{"exitCode", 0.5}}),
                                          QJsonObject{{"label", "bare"}}, "junk"}}});
    ServiceTestResultDialog dialog(&kit.window);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    const QList<Result>& r = dialog.results();
    // Even the string "junk" takes a place in the results, so the rows stay in step with the
    // positions in the summary.
    QCOMPARE(r.size(), 5);
    QCOMPARE(dialog.runInfo(), QString("Run at 2024-05-01T10:20:30\nWarning: y"));
    QCOMPARE(r[0].label, QString("Test named")); // the definition's label wins
    QCOMPARE(r[0].description, QString("About named"));
    QCOMPARE(ServiceTestResultDialog::getVerdictText(r[0]), QString("PASS"));
    QCOMPARE(r[1].label, QString("Ran unknown"));
    QCOMPARE(r[1].description, QString());
    // The timeout outranks the exit code: this test ended with 0 and still did not pass.
    QCOMPARE(ServiceTestResultDialog::getVerdictText(r[1]), QString("TIMEOUT"));
    QVERIFY(!ServiceTestResultDialog::hasPassed(r[1]));
    QCOMPARE(r[2].label, QString("Ran blank")); // an empty definition label keeps the run's
    // 0.5 is no whole number and reads as -1, the same as a missing exit code, so a damaged value
    // turns into a failure and cannot be cut down to a passing 0.
    QCOMPARE(r[2].exitCode, -1);
    QCOMPARE(ServiceTestResultDialog::getVerdictText(r[2]), QString("FAIL"));
    QCOMPARE(r[3].exitCode, -1);
    QCOMPARE(r[3].index, -1);
    QCOMPARE(r[4].label, QString());
    QCOMPARE(dialog.testList()->currentRow(), 1); // the first test that did not pass
}

void TestServiceTestResults::relativeLimits_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("centre");
    QTest::addColumn<double>("slope");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("expected");
    // The rows fit limit * (1 + slope * (c - middle) / centre) with middle = (count - 1) / 2. Here
    // middle is 2, and channel 0 gets 100 * (1 - 2 * 2 / 50) = 92; each further channel adds 4.
    QTest::newRow("sloped") << 100 << 50 << 2.0 << 5 << QList<int>{92, 96, 100, 104, 108};
    QTest::newRow("no slope") << 100 << 50 << 0.0 << 5 << QList<int>{100, 100, 100, 100, 100};
    // A centre of 0 cannot be divided by, so the limit stays flat whatever the slope is.
    QTest::newRow("no centre") << 100 << 0 << 2.0 << 5 << QList<int>{100, 100, 100, 100, 100};
    // A single channel is its own middle, so its distance is 0 and it gets the plain limit.
    QTest::newRow("one channel") << 100 << 50 << 2.0 << 1 << QList<int>{100};
    // The middle of two channels lies between them at 0.5, giving 8.33 and 11.67. The expected 12
    // shows that the result is rounded to the nearest number and not cut off.
    QTest::newRow("half channels") << 10 << 3 << 1.0 << 2 << QList<int>{8, 12};
    QTest::newRow("halves round up") << 10 << 4 << 1.0 << 2 << QList<int>{9, 11}; // 8.75 and 11.25
}

void TestServiceTestResults::relativeLimits()
{
    QFETCH(int, limit);
    QFETCH(int, centre);
    QFETCH(double, slope);
    QFETCH(int, count);
    QFETCH(QList<int>, expected);
    Limits limits;
    limits.centre = centre;
    limits.slope = slope;
    QList<int> got;
    // The limit is asked for one channel at a time, with the channel count passed along because
    // the middle depends on it.
    for (int c = 0; c < count; ++c)
        got << ServiceTestResultDialog::getRelLimitAt(limits, limit, c, count);
    QCOMPARE(got, expected);
}

void TestServiceTestResults::histogramGeometry()
{
    // Values 10, 20, 30: scale 31, bars 68, 136 and 205 high over y 242.
    QImage image = ServiceTestResultDialog::renderHistogram(QString(), entries({10, 20, 30}), Limits(), false);
    QCOMPARE(image.size(), QSize(900, 262));
    // The heights fit value * 212 / scale, cut to whole pixels: 10 * 212 / 31 gives 68. Three bars
    // share 884 pixels from x 8 on, so they start at 8, 302 and 597; each probe sits ten pixels
    // inside its bar, clear of the edges.
    QCOMPARE(topOf(image, 8 + 10), 242 - 68);
    QCOMPARE(topOf(image, 8 + 294 + 10), 242 - 136);
    QCOMPARE(topOf(image, 8 + 589 + 10), 242 - 205);
    QCOMPARE(qAlpha(image.pixel(5, 100)), 0); // transparent outside the plot

    // Eight channels: bars from 8 + i * 884 / 8, a one-pixel gap between.
    image = ServiceTestResultDialog::renderHistogram(QString(), entries({5, 5, 5, 5, 5, 5, 5, 5}), Limits(), false);
    // 884 / 8 is 110.5, so the starts are cut to whole pixels and lie 110 and 111 apart in turn. A
    // fixed bar width would drift away from them.
    const int starts[] = {8, 118, 229, 339, 450, 560, 671, 781};
    for (int i = 0; i < 8; ++i) {
        QVERIFY2(topOf(image, starts[i]) >= 0, qPrintable(QString::number(starts[i])));
        // The column just left of a start must hold no green: it is the gap after the bar before,
        // or for the first bar the margin of the plot.
        QCOMPARE(topOf(image, starts[i] - 1), -1);
    }

    // A window from 5 to 40 over values up to 30: scale 42, dashed lines at
    // y 217 and 41; a failed and a waived channel in their colours.
    Limits window;
    // The upper end of the window lies above the largest value and sets the scale: 42 for 40,
    // where 30 alone gave 31. The lines then fall at 242 - 5 * 212 / 42 = 217 and 242 - 40 * 212 /
    // 42 = 41, again with the height cut to whole pixels.
    window.hasWindow = true;
    window.windowMin = 5;
    window.windowMax = 40;
    QList<Entry> list = entries({30, 20, 10});
    list[1].passed = false;
    list[2].passed = false;
    // A waived channel is still a failed one: passed stays false and the flag changes the colour
    // from red to orange.
    list[2].waived = true;
    image = ServiceTestResultDialog::renderHistogram("Case", list, window, true);
    // The line is dashed, so one fixed pixel might fall into a gap. Searching 300 columns of the
    // row finds a dash wherever the pattern begins.
    const auto dashedAt = [&image](int y) {
        for (int x = 300; x < 600; ++x)
            if (QColor(image.pixel(x, y)) == QColor("#ff732d") && qAlpha(image.pixel(x, y)) == 255)
                return true;
        return false;
    };
    QVERIFY(dashedAt(217));
    QVERIFY(dashedAt(41));
    // Row 240 is two pixels above the base line and so inside a bar of nearly any height. Column
    // 400 belongs to the second bar (302 to 597) and column 700 to the third.
    QCOMPARE(QColor(image.pixel(400, 240)), QColor("#ff5555"));
    QCOMPARE(QColor(image.pixel(700, 240)), QColor("#ff9800"));
}

void TestServiceTestResults::testHtml()
{
    ServiceTestFixture f;
    KitFixture kit;
    // One case with a passed, a waived and a failed channel, whose indices have gaps so that a
    // number taken from the position would show. The second case has neither window nor channels.
    const QByteArray report = R"({"cases":[{"label":"Gain <A>","window":{"min":0,"max":100},
        "channels":[{"index":0,"value":50,"passed":true},{"index":7,"value":120,"passed":false,"waived":true},
                    {"index":12,"value":130,"passed":false}]},{"label":"Note only"}]})";
    // Of the three artifacts the two names ending in -report.json are reports; "b-report.json"
    // holds valid JSON that is an array, which leads to the message checked at the end. "x.txt" is
    // named but not written.
    f.writeBundle("last",
                  QJsonObject{{"tests",
                               QJsonArray{ServiceTestFixture::test(
                                   "a", 3,
                                   {{"stderr", "bad & worse"},
                                    {"artifacts", QJsonArray{"x.txt", "a-report.json", "b-report.json"}}})}}},
                  {{"a-report.json", report}, {"b-report.json", "[1]"}});
    ServiceTestResultDialog dialog(&kit.window);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    QTextDocument document;
    // The 4 becomes the first number in the histogram names, which keeps the images of several
    // tests apart in one document; the second number is the case. 620 is the width the images are
    // shown at.
    const QString html = dialog.buildTestHtml(&document, dialog.results().first(), 4, 620, true);
    QVERIFY(html.startsWith("<div style=\"white-space:pre; font-family:monospace; font-size:7pt;\">"
                            "Command:  run-a\nVerdict:  FAIL (exit code 3, 1200 ms)\n\noutput of a\n"));
    // The height follows from the 900x262 image: 620 * 262 / 900 = 180, cut to a whole number.
    QVERIFY(html.contains("<img src=\"svc-hist-4-0\" width=\"620\" height=\"180\">\n"));
    // The index is padded to three places so that the lines align: two blanks before 7, one before
    // 12.
    QVERIFY(html.contains("<span style=\"color:#ff9800;\">  7: 120 FAILED (waived)</span>\n"));
    QVERIFY(html.contains("<span style=\"color:#ff5555;\"> 12: 130 FAILED</span>\n"));
    // A case without channels is reduced to its label: no image and no channel lines.
    QVERIFY(html.contains("<b>Note only</b>\n\n"));
    // The error output closes the text, in red and with its "&" escaped; unescaped output could be
    // taken for markup.
    QVERIFY(html.endsWith("<div style=\"white-space:pre-wrap; font-family:monospace; font-size:7pt; "
                          "color:#ff5555;\">bad &amp; worse</div>"));
    // The img tag holds nothing but a name, so building the text must also store the picture in
    // the same document under that name. Text put into another document would show no histogram.
    QVERIFY(!document.resource(QTextDocument::ImageResource, QUrl("svc-hist-4-0")).value<QImage>().isNull());
    // A report that is not an object says so in place of its cases.
    QCOMPARE(dialog.formatReport(&document, "[1]", 0, 0, false),
             QString("(could not read the test report: no error occurred)"));
}

void TestServiceTestResults::dialogSelectsTheFirstFailureAndShowsImages()
{
    ServiceTestFixture f;
    KitFixture kit;
    kit.show();
    // The second test mixes an image in a subfolder, one beside the summary, and "C.BMP", which
    // the figures for the strip below leave out. The third names a file that is not in the bundle.
    f.writeBundle(
        "last",
        QJsonObject{
            {"tests",
             QJsonArray{ServiceTestFixture::test("one", 0, {{"artifacts", QJsonArray{"a.bmp"}}}),
                        ServiceTestFixture::test("two", 1, {{"artifacts", QJsonArray{"img/b.bmp", "c.bmp", "C.BMP"}}}),
                        ServiceTestFixture::test("three", 0, {{"artifacts", QJsonArray{"gone.bmp"}}})}}},
        {{"a.bmp", bmp(100, 50, Qt::red)},
         {"img/b.bmp", bmp(100, 50, Qt::green)},
         {"c.bmp", bmp(200, 80, Qt::blue)},
         {"C.BMP", bmp(10, 10, Qt::blue)}});
    ServiceTestResultDialog* dialog = new ServiceTestResultDialog(&kit.window);
    dialog->show();
    QStringList labels;
    for (QLabel* label : dialog->findChildren<QLabel*>())
        labels << label->text();
    // The missing image of the third test does not make it a failure; the count comes from the
    // verdicts.
    QVERIFY(labels.contains("1 of 3 tests failed"));
    QCOMPARE(dialog->testList()->currentRow(), 1);
    // Two images side by side with captions: 100 + 8 + 200 wide, shown 512 wide.
    QVERIFY(dialog->imageStrip()->isVisible());
    const QPixmap strip = dialog->imageStrip()->pixmap(Qt::ReturnByValue);
    QCOMPARE(strip.width(), 512);
    // 308 pixels of images scaled to 512 make the taller one 80 * 512 / 308 = 132 high. The strip
    // has to be higher than that, because the captions need room too.
    QVERIFY(strip.height() > 80 * 512 / 308);
    QVERIFY(dialog->details()->toPlainText().contains("Verdict:  FAIL (exit code 1, 1200 ms)"));
    // One image: no caption.
    QTest::keyClick(dialog->testList(), Qt::Key_Up);
    QCOMPARE(dialog->testList()->currentRow(), 0);
    // 100x50 scaled to 512 wide is exactly 256 high, so nothing is left over for a caption.
    QCOMPARE(dialog->imageStrip()->pixmap(Qt::ReturnByValue).size(), QSize(512, 256));
    // The only image is missing: no strip.
    dialog->testList()->setCurrentRow(2);
    // isHidden() asks whether the strip itself was hidden, while isVisible() would also be false
    // if a parent were not shown.
    QVERIFY(dialog->imageStrip()->isHidden());
    // The export follows the stick.
    QVERIFY(dialog->exportButton()->isEnabled());
    // The button must follow the stick while the dialog is open, in both directions, without
    // building the dialog again.
    f.services.setUsbAttached(false);
    QVERIFY(!dialog->exportButton()->isEnabled());
    f.services.setUsbAttached(true);
    QVERIFY(dialog->exportButton()->isEnabled());
    dialog->close();
}

// The channel test's report exactly as kestrin writes it on the simulated
// board becomes the cases of the test, one histogram per case.
void TestServiceTestResults::kestrinReportRendersAsCases()
{
    ServiceTestFixture f;
    KitFixture kit;
    f.root.writeFile("/etc/quellmar-sim/scenario", "clock=virtual\n");
    // The program writes its report to /tmp below the root, and the folder has to exist before it
    // runs.
    QDir().mkpath(f.root.file("/tmp"));
    const ProgramRun run = f.root.runProgram(KESTRIN_BINARY, {"-c", "-j"});
    QVERIFY2(run.exitCode == 0, run.out + run.err);
    const QByteArray report = f.root.readFile("/tmp/fe-channel-report.json");
    QVERIFY(report.startsWith("{\"test\":\"Channel Test\""));
    // The bytes go into the bundle unchanged, so a change in the format kestrin writes shows up
    // here and not just in a report made up by hand.
    f.writeBundle("last",
                  QJsonObject{{"tests",
                               QJsonArray{ServiceTestFixture::test(
                                   "fe-channel", 0, {{"artifacts", QJsonArray{"fe-channel-report.json"}}})}}},
                  {{"fe-channel-report.json", report}});
    ServiceTestResultDialog dialog(&kit.window);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    const QString text = dialog.details()->toPlainText();
    QVERIFY(!text.contains("could not read"));
    QTextDocument* document = dialog.details()->document();
    // The first number of the name is the row of the test, here 0, and the second the case. A case
    // that was not rendered gives a null image of size 0x0 and fails the comparison.
    for (int c = 0; c < 3; ++c) {
        const QImage histogram =
            document->resource(QTextDocument::ImageResource, QUrl(QString("svc-hist-0-%1").arg(c))).value<QImage>();
        QCOMPARE(histogram.size(), QSize(900, 262));
    }
}

void TestServiceTestResults::exportWritesJsonAndPdf()
{
    ServiceTestFixture f;
    KitFixture kit;
    kit.show();
    // The registry reads "serial" once, when it is made.
    Settings::Environment environment;
    environment.modelId = [] { return QStringLiteral("PRO"); };
    environment.bootVariable = [](const QString& name) {
        // The serial holds a slash and a blank, which are dropped from the file names, while the
        // hyphen stays: "AB-12/34 C" becomes "AB-1234C".
        return name == "serial" ? QStringLiteral("AB-12/34 C") : QStringLiteral("N/A");
    };
    // Assigning the new object destroys the old one, so the global pointer is cleared first and
    // would otherwise point at freed settings for a moment.
    Settings::setInstance(nullptr);
    f.settings = std::make_unique<Settings>(environment);
    Settings::setInstance(f.settings.get());
    // The second test names one artifact of each kind: a report, JSON in a subfolder, JSON that is
    // missing, an image wider than the histograms, and plain text.
    f.writeBundle(
        "last",
        QJsonObject{{"startedAt", "2024-05-01T10:20:30"},
                    {"maintenanceVersion", "m-1.2"},
                    {"tests",
                     QJsonArray{ServiceTestFixture::test("a", 0),
                                ServiceTestFixture::test("b", 2,
                                                         {{"artifacts",
                                                           QJsonArray{"b-report.json", "logs/extra.json",
                                                                      "missing.json", "shot.bmp", "note.txt"}}})}}},
        {{"b-report.json", R"({"cases":[{"label":"Gain","channels":[{"index":0,"value":3,"passed":true}]}]})"},
         {"logs/extra.json", "{\"k\": 1}"},
         {"shot.bmp", bmp(1000, 500, Qt::gray)},
         {"note.txt", "text"}});
    Watchdog watchdog(60000);
    BoxAnswerer answerer;
    LogCapture log;
    QPointer<ServiceTestResultDialog> dialog = new ServiceTestResultDialog(&kit.window);
    dialog->show();
    dialog->exportButton()->setFocus();
    QTest::keyClick(dialog->exportButton(), Qt::Key_Return);
    // The time part comes from startedAt and not from the clock, so exporting the same run again
    // meets the same two names.
    const QString json = f.stickFile("service-test-run-AB-1234C-20240501-102030.json");
    const QString pdf = f.stickFile("service-test-run-AB-1234C-20240501-102030.pdf");
    QTRY_VERIFY(answerer.saw("Export Complete"));
    // Named as the device names them, not below the test's root.
    QVERIFY2(answerer.saw("Results exported to\n" + Quellmar::devicePath(json) + "\n" + Quellmar::devicePath(pdf)),
             qPrintable(answerer.seen.join("\n--\n")));
    const QJsonObject exported = QJsonDocument::fromJson(f.readStick(QFileInfo(json).fileName())).object();
    QCOMPARE(exported["maintenanceVersion"].toString(), QString("m-1.2"));
    const QJsonObject b = exported["tests"].toArray()[1].toObject();
    // A JSON artifact is embedded in its test as an object under its bare file name:
    // "logs/extra.json" becomes the key "extra.json".
    QCOMPARE(b["extra.json"].toObject()["k"].toInt(), 1);
    QCOMPARE(b["b-report.json"].toObject()["cases"].toArray().size(), 1);
    // A missing file is logged and skipped and does not fail the export; a text file is not
    // embedded.
    QVERIFY(!b.contains("missing.json") && !b.contains("note.txt"));
    QVERIFY(log.mentions("report artifact not found, not embedded: /home/dunlith/service-test/last/missing.json"));
    const QString text = pdfText(pdf);
    QVERIFY2(text.contains("Service Test Report") && text.contains("1 of 2 tests failed"), qPrintable(text));
    QVERIFY(text.contains("Maintenance Version:") && text.contains("m-1.2"));
    QVERIFY(text.contains("Ran b - FAIL") || text.contains("Test b - FAIL") || text.contains("b - FAIL"));
    // A second export replaces both files.
    QFile::resize(json, 3);
    // The box of the first export is forgotten here, or the wait below would be satisfied before
    // the second one had run. The file cut to three bytes shows whether it was written afresh.
    answerer.seen.clear();
    dialog->exportButton()->click();
    QTRY_VERIFY(answerer.saw("Export Complete"));
    QVERIFY(QFileInfo(json).size() > 3);
    dialog->close();
}

void TestServiceTestResults::exportNamesAndNoStick()
{
    // "N/A" counts as no serial, and its hyphen goes with it. The next check gets the same name
    // from a serial that has no usable character left.
    QCOMPARE(ServiceTestResultDialog::exportBaseName("N/A", "2024-05-01T10:20:30"),
             QString("service-test-run-20240501-102030"));
    QCOMPARE(ServiceTestResultDialog::exportBaseName("//  ", "2024-05-01T10:20:30"),
             QString("service-test-run-20240501-102030"));
    // A start time that cannot be parsed is replaced by the current one. The check stops at the
    // date because the seconds move on between the two calls.
    QVERIFY(ServiceTestResultDialog::exportBaseName("S1", "not a time")
                .startsWith("service-test-run-S1-" + QDate::currentDate().toString("yyyyMMdd")));
    ServiceTestFixture f;
    KitFixture kit;
    f.writeBundle("last", QJsonObject{{"tests", QJsonArray{ServiceTestFixture::test("a", 0)}}});
    f.attachStick(false);
    Watchdog watchdog(20000);
    BoxAnswerer answerer;
    ServiceTestResultDialog dialog(&kit.window);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    QVERIFY(!dialog.exportButton()->isEnabled());
    // A click on a disabled button does nothing, so the handler is called directly to reach its
    // own check for a stick.
    dialog.handleExportButtonClicked();
    QVERIFY(answerer.saw("No USB drive found.\nPlug a USB drive into the unit and try again."));
}

// A stick without room for the results: the export says the results file
// failed instead of reporting a cut-off file as exported.
void TestServiceTestResults::fullStickIsAFailedExport()
{
    QUELLMAR_REQUIRE_PEER(m_Namespace, "no mount namespace");
    ServiceTestFixture f;
    KitFixture kit;
    kit.show();
    // 200000 characters of output cannot fit on the 64k file system mounted below, so writing the
    // JSON has to fail partway.
    QString big(200000, 'x');
    f.writeBundle("last",
                  QJsonObject{{"startedAt", "2024-05-01T10:20:30"},
                              {"tests", QJsonArray{ServiceTestFixture::test("a", 0, {{"stdout", big}})}}});
    QVERIFY(mount("tmpfs", QFile::encodeName(f.stick).constData(), "tmpfs", 0, "size=64k") == 0);
    Watchdog watchdog(60000);
    BoxAnswerer answerer;
    LogCapture log;
    auto* dialog = new ServiceTestResultDialog(&kit.window);
    dialog->show();
    dialog->exportButton()->click();
    QTRY_VERIFY(answerer.saw("Export"));
    // The wait above matches any box that speaks of an export, a failure included. Here both
    // milder outcomes are ruled out: without the results file the export is neither complete nor
    // incomplete.
    QVERIFY2(!answerer.saw("Export Complete") && !answerer.saw("Export Incomplete"),
             qPrintable(answerer.seen.join('\n')));
    QVERIFY(log.mentions("failed to write result json to " + f.stick));
    // The cut-off file must not stay on the stick, where it could be taken for a real result.
    QVERIFY(!QFileInfo::exists(f.stickFile("service-test-run-QYR-0042-20240501-102030.json")));
    dialog->close();
    // Unmounting fails while a file on it is open, so this also shows that the failed export has
    // closed what it opened. It has to happen before the fixture goes away.
    QVERIFY(umount(QFile::encodeName(f.stick).constData()) == 0);
}

// Names that are absolute, hold "..", or lead through a link to a file
// outside the bundle are never read: not embedded, not shown.
void TestServiceTestResults::artifactsCannotLeaveTheBundle()
{
    ServiceTestFixture f;
    KitFixture kit;
    kit.show();
    // The files outside the bundle really exist, one folder above "last". A name that is left out
    // below was therefore refused and not simply missing.
    f.root.writeFile("/home/dunlith/service-test/secret.json", "{\"secret\": 1}");
    f.root.writeFile("/home/dunlith/service-test/outside.bmp", bmp(20, 20, Qt::red));
    const QString outside = f.root.file("/home/dunlith/service-test/secret.json");
    // Two names climb out directly, one is absolute, one climbs after first entering "sub", and
    // "link.json" looks harmless until the link is followed. "ok.json" is the counterpart that has
    // to be accepted.
    const QString bundle = f.writeBundle(
        "last",
        QJsonObject{
            {"tests",
             QJsonArray{ServiceTestFixture::test("a", 1,
                                                 {{"artifacts",
                                                   QJsonArray{"../secret.json", outside, "link.json", "../outside.bmp",
                                                              "sub/../../secret-report.json", "ok.json"}}})}}},
        {{"ok.json", "{\"fine\": true}"}});
    QVERIFY(QFile::link(outside, bundle + "/link.json"));
    // The name ends in -report.json, so its case label would appear in the details if the file
    // were read. It must be in place before the dialog is built.
    f.root.writeFile("/home/dunlith/service-test/secret-report.json", R"({"cases":[{"label":"LEAK"}]})");
    Watchdog watchdog(60000);
    BoxAnswerer answerer;
    auto* dialog = new ServiceTestResultDialog(&kit.window);
    dialog->show();
    QVERIFY(!dialog->details()->toPlainText().contains("LEAK"));
    QVERIFY(dialog->imageStrip()->isHidden());
    dialog->exportButton()->click();
    QTRY_VERIFY(answerer.saw("Export Complete"));
    QStringList names = QDir(f.stick).entryList({"*.json"});
    QCOMPARE(names.size(), 1);
    const QJsonObject test =
        QJsonDocument::fromJson(f.readStick(names.first())).object()["tests"].toArray()[0].toObject();
    // Shows that embedding works in this export, without which the absences checked next would
    // mean nothing.
    QVERIFY(test.contains("ok.json"));
    // Embedded files are keyed by their bare name, so this one check covers both the climbing and
    // the absolute path to the file.
    QVERIFY(!test.contains("secret.json"));
    QVERIFY(!test.contains("link.json"));
    QVERIFY(!test.contains("secret-report.json"));
    dialog->close();
}

QUELLMAR_PEER_TEST_MAIN(TestServiceTestResults)
#include "tst_servicetestresults.moc"
