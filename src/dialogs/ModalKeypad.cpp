#include "dialogs/ModalKeypad.h"

#include "core/Log.h"
#include "dialogs/WindowReturn.h"
#include "dialogs/XServerInput.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstring>

namespace {

// The X protocol's event codes of a key, in the low seven bits of the first
// byte of every event the xcb platform hands the native filters, and where
// a key event names the window it is for (after the code, the key, the
// sequence number, the time and the root window).
constexpr uint8_t c_XKeyPress = 2;
constexpr uint8_t c_XKeyRelease = 3;
constexpr size_t c_XKeyEventWindow = 12;

// The application's window of that X window, if any.
QWindow* windowOf(uint32_t id)
{
    for (QWindow* window : QGuiApplication::allWindows())
        if (window->handle() && window->winId() == WId(id))
            return window;
    return nullptr;
}

} // namespace

ModalKeypad::ModalKeypad(QObject* parent)
    : QObject(parent)
{
    qApp->installEventFilter(this);
    qApp->installNativeEventFilter(this);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &ModalKeypad::focusWindowChanged);
}

ModalKeypad::~ModalKeypad()
{
    qApp->removeNativeEventFilter(this);
    qApp->removeEventFilter(this);
}

bool ModalKeypad::nativeEventFilter(const QByteArray& eventType, void* message, long*)
{
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(message);
    const uint8_t code = bytes[0] & 0x7F;
    // Every key of the keypad passes here: with no modal window up, nothing
    // more is looked at.
    if ((code != c_XKeyPress && code != c_XKeyRelease) || !QGuiApplication::modalWindow())
        return false;
    uint32_t id = 0;
    std::memcpy(&id, bytes + c_XKeyEventWindow, sizeof id);
    QWindow* window = windowOf(id);
    if (!window || !keysLeftBehind(window))
        return false;
    // The key is the modal window's. Qt hands a key to the window it counts
    // as focused, and drops it there when that is the blocked one (the X
    // input focus moved onto it from outside): the key is sent again as the
    // modal window's after the input focus, which Qt's connection then hears
    // first, and this copy goes no further.
    QWindow* modal = QGuiApplication::modalWindow();
    keysToTheModalWindow(window);
    if (xserverinput::resendKey(modal, message))
        return true;
    // Without a connection of its own: the key names the modal window,
    // which Qt takes while it counts none of its windows as focused (the
    // input focus on its way back, say).
    const auto modalId = uint32_t(modal->winId());
    std::memcpy(static_cast<uint8_t*>(message) + c_XKeyEventWindow, &modalId, sizeof modalId);
    return false;
}

bool ModalKeypad::keysLeftBehind(QWindow* window) const
{
    QWindow* modal = QGuiApplication::modalWindow();
    if (!modal || window == modal || !modal->isExposed() || QApplication::activePopupWidget())
        return false;
    if (m_Blocked.contains(QPointer<QWindow>(window)))
        return true;
    // Blocked before this keeper watched, as Qt has it: an application-modal
    // window blocks every window but itself and those it is the transient
    // parent of; a window-modal one blocks the windows it is transient for.
    const auto descends = [](QWindow* window, QWindow* from) {
        for (QWindow* parent = window; parent; parent = parent->transientParent())
            if (parent == from)
                return true;
        return false;
    };
    if (modal->modality() == Qt::ApplicationModal)
        return !descends(window, modal);
    return descends(modal, window);
}

void ModalKeypad::keysToTheModalWindow(QWindow* blocked)
{
    QWindow* modal = QGuiApplication::modalWindow();
    LOGW << "A key reached " << blocked->objectName() << ", which the modal window " << modal->objectName()
         << " blocks: the keypad goes to the modal window";
    modal->requestActivate();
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
    } else if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && watched->isWindowType()) {
        auto* window = static_cast<QWindow*>(watched);
        if (keyToTheBoxOver(window, static_cast<QKeyEvent*>(event)))
            return true;
        if (type == QEvent::KeyPress)
            keysToAWidget(window);
    }
    return QObject::eventFilter(watched, event);
}

bool ModalKeypad::keyToTheBoxOver(QWindow* window, const QKeyEvent* key)
{
    QWidget* box = WindowReturn::boxOver(window);
    QWindow* handle = box ? box->windowHandle() : nullptr;
    if (!handle || handle == window || !handle->isExposed())
        return false;
    if (key->type() == QEvent::KeyPress)
        LOGD << "A key reached the window under the box " << box->objectName() << ": the box takes it";
    QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
                   key->nativeModifiers(), key->text(), key->isAutoRepeat(), key->count());
    QCoreApplication::sendEvent(handle, &copy);
    return true;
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
