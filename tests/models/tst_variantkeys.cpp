// What each keypad's keys become: the rewrite tables of both variants by
// state, focus, open dialogs and flips; the Pro variant's Review, Patient,
// soft and focus keys; and the programmable keys' functions.
#include "FakeModelHost.h"
#include "LogCapture.h"

#include "TestRoot.h"

#include "models/QyrLiteModel.h"
#include "models/QyrProModel.h"
#include "settings/Settings.h"
#include "settings/SettingsObject.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <memory>

namespace {

// Keeps the key presses that get past the model to the object they were sent to, in order. An
// empty list therefore means the model consumed the key or sent it elsewhere. Releases and other
// events go to QObject and are not recorded.
class Receiver : public QObject {
public:
    QList<int> keys;
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            keys << static_cast<QKeyEvent*>(event)->key();
            return true;
        }
        return QObject::event(event);
    }
};

// sendEvent runs the application's event filters before the receiver and returns only when both
// are done, so a test can check the result on the next line. Only what the model puts off to the
// event loop needs processEvents() or a QTRY macro afterwards. The event lives on this stack frame
// and is gone after the call.
bool press(QObject* receiver, int key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    return QCoreApplication::sendEvent(receiver, &event);
}

// The data tables carry this as an int column, and the tests cast it back with Focus(focus).
enum Focus { NoFocus, MainFocus, OtherFocus };

// Puts the application's focus where a row wants it.
class FocusFixture {
public:
    explicit FocusFixture(FakeModelHost& host)
        : m_Host(host)
    {
        m_Host.window.setFocusPolicy(Qt::StrongFocus);
        m_Other.setWindowTitle(QStringLiteral("dialog"));
        // Owned by m_Other through the parent link, so it needs no delete. It stands for any
        // focused widget that is not the main window.
        m_Edit = new QLineEdit(&m_Other);
    }
    // Returns whether the focus really ended up where it was asked for. A platform may refuse to
    // activate a window, and the callers then skip the row instead of comparing keys under the
    // wrong focus.
    bool apply(Focus focus)
    {
        QWidget* target = focus == MainFocus ? static_cast<QWidget*>(&m_Host.window) : m_Edit;
        if (focus == NoFocus) {
            // There may be no focus widget at all, and then nothing has to be cleared.
            if (QWidget* current = QApplication::focusWidget())
                current->clearFocus();
            return QApplication::focusWidget() == nullptr;
        }
        QWidget* window = target->window();
        window->show();
        // Qt gives a widget the focus only inside the active window, so the window is shown and
        // activated before setFocus().
        QApplication::setActiveWindow(window);
        target->setFocus();
        return QApplication::focusWidget() == target;
    }

private:
    // Only a reference, so the host must be declared before the fixture and outlive it.
    FakeModelHost& m_Host;
    QWidget m_Other;
    QLineEdit* m_Edit;
};

using Keys = QList<int>;

// An integer setting of 0 to 2 that applies every value.
class StepSetting : public SettingsObject {
public:
    explicit StepSetting(const QString& name)
        : SettingsObject(name, 0, 0, 2, 1, true, Quellmar::NormalSetting)
    {
    }

protected:
    // Accepts whatever it is given, so when a step is refused in the focus key test, the refusal
    // comes from the end of the range and not from here.
    bool elaborateSet(int) override { return true; }
};

} // namespace

// QFETCH and addColumn need these types known to the meta-type system. The macro specialises a Qt
// template, so it must stand at global scope, outside the unnamed namespace. Keys needs no such
// line, because Qt handles a QList of int by itself.
Q_DECLARE_METATYPE(Quellmar::SystemStateId)
Q_DECLARE_METATYPE(Quellmar::ProgKeyFunc)

class TestVariantKeys : public QObject {
    Q_OBJECT

private slots:
    void liteRewrites_data();
    void liteRewrites();
    void proRewrites_data();
    void proRewrites();
    void proReviewReturnsWhereItCameFrom();
    void proSoftKeysOpenTheMenu();
    void proPatientKey();
    void proFocusKeysStepTheFocus();
    void programmableKeyFunctions_data();
    void programmableKeyFunctions();
    void tagPageOpensAndCloses();
    void triangleKeyInTheMenuOpensHelp();
    void supportedFunctions();
};

// Each row is one key press. Both lists are compared whole, so a row also proves that the key did
// not arrive twice or at both places.
void TestVariantKeys::liteRewrites_data()
{
    QTest::addColumn<Quellmar::SystemStateId>("state");
    QTest::addColumn<int>("focus");
    QTest::addColumn<bool>("leftRight"); // "KeyFlipRightLeft"
    QTest::addColumn<bool>("upDown"); // "KeyFlipUpDown"
    QTest::addColumn<int>("key");
    QTest::addColumn<Keys>("received"); // what the key's receiver gets
    QTest::addColumn<Keys>("window"); // what the main window gets

    using namespace Quellmar;
    const Keys none;
    QTest::newRow("gain in live, main window focused")
        << Normal << int(MainFocus) << false << false << int(Key_GainPlus) << Keys{Key_GainPlus} << none;
    QTest::newRow("gain in live, no focus")
        << Normal << int(NoFocus) << false << false << int(Key_GainMinus) << Keys{Key_GainMinus} << none;
    // With the focus outside the main window the gain keys act as arrows even in live scanning:
    // plus becomes Right here, and Left in the next row, where the flip is on. The two rows before
    // this one keep the gain key.
    QTest::newRow("gain in live, dialog focused")
        << Normal << int(OtherFocus) << false << false << int(Key_GainPlus) << Keys{Key_Right} << none;
    QTest::newRow("gain flipped, dialog focused")
        << Normal << int(OtherFocus) << true << false << int(Key_GainPlus) << Keys{Key_Left} << none;
    // In the menu the state alone turns gain keys into arrows, even with the main window focused.
    QTest::newRow("minus in the menu") << Menu << int(MainFocus) << false << false << int(Key_GainMinus)
                                       << Keys{Key_Left} << none;
    QTest::newRow("minus flipped in the menu")
        << Menu << int(MainFocus) << true << false << int(Key_GainMinus) << Keys{Key_Right} << none;
    QTest::newRow("up flipped in the menu")
        << Menu << int(NoFocus) << false << true << int(Key_Up) << Keys{Key_Down} << none;
    QTest::newRow("down flipped in cine")
        << Cineloop << int(NoFocus) << false << true << int(Key_Down) << Keys{Key_Up} << none;
    // The up/down flip takes effect in the menu and cine rows above, but not in live scanning.
    QTest::newRow("up flipped in live stays")
        << Normal << int(NoFocus) << false << true << int(Key_Up) << Keys{Key_Up} << none;
    QTest::newRow("up unflipped in the menu")
        << Menu << int(NoFocus) << false << false << int(Key_Up) << Keys{Key_Up} << none;
    // The Pro table has the opposite case, where Left in live scanning becomes the gain key.
    QTest::newRow("left is never a gain key")
        << Normal << int(NoFocus) << false << false << int(Key_Left) << Keys{Key_Left} << none;
    QTest::newRow("save goes to the main window")
        << Normal << int(NoFocus) << false << false << int(Key_Save) << none << Keys{Key_Save};
    QTest::newRow("record goes to the main window")
        << Review << int(NoFocus) << false << false << int(Key_Record) << none << Keys{Key_Record};
    // Same key and focus as "gain in live, dialog focused", which gives Right. Only the state
    // differs.
    QTest::newRow("welcome rewrites nothing")
        << Welcome << int(OtherFocus) << false << false << int(Key_GainPlus) << Keys{Key_GainPlus} << none;
    QTest::newRow("review key passes") << Normal << int(NoFocus) << false << false << int(Key_Review)
                                       << Keys{Key_Review} << none;
}

void TestVariantKeys::liteRewrites()
{
    QFETCH(Quellmar::SystemStateId, state);
    QFETCH(int, focus);
    QFETCH(bool, leftRight);
    QFETCH(bool, upDown);
    QFETCH(int, key);
    QFETCH(Keys, received);
    QFETCH(Keys, window);
    FakeModelHost host;
    FocusFixture focusFixture(host);
    QyrLiteModel model(&host);
    model.setLeftRightFlipped(leftRight);
    model.setUpDownFlipped(upDown);
    // The state is reported to the model directly, with no transition requested from the host.
    model.handleSystemStateChanged(state);
    // QSKIP leaves the function, so only the current row is skipped.
    if (!focusFixture.apply(Focus(focus)))
        QSKIP("the platform does not give the focus");
    Receiver receiver;
    press(&receiver, key);
    QCOMPARE(receiver.keys, received);
    QCOMPARE(host.window.keys, window);
}

// There are no flip columns here. "dialog" and "focus" are separate because an open dialog changes
// the rewriting even while the main window has the focus.
void TestVariantKeys::proRewrites_data()
{
    QTest::addColumn<Quellmar::SystemStateId>("state");
    QTest::addColumn<int>("focus");
    QTest::addColumn<bool>("dialog"); // a dialog is shown
    QTest::addColumn<int>("key");
    QTest::addColumn<Keys>("received");
    QTest::addColumn<Keys>("window");

    using namespace Quellmar;
    const Keys none;
    QTest::newRow("left is gain minus in live")
        << Normal << int(MainFocus) << false << int(Key_Left) << Keys{Key_GainMinus} << none;
    QTest::newRow("right is gain plus in live")
        << Normal << int(MainFocus) << false << int(Key_Right) << Keys{Key_GainPlus} << none;
    // Differs from the first row only in the open dialog, which is enough to keep Left an arrow.
    QTest::newRow("left with a dialog open")
        << Normal << int(MainFocus) << true << int(Key_Left) << Keys{Key_Left} << none;
    QTest::newRow("left in the menu") << Menu << int(MainFocus) << false << int(Key_Left) << Keys{Key_Left} << none;
    QTest::newRow("gain in live, main window focused")
        << Normal << int(MainFocus) << false << int(Key_GainPlus) << Keys{Key_GainPlus} << none;
    QTest::newRow("gain in the menu, never flipped")
        << Menu << int(MainFocus) << false << int(Key_GainPlus) << Keys{Key_Right} << none;
    QTest::newRow("gain with a dialog focused")
        << Normal << int(OtherFocus) << false << int(Key_GainMinus) << Keys{Key_Left} << none;
    // The receiver gets one Up, not two: the copy takes the place of the key pressed.
    QTest::newRow("up is sent again in the menu")
        << Menu << int(NoFocus) << false << int(Key_Up) << Keys{Key_Up} << none;
    QTest::newRow("focus up in the menu") << Menu << int(NoFocus) << false << int(Key_FocusUp) << Keys{Key_Up} << none;
    QTest::newRow("focus down in cine") << Cineloop << int(NoFocus) << false << int(Key_FocusDown) << Keys{Key_Down}
                                        << none;
    // An open dialog makes the focus key an arrow in live scanning too, where it would otherwise
    // step the transmit focus setting "TxFocus".
    QTest::newRow("focus up with a dialog in live")
        << Normal << int(NoFocus) << true << int(Key_FocusUp) << Keys{Key_Up} << none;
    QTest::newRow("focus up in replay passes")
        << Replay << int(NoFocus) << false << int(Key_FocusUp) << Keys{Key_FocusUp} << none;
    QTest::newRow("annotate goes to the main window")
        << Normal << int(NoFocus) << false << int(Key_Annotate) << none << Keys{Key_Annotate};
    QTest::newRow("caliper goes to the main window")
        << Cineloop << int(NoFocus) << false << int(Key_Caliper) << none << Keys{Key_Caliper};
    QTest::newRow("review in replay passes")
        << Replay << int(NoFocus) << false << int(Key_Review) << Keys{Key_Review} << none;
    // Replay and ReplayCaliper are told apart: the same key passes in the first and is redirected
    // in the second.
    QTest::newRow("review in replay caliper goes to the main window")
        << ReplayCaliper << int(NoFocus) << false << int(Key_Review) << none << Keys{Key_Review};
    QTest::newRow("record goes to the main window")
        << Normal << int(NoFocus) << false << int(Key_Record) << none << Keys{Key_Record};
}

void TestVariantKeys::proRewrites()
{
    QFETCH(Quellmar::SystemStateId, state);
    QFETCH(int, focus);
    QFETCH(bool, dialog);
    QFETCH(int, key);
    QFETCH(Keys, received);
    QFETCH(Keys, window);
    FakeModelHost host;
    FocusFixture focusFixture(host);
    QyrProModel model(&host);
    model.handleSystemStateChanged(state);
    // Declared outside the if block so that the dialog still exists when the key is pressed. The
    // model stops counting a dialog once it is deleted.
    QDialog shown;
    if (dialog) {
        // The event alone makes the model count the dialog as open. No window appears on the
        // screen that could take the focus the row sets next.
        QShowEvent show;
        QCoreApplication::sendEvent(&shown, &show);
    }
    if (!focusFixture.apply(Focus(focus)))
        QSKIP("the platform does not give the focus");
    Receiver receiver;
    press(&receiver, key);
    QCOMPARE(receiver.keys, received);
    QCOMPARE(host.window.keys, window);
}

void TestVariantKeys::proReviewReturnsWhereItCameFrom()
{
    using namespace Quellmar;
    FakeModelHost host;
    QyrProModel model(&host);
    Receiver receiver;
    // The second round also proves that the remembered state is replaced: after a return to
    // Cineloop, a visit from Menu has to lead back to Menu.
    for (SystemStateId from : {Cineloop, Menu}) {
        host.transitions.clear();
        model.handleSystemStateChanged(from);
        press(&receiver, Key_Review);
        // The key press only records a request in the host. The new state has to be reported by
        // hand, or the next press would still find the model in the state it came from.
        model.handleSystemStateChanged(Review);
        press(&receiver, Key_Review);
        QCOMPARE(host.transitions, (QList<QPair<SystemStateId, SystemStateId>>{{Review, Review}, {from, Review}}));
    }
    QVERIFY(receiver.keys.isEmpty());

    // Without a state machine the Review key is logged and goes on to its receiver, unlike the
    // triangle key in the menu, which is consumed all the same.
    host.withFsm = false;
    LogCapture log;
    press(&receiver, Key_Review);
    QVERIFY(log.contains("FSM is nullptr"));
    QCOMPARE(receiver.keys, Keys{Key_Review});
}

void TestVariantKeys::proSoftKeysOpenTheMenu()
{
    using namespace Quellmar;
    FakeModelHost host;
    QyrProModel model(&host);
    Receiver receiver;
    {
        // The inner block ends the capture before the rest of the test runs.
        LogCapture log;
        press(&receiver, Key_F1);
        QVERIFY(log.contains("Menu is null!"));
        QCOMPARE(receiver.keys, Keys{Key_F1});
    }
    QWidget* bar = model.createBottomButtonBar();
    QVERIFY(bar);
    QCOMPARE(model.createBottomButtonBar(), bar); // built once
    QCOMPARE(host.barsMade, 1);
    bar->hide();
    // Hidden bar in live scanning: the menu is asked for and the key is
    // handled again behind the change.
    receiver.keys.clear();
    // The model starts in live scanning, so no state has to be reported first.
    press(&receiver, Key_F2);
    QCOMPARE(host.transitions, (QList<QPair<SystemStateId, SystemStateId>>{{Menu, Menu}}));
    QVERIFY(receiver.keys.isEmpty());
    model.handleSystemStateChanged(Menu);
    // The held key comes back through the event loop, so it arrives only here, after the state
    // change. It goes to the original receiver, not to the bar: the bar's list further down holds
    // F4 alone.
    QCoreApplication::processEvents();
    QCOMPARE(receiver.keys, Keys{Key_F2});
    // Hidden bar in another state: the key goes on.
    model.handleSystemStateChanged(Cineloop);
    press(&receiver, Key_F3);
    QCOMPARE(receiver.keys.last(), int(Key_F3));
    // A shown bar outside the menu gets the key itself.
    host.window.show();
    // Qt calls a widget visible only when its ancestors are shown as well, so the main window is
    // shown before the bar.
    bar->show();
    model.handleSystemStateChanged(Normal);
    press(&receiver, Key_F4);
    QCOMPARE(host.bars.first()->keys, Keys{Key_F4});
    // F3 is still the last key the receiver got, so F4 went to the bar alone.
    QCOMPARE(receiver.keys.last(), int(Key_F3));
}

// Walks one model through the whole life of the dialog: asked for from another state, opened,
// closed by the same key, closed by Save, and finally not available. Each phase relies on the
// state the one before left behind.
void TestVariantKeys::proPatientKey()
{
    using namespace Quellmar;
    FakeModelHost host;
    host.window.show();
    QyrProModel model(&host);
    QWidget* bar = model.createBottomButtonBar();
    bar->hide();
    Receiver receiver;
    // Outside live scanning the key first returns to it, then is handled again.
    model.handleSystemStateChanged(Cineloop);
    press(&receiver, Key_Patient);
    QCOMPARE(host.transitions, (QList<QPair<SystemStateId, SystemStateId>>{{Normal, Normal}}));
    QVERIFY(!model.patientDatabaseDialog());
    model.handleSystemStateChanged(Normal);
    // Runs the postponed Patient key. Only this second handling opens the dialog, and it also
    // shows the button bar that was hidden above.
    QCoreApplication::processEvents();
    QVERIFY(model.patientDatabaseDialog());
    QVERIFY(model.patientDatabaseDialog()->isVisible());
    QVERIFY(bar->isVisible());
    // Pressed again: closed (and deleted on close), the bar hidden again.
    press(&receiver, Key_Patient);
    // The deletion happens in the event loop, so the check has to wait for it.
    QTRY_VERIFY(!model.patientDatabaseDialog());
    QVERIFY(!bar->isVisible());
    QVERIFY(receiver.keys.isEmpty());

    // Save closes the dialog and then saves as usual.
    press(&receiver, Key_Patient);
    // Already in live scanning, so the dialog opens within the key press and no event loop run is
    // needed.
    QVERIFY(model.patientDatabaseDialog());
    press(&receiver, Key_Save);
    QTRY_VERIFY(!model.patientDatabaseDialog());
    // One Save reaches the main window, so closing the dialog neither swallows the key nor repeats
    // it.
    QCOMPARE(host.window.keys, Keys{Key_Save});

    // No patient database dialog (the shell has none yet): nothing on the
    // screen changes, no error, the key goes nowhere else.
    host.withPatientDialog = false;
    LogCapture log;
    press(&receiver, Key_Patient);
    QVERIFY(!model.patientDatabaseDialog());
    // The bar must not be left showing when there is no dialog to go with it.
    QVERIFY(!bar->isVisible());
    QVERIFY2(log.messagesAt(qlog::error).isEmpty(), qPrintable(log.all()));
    QVERIFY(receiver.keys.isEmpty());
}

void TestVariantKeys::proFocusKeysStepTheFocus()
{
    // The focus keys step "TxFocus" (0 to 2) in live scanning; a refused
    // step, and a missing setting, leave the key unconsumed.
    TestRoot root;
    Settings settings{Settings::Environment()};
    // The instance pointer refers to a local object, so it is reset to null at the end of the
    // test, before that object goes away.
    Settings::setInstance(&settings);
    FakeModelHost host;
    QyrProModel model(&host);
    Receiver receiver;
    press(&receiver, Quellmar::Key_FocusDown);
    QCOMPARE(receiver.keys, Keys{Quellmar::Key_FocusDown});
    auto* focus = new StepSetting(QStringLiteral("TxFocus"));
    QVERIFY(settings.addSetting(focus));
    receiver.keys.clear();
    // Down raises the value: 0 to 1, 1 to 2, and the third press finds the upper end and changes
    // nothing. Accepted steps are consumed, so the receiver gets only the third key.
    for (int key : {Quellmar::Key_FocusDown, Quellmar::Key_FocusDown, Quellmar::Key_FocusDown})
        press(&receiver, key);
    QCOMPARE(focus->get(), 2);
    QCOMPARE(receiver.keys, Keys{Quellmar::Key_FocusDown}); // the third step is refused
    press(&receiver, Quellmar::Key_FocusUp);
    QCOMPARE(focus->get(), 1);
    // Still the one key from before: Up took the value from 2 to 1 and was consumed.
    QCOMPARE(receiver.keys.size(), 1);
    Settings::setInstance(nullptr);
}

// "consumed" is the return value of the handler and "received" is what it sent on the way. In the
// rows that refuse, nothing is sent either, so a function has no half-done effect.
void TestVariantKeys::programmableKeyFunctions_data()
{
    QTest::addColumn<Quellmar::ProgKeyFunc>("function");
    QTest::addColumn<Quellmar::SystemStateId>("state");
    QTest::addColumn<bool>("dialog");
    QTest::addColumn<bool>("consumed");
    QTest::addColumn<Keys>("received");

    using namespace Quellmar;
    using F = ProgKeyFunc;
    const Keys none;
    QTest::newRow("none") << F::None << Normal << false << false << none;
    QTest::newRow("caliper in live") << F::Caliper << Normal << false << true << Keys{Key_Caliper};
    QTest::newRow("caliper in the menu") << F::Caliper << Menu << false << false << none;
    // Snapshot sends a Save key in these four states and is refused in the four of the next loop.
    for (SystemStateId state : {Normal, Menu, Replay, Cineloop})
        QTest::addRow("snapshot in %s", qPrintable(enumToString(state)))
            << F::Snapshot << state << false << true << Keys{Key_Save};
    for (SystemStateId state : {Review, Caliper, HelpMenu, Welcome})
        QTest::addRow("snapshot in %s", qPrintable(enumToString(state)))
            << F::Snapshot << state << false << false << none;
    QTest::newRow("tag in cine") << F::Tag << Cineloop << false << false << none;
    QTest::newRow("ai model with a dialog open") << F::KelbryToggle << Normal << true << false << none;
    QTest::newRow("ai model in cine") << F::KelbryPreg << Cineloop << false << false << none;
}

void TestVariantKeys::programmableKeyFunctions()
{
    QFETCH(Quellmar::ProgKeyFunc, function);
    QFETCH(Quellmar::SystemStateId, state);
    QFETCH(bool, dialog);
    QFETCH(bool, consumed);
    QFETCH(Keys, received);
    FakeModelHost host;
    QyrProModel model(&host);
    model.handleSystemStateChanged(state);
    QDialog shown;
    if (dialog) {
        QShowEvent show;
        QCoreApplication::sendEvent(&shown, &show);
    }
    Receiver receiver;
    QKeyEvent event(QEvent::KeyPress, Quellmar::Key_Oblong, Qt::NoModifier);
    // The handler is called directly, so the oblong key itself is never delivered and the list
    // holds only what the function sends. The Save of a snapshot arrives at the receiver, whereas
    // a Save key that is pressed is redirected to the main window.
    QCOMPARE(model.handleProgrammableKey(function, &receiver, &event), consumed);
    QCOMPARE(receiver.keys, received);
    // Holds for the Tag row too: the refusal in cine comes before any page is made.
    QCOMPARE(host.tagPagesMade, 0);
}

void TestVariantKeys::tagPageOpensAndCloses()
{
    FakeModelHost host;
    QyrProModel model(&host); // the oblong key does Tag until set otherwise
    Receiver receiver;
    press(&receiver, Quellmar::Key_Oblong);
    // A QPointer turns null when its object is deleted, which lets the test tell a page that is
    // closed from one that is already gone.
    QPointer<QWidget> first = model.getTagPage();
    QVERIFY(first);
    // A child of a window that is not shown never reports itself visible, so visibility is asked
    // for only when the main window is on the screen.
    QVERIFY(first->isVisible() || !host.window.isVisible());
    press(&receiver, Quellmar::Key_Oblong);
    // Closed at once and forgotten; deleted from the event loop, where no
    // box opened from it still runs.
    QVERIFY(first && !first->isVisible());
    QVERIFY(!model.getTagPage());
    QTRY_VERIFY(!first);
    press(&receiver, Quellmar::Key_Oblong);
    QVERIFY(model.getTagPage());
    // The third press made a new page instead of showing the closed one again.
    QCOMPARE(host.tagPagesMade, 2);
    // A page that deletes itself is forgotten.
    delete model.getTagPage();
    QVERIFY(!model.getTagPage());
    QVERIFY(receiver.keys.isEmpty());
}

void TestVariantKeys::triangleKeyInTheMenuOpensHelp()
{
    using namespace Quellmar;
    FakeModelHost host;
    // The Lite variant starts with no function on the triangle key, unlike the oblong key of the
    // Pro variant, which starts with Tag.
    QyrLiteModel lite(&host);
    Receiver receiver;
    // Live scanning with no function: not consumed.
    press(&receiver, Key_TriangleUp);
    QCOMPARE(receiver.keys, Keys{Key_TriangleUp});
    lite.handleSystemStateChanged(Menu);
    press(&receiver, Key_TriangleUp);
    QCOMPARE(host.transitions, (QList<QPair<SystemStateId, SystemStateId>>{{HelpMenu, HelpMenu}}));
    // The count stays at the one key from live scanning, so the press in the menu was consumed.
    QCOMPARE(receiver.keys.size(), 1);
    // Help is asked for even without a state machine, and the key is consumed.
    host.withFsm = false;
    LogCapture log;
    // The model is still in the menu here: help was requested above, but no new state was reported
    // to it.
    press(&receiver, Key_TriangleUp);
    QVERIFY(log.contains("FSM is nullptr"));
    QCOMPARE(receiver.keys.size(), 1);
    lite.handleSystemStateChanged(Normal);
    lite.setTriKeyAction(ProgKeyFunc::Snapshot);
    press(&receiver, Key_TriangleUp);
    // Once a function is set, the key runs it in live scanning, and the receiver gets the Save key
    // in place of the triangle key.
    QCOMPARE(receiver.keys.last(), int(Key_Save));
}

void TestVariantKeys::supportedFunctions()
{
    using F = Quellmar::ProgKeyFunc;
    FakeModelHost host;
    // Each model is a temporary that is destroyed at the end of its statement, so two of them
    // never filter the application's events at the same time.
    QCOMPARE(QyrLiteModel(&host).getSupportedProgKeyFuncs(),
             (QList<F>{F::None, F::Caliper, F::Snapshot, F::Tag, F::KelbryToggle}));
    QCOMPARE(QyrProModel(&host).getSupportedProgKeyFuncs().size(), 7);
    QCOMPARE(QyrProModel(&host).getResourceDirName(), QStringLiteral("pro"));
    QCOMPARE(QyrLiteModel(&host).getName(), QStringLiteral("Qyr Lite"));
}

// Supplies main() with the application object that the widgets and the event filter need. The moc
// file is included below because the test class with Q_OBJECT is declared in this source file and
// not in a header.
QTEST_MAIN(TestVariantKeys)
#include "tst_variantkeys.moc"
