#include "connectivity/BluezAdapter.h"
#include "connectivity/DBusValues.h"
#include "core/Log.h"

#include <QDBusArgument>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {
const char* const c_Service = "org.bluez";
const char* const c_AdapterInterface = "org.bluez.Adapter1";
const char* const c_DeviceInterface = "org.bluez.Device1";
const char* const c_PropertiesInterface = "org.freedesktop.DBus.Properties";
const char* const c_ObjectManagerInterface = "org.freedesktop.DBus.ObjectManager";

using InterfaceMap = QMap<QString, QVariantMap>;

QString deviceName(const QVariantMap& properties)
{
    const QString name = properties.value(QStringLiteral("Name")).toString();
    return name.isEmpty() ? properties.value(QStringLiteral("Alias")).toString() : name;
}
} // namespace

BluezAdapter::BluezAdapter(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_Bus(std::move(bus))
{
}

QDBusPendingCallWatcher* BluezAdapter::callAsync(const QString& path, const QString& interface, const QString& method,
                                                 const QVariantList& arguments, int timeoutMs)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(c_Service), path, interface, method);
    call.setArguments(arguments);
    return new QDBusPendingCallWatcher(m_Bus.asyncCall(call, timeoutMs), this);
}

void BluezAdapter::start()
{
    if (!m_Bus.isConnected()) {
        LOGW << "No system bus; Bluetooth unavailable.";
        emit ready(false);
        return;
    }
    m_Bus.connect(QString::fromLatin1(c_Service), QStringLiteral("/"), QString::fromLatin1(c_ObjectManagerInterface),
                  QStringLiteral("InterfacesAdded"), this, SLOT(handleInterfacesAdded(QDBusMessage)));
    m_Bus.connect(QString::fromLatin1(c_Service), QString(), QString::fromLatin1(c_PropertiesInterface),
                  QStringLiteral("PropertiesChanged"), this, SLOT(handlePropertiesChanged(QDBusMessage)));
    auto* watcher = callAsync(QStringLiteral("/"), QString::fromLatin1(c_ObjectManagerInterface),
                              QStringLiteral("GetManagedObjects"), {}, c_CallTimeoutMs);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusMessage reply = call->reply();
        if (reply.type() != QDBusMessage::ReplyMessage) {
            LOGW << "BlueZ did not answer: " << reply.errorMessage();
            emit ready(false);
            return;
        }
        takeObjects(reply);
        emit ready(isValid());
    });
}

void BluezAdapter::takeObjects(const QDBusMessage& reply)
{
    if (reply.arguments().isEmpty())
        return;
    const QMap<QString, InterfaceMap> objects =
        DBusValues::toObjectMap(reply.arguments().constFirst(), QStringLiteral("GetManagedObjects reply"));
    // The first adapter in path order is the default one (hci0 before hci1).
    for (auto it = objects.cbegin(); it != objects.cend() && m_AdapterPath.isEmpty(); ++it) {
        const auto adapter = it.value().constFind(QString::fromLatin1(c_AdapterInterface));
        if (adapter != it.value().cend()) {
            m_AdapterPath = it.key();
            m_AdapterAddress = adapter->value(QStringLiteral("Address")).toString();
            m_Discovering = adapter->value(QStringLiteral("Discovering")).toBool();
            m_Powered = adapter->value(QStringLiteral("Powered")).toBool();
            m_Discoverable = adapter->value(QStringLiteral("Discoverable")).toBool();
        }
    }
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        const auto device = it.value().constFind(QString::fromLatin1(c_DeviceInterface));
        if (device != it.value().cend())
            addDevice(it.key(), device.value());
    }
}

void BluezAdapter::addDevice(const QString& path, const QVariantMap& properties)
{
    if (m_AdapterPath.isEmpty() || !path.startsWith(m_AdapterPath + QLatin1Char('/')))
        return;
    const QBluetoothAddress address(properties.value(QStringLiteral("Address")).toString());
    if (address.isNull())
        return;
    Device device;
    device.path = path;
    device.name = deviceName(properties);
    device.paired = properties.value(QStringLiteral("Paired")).toBool();
    device.connected = properties.value(QStringLiteral("Connected")).toBool();
    const bool hasClass = properties.value(QStringLiteral("Class")).toUInt() != 0;
    const bool random = properties.value(QStringLiteral("AddressType")).toString() == QLatin1String("random");
    device.brEdr = hasClass && !random;
    device.le = !hasClass || random || properties.value(QStringLiteral("Appearance")).toUInt() != 0;
    m_Devices.insert(address.toString(), device);
}

void BluezAdapter::handleInterfacesAdded(const QDBusMessage& message)
{
    if (!DBusValues::hasSignalSignature(message, "oa{sa{sv}}"))
        return;
    const QString path = message.arguments().at(0).value<QDBusObjectPath>().path();
    const InterfaceMap interfaces =
        DBusValues::toInterfaceMap(message.arguments().at(1), QStringLiteral("InterfacesAdded"));
    const auto device = interfaces.constFind(QString::fromLatin1(c_DeviceInterface));
    if (device == interfaces.cend())
        return;
    addDevice(path, device.value());
    const QBluetoothAddress address(device->value(QStringLiteral("Address")).toString());
    if (!address.isNull() && m_Devices.contains(address.toString()))
        emit deviceFound(address.toString(), deviceName(device.value()));
}

void BluezAdapter::handlePropertiesChanged(const QDBusMessage& message)
{
    if (!DBusValues::hasSignalSignature(message, "sa{sv}as"))
        return;
    const QString interface = message.arguments().at(0).toString();
    const QVariantMap changed =
        DBusValues::toVariantMap(message.arguments().at(1), QStringLiteral("PropertiesChanged"));
    if (interface == QLatin1String(c_AdapterInterface) && message.path() == m_AdapterPath) {
        const auto discovering = changed.constFind(QStringLiteral("Discovering"));
        if (discovering != changed.cend()) {
            const bool was = m_Discovering;
            m_Discovering = discovering->toBool();
            if (was && !m_Discovering)
                emit discoveryFinished();
        }
        const auto discoverable = changed.constFind(QStringLiteral("Discoverable"));
        if (discoverable != changed.cend())
            m_Discoverable = discoverable->toBool();
        const auto powered = changed.constFind(QStringLiteral("Powered"));
        if (powered != changed.cend() && powered->toBool() != m_Powered) {
            m_Powered = powered->toBool();
            emit hostModeChanged(hostMode());
        }
        return;
    }
    if (interface != QLatin1String(c_DeviceInterface))
        return;
    for (auto it = m_Devices.begin(); it != m_Devices.end(); ++it) {
        if (it->path != message.path())
            continue;
        if (changed.contains(QStringLiteral("Connected")))
            it->connected = changed.value(QStringLiteral("Connected")).toBool();
        if (changed.contains(QStringLiteral("Paired")))
            it->paired = changed.value(QStringLiteral("Paired")).toBool();
        return;
    }
}

QList<QBluetoothAddress> BluezAdapter::connectedDevices() const
{
    QList<QBluetoothAddress> connected;
    for (auto it = m_Devices.cbegin(); it != m_Devices.cend(); ++it) {
        if (it->connected)
            connected.append(QBluetoothAddress(it.key()));
    }
    return connected;
}

QBluetoothLocalDevice::HostMode BluezAdapter::hostMode() const
{
    if (!m_Powered)
        return QBluetoothLocalDevice::HostPoweredOff;
    return m_Discoverable ? QBluetoothLocalDevice::HostDiscoverable : QBluetoothLocalDevice::HostConnectable;
}

QString BluezAdapter::devicePath(const QBluetoothAddress& address) const
{
    return m_Devices.value(address.toString()).path;
}

void BluezAdapter::setDiscoverable()
{
    if (!isValid())
        return;
    for (const char* property : {"Discoverable", "Pairable"}) {
        auto* watcher = callAsync(m_AdapterPath, QString::fromLatin1(c_PropertiesInterface), QStringLiteral("Set"),
                                  {QString::fromLatin1(c_AdapterInterface), QString::fromLatin1(property),
                                   QVariant::fromValue(QDBusVariant(true))},
                                  c_CallTimeoutMs);
        const bool discoverable = qstrcmp(property, "Discoverable") == 0;
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, discoverable](QDBusPendingCallWatcher* call) {
            call->deleteLater();
            if (discoverable && !call->isError())
                m_Discoverable = true;
        });
    }
}

void BluezAdapter::startDiscovery()
{
    if (!isValid())
        return;
    auto* watcher = callAsync(m_AdapterPath, QString::fromLatin1(c_AdapterInterface), QStringLiteral("StartDiscovery"),
                              {}, c_CallTimeoutMs);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        if (call->isError())
            emit discoveryError(call->error().message());
        else
            m_Discovering = true;
    });
}

void BluezAdapter::stopDiscovery()
{
    if (!isValid() || !m_Discovering)
        return;
    m_Discovering = false;
    auto* watcher = callAsync(m_AdapterPath, QString::fromLatin1(c_AdapterInterface), QStringLiteral("StopDiscovery"),
                              {}, c_CallTimeoutMs);
    connect(watcher, &QDBusPendingCallWatcher::finished, watcher, &QObject::deleteLater);
}

void BluezAdapter::requestPairing(const QBluetoothAddress& address)
{
    const QString path = devicePath(address);
    if (path.isEmpty()) {
        emit pairingError(address, QStringLiteral("Device %1 is not known to the adapter.").arg(address.toString()));
        return;
    }
    auto* watcher =
        callAsync(path, QString::fromLatin1(c_DeviceInterface), QStringLiteral("Pair"), {}, c_PairTimeoutMs);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, address](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        // Asked for a device that is paired already, BlueZ says so: that is
        // the outcome the operator wanted.
        if (call->isError() && call->error().name() != QLatin1String("org.bluez.Error.AlreadyExists")) {
            emit pairingError(address, call->error().message());
            return;
        }
        auto it = m_Devices.find(address.toString());
        if (it != m_Devices.end())
            it->paired = true;
        emit pairingFinished(address, true);
    });
}

void BluezAdapter::removeDevice(const QBluetoothAddress& address)
{
    const QString path = devicePath(address);
    if (!isValid() || path.isEmpty()) {
        // Nothing to remove: the device is not paired here.
        emit pairingFinished(address, false);
        return;
    }
    auto* watcher = callAsync(m_AdapterPath, QString::fromLatin1(c_AdapterInterface), QStringLiteral("RemoveDevice"),
                              {QVariant::fromValue(QDBusObjectPath(path))}, c_CallTimeoutMs);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, address](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        if (call->isError())
            LOGW << "Removing " << address.toString() << " failed: " << call->error().message();
        else
            m_Devices.remove(address.toString());
        emit pairingFinished(address, false);
    });
}
