// The soft-key bar and the keypad buttons: what a key press does with the
// list on top of the stack, and how buttons move the focus.
#include "KitFixture.h"
#include "LogCapture.h"
#include "widgets/KitResources.h"

#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

// The bar tests each build a fresh KitFixture, so an action list left on the stack by one cannot
// affect another.
class TestSoftKeyBar : public QObject {
    Q_OBJECT

private slots:
    void softKeyTriggersTopListOnly();
    void refusedStackOperationsChangeNothing();
    void nullAndDisabledKeysAreSwallowed();
    void getActionSeesMenuItemsButNotSubmenus();
    void hidingTheBarClosesEveryStackedMenu();
    void popDeletesOnlyWhenAsked();
    void ownListPoppedFromUnderAnother();
    void longTextShrinksItsFont();
    void buttonsFitTheBarUnderTheApplicationStyle();
    void pushButtonFallsBackToFocusChain();
    void checkBoxAndRadioKeys();
    void buttonGroupSignals();
};

void TestSoftKeyBar::softKeyTriggersTopListOnly()
{
    KitFixture kit;
    kit.show();
    // These actions live on the stack, so their lists may only be popped with false; asking the
    // bar to delete them would be an error.
    QAction base("Scan"), dialogKey("Back");
    QSignalSpy baseSpy(&base, &QAction::triggered), topSpy(&dialogKey, &QAction::triggered);
    QSignalSpy barSpy(kit.bar, &BaseButtonBar::triggered);
    QVERIFY(kit.bar->setBaseActions(softKeys(&base)));
    QVERIFY(kit.bar->pushActionList(softKeys(&dialogKey)));
    QCOMPARE(kit.bar->button(0)->text(), QString("Back"));
    // The null-target key clicks below go to the focus widget, so one of the bar's buttons must
    // have the focus first.
    kit.bar->focusFirstButton();
    // Keys go where the keypad sends them: to the focus widget.
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_F1);
    QCOMPARE(topSpy.count(), 1);
    QCOMPARE(baseSpy.count(), 0);
    // The bar reports the press once through its own signal, besides the action's.
    QCOMPARE(barSpy.count(), 1);
    QVERIFY(kit.bar->popActionList(false));
    // The same key now reaches the base action, since the pop uncovered its list.
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_F1);
    QCOMPARE(baseSpy.count(), 1);
    QCOMPARE(kit.bar->button(0)->text(), QString("Scan"));
    // Select on a focused button clicks it.
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Return);
    // One trigger from F1 and one from Return on the button that still has the focus.
    QCOMPARE(baseSpy.count(), 2);
}

void TestSoftKeyBar::refusedStackOperationsChangeNothing()
{
    KitFixture kit;
    LogCapture log;
    QAction base("Scan"), back("Back");
    QVERIFY(kit.bar->setBaseActions(softKeys(&base)));
    // The base list is the floor of the stack and cannot be popped.
    QVERIFY(!kit.bar->popActionList(false));
    QVERIFY(log.contains("Cannot pop base actions"));
    // A second base list is refused even when it holds nothing but nulls, and the first one keeps
    // its button text.
    QVERIFY(!kit.bar->setBaseActions(softKeys()));
    QVERIFY(log.contains("Base actions already set"));
    QCOMPARE(kit.bar->button(0)->text(), QString("Scan"));

    // Six entries: the five nulls are mapped, the sixth has no key.
    QList<QAction*> six = softKeys();
    six << &back;
    QVERIFY(!kit.bar->pushActionList(six));
    QVERIFY(log.contains("No button for action Back"));
    // The call returned false, but its first five entries had already reached the buttons: "Scan"
    // is gone and all five are blank and disabled.
    for (int i = 0; i < 5; ++i) {
        QVERIFY(kit.bar->button(i)->text().isEmpty());
        QVERIFY(!kit.bar->button(i)->isEnabled());
    }
}

void TestSoftKeyBar::nullAndDisabledKeysAreSwallowed()
{
    KitFixture kit;
    LogCapture log;
    QAction f1("One"), f3("Three");
    QSignalSpy spy(&f3, &QAction::triggered);
    kit.bar->setBaseActions(softKeys(&f1, nullptr, &f3));
    // Sent to the bar itself, so this test needs neither a shown window nor a focused button.
    QTest::keyClick(kit.bar, Qt::Key_F2);
    QVERIFY(log.contains("No action for F2"));
    QVERIFY(!kit.bar->button(1)->isEnabled());

    // This switches off the key, not the action: neither F3 nor a click triggers it, yet the
    // QAction still reports itself enabled.
    kit.bar->setActionEnabled(&f3, false);
    QTest::keyClick(kit.bar, Qt::Key_F3);
    QTest::mouseClick(kit.bar->button(2), Qt::LeftButton);
    QCOMPARE(spy.count(), 0);
    QVERIFY(f3.isEnabled());
    kit.bar->setActionsEnabled(true);
    QTest::keyClick(kit.bar, Qt::Key_F3);
    // Exactly one: the two attempts made while the key was off were dropped, not saved up.
    QCOMPARE(spy.count(), 1);
}

void TestSoftKeyBar::getActionSeesMenuItemsButNotSubmenus()
{
    KitFixture kit;
    // Declared after the kit, so the menu is destroyed before the bar that is its parent.
    QMenu menu("Settings", kit.bar);
    QAction* item = menu.addAction("Audio");
    QMenu* sub = menu.addMenu("More");
    sub->addAction("Deep");
    QAction owner("Settings");
    owner.setMenu(&menu);
    // The owner takes the fourth place, so its button is number 3, counted from 0.
    kit.bar->setBaseActions(softKeys(nullptr, nullptr, nullptr, &owner));
    QCOMPARE(kit.bar->getAction("Settings"), &owner);
    // The search looks inside the menu of an action on the bar but goes just one level deep, so
    // "Deep" in the submenu gives null.
    QCOMPARE(kit.bar->getAction("Audio"), item);
    QCOMPARE(kit.bar->getAction("Deep"), static_cast<QAction*>(nullptr));
    // Renaming keeps the action's text, so the new text finds nothing.
    kit.bar->renameButton("Settings", "Menu");
    QCOMPARE(kit.bar->button(3)->text(), QString("Menu"));
    QCOMPARE(kit.bar->getAction("Menu"), static_cast<QAction*>(nullptr));
}

void TestSoftKeyBar::hidingTheBarClosesEveryStackedMenu()
{
    KitFixture kit;
    kit.show();
    QMenu menu("Settings", kit.bar);
    menu.addAction("Audio");
    QMenu* sub = menu.addMenu("More");
    sub->addAction("Deep");
    QAction owner("Settings");
    owner.setMenu(&menu);
    QAction other("Other");
    kit.bar->setBaseActions(softKeys(&owner));
    kit.bar->pushActionList(softKeys(&other)); // the menu's list lies underneath
    // popup() returns at once, unlike exec(), so both menus can be open while the test goes on.
    menu.popup(QPoint(0, 600));
    sub->popup(QPoint(200, 600));
    // Without this check the two at the end would also pass for menus that never opened.
    QVERIFY(menu.isVisible() && sub->isVisible());
    // The menu's owner is not in the top list now, so closing only the current list's menus would
    // leave these two open.
    kit.bar->hide();
    QVERIFY(!menu.isVisible());
    QVERIFY(!sub->isVisible());
}

void TestSoftKeyBar::popDeletesOnlyWhenAsked()
{
    KitFixture kit;
    QAction base("Base");
    kit.bar->setBaseActions(softKeys(&base));
    // A QPointer turns null when its object is deleted, so the test can ask afterwards without
    // touching freed memory.
    QPointer<QAction> kept = new QAction("Kept");
    kit.bar->pushActionList(softKeys(kept));
    kit.bar->popActionList(false);
    QVERIFY(kept);
    QPointer<QAction> gone = new QAction("Gone");
    kit.bar->pushActionList(softKeys(gone));
    kit.bar->popActionList(true);
    // Already gone when the call returns, without waiting for the event loop.
    QVERIFY(!gone);
    // Popped with false, the action still belongs to the caller, who has to delete it.
    delete kept;
}

// A dialog's list with a state's pushed over it since: the dialog takes
// its own list away, the state's stays on top with its actions, and the
// state's own pop brings back the base.
void TestSoftKeyBar::ownListPoppedFromUnderAnother()
{
    KitFixture kit;
    QAction base("Base");
    kit.bar->setBaseActions(softKeys(&base));
    QPointer<QAction> dialogs = new QAction("Start");
    // Kept in a variable because the list itself tells popActionList() which entry to remove.
    const QList<QAction*> dialogList = softKeys(dialogs);
    kit.bar->pushActionList(dialogList);
    QPointer<QAction> states = new QAction("Gestation");
    const QList<QAction*> stateList = softKeys(states);
    kit.bar->pushActionList(stateList);
    // Taken from the middle: the dialog's action is deleted, while the state's list above it stays
    // current.
    QVERIFY(kit.bar->popActionList(dialogList, true));
    QVERIFY(!dialogs);
    QVERIFY(states);
    QCOMPARE(kit.bar->currentActions(), stateList);
    // Base and state are left, so the base counts towards the depth.
    QCOMPARE(kit.bar->stackDepth(), 2);
    // A list that is no longer stacked is refused. Its pointer now dangles, so it may be compared
    // but not dereferenced.
    QVERIFY(!kit.bar->popActionList(dialogList, true));
    QVERIFY(kit.bar->popActionList(stateList, true));
    QVERIFY(!states);
    QCOMPARE(kit.bar->currentActions(), softKeys(&base));
    // Naming the base list explicitly does not get round the rule that it stays.
    QVERIFY(!kit.bar->popActionList(softKeys(&base), false));
}

void TestSoftKeyBar::longTextShrinksItsFont()
{
    KitFixture kit;
    ButtonBarPushButton* button = kit.bar->button(0);
    // The bar was never shown or laid out, so the button gets its size by hand.
    button->resize(BaseButtonBar::c_ButtonWidth, BaseButtonBar::c_Height);
    QFont font("DejaVu Sans");
    font.setPixelSize(18);
    button->setFont(font);
    const QFontMetrics metrics(font);
    QString fits;
    // Builds the longest run of "i" that still fits in 96 pixels, so the next check sits right at
    // the limit.
    while (metrics.horizontalAdvance(fits + "i") <= 96)
        fits += "i";
    button->setText(fits);
    QCOMPARE(button->fittedFont().pixelSize(), 18);
    button->setText("Measurements and more");
    const int wide = metrics.horizontalAdvance(button->text());
    // The size shrinks in proportion and is cut down to a whole pixel: a text 200 wide gives 18 *
    // 0.48 = 8.64, so 8. The floats matter, as integer division would give 0.
    QCOMPARE(button->fittedFont().pixelSize(), int(18.0f * (96.0f / float(wide))));
    QVERIFY(!button->grab().isNull()); // paints without a fault
    button->setSplitText("Dist", "Area", true);
    QVERIFY(button->isSplitActive());
    // A split button reports both halves as one text, joined by two spaces.
    QCOMPARE(button->text(), QString("Dist  Area"));
}

void TestSoftKeyBar::buttonsFitTheBarUnderTheApplicationStyle()
{
    // The application's button minimum and padding must not make the soft
    // keys taller or narrower than the bar gives them.
    initKitResources();
    // The sheet is read from the compiled-in resources, so they must be initialised first.
    QFile sheet(QStringLiteral(":/qss/base_style.qss"));
    QVERIFY(sheet.open(QIODevice::ReadOnly));
    // Applies to the whole application and would carry over into later tests, hence the reset at
    // the end.
    qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
    {
        KitFixture kit;
        kit.window.show();
        kit.bar->show();
        // Sizes and positions are only settled once the window is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&kit.window));
        for (int i = 0; i < 5; ++i) {
            ButtonBarPushButton* button = kit.bar->button(i);
            button->setText(QStringLiteral("Step Fwd"));
            // geometry() is relative to the parent, here the bar, so it can be compared with the
            // bar's own rect. The message prints the numbers on failure.
            QVERIFY2(kit.bar->rect().contains(button->geometry()),
                     qPrintable(QStringLiteral("%1: %2x%3 at %4,%5")
                                    .arg(i)
                                    .arg(button->width())
                                    .arg(button->height())
                                    .arg(button->x())
                                    .arg(button->y())));
            QVERIFY(button->height() >= BaseButtonBar::c_Height - 4);
            // The contents rect leaves out the style's padding, so this checks that the text fits
            // in what remains.
            QVERIFY(button->contentsRect().width() >= button->fontMetrics().horizontalAdvance(button->text()));
        }
    }
    qApp->setStyleSheet(QString());
}

void TestSoftKeyBar::pushButtonFallsBackToFocusChain()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* first = new BasePushButton("First");
    auto* second = new BasePushButton("Second");
    layout->addWidget(first);
    layout->addWidget(second);
    window.show();
    QApplication::setActiveWindow(&window);
    second->setFocus();
    // The button marks its focus by swapping its own style sheet, so the text of the sheet shows
    // the state.
    QVERIFY(second->styleSheet().contains("background-color: #ff732d; color: black;"));
    // The window is a plain QWidget with no key handling of its own, so Up and Right follow Qt's
    // ordinary focus order back and forth.
    QTest::keyClick(second, Qt::Key_Up);
    QVERIFY(first->hasFocus());
    QVERIFY(second->styleSheet().startsWith("BasePushButton { background-color: #444; }"));
    QTest::keyClick(first, Qt::Key_Right);
    QVERIFY(second->hasFocus());
    // Built from a text alone, the button uses it as its object name too.
    QCOMPARE(first->objectName(), QString("First"));
}

void TestSoftKeyBar::checkBoxAndRadioKeys()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* box = new BaseCheckBox("Box");
    auto* lone = new BaseRadioButton(QString(), "Lone");
    auto* group = new BaseButtonGroup("Mode", {"A", "B", "C"});
    layout->addWidget(box);
    layout->addWidget(lone);
    // The radio buttons come in through the group's layout; the group is also a widget and is
    // added separately.
    layout->addLayout(group->getLayout());
    layout->addWidget(group);
    window.show();
    QApplication::setActiveWindow(&window);

    QTest::keyClick(box, Qt::Key_Return);
    QVERIFY(box->isChecked());

    // A lone radio button passes even the arrows to its parent.
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    // The event is built by hand because keyClick() does not reveal whether anyone accepted it.
    QApplication::sendEvent(lone, &left);
    QVERIFY(!left.isAccepted());

    QList<BaseRadioButton*> radios = group->radioButtonList();
    radios.at(2)->setFocus();
    // Aimed at C, the focus lands on the checked A.
    QVERIFY(radios.at(0)->hasFocus());
    QKeyEvent firstLeft(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    // Left on the first button is accepted but changes nothing: the choice stays at 0 and does not
    // wrap round to C.
    QApplication::sendEvent(radios.at(0), &firstLeft);
    QVERIFY(firstLeft.isAccepted());
    QCOMPARE(group->checkedId(), 0);
    // An arrow moves the check and the focus together.
    QTest::keyClick(radios.at(0), Qt::Key_Right);
    QCOMPARE(group->checkedId(), 1);
    QVERIFY(radios.at(1)->hasFocus());
    QKeyEvent select(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Select is passed on unaccepted, so a parent can act on it.
    QApplication::sendEvent(radios.at(1), &select);
    QVERIFY(!select.isAccepted());
}

void TestSoftKeyBar::buttonGroupSignals()
{
    // The third argument preselects by text: "mm" is the second entry, so id 1. Without it the
    // first entry is checked.
    BaseButtonGroup second("Unit", {"cm", "mm"}, "mm");
    QCOMPARE(second.checkedId(), 1);
    BaseButtonGroup first("Unit", {"cm", "mm"});
    QCOMPARE(first.checkedText(), QString("cm"));
    QSignalSpy index(&first, &BaseButtonGroup::indexChanged);
    // The ids here are 0 and 1, yet the signal still fires and carries the 2 exactly as passed in.
    first.setChecked(2, false);
    QCOMPARE(index.count(), 1);
    QCOMPARE(index.at(0).at(0).toInt(), 2);

    BaseButtonGroup loose("Free", {"x", "y"});
    // Qt does not let the checked button of an exclusive group be unchecked, so exclusivity has to
    // go before the next line can clear "x".
    loose.setExclusive(false);
    loose.setChecked(0, false);
    QVERIFY(loose.checkedText().isEmpty());
    // With nothing checked the text is empty and the group counts as invalid.
    QVERIFY(!loose.isValid());
}

QTEST_MAIN(TestSoftKeyBar)
#include "tst_softkeybar.moc"
