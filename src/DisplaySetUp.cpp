#include "DisplaySetUp.h"

#include <QAccessible>
#include <QCoreApplication>

namespace quellmar {

void useRasterWindows()
{
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
}

void askAccessibilityNow()
{
    // The answer does not matter: the first ask makes the bridge.
    (void)QAccessible::isActive();
}

} // namespace quellmar
