#include "connectivity/ConnectivityServices.h"

#include "connectivity/BluetoothRelayService.h"
#include "connectivity/WifiManager.h"

WifiManager* ConnectivityServices::wifiManager() const
{
    return m_Wifi;
}

void ConnectivityServices::setWifiManager(WifiManager* manager)
{
    m_Wifi = manager;
}

BluetoothRelayService* ConnectivityServices::bluetoothRelay() const
{
    return m_Relay;
}

void ConnectivityServices::setBluetoothRelay(BluetoothRelayService* relay)
{
    m_Relay = relay;
}
