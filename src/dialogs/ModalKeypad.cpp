#include "dialogs/ModalKeypad.h"

#include "core/Log.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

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
    }
    return QObject::eventFilter(watched, event);
}

void ModalKeypad::focusWindowChanged(QWindow* now)
{
    if (!now || !m_Blocked.contains(QPointer<QWindow>(now)))
        return;
    QWindow* modal = QGuiApplication::modalWindow();
    if (!modal || modal == now || !modal->isVisible())
        return;
    LOGD << "The keypad stays with the modal window " << modal->objectName();
    modal->requestActivate();
}
