/*
 * Holds the two services as guarded QObject pointers and casts them back on each read, so a getter
 * answers null once its object is destroyed.
 */
#include "review/ReviewServices.h"

#include "coral/KelbryManager.h"
#include "fileoperations/UsbWatcher.h"

UsbWatcher* ReviewServices::usbWatcher() const
{
    return qobject_cast<UsbWatcher*>(m_UsbWatcher.data());
}

void ReviewServices::setUsbWatcher(UsbWatcher* watcher)
{
    m_UsbWatcher = watcher;
}

KelbryManager* ReviewServices::kelbryManager() const
{
    return qobject_cast<KelbryManager*>(m_Kelbry.data());
}

void ReviewServices::setKelbryManager(KelbryManager* kelbry)
{
    m_Kelbry = kelbry;
}
