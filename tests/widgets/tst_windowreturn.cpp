// The keypad's way back after a window of its own closes over a dialog, on
// an X server without a window manager (Xvfb, see CMakeLists.txt): every
// key is sent through the X server's input (XTest, xdotool), so it goes
// where the server's input focus is, as the keypad's do on the device.
// When the box, the progress dialog or the dialog opened from the dialog
// closes, the X input focus is on the dialog again (not on the root window)
// and the next key moves its focus. A box shown without waiting takes the
// keys while it shows.
#include "KitFixture.h"
#include "LogCapture.h"
#include "MissingPeer.h"
#include "WindowKeys.h"

#include "dialogs/BaseDialog.h"
#include "dialogs/BaseMessageBox.h"
#include "dialogs/BaseProgressDialog.h"
#include "dialogs/ModalKeypad.h"
#include "dialogs/StaticMessageBox.h"
#include "widgets/KeypadButtons.h"

#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// Keys through the X server: xdotool sends them with XTest to the window
// that has the input focus.
bool sendKey(const char* key)
{
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QLatin1String(key)}) == 0;
}

// Sends the key from the event loop after ms, for a box whose loop blocks.
void sendKeyLater(int ms, const char* key)
{
    KitFixture::later(ms, [key] { QProcess::startDetached(QStringLiteral("xdotool"), {"key", key}); });
}

bool focusWindow(WId window)
{
    return QProcess::execute(QStringLiteral("xdotool"), {"windowfocus", "--sync", QString::number(window)}) == 0;
}

// A click of the trackpad at x, y of the screen.
bool clickAt(int x, int y)
{
    return QProcess::execute(QStringLiteral("xdotool"),
                             {"mousemove", QString::number(x), QString::number(y), "click", "1"}) == 0;
}

// Shows the kit and waits until its window is active and has the X input
// focus, as after the operator's first click.
bool showWithTheXFocus(KitFixture& f)
{
    f.show();
    return QTest::qWaitForWindowActive(&f.window) && focusWindow(f.window.winId()) &&
        QTest::qWaitFor([&f] { return windowkeys::serverFocus() == f.window.winId(); });
}

// A dialog in the window with two buttons, the second one focused, as the
// operator leaves it when Select opens a box.
class TwoButtons : public BaseDialog {
public:
    explicit TwoButtons(QWidget* parent)
        : BaseDialog(QStringLiteral("Two Buttons"), BaseDialog::Centered, parent, false)
    {
        auto* layout = new QVBoxLayout;
        first = new BasePushButton(QStringLiteral("First"), this);
        second = new BasePushButton(QStringLiteral("Second"), this);
        layout->addWidget(first);
        layout->addWidget(second);
        addToContentLayout(layout);
    }
    BasePushButton* first;
    BasePushButton* second;
};

// The kit shown with the X focus, and the dialog in its window with its
// second button focused; null when the focus does not get there.
TwoButtons* shownWithTheSecondFocused(KitFixture& f)
{
    if (!showWithTheXFocus(f))
        return nullptr;
    auto* dialog = new TwoButtons(&f.window);
    dialog->show();
    dialog->second->setFocus();
    return QTest::qWaitFor([dialog] { return QApplication::focusWidget() == dialog->second; }) ? dialog : nullptr;
}

} // namespace

class TestWindowReturn : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void keypadBackOnTheDialog_data();
    void keypadBackOnTheDialog();
    void dialogShownAsAnotherHidesKeepsTheKeypad();
    void clickBesideAModalWindowKeepsTheKeypad_data();
    void clickBesideAModalWindowKeepsTheKeypad();
    void keysReachAWidgetWithNoActiveWindow();
    void boxShownWithoutWaitingTakesTheKeypad_data();
    void boxShownWithoutWaitingTakesTheKeypad();
    void keysReachAModalBoxShownWithoutThem();
    void firstKeyAfterTheFocusMovedUnderABoxIsTheBoxs_data();
    void firstKeyAfterTheFocusMovedUnderABoxIsTheBoxs();
    void keyJustAfterAClickUnderABoxIsTheBoxs();
    void boxClosedByTheUnitGivesTheKeysBack();

private:
    void openOver(const QString& over, TwoButtons* dialog);
};

void TestWindowReturn::initTestCase()
{
    QUELLMAR_REQUIRE_PEER(QGuiApplication::platformName() == QLatin1String("xcb"),
                          "needs an X server (run through tests/support/with-xvfb.sh)");
    QUELLMAR_REQUIRE_PEER(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(),
                          "xdotool is not installed");
}

void TestWindowReturn::keypadBackOnTheDialog_data()
{
    // What opens over the dialog (see openOver).
    QTest::addColumn<QString>("over");
    QTest::newRow("blocking box, parented") << "box";
    QTest::newRow("blocking box, after a dialog opened from the dialog") << "dialog then box";
    QTest::newRow("box answered through signals") << "signal box";
    QTest::newRow("progress dialog") << "progress";
}

// Opens a window over the dialog, answers it from the keys and returns
// once it has closed.
void TestWindowReturn::openOver(const QString& over, TwoButtons* dialog)
{
    if (over == "box") {
        sendKeyLater(300, "Return");
        StaticMessageBox::showQuestion("Rename file", "Are you sure?", dialog);
    } else if (over == "dialog then box") {
        // As Review's rename: its dialog closes, then the box asks at once.
        auto* rename = new TwoButtons(dialog);
        rename->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<TwoButtons> alive(rename);
        connect(rename->first, &QPushButton::clicked, rename, &QDialog::accept);
        rename->show();
        rename->first->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(rename->first));
        QVERIFY(sendKey("Return"));
        QTRY_VERIFY(!alive || !alive->isVisible());
        sendKeyLater(300, "Return");
        StaticMessageBox::showQuestion("Rename file", "Are you sure?", dialog);
    } else if (over == "signal box") {
        QPointer<BaseMessageBox> box = BaseMessageBox::warningOk("Export", "Done", dialog);
        sendKeyLater(300, "Return");
        box->exec();
    } else {
        // As an export's: run in the dialog's own loop until the work ends.
        QPointer<BaseProgressDialog> progress = new BaseProgressDialog("Export", "Copying", 0, 100, dialog);
        KitFixture::later(300, [progress] {
            if (progress) {
                progress->updateProgress(100);
                progress->hide();
            }
        });
        progress->exec();
        delete progress.data();
    }
}

void TestWindowReturn::keypadBackOnTheDialog()
{
    QFETCH(QString, over);
    Watchdog watchdog;
    KitFixture f;
    TwoButtons* dialog = shownWithTheSecondFocused(f);
    QVERIFY(dialog);

    openOver(over, dialog);
    if (QTest::currentTestFailed())
        return;

    // The X server sends the keys to the window again (the dialog is drawn
    // in it), the button the operator left has the focus, and the next key
    // reaches it.
    QTRY_COMPARE(windowkeys::serverFocus(), f.window.winId());
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog->second));
    QVERIFY(sendKey("Up"));
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog->first));
    delete dialog;
}

// A state that hides its dialog and shows the next one in the same step
// (the help menu's, then Review's): the first one's way back, which runs
// after Qt's own focus step, leaves the keypad on the dialog shown since.
void TestWindowReturn::dialogShownAsAnotherHidesKeepsTheKeypad()
{
    Watchdog watchdog;
    KitFixture f;
    QVERIFY(showWithTheXFocus(f));
    // The window itself has the focus, as the main window has in the menu.
    f.window.setFocusPolicy(Qt::StrongFocus);
    f.window.setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), &f.window);
    auto* first = new TwoButtons(&f.window);
    first->show();
    first->second->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(first->second));

    auto* next = new TwoButtons(&f.window);
    first->hide();
    next->show();
    next->second->setFocus();
    // Past the deferred steps of the first dialog's hiding.
    QTest::qWait(200);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(next->second));
    QVERIFY(sendKey("Up"));
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(next->first));
    delete first;
    delete next;
}

void TestWindowReturn::clickBesideAModalWindowKeepsTheKeypad_data()
{
    QTest::addColumn<bool>("applicationModal");
    QTest::newRow("dialog of its own, opened over the window") << false;
    QTest::newRow("blocking box") << true;
}

// A window of its own that blocks the window under it, and the trackpad
// clicks on the window beside it: the X server hands the input focus to the
// window clicked on, which takes no key while it is blocked; the keypad goes
// on working in the modal window.
void TestWindowReturn::clickBesideAModalWindowKeepsTheKeypad()
{
    QFETCH(bool, applicationModal);
    Watchdog watchdog;
    KitFixture f;
    const ModalKeypad keeper(&f.window);
    QVERIFY(showWithTheXFocus(f));

    QPointer<TwoButtons> dialog = new TwoButtons(&f.window);
    dialog->setWindowFlag(Qt::Dialog);
    const auto clickBesideAndStep = [&] {
        QTRY_VERIFY(dialog->isActiveWindow());
        dialog->second->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog->second));
        QVERIFY(!dialog->geometry().contains(40, 700));
        QVERIFY(clickAt(40, 700));
        QTest::qWait(200);
        QTRY_COMPARE(windowkeys::serverFocus(), dialog->winId());
        QVERIFY(sendKey("Up"));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog->first));
    };
    if (applicationModal) {
        dialog->setWindowModality(Qt::ApplicationModal);
        bool stepped = false;
        KitFixture::later(300, [&] {
            clickBesideAndStep();
            stepped = true;
            dialog->reject();
        });
        dialog->exec();
        QVERIFY(stepped);
    } else {
        dialog->open();
        clickBesideAndStep();
    }
    delete dialog.data();
}

// Qt left without an active widget window while the X server still sends
// the keys to the window (as the monkey once left it after Review closed):
// the first key makes the window active again, and it and the next reach
// the dialog drawn in the window, not the window's top widget.
void TestWindowReturn::keysReachAWidgetWithNoActiveWindow()
{
    Watchdog watchdog;
    KitFixture f;
    const ModalKeypad keeper(&f.window);
    QVERIFY(showWithTheXFocus(f));
    TwoButtons dialog(&f.window);
    dialog.show();
    dialog.second->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog.second));

    QApplication::setActiveWindow(nullptr);
    QCOMPARE(QApplication::focusWidget(), nullptr);
    QCOMPARE(QGuiApplication::focusWindow(), f.window.windowHandle());
    QVERIFY(sendKey("Up"));
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog.first));
    QCOMPARE(QApplication::activeWindow(), &f.window);
    QVERIFY(sendKey("Down"));
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog.second));
}

void TestWindowReturn::boxShownWithoutWaitingTakesTheKeypad_data()
{
    // How the box is made and shown, as the application does it without
    // waiting for the answer (see showWithoutWaiting), and whether Select
    // answers it (a box without buttons closes on Freeze, one that cannot
    // be left takes the keys and does nothing with them).
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<bool>("closable");
    // The start's "Files Checked at Start" and the recorder's "Auto Recording".
    QTest::newRow("warning shown over the window") << "warningOk show" << 1 << true;
    // A file job's warnings and errors, the Wi-Fi access point's 5 GHz warning.
    QTest::newRow("warning opened over the window") << "warningOk open" << 1 << true;
    // The Wi-Fi page's connection failure.
    QTest::newRow("error opened without a parent") << "criticalOk open, no parent" << 1 << true;
    // The power command's message before the unit goes down.
    QTest::newRow("notice without buttons opened over the window") << "information open" << 0 << true;
    // "Lua Error" and the failed power command: nothing closes them.
    QTest::newRow("error that cannot be left, opened over the window") << "criticalNoExit open" << 0 << false;
    // The users page's Delete User Data.
    QTest::newRow("question of three shown over the window") << "question show" << 3 << true;
    // The keyboard's Unsaved Changes!.
    QTest::newRow("question blocking the application, shown") << "warningYesNo modal show" << 2 << true;
    // The remote client's and the idle capture's pairing questions.
    QTest::newRow("question opened through the box's own opener") << "openMessageBox" << 2 << true;
}

namespace {

QDialog* showWithoutWaiting(const QString& how, QWidget* window)
{
    if (how == "warningOk show" || how == "warningOk open") {
        BaseMessageBox* box = BaseMessageBox::warningOk("Files Checked at Start", "users.json was damaged", window);
        if (how.endsWith("show"))
            box->show();
        else
            box->open();
        return box;
    }
    if (how == "criticalOk open, no parent") {
        BaseMessageBox* box = BaseMessageBox::criticalOk("Connection Failed", "No answer", nullptr);
        box->open();
        return box;
    }
    if (how == "information open" || how == "criticalNoExit open") {
        BaseMessageBox* box = how.startsWith("information")
            ? BaseMessageBox::information("Shutdown", "The system is shutting down", window)
            : BaseMessageBox::criticalNoExit("Lua Error", "Lua decryption has failed!", window);
        box->open();
        return box;
    }
    if (how == "question show") {
        BaseMessageBox* box =
            BaseMessageBox::question("Delete User Data?", "Delete user Vet?", {"Yes", "No", "Cancel"}, window);
        box->show();
        return box;
    }
    if (how == "warningYesNo modal show") {
        BaseMessageBox* box = BaseMessageBox::warningYesNo("Unsaved Changes!", "Close the keyboard?", window);
        box->setWindowModality(Qt::ApplicationModal);
        box->show();
        return box;
    }
    return StaticMessageBox::openMessageBox(StaticMessageBox::Question, "Pair Remote Client", "Pair \"Phone\"?",
                                            StaticMessageBox::Buttons(StaticMessageBox::Yes | StaticMessageBox::No),
                                            StaticMessageBox::NoButton, window);
}

} // namespace

// A box the application shows and goes on (no loop of its own) while the
// operator works a dialog in the window: the X server sends the keys to the
// box while it shows, so its arrows and Select work it and none reaches the
// dialog under it; once it has gone the keys reach the dialog again.
void TestWindowReturn::boxShownWithoutWaitingTakesTheKeypad()
{
    QFETCH(QString, how);
    QFETCH(int, buttons);
    QFETCH(bool, closable);
    Watchdog watchdog;
    KitFixture f;
    const ModalKeypad keeper(&f.window);
    TwoButtons* dialog = shownWithTheSecondFocused(f);
    QVERIFY(dialog);
    int clickedUnder = 0;
    for (QPushButton* button : {dialog->first, dialog->second})
        connect(button, &QPushButton::clicked, dialog, [&clickedUnder] { ++clickedUnder; });

    QPointer<QDialog> box = showWithoutWaiting(how, &f.window);
    QVERIFY(box);
    // The X server sends the keys to the box, as the server leaves it.
    QTRY_COMPARE(windowkeys::serverFocus(), box->winId());
    QTRY_VERIFY(box->isActiveWindow());
    // The trackpad's click on the window beside it: the box keeps the keys.
    QVERIFY(!box->geometry().contains(40, 700));
    {
        // The click hands the X input focus to the window, and Qt says so;
        // under a box that blocks the whole application Qt keeps it where
        // it is.
        const QSignalSpy focusMoved(qApp, &QGuiApplication::focusWindowChanged);
        QVERIFY(clickAt(40, 700));
        if (box->windowModality() != Qt::ApplicationModal)
            QTRY_VERIFY(!focusMoved.isEmpty());
    }
    QTRY_COMPARE(QGuiApplication::focusWindow(), box->windowHandle());
    QTRY_COMPARE(windowkeys::serverFocus(), box->winId());
    QTRY_VERIFY(box->isActiveWindow());
    if (buttons > 1) {
        QWidget* before = QApplication::focusWidget();
        QVERIFY(box->isAncestorOf(before));
        QVERIFY(sendKey("Right"));
        QTRY_VERIFY(QApplication::focusWidget() != before);
        QVERIFY(box->isAncestorOf(QApplication::focusWidget()));
        QVERIFY(sendKey("Left"));
        QTRY_COMPARE(QApplication::focusWidget(), before);
    }
    if (buttons > 0) {
        QVERIFY(sendKey("Return"));
    } else {
        QVERIFY(sendKey("Return"));
        QVERIFY(sendKey("Down"));
        QTest::qWait(200);
        QVERIFY(box && box->isVisible());
        QVERIFY(!dialog->isAncestorOf(QApplication::focusWidget()));
        if (closable)
            QVERIFY(sendKey("Escape"));
        else
            box->close();
    }
    QTRY_VERIFY(!box || !box->isVisible());
    QCOMPARE(clickedUnder, 0);

    // Gone: the keys reach the dialog in the window again, where it was left.
    QTRY_COMPARE(windowkeys::serverFocus(), f.window.winId());
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog->second));
    QVERIFY(sendKey("Up"));
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog->first));
    delete dialog;
}

// A parentless application-modal box (as the radio test's failure box)
// with Qt's focus, while the X server's input focus is on the window the box
// blocks (put back there: Qt keeps the box as its focus window, so no
// change of it comes): Qt drops every key the server sends there. Each is
// the box's: the first answers it, and is logged.
void TestWindowReturn::keysReachAModalBoxShownWithoutThem()
{
    Watchdog watchdog;
    LogCapture log;
    KitFixture f;
    QVERIFY(showWithTheXFocus(f));
    QPointer<BaseMessageBox> box = BaseMessageBox::criticalOk(QStringLiteral("Failed"), QStringLiteral("No keys"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Application-modal as exec() has it, without its loop.
    box->setWindowModality(Qt::ApplicationModal);
    QSignalSpy finished(box.data(), &QDialog::finished);
    box->show();
    QVERIFY(QTest::qWaitForWindowActive(box));
    const ModalKeypad keeper(&f.window);
    QVERIFY(focusWindow(f.window.winId()));
    QTRY_COMPARE(windowkeys::serverFocus(), f.window.winId());
    QCOMPARE(QGuiApplication::focusWindow(), box->windowHandle());
    // The key the server sends to the blocked window is the box's: it
    // answers the box.
    QVERIFY(sendKey("Return"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    QVERIFY(log.mentions(QStringLiteral("the keypad goes to the modal window")));
    QTRY_VERIFY(box.isNull());
}

void TestWindowReturn::firstKeyAfterTheFocusMovedUnderABoxIsTheBoxs_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("warning opened over the window") << "warningOk open";
    QTest::newRow("error opened without a parent") << "criticalOk open, no parent";
    QTest::newRow("question blocking the application, shown") << "warningYesNo modal show";
}

// A modal box over the window with the keys, and another client puts the X
// input focus on the window under it (the keeper watching since before the
// box, as the unit's does): Qt counts the blocked window as focused and
// would drop its keys. The very first key the server then sends there is
// the box's and answers it.
void TestWindowReturn::firstKeyAfterTheFocusMovedUnderABoxIsTheBoxs()
{
    QFETCH(QString, how);
    Watchdog watchdog;
    KitFixture f;
    const ModalKeypad keeper(&f.window);
    QVERIFY(showWithTheXFocus(f));
    QPointer<QDialog> box = showWithoutWaiting(how, &f.window);
    QVERIFY(box);
    QSignalSpy finished(box.data(), &QDialog::finished);
    QTRY_COMPARE(windowkeys::serverFocus(), box->winId());
    QTRY_VERIFY(box->isActiveWindow());
    QVERIFY(focusWindow(f.window.winId()));
    QTRY_COMPARE(windowkeys::serverFocus(), f.window.winId());
    QVERIFY(sendKey("Return"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
}

// The trackpad's click on the window under a box shown without waiting
// makes the window Qt's focus window until the box is active again, and Qt
// hands each key to its focus window: a key pressed in between is the
// box's, not the dialog's under it. The key comes at the moment Qt says
// the window has the focus, after the keeper has asked for the box again.
void TestWindowReturn::keyJustAfterAClickUnderABoxIsTheBoxs()
{
    Watchdog watchdog;
    LogCapture log;
    KitFixture f;
    const ModalKeypad keeper(&f.window);
    TwoButtons* dialog = shownWithTheSecondFocused(f);
    QVERIFY(dialog);
    QPointer<QDialog> box = showWithoutWaiting(QStringLiteral("question show"), &f.window);
    QVERIFY(box);
    QTRY_COMPARE(windowkeys::serverFocus(), box->winId());
    QTRY_VERIFY(box->isActiveWindow());
    QWidget* before = QApplication::focusWidget();
    QVERIFY(box->isAncestorOf(before));

    bool sent = false;
    const QMetaObject::Connection keyOnTheClick =
        connect(qApp, &QGuiApplication::focusWindowChanged, this, [&sent, &f](QWindow* now) {
            if (sent || now != f.window.windowHandle())
                return;
            sent = true;
            QTest::keyClick(now, Qt::Key_Right);
        });
    QVERIFY(!box->geometry().contains(40, 700));
    QVERIFY(clickAt(40, 700));
    QTRY_VERIFY(sent);
    disconnect(keyOnTheClick);
    QTRY_COMPARE(QGuiApplication::focusWindow(), box->windowHandle());
    QTRY_VERIFY(box->isActiveWindow());
    // The Right moved the box's focus; the dialog's stays where it was.
    QVERIFY2(QApplication::focusWidget() != before, "the key did not reach the box");
    QVERIFY(box->isAncestorOf(QApplication::focusWidget()));
    QCOMPARE(dialog->focusWidget(), static_cast<QWidget*>(dialog->second));
    QVERIFY(log.mentions(QStringLiteral("the box takes it")));
    box->close();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog->second));
    delete dialog;
}

// A box the unit itself closes (a remote command, a job's end) with no key
// or click since it took the focus: Qt's last time stamp from the server
// is then older than the server's last change of the focus, and a request
// for the focus stamped with it is ignored: the keypad was dead until the
// operator touched the trackpad. The window has the keys again.
void TestWindowReturn::boxClosedByTheUnitGivesTheKeysBack()
{
    Watchdog watchdog;
    KitFixture f;
    const ModalKeypad keeper(&f.window);
    QVERIFY(showWithTheXFocus(f));
    QPointer<QDialog> box = showWithoutWaiting(QStringLiteral("warningOk show"), &f.window);
    QVERIFY(box);
    QTRY_COMPARE(windowkeys::serverFocus(), box->winId());
    QTRY_COMPARE(QGuiApplication::focusWindow(), box->windowHandle());
    // Another client moves the focus meanwhile, stamped with the server's
    // time now (as the box's own unmapping does when it closes): the
    // focus's last change is later than any time Qt has heard since.
    QWidget other;
    other.setWindowTitle(QStringLiteral("other"));
    other.setGeometry(700, 600, 100, 100);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    QVERIFY(focusWindow(other.winId()));
    QTRY_COMPARE(windowkeys::serverFocus(), other.winId());
    other.hide();
    box->close();
    QTRY_VERIFY(!box || !box->isVisible());
    QVERIFY2(QTest::qWaitFor([&f] { return windowkeys::serverFocus() == f.window.winId(); }, 5000),
             qPrintable(QStringLiteral("the X server's focus is on %1, not the window %2")
                            .arg(windowkeys::serverFocus())
                            .arg(f.window.winId())));
    QTRY_COMPARE(QGuiApplication::focusWindow(), f.window.windowHandle());
}

QUELLMAR_PEER_TEST_MAIN(TestWindowReturn)

#include "tst_windowreturn.moc"
