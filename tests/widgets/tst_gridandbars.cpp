// Grid focus navigation over rows of widgets, and the two information bars
// of the main screen.
#include "KitFixture.h"
#include "LogCapture.h"
#include "OutsideText.h"
#include "RegistryFixture.h"

#include "widgets/BaseHeaderView.h"
#include "widgets/GridNavigationController.h"
#include "widgets/InfoBars.h"
#include "widgets/KeypadButtons.h"
#include "widgets/KitResources.h"
#include "widgets/TreeViews.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QSvgWidget>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

namespace {

// The nine buttons are named b0 to b8, and the controller starts without a grid, so a test calls
// setGrid() before it presses a key. The controller is declared last and therefore destroyed
// first, while the window and its buttons still exist.
struct Grid {
    Grid()
    {
        for (int i = 0; i < 9; ++i) {
            auto* b = new BasePushButton(QString("b%1").arg(i), &window);
            // The column is i % 3 and the row is i / 3, so b5 lies at x 120, y 40. The rows given
            // to setGrid() need not follow these places: b5 and b6 share a row in one test though
            // they lie on different rows here.
            b->setGeometry((i % 3) * 60, (i / 3) * 40, 50, 30);
            buttons << b;
        }
        // QApplication::focusWidget() is null while no window of the application is active, and
        // press() reads its name, so the window has to be shown and activated before the first
        // key.
        window.show();
        QApplication::setActiveWindow(&window);
    }
    // The key on the focused widget, then the name of the focused one.
    QString press(QWidget* from, Qt::Key key)
    {
        from->setFocus();
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        // The filter is called directly, so a key it does not consume reaches no widget
        // afterwards. "passed:b1" therefore means that the filter returned false and that the
        // focus stayed on b1; a plain "b1" means that the key was consumed.
        const bool consumed = controller.eventFilter(from, &event);
        return (consumed ? "" : "passed:") + QApplication::focusWidget()->objectName();
    }
    QWidget window;
    QList<BasePushButton*> buttons;
    GridNavigationController controller{&window};
};

// Returns what the map holds at the time of the call, so a test can rewrite the bytes and let the
// bar read them again.
class FixedGrayMap : public GrayMapSource {
public:
    QByteArray getGrayMap() const override { return map; }
    QByteArray map;
};

} // namespace

class TestGridAndBars : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once, before the first test function and so before any widget is made.
    void initTestCase() { initKitResources(); }
    void gridMoves_data();
    void gridMoves();
    void passThroughAndFilters();
    void sideBarTexts();
    void sideBarGrayMap();
    void topBarClockAndClinic();
    void namesOnTheBarsAreShownAsText();
    void headerKeys();
    void standardTable();
};

// The shape picks the branch of gridMoves() that builds the grid, from is the index of the button
// that gets the key, and the result is in the form that Grid::press() returns.
void TestGridAndBars::gridMoves_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("result");
    QTest::newRow("one row: left wraps") << "row" << 0 << int(Qt::Key_Left) << "b2";
    // A single row wraps sideways but not upwards: with no other row to go to, the key is left
    // unconsumed for others.
    QTest::newRow("one row: up passes") << "row" << 1 << int(Qt::Key_Up) << "passed:b1";
    // b0 fills both columns of its row, so a move to the left ends on b0 again. The key still
    // counts as consumed, hence no "passed:".
    QTest::newRow("spanning: left stays") << "span" << 0 << int(Qt::Key_Left) << "b0";
    QTest::newRow("spanning: down moves") << "span" << 0 << int(Qt::Key_Down) << "b3";
    QTest::newRow("disabled is jumped") << "disabled" << 0 << int(Qt::Key_Right) << "b2";
    // Only b0 can take the focus in its row. Left and Right are consumed even when there is
    // nowhere to go, unlike Up and Down in the next case.
    QTest::newRow("alone in its row") << "lonely" << 0 << int(Qt::Key_Right) << "b0";
    QTest::newRow("alone in its column") << "lonely" << 0 << int(Qt::Key_Down) << "passed:b0";
    // The middle row has only column 0. From column 2 the move goes past it to b8, the widget in
    // the same column of the last row, and not to b3.
    QTest::newRow("short rows skipped") << "short" << 2 << int(Qt::Key_Down) << "b8";
    QTest::newRow("no-focus never a neighbour") << "nofocus" << 0 << int(Qt::Key_Right) << "b2";
}

void TestGridAndBars::gridMoves()
{
    QFETCH(QString, shape);
    QFETCH(int, from);
    QFETCH(int, key);
    QFETCH(QString, result);
    Grid g;
    // Returns the button as a plain QWidget*, which is also what press() takes.
    auto b = [&](int i) -> QWidget* { return g.buttons.at(i); };
    if (shape == "row") {
        g.controller.setGrid({{b(0), b(1), b(2)}});
    } else if (shape == "span") {
        g.controller.setGrid({{b(0), b(0)}, {b(3), b(4)}});
    } else if (shape == "disabled") {
        b(1)->setEnabled(false);
        g.controller.setGrid({{b(0), b(1), b(2)}});
    } else if (shape == "lonely") {
        // Hiding b1 and b3 and disabling b2 leaves b0 as the only usable widget, both in its row
        // and in its column. The same grid thus serves the sideways and the downward case.
        b(1)->hide();
        b(2)->setEnabled(false);
        b(3)->hide();
        g.controller.setGrid({{b(0), b(1), b(2)}, {b(3)}});
    } else if (shape == "short") {
        g.controller.setGrid({{b(0), b(1), b(2)}, {b(3)}, {b(6), b(7), b(8)}});
    } else if (shape == "nofocus") {
        b(1)->setFocusPolicy(Qt::NoFocus);
        g.controller.setGrid({{b(0), b(1), b(2)}});
        // A button without a focus policy is not in the stored grid at all, which says more than
        // that the move jumps over it.
        QVERIFY(!g.controller.grid().find(b(1)));
    }
    // The key travels through the data table as an int and is cast back here.
    QCOMPARE(g.press(b(from), Qt::Key(key)), result);
}

void TestGridAndBars::passThroughAndFilters()
{
    Grid g;
    QWidget* list = g.buttons.at(0);
    bool keeps = true;
    g.controller.setGrid({{list}, {g.buttons.at(3)}});
    // The lambda holds keeps by reference, so changing the variable changes the answer without a
    // new registration. It answers true for the keys that the widget wants for itself, here Down
    // and only while keeps is set.
    g.controller.addPassThrough(list, [&](int key) { return key == Qt::Key_Down && keeps; });
    QVERIFY(g.controller.isPassThroughWidget(list));
    QCOMPARE(g.press(list, Qt::Key_Down), QString("passed:b0"));
    keeps = false;
    // With the answer now false, the same key on the same widget is an ordinary move to the row
    // below.
    QCOMPARE(g.press(list, Qt::Key_Down), QString("b3"));
    // A widget that leaves the grid loses the filter; a pass-through keeps it.
    g.controller.setGrid({{g.buttons.at(5), g.buttons.at(6)}});
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    g.buttons.at(5)->setFocus();
    // Sent through the application and not handed to eventFilter(), so the move to b6 shows that
    // setGrid() installed the filter on the new widgets.
    QApplication::sendEvent(g.buttons.at(5), &right);
    QCOMPARE(QApplication::focusWidget(), g.buttons.at(6));
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    // Even when called directly, the filter must not consume a key for a widget that the current
    // grid does not hold.
    QVERIFY(!g.controller.eventFilter(g.buttons.at(3), &up)); // b3 left the grid
    QVERIFY(g.controller.isPassThroughWidget(list));
}

void TestGridAndBars::sideBarTexts()
{
    RegistryFixture registry;
    // A current user other than the first one a fresh unit has.
    const QString users = registry.root().writeFile("/home/dunlith/users/users.json",
                                                    R"({"userNames": ["User1", "Mara"], "currentUser": "Mara"})");
    // The users are loaded before the bar is built, because the test reads the bar's user label
    // without asking for any update.
    QVERIFY(registry.settings().loadUserSettings(users));
    QCOMPARE(registry.settings().getCurrentUserName(), QString("Mara"));
    // The capture must exist before the bar: the messages checked below are logged while the bar
    // is being constructed, when the registry has none of these five settings.
    LogCapture log;
    SideInfoBar bar;
    for (const char* name : {"Depth", "Frequency", "Gain", "NearGain", "FarGain"})
        QVERIFY(log.contains(QString("%1 setting not found!").arg(name)));
    // The texts are gathered in the order of the names, so one comparison covers all eight labels
    // and a failure shows at which place they differ.
    QStringList texts;
    for (const char* name : {"probeLabel", "scanningModeLabel", "frameRateLabel", "depthLabel", "freqLabel",
                             "gainFieldLabel", "nearFieldLabel", "farFieldLabel"})
        texts << bar.findChild<QLabel*>(name)->text();
    QCOMPARE(texts, QStringList({"None", "B", "0Hz", "0cm", "NONE", "G 0dB", "N 0dB", "F 0dB"}));
    // The user is the registry's current one, not a fixed name.
    QCOMPARE(bar.findChild<QLabel*>("currentUserLabel")->text(), QString("Mara"));
    // The caller gives the whole text with prefix and unit; the bar adds nothing to it.
    bar.setGainText("G 12dB");
    QCOMPARE(bar.findChild<QLabel*>("gainFieldLabel")->text(), QString("G 12dB"));
    QVERIFY(bar.getUsbIcon()->isHidden());
    QCOMPARE(bar.focusPolicy(), Qt::NoFocus);
    // The spy is attached before show(), since showing the bar is what asks for the refresh,
    // exactly once.
    QSignalSpy refresh(&bar, &SideInfoBar::refreshRequested);
    bar.show();
    QCOMPARE(refresh.count(), 1);
    // isHidden() tells the icon's own state and not whether its parent is on screen, so the check
    // means the same before and after show(): showing the bar must not bring the icon up.
    QVERIFY(bar.getUsbIcon()->isHidden());

    // These settings have to be registered before withGain is built, as its labels are compared
    // straight after construction. The value 7 with the unit "dB" becomes "G 7dB".
    registry.add(new TestSetting("Gain", 7, 0, 40, 1, "dB"));
    // Settings of the catalogue without a unit of their own still show the
    // bar's unit: at the first start no "6" or "G 45" before the probe.
    registry.add(new TestSetting("Depth", 6, 1, 30, 1));
    registry.add(new TestSetting("NearGain", 3, 0, 40, 1));
    SideInfoBar withGain;
    QCOMPARE(withGain.findChild<QLabel*>("gainFieldLabel")->text(), QString("G 7dB"));
    QCOMPARE(withGain.findChild<QLabel*>("depthLabel")->text(), QString("6cm"));
    QCOMPARE(withGain.findChild<QLabel*>("nearFieldLabel")->text(), QString("N 3dB"));
}

void TestGridAndBars::sideBarGrayMap()
{
    RegistryFixture registry;
    // Declared before the bar, which gets a pointer to it, so it outlives the bar.
    FixedGrayMap source;
    for (int i = 0; i < 256; ++i)
        source.map.append(char(255 - i));
    // The map is already filled here, because the first image is checked without a call of
    // updateGrayMap().
    SideInfoBar bar(nullptr, &source);
    const QImage image = bar.findChild<QLabel*>("grayMap")->pixmap(Qt::ReturnByValue).toImage();
    // The image has one row for each of the 256 levels and two halves of 15 pixels. In row 100 the
    // left half is gray 100 and the right half is 255 - 100 = 155.
    QCOMPARE(image.size(), QSize(30, 256));
    // Every pixel: the input level on the left half, the table's (inverted:
    // light at the top) on the right.
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 30; ++x)
            QCOMPARE(qGray(image.pixel(x, y)), x < 15 ? y : 255 - y);
    // Now each level maps to itself, so both halves of a row must show the same gray.
    for (int i = 0; i < 256; ++i)
        source.map[i] = char(i);
    bar.updateGrayMap();
    // The first image is a copy taken earlier, so the pixmap has to be fetched again after the
    // update.
    const QImage identity = bar.findChild<QLabel*>("grayMap")->pixmap(Qt::ReturnByValue).toImage();
    // Column 3 lies in the left half and column 20 in the right half.
    for (int y : {0, 100, 255})
        QCOMPARE(identity.pixel(3, y), identity.pixel(20, y));
}

void TestGridAndBars::topBarClockAndClinic()
{
    RegistryFixture registry;
    LogCapture log;
    TopScanningInfo bar;
    // With no clinic name to be had, the bar logs this and shows a built-in name in its place.
    QVERIFY(log.contains("Failed to get clinic name"));
    QCOMPARE(bar.findChild<QLabel*>("clinicName")->text(), QString("Trevanne\u00a9"));
    // The clock runs on, so only the form of the text can be checked. The bar starts in the
    // 12-hour form, whose hour may have a single digit.
    QVERIFY(QRegularExpression("^[A-Z][a-z]{2} \\d\\d, \\d{4} \\d{1,2}:\\d\\d [AP]M$")
                .match(bar.dateTimeText())
                .hasMatch());
    bar.setFormat24h(true);
    QVERIFY(QRegularExpression("^[A-Z][a-z]{2} \\d\\d, \\d{4} \\d\\d:\\d\\d$").match(bar.dateTimeText()).hasMatch());
    // Formatting a fixed time with the bar's own format allows an exact comparison. The C locale
    // gives the English month name whatever the system language is.
    QCOMPARE(QLocale::c().toString(QDateTime(QDate(2026, 3, 3), QTime(14, 5)), bar.dateTimeFormat()),
             QString("Mar 03, 2026 14:05"));
    bar.setFormat24h(false);
    QCOMPARE(QLocale::c().toString(QDateTime(QDate(2026, 3, 3), QTime(14, 5)), bar.dateTimeFormat()),
             QString("Mar 03, 2026 2:05 PM"));
    bar.updateClinicName(QString("Hillside Vets"));
    QCOMPARE(bar.findChild<QLabel*>("clinicName")->text(), QString("Hillside Vets"));
    // An empty name is taken as given; the bar does not fall back to the name it started with.
    bar.updateClinicName(QString(""));
    QCOMPARE(bar.findChild<QLabel*>("clinicName")->text(), QString(""));
}

// The user's name (a folder of the users' store, which a backup brings
// back), the clinic's name, the probe's name (read from its memory) and an
// exam type its description file names, each with markup: the bars over
// the live image name them as their characters, on their one line.
void TestGridAndBars::namesOnTheBarsAreShownAsText()
{
    // Each markup gets a new registry, so no probe or user of the round before is left over.
    for (const QString& markup : OutsideText::c_Markups) {
        RegistryFixture registry;
        // The probe attached: its description file, found by its name.
        const QString probes = registry.root().file("/probes");
        // The markup is the file's name, the default exam type and the key of that exam type all
        // at once. QJsonDocument writes it with the escapes that JSON needs.
        registry.root().writeFile(
            "/probes/" + markup + ".jsonc",
            QJsonDocument(QJsonObject{{"ExamTypes", QJsonObject{{"default", markup}, {markup, QJsonObject()}}}})
                .toJson());
        // The directory is set before probeChanged(), which takes the probe's name and leads to
        // its description file there.
        registry.settings().setProbeJsonDir(probes);
        registry.settings().probeChanged(markup);
        QCOMPARE(registry.settings().getProbeName(), markup);
        QCOMPARE(registry.settings().getExamTypeName(), markup);
        // An empty result means that nothing was misread; otherwise the failed comparison prints
        // what was. The bar has to be exposed before its content is judged.
        const auto shown = [&markup](QWidget* bar) {
            bar->show();
            return QTest::qWaitForWindowExposed(bar) ? OutsideText::misread(bar, markup) : QString("not exposed");
        };
        {
            // The inner block destroys these two bars before the user changes. The bars made after
            // it start from the new user.
            SideInfoBar side;
            QCOMPARE(side.findChild<QLabel*>("probeLabel")->text(), markup);
            QCOMPARE(shown(&side), QString());
            TopScanningInfo top;
            QCOMPARE(shown(&top), QString());
        }
        // arg() fills both %1 places, so the same name is listed as a user and made the current
        // one.
        const QString users = registry.root().writeFile(
            "/home/dunlith/users/users.json",
            QString(R"({"userNames": ["User1", "%1"], "currentUser": "%1"})").arg(markup).toUtf8());
        QVERIFY(registry.settings().loadUserSettings(users));
        QCOMPARE(registry.settings().getCurrentUserName(), markup);
        SideInfoBar side;
        QCOMPARE(side.findChild<QLabel*>("currentUserLabel")->text(), markup);
        QCOMPARE(shown(&side), QString());
        TopScanningInfo top;
        top.updateClinicName(markup);
        QCOMPARE(shown(&top), QString());
    }
}

void TestGridAndBars::headerKeys()
{
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    auto* before = new QLineEdit(&page);
    auto* table = new QTableView(&page);
    auto* after = new QLineEdit(&page);
    layout->addWidget(before);
    layout->addWidget(table);
    layout->addWidget(after);
    // The two rows let Down enter the table further on; removing them later gives the case of an
    // empty table.
    QStandardItemModel model(2, 3);
    model.setHorizontalHeaderLabels({"Tag", "Age", "Result"});
    table->setModel(&model);
    auto* header = new BaseHeaderView(table);
    // The table takes ownership of the header and gives it its model.
    table->setHorizontalHeader(header);
    page.show();
    QApplication::setActiveWindow(&page);
    header->setFocus();
    // Select sorts by the header's current section, first ascending and then turned round by a
    // second press.
    QTest::keyClick(header, Qt::Key_Return);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    QTest::keyClick(header, Qt::Key_Return);
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // Right moves to section 1 without sorting. The next Select starts there with ascending order,
    // although section 0 was left descending.
    QTest::keyClick(header, Qt::Key_Right);
    QTest::keyClick(header, Qt::Key_Return);
    QCOMPARE(header->sortIndicatorSection(), 1);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    // grab() paints the header into a pixmap, so its drawing code runs with a sort indicator set.
    QVERIFY(!header->grab().isNull());
    // Down leaves the header for the first row and keeps the column: section 1 leads to the cell
    // (0, 1).
    QTest::keyClick(header, Qt::Key_Down);
    QVERIFY(table->hasFocus());
    QCOMPARE(table->currentIndex(), model.index(0, 1));
    header->setFocus();
    // Left at the first section has nowhere to go within the header, so the focus has left it by
    // the second press.
    QTest::keyClick(header, Qt::Key_Left);
    QTest::keyClick(header, Qt::Key_Left);
    QVERIFY(!header->hasFocus());
    // A table without rows has no cell to enter, so Down goes on past both the header and the
    // table.
    model.setRowCount(0);
    header->setFocus();
    QTest::keyClick(header, Qt::Key_Down);
    QVERIFY(!header->hasFocus() && !table->hasFocus());
    // A negative padding is stored as 0.
    header->setTextPadding(-3);
    QCOMPARE(header->getTextPadding(), 0);
}

void TestGridAndBars::standardTable()
{
    LogCapture log;
    StandardTreeView table;
    QVector<QHash<QString, QVariant>> rows;
    for (int i = 0; i < 5; ++i)
        rows << QHash<QString, QVariant>{{"Tag", QString("T%1").arg(i)}, {"Id", i}};
    // The second argument gives the columns in order and the third the hidden ones, so "Id" is
    // column 1 and hidden.
    table.createTable(rows, {"Tag", "Id"}, {"Id"});
    QVERIFY(table.getTreeView()->isColumnHidden(1));
    QSignalSpy selected(&table, &StandardTreeView::selectedRow);
    // The current cell is in the last of five rows and the first column: it can move up, but not
    // down and not left.
    table.getTreeView()->setCurrentIndex(table.getTreeView()->model()->index(4, 0));
    QVERIFY(!table.getTreeView()->canMoveVertically(Qt::Key_Down));
    QVERIFY(table.getTreeView()->canMoveVertically(Qt::Key_Up));
    QVERIFY(!table.getTreeView()->canMoveHorizontally(Qt::Key_Left));
    // Select emits the whole row as a hash, from which the test reads the hidden column.
    table.processKeySelect();
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.at(0).at(0).toHash().value("Id").toString(), QString("4")); // hidden, still carried
    // An unknown column is refused with false and a log line, and a known one is accepted
    // afterwards.
    QVERIFY(!table.setHighlightColumnTracker("Missing"));
    QVERIFY(log.contains("Column does not exist"));
    QVERIFY(table.setHighlightColumnTracker("Tag"));
    // A single row given to updateTable() takes the place of the five that were there.
    table.updateTable(rows.first());
    QCOMPARE(table.getTreeView()->model()->rowCount(), 1);
    table.clearTable();
    // With the table cleared there is no row to report, so the count stays at 1.
    table.processKeySelect();
    QCOMPARE(selected.count(), 1);
}

// The class with Q_OBJECT is declared in this .cpp and not in a header, so the output of moc is
// included below; without it the program would not link.
QTEST_MAIN(TestGridAndBars)
#include "tst_gridandbars.moc"
