#include "DisplaySetUp.h"

#include <QAccessible>
#include <QCoreApplication>

namespace quellmar {

void useRasterWindows()
{
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
}

void launchNoSessionBus()
{
    // Nothing of the program is on the session bus, and the bridge finds an
    // accessibility bus through a session bus that is there: one that is not
    // named is not launched. An address of no known kind fails at once,
    // without the fork and without the X server's round trips.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}

void askAccessibilityNow()
{
    // The answer does not matter: the first ask makes the bridge.
    (void)QAccessible::isActive();
}

} // namespace quellmar
