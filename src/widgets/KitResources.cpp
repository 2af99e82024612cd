/*
 * Registers the kit's compiled-in resources, which a static library does not do by itself.
 */
#include "widgets/KitResources.h"

#include <QtGlobal>

void initKitResources()
{
    Q_INIT_RESOURCE(kit);
}
