// The keypad's way back from a window of its own (a message box, a dialog)
// opened over another. When such a window hides, the window below is not
// always made active again: an X server without a window manager hands the
// input focus to its root window, and then no key reaches the application
// and no focus frame is drawn. The window it was opened from (its parent's,
// or without a parent the one active when it showed) is activated again,
// on the widget that had the focus there.
#pragma once

#include <QPointer>
#include <QWidget>

class QWindow;

class WindowReturn {
public:
    // Called as the window shows: notes where the keypad goes back to.
    void remember(QWidget* window);
    // Called once a box has shown: it takes the keypad, and keeps it while
    // it shows. One run with exec() is given it by Qt as the modal window;
    // one shown without waiting (show(), open()) is not always: an X server
    // without a window manager leaves the input focus where it was, or
    // hands it to the window under the box when that is clicked or
    // activated after (the box of the start shows before the window), so
    // the keys went on to the window (Select opened the soft-key menu
    // behind the box) and only the trackpad could close it.
    void take(QWidget* window);
    // The newest box shown now over window that keeps the keypad (see
    // take): null when none does.
    static QWidget* boxOver(QWindow* window);
    // Called as the window hides: hands the keypad back, unless a window
    // shown after it is still up (that one has the keypad).
    void giveBack(QWidget* window);

private:
    QPointer<QWidget> m_Window;
    QPointer<QWidget> m_Focus;
    bool m_Shown = false;
};
