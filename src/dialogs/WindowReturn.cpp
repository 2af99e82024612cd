#include "dialogs/WindowReturn.h"

#include "dialogs/XServerInput.h"

#include <QApplication>
#include <QList>
#include <QTimer>
#include <QWindow>

namespace {

// The X server's input focus for a shown window, asked stamped with the
// server's own time too: when the unit itself closes a box (a remote
// command, a job's end) with no key or click since, the box's unmapping
// changed the focus later than the last time Qt heard from the server, Qt's
// request was dropped and no window had the keys.
void askForTheKeys(QWindow* handle)
{
    handle->requestActivate();
    xserverinput::giveInputFocus(handle);
}

// The windows with a way back that show now, in the order they showed
// (the GUI thread's alone).
QList<QPointer<QWidget>>& shownWindows()
{
    static QList<QPointer<QWidget>> shown;
    return shown;
}

// The boxes that keep the keypad while they show, each with the window it
// stands over (the GUI thread's alone).
struct KeptBox {
    QPointer<QWidget> box;
    QPointer<QWidget> over;
};
QList<KeptBox>& keptBoxes()
{
    static QList<KeptBox> kept;
    return kept;
}

// The window a kept box stands over, if it is one.
QWidget* keptOver(QWidget* box)
{
    for (const KeptBox& entry : keptBoxes())
        if (entry.box == box)
            return entry.over;
    return nullptr;
}

void forgetBox(QWidget* box)
{
    QList<KeptBox>& kept = keptBoxes();
    for (int i = kept.size() - 1; i >= 0; --i)
        if (!kept[i].box || kept[i].box == box)
            kept.removeAt(i);
}

// A dialog drawn inside the window has hidden under dialogs shown since
// (opened while it ran, say) and the window has the focus from it: the top
// one of those takes the keypad, with the widget that had it last there.
void handOnToTheTop(QWidget* hidden)
{
    QPointer<QWidget> into = hidden->window();
    QTimer::singleShot(0, into, [into] {
        QWidget* now = QApplication::focusWidget();
        if (!into || (now && now != into && now->isVisible()))
            return;
        const QList<QPointer<QWidget>>& shown = shownWindows();
        for (int i = shown.size() - 1; i >= 0; --i) {
            QWidget* top = shown[i];
            if (!top || !top->isVisible() || top->isWindow() || top->window() != into)
                continue;
            QWidget* focus = top->focusWidget();
            if (focus && focus->isVisible() && focus->isEnabled() && top->isAncestorOf(focus))
                focus->setFocus(Qt::OtherFocusReason);
            else
                top->setFocus(Qt::OtherFocusReason);
            return;
        }
    });
}

} // namespace

void WindowReturn::remember(QWidget* window)
{
    QList<QPointer<QWidget>>& shown = shownWindows();
    shown.removeAll(QPointer<QWidget>(window));
    shown.removeAll(QPointer<QWidget>());
    shown.append(window);
    m_Shown = true;
    // The window it was opened from: its parent's, or without a parent the
    // active one (not one just hidden below a box that opens at once).
    QWidget* from = window->parentWidget() ? window->parentWidget()->window() : QApplication::activeWindow();
    if (from && (from == window || !from->isVisible()))
        from = nullptr;
    m_Window = from;
    m_Focus = from ? from->focusWidget() : nullptr;
}

void WindowReturn::take(QWidget* window)
{
    if (!window->isWindow())
        return;
    forgetBox(window);
    // Over its parent's window even while that is not shown yet (the start's
    // box shows before the window does).
    keptBoxes().append(KeptBox{window, window->parentWidget() ? window->parentWidget()->window() : m_Window.data()});
    // Asked of the window system itself (Qt takes a box for active while the
    // window it stands over is); before the window is mapped the request
    // waits for the map.
    QWindow* handle = window->windowHandle();
    if (!handle)
        window->activateWindow();
    else if (QGuiApplication::focusWindow() != handle)
        askForTheKeys(handle);
}

QWidget* WindowReturn::boxOver(QWindow* window)
{
    const QList<KeptBox>& kept = keptBoxes();
    for (int i = kept.size() - 1; i >= 0; --i) {
        const KeptBox& entry = kept[i];
        if (entry.box && entry.box->isVisible() && entry.over && entry.over->windowHandle() == window)
            return entry.box;
    }
    return nullptr;
}

void WindowReturn::giveBack(QWidget* window)
{
    // A box shown before its window (the start's notice) had no shown
    // window to come from, but keeps the keypad over that window: it gives
    // the keys back to it, or the X input focus falls to the root window as
    // the box unmaps and no window of the application has the keys.
    const QPointer<QWidget> over = keptOver(window);
    forgetBox(window);
    if (!m_Shown)
        return;
    m_Shown = false;
    QList<QPointer<QWidget>>& shown = shownWindows();
    const int at = shown.indexOf(QPointer<QWidget>(window));
    bool covered = false;
    for (int i = at + 1; at >= 0 && i < shown.size(); ++i)
        covered = covered || (shown[i] && shown[i]->isVisible());
    shown.removeAll(QPointer<QWidget>(window));
    if (covered) {
        if (!window->isWindow())
            handOnToTheTop(window);
        return;
    }
    QWidget* target = m_Window ? m_Window.data() : over.data();
    if (!target || !target->isVisible() || target == window)
        return;
    if (!window->isWindow()) {
        // A dialog drawn inside the window: the window keeps the input
        // focus, but Qt hands the focus on within the window once the
        // dialog has hidden, to whatever comes next; the widget that had it
        // takes it back then, unless a dialog shown since in the same
        // window (the one the state that hid this dialog opens next, say)
        // is up and has the keypad. A box of its own over the window gives
        // the keypad back to the window when it goes.
        QPointer<QWidget> focus = m_Focus;
        QPointer<QWidget> hidden = window;
        QPointer<QWidget> into = target;
        const QList<QPointer<QWidget>> before = shown;
        QTimer::singleShot(0, target, [focus, hidden, into, before] {
            QWidget* now = QApplication::focusWidget();
            for (const QPointer<QWidget>& later : shownWindows())
                if (later && later->isVisible() && !later->isWindow() && later->window() == into &&
                    !before.contains(later) && now && (now == later || later->isAncestorOf(now)))
                    return;
            if (focus && focus->isVisible() && focus->isEnabled() && (!hidden || !hidden->isVisible()))
                focus->setFocus(Qt::OtherFocusReason);
        });
        return;
    }
    // The widget that had the focus there has it again, unless the window
    // has given its focus to another of its widgets meanwhile.
    QWidget* focus = target->focusWidget();
    if (m_Focus && m_Focus->window() == target && m_Focus->isVisible() && m_Focus->isEnabled() &&
        (!focus || !focus->isVisible()))
        m_Focus->setFocus(Qt::OtherFocusReason);
    // Asked of the window system itself: Qt takes a dialog for active while
    // the window it stands over is, and would not ask for it.
    if (QWindow* handle = target->windowHandle())
        askForTheKeys(handle);
    else
        target->activateWindow();
}
