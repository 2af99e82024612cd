#include "simdisplay/XcbPowerButton.h"

#include "platform/Clock.h"

#include <QAbstractEventDispatcher>
#include <QByteArray>
#include <QTimer>

#include <cstdlib>
#include <xcb/xcb.h>

namespace quellmar::sim {

namespace {

constexpr uint32_t c_EndKeysym = 0xff57; // XK_End

struct Freed {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, Freed>;

// The first keycode whose symbols hold End.
uint8_t endKeycode(xcb_connection_t* connection)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const uint8_t first = setup->min_keycode;
    const int count = setup->max_keycode - first + 1;
    const ReplyPtr<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, first, uint8_t(count)), nullptr));
    if (!mapping || mapping->keysyms_per_keycode == 0)
        return 0;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int length = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
    for (int i = 0; i < length; ++i)
        if (symbols[i] == c_EndKeysym)
            return uint8_t(first + i / mapping->keysyms_per_keycode);
    return 0;
}

// The server's time now, in its milliseconds: a property written on a
// window of this connection's own comes back stamped. 0 without an answer.
uint32_t serverTimeMs(xcb_connection_t* connection)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return 0;
    const xcb_window_t window = xcb_generate_id(connection);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(connection);
    uint32_t time = 0;
    while (time == 0) {
        const ReplyPtr<xcb_generic_event_t> event(xcb_wait_for_event(connection));
        if (!event)
            break;
        if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY)
            time = reinterpret_cast<const xcb_property_notify_event_t*>(event.get())->time;
    }
    xcb_destroy_window(connection, window);
    xcb_flush(connection);
    return time;
}

} // namespace

std::unique_ptr<XcbPowerButton> XcbPowerButton::create(Line line, int repeatGapMs)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    const uint8_t keycode = endKeycode(connection);
    if (keycode == 0) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<XcbPowerButton>(new XcbPowerButton(connection, keycode, std::move(line), repeatGapMs));
}

XcbPowerButton::XcbPowerButton(xcb_connection_t* connection, uint8_t keycode, Line line, int repeatGapMs)
    : m_Connection(connection)
    , m_Keycode(keycode)
    , m_Line(std::move(line))
    , m_RepeatGapMs(repeatGapMs)
    , m_Gap(new QTimer(this))
{
    m_Gap->setSingleShot(true);
    m_Gap->setInterval(repeatGapMs);
    connect(m_Gap, &QTimer::timeout, this, &XcbPowerButton::gapPassed);
    // The clocks' difference from a round trip now, before any key: a
    // first press read late (the GUI thread held up) would otherwise set
    // it late by as much, and stamp that press later than the ones read in
    // time after it (three presses that were seconds apart would read as
    // the key lock's quick three).
    if (const uint32_t now = serverTimeMs(connection))
        stampNs(now);
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->installNativeEventFilter(this);
}

XcbPowerButton::~XcbPowerButton()
{
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->removeNativeEventFilter(this);
    xcb_disconnect(m_Connection);
}

bool XcbPowerButton::nativeEventFilter(const QByteArray& eventType, void* message, long*)
{
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & 0x7F;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    // A release has the press's layout.
    const auto* key = static_cast<const xcb_key_press_event_t*>(message);
    if (key->detail != m_Keycode)
        return false;
    if (type == XCB_KEY_PRESS)
        pressed(key->time);
    else
        released(key->time);
    // No window of the application sees End.
    return true;
}

void XcbPowerButton::pressed(uint32_t xMs)
{
    if (m_ReleaseWaits) {
        m_ReleaseWaits = false;
        m_Gap->stop();
        if (uint32_t(xMs - m_ReleaseMs) <= uint32_t(m_RepeatGapMs))
            return; // a repeat: still held
        const int64_t at = stampNs(m_ReleaseMs);
        m_Down = false;
        m_Line(false, at);
    }
    if (m_Down)
        return;
    const int64_t at = stampNs(xMs);
    m_Down = true;
    m_Line(true, at);
}

void XcbPowerButton::released(uint32_t xMs)
{
    if (!m_Down)
        return;
    m_ReleaseWaits = true;
    m_ReleaseMs = xMs;
    // Held in the server: the press that follows says whether it was let go
    // meanwhile. Up: the gap, for a repeat's press read off the connection
    // after this release.
    if (!downInServer())
        m_Gap->start();
}

void XcbPowerButton::gapPassed()
{
    if (!m_ReleaseWaits)
        return;
    // Pressed again since: its press, when it is read, says how soon.
    if (downInServer())
        return;
    m_ReleaseWaits = false;
    const int64_t at = stampNs(m_ReleaseMs);
    m_Down = false;
    m_Line(false, at);
}

bool XcbPowerButton::downInServer() const
{
    const ReplyPtr<xcb_query_keymap_reply_t> keymap(
        xcb_query_keymap_reply(m_Connection, xcb_query_keymap(m_Connection), nullptr));
    // Without an answer the release stands.
    return keymap && (keymap->keys[m_Keycode / 8] & (1u << (m_Keycode % 8)));
}

int64_t XcbPowerButton::stampNs(uint32_t xMs)
{
    m_UnwrappedMs = m_Calibrated ? m_UnwrappedMs + int32_t(xMs - m_LastMs) : int64_t(xMs);
    m_LastMs = xMs;
    // An event is read after it happened, so the smallest difference of the
    // clocks seen is the nearest to their own; it stays as it is during a
    // press, whose two edges are measured against one another.
    const int64_t offset = quellmar::monotonicNs() - m_UnwrappedMs * 1000000;
    if (!m_Calibrated || (!m_Down && offset < m_OffsetNs)) {
        m_OffsetNs = offset;
        m_Calibrated = true;
    }
    return m_UnwrappedMs * 1000000 + m_OffsetNs;
}

} // namespace quellmar::sim
