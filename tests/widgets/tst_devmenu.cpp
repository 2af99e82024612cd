// The development menu: revealed by its unlock sequence on the soft-key bar
// (from a setting, never logged) or by debug mode, and its power entries,
// which only ask the shell.
#include "KitFixture.h"
#include "LogCapture.h"
#include "RegistryFixture.h"

#include "FakeModelHost.h"

#include "menus/DevelopmentMenu.h"
#include "models/QyrLiteModel.h"
#include "models/QyrProModel.h"
#include "settings/StringSettingsObject.h"
#include "widgets/BaseNotifier.h"
#include "widgets/KitResources.h"

#include <QLineEdit>
#include <QTest>

// Types key sequences at a soft key and checks what the development menu does with them: whether
// it is revealed, how many toasts appear, where the focus goes, what is logged and which calls
// reach the fake shell. Each test owns a fresh Menus fixture. Settings the menu depends on are
// registered between making the fixture and calling build(). The metatype declaration lets a whole
// key sequence travel as a test data column.
Q_DECLARE_METATYPE(QList<Qt::Key>)

namespace {

// Members are built in the order declared, so the kit exists before the registry and the actions,
// and goes last. The constructor body runs after all of them, which is why it can already pass the
// actions' addresses to the bar.
struct Menus {
    Menus()
    {
        settingsMenu = new BaseMenu("Settings", kit.bar);
        open = settingsMenu->createAction();
        kit.bar->setBaseActions(softKeys(&scan, &depth, &freeze, open));
    }
    // The fixture owns the action from createAction(). Deleting it here, before any member is
    // destroyed, means the bar still exists when the action removes itself from it.
    ~Menus() { delete open; }
    // Kept apart from the constructor so that a test can add settings or hide the bar before the
    // menu is created and the window shown.
    DevelopmentMenu* build()
    {
        auto* menu = new DevelopmentMenu(settingsMenu);
        settingsMenu->addMenu(menu);
        kit.show();
        return menu;
    }
    void type(const QList<Qt::Key>& keys)
    {
        // sendEvent() delivers at once and straight to the third soft key, whatever has the focus,
        // so the result can be checked as soon as type() returns. Only presses are sent, no
        // releases.
        for (Qt::Key key : keys) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(kit.bar->button(2), &press);
        }
    }
    // Searches all descendants of the window and counts hidden notifiers too. A count, not a flag,
    // lets a test tell one toast from two.
    int toasts() const { return kit.window.findChildren<BaseNotifier*>().size(); }

    KitFixture kit;
    RegistryFixture registry;
    BaseMenu* settingsMenu;
    QAction* open;
    QAction scan{"Scan"}, depth{"Depth"}, freeze{"Freeze"};
};

} // namespace

class TestDevMenu : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { initKitResources(); }
    void sequenceReveals_data();
    void sequenceReveals();
    void revealedOnce();
    void keysElsewhereDoNotCount();
    void debugModeRevealsQuietly();
    void sequenceFromSetting();
    void powerEntriesAskTheShell();
    void gainKeysRevealThroughTheVariant_data();
    void gainKeysRevealThroughTheVariant();
};

void TestDevMenu::sequenceReveals_data()
{
    const QList<Qt::Key> code = DevelopmentMenu::defaultRevealSequence();
    QTest::addColumn<QList<Qt::Key>>("keys");
    QTest::addColumn<bool>("revealed");
    QTest::newRow("the sequence") << code << true;
    // Two right keys, a wrong one, then the full code: a miss must drop the progress made and let
    // matching start again.
    QList<Qt::Key> retried = code.mid(0, 2);
    retried << Qt::Key_Left << code;
    QTest::newRow("wrong key, then the whole sequence") << retried << true;
    QList<Qt::Key> extra{Qt::Key_Down};
    extra << code;
    QTest::newRow("an extra key before") << extra << true;
    // Expects no reveal only as long as the default sequence has more than four keys and its fifth
    // is not Right.
    QList<Qt::Key> four = code.mid(0, 4);
    four << Qt::Key_Right;
    QTest::newRow("four keys and another") << four << false;
}

void TestDevMenu::sequenceReveals()
{
    QFETCH(QList<Qt::Key>, keys);
    QFETCH(bool, revealed);
    Menus m;
    // Created before build() so that it also captures what is logged while the menu is
    // constructed.
    LogCapture log;
    DevelopmentMenu* menu = m.build();
    QVERIFY(!menu->isRevealed());
    // Focus starts on the third soft key, so finding it on the first one later shows that the
    // reveal moved it.
    m.kit.bar->button(2)->setFocus();
    m.type(keys);
    QCOMPARE(menu->isRevealed(), revealed);
    QCOMPARE(m.toasts(), revealed ? 1 : 0);
    if (revealed) {
        QCOMPARE(m.kit.window.findChild<BaseNotifier*>()->label()->text(), QString("Development menu added"));
        QCOMPARE(m.kit.window.focusWidget(), m.kit.bar->button(0));
    }
    // The unlock code never appears in the log.
    QVERIFY(!log.mentions("Key_GainPlus"));
}

void TestDevMenu::revealedOnce()
{
    Menus m;
    DevelopmentMenu* menu = m.build();
    m.type(DevelopmentMenu::defaultRevealSequence());
    QVERIFY(menu->isRevealed());
    m.type(DevelopmentMenu::defaultRevealSequence());
    // Two full sequences but one toast: the second run must find the menu already revealed and
    // stay silent.
    QCOMPARE(m.toasts(), 1);
}

void TestDevMenu::keysElsewhereDoNotCount()
{
    Menus m;
    DevelopmentMenu* menu = m.build();
    // A child of the window but not of the bar. Declared after the fixture, it is destroyed first,
    // so the window does not try to delete an object on the stack.
    QLineEdit elsewhere(&m.kit.window);
    for (Qt::Key key : DevelopmentMenu::defaultRevealSequence())
        QTest::keyClick(&elsewhere, key);
    QVERIFY(!menu->isRevealed());
}

void TestDevMenu::debugModeRevealsQuietly()
{
    Menus m;
    TestSetting* debug = m.registry.add(new TestSetting("DebugMode", 1, 0, 1, 1));
    // An explicitly hidden child stays hidden when its window is shown, so the bar first appears
    // at the show() after build().
    m.kit.bar->hide();
    DevelopmentMenu* menu = m.build();
    m.kit.bar->show();
    QVERIFY(menu->isRevealed());
    QAction* entry = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == "Debug Mode")
            entry = a;
    QVERIFY(entry && entry->isChecked());
    QCOMPARE(debug->calls, 0); // ticking it wrote nothing back
    QCOMPARE(m.toasts(), 0);
    // Triggering flips the ticked entry, so the setting goes from 1 to 0. The menu must stay
    // revealed even though debug mode is now off.
    entry->trigger();
    QCOMPARE(debug->get(), 0);
    QVERIFY(menu->isRevealed());
    m.type(DevelopmentMenu::defaultRevealSequence());
    QCOMPARE(m.toasts(), 0);
}

void TestDevMenu::sequenceFromSetting()
{
    Menus m;
    LogCapture log;
    auto* code = new StringSettingsObject("DevelopmentMenuSequence", "Key_Up,Key_Down,Key_Up,Key_Down,Key_F3", 0,
                                          SettingsObject::TRACKED_BY_NONE, SettingsObject::META_NEVER);
    m.registry.settings().addSetting(code);
    DevelopmentMenu* menu = m.build();
    // Once the setting supplies a sequence, the default one must no longer work.
    m.type(DevelopmentMenu::defaultRevealSequence());
    QVERIFY(!menu->isRevealed());
    m.type({Qt::Key_Up, Qt::Key_Down, Qt::Key_Up, Qt::Key_Down, Qt::Key_F3});
    QVERIFY(menu->isRevealed());
    QVERIFY(!log.mentions("Key_Up"));

    // One unknown name discards the whole value: the result is the full default, not a one-key
    // code of Up. The sequence is read again on each call, so a change after build() counts.
    code->set(QVariant("Key_Up,Nonsense"));
    QCOMPARE(DevelopmentMenu::revealSequence(), DevelopmentMenu::defaultRevealSequence());
    QVERIFY(!log.mentions("Nonsense"));
}

void TestDevMenu::powerEntriesAskTheShell()
{
    Menus m;
    DevelopmentMenu* menu = m.build();
    // Entries fire in menu order, not in the order of the condition, so the expected list also
    // fixes Maintenance ahead of Shutdown. The menu has not been revealed here; its entries exist
    // regardless.
    for (QAction* a : menu->actions())
        if (a->text() == "Shutdown" || a->text() == "Maintenance")
            a->trigger();
    QCOMPARE(m.kit.power.calls, QStringList({"maintenance", "shutdown"}));
}

void TestDevMenu::gainKeysRevealThroughTheVariant_data()
{
    QTest::addColumn<bool>("pro");
    QTest::addColumn<bool>("shifted");
    QTest::newRow("lite") << false << false;
    QTest::newRow("pro") << true << false;
    // A desktop keyboard's "+" comes after a press of Shift.
    QTest::newRow("lite, desktop keyboard") << false << true;
    QTest::newRow("pro, desktop keyboard") << true << true;
}

// Typed on the keypad in the menu: every press passes the device variant
// first, which hands the gain keys on as arrows.
void TestDevMenu::gainKeysRevealThroughTheVariant()
{
    QFETCH(bool, pro);
    QFETCH(bool, shifted);
    Menus m;
    FakeModelHost host;
    // Declared after the host it points to, so the variant is destroyed first.
    std::unique_ptr<BaseModel> variant;
    if (pro)
        variant = std::make_unique<QyrProModel>(&host);
    else
        variant = std::make_unique<QyrLiteModel>(&host);
    variant->handleSystemStateChanged(Quellmar::Menu);
    DevelopmentMenu* menu = m.build();
    QWidget* button = m.kit.bar->button(2);
    for (int key : {Quellmar::Key_GainPlus, Quellmar::Key_GainMinus, Quellmar::Key_GainPlus, Quellmar::Key_GainMinus,
                    Quellmar::Key_Select}) {
        // In the shifted rows Shift's own press arrives before each plus, giving Shift, plus,
        // minus, Shift, plus, minus, Select. The two extra presses must not count as wrong keys.
        if (shifted && key == Quellmar::Key_GainPlus)
            QTest::keyClick(button, Qt::Key_Shift, Qt::ShiftModifier);
        QTest::keyClick(button, Qt::Key(key),
                        shifted && key == Quellmar::Key_GainPlus ? Qt::ShiftModifier : Qt::NoModifier);
    }
    QVERIFY(menu->isRevealed());
    // What the operator then sees: the toast and the focus on the first
    // soft key; no menu pops up, the menu is the last entry of Settings.
    QCOMPARE(m.toasts(), 1);
    QCOMPARE(m.kit.window.focusWidget(), m.kit.bar->button(0));
    // Lets queued events run first, so a popup opened with a delay would be caught by the next
    // check.
    QCoreApplication::processEvents();
    QVERIFY(!QApplication::activePopupWidget());
    QVERIFY(!menu->isVisible() && !m.settingsMenu->isVisible());
    QCOMPARE(m.settingsMenu->actions().last(), menu->menuAction());
    QVERIFY(menu->menuAction()->isVisible());
}

QTEST_MAIN(TestDevMenu)
#include "tst_devmenu.moc"
