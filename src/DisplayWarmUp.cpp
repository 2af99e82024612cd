#include "DisplayWarmUp.h"

#include <QAccessible>
#include <QByteArray>
#include <QGuiApplication>
#include <QX11Info>

#include <GL/glx.h>

namespace quellmar {

DisplayWarmUp::~DisplayWarmUp()
{
    wait();
}

void DisplayWarmUp::askAccessibilityNow()
{
    // The answer does not matter: the first ask makes the bridge.
    (void)QAccessible::isActive();
}

bool DisplayWarmUp::start()
{
    if (m_Thread.joinable() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    if (qgetenv("QT_XCB_GL_INTEGRATION") == "none")
        return false;
    Display* display = QX11Info::display();
    if (!display)
        return false;
    // Qt made the display thread-safe (XInitThreads) with its X11 plug-in,
    // and GLX sets up a display once, however many threads ask: the
    // window's own choice of a visual then finds the driver and the
    // display's configurations in place.
    m_Thread = std::thread([display] {
        const int attributes[] = {GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, None};
        int count = 0;
        GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), attributes, &count);
        if (configs)
            XFree(configs);
    });
    return true;
}

void DisplayWarmUp::wait()
{
    // Not from its own thread: Xlib's handler of a lost display ends the
    // process through exit() on the thread that met the loss.
    if (m_Thread.joinable() && m_Thread.get_id() != std::this_thread::get_id())
        m_Thread.join();
}

} // namespace quellmar
