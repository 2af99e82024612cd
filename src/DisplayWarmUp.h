// The windowing system's share of the start, taken early or beside the rest.
//
// Under X11 two costs of the first window do not depend on the window:
// Qt's accessibility bridge looks for the session bus when the first widget
// changes, and with none set libdbus forks dbus-launch, a fork that copies
// the page tables of the whole process; and the first native window loads
// the GL driver (Mesa's swrast with LLVM on the desktop) to choose its visual.
// askAccessibilityNow() asks for the bridge while the process is still small;
// start() loads the GL driver and sets up GLX for Qt's own display on a
// thread of its own while the services are built, so that the window finds
// both ready. On any other platform both do nothing.
#pragma once

#include <thread>

namespace quellmar {

class DisplayWarmUp {
public:
    DisplayWarmUp() = default;
    ~DisplayWarmUp();
    DisplayWarmUp(const DisplayWarmUp&) = delete;
    DisplayWarmUp& operator=(const DisplayWarmUp&) = delete;

    // Right after the application is made, on the GUI thread.
    static void askAccessibilityNow();

    // Starts the GL set-up for the application's display: on xcb with Qt's
    // GLX integration (not with QT_XCB_GL_INTEGRATION=none). False when
    // nothing was started.
    bool start();

    // Waits until the set-up has ended; at once when none runs or when
    // called on the set-up's own thread. Called before the window exists,
    // so that nothing of the set-up runs once the display's loss is handled
    // as the end of the program.
    void wait();

private:
    std::thread m_Thread;
};

} // namespace quellmar
