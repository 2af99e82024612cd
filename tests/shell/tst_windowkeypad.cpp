// The keypad and the system states through the running window: the keys
// of the measuring mode and its colour menu, the soft-key bar's menus and
// dialogs, the help menu, the notice of the start, a box over the window and
// the Wi-Fi Forget dialog, each where the keys go on the unit; and the side
// bar, which follows what the keys and the remote control change, and the
// names a remote client sets shown on the bars as their characters.
#include "OutsideText.h"
#include "WindowBench.h"

#include "../connectivity/IpcTestPeer.h"
#include "FakeWifiDaemon.h"
#include "TestBus.h"

#include "wireless/WifiForgetDialog.h"
#include "wireless/WifiStationWidget.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace quellmar::sim;
using namespace windowbench;

namespace {

// The soft-key bar's dialogs showing now.
QList<QDialog*> barDialogs()
{
    QList<QDialog*> found;
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible() &&
            (qobject_cast<BluetoothRelayDialog*>(dialog) || dialog->objectName() == QLatin1String("Scan Settings")))
            found << dialog;
    return found;
}

} // namespace

class TestWindowKeypad : public QObject {
    Q_OBJECT

private slots:
    void measuringKeysReleasedAfterTheModeIsLeft_data();
    void measuringKeysReleasedAfterTheModeIsLeft();
    void freezeOverTheColourMenuClosesIt_data();
    void freezeOverTheColourMenuClosesIt();
    void patientKeyWaitsForAMachineThatCannotMoveYet();
    void softKeyMenuClosesWithItsBar_data();
    void softKeyMenuClosesWithItsBar();
    void softKeyDialogsGoWithTheirState_data();
    void softKeyDialogsGoWithTheirState();
    void softKeyOverTheLitesReviewLeavesNoMenu_data();
    void softKeyOverTheLitesReviewLeavesNoMenu();
    void startNoticeTakesTheKeypad();
    void reviewOverTheHelpMenuTakesTheKeys();
    void quickMeasureKeepsTheDistanceItMeasured();
    void helpWithoutItsEmphasisFileLeavesCleanly_data();
    void helpWithoutItsEmphasisFileLeavesCleanly();
    void firstKeyAfterTheFocusMovedUnderABoxIsTheBoxs();
    void wifiForgetLightsTheControlWithTheKeys();
    void sideBarFollowsTheUserAndTheGrayMap_data();
    void sideBarFollowsTheUserAndTheGrayMap();
    void remoteNamesOnTheBarsAreShownAsText();
};

// A key that ends the measuring mode, tapped as the X server hands a quick
// tap over (press and release in one batch), straight on the drawing or over
// its colour menu, whose loop runs inside the release of the key that opened
// it: the mode is left once that loop ends, and leaving it must not take the
// drawing's view and scene away under that release's delivery.
void TestWindowKeypad::measuringKeysReleasedAfterTheModeIsLeft_data()
{
    QTest::addColumn<QList<int>>("into");
    QTest::addColumn<bool>("overMenu");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("state");
    const QList<int> caliper = {Quellmar::Key_Caliper};
    const QList<int> distance = {Quellmar::Key_Caliper, Quellmar::Key_Select};
    const QList<int> annotate = {Quellmar::Key_Annotate};
    QTest::newRow("caliper, Review") << caliper << false << int(Quellmar::Key_Review) << int(Quellmar::Review);
    QTest::newRow("caliper, Patient") << caliper << false << int(Quellmar::Key_Patient) << int(Quellmar::Normal);
    QTest::newRow("caliper, Freeze") << caliper << false << int(Quellmar::Key_Freeze) << int(Quellmar::Normal);
    QTest::newRow("caliper, Annotate") << caliper << false << int(Quellmar::Key_Annotate) << int(Quellmar::Caliper);
    QTest::newRow("distance, Review") << distance << false << int(Quellmar::Key_Review) << int(Quellmar::Review);
    QTest::newRow("annotate, Review") << annotate << false << int(Quellmar::Key_Review) << int(Quellmar::Review);
    QTest::newRow("caliper menu, Review") << caliper << true << int(Quellmar::Key_Review) << int(Quellmar::Review);
    QTest::newRow("caliper menu, Patient") << caliper << true << int(Quellmar::Key_Patient) << int(Quellmar::Normal);
    QTest::newRow("caliper menu, Annotate") << caliper << true << int(Quellmar::Key_Annotate) << int(Quellmar::Caliper);
    QTest::newRow("annotate menu, Review") << annotate << true << int(Quellmar::Key_Review) << int(Quellmar::Review);
}

void TestWindowKeypad::measuringKeysReleasedAfterTheModeIsLeft()
{
    QFETCH(QList<int>, into);
    QFETCH(bool, overMenu);
    QFETCH(int, key);
    QFETCH(int, state);
    ProScanning pro;
    QVERIFY2(pro.startIn(into), pro.failure());
    LogCapture& log = pro.log;
    MainWindow* window = pro.window();
    SystemStateMachine* fsm = pro.fsm();
    QTRY_VERIFY2(fsm->getCurrentStateId() == Quellmar::Caliper,
                 qPrintable(log.messages().filter(QRegularExpression("efus|Current state")).join("\n")));
    QPointer<QWidget> view = QWidget::keyboardGrabber();
    QVERIFY(qobject_cast<QGraphicsView*>(view));

    if (overMenu) {
        // In the menu's loop: the key, then Freeze closes the menu.
        bool menuSeen = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* menu = QApplication::activePopupWidget();
            if (!menu || menuSeen)
                return;
            menuSeen = true;
            tap(menu->windowHandle(), key);
            QTimer::singleShot(50, menu, [menu] { QTest::keyClick(menu, Qt::Key(Quellmar::Key_Freeze)); });
        });
        poll.start(20);
        tap(window->windowHandle(), Quellmar::Key_TriangleUp);
        QTRY_VERIFY(menuSeen);
        QTRY_VERIFY(!QApplication::activePopupWidget());
    } else {
        tap(window->windowHandle(), key);
    }
    QTRY_COMPARE(int(fsm->getCurrentStateId()), state);
    if (state != Quellmar::Caliper)
        QTRY_VERIFY(!view);
}

// The measuring mode's colour menu is closed by Freeze wherever its keys are:
// on the menu or on one of its colour submenus, opened by key or by the
// pointer resting on its entry. The menu closed, Freeze leaves the mode.
void TestWindowKeypad::freezeOverTheColourMenuClosesIt_data()
{
    QTest::addColumn<QList<int>>("into");
    QTest::addColumn<QString>("submenu");
    QTest::addColumn<bool>("byPointer");
    const QList<int> caliper = {Quellmar::Key_Caliper};
    const QList<int> annotate = {Quellmar::Key_Annotate};
    QTest::newRow("caliper, the menu") << caliper << QString() << false;
    QTest::newRow("caliper, Background Color by key") << caliper << QStringLiteral("Background Color") << false;
    QTest::newRow("caliper, Background Color by pointer") << caliper << QStringLiteral("Background Color") << true;
    QTest::newRow("caliper, Text Color by pointer") << caliper << QStringLiteral("Text Color") << true;
    QTest::newRow("annotate, Text Color by key") << annotate << QStringLiteral("Text Color") << false;
    // The gestation soft key opens its menu over the colour menu; that menu
    // closed, the colour menu has the keys again.
    QTest::newRow("caliper, the gestation menu over it") << caliper << QStringLiteral("Gestation Table") << false;
}

void TestWindowKeypad::freezeOverTheColourMenuClosesIt()
{
    QFETCH(QList<int>, into);
    QFETCH(QString, submenu);
    QFETCH(bool, byPointer);
    ProScanning pro;
    QVERIFY2(pro.startIn(into), pro.failure());
    MainWindow* window = pro.window();
    SystemStateMachine* fsm = pro.fsm();
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Caliper);

    // Inside the menu's loop: open the submenu, then Freeze where the keys
    // are (the topmost popup). The loop must end; a second Freeze, if it
    // comes while the menu still stands, is what a dead key looks like.
    const auto closeAll = [] {
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    };
    const auto name = [](QWidget* popup) {
        auto* menu = qobject_cast<QMenu*>(popup);
        return !menu ? QString() : menu->title().isEmpty() ? QStringLiteral("the menu") : menu->title();
    };
    QString reached;
    QString afterFreeze;
    bool freezeSent = false;
    bool pointed = false;
    bool gestationAsked = false;
    bool gestationClosed = false;
    const bool gestation = submenu == QLatin1String("Gestation Table");
    QElapsedTimer inTheLoop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || freezeSent)
            return;
        if (!inTheLoop.isValid())
            inTheLoop.start();
        if (inTheLoop.elapsed() > 8000) {
            closeAll(); // the submenu never opened: fail below, not hang here
            return;
        }
        if (gestation && !gestationClosed) {
            if (menu->title() == submenu) {
                tap(menu->windowHandle(), Quellmar::Key_Freeze);
                gestationClosed = true;
            } else if (!gestationAsked) {
                // The soft key under "Gestation", pressed over the menu.
                gestationAsked = true;
                tap(menu->windowHandle(), Qt::Key_F1);
            }
            return;
        }
        if (gestation && menu->title() == submenu)
            return; // still closing
        if (!gestation && !submenu.isEmpty() && menu->title() != submenu) {
            QAction* entry = nullptr;
            for (QAction* action : menu->actions())
                if (action->menu() && action->text() == submenu)
                    entry = action;
            if (!entry)
                return;
            if (!byPointer) {
                menu->setActiveAction(entry);
                QTest::keyClick(menu, Qt::Key_Right);
            } else if (!pointed) {
                pointed = true;
                // The menu heeds a pointer that has moved over it, as a
                // trackpad's does: two steps onto the entry.
                const QRect geometry = menu->actionGeometry(entry);
                QTest::mouseMove(menu->windowHandle(), geometry.topLeft() + QPoint(4, 2));
                QTest::mouseMove(menu->windowHandle(), geometry.center());
            }
            return;
        }
        reached = name(menu);
        freezeSent = true;
        tap(menu->windowHandle(), Quellmar::Key_Freeze);
        QTimer::singleShot(1500, window, [&] {
            afterFreeze = name(QApplication::activePopupWidget());
            closeAll();
        });
    });
    poll.start(20);
    tap(window->windowHandle(), Quellmar::Key_TriangleUp);
    QTRY_VERIFY_WITH_TIMEOUT(freezeSent, 30000);
    QCOMPARE(reached, submenu.isEmpty() || gestation ? QStringLiteral("the menu") : submenu);
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QVERIFY2(afterFreeze.isEmpty(), qPrintable(afterFreeze + " still stood 1.5 s after Freeze"));
    QCOMPARE(fsm->getCurrentStateId(), Quellmar::Caliper);
    QTest::qWait(100);
    QTest::keyClick(window->windowHandle(), Qt::Key(Quellmar::Key_Freeze));
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Normal);
}

// The Patient key outside live scanning asks the machine for live scanning
// and is handled again there. The measuring mode's colour menu runs its loop
// inside one of the machine's steps (the triangle key's release), which holds
// the machine where it is until the menu closes: the key waits meanwhile, one
// request, not one more on each turn of the loop, which flooded the machine
// and left the keypad and the remote control without an answer for minutes.
void TestWindowKeypad::patientKeyWaitsForAMachineThatCannotMoveYet()
{
    ProScanning pro;
    QVERIFY2(pro.startIn({}), pro.failure());
    MainWindow* window = pro.window();
    SystemStateMachine* fsm = pro.fsm();
    QTest::keyClick(window->windowHandle(), Qt::Key(Quellmar::Key_Caliper));
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Caliper);

    // The Patient keys the application is handed (the one pressed, and any
    // handed back).
    struct PatientKeys : QObject {
        int seen = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Quellmar::Key_Patient)
                ++seen;
            return false;
        }
    } keys;
    qApp->installEventFilter(&keys);
    // In the menu's loop: Patient, and Freeze closes the menu 0.6 s later.
    int inTheMenu = -1;
    bool menuSeen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* menu = QApplication::activePopupWidget();
        if (!menu || menuSeen)
            return;
        menuSeen = true;
        tap(menu->windowHandle(), Quellmar::Key_Patient);
        QTimer::singleShot(600, menu, [&inTheMenu, &keys, menu] {
            inTheMenu = keys.seen;
            QTest::keyClick(menu, Qt::Key(Quellmar::Key_Freeze));
        });
    });
    poll.start(20);
    tap(window->windowHandle(), Quellmar::Key_TriangleUp);
    QTRY_VERIFY(inTheMenu >= 0);
    QCOMPARE(inTheMenu, 1);
    // Once the machine moves: live scanning, where the key opens the database.
    QTRY_VERIFY(shown<PatientDatabaseDialog>());
    QCOMPARE(fsm->getCurrentStateId(), Quellmar::Normal);
    QCOMPARE(keys.seen, 2);
    qApp->removeEventFilter(&keys);
}

void TestWindowKeypad::softKeyMenuClosesWithItsBar_data()
{
    QTest::addColumn<bool>("dialogFirst");
    // The Bluetooth dialog from its soft key while the Settings menu
    // stands, and the menu asked for while the dialog stands: either way
    // the dialog disables the bar, and a menu disabled with it would hold
    // the keyboard and take no key.
    QTest::newRow("dialog over the menu") << false;
    QTest::newRow("menu over the dialog") << true;
}

void TestWindowKeypad::softKeyMenuClosesWithItsBar()
{
    QFETCH(bool, dialogFirst);
    WindowBench bench(setUpOnThisVersion("LITE"));
    QVERIFY2(bench.startShown(), bench.failure());
    MainWindow* window = bench.window();
    SystemStateMachine* fsm = bench.fsm();
    QTest::keyClick(window, Qt::Key(Quellmar::Key_Select));
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Menu);
    BaseButtonBar* bar = KitServices::Instance()->bottomButtonBar();
    QVERIFY(bar);
    QAction* bluetooth = bar->getAction(QStringLiteral("Bluetooth"));
    QVERIFY(bluetooth);
    SettingsMenu* menu = window->findChildren<SettingsMenu*>().value(0);
    QVERIFY(menu);

    if (dialogFirst) {
        press(Quellmar::Key_F2);
        QTRY_VERIFY(shown<BluetoothRelayDialog>());
        menu->showMenu();
    } else {
        press(Quellmar::Key_F4);
        QTRY_VERIFY(menu->isVisible());
        bluetooth->trigger();
    }
    QTRY_VERIFY(shown<BluetoothRelayDialog>());
    QCoreApplication::processEvents();
    QVERIFY2(!menu->isVisible(), menu->isEnabled() ? "the menu stands" : "the menu stands disabled");
    // No key is dead: Freeze closes the dialog, then leaves the menu mode.
    for (int presses = 0; presses < 4 && fsm->getCurrentStateId() != Quellmar::Normal; ++presses) {
        press(Quellmar::Key_Freeze);
        QTest::qWait(300);
    }
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Normal);
    QVERIFY(!shown<BluetoothRelayDialog>());
}

void TestWindowKeypad::softKeyDialogsGoWithTheirState_data()
{
    QTest::addColumn<int>("softKey");
    QTest::addColumn<bool>("fromTheMenu");
    // Freeze, Select, Review asked for remotely and left remotely, then
    // Select and the soft key: the dialog opens in the menu.
    QTest::newRow("Scan Settings from the menu after a remote Review") << int(Quellmar::Key_F1) << true;
    QTest::newRow("Bluetooth Relay from the menu after a remote Review") << int(Quellmar::Key_F2) << true;
    // The bar's key taken on live scanning itself, outside the menu, and the
    // keys left on the window (as the Lite's unit was left after Review came
    // and went remotely): Freeze reaches the state, not the dialog.
    QTest::newRow("Scan Settings from the bar on live scanning") << int(Quellmar::Key_F1) << false;
    QTest::newRow("Bluetooth Relay from the bar on live scanning") << int(Quellmar::Key_F2) << false;
}

// A dialog of the soft-key bar goes with the state it was opened in: once
// that is left, no dialog of the bar stands over the image.
void TestWindowKeypad::softKeyDialogsGoWithTheirState()
{
    QFETCH(int, softKey);
    QFETCH(bool, fromTheMenu);
    WindowBench bench(setUpOnThisVersion("LITE"), Lid::Open, true);
    QVERIFY2(bench.startScanningShown(), bench.failure());
    MainWindow* window = bench.window();
    SystemStateMachine* fsm = bench.fsm();
    BaseButtonBar* bar = KitServices::Instance()->bottomButtonBar();
    QVERIFY(bar);
    const auto remote = [fsm](Quellmar::SystemStateId target) {
        fsm->postEvent(new ChangeSysStateEvent(target, Quellmar::Normal));
        QTRY_COMPARE(fsm->getCurrentStateId(), target);
    };

    if (fromTheMenu) {
        xPress(Quellmar::Key_Freeze);
        QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Cineloop);
        xPress(Quellmar::Key_Select);
        QTRY_VERIFY(fsm->getCurrentStateId() != Quellmar::Cineloop);
        remote(Quellmar::Review);
        remote(Quellmar::Normal);
        QTRY_VERIFY(!shown<ReviewDialog>());
        xPress(Quellmar::Key_Select);
        QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Menu);
        xPress(softKey);
    } else {
        QAction* action = bar->currentActions().value(softKey - Quellmar::Key_F1);
        QVERIFY(action);
        action->trigger();
        QTRY_COMPARE(barDialogs().size(), 1);
        window->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(window));
        QVERIFY(windowkeys::waitForTheKeys(window->windowHandle()));
    }
    QTRY_COMPARE(barDialogs().size(), 1);
    const Quellmar::SystemStateId opened = fsm->getCurrentStateId();

    // Freeze until the state the dialog was opened in is left.
    for (int presses = 0; presses < 3 && fsm->getCurrentStateId() == opened; ++presses) {
        xPress(Quellmar::Key_Freeze);
        QTest::qWait(300);
    }
    QVERIFY(fsm->getCurrentStateId() != opened);
    QTRY_VERIFY(barDialogs().isEmpty());
}

void TestWindowKeypad::softKeyOverTheLitesReviewLeavesNoMenu_data()
{
    QTest::addColumn<int>("softKey");
    QTest::newRow("Settings menu") << int(Quellmar::Key_F4);
    QTest::newRow("Scan Settings") << int(Quellmar::Key_F1);
}

// A soft key in the Lite's Review, asked for remotely, closes it: the key
// goes no further, since the bar it would be handed on to is hidden there.
// Handed on, it opened the bar's Settings menu (or its dialog) over live
// scanning, outside the menu mode and holding the keyboard, and the next
// Select opened the menu's first entry instead of the menu mode.
void TestWindowKeypad::softKeyOverTheLitesReviewLeavesNoMenu()
{
    QFETCH(int, softKey);
    WindowBench bench(setUpOnThisVersion("LITE"), Lid::Open, true);
    QVERIFY2(bench.startScanningShown(), bench.failure());
    MainWindow* window = bench.window();
    SystemStateMachine* fsm = bench.fsm();
    SettingsMenu* menu = window->findChildren<SettingsMenu*>().value(0);
    QVERIFY(menu);
    fsm->postEvent(new ChangeSysStateEvent(Quellmar::Review, Quellmar::Normal));
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Review);
    QTRY_VERIFY(shown<ReviewDialog>());
    xPress(softKey);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Normal);
    QTRY_VERIFY(!shown<ReviewDialog>());
    // Whatever the key was handed on to has come by the time the window
    // takes keys again.
    QVERIFY(windowkeys::waitForTheKeys(window->windowHandle()));
    QVERIFY(!menu->isVisible());
    QVERIFY(!QApplication::activePopupWidget());
    QVERIFY(barDialogs().isEmpty());
    xPress(Quellmar::Key_Select);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Menu);
    QVERIFY(!menu->isVisible());
}

// What the start set right, told in a box that shows before the window and
// waits for no answer: it has the keypad, also after a click on the image
// beside it, so Select closes it and does not open the menu behind it; then
// the window has the keys.
void TestWindowKeypad::startNoticeTakesTheKeypad()
{
    WindowBench bench(setUpOnThisVersion("LITE"), Lid::Open, true);
    bench.chain->start(30);
    bench.skipWelcome();
    bench.root.writeFile("/home/dunlith/users/users.json", "{\"userNames\": [\"Vet\"");
    QVERIFY(bench.plugAScanningProbe());
    QVERIFY2(bench.start(WindowBench::Until::Made), bench.failure());
    MainWindow* window = bench.window();
    SystemStateMachine* fsm = window->getStateMachine();
    QTRY_COMPARE_WITH_TIMEOUT(fsm->getCurrentStateId(), Quellmar::Normal, 30000);
    const auto notice = [window]() -> BaseMessageBox* {
        for (BaseMessageBox* box : window->findChildren<BaseMessageBox*>())
            if (box->isVisible() && box->findChild<QLabel*>("MessageBoxTitle")->text() == "Files Checked at Start")
                return box;
        return nullptr;
    };
    QTRY_VERIFY_WITH_TIMEOUT(notice(), 30000);
    QPointer<BaseMessageBox> box = notice();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_VERIFY(box->isActiveWindow());
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // The trackpad's click on the image beside the box.
        const QPoint beside(40, 400);
        QVERIFY(!box->geometry().contains(beside));
        // The box holds the keys per the X server too, not only per Qt (its
        // activation is a request carried out at its map): the click must
        // be what moves the focus.
        QVERIFY(windowkeys::waitForTheKeys(box->windowHandle()));
        const QSignalSpy focusMoved(qApp, &QGuiApplication::focusWindowChanged);
        QCOMPARE(QProcess::execute(
                     "xdotool", {"mousemove", QString::number(beside.x()), QString::number(beside.y()), "click", "1"}),
                 0);
        QTRY_VERIFY(!focusMoved.isEmpty());
        QTRY_COMPARE(QGuiApplication::focusWindow(), box->windowHandle());
        QVERIFY2(windowkeys::waitForTheKeys(box->windowHandle()), "the X server's focus stayed off the box");
    }
    xPress(Quellmar::Key_Select);
    QTRY_VERIFY(!box || !box->isVisible());
    QTest::qWait(300);
    QCOMPARE(fsm->getCurrentStateId(), Quellmar::Normal);
    QVERIFY2(windowkeys::waitForTheKeys(window->windowHandle()), "the box did not give the keys back to the window");
    xPress(Quellmar::Key_Select);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Menu);
}

// Review asked for over the help menu: the help goes as the browser opens,
// and the keys that follow reach the browser, whose Freeze leaves it, and a
// second Freeze leaves the help it came from. The keys go where the window
// system sends them, to the active window's focus.
void TestWindowKeypad::reviewOverTheHelpMenuTakesTheKeys()
{
    WindowBench bench(setUpOnThisVersion("PRO"));
    QVERIFY2(bench.startShown(), bench.failure());
    MainWindow* window = bench.window();
    SystemStateMachine* fsm = bench.fsm();
    const auto key = [](int code) {
        press(code);
        QTest::qWait(50);
    };
    const auto focusName = [] {
        QWidget* focus = QApplication::focusWidget();
        return QByteArray(focus ? focus->metaObject()->className() : "none");
    };

    // Select on live scanning's window opens the menu.
    QTest::keyClick(window, Qt::Key(Quellmar::Key_Select));
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Menu);
    key(Quellmar::Key_TriangleUp);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::HelpMenu);
    QTRY_VERIFY(shown<HelpDialog>());
    key(Quellmar::Key_Review);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Review);
    ReviewDialog* review = nullptr;
    QTRY_VERIFY((review = shown<ReviewDialog>()));
    QTRY_VERIFY(!shown<HelpDialog>());
    // Past the deferred steps of the help's going.
    QTest::qWait(200);
    QVERIFY2(review->isAncestorOf(QApplication::focusWidget()), focusName().constData());
    key(Quellmar::Key_Freeze);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::HelpMenu);
    QTRY_VERIFY(shown<HelpDialog>());
    key(Quellmar::Key_Freeze);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Normal);
    QTRY_VERIFY(!shown<HelpDialog>());
}

// Quick measure on: the press that ends the line places its label too, and
// the operator is back in caliper idle on the frozen image with the line and
// its value shown, not thrown back to live scanning; Select there starts the
// next distance beside it, Freeze drops that unfinished one, and the next
// Freeze returns to live scanning and clears the drawing.
void TestWindowKeypad::quickMeasureKeepsTheDistanceItMeasured()
{
    ProScanning pro;
    QVERIFY2(pro.startScanningShown(), pro.failure());
    QCOMPARE(Settings::Instance()->set(QStringLiteral("QuickMeasure"), 1), Settings::SUCCESS);
    SystemStateMachine* fsm = pro.fsm();
    // Offscreen to the window, whose drawing's view takes the keys it grabs.
    QWindow* handle = pro.window()->windowHandle();
    const auto key = [handle](int code) {
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            xPress(code);
        else
            QTest::keyClick(handle, Qt::Key(code));
    };
    key(Quellmar::Key_Caliper);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Caliper);
    auto* caliper = qobject_cast<CaliperState*>(fsm->getState(Quellmar::Caliper));
    QVERIFY(caliper);
    QTRY_VERIFY(caliper->getScene() && caliper->getScene()->getView() && caliper->getScene()->getView()->isVisible());
    const QPointer<CaliperDrawingScene> scene = caliper->getScene();
    auto* view = qobject_cast<QGraphicsView*>(scene->getView());
    QVERIFY(view);
    QTRY_VERIFY(caliper->getCaliperIdleState()->active());
    const auto distances = [scene] {
        QList<CaliperDrawingDistanceMeasureItem*> found;
        for (QGraphicsItem* item : scene ? scene->items() : QList<QGraphicsItem*>())
            if (auto* distance = dynamic_cast<CaliperDrawingDistanceMeasureItem*>(item))
                found << distance;
        return found;
    };
    // The trackpad's pointer: on an X server the pointer itself, whose
    // motion the server reports; offscreen its move told to the view.
    const auto pointTo = [view](const QPoint& global) {
        QCursor::setPos(global);
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QTest::mouseMove(view->viewport(), view->viewport()->mapFromGlobal(global));
    };
    const QPoint start = scene->mapToGlobal(scene->getActiveArea().center());
    pointTo(start);
    key(Quellmar::Key_Select);
    QTRY_COMPARE(distances().size(), 1);
    CaliperDrawingDistanceMeasureItem* measured = distances().first();
    pointTo(start + QPoint(120, 0));
    QTRY_VERIFY2(measured->getLengthCm() > 0, "the line did not follow the pointer");
    key(Quellmar::Key_Select);

    QTRY_VERIFY2(caliper->getCaliperIdleState()->active(),
                 qPrintable("left in " + Quellmar::enumToString(fsm->getCurrentStateId())));
    QCOMPARE(fsm->getCurrentStateId(), Quellmar::Caliper);
    QCOMPARE(distances(), QList<CaliperDrawingDistanceMeasureItem*>{measured});
    QVERIFY2(QRegularExpression("^[0-9.]+ (cm|mm)$").match(measured->getLabelText()).hasMatch(),
             qPrintable(measured->getLabelText()));
    QVERIFY(measured->getLabel()->isVisible());

    // Caliper idle: the next press starts a fresh distance, the first
    // stays; Freeze drops the unfinished one only, a second Freeze leaves.
    pointTo(start + QPoint(0, 60));
    key(Quellmar::Key_Select);
    QTRY_COMPARE(distances().size(), 2);
    QVERIFY(distances().contains(measured));
    key(Quellmar::Key_Freeze);
    QTRY_VERIFY(caliper->getCaliperIdleState()->active());
    QTRY_COMPARE(distances(), QList<CaliperDrawingDistanceMeasureItem*>{measured});

    key(Quellmar::Key_Freeze);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Normal);
    QTRY_VERIFY(distances().isEmpty());
}

void TestWindowKeypad::helpWithoutItsEmphasisFileLeavesCleanly_data()
{
    QTest::addColumn<QByteArray>("variant");
    // Scan Settings opened by F1 over the page first (the Pro's bar shows).
    QTest::addColumn<bool>("scanSettingsOver");
    // Left by the page's Back, or by a remote change of state.
    QTest::addColumn<bool>("byBack");
    QTest::newRow("Lite, Back") << QByteArray("LITE") << false << true;
    QTest::newRow("Pro, Back") << QByteArray("PRO") << false << true;
    QTest::newRow("Pro, Scan Settings over it, Back") << QByteArray("PRO") << true << true;
    QTest::newRow("Pro, Scan Settings over it, remote") << QByteArray("PRO") << true << false;
}

// The help without its emphasis file is a page with its error and a Back
// button, which has the keys: Select closes the page. Scan Settings, opened
// by the Pro's F1 over the page, goes before live scanning begins, however
// the help is left: the window has the keys there again (Freeze freezes).
void TestWindowKeypad::helpWithoutItsEmphasisFileLeavesCleanly()
{
    QFETCH(QByteArray, variant);
    QFETCH(bool, scanSettingsOver);
    QFETCH(bool, byBack);
    WindowBench bench(setUpOnThisVersion(variant), Lid::Open, true);
    QVERIFY(QFile::remove(bench.root.file("/usr/share/quellmar/resources/json/help_emphasis.jsonc")));
    QVERIFY2(bench.startScanningShown(), bench.failure());
    MainWindow* window = bench.window();
    SystemStateMachine* fsm = bench.fsm();
    IpcTestPeer remote;
    QVERIFY(remote.connectTo(QHostAddress::LocalHost, 49152));
    const auto command = [&remote](const QString& line) {
        const QString answer = remote.command("test;" + line);
        QVERIFY2(answer.startsWith("OK"), qPrintable(line + ": " + answer));
    };
    const auto focusName = [] {
        QWidget* focus = QApplication::focusWidget();
        return QByteArray(focus ? focus->metaObject()->className() + QByteArray(" ") + focus->objectName().toUtf8()
                                : "none");
    };

    command("changeSysState;HelpMenu;Normal");
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::HelpMenu);
    HelpDialog* help = nullptr;
    QTRY_VERIFY((help = shown<HelpDialog>()));
    QStringList texts;
    for (QLabel* label : help->findChildren<QLabel*>())
        texts << label->text();
    QVERIFY2(texts.contains("Missing help emphasis specification"), qPrintable(texts.join(" | ")));
    QWidget* back = help->getBackButton();
    QVERIFY(back && back->isVisible());
    QTRY_VERIFY2(QApplication::focusWidget() == back, focusName().constData());

    if (scanSettingsOver) {
        xPress(Quellmar::Key_F1);
        QTRY_COMPARE(barDialogs().size(), 1);
    }
    if (byBack && !scanSettingsOver) {
        xPress(Quellmar::Key_Select);
    } else if (byBack) {
        // Scan Settings has the keys: the trackpad's click on the page's Back.
        QTest::mouseClick(back, Qt::LeftButton);
    } else {
        command("changeSysState;Normal;HelpMenu");
    }
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Normal);
    QTRY_VERIFY(!shown<HelpDialog>());
    QTRY_VERIFY(barDialogs().isEmpty());
    // Past the deferred steps of the help's going.
    QTest::qWait(200);
    QVERIFY2(QApplication::focusWidget() == window, focusName().constData());
    xPress(Quellmar::Key_Freeze);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Cineloop);
    QVERIFY(barDialogs().isEmpty());
}

// A box opened over the live window, and another client puts the X input
// focus on the window under it: Qt counts the blocked window as focused and
// would drop its keys. The first Select the server sends there is the
// box's and answers it.
void TestWindowKeypad::firstKeyAfterTheFocusMovedUnderABoxIsTheBoxs()
{
    if (!windowkeys::onXcb())
        QSKIP("the X input focus of an X server");
    WindowBench bench(setUpOnThisVersion("PRO"));
    QVERIFY2(bench.startShown(), bench.failure());
    MainWindow* window = bench.window();
    QPointer<BaseMessageBox> box = BaseMessageBox::warningOk("Export", "Export finished", window);
    QSignalSpy finished(box.data(), &QDialog::finished);
    box->open();
    QVERIFY(windowkeys::waitForTheKeys(box->windowHandle()));
    QCOMPARE(QProcess::execute("xdotool", {"windowfocus", "--sync", QString::number(window->winId())}), 0);
    QTRY_COMPARE(windowkeys::serverFocus(), window->winId());
    xPress(Quellmar::Key_Select);
    QTRY_COMPARE(finished.size(), 1);
}

// The Pro's WiFi page in station mode, over the Wi-Fi daemon (the fake, on
// a system bus of the case's own, made before the window asks for one),
// and its Forget Networks from the keypad: the dialog opens with the keys
// on its list, and the control that has the keys is the one drawn lit (the
// kit's orange), on the list nothing, after Select "Forget" alone.
void TestWindowKeypad::wifiForgetLightsTheControlWithTheKeys()
{
    TestBus bus;
    QVERIFY2(bus.isValid(), bus.daemonErrors().constData());
    FakeWifiDaemon daemon;
    daemon.setScanResults({{{"Ssid", "Barn"}, {"Known", true}, {"SavedNetworkId", 1}, {"Security", "wpa-psk"}}});
    daemon.setSavedNetworks({{{"Ssid", "Barn"}, {"Id", 1}}, {{"Ssid", "Shed"}, {"Id", 2}}});
    QVERIFY(daemon.start(bus.address()));
    WindowBench bench(setUpOnThisVersion("PRO"));
    QVERIFY2(bench.startShown(), bench.failure());
    SystemStateMachine* fsm = bench.fsm();
    WifiManager* manager = bench.services()->getWifiManager();
    QVERIFY(manager);
    // Qt keeps the system bus of its first use for the process: a case run
    // after another in one process does not reach this one's daemon.
    QVERIFY2(QTest::qWaitFor([manager] { return manager->getSavedNetworks().size() == 2; }, 10000),
             "the window's Wi-Fi manager does not see the case's daemon (run the case in a process of its own)");
    QVERIFY(manager->setState(WifiCommon::Station));
    QTRY_VERIFY_WITH_TIMEOUT(!manager->isGuiLocked(), 10000);

    xPress(Quellmar::Key_Select);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Menu);
    xPress(Quellmar::Key_F3);
    WifiSettingsDialog* page = nullptr;
    QTRY_VERIFY((page = shown<WifiSettingsDialog>()));
    BasePushButton* forgetNetworks = page->stationPanel()->forgetButton();
    QTRY_VERIFY(forgetNetworks && forgetNetworks->isVisible());
    forgetNetworks->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(forgetNetworks));
    xPress(Quellmar::Key_Select);
    WifiForgetDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = shown<WifiForgetDialog>()));
    const auto lit = [dialog] {
        QStringList names;
        for (BasePushButton* button : dialog->findChildren<BasePushButton*>())
            if (button->styleSheet().contains("#ff732d"))
                names << button->text();
        return names;
    };
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog->list()));
    QVERIFY(windowkeys::waitForTheKeys(dialog->windowHandle()));
    QCOMPARE(lit(), QStringList());
    xPress(Quellmar::Key_Select);
    QTRY_COMPARE(QApplication::focusWidget()->objectName(), QString("Forget"));
    QCOMPARE(lit(), QStringList{"Forget"});
}

void TestWindowKeypad::sideBarFollowsTheUserAndTheGrayMap_data()
{
    QTest::addColumn<QByteArray>("variant");
    QTest::newRow("Pro") << QByteArray("PRO");
    QTest::newRow("Lite") << QByteArray("LITE");
}

// The side bar of the shown window, live: its grey-map picture is the scan
// converter's table (input levels left, output levels right) and is drawn
// again when a remote "set;Contrast" rewrites the table; its user is the
// one a remote "set;User;User2" switched to, in live scanning and after
// Review, though the bar stayed shown all along.
void TestWindowKeypad::sideBarFollowsTheUserAndTheGrayMap()
{
    QFETCH(QByteArray, variant);
    WindowBench bench(setUpOnThisVersion(variant), Lid::Open, true);
    bench.root.writeFile("/home/dunlith/users/users.json",
                         R"({"userNames": ["User1", "User2"], "currentUser": "User1"})");
    QVERIFY2(bench.startScanningShown(), bench.failure());
    SystemStateMachine* fsm = bench.fsm();
    auto* side = qobject_cast<SideInfoBar*>(bench.window()->getSideInfo());
    QVERIFY(side);
    QTRY_VERIFY(side->isVisible());
    QLabel* user = side->findChild<QLabel*>("currentUserLabel");
    QLabel* picture = side->findChild<QLabel*>("grayMap");
    QVERIFY(user && picture);
    QCOMPARE(user->text(), QString("User1"));
    ScanConverter* converter = CtrlVarnisk::Instance()->getScanConverter();
    QVERIFY(converter);
    // The picture against the converter's table: "" when they agree.
    const auto pictureMismatch = [picture, converter]() -> QString {
        QList<unsigned char> table;
        converter->getGrayMap(table);
        const QImage image = picture->pixmap(Qt::ReturnByValue).toImage();
        if (image.size() != QSize(30, table.size()))
            return QString("a picture of %1 x %2").arg(image.width()).arg(image.height());
        for (int y = 0; y < table.size(); ++y)
            if (qGray(image.pixel(0, y)) != y || qGray(image.pixel(29, y)) != table.at(y))
                return QString("row %1: %2 and %3 for %1 and %4")
                    .arg(y)
                    .arg(qGray(image.pixel(0, y)))
                    .arg(qGray(image.pixel(29, y)))
                    .arg(table.at(y));
        return QString();
    };
    QTRY_COMPARE(pictureMismatch(), QString());

    IpcTestPeer remote;
    QVERIFY(remote.connectTo(QHostAddress::LocalHost, 49152));
    const auto command = [&remote](const QString& line) {
        const QString answer = remote.command("test;" + line);
        QVERIFY2(answer.startsWith("OK"), qPrintable(line + ": " + answer));
    };
    QList<unsigned char> before;
    converter->getGrayMap(before);
    SettingsObject* contrast = Settings::Instance()->getSetting("Contrast");
    QVERIFY(contrast);
    command(QString("set;Contrast;%1").arg(contrast->get() == 50 ? 0 : 50));
    QList<unsigned char> after;
    converter->getGrayMap(after);
    QVERIFY(after != before);
    QTRY_COMPARE(pictureMismatch(), QString());

    command("set;User;User2");
    QCOMPARE(Settings::Instance()->getCurrentUserName(), QString("User2"));
    QVERIFY(side->isVisible());
    QTRY_COMPARE(user->text(), QString("User2"));
    command("changeSysState;Review;Normal");
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Review);
    command("changeSysState;Normal;Review");
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Normal);
    QTRY_VERIFY(side->isVisible());
    QCOMPARE(user->text(), QString("User2"));
}

// A remote client sets the clinic's name, and switches to a user whose
// name holds markup, with "set": the bars over the live image of the shown
// window name them as their characters.
void TestWindowKeypad::remoteNamesOnTheBarsAreShownAsText()
{
    WindowBench bench(setUpOnThisVersion("PRO"), Lid::Open, true);
    QStringList names{"User1"};
    for (const QString& markup : OutsideText::c_Markups)
        names << markup;
    bench.root.writeFile(
        "/home/dunlith/users/users.json",
        QJsonDocument(QJsonObject{{"userNames", QJsonArray::fromStringList(names)}, {"currentUser", "User1"}})
            .toJson());
    QVERIFY2(bench.startScanningShown(), bench.failure());
    QWidget* side = bench.window()->getSideInfo();
    QWidget* top = bench.window()->getTopInfo();
    QVERIFY(side && top);
    QTRY_VERIFY(side->isVisible() && top->isVisible());
    IpcTestPeer remote;
    QVERIFY(remote.connectTo(QHostAddress::LocalHost, 49152));
    for (const QString& markup : OutsideText::c_Markups) {
        for (const char* name : {"ClinicName", "User"}) {
            const QString line = QString("test;set;%1;%2").arg(name, markup);
            const QString answer = remote.command(line);
            QVERIFY2(answer.startsWith("OK"), qPrintable(line + ": " + answer));
        }
        QTRY_VERIFY(top->findChild<QLabel*>("clinicName")->text() == markup);
        QTRY_VERIFY(side->findChild<QLabel*>("currentUserLabel")->text() == markup);
        QCOMPARE(OutsideText::misread(top, markup), QString());
        QCOMPARE(OutsideText::misread(side, markup), QString());
    }
}

QUELLMAR_WINDOW_TEST_MAIN(TestWindowKeypad)

#include "tst_windowkeypad.moc"
