// Requests to the X server on the application's own connection, beside
// Qt's: stamped with the server's time now, and carried out in the order
// they are made, before anything later on Qt's connection. Off an X server,
// or without a connection to it, nothing is asked and each answers false.
#pragma once

class QWindow;

namespace xserverinput {

// The input focus on the shown window, stamped with the server's time now.
// Qt stamps its own request with the last time it heard from the server (a
// key, a click, a property's change), and the server ignores a request
// older than the focus's last change.
bool giveInputFocus(QWindow* window);

// keyEvent, an X key press or release event (32 bytes, as the xcb platform
// hands it to the native filters), sent again as the window's: after the
// input focus it is given first, so Qt's connection hears the window take
// the focus and then the key, which Qt hands to that window.
bool resendKey(QWindow* window, const void* keyEvent);

} // namespace xserverinput
