// The keypad stays with the modal window. A click on a window that a modal
// one blocks (the dialogs and the image area under a box or a dialog opened
// with open()) makes that window active on an X server without a window
// manager, and then no key reaches the application: the blocked window takes
// none and the modal one no longer has the input focus. The modal window is
// made active again at once, on the widget that had the focus there.
// And the keys reach a widget: Qt can be left with no active widget window
// while the window system gives one of its windows the keys (the monkey
// met it after Review was closed by a key), and then each key reaches that
// window's top widget alone, none of the widget that had the focus there
// (a box or a notice drawn in the window). The first such key makes the
// window the active one again before it is delivered.
// A box shown without waiting keeps the keypad the same way when the window
// under it is made active (clicked, or shown after the box), and a key that
// reaches that window before the box is active again (Qt hands a key to its
// focus window, which the click made the window under the box) is the
// box's too.
// And the window system can go on sending the keys to a window a modal one
// blocks while Qt counts the modal window as the focus window (the X input
// focus put back on the window under it), so that no change of Qt's focus
// window comes to act on: Qt drops each such key without a trace, and the
// keypad is dead until a click. A key the window system sends to a blocked
// window is seen here before Qt drops it: it is the modal window's, reaches
// it (sent again as the modal window's, after its input focus on a
// connection of this application's own) and gives it the input focus
// again, and is logged. Qt's own click to
// focus does the same for a moment (a click on a blocked window puts the X
// input focus there, and Qt puts it back on the modal window): a key
// pressed in between reaches the modal window too.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QVector>

class QKeyEvent;
class QWindow;

class ModalKeypad : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    // Watches the application's windows from now on; one per application.
    explicit ModalKeypad(QObject* parent);
    ~ModalKeypad() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void focusWindowChanged(QWindow* now);
    void keysToAWidget(QWindow* window);
    // A key for window is one the modal window blocks.
    bool keysLeftBehind(QWindow* window) const;
    void keysToTheModalWindow(QWindow* blocked);
    // A key for window, under a box that keeps the keypad: handed to the
    // box's window instead; false when no such box is shown over it.
    bool keyToTheBoxOver(QWindow* window, const QKeyEvent* key);

    // The windows a modal window blocks now, as Qt told each of them.
    QVector<QPointer<QWindow>> m_Blocked;
};
