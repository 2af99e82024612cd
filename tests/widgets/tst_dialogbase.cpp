// The dialog base: where each kind sits with the bars shown and hidden, the
// keypad model (own key, other soft keys, Freeze, Up and Down) and the
// soft-key list of the kind bound to the bar.
#include "KitFixture.h"
#include "WaitMarks.h"

#include "dialogs/BaseDialog.h"
#include "widgets/KeypadButtons.h"

#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

// Opens dialogs of each kind over a 1024 by 768 kit window and checks their geometry, focus order
// and layout, and which keys close them, reach the bar or do nothing. Most keys are sent to a null
// widget, which makes QTest pick the current key target, normally the focus widget, so focus
// decides the outcome. A closed dialog deletes itself later from the event loop, so tests hold it
// in a QPointer and wait for null; tests that leave the dialog open delete it themselves.
class TestDialogBase : public QObject {
    Q_OBJECT

private slots:
    void placement_data();
    void placement();
    void ownKeyClosesOtherKeyActsOnBar();
    void keyDismissOff();
    void focusWrapsAndSkipsHiddenAndDisabled();
    void contentLayoutsStackAboveBack();
    void barAreaShowsBarAndHidesItInNormalOnly();
    void embeddedStaysAndPassesFreeze();
};

namespace {

// A dialog with one fixed-size block of content.
BaseDialog* sized(BaseDialog::DialogType type, QWidget* parent)
{
    auto* dialog = new BaseDialog("Sized", type, parent, false);
    auto* layout = new QVBoxLayout;
    auto* block = new QWidget;
    // The fixed block gives the dialog a natural size of its own, so the kinds that do not fill an
    // area have something to be placed by.
    block->setFixedSize(300, 200);
    layout->addWidget(block);
    dialog->addToContentLayout(layout);
    return dialog;
}

} // namespace

void TestDialogBase::placement_data()
{
    // The kind travels as an int, which needs no metatype declaration; placement() casts it back.
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("barsShown");
    QTest::addColumn<QString>("expect"); // "x,y" or "x,y,w,h"

    const int top = KitFixture::c_TopHeight, side = KitFixture::c_SideWidth;
    QTest::newRow("full screen") << int(BaseDialog::FullScreen) << true << "0,0,1024,768";
    // The area left by the three bars: below the top bar, left of the side bar and above the 30
    // pixel soft-key bar. The same 30 appears in placement(), so both must change together.
    QTest::newRow("content area") << int(BaseDialog::ContentArea) << true
                                  << QString("0,%1,%2,%3").arg(top).arg(1024 - side).arg(768 - top - 30);
    QTest::newRow("content area, bars hidden") << int(BaseDialog::ContentArea) << false << "0,0,1024,768";
    QTest::newRow("bottom left") << int(BaseDialog::BottomLeft) << true << "0,bottom";
    QTest::newRow("bottom left, bars hidden") << int(BaseDialog::BottomLeft) << false << "0,bottom";
    QTest::newRow("top right") << int(BaseDialog::TopRight) << true << "right,top";
    QTest::newRow("top right, bars hidden") << int(BaseDialog::TopRight) << false << "right,top";
    QTest::newRow("centered") << int(BaseDialog::Centered) << true << "center";
    // The two centered rows differ in bar visibility but share one expectation, because centring
    // uses the whole window and ignores the bars.
    QTest::newRow("centered on top") << int(BaseDialog::CenteredOnTop) << false << "center";
}

void TestDialogBase::placement()
{
    QFETCH(int, type);
    QFETCH(bool, barsShown);
    QFETCH(QString, expect);
    KitFixture kit;
    // Set before the window is shown and the dialog made, since placement depends on which bars
    // are visible at that time.
    kit.top->setVisible(barsShown);
    kit.side->setVisible(barsShown);
    kit.bar->setVisible(barsShown);
    kit.show();
    BaseDialog* dialog = sized(BaseDialog::DialogType(type), &kit.window);
    dialog->show();
    // Read straight after show() with no event processing between, so the dialog must already be
    // in place when show() returns.
    const QRect g = dialog->geometry();
    const int top = barsShown ? KitFixture::c_TopHeight : 0;
    const int side = barsShown ? KitFixture::c_SideWidth : 0;
    const int bottom = barsShown ? 30 : 0;
    if (expect == "0,bottom") {
        QCOMPARE(g.x(), 0);
        // QRect::bottom() is y + height - 1, so adding 1 gives the first row below the dialog: 738
        // with the bar shown, 768 without.
        QCOMPARE(g.bottom() + 1, 768 - bottom); // directly above the bar
    } else if (expect == "right,top") {
        QCOMPARE(g.right() + 1, 1024 - side - 1); // one pixel from the side bar or the edge
        QCOMPARE(g.y(), top);
    } else if (expect == "center") {
        // The centre of pixels 0 to 1023 in integer arithmetic is 511, as QRect::center() would
        // give. A dialog 300 wide then starts at 511 - 150 = 361.
        QCOMPARE(g.x(), 1023 / 2 - g.width() / 2);
        QCOMPARE(g.y(), 767 / 2 - g.height() / 2);
    } else {
        // Only rows with four numbers may get here; the named positions are handled above, and a
        // shorter list would be indexed past its end.
        const QStringList n = expect.split(',');
        QCOMPARE(g, QRect(n[0].toInt(), n[1].toInt(), n[2].toInt(), n[3].toInt()));
    }
    if (type != BaseDialog::FullScreen && type != BaseDialog::ContentArea)
        QCOMPARE(dialog->getBorderWidth(), 2);
    QVERIFY(dialog->findChild<QLabel*>("DialogTitle")->isVisible());
    delete dialog;
}

void TestDialogBase::ownKeyClosesOtherKeyActsOnBar()
{
    KitFixture kit;
    kit.show();
    QAction f1("Scan"), f2("Depth");
    QSignalSpy f1Spy(&f1, &QAction::triggered), f2Spy(&f2, &QAction::triggered);
    kit.bar->setBaseActions(softKeys(&f1, &f2));

    // F1 is the dialog's own key and also the bar's Scan key. The press must close the dialog
    // without triggering Scan.
    QPointer<BaseDialog> dialog = new BaseDialog("Scan", BaseDialog::Centered, Quellmar::Key_F1, &kit.window);
    dialog->show();
    QVERIFY(dialog->getBackButton()->hasFocus());
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_F1);
    // Deletion is deferred, so this waits with the event loop running. The count after it
    // therefore also covers a trigger that was queued.
    QTRY_VERIFY(!dialog);
    QCOMPARE(f1Spy.count(), 0);

    dialog = new BaseDialog("Other", BaseDialog::Centered, Quellmar::Key_F1, &kit.window);
    dialog->show();
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_F2);
    QTRY_COMPARE(f2Spy.count(), 1);
    // A plain check, not a waiting one: the dialog must already be gone by the time the other soft
    // key's action has fired.
    QVERIFY(!dialog);

    // Built without a key of its own; Escape, the Freeze key, still closes it.
    dialog = new BaseDialog("Freeze", BaseDialog::Centered, &kit.window);
    dialog->show();
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Escape);
    QTRY_VERIFY(!dialog);
}

void TestDialogBase::keyDismissOff()
{
    KitFixture kit;
    kit.show();
    QAction f2("Depth");
    QSignalSpy spy(&f2, &QAction::triggered);
    kit.bar->setBaseActions(softKeys(nullptr, &f2));
    auto* dialog = new BaseDialog("Locked", BaseDialog::Centered, Quellmar::Key_F1, &kit.window);
    auto* layout = new QVBoxLayout;
    auto* button = new BasePushButton("Apply");
    layout->addWidget(button);
    dialog->addToContentLayout(layout);
    dialog->setKeyDismissEnabled(false);
    dialog->show();
    // The three kinds of key that would otherwise dismiss the dialog: Freeze, its own key and
    // another soft key.
    for (int key : {Qt::Key_Escape, Qt::Key_F1, Qt::Key_F2})
        QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key(key));
    // Nothing happening cannot be waited for, so pending events are run first; a queued close or
    // trigger would then show in the checks below.
    drainQueuedEvents();
    QVERIFY(dialog->isVisible());
    QCOMPARE(spy.count(), 0);
    QVERIFY(button->hasFocus());
    // Turning key dismissal off must leave focus stepping alone: Down still moves from Apply to
    // Back.
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Down);
    QVERIFY(dialog->getBackButton()->hasFocus());
    delete dialog;
}

void TestDialogBase::focusWrapsAndSkipsHiddenAndDisabled()
{
    KitFixture kit;
    kit.show();
    auto* dialog = new BaseDialog("Focus", BaseDialog::Centered, &kit.window);
    auto* layout = new QVBoxLayout;
    auto* a = new BasePushButton("A");
    auto* hidden = new BasePushButton("Hidden");
    auto* disabled = new BasePushButton("Disabled");
    auto* b = new BasePushButton("B");
    for (QWidget* w : {static_cast<QWidget*>(a), static_cast<QWidget*>(hidden), static_cast<QWidget*>(disabled),
                       static_cast<QWidget*>(b)})
        layout->addWidget(w);
    dialog->addToContentLayout(layout);
    // Hidden and disabled before the dialog is shown, so the choice of the first focus has to
    // respect it as well.
    hidden->hide();
    disabled->setEnabled(false);
    dialog->show();
    QVERIFY(a->hasFocus());
    // Starting from A, three Down presses visit B, Back and A again, which covers both the
    // skipping and the wrap at the end. The Up that follows wraps the other way, from A to Back.
    const QList<QWidget*> forward{b, dialog->getBackButton(), a};
    for (QWidget* expected : forward) {
        QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), expected);
    }
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Up);
    QCOMPARE(QApplication::focusWidget(), dialog->getBackButton());
    delete dialog;
}

void TestDialogBase::contentLayoutsStackAboveBack()
{
    KitFixture kit;
    auto* dialog = new BaseDialog("Order", BaseDialog::Centered, &kit.window);
    auto* first = new QVBoxLayout;
    auto* second = new QVBoxLayout;
    dialog->addToContentLayout(first);
    dialog->addToContentLayout(second);
    QLayout* main = dialog->layout();
    // Each added layout goes in at index 1, pushing earlier ones down, so the block added last is
    // shown highest and Back stays at the end. Callers add their blocks from the bottom up.
    QCOMPARE(main->itemAt(1)->layout(), second);
    QCOMPARE(main->itemAt(2)->layout(), first);
    QCOMPARE(main->itemAt(main->count() - 1)->widget(), dialog->getBackButton());
    // The test sets no margins itself; addToContentLayout() puts 5 pixels left and right on the
    // layout it is given.
    QCOMPARE(first->contentsMargins(), QMargins(5, 0, 5, 0));
    delete dialog;
}

void TestDialogBase::barAreaShowsBarAndHidesItInNormalOnly()
{
    for (int state : {int(Quellmar::Normal), int(Quellmar::Menu)}) {
        KitFixture kit;
        // Set before the dialog is created, because the state decides whether the bar is hidden
        // again when the dialog closes.
        kit.state.id = state;
        QAction base("Scan");
        kit.bar->setBaseActions(softKeys(&base));
        kit.bar->hide();
        kit.show();
        QPointer<BaseDialog> dialog = new BaseDialog("Bar", BaseDialog::ButtonBarArea, &kit.window);
        // The constructor alone must bring the bar back, before show(). isHidden() reports the
        // bar's own flag, whatever its parents do.
        QVERIFY(!kit.bar->isHidden());
        QVERIFY(!dialog->getBackButton());
        dialog->show();
        // The dialog's key list replaces the base one: Scan disappears from the first key, and
        // only the fifth carries a text.
        for (int i = 0; i < 4; ++i)
            QVERIFY(kit.bar->button(i)->text().isEmpty());
        QCOMPARE(kit.bar->button(4)->text(), QString("Back"));
        // Puts the focus on the bar so that F5, the key under Back, arrives there.
        kit.bar->focusFirstButton();
        QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_F5);
        QTRY_VERIFY(!dialog);
        QCOMPARE(kit.bar->button(0)->text(), QString("Scan"));
        // In Normal the bar returns to hidden, while in Menu it stays visible although it was
        // hidden before the dialog opened.
        QCOMPARE(kit.bar->isHidden(), state == Quellmar::Normal);
    }
}

void TestDialogBase::embeddedStaysAndPassesFreeze()
{
    KitFixture kit;
    kit.show();
    auto* outer = new BaseDialog("Outer", BaseDialog::Centered, &kit.window);
    auto* inner = new BaseDialog("Inner", BaseDialog::Embedded, outer);
    auto* layout = new QVBoxLayout;
    auto* field = new QLineEdit;
    layout->addWidget(field);
    inner->addToContentLayout(layout);
    auto* holder = new QVBoxLayout;
    holder->addWidget(inner);
    outer->addToContentLayout(holder);
    inner->move(7, 9);
    QPointer<BaseDialog> guard = outer;
    QPointer<BaseDialog> innerGuard = inner;
    // An embedded page leaves title, Back and closing to its parent. It also must not delete
    // itself on close, as it lives inside the outer dialog's layout.
    QVERIFY(!inner->findChild<QLabel*>("DialogTitle"));
    QVERIFY(!inner->getBackButton());
    QVERIFY(!inner->testAttribute(Qt::WA_DeleteOnClose));
    outer->show();
    field->setFocus();
    // Freeze travels from the embedded page to its parent, which closes.
    QTest::keyClick(field, Qt::Key_Escape);
    // The line edit does not use Escape, so the press moves up through its parents. Waiting on the
    // outer dialog proves that it got past the inner page.
    QTRY_VERIFY(!guard);
}

QTEST_MAIN(TestDialogBase)
#include "tst_dialogbase.moc"
