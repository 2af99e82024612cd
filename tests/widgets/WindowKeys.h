// Keys as the keypad sends them, for tests that run both offscreen and on
// Xvfb: on the X server they go through XTest (xdotool) to whichever window
// holds the input focus, so a focus that fell to the root window loses
// them; offscreen they go straight to the application's focus widget.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

namespace windowkeys {

inline bool onXcb()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// True when xdotool answers (always true offscreen, where it is not used).
inline bool available()
{
    if (!onXcb())
        return true;
    QProcess probe;
    probe.start(QStringLiteral("xdotool"), {"version"});
    return probe.waitForFinished(60000) && probe.exitCode() == 0;
}

inline const char* xName(Qt::Key key)
{
    switch (key) {
    case Qt::Key_Return:
        return "Return";
    case Qt::Key_Down:
        return "Down";
    case Qt::Key_Up:
        return "Up";
    case Qt::Key_Left:
        return "Left";
    case Qt::Key_Right:
        return "Right";
    case Qt::Key_Escape:
        return "Escape";
    case Qt::Key_F1:
        return "F1";
    case Qt::Key_F2:
        return "F2";
    case Qt::Key_F3:
        return "F3";
    case Qt::Key_F4:
        return "F4";
    case Qt::Key_F5:
        return "F5";
    case Qt::Key_F6:
        return "F6";
    case Qt::Key_F7:
        return "F7";
    case Qt::Key_F8:
        return "F8";
    case Qt::Key_F12:
        return "F12";
    case Qt::Key_F13:
        return "F13";
    case Qt::Key_Plus:
        return "plus";
    case Qt::Key_MediaPlay:
        return "XF86AudioPlay";
    default:
        return nullptr;
    }
}

// The keypad's Record key is F13, which the X server's own keymap leaves
// unbound (its keycode 191, <FK13>, holds XF86Tools). Unbound, xdotool binds
// a spare keycode to it for each press and unbinds it after; the application
// reads the keymap again when told of the change, and on a loaded machine it
// read it after the unbinding, so the press reached no key of it. Bound here
// once for the server, to keycode 191 as the unit's keypad gives it; the
// application is told before any key sent after it.
inline void bindRecordKey()
{
    static bool bound = false;
    if (bound || !onXcb())
        return;
    xcb_connection_t* server = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(server)) {
        constexpr xcb_keycode_t c_Keycode = 191;
        constexpr xcb_keysym_t c_F13 = 0xffca;
        xcb_get_keyboard_mapping_reply_t* mapping =
            xcb_get_keyboard_mapping_reply(server, xcb_get_keyboard_mapping(server, c_Keycode, 1), nullptr);
        if (mapping && mapping->keysyms_per_keycode > 0) {
            std::vector<xcb_keysym_t> keysyms(mapping->keysyms_per_keycode, XCB_NO_SYMBOL);
            keysyms[0] = c_F13;
            if (keysyms.size() > 1)
                keysyms[1] = c_F13;
            xcb_generic_error_t* error =
                xcb_request_check(server,
                                  xcb_change_keyboard_mapping_checked(server, 1, c_Keycode,
                                                                      mapping->keysyms_per_keycode, keysyms.data()));
            bound = error == nullptr;
            free(error);
        }
        free(mapping);
    }
    xcb_disconnect(server);
}

// The X window that holds the input focus as the server has it, 0 when
// none does (the focus on the root window, on PointerRoot or on None: the
// keys then go to whatever lies under the pointer, or nowhere).
inline WId serverFocus()
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {"getwindowfocus"});
    if (!xdotool.waitForFinished(60000) || xdotool.exitCode() != 0)
        return 0;
    bool number = false;
    const qulonglong id = xdotool.readAllStandardOutput().trimmed().toULongLong(&number);
    return number ? WId(id) : 0;
}

// Whether the keys go to window now: the X server gives it the input focus
// and Qt has handled that FocusIn (its focus window). Either alone is not
// enough: Qt's activation of a window is a request the server carries out
// later (or ignores, when its time stamp is older than the focus's last
// change), and a key sent in between goes where the focus was.
inline bool holdsTheKeys(QWindow* window)
{
    if (!onXcb())
        return true;
    return window && QGuiApplication::focusWindow() == window && serverFocus() == window->winId();
}

// Waits up to timeoutMs for window to hold the keys (above).
inline bool waitForTheKeys(QWindow* window, int timeoutMs = 10000)
{
    return QTest::qWaitFor([window] { return holdsTheKeys(window); }, timeoutMs);
}

// Gives window the input focus, as the window system does on the unit, and
// waits until the server and Qt both have it there.
inline bool giveTheKeys(QWindow* window, int timeoutMs = 10000)
{
    if (!onXcb() || holdsTheKeys(window))
        return true;
    window->requestActivate();
    return waitForTheKeys(window, timeoutMs);
}

// Notes the release of one key wherever the application is given it.
class ReleaseSeen : public QObject {
public:
    explicit ReleaseSeen(Qt::Key key)
        : m_Key(key)
    {
        qApp->installEventFilter(this);
    }
    ~ReleaseSeen() override { qApp->removeEventFilter(this); }
    bool seen = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == m_Key &&
            !static_cast<QKeyEvent*>(event)->isAutoRepeat())
            seen = true;
        return QObject::eventFilter(watched, event);
    }

private:
    Qt::Key m_Key;
};

inline void press(Qt::Key key)
{
    if (!onXcb()) {
        QWidget* target = QApplication::activePopupWidget();
        target = target && target->focusWidget() ? target->focusWidget() : QApplication::focusWidget();
        QVERIFY2(target, "no widget has the focus");
        QTest::keyClick(target, key);
        return;
    }
    const char* name = xName(key);
    QVERIFY(name);
    if (key == Qt::Key_F13)
        bindRecordKey();
    ReleaseSeen release(key);
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {"key", name});
    // The event loop runs while xdotool talks to the server.
    QVERIFY(QTest::qWaitFor([&] { return xdotool.state() == QProcess::NotRunning; }, 10000));
    QCOMPARE(xdotool.exitCode(), 0);
    // The key has done its work once its release reached a window of ours;
    // one that never comes went to a window outside the application.
    QVERIFY2(QTest::qWaitFor([&] { return release.seen; }, 5000), "the key reached no window of the application");
}

} // namespace windowkeys
