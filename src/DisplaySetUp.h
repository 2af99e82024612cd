// The windowing system's share of the start.
//
// The program paints with Qt's raster engine alone and shows no GL widget,
// so its windows are plain raster surfaces: under X11 Qt would otherwise
// load the GL driver for the first window (Mesa's swrast with LLVM on the
// desktop: some 50 ms of linking, during which every other library load and
// every new thread waits, and a hundred megabytes of mappings) in case a GL
// widget came later. And Qt's accessibility bridge looks for the session bus
// when the first widget changes; with none set libdbus forks dbus-launch, a
// fork that copies the page tables of the whole process, so the bridge is
// asked for while the process is still small.
#pragma once

namespace quellmar {

// Before the application is made: its windows are raster surfaces.
void useRasterWindows();

// Right after the application is made, on the GUI thread.
void askAccessibilityNow();

} // namespace quellmar
