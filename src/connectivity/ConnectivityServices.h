// The Wi-Fi manager and the Bluetooth relay the main window built, for the
// panels and wizards that reach them from below the shell. The shell sets
// them; tests install their own with setInstance() or the setters.
#pragma once

#include "core/Singleton.h"

#include <QObject>
#include <QPointer>

class WifiManager;
class BluetoothRelayService;

class ConnectivityServices : public QObject, public quellmar::Singleton<ConnectivityServices> {
    Q_OBJECT

public:
    ConnectivityServices() = default;

    // Null while none exists.
    WifiManager* wifiManager() const;
    void setWifiManager(WifiManager* manager);
    BluetoothRelayService* bluetoothRelay() const;
    void setBluetoothRelay(BluetoothRelayService* relay);

private:
    friend class quellmar::Singleton<ConnectivityServices>;
    static ConnectivityServices* createInstance() { return new ConnectivityServices; }

    QPointer<WifiManager> m_Wifi; // not owned
    QPointer<BluetoothRelayService> m_Relay; // not owned
};
