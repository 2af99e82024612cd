// The windowing system's share of the start.
//
// The program paints with Qt's raster engine alone and shows no GL widget,
// so its windows are plain raster surfaces: under X11 Qt would otherwise
// load the GL driver for the first window (Mesa's swrast with LLVM on the
// desktop: some 50 ms of linking, during which every other library load and
// every new thread waits, and a hundred megabytes of mappings) in case a GL
// widget came later. And Qt's accessibility bridge looks for the session bus
// when the first widget changes: with no session bus named it looks for
// none (libdbus would otherwise fork dbus-launch, which asks the X server
// for the session's bus and starts a dbus-daemon for the display when it
// finds none: 15-20 ms of the start waiting on the GUI thread, and a daemon
// left behind), and it is asked for at once, while the process is small.
#pragma once

namespace quellmar {

// Before any thread (it sets the environment): no session bus is launched
// for the program.
void launchNoSessionBus();

// Before the application is made: its windows are raster surfaces.
void useRasterWindows();

// Right after the application is made, on the GUI thread, before anything
// else connects to the session bus.
void askAccessibilityNow();

} // namespace quellmar
