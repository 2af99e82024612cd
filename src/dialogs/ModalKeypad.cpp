#include "dialogs/ModalKeypad.h"

#include "core/Log.h"
#include "dialogs/WindowReturn.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>

ModalKeypad::ModalKeypad(QObject* parent)
    : QObject(parent)
{
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &ModalKeypad::focusWindowChanged);
}

ModalKeypad::~ModalKeypad()
{
    qApp->removeEventFilter(this);
}

bool ModalKeypad::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::WindowBlocked || type == QEvent::WindowUnblocked) && watched->isWindowType()) {
        auto* window = static_cast<QWindow*>(watched);
        m_Blocked.removeAll(QPointer<QWindow>());
        m_Blocked.removeAll(QPointer<QWindow>(window));
        if (type == QEvent::WindowBlocked)
            m_Blocked.append(window);
    } else if (type == QEvent::KeyPress && watched->isWindowType()) {
        keysToAWidget(static_cast<QWindow*>(watched));
    }
    return QObject::eventFilter(watched, event);
}

void ModalKeypad::keysToAWidget(QWindow* window)
{
    if (QApplication::activeWindow() || QApplication::activePopupWidget() || window != QGuiApplication::focusWindow() ||
        m_Blocked.contains(QPointer<QWindow>(window)))
        return;
    const QWidgetList windows = QApplication::topLevelWidgets();
    const auto widget =
        std::find_if(windows.begin(), windows.end(), [window](QWidget* w) { return w->windowHandle() == window; });
    if (widget == windows.end() || !(*widget)->isVisible())
        return;
    LOGD << "The keypad's window is active again: " << (*widget)->metaObject()->className();
    QApplication::setActiveWindow(*widget);
}

void ModalKeypad::focusWindowChanged(QWindow* now)
{
    if (!now)
        return;
    if (!m_Blocked.contains(QPointer<QWindow>(now))) {
        // The window under a box shown without waiting: the box keeps the keys.
        if (QWidget* box = WindowReturn::boxOver(now)) {
            LOGD << "The keypad stays with the box " << box->objectName();
            if (QWindow* handle = box->windowHandle())
                handle->requestActivate();
        }
        return;
    }
    QWindow* modal = QGuiApplication::modalWindow();
    if (!modal || modal == now || !modal->isVisible())
        return;
    LOGD << "The keypad stays with the modal window " << modal->objectName();
    modal->requestActivate();
}
