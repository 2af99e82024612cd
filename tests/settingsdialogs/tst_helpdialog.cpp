// The help viewer on pages of the test's own below a temporary root: which
// files are pages and in which order, their titles, the include step, the
// pictures (keypad artwork with keys lit, raster pictures scaled, cropped
// and outlined), the controls of both variants and the error pages; and
// the shipped pages of both variants, every include and picture resolved.
#include "KitFixture.h"
#include "LogCapture.h"
#include "TestRoot.h"
#include "WindowKeys.h"

#include "input/BaseComboBox.h"
#include "input/Notices.h"
#include "models/QyrLiteModel.h"
#include "models/QyrProModel.h"
#include "settingsdialogs/HelpDialog.h"
#include "settingsdialogs/SettingsDialogServices.h"
#include "widgets/KeypadButtons.h"
#include "widgets/KitResources.h"

#include <QBuffer>
#include <QDirIterator>
#include <QImage>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

#include <memory>

namespace {

// Resource directory as an absolute path. The fixture's paths begin with it and go through
// root.file or root.writeFile, which place them below the temporary root.
const QString c_Res = QStringLiteral("/usr/share/quellmar/resources");

// Artwork of 300 by 100 with one key, F1, whose ring is hidden until lit.
const QByteArray c_Keypad =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 300 100\">\n"
    "<rect x=\"0\" y=\"0\" width=\"300\" height=\"100\" fill=\"#000000\"/>\n"
    "<g style=\"display:none\"><rect id=\"hl-F1\" x=\"10\" y=\"10\" width=\"80\" height=\"80\" fill=\"#ff0000\"/></g>\n"
    "</svg>\n";

// The regions belong to the key help/pic.png alone, in that spelling. Three of them hold awkward
// numbers: half starts at the fraction 10.5, huge has x + width = 4294966000, beyond the int
// maximum 2147483647, and far uses doubles no int can hold.
const QByteArray c_Emphasis = "// regions of the test pictures\n"
                              "{ \"emphasis\": { \"help/pic.png\": {\n"
                              "    \"power\": { \"x\": 10, \"y\": 10, \"width\": 20, \"height\": 20 },\n"
                              "    \"screen\": { \"x\": 100, \"y\": 100, \"width\": 200, \"height\": 150, \"color\": "
                              "\"#00ff00\", \"lineWidth\": 1.5 },\n"
                              "    \"half\": { \"x\": 10.5, \"y\": 0, \"width\": 50, \"height\": 50 },\n"
                              "    \"huge\": { \"x\": 2147483000, \"y\": 2147483000, \"width\": 2147483000, "
                              "\"height\": 2147483000 },\n"
                              "    \"far\": { \"x\": -1e300, \"y\": 10, \"width\": 1e308, \"height\": 20 } } } }\n";

// Gives one flat colour without transparency as encoded PNG bytes, so a pixel of another colour in
// a result must have been drawn by the dialog. The default blue is what the outline checks compare
// with.
QByteArray png(int width, int height, QColor colour = Qt::blue)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A root with the emphasis file, the artwork, a picture and pages of the
// variant, and the variant handed to the dialogs.
struct Help {
    // Puts the variant and the files in place before a dialog exists, since the dialog reads them
    // as it opens. Pass emphasis as false for a root without the emphasis file.
    explicit Help(bool pro, bool emphasis = true)
    {
        if (pro)
            model = std::make_unique<QyrProModel>();
        else
            model = std::make_unique<QyrLiteModel>();
        // The services get a plain pointer while the unique_ptr keeps ownership. The model is
        // declared before the services below, so it is destroyed after them.
        services.setModel(model.get());
        SettingsDialogServices::setInstance(&services);
        // The test's own pages alone: the root comes with the shipped ones.
        QDir(root.file(c_Res + "/help")).removeRecursively();
        // Removed in either case, so that emphasis == false really means no file and not the one
        // that came with the root.
        QFile::remove(root.file(c_Res + "/json/help_emphasis.jsonc"));
        if (emphasis)
            root.writeFile(c_Res + "/json/help_emphasis.jsonc", c_Emphasis);
        root.writeFile(c_Res + "/help/keys.svg", c_Keypad);
        root.writeFile(c_Res + "/help/pic.png", png(400, 400));
        // The same picture under a name that differs only in case, for the row with capitals. The
        // emphasis data has no key for this spelling.
        root.writeFile(c_Res + "/help/pic.PNG", png(400, 400));
        kit.show();
    }
    // The dialog goes first, while the services instance is still set and its parent window still
    // exists. The static instance must not outlive the member it points to.
    ~Help()
    {
        delete dialog;
        SettingsDialogServices::setInstance(nullptr);
    }
    // Depends on the variant's model, so it is usable only once the constructor has chosen one.
    QString dir() const { return c_Res + "/help/pages/" + model->getResourceDirName() + "/"; }
    void page(const QString& name, const QByteArray& html) { root.writeFile(dir() + name, html); }
    // Fragments lie in one directory for both variants. The name may hold a subdirectory, as
    // sub/part.html does.
    void fragment(const QString& name, const QByteArray& html)
    {
        root.writeFile(c_Res + "/help/pages/shared/" + name, html);
    }
    // Write the pages and fragments before this call: the dialog lists the pages and works out the
    // first one as it opens. Meant to be called once per Help, since only the last dialog is
    // remembered.
    HelpDialog* open()
    {
        dialog = new HelpDialog(&kit.window);
        dialog->show();
        return dialog;
    }
    KitFixture kit;
    TestRoot root;
    std::unique_ptr<BaseModel> model;
    SettingsDialogServices services;
    // Turns null if the dialog is deleted elsewhere, for instance after it closes, and the delete
    // in the destructor then does nothing.
    QPointer<HelpDialog> dialog;
};

// The shipped emphasis file and pages in place of the test's own.
void installShippedHelp(Help& help)
{
    const QString shipped = TestRoot::stagedResources() + QStringLiteral("/help");
    // Walks the subdirectories too, so pages, shared fragments and pictures are all copied.
    QDirIterator it(shipped, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QFile source(file);
        // QVERIFY returns from the function it stands in, which is why this helper returns void.
        // It ends the helper and not the calling test.
        QVERIFY(source.open(QIODevice::ReadOnly));
        help.root.writeFile(c_Res + "/help" + file.mid(shipped.size()), source.readAll());
    }
    QFile emphasis(TestRoot::stagedResources() + QStringLiteral("/json/help_emphasis.jsonc"));
    QVERIFY(emphasis.open(QIODevice::ReadOnly));
    // Replaces the test regions the fixture wrote, since the shipped pages refer to regions of
    // their own file.
    help.root.writeFile(c_Res + "/json/help_emphasis.jsonc", emphasis.readAll());
}

// Reads picture n from the browser's document under the name the dialog wrote into the page. The
// number counts over the whole dialog, not per page. A value that is no pixmap comes back as a
// null image.
QImage resource(HelpDialog* dialog, int n)
{
    return dialog->browser()
        ->document()
        ->resource(QTextDocument::ImageResource, QUrl(QString("help-image-%1").arg(n)))
        .value<QPixmap>()
        .toImage();
}

} // namespace

// Tests that need a dialog build their own Help, so pages, log and picture counter start afresh in
// each. A slot ending in _data supplies the rows for the slot of the same name.
class TestHelpDialog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { initKitResources(); }
    void pageTitles_data();
    void pageTitles();
    void pagesInFileNameOrder();
    void includesOneLevelDeep();
    void keypadArtworkLightsNamedKeys();
    void rasterPicturesScaleCropAndOutline_data();
    void rasterPicturesScaleCropAndOutline();
    void imagesResolvedOncePerPage();
    void proSoftKeys();
    void freezeOnTheBarLeavesTheHelp();
    void liteButtonsAndKeys();
    void errorPages_data();
    void errorPages();
    void shippedPagesResolve_data();
    void shippedPagesResolve();
    void shippedPagesDescribeTheVariantsKeys_data();
    void shippedPagesDescribeTheVariantsKeys();
    void opensWithItsFocusMarked_data();
    void opensWithItsFocusMarked();
};

// A title element with text wins; otherwise the title is made from the file name. The rows fix the
// details of both ways.
void TestHelpDialog::pageTitles_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("title");
    // The tag is found in capitals and with an attribute. Outer blanks are trimmed, the double
    // blank inside is kept.
    QTest::newRow("title element") << "<TITLE id=t>  Scanning  basics </TITLE>"
                                   << "x.htm"
                                   << "Scanning  basics";
    QTest::newRow("first of two") << "<title>One</title><title>Two</title>"
                                  << "x.htm"
                                  << "One";
    // A title of blanks counts as none. From the file name, the leading number with its underscore
    // goes, the other underscore becomes a blank and each word gets a capital.
    QTest::newRow("empty title") << "<title> </title>"
                                 << "02_getting_started.html"
                                 << "Getting Started";
    // A hyphen after the leading number is dropped just as an underscore is.
    QTest::newRow("hyphen and blank") << ""
                                      << "10-battery care.htm"
                                      << "Battery Care";
    // Only the separator after the number is removed. The later hyphen stays and does not start a
    // new word, so "lock" keeps its small letter.
    QTest::newRow("inner hyphen stays") << ""
                                        << "05_key-lock.htm"
                                        << "Key-lock";
    QTest::newRow("last extension only") << ""
                                         << "quick.start.htm"
                                         << "Quick.start";
    // Nothing is left once the number is gone, and the title is then empty rather than the number.
    QTest::newRow("digits only") << ""
                                 << "07.htm"
                                 << "";
}

void TestHelpDialog::pageTitles()
{
    QFETCH(QString, html);
    QFETCH(QString, file);
    QFETCH(QString, title);
    // Called on the class with the page's text and file name, so neither a Help fixture nor a file
    // is needed.
    QCOMPARE(HelpDialog::getPageTitle(html, file), title);
}

void TestHelpDialog::pagesInFileNameOrder()
{
    Help help(true);
    // Written out of order on purpose. The extension .HTML counts in capitals too, while notes.txt
    // is no page.
    for (const char* name : {"10_care.htm", "01_intro.htm", "02_keys.HTML", "2_keys.htm", "Z.htm", "notes.txt"})
        help.page(name, QByteArray("<p>") + name + "</p>");
    // A directory whose name looks like a page must not be listed.
    QDir().mkpath(help.root.file(help.dir() + "pics.htm"));
    HelpDialog* dialog = help.open();
    QStringList topics;
    for (int i = 0; i < dialog->topicCombo()->count(); ++i)
        topics << dialog->topicCombo()->itemText(i);
    // Names sort as text, not by number: 10_care comes before 2_keys because "1" sorts before "2".
    // Two pages may share the title Keys and both stay in the list.
    QCOMPARE(topics, (QStringList{"Intro", "Keys", "Care", "Keys", "Z"}));
    QCOMPARE(dialog->pageCount(), 5);
    // Only the first page has been worked out.
    QVERIFY(dialog->isPageProcessed(0));
    // Pages are worked out when first shown, so tests that look at later pages have to navigate to
    // them first.
    QVERIFY(!dialog->isPageProcessed(1));
}

void TestHelpDialog::includesOneLevelDeep()
{
    Help help(true);
    // The footer names itself: if includes were followed inside fragments, this one would never
    // end.
    help.fragment("footer.html", "<p>FOOT {{INCLUDE:footer.html}}</p>");
    help.fragment("sub/part.html", "<p>PART</p>");
    // Four cases in one page: blanks around the name, the keyword in small letters, a fragment in
    // a subdirectory and a fragment that does not exist.
    help.page("01.htm",
              "A{{INCLUDE: footer.html }}B{{include:footer.html}}C{{INCLUDE:sub/part.html}}"
              "D{{INCLUDE:x.htm}}E");
    // Must exist before open(), which already works out the first page and logs its problems.
    LogCapture log;
    HelpDialog* dialog = help.open();
    const QString page = dialog->pageText(0);
    // The footer's inner include stays as text, and so does the one in small letters. The missing
    // fragment leaves a red line in its place and the text after it goes on.
    QCOMPARE(page,
             QString("A<p>FOOT {{INCLUDE:footer.html}}</p>B{{include:footer.html}}C<p>PART</p>D"
                     "<p style=\"color:red\">MISSING INCLUDE: x.htm</p>E"));
    QCOMPARE(log.messagesAt(qlog::error).filter("Help include not found: ").size(), 1);
}

void TestHelpDialog::keypadArtworkLightsNamedKeys()
{
    Help help(true);
    // The artwork has no element for Freeze, which must not keep F1 from being lit. The blank
    // after the comma is not part of the key's name.
    help.page("01.htm", "<img src=\"help/keys.svg#F1, Freeze\" height=\"100\"><img src=\"help/keys.svg\">");
    HelpDialog* dialog = help.open();
    const QImage lit = resource(dialog, 0);
    const QImage plain = resource(dialog, 1);
    QCOMPARE(lit.size(), QSize(300, 100));
    QCOMPARE(plain.size(), QSize(300, 100));
    // The point lies inside the ring's rectangle, which spans 10 to 90 both ways. Unlit, the
    // ring's group is hidden and the black background shows; the plain picture also proves that
    // lighting one copy leaves the other alone.
    QCOMPARE(QColor(lit.pixel(50, 50)), QColor(Qt::red));
    QCOMPARE(QColor(plain.pixel(50, 50)), QColor(Qt::black));
    // The key list goes from the address while the tag's other attributes stay.
    QVERIFY(dialog->pageText(0).contains("<img src=\"help-image-0\" height=\"100\">"));
}

void TestHelpDialog::rasterPicturesScaleCropAndOutline_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("rewritten"); // "" : not checked
    QTest::addColumn<QString>("logged"); // "" : nothing logged at warning or above
    QTest::addColumn<QPoint>("red"); // an outlined pixel of the result; (-1,-1): none
    // A 400 by 400 picture fitted into 200 by 100 keeps its shape, so the smaller side decides:
    // 100 by 100. The tag is rewritten with the real size, its own capitals kept.
    QTest::newRow("capitals, fitted") << "<IMG SRC=\"help/pic.PNG\" WIDTH=\"200\" height=\"100\">" << QSize(100, 100)
                                      << "<IMG SRC=\"help-image-0\" width=\"100\" height=\"100\">"
                                      << "" << QPoint(-1, -1);
    // Without a height there is no box to fit into: the picture keeps 400 by 400 and the width in
    // the tag is corrected to 400.
    QTest::newRow("width only: stored size")
        << "<img src=\"help/pic.png\" width=\"200\">" << QSize(400, 400) << "<img src=\"help-image-0\" width=\"400\">"
        << "" << QPoint(-1, -1);
    // With the width taken as 0 there is again no box, so the height of 10 has no effect either
    // and both attributes become 400.
    QTest::newRow("percent counts as 0") << "<img src=\"help/pic.png\" width=\"50%\" height=\"10\">" << QSize(400, 400)
                                         << "<img src=\"help-image-0\" width=\"400\" height=\"400\">"
                                         << "" << QPoint(-1, -1);
    QTest::newRow("crop of numbers") << "<img src=\"help/pic.png#crop:10,20,300,200\">" << QSize(300, 200) << ""
                                     << "" << QPoint(-1, -1);
    // A malformed crop is logged and skipped, leaving the whole picture.
    QTest::newRow("crop of three numbers")
        << "<img src=\"help/pic.png#crop:10,20,300\">" << QSize(400, 400) << ""
        << "Help crop spec is not \"x,y,w,h\": help/pic.png / 10,20,300" << QPoint(-1, -1);
    // The crop is cut to the picture: from 300 only 100 of the 500 pixels remain before the edge
    // at 400, both ways.
    QTest::newRow("crop beyond the edge") << "<img src=\"help/pic.png#crop:300,300,500,500\">" << QSize(100, 100) << ""
                                          << "" << QPoint(-1, -1);
    // A crop that shares no pixel with the picture is ignored without a log line, rather than
    // giving an empty picture.
    QTest::newRow("crop outside") << "<img src=\"help/pic.png#crop:500,500,10,10\">" << QSize(400, 400) << ""
                                  << "" << QPoint(-1, -1);
    // Corners near INT_MAX: kept to the image, nothing overflows.
    QTest::newRow("crop near INT_MAX") << "<img src=\"help/pic.png#crop:2147483000,10,2147483000,2147483000\">"
                                       << QSize(400, 400) << ""
                                       << "" << QPoint(-1, -1);
    QTest::newRow("crop to a region near INT_MAX") << "<img src=\"help/pic.png#crop:huge\">" << QSize(400, 400) << ""
                                                   << "" << QPoint(-1, -1);
    QTest::newRow("outline near INT_MAX and far off") << "<img src=\"help/pic.png#huge,far\">" << QSize(400, 400) << ""
                                                      << "" << QPoint(-1, -1);
    // The region runs from 10 to 30 both ways, so (10, 20) lies on the middle of its left edge.
    QTest::newRow("outline only") << "<img src=\"help/pic.png#power\">" << QSize(400, 400) << ""
                                  << "" << QPoint(10, 20);
    QTest::newRow("crop to a region, no outline") << "<img src=\"help/pic.png#crop:power\">" << QSize(20, 20) << ""
                                                  << "" << QPoint(-1, -1);
    // The part before the bar is the crop, the part after it the regions to outline. The result
    // has the size of the screen region, 200 by 150.
    QTest::newRow("outline then crop") << "<img src=\"help/pic.png#crop:screen|power,screen\">" << QSize(200, 150) << ""
                                       << "" << QPoint(-1, -1);
    // Starting at 10.5 with a width of 50, the region would touch 51 columns if it were widened to
    // whole pixels. The expected 50 shows that it is not.
    QTest::newRow("region crop uses whole numbers") << "<img src=\"help/pic.png#crop:half\">" << QSize(50, 50) << ""
                                                    << "" << QPoint(-1, -1);
    // The prefix must follow the # directly. With a blank before it the whole text is looked up as
    // a region name, blank included, hence the two blanks in the message.
    QTest::newRow("space before crop") << "<img src=\"help/pic.png# crop:power\">" << QSize(400, 400) << ""
                                       << "Help emphasis region not found: help/pic.png /  crop:power"
                                       << QPoint(-1, -1);
    // An unknown name is logged and passed over; the names after it are still outlined.
    QTest::newRow("unknown region") << "<img src=\"help/pic.png#nothere,power\">" << QSize(400, 400) << ""
                                    << "Help emphasis region not found: help/pic.png / nothere" << QPoint(10, 20);
}

void TestHelpDialog::rasterPicturesScaleCropAndOutline()
{
    QFETCH(QString, tag);
    QFETCH(QSize, size);
    QFETCH(QString, rewritten);
    QFETCH(QString, logged);
    QFETCH(QPoint, red);
    Help help(true);
    help.page("01.htm", tag.toUtf8());
    // Captured from before the dialog opens, because the picture is worked out and its warnings
    // are logged during open().
    LogCapture log;
    HelpDialog* dialog = help.open();
    const QImage image = resource(dialog, 0);
    QCOMPARE(image.size(), size);
    if (!rewritten.isEmpty())
        QCOMPARE(dialog->pageText(0), rewritten);
    // Both levels are joined, so a row that expects no message fails on an error as well as on a
    // warning.
    const QStringList warnings = log.messagesAt(qlog::warning) + log.messagesAt(qlog::error);
    if (logged.isEmpty())
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(" | ")));
    else
        QVERIFY2(warnings.contains(logged), qPrintable(warnings.join(" | ")));
    if (red.x() >= 0) {
        // A red 3-pixel pen on the region's edge; blue inside it.
        QCOMPARE(QColor(image.pixel(red)), QColor(Qt::red));
        // The centre of the power region, 10 pixels from each edge and out of the pen's reach: it
        // shows that the region is outlined and not filled.
        QCOMPARE(QColor(image.pixel(20, 20)), QColor(Qt::blue));
    }
}

// The counter runs across pages; a page shown again is not worked out
// again; artwork is read once per dialog; a tag that cannot be resolved
// becomes a red line.
void TestHelpDialog::imagesResolvedOncePerPage()
{
    Help help(true);
    help.page("01.htm", "<img src=\"help/pic.png\"><img src=\"help/pic.png\"><img src=\"help/keys.svg\">");
    help.page("02.htm", "<img src=\"help/keys.svg#F1\"><img src=\"diagram.gif\">");
    LogCapture log;
    HelpDialog* dialog = help.open();
    // Each tag takes a number of its own, even where two name the same picture.
    QCOMPARE(dialog->imageCounter(), 3);
    // With the file gone, the second page can show the artwork only from what the dialog read for
    // the first page.
    QFile::remove(help.root.file(c_Res + "/help/keys.svg"));
    dialog->navigateToPage(1);
    // The artwork took number 3. The picture that could not be resolved takes none, or the counter
    // would stand at 5.
    QCOMPARE(dialog->imageCounter(), 4);
    QVERIFY(dialog->pageText(1).startsWith("<img src=\"help-image-3\">"));
    QVERIFY(dialog->pageText(1).endsWith("<p style=\"color:red\">MISSING IMAGE: diagram.gif</p>"));
    QVERIFY(log.contains("Help image could not be resolved: diagram.gif"));
    dialog->navigateToPage(0);
    dialog->navigateToPage(1);
    QCOMPARE(dialog->imageCounter(), 4);
    // Pictures of the first page are still in the document after moving between pages. Were they
    // lost, a page not worked out again would show without them.
    QVERIFY(!resource(dialog, 0).isNull());
}

void TestHelpDialog::proSoftKeys()
{
    Help help(true);
    help.page("01.htm", "<p>one</p>");
    // Each of the 4000 blanks becomes a paragraph, which makes the page far longer than the
    // browser and gives Down something to scroll.
    help.page("02.htm", QByteArray("<p>two</p>") + QByteArray(4000, ' ').replace(" ", "<p>line</p>"));
    help.page("03.htm", "<p>three</p>");
    QAction base("Base");
    // Set before the help opens, so the end of the test can tell that the bar went back to it.
    help.kit.bar->setBaseActions(softKeys(&base));
    HelpDialog* dialog = help.open();
    QCOMPARE(dialog->getType(), BaseDialog::ContentArea);
    QVERIFY(!dialog->getBackButton() || !dialog->getBackButton()->isVisible());
    QVERIFY(!dialog->exitButton());
    const QList<QAction*> keys = help.kit.bar->currentActions();
    QCOMPARE(keys.size(), 5);
    QCOMPARE(keys.at(0)->text(), QString("Exit"));
    // The second and third places stay empty, keeping Previous and Next on F4 and F5.
    QVERIFY(!keys.at(1) && !keys.at(2));
    QCOMPARE(keys.at(3), dialog->prevAction());
    QCOMPARE(keys.at(4), dialog->nextAction());

    // F5 and F4 page; Previous is unusable on the first page, Next on the last.
    QCOMPARE(dialog->topicCombo()->currentIndex(), 0);
    // Two steps from page 0 lead to the last page, 2, from where Right on the list has to wrap to
    // 0.
    dialog->nextAction()->trigger();
    dialog->nextAction()->trigger();
    QCOMPARE(dialog->topicCombo()->currentIndex(), 2);
    // The topic list wraps around with Right; Next does not.
    dialog->topicCombo()->setFocus();
    QTest::keyClick(dialog->topicCombo(), Qt::Key_Right);
    QCOMPARE(dialog->topicCombo()->currentIndex(), 0);
    QCOMPARE(dialog->browser()->toPlainText().trimmed(), QString("one"));
    // Down to the browser; on a long page Down scrolls before it moves on.
    QTest::keyClick(dialog->topicCombo(), Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog->browser()));
    dialog->navigateToPage(1);
    QScrollBar* scroll = dialog->browser()->verticalScrollBar();
    QVERIFY(scroll->maximum() > 0);
    QTest::keyClick(dialog->browser(), Qt::Key_Down);
    QVERIFY(scroll->value() > 0);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog->browser()));
    // Back at the top there is nothing left to scroll up, so Up moves the focus to the topic list.
    scroll->setValue(scroll->minimum());
    QTest::keyClick(dialog->browser(), Qt::Key_Up);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog->topicCombo()));

    // F1: closed after its trigger, the actions off the bar.
    QSignalSpy finished(dialog, &QDialog::finished);
    // Watches the Exit action itself: it has to be deleted after the dialog finishes, not merely
    // taken off the bar. The deletion may need the event loop, hence the waiting checks.
    QPointer<QAction> exit = keys.at(0);
    exit->trigger();
    QTRY_COMPARE(finished.count(), 1);
    QTRY_VERIFY(exit.isNull());
    QCOMPARE(help.kit.bar->currentActions().at(0), &base);
}

// The trackpad's pointer resting on the bar as the help opens gives a soft
// key the focus; Freeze there leaves the help as it does from the page, and
// an arrow, which the bar keeps, leaves it standing.
void TestHelpDialog::freezeOnTheBarLeavesTheHelp()
{
    Help help(true);
    help.page("01.htm", "<p>one</p>");
    QAction base("Base");
    help.kit.bar->setBaseActions(softKeys(&base));
    HelpDialog* dialog = help.open();
    QSignalSpy finished(dialog, &QDialog::finished);
    ButtonBarPushButton* exit = help.kit.bar->button(0);
    QVERIFY(exit);
    // Made by hand in place of a real pointer. The old position (-1, -1) lies outside the button,
    // as on a true entry.
    QHoverEvent enter(QEvent::HoverEnter, QPointF(5, 5), QPointF(-1, -1));
    QApplication::sendEvent(exit, &enter);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(exit));
    QTest::keyClick(exit, Qt::Key_Down);
    // Gives the event loop time to carry out a close that was only queued; without it the two
    // checks below could pass too early.
    QTest::qWait(50);
    QVERIFY(dialog->isVisible());
    QCOMPARE(finished.count(), 0);
    QTest::keyClick(exit, Qt::Key(Quellmar::Key_Freeze));
    QTRY_COMPARE(finished.count(), 1);
    QTRY_COMPARE(help.kit.bar->currentActions().at(0), &base);
}

void TestHelpDialog::liteButtonsAndKeys()
{
    Help help(false);
    help.page("01.htm", "<p>one</p>");
    help.page("02.htm", "<p>two</p>");
    HelpDialog* dialog = help.open();
    QCOMPARE(dialog->getType(), BaseDialog::FullScreen);
    // The actions belong to the soft keys, so this variant has none and turns pages with buttons
    // instead.
    QVERIFY(!dialog->prevAction());
    QVERIFY(!dialog->prevButton()->isEnabled());
    QVERIFY(dialog->nextButton()->isEnabled());
    dialog->nextButton()->click();
    QCOMPARE(dialog->topicCombo()->currentIndex(), 1);
    QVERIFY(dialog->prevButton()->isEnabled());
    QVERIFY(!dialog->nextButton()->isEnabled());
    // Topic list, browser, then the row of buttons; Left and Right move
    // along the row, skipping the disabled Next.
    dialog->topicCombo()->setFocus();
    // On the last of the two pages Right leaves the list where it is, unlike the Pro test, where
    // it wraps to the first topic.
    QTest::keyClick(dialog->topicCombo(), Qt::Key_Right);
    QCOMPARE(dialog->topicCombo()->currentIndex(), 1);
    QTest::keyClick(dialog->topicCombo(), Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog->browser()));
    QTest::keyClick(dialog->browser(), Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog->exitButton()));
    // The row is Exit, Previous, Next. With Next disabled, Right from Previous goes round to Exit
    // again.
    QTest::keyClick(dialog->exitButton(), Qt::Key_Right);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog->prevButton()));
    QTest::keyClick(dialog->prevButton(), Qt::Key_Right);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog->exitButton()));
    QSignalSpy finished(dialog, &QDialog::finished);
    QTest::keyClick(dialog->exitButton(), Qt::Key_Return);
    QTRY_COMPARE(finished.count(), 1);
}

void TestHelpDialog::errorPages_data()
{
    QTest::addColumn<bool>("emphasis");
    QTest::addColumn<bool>("pages");
    QTest::addColumn<QString>("text");
    // The missing file outweighs the page that is there: no browser is built, only the message.
    QTest::newRow("no emphasis file") << false << true << "Missing help emphasis specification";
    QTest::newRow("no pages") << true << false << "No help pages available";
}

void TestHelpDialog::errorPages()
{
    QFETCH(bool, emphasis);
    QFETCH(bool, pages);
    QFETCH(QString, text);
    Help help(true, emphasis);
    if (pages)
        help.page("01.htm", "<p>one</p>");
    HelpDialog* dialog = help.open();
    QVERIFY(!dialog->browser());
    QVERIFY(!dialog->topicCombo());
    // Compares the whole list, so a second beep would fail as well.
    QCOMPARE(help.kit.sounds.beeps, QStringList{"critical"});
    QStringList labels;
    for (QLabel* label : dialog->findChildren<QLabel*>())
        labels << label->text();
    QVERIFY2(labels.contains(text), qPrintable(labels.join(" | ")));
    // An error page has a visible Back button even on the Pro, whose normal help page shows none.
    QVERIFY(dialog->getBackButton() && dialog->getBackButton()->isVisible());
    // The focus the help state gives the dialog lands on Back, whose Select
    // closes the page.
    QApplication::setActiveWindow(&help.kit.window);
    dialog->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), dialog->getBackButton());
    QSignalSpy finished(dialog, &QDialog::finished);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(finished.count(), 1);
}

void TestHelpDialog::shippedPagesResolve_data()
{
    QTest::addColumn<bool>("pro");
    QTest::newRow("Pro") << true;
    QTest::newRow("Lite") << false;
}

void TestHelpDialog::shippedPagesResolve()
{
    QFETCH(bool, pro);
    Help help(pro);
    installShippedHelp(help);
    // Created after the copying and before the dialog, so it holds what the dialog logs from its
    // opening on.
    LogCapture log;
    HelpDialog* dialog = help.open();
    QVERIFY(dialog->pageCount() >= 4);
    int images = 0;
    for (int i = 0; i < dialog->pageCount(); ++i) {
        // A page is worked out only when shown, so every one has to be visited to find its broken
        // includes and pictures.
        dialog->navigateToPage(i);
        QVERIFY2(!dialog->topicCombo()->itemText(i).isEmpty(), qPrintable(QString::number(i)));
        // One word catches both red lines, MISSING INCLUDE and MISSING IMAGE.
        QVERIFY2(!dialog->pageText(i).contains("MISSING"), qPrintable(dialog->pageText(i)));
        images = dialog->imageCounter();
    }
    // The counter runs on over all pages, so this asks for one picture per page on average, not
    // for one on each.
    QVERIFY(images >= dialog->pageCount());
    const QStringList problems = log.messagesAt(qlog::warning) + log.messagesAt(qlog::error);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(" | ")));
}

void TestHelpDialog::shippedPagesDescribeTheVariantsKeys_data()
{
    // What the pages of a variant, all of them together as shown, must say
    // and must not say: the Lite has eight keys (no soft keys, no arrows
    // beside Up and Down, no Record); the Pro places caliper points with
    // its trackpad, since its arrows step the frozen loop; both tell what
    // the menus offer.
    QTest::addColumn<bool>("pro");
    QTest::addColumn<QStringList>("says");
    QTest::addColumn<QStringList>("neverSays");
    // Expected of both variants. The words are searched for in the page's HTML with their case, so
    // a change of spelling or markup in the help pages has to be made here too.
    const QStringList menus{
        "Patient Database", "Workflow", "WiFi",  "SSID", "at least 8 characters", "USB stick", "Backup",
        "Restore",          "Upgrade",  "Eject", "Reset"};
    QTest::newRow("Lite") << false << menus + QStringList{"<b>+</b>", "<b>&#8722;</b>", "<b>Save</b>", "&#9651;"}
                          << QStringList{
                                 "F1",          "F2",           "F3",      "F4",      "F5",      "<b>Record</b>",
                                 "<b>Left</b>", "<b>Right</b>", "&#9664;", "&#9654;", "#Record", "#Left",
                                 "#Right",      "#F1",          "trackpad"};
    QTest::newRow("Pro") << true << menus + QStringList{"<b>trackpad</b>", "frame by frame", "<b>F5</b>"}
                         << QStringList{"trackpad or the arrows"};
}

void TestHelpDialog::shippedPagesDescribeTheVariantsKeys()
{
    QFETCH(bool, pro);
    QFETCH(QStringList, says);
    QFETCH(QStringList, neverSays);
    Help help(pro);
    installShippedHelp(help);
    HelpDialog* dialog = help.open();
    QString all;
    for (int i = 0; i < dialog->pageCount(); ++i) {
        dialog->navigateToPage(i);
        // Joined into one text, so a required phrase may stand on whichever page suits it, while a
        // forbidden one may stand on none.
        all += dialog->pageText(i);
    }
    for (const QString& text : says)
        QVERIFY2(all.contains(text), qPrintable("missing: " + text));
    for (const QString& text : neverSays) {
        // The text, or a keypad picture that lights that key.
        QVERIFY2(!all.contains(text, Qt::CaseSensitive), qPrintable("says: " + text));
    }
}

void TestHelpDialog::opensWithItsFocusMarked_data()
{
    QTest::addColumn<bool>("pro");
    QTest::newRow("Pro: the page, F5 turns it") << true;
    QTest::newRow("Lite: Next, no scrolling to reach it") << false;
}

void TestHelpDialog::opensWithItsFocusMarked()
{
    // Opened as the Help state opens it (shown, then given the focus), the
    // dialog hands the focus to a control with a visible mark; on the Lite
    // one Select turns the page even when the page is long.
    QFETCH(bool, pro);
    // The keys of this test are sent through xdotool to the window and not to a chosen widget, so
    // they arrive only where the focus really is.
    if (!windowkeys::available())
        QSKIP("xdotool is not installed");
    Watchdog watchdog;
    Help help(pro);
    help.page("01.htm", QByteArray("<p>one</p>") + QByteArray(4000, ' ').replace(" ", "<p>line</p>"));
    help.page("02.htm", "<p>two</p>");
    QAction base("Base");
    help.kit.bar->setBaseActions(softKeys(&base));
    QVERIFY(QTest::qWaitForWindowExposed(&help.kit.window));
    HelpDialog* dialog = help.open();
    dialog->setFocus(Qt::OtherFocusReason);
    // The Pro starts in the page, since its soft keys turn pages from there. The Lite starts on
    // Next, so its long page need not be scrolled through first.
    QWidget* expected = pro ? static_cast<QWidget*>(dialog->browser()) : dialog->nextButton();
    QTRY_COMPARE(QApplication::focusWidget(), expected);
    QVERIFY(dialog->browser()->verticalScrollBar()->maximum() > 0);
    // Marked: the focused control looks different from its unfocused self.
    const QImage focused = expected->grab().toImage();
    // Takes the focus elsewhere for the comparison: to Exit on the Lite, to the topic list on the
    // Pro, which has no Exit button.
    dialog->exitButton() ? dialog->exitButton()->setFocus() : dialog->topicCombo()->setFocus();
    QTRY_VERIFY(!expected->hasFocus());
    QVERIFY(expected->grab().toImage() != focused);
    // Focus is handed back to the dialog the same way as at first and must reach the same control,
    // which the key press below relies on.
    dialog->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), expected);
    if (pro) {
        windowkeys::press(Qt::Key_Down); // the page scrolls
        QTRY_VERIFY(dialog->browser()->verticalScrollBar()->value() > 0);
        // The key scrolled the page without turning it.
        QCOMPARE(dialog->topicCombo()->currentIndex(), 0);
        return;
    }
    windowkeys::press(Qt::Key_Return);
    QTRY_COMPARE(dialog->topicCombo()->currentIndex(), 1);
    // On the last page Next is disabled and the focus stands on a control
    // that still works.
    QVERIFY(!dialog->nextButton()->isEnabled());
    // Disabling the focused button could leave the focus nowhere or outside the dialog, and the
    // keys would then do nothing here.
    QWidget* now = QApplication::focusWidget();
    QVERIFY(now && dialog->isAncestorOf(now) && now->isEnabled());
}

// Creates the QApplication the widgets need and runs the slots. The moc file is included after it
// because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestHelpDialog)
#include "tst_helpdialog.moc"
