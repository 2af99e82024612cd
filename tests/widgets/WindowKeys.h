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
    return probe.waitForFinished(5000) && probe.exitCode() == 0;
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
    default:
        return nullptr;
    }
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
