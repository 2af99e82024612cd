// The keypad's way back after a window of its own closes over a dialog, on
// an X server without a window manager (Xvfb, see CMakeLists.txt): every
// key is sent through the X server's input (XTest, xdotool), so it goes
// where the server's input focus is, as the keypad's do on the device.
// When the box, the progress dialog or the dialog opened from the dialog
// closes, the X input focus is on the dialog again (not on the root window)
// and the next key moves its focus.
#include "KitFixture.h"
#include "MissingPeer.h"

#include "dialogs/BaseDialog.h"
#include "dialogs/BaseMessageBox.h"
#include "dialogs/BaseProgressDialog.h"
#include "dialogs/ModalKeypad.h"
#include "dialogs/StaticMessageBox.h"
#include "widgets/KeypadButtons.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>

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

// The window the X server sends keys to now.
WId xFocus()
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {"getwindowfocus", "-f"});
    xdotool.waitForFinished(10000);
    return WId(xdotool.readAllStandardOutput().trimmed().toULongLong());
}

// Shows the kit and waits until its window is active and has the X input
// focus, as after the operator's first click.
bool showWithTheXFocus(KitFixture& f)
{
    f.show();
    return QTest::qWaitForWindowActive(&f.window) && focusWindow(f.window.winId()) &&
        QTest::qWaitFor([&f] { return xFocus() == f.window.winId(); });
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
    QVERIFY(showWithTheXFocus(f));
    auto* dialog = new TwoButtons(&f.window);
    dialog->show();
    dialog->second->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog->second));

    openOver(over, dialog);
    if (QTest::currentTestFailed())
        return;

    // The X server sends the keys to the window again (the dialog is drawn
    // in it), the button the operator left has the focus, and the next key
    // reaches it.
    QTRY_COMPARE(xFocus(), f.window.winId());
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
        QTRY_COMPARE(xFocus(), dialog->winId());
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

QUELLMAR_PEER_TEST_MAIN(TestWindowReturn)
#include "tst_windowreturn.moc"
