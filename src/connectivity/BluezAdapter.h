// The local Bluetooth adapter as BlueZ shows it on the system bus: the first
// org.bluez.Adapter1 object, its devices (org.bluez.Device1), discovery,
// pairing (Device1.Pair) and unpairing (Adapter1.RemoveDevice).
//
// Every call is asynchronous with a bounded time-out: the relay runs on the
// GUI thread and BlueZ may be slow or absent. Results come back as signals.
#pragma once

#include <QBluetoothAddress>
#include <QBluetoothLocalDevice>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantMap>

class QDBusPendingCallWatcher;

class BluezAdapter : public QObject {
    Q_OBJECT

public:
    struct Device {
        QString path;
        QString name;
        bool paired = false;
        bool connected = false;
        // Its radio kinds: basic rate (it has a device class) and low
        // energy (a random address, an appearance, or no device class).
        bool brEdr = false;
        bool le = false;
    };

    explicit BluezAdapter(QDBusConnection bus, QObject* parent = nullptr);

    // Asks BlueZ for its objects; ready() tells the outcome.
    void start();
    // An adapter was found.
    bool isValid() const { return !m_AdapterPath.isEmpty(); }
    QString adapterPath() const { return m_AdapterPath; }
    QString adapterAddress() const { return m_AdapterAddress; }
    QHash<QString, Device> devices() const { return m_Devices; }
    QList<QBluetoothAddress> connectedDevices() const;
    // Off, discoverable or only connectable, from "Powered" and "Discoverable".
    QBluetoothLocalDevice::HostMode hostMode() const;

    void setDiscoverable();
    void startDiscovery();
    void stopDiscovery();
    bool isDiscovering() const { return m_Discovering; }
    // Pairs with a device BlueZ knows; pairingFinished or pairingError follows.
    void requestPairing(const QBluetoothAddress& address);
    // Removes the device (and its pairing); pairingFinished(address, false) follows.
    void removeDevice(const QBluetoothAddress& address);

    static constexpr int c_CallTimeoutMs = 5000;
    // Pairing waits for the operator to confirm a PIN or passkey.
    static constexpr int c_PairTimeoutMs = 60000;

signals:
    void ready(bool valid);
    // The adapter was switched on or off.
    void hostModeChanged(QBluetoothLocalDevice::HostMode mode);
    void deviceFound(const QString& address, const QString& name);
    void discoveryFinished();
    void discoveryError(const QString& message);
    void pairingFinished(const QBluetoothAddress& address, bool paired);
    void pairingError(const QBluetoothAddress& address, const QString& message);

private slots:
    void handleInterfacesAdded(const QDBusMessage& message);
    void handlePropertiesChanged(const QDBusMessage& message);

private:
    void takeObjects(const QDBusMessage& reply);
    void addDevice(const QString& path, const QVariantMap& properties);
    QString devicePath(const QBluetoothAddress& address) const;
    QDBusPendingCallWatcher* callAsync(const QString& path, const QString& interface, const QString& method,
                                       const QVariantList& arguments, int timeoutMs);

    QDBusConnection m_Bus;
    QString m_AdapterPath;
    QString m_AdapterAddress;
    bool m_Discovering = false;
    bool m_Powered = false;
    bool m_Discoverable = false;
    QHash<QString, Device> m_Devices; // address text to device
};
