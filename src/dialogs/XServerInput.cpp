#include "XServerInput.h"

#include <QGuiApplication>
#include <QWindow>

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

// Made once, on the first request; null off an X server.
xcb_connection_t* connection()
{
    static xcb_connection_t* const made = []() -> xcb_connection_t* {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return nullptr;
        xcb_connection_t* opened = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(opened)) {
            xcb_disconnect(opened);
            return nullptr;
        }
        return opened;
    }();
    return made;
}

} // namespace

namespace xserverinput {

bool giveInputFocus(QWindow* window)
{
    xcb_connection_t* server = window && window->isExposed() ? connection() : nullptr;
    if (!server)
        return false;
    // Checked, so that a window unmapped meanwhile leaves no error queued.
    xcb_generic_error_t* error = xcb_request_check(
        server,
        xcb_set_input_focus_checked(server, XCB_INPUT_FOCUS_PARENT, xcb_window_t(window->winId()), XCB_CURRENT_TIME));
    std::free(error);
    return !error;
}

bool resendKey(QWindow* window, const void* keyEvent)
{
    if (!keyEvent || !giveInputFocus(window))
        return false;
    xcb_connection_t* server = connection();
    xcb_key_press_event_t key;
    std::memcpy(&key, keyEvent, sizeof key);
    const auto type = uint8_t(key.response_type & 0x7F);
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    key.response_type = type;
    key.event = xcb_window_t(window->winId());
    key.child = XCB_NONE;
    char bytes[32] = {};
    static_assert(sizeof key == sizeof bytes, "an X event is 32 bytes");
    std::memcpy(bytes, &key, sizeof bytes);
    xcb_generic_error_t* error = xcb_request_check(
        server,
        xcb_send_event_checked(server, 0, key.event,
                               type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE, bytes));
    std::free(error);
    return !error;
}

} // namespace xserverinput
