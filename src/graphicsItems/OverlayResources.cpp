/*
 * Registers the compiled-in overlay resources so that their paths resolve.
 */
#include "graphicsItems/OverlayResources.h"

#include <QtGlobal>

void initOverlayResources()
{
    Q_INIT_RESOURCE(overlay);
}
