// The scene edit mode's model and its colour menu: cycling and toggling the
// selection, whole items against a measurement's label, moving the
// selection and putting it back, and the menu's entries, colours and key.
#include "ContextMenuRunner.h"
#include "WaitMarks.h"

#include "core/Quellmar.h"
#include "measureItems/SceneEditItem.h"
#include "measurement/SceneContextMenu.h"
#include "measurement/SceneEditController.h"

#include <QApplication>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// A drawn item: a rectangle that counts its repaints and font steps; a
// part names its whole.
class FakeItem : public QGraphicsRectItem, public SceneEditItemBase<FakeItem> {
public:
    // The rectangle is centred on the item's origin, so pos() is its middle. The pointer to the
    // whole is kept but not owned, and a null one makes this a whole item.
    explicit FakeItem(const QString& name, FakeItem* whole = nullptr)
        : QGraphicsRectItem(-10, -10, 20, 20)
        , m_Name(name)
        , m_Whole(whole)
    {
    }
    bool isWholeItem() const override { return !m_Whole; }
    SceneEditItem* getParentEditItem() override { return m_Whole; }
    void applyTextColor(const QColor& color) override { textColor = color; }
    void applyBackgroundColor(const QColor& color) override { backgroundColor = color; }
    // Only the call is counted, so a test can tell a step that changed the size from one stopped
    // at a limit.
    void applyFontSize() override { ++fontApplied; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override
    {
        ++paints;
        QGraphicsRectItem::paint(painter, option, widget);
    }
    QString name() const { return m_Name; }

    QColor textColor;
    QColor backgroundColor;
    int fontApplied = 0;
    int paints = 0;

private:
    QString m_Name;
    FakeItem* m_Whole;
};

// Two measurements with a label each, an arrow, all registered in the
// order a visit would: a measurement, then its label.
struct Drawings {
    // The registration order matters: cycling, selectAll() and the selection lists are all checked
    // against it, and arrow, added last, is what enterEditMode() selects.
    Drawings()
    {
        for (FakeItem* item : {&first, &firstLabel, &second, &secondLabel, &arrow}) {
            scene.addItem(item);
            edit.addItem(item);
        }
        first.setPos(100, 100);
        firstLabel.setPos(140, 100);
        second.setPos(300, 300);
        secondLabel.setPos(340, 300);
        arrow.setPos(500, 200);
    }
    // addItem() gave the scene ownership of items that are really members here. Taking them out
    // hands it back, so the scene has nothing left to delete.
    ~Drawings()
    {
        for (FakeItem* item : {&first, &firstLabel, &second, &secondLabel, &arrow})
            scene.removeItem(item);
    }
    QStringList selection() const
    {
        QStringList names;
        // The downcast holds because only FakeItem objects are ever registered with this
        // controller. The names keep the order the controller returns, and the tests compare that
        // order too.
        for (SceneEditItem* item : edit.getSelectedItems())
            names << static_cast<FakeItem*>(item)->name();
        return names;
    }
    SceneEditItem::EditHighlight highlight(FakeItem& item) const { return item.getEditHighlight(); }
    FakeItem* byName(const QString& name)
    {
        for (FakeItem* item : {&first, &firstLabel, &second, &secondLabel, &arrow})
            if (item->name() == name)
                return item;
        return nullptr;
    }

    // Members are destroyed in reverse order: the controller goes first, while the items it was
    // given still exist, and the scene goes last.
    QGraphicsScene scene;
    FakeItem first{QStringLiteral("first")};
    FakeItem firstLabel{QStringLiteral("firstLabel"), &first};
    FakeItem second{QStringLiteral("second")};
    FakeItem secondLabel{QStringLiteral("secondLabel"), &second};
    FakeItem arrow{QStringLiteral("arrow")};
    SceneEditController edit;
};

// Flattens a menu into a list that can be compared in one step. A separator becomes "-", so its
// place among the entries is checked as well.
QStringList entries(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// Gives null both when no entry has the title and when the entry opens no submenu, so callers
// check the result before using it.
QMenu* submenu(const QMenu* menu, const QString& title)
{
    QAction* action = menuEntry(menu, title);
    return action ? action->menu() : nullptr;
}

} // namespace

// Qt Test runs each private slot as a test, except a slot ending in _data, which supplies the rows
// for the slot of the same name. Tests that need drawings build their own, so no selection or
// position carries over.
class TestSceneEdit : public QObject {
    Q_OBJECT

private slots:
    void cyclingTheSelection_data();
    void cyclingTheSelection();
    void wholeItemsAndToggling();
    void movingAndPuttingBack();
    void fontStepsAndRepaints();
    void contextMenuEntriesAndColours();
    void contextMenuDoesNotStackAndClosesOnItsKey();
};

void TestSceneEdit::cyclingTheSelection_data()
{
    QTest::addColumn<QString>("from"); // empty: nothing selected
    QTest::addColumn<bool>("next");
    QTest::addColumn<QString>("to");
    QTest::newRow("next from nothing") << QString() << true << "first";
    QTest::newRow("next steps on") << "first" << true << "second";
    QTest::newRow("next wraps") << "arrow" << true << "first";
    // A label does not count as a place in the cycle. Starting from firstLabel gives "first", not
    // "second", the same result as starting with nothing selected; secondLabel backwards likewise
    // gives "arrow".
    QTest::newRow("next from a label") << "firstLabel" << true << "first";
    QTest::newRow("prev from nothing") << QString() << false << "arrow";
    QTest::newRow("prev from the first") << "first" << false << "arrow";
    QTest::newRow("prev steps back") << "arrow" << false << "second";
    QTest::newRow("prev from a label") << "secondLabel" << false << "arrow";
}

void TestSceneEdit::cyclingTheSelection()
{
    QFETCH(QString, from);
    QFETCH(bool, next);
    QFETCH(QString, to);
    Drawings d;
    // The selection starts empty, so one toggle makes the starting item the only one selected.
    if (!from.isEmpty())
        d.edit.toggleItemSelection(d.byName(from));
    next ? d.edit.selectNext() : d.edit.selectPrev();
    QCOMPARE(d.selection(), QStringList{to});
    // Checks all five items, so a highlight left behind on the starting item, or one given to a
    // label, fails the row.
    for (FakeItem* item : {&d.first, &d.firstLabel, &d.second, &d.secondLabel, &d.arrow})
        QCOMPARE(item->getEditHighlight(), item->name() == to ? SceneEditItem::SELECTED : SceneEditItem::NONE);
}

void TestSceneEdit::wholeItemsAndToggling()
{
    Drawings d;
    d.edit.enterEditMode(); // the item drawn last
    QCOMPARE(d.selection(), QStringList{QStringLiteral("arrow")});
    d.edit.selectAll(); // never a label on its own
    QCOMPARE(d.selection(), (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("arrow")}));
    QCOMPARE(d.highlight(d.firstLabel), SceneEditItem::NONE);

    d.edit.toggleItemSelection(&d.second);
    QCOMPARE(d.selection(), (QStringList{QStringLiteral("first"), QStringLiteral("arrow")}));
    QCOMPARE(d.highlight(d.second), SceneEditItem::NONE);
    // Never registered with the controller, so toggling it must leave it unselected.
    FakeItem stranger(QStringLiteral("stranger"));
    d.edit.toggleItemSelection(&stranger);
    QVERIFY(!d.edit.isItemSelected(&stranger));

    // A deleted item leaves the list and the selection.
    d.edit.removeItem(&d.arrow);
    // The arrow was still selected when it was removed, so only "first" remains.
    QCOMPARE(d.selection(), QStringList{QStringLiteral("first")});
    d.edit.exitEditMode();
    QVERIFY(!d.edit.hasSelection());
    QCOMPARE(d.highlight(d.first), SceneEditItem::NONE);
    d.edit.clearItems();
    QVERIFY(!d.edit.hasWholeItems());
    d.edit.enterEditMode(); // nothing to select
    QVERIFY(!d.edit.hasSelection());
}

void TestSceneEdit::movingAndPuttingBack()
{
    Drawings d;
    d.edit.toggleItemSelection(&d.first);
    d.edit.toggleItemSelection(&d.firstLabel); // with its measurement
    d.edit.toggleItemSelection(&d.secondLabel); // alone
    // Copies taken before any move; every later expectation is an offset from these.
    const QPointF first = d.first.pos(), firstLabel = d.firstLabel.pos(), secondLabel = d.secondLabel.pos();

    d.edit.applyMouseMove(QPointF(50, 50)); // not moving yet: nothing
    QCOMPARE(d.first.pos(), first);
    // The point given here is where the drag starts, and moves are measured from it. The last
    // mouse point (40, 25) less (10, 10) gives (30, 15), so first goes from (100, 100) to (130,
    // 115). The step in between must not add up on top of that.
    d.edit.enterMoveMode(QPointF(10, 10));
    d.edit.applyMouseMove(QPointF(30, 15));
    d.edit.applyMouseMove(QPointF(40, 25));
    const QPointF offset(30, 15);
    QCOMPARE(d.first.pos(), first + offset);
    // A label whose measurement is selected is not moved on its own: it
    // goes with its measurement (whose child it is in the real items).
    QCOMPARE(d.firstLabel.pos(), firstLabel);
    QCOMPARE(d.secondLabel.pos(), secondLabel + offset);

    d.edit.cancelMoveMode(); // Freeze: back where the move began
    QVERIFY(!d.edit.isInMoveMode());
    QCOMPARE(d.first.pos(), first);
    QCOMPARE(d.secondLabel.pos(), secondLabel);

    d.edit.enterMoveMode(QPointF(0, 0));
    d.edit.applyMouseMove(QPointF(-20, 5));
    d.edit.exitMoveMode(); // a press: kept where it is
    // The move has already ended, so this cancel has nothing to restore: first stays at (80, 105)
    // instead of returning to (100, 100).
    d.edit.cancelMoveMode();
    QCOMPARE(d.first.pos(), first + QPointF(-20, 5));

    // Deleted during a move: the cancel does not reach it.
    d.edit.enterMoveMode(QPointF(0, 0));
    d.edit.applyMouseMove(QPointF(10, 0));
    d.edit.removeItem(&d.secondLabel);
    // Read after the removal but before the cancel, so it holds the dragged position. The cancel
    // then takes first from (90, 105) back to (80, 105), where this move began, and leaves the
    // removed label alone.
    const QPointF kept = d.secondLabel.pos();
    d.edit.cancelMoveMode();
    QCOMPARE(d.secondLabel.pos(), kept);
    QCOMPARE(d.first.pos(), first + QPointF(-20, 5));
}

void TestSceneEdit::fontStepsAndRepaints()
{
    // The step is added first and the result is then held within 8 to 32: 31 + 2 = 33 becomes 32,
    // 40 - 2 = 38 becomes 32, and 5 with no step is raised to 8.
    const struct {
        int size, step, expected;
    } steps[] = {{8, -2, 8}, {31, 2, 32}, {30, 2, 32}, {5, 0, 8}, {40, -2, 32}, {14, 2, 16}};
    for (const auto& s : steps)
        QCOMPARE(SceneEditItem::stepFontSize(s.size, s.step), s.expected);

    Drawings d;
    d.edit.toggleItemSelection(&d.arrow);
    d.edit.decreaseFontSize(); // already at the smallest
    QCOMPARE(d.arrow.fontApplied, 0);
    // From 8 in steps of 2, the twelfth call reaches 32. The other eight change nothing and must
    // not apply the font again, hence 12 below.
    for (int i = 0; i < 20; ++i)
        d.edit.increaseFontSize();
    QCOMPARE(d.arrow.getFontSize(), 32);
    QCOMPARE(d.arrow.fontApplied, 12);
    QCOMPARE(d.first.fontApplied, 0);

    // A repeated highlight repaints once.
    QWidget window;
    // The window owns the view, and being declared after the drawings it is destroyed before them,
    // so the view never outlives its scene.
    auto* view = new QGraphicsView(&d.scene, &window);
    view->resize(800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(d.first.paints > 0); // the first picture
    // Showing the window can cause more than one paint. Those still queued are let through before
    // the counter is reset, so that it counts highlight repaints only.
    drainQueuedEvents();
    d.first.paints = 0;
    d.first.setEditHighlight(SceneEditItem::SELECTED);
    QTRY_COMPARE(d.first.paints, 1);
    d.first.setEditHighlight(SceneEditItem::SELECTED);
    // A repaint is only queued by the highlight call, so the queue is emptied first; otherwise an
    // unwanted second paint would arrive after the check.
    drainQueuedEvents();
    QCOMPARE(d.first.paints, 1);
}

void TestSceneEdit::contextMenuEntriesAndColours()
{
    SceneContextMenu menu(nullptr);
    QCOMPARE(menu.getTextColor(), QColor(Qt::white));
    QCOMPARE(menu.getBackgroundColor(), QColor(0, 0, 0, 180));
    QSignalSpy text(&menu, &SceneContextMenu::notifyTextColorChanged);
    QSignalSpy background(&menu, &SceneContextMenu::notifyBackgroundColorChanged);
    QSignalSpy selectAll(&menu, &SceneContextMenu::notifySelectAll);

    // Filled while the menu is open and compared once it has closed.
    QStringList top, backgrounds, texts;
    QList<int> alphas;
    // Set up before showContextMenu(), which returns only after the menu has closed; the callback
    // does its work in between.
    whenContextMenuOpens(&menu, [&](QMenu* open) {
        top = entries(open);
        QMenu* b = submenu(open, QStringLiteral("Background Color"));
        QMenu* t = submenu(open, QStringLiteral("Text Color"));
        QVERIFY(b && t);
        backgrounds = entries(b);
        texts = entries(t);
        // The positions follow the lists checked below: 0 is "None" among the backgrounds, and 2
        // is "Green" after "Blue" and "Default" among the text colours.
        b->actions().value(0)->trigger(); // None
        t->actions().value(2)->trigger(); // Green
        open->actions().value(0)->trigger(); // Select All
        open->close();
    });
    menu.showContextMenu(true);
    QCOMPARE(top,
             (QStringList{QStringLiteral("Select All"), QStringLiteral("Delete All"), QStringLiteral("-"),
                          QStringLiteral("Background Color"), QStringLiteral("Text Color")}));
    QCOMPARE(backgrounds,
             (QStringList{QStringLiteral("None"), QStringLiteral("Black"), QStringLiteral("Blue"),
                          QStringLiteral("Green"), QStringLiteral("Red"), QStringLiteral("White")}));
    QCOMPARE(texts,
             (QStringList{QStringLiteral("Blue"), QStringLiteral("Default"), QStringLiteral("Green"),
                          QStringLiteral("Red"), QStringLiteral("White")}));
    QVERIFY(!menu.isContextMenuOpen());
    QCOMPARE(background.size(), 1);
    // "None" is reported as a colour with zero alpha, not as an invalid QColor.
    QCOMPARE(background.at(0).at(0).value<QColor>(), QColor(0, 0, 0, 0));
    QCOMPARE(menu.getBackgroundColor(), QColor(0, 0, 0, 0));
    QCOMPARE(text.at(0).at(0).value<QColor>(), QColor(Qt::green));
    QCOMPARE(menu.getTextColor(), QColor(Qt::green));
    QCOMPARE(selectAll.size(), 1);

    const QMap<QString, QColor> palette = menu.buildBackgroundPalette(SceneContextMenu::textPalette());
    // QMap returns its keys sorted, which is also the menu's order. mid(1) drops "None", an entry
    // of the menu that is not in the palette.
    QCOMPARE(palette.keys(), backgrounds.mid(1));
    for (const QColor& color : palette)
        QCOMPARE(color.alpha(), 180);
    QCOMPARE(SceneContextMenu::textPalette().value(QStringLiteral("Default")), QColor(255, 115, 45));

    // Without the edit entries: the two colour submenus only.
    whenContextMenuOpens(&menu, [&](QMenu* open) {
        top = entries(open);
        open->close();
    });
    menu.showContextMenu(false);
    QCOMPARE(top, (QStringList{QStringLiteral("Background Color"), QStringLiteral("Text Color")}));
}

void TestSceneEdit::contextMenuDoesNotStackAndClosesOnItsKey()
{
    SceneContextMenu menu(nullptr);
    int menusSeen = 0;
    bool pressConsumed = false;
    whenContextMenuOpens(&menu, [&](QMenu* open) {
        // Called from inside the outer showContextMenu(), which is still running.
        menu.showContextMenu(true); // ignored while one is open
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QMenu*>(widget) && widget->isVisible())
                ++menusSeen;
        // sendEvent() delivers before it returns, so the events can live on the stack and the
        // accepted flag can be read at once.
        QKeyEvent press(QEvent::KeyPress, Quellmar::Key_TriangleUp, Qt::NoModifier);
        pressConsumed = QApplication::sendEvent(open, &press) && press.isAccepted();
        QVERIFY(open->isVisible()); // the press alone does not close it
        QKeyEvent release(QEvent::KeyRelease, Quellmar::Key_TriangleUp, Qt::NoModifier);
        QApplication::sendEvent(open, &release);
    });
    // If the key failed to close the menu, showContextMenu() below would not return. After five
    // seconds this closes it, and a single-shot timer that has fired is no longer active, which
    // the check after the call detects.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, &menu, &SceneContextMenu::closeContextMenu);
    watchdog.start(5000);
    menu.showContextMenu(true);
    QVERIFY(watchdog.isActive()); // closed by its key, not the watchdog
    QCOMPARE(menusSeen, 1);
    QVERIFY(pressConsumed);
    QVERIFY(!menu.isContextMenuOpen());
}

QTEST_MAIN(TestSceneEdit)
#include "tst_sceneedit.moc"
