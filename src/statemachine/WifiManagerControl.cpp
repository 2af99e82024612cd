/*
 * Passes each call straight on to the Wi-Fi manager, converting modes between the interface's
 * enumeration and the manager's by number.
 */
#include "statemachine/WifiManagerControl.h"

#include "connectivity/WifiManager.h"

WifiModeControl::WifiState WifiManagerControl::getWifiState() const
{
    // The two enumerations must give each mode the same number; this cast and the one in
    // setStateTemporary check nothing.
    return WifiState(int(m_Manager->getWifiState()));
}

bool WifiManagerControl::setStateTemporary(WifiState state)
{
    return m_Manager->setStateTemporary(WifiCommon::WifiState(int(state)));
}

bool WifiManagerControl::setBand5G()
{
    return m_Manager->setBand(WifiCommon::Band5G);
}

QMetaObject::Connection WifiManagerControl::onTimeSynchronized(QObject* context, std::function<void()> slot)
{
    // The connection ends by itself when `context` is destroyed.
    return QObject::connect(m_Manager, &WifiManager::notifyTimeSynchronized, context, slot);
}
