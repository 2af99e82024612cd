#include "connectivity/BluetoothRelayService.h"
#include "connectivity/BluezAdapter.h"
#include "connectivity/SocketRelayLink.h"

#include "core/ClockTimer.h"
#include "core/Log.h"
#include "graphicsItems/BluetoothIconItem.h"
#include "settings/Settings.h"
#include "utilities/UbootEnv.h"

#include <QAction>
#include <QBluetoothServer>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QMetaEnum>
#include <QUuid>
#include <algorithm>

namespace {

constexpr SettingKey c_TagSetting = SettingName::BluetoothTag;
constexpr SettingKey c_AddressSetting = SettingName::RelayUpstreamAddress;
constexpr SettingKey c_NameSetting = SettingName::RelayUpstreamName;

bool setText(SettingKey name, const QString& value)
{
    return Settings::Instance()->set(name, QVariant(value), false) == Settings::SUCCESS;
}

// Passes bytes on to the peer when it is connected, else drops them; the
// log says which way they went (way) or where they were dropped (dropped).
void relayTo(RelayLink* peer, const QByteArray& bytes, const char* partialWrite, const char* way, const char* dropped)
{
    if (peer && peer->isConnected()) {
        if (peer->write(bytes) < bytes.size())
            LOGW << partialWrite;
        LOGD << "Relayed " << bytes.size() << " bytes " << way;
    } else {
        LOGD << "Received " << bytes.size() << " bytes " << dropped;
    }
}

// Lets a link go as a socket would be deleted: its signals to the owner
// first (closing it then reports nothing), then its connection. Returns it
// when the owner is its parent (the caller deletes it), else null.
RelayLink* letGo(QPointer<RelayLink>& slot, QObject* owner)
{
    RelayLink* link = slot;
    if (!link)
        return nullptr;
    QObject::disconnect(link, nullptr, owner, nullptr);
    slot = nullptr;
    if (link->state() != QBluetoothSocket::UnconnectedState)
        link->disconnectFromService();
    return link->parent() == owner ? link : nullptr;
}

template <class E>
const char* enumName(E value)
{
    const char* key = QMetaEnum::fromType<E>().valueToKey(int(value));
    return key ? key : "";
}

} // namespace

BluetoothRelayService::BluetoothRelayService(BluetoothIconItem* icon, QObject* parent)
    : QObject(parent)
    , m_Icon(icon)
    , m_HostModeTimer(new ClockTimer(this))
    , m_AutoConnectTimer(new ClockTimer(this))
{
    m_AutoConnectTimer->setSingleShot(true);
    connect(m_AutoConnectTimer, &ClockTimer::timeout, this, &BluetoothRelayService::autoConnectToRemembered);
    m_HostModeTimer->setSingleShot(true);
    connect(m_HostModeTimer, &ClockTimer::timeout, this, [this] {
        if (!m_Initialized || (m_LocalDevice && m_LocalDevice->isDiscovering()))
            return;
        restoreRememberedUpstream();
        scheduleAutoConnect();
        startDiscovery();
    });
}

BluetoothRelayService::~BluetoothRelayService()
{
    dropAgent();
}

void BluetoothRelayService::setUiParent(QWidget* parent)
{
    if (m_UiParent == parent)
        return;
    m_UiParent = parent;
    // The agent's prompts follow the new parent.
    if (m_Agent) {
        dropAgent();
        if (m_Initialized)
            ensureAgent();
    }
}

void BluetoothRelayService::ensureAgent()
{
    if (m_Agent || !m_AgentFactory || !m_LocalDevice || !m_LocalDevice->isValid())
        return;
    RelayPairingAgent* agent = m_AgentFactory(m_UiParent);
    if (!agent)
        return;
    const QString path = QString::fromLatin1(c_AgentPath);
    const QString capability = QString::fromLatin1(c_AgentCapability);
    if (!agent->registerAsDefault(path, capability)) {
        // A registration left behind (this path or an older agent's) blocks
        // ours: clear both, answers ignored, and try once more.
        QDBusInterface manager(QStringLiteral("org.bluez"), QStringLiteral("/org/bluez"),
                               QStringLiteral("org.bluez.AgentManager1"), QDBusConnection::systemBus());
        manager.setTimeout(BluezAdapter::c_CallTimeoutMs);
        if (manager.isValid()) {
            if (!agent->getObjectPath().isEmpty())
                manager.call(QDBus::NoBlock, QStringLiteral("UnregisterAgent"),
                             QVariant::fromValue(QDBusObjectPath(agent->getObjectPath())));
            manager.call(QDBus::NoBlock, QStringLiteral("UnregisterAgent"),
                         QVariant::fromValue(QDBusObjectPath(QStringLiteral("/bt_agent"))));
        }
        if (!agent->registerAsDefault(path, capability)) {
            LOGE << "Failed to register Bluetooth agent; pairing dialogs may fail.";
            delete agent;
            return;
        }
    }
    LOGD << "Bluetooth agent registered for pairing prompts.";
    m_Agent = agent;
}

void BluetoothRelayService::dropAgent()
{
    if (!m_Agent)
        return;
    m_Agent->unregisterAgent();
    delete m_Agent;
    m_Agent = nullptr;
}

void BluetoothRelayService::initialize()
{
    if (m_Initialized)
        return;
    m_Initialized = true;
    ensureLocalDevice();
    if (!m_Upstream)
        setUpstreamLink(new SocketRelayLink(this));
    if (!m_Server)
        startServer();
    if (!m_ReconnectTimer) {
        m_ReconnectTimer = new ClockTimer(this);
        connect(m_ReconnectTimer, &ClockTimer::timeout, this, &BluetoothRelayService::attemptUpstreamReconnect);
    }
    m_KnownDevices.clear();
    emit devicesCleared();
    populateKnownDevices();
    restoreRememberedUpstream();
    attachSettingsListeners();
    scheduleAutoConnect();
    updateBluetoothIconVisibility();
}

void BluetoothRelayService::ensureLocalDevice()
{
    if (m_LocalDevice)
        return;
    m_AdapterReady = false;
    m_LocalDevice = new BluezAdapter(QDBusConnection::systemBus(), this);
    connect(m_LocalDevice, &BluezAdapter::ready, this, &BluetoothRelayService::handleAdapterReady);
    connect(m_LocalDevice, &BluezAdapter::hostModeChanged, this, &BluetoothRelayService::handleHostModeChanged);
    connect(m_LocalDevice, &BluezAdapter::deviceFound, this, &BluetoothRelayService::handleDeviceDiscovered);
    connect(m_LocalDevice, &BluezAdapter::discoveryFinished, this, [this] {
        LOGV << "Discovery finished.";
        emit discoveryFinished();
    });
    connect(m_LocalDevice, &BluezAdapter::discoveryError, this, [this](const QString& message) {
        LOGE << "Discovery error: " << message;
        emit discoveryError(message);
    });
    connect(m_LocalDevice, &BluezAdapter::pairingFinished, this, &BluetoothRelayService::handlePairingFinished);
    connect(m_LocalDevice, &BluezAdapter::pairingError, this, &BluetoothRelayService::handlePairingError);
    m_LocalDevice->start();
}

namespace {

const char* const c_NoAdapter = "No Bluetooth adapter was found, so the scan cannot start.";

} // namespace

void BluetoothRelayService::handleAdapterReady(bool valid)
{
    m_AdapterReady = true;
    // A scanner without a radio (or the desktop run) is no fault of ours:
    // warnings, not errors.
    if (!valid) {
        LOGW << "No Bluetooth adapters found.";
        if (m_ServerWanted)
            LOGW << "Cannot start server; no valid local adapter.";
        if (m_DiscoveryWanted) {
            LOGW << "Cannot start discovery; no valid local adapter.";
            emit discoveryError(tr(c_NoAdapter));
        }
        m_ServerWanted = false;
        m_DiscoveryWanted = false;
        return;
    }
    setDiscoverable(true);
    ensureAgent();
    if (m_ServerWanted)
        startServer();
    populateKnownDevices();
    if (m_DiscoveryWanted) {
        m_DiscoveryWanted = false;
        beginDiscovery();
    }
    // The adapter is there now: the remembered reader need not wait for
    // the next retry.
    if (m_Initialized)
        scheduleAutoConnect();
}

void BluetoothRelayService::setDiscoverable(bool enabled)
{
    ensureLocalDevice();
    if (!m_AdapterReady || !m_LocalDevice->isValid()) {
        LOGE << "No local adapter.";
        return;
    }
    if (!enabled)
        LOGW << "Discoverable mode cannot be disabled; keeping adapter discoverable.";
    if (m_LocalDevice->hostMode() != QBluetoothLocalDevice::HostDiscoverable) {
        m_LocalDevice->setDiscoverable();
        LOGV << "Adapter set to Discoverable/Pairable.";
    }
}

void BluetoothRelayService::handleHostModeChanged(QBluetoothLocalDevice::HostMode mode)
{
    LOGV << "Adapter host mode changed: " << enumName(mode);
    if (mode == QBluetoothLocalDevice::HostPoweredOff)
        return;
    setDiscoverable(true);
    if (!m_Initialized) {
        m_HostModeTimer->start(250);
        return;
    }
    restoreRememberedUpstream();
    scheduleAutoConnect();
    if (m_LocalDevice && !m_LocalDevice->isDiscovering())
        startDiscovery();
}

void BluetoothRelayService::startServer()
{
    ensureLocalDevice();
    // BlueZ has not answered yet: the server starts when it does.
    if (!m_AdapterReady) {
        m_ServerWanted = true;
        return;
    }
    m_ServerWanted = false;
    if (!m_LocalDevice->isValid()) {
        LOGW << "Cannot start server; no valid local adapter.";
        return;
    }
    if (m_Server) {
        LOGW << "Server already running.";
        return;
    }
    m_Server = new QBluetoothServer(QBluetoothServiceInfo::RfcommProtocol, this);
    m_Server->setSecurityFlags(QBluetooth::Authentication | QBluetooth::Encryption);
    connect(m_Server, &QBluetoothServer::newConnection, this,
            QOverload<>::of(&BluetoothRelayService::handleNewDownstream));
    if (!m_Server->listen(QBluetoothAddress(), 0)) {
        LOGE << "Failed to start RFCOMM server (error=" << enumName(m_Server->error()) << ").";
        delete m_Server;
        m_Server = nullptr;
        return;
    }
    const quint16 channel = m_Server->serverPort();
    const QString name = serviceName(UbootEnv::getVar(QStringLiteral("serial"), QString()));
    updateAdapterAlias(name);
    QBluetoothServiceInfo record = buildServiceRecord(name, channel);
    if (!record.registerService(m_Server->serverAddress())) {
        LOGE << "Failed to register SPP service (SDP).";
        delete m_Server;
        m_Server = nullptr;
        return;
    }
    m_ServiceRecord = record;
    LOGD << "SPP server listening on RFCOMM channel " << channel << ", UUID "
         << record.attribute(QBluetoothServiceInfo::ServiceId).value<QBluetoothUuid>().toString();
}

void BluetoothRelayService::stopServer()
{
    m_ServerWanted = false;
    clearDownstreamSocket();
    if (m_ServiceRecord.isRegistered())
        m_ServiceRecord.unregisterService();
    if (m_Server) {
        m_Server->close();
        delete m_Server;
        m_Server = nullptr;
    }
    LOGD << "Server stopped.";
}

QString BluetoothRelayService::serviceName(const QString& serial)
{
    const QString trimmed = serial.trimmed();
    QString suffix;
    if (trimmed.isEmpty())
        suffix = QStringLiteral("N/A");
    else if (trimmed.size() < 4)
        suffix = trimmed.rightJustified(4, QLatin1Char('0'));
    else
        suffix = trimmed.right(4);
    return QStringLiteral("QYR-%1").arg(suffix);
}

QBluetoothServiceInfo BluetoothRelayService::buildServiceRecord(const QString& name, quint16 channel)
{
    const auto sequence = [](std::initializer_list<QVariant> items) {
        return QVariant::fromValue(QBluetoothServiceInfo::Sequence(QList<QVariant>(items)));
    };
    const auto uuid = [](QBluetoothUuid::ProtocolUuid id) { return QVariant::fromValue(QBluetoothUuid(id)); };
    const QVariant serialPort = QVariant::fromValue(QBluetoothUuid(QBluetoothUuid::SerialPort));
    QBluetoothServiceInfo record;
    record.setAttribute(QBluetoothServiceInfo::ServiceName, name);
    record.setAttribute(QBluetoothServiceInfo::ServiceDescription,
                        QStringLiteral("Forwards data from upstream SPP to a connected peer"));
    record.setAttribute(QBluetoothServiceInfo::ServiceProvider, QStringLiteral("qt-project"));
    record.setAttribute(QBluetoothServiceInfo::ServiceId, QVariant::fromValue(QBluetoothUuid(QUuid::createUuid())));
    record.setAttribute(QBluetoothServiceInfo::ServiceClassIds, sequence({serialPort}));
    // The channel as an unsigned 16-bit value.
    record.setAttribute(QBluetoothServiceInfo::ProtocolDescriptorList,
                        sequence({sequence({uuid(QBluetoothUuid::L2cap)}),
                                  sequence({uuid(QBluetoothUuid::Rfcomm), QVariant::fromValue(channel)})}));
    record.setAttribute(QBluetoothServiceInfo::BrowseGroupList,
                        sequence({QVariant::fromValue(QBluetoothUuid(QBluetoothUuid::PublicBrowseGroup))}));
    // Serial port, version 1.2.
    record.setAttribute(QBluetoothServiceInfo::BluetoothProfileDescriptorList,
                        sequence({sequence({serialPort, QVariant::fromValue(quint16(0x0102))})}));
    return record;
}

void BluetoothRelayService::updateAdapterAlias(const QString& alias)
{
    if (!m_LocalDevice || !m_AdapterReady || !m_LocalDevice->isValid())
        return;
    const QList<QBluetoothHostInfo> adapters = QBluetoothLocalDevice::allDevices();
    QStringList paths;
    for (const QBluetoothHostInfo& adapter : adapters) {
        if (!adapter.name().isEmpty())
            paths << QStringLiteral("/org/bluez/%1").arg(adapter.name());
    }
    for (int i = 0; i <= adapters.size() + 1; ++i)
        paths << QStringLiteral("/org/bluez/hci%1").arg(i);
    paths.removeDuplicates();
    const QString local = m_LocalDevice->adapterAddress();
    const QString cut = alias.left(c_AliasLimit);
    const QString adapterInterface = QStringLiteral("org.bluez.Adapter1");
    for (const QString& path : qAsConst(paths)) {
        QDBusInterface properties(QStringLiteral("org.bluez"), path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                  QDBusConnection::systemBus());
        if (!properties.isValid())
            continue;
        properties.setTimeout(BluezAdapter::c_CallTimeoutMs);
        if (!local.isEmpty()) {
            const QDBusMessage reply =
                properties.call(QStringLiteral("Get"), adapterInterface, QStringLiteral("Address"));
            if (reply.type() == QDBusMessage::ErrorMessage)
                continue;
            QString address = reply.arguments().isEmpty()
                ? QString()
                : reply.arguments().constFirst().value<QDBusVariant>().variant().toString();
            address.replace(QLatin1Char('_'), QLatin1Char(':'));
            if (!address.isEmpty() && address.compare(local, Qt::CaseInsensitive) != 0)
                continue;
        }
        const QDBusMessage reply = properties.call(QStringLiteral("Set"), adapterInterface, QStringLiteral("Alias"),
                                                   QVariant::fromValue(QDBusVariant(cut)));
        if (reply.type() != QDBusMessage::ErrorMessage) {
            LOGD << "Bluetooth adapter alias updated to " << cut << " (path " << path << ")";
            return;
        }
    }
    LOGE << "Failed to set Bluetooth adapter alias; all candidate paths rejected.";
}

void BluetoothRelayService::startDiscovery()
{
    initialize();
    if (!m_LocalDevice) {
        emit discoveryError(tr(c_NoAdapter));
        return;
    }
    // BlueZ has not answered yet: discovery starts when it does.
    if (!m_AdapterReady) {
        m_DiscoveryWanted = true;
        return;
    }
    if (!m_LocalDevice->isValid()) {
        LOGW << "Cannot start discovery; no valid local adapter.";
        emit discoveryError(tr(c_NoAdapter));
        return;
    }
    beginDiscovery();
}

void BluetoothRelayService::beginDiscovery()
{
    m_KnownDevices.clear();
    emit devicesCleared();
    populateKnownDevices();
    restoreRememberedUpstream();
    LOGV << "Starting discovery...";
    // Devices BlueZ already holds are found again, as a fresh inquiry would.
    const auto devices = m_LocalDevice->devices();
    for (auto it = devices.cbegin(); it != devices.cend(); ++it)
        handleDeviceDiscovered(it.key(), it->name);
    m_LocalDevice->startDiscovery();
}

void BluetoothRelayService::handleDeviceDiscovered(const QString& address, const QString& name)
{
    const bool remembered = QBluetoothAddress(address) == m_UpstreamAddress && !m_UpstreamAddress.isNull();
    QStringList kinds;
    if (m_LocalDevice) {
        const BluezAdapter::Device device = m_LocalDevice->devices().value(address);
        if (device.brEdr)
            kinds << QStringLiteral("BR/EDR");
        if (device.le)
            kinds << QStringLiteral("LE");
    }
    emitDeviceDiscovered(address, buildDeviceLabel(name, address, false, kinds.join(QLatin1Char('+'))), remembered);
}

void BluetoothRelayService::populateKnownDevices()
{
    if (!m_LocalDevice || !m_LocalDevice->isValid())
        return;
    for (const QBluetoothAddress& address : m_LocalDevice->connectedDevices()) {
        const QString text = address.toString();
        emitDeviceDiscovered(text, buildDeviceLabel(QString(), text, false, QStringLiteral("connected")), false);
    }
}

void BluetoothRelayService::emitDeviceDiscovered(const QString& address, const QString& label, bool remembered)
{
    const auto it = m_KnownDevices.constFind(address);
    const bool unchanged = it != m_KnownDevices.cend() && it.value() == label;
    m_KnownDevices.insert(address, label);
    if (!unchanged || remembered)
        emit deviceDiscovered(address, label, remembered);
}

void BluetoothRelayService::updateRememberedLabel(const QString& address, bool remembered)
{
    const auto it = m_KnownDevices.constFind(address);
    if (it == m_KnownDevices.cend())
        return;
    QString label = it.value();
    const bool hadMark = label.endsWith(QLatin1String(" *"));
    if (hadMark)
        label.chop(2);
    QStringList parts = label.split(QStringLiteral(" | "));
    const QString name = parts.takeFirst();
    if (!parts.isEmpty() && parts.constFirst().compare(shortAddressSuffix(address), Qt::CaseInsensitive) == 0)
        parts.removeFirst();
    const QString relabelled = buildDeviceLabel(name, address, remembered, parts.join(QStringLiteral(" | ")));
    if (relabelled != it.value() || remembered != hadMark) {
        m_KnownDevices.insert(address, relabelled);
        emit deviceDiscovered(address, relabelled, remembered);
    }
}

QString BluetoothRelayService::resolveDeviceDisplayName(const QString& address) const
{
    QString name = m_KnownDevices.value(address);
    const int separator = name.indexOf(QLatin1String(" | "));
    if (separator > 0)
        name = name.left(separator);
    const int mark = name.indexOf(QLatin1String(" *"));
    if (mark > 0)
        name = name.left(mark);
    name = name.trimmed();
    if (name.isEmpty() && !m_UpstreamAddress.isNull() &&
        m_UpstreamAddress.toString().compare(address, Qt::CaseInsensitive) == 0 && !m_UpstreamName.isEmpty())
        name = m_UpstreamName;
    return name.isEmpty() ? address : name;
}

QVector<QPair<QString, QString>> BluetoothRelayService::getKnownDevices() const
{
    QVector<QPair<QString, QString>> list;
    for (auto it = m_KnownDevices.cbegin(); it != m_KnownDevices.cend(); ++it)
        list.append({it.key(), it.value()});
    std::sort(list.begin(), list.end(), [](const QPair<QString, QString>& a, const QPair<QString, QString>& b) {
        return a.second.compare(b.second, Qt::CaseInsensitive) < 0;
    });
    return list;
}

QString BluetoothRelayService::shortAddressSuffix(const QString& address)
{
    const QStringList parts = address.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return address;
    return QStringLiteral("%1:%2").arg(parts.at(parts.size() - 2), parts.constLast());
}

QString BluetoothRelayService::buildDeviceLabel(const QString& name, const QString& address, bool remembered,
                                                const QString& extra)
{
    QString text = name.trimmed();
    if (text.size() > 28)
        text = text.left(25) + QStringLiteral("...");
    if (text.isEmpty())
        text = address;
    QStringList parts{text};
    const QString suffix = shortAddressSuffix(address);
    if (!suffix.isEmpty() && suffix != text)
        parts.append(suffix);
    if (!extra.isEmpty())
        parts.append(extra);
    QString label = parts.join(QStringLiteral(" | "));
    if (remembered)
        label += QStringLiteral(" *");
    return label;
}

void BluetoothRelayService::notify(bool warning, const QString& title, const QString& text)
{
    if (m_MessageNotifier)
        m_MessageNotifier(warning, title, text);
}

void BluetoothRelayService::endWorkflow(const QBluetoothAddress& address, bool pairing)
{
    m_WorkflowActive = false;
    m_WorkflowAddress = QBluetoothAddress();
    m_WorkflowPairing = pairing;
    emit pairingWorkflowChanged(false, address, pairing);
}

void BluetoothRelayService::setDialogFactories(DialogFactory dialog, ActionFactory action)
{
    m_DialogFactory = std::move(dialog);
    m_ActionFactory = std::move(action);
}

QAction* BluetoothRelayService::createDialogAction(QObject* parent, QWidget* dialogParent,
                                                   const Quellmar::KeyCodes& key)
{
    if (m_DialogAction && m_DialogAction->parent() != parent) {
        m_DialogAction->deleteLater();
        m_DialogAction = nullptr;
    }
    if (m_DialogAction) {
        m_DialogAction->setParent(parent);
        m_ActionWidget = dialogParent;
        setUiParent(dialogParent);
        return m_DialogAction;
    }
    if (!m_ActionFactory)
        return nullptr;
    m_DialogAction = m_ActionFactory(this, parent, dialogParent, key);
    m_ActionWidget = dialogParent;
    setUiParent(dialogParent);
    return m_DialogAction;
}

QWidget* BluetoothRelayService::ensureRelayDialog(QWidget* widget)
{
    if (!widget)
        widget = m_ActionWidget;
    m_ActionWidget = widget;
    setUiParent(widget);
    initialize();
    if (m_RelayDialog) {
        if (widget && widget != m_RelayDialog->parentWidget())
            m_RelayDialog->setParent(widget, m_RelayDialog->windowFlags());
    } else if (m_DialogFactory) {
        m_RelayDialog = m_DialogFactory(this, widget);
    }
    return m_RelayDialog;
}

void BluetoothRelayService::showRelayDialog(QWidget* widget)
{
    if (QWidget* dialog = ensureRelayDialog(widget)) {
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    }
}

void BluetoothRelayService::setUpstreamLink(RelayLink* link)
{
    if (m_Upstream && m_Upstream != link) {
        disconnect(m_Upstream, nullptr, this, nullptr);
        if (m_Upstream->parent() == this)
            m_Upstream->deleteLater();
    }
    m_Upstream = link;
    m_LineBuffer.clear();
    if (link) {
        connect(link, &RelayLink::connected, this, &BluetoothRelayService::handleUpstreamConnected);
        connect(link, &RelayLink::disconnected, this, &BluetoothRelayService::handleUpstreamDisconnected);
        connect(link, &RelayLink::dataReceived, this, &BluetoothRelayService::handleUpstreamData);
        connect(link, &RelayLink::errorOccurred, this, &BluetoothRelayService::handleUpstreamError);
    }
}

void BluetoothRelayService::handleNewDownstream(RelayLink* peer)
{
    if (!peer)
        return;
    if (m_Downstream) {
        LOGW << "Extra downstream attempted; closing.";
        peer->disconnectFromService();
        if (peer->parent() == this)
            peer->deleteLater();
        return;
    }
    m_Downstream = peer;
    const QString name = peer->peerName();
    const QBluetoothAddress address = peer->peerAddress();
    LOGD << "Downstream connected from " << name << " " << address.toString();
    updateBidirectionalHooks();
    emit downstreamConnected(name, address);
}

void BluetoothRelayService::handleNewDownstream()
{
    while (m_Server && m_Server->hasPendingConnections()) {
        if (QBluetoothSocket* socket = m_Server->nextPendingConnection())
            handleNewDownstream(new SocketRelayLink(socket, this));
    }
}

void BluetoothRelayService::updateBidirectionalHooks()
{
    if (!m_Downstream)
        return;
    disconnect(m_Downstream, nullptr, this, nullptr);
    connect(m_Downstream, &RelayLink::disconnected, this, &BluetoothRelayService::handleDownstreamDisconnected);
    connect(m_Downstream, &RelayLink::errorOccurred, this, &BluetoothRelayService::handleDownstreamError);
    if (m_Bidirectional)
        connect(m_Downstream, &RelayLink::dataReceived, this, &BluetoothRelayService::handleDownstreamData);
}

void BluetoothRelayService::setBidirectional(bool enabled)
{
    if (enabled == m_Bidirectional)
        return;
    m_Bidirectional = enabled;
    LOGD << (enabled ? "Bidirectional relay enabled." : "Bidirectional relay disabled.");
    updateBidirectionalHooks();
}

void BluetoothRelayService::handleDownstreamData(const QByteArray& bytes)
{
    if (!m_Downstream || bytes.isEmpty())
        return;
    relayTo(m_Upstream, bytes, "Warning: partial write downstream \u2192 upstream.", "downstream \u2192 upstream",
            "from downstream; no upstream connected (dropped).");
}

void BluetoothRelayService::handleDownstreamDisconnected()
{
    LOGD << "Downstream disconnected.";
    emit downstreamDisconnected();
    clearDownstreamSocket();
}

void BluetoothRelayService::handleDownstreamError(QBluetoothSocket::SocketError error)
{
    LOGE << "Downstream error: " << enumName(error);
    emit downstreamError(error);
    if (error != QBluetoothSocket::NoSocketError)
        clearDownstreamSocket();
}

void BluetoothRelayService::clearDownstreamSocket()
{
    if (RelayLink* owned = letGo(m_Downstream, this))
        owned->deleteLater();
}

void BluetoothRelayService::handleUpstreamData(const QByteArray& chunk)
{
    if (chunk.isEmpty())
        return;
    m_LineBuffer.append(chunk);
    int feed;
    while ((feed = m_LineBuffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_LineBuffer.left(feed);
        m_LineBuffer.remove(0, feed + 1);
        // Up to a NUL byte, blanks and a carriage return trimmed.
        const int nul = line.indexOf('\0');
        const QString text = QString::fromUtf8(nul >= 0 ? line.left(nul) : line).trimmed();
        if (text.isEmpty())
            continue;
        if (!setText(c_TagSetting, text))
            LOGE << "Failed to set BluetoothTag setting!";
        if (m_TagNotifier)
            m_TagNotifier(text);
        LOGD << "Captured tag " << text << " from upstream.";
    }
    if (m_LineBuffer.size() > c_LineBufferLimit)
        m_LineBuffer = m_LineBuffer.right(c_LineBufferLimit);
    relayTo(m_Downstream, chunk, "Partial write to downstream.", "upstream \u2192 downstream",
            "upstream; no downstream connected (dropped).");
}

QString BluetoothRelayService::rememberedDisplayName() const
{
    return m_UpstreamName.isEmpty() ? m_UpstreamAddress.toString() : m_UpstreamName;
}

void BluetoothRelayService::connectUpstream(const QBluetoothAddress& address)
{
    if (address.isNull()) {
        LOGE << "No device specified for upstream connection.";
        return;
    }
    initialize();
    m_CurrentTarget = address;
    LOGD << "Connecting upstream to " << address.toString() << " (SPP UUID)...";
    m_SuppressReconnect = false;
    cancelUpstreamReconnect();
    if (m_Upstream)
        m_Upstream->connectToService(address, m_SppUuid);
}

void BluetoothRelayService::disconnectUpstream()
{
    if (!m_Upstream || m_Upstream->state() == QBluetoothSocket::UnconnectedState)
        return;
    m_SuppressReconnect = true;
    cancelUpstreamReconnect();
    m_Upstream->disconnectFromService();
    LOGD << "Disconnecting upstream...";
}

void BluetoothRelayService::scheduleAutoConnect()
{
    if (m_UpstreamAddress.isNull() || m_AutoConnectScheduled)
        return;
    m_AutoConnectScheduled = true;
    m_AutoConnectTimer->start(c_AutoConnectDelayMs);
}

void BluetoothRelayService::autoConnectToRemembered()
{
    m_AutoConnectScheduled = false;
    cancelUpstreamReconnect();
    // A connection just started is still in progress here: the retry timer
    // then watches it until it is up.
    if (connectRememberedUpstream(QStringLiteral("Auto-connecting")) && (!m_Upstream || m_Upstream->isConnected()))
        return;
    scheduleUpstreamReconnect(c_ReconnectIntervalMs);
}

bool BluetoothRelayService::connectRememberedUpstream(const QString& action)
{
    if (m_UpstreamAddress.isNull() || !m_Upstream)
        return false;
    if (m_Upstream->isConnected())
        return true;
    if (!m_LocalDevice || !m_LocalDevice->isValid()) {
        if (!action.isEmpty())
            LOGW << "Skipping " << action << "; local adapter unavailable.";
        return false;
    }
    const QString address = m_UpstreamAddress.toString();
    if (!m_LocalDevice->devices().value(address).paired) {
        LOGW << "Not attempting " << (action.isEmpty() ? QStringLiteral("connect") : action) << "; " << address
             << " not currently paired.";
        m_SuppressReconnect = true;
        cancelUpstreamReconnect();
        return false;
    }
    LOGD << (action.isEmpty() ? QStringLiteral("Connecting") : action) << " to " << rememberedDisplayName() << " ("
         << address << ") (SPP UUID)...";
    m_CurrentTarget = m_UpstreamAddress;
    m_SuppressReconnect = false;
    m_Upstream->connectToService(m_UpstreamAddress, m_SppUuid);
    return true;
}

void BluetoothRelayService::scheduleUpstreamReconnect(int delayMs)
{
    if (m_SuppressReconnect || !m_ReconnectTimer || m_UpstreamAddress.isNull() ||
        (m_Upstream && m_Upstream->isConnected()))
        return;
    if (delayMs < 0)
        delayMs = c_ReconnectIntervalMs;
    const bool same = m_ReconnectTimer->isActive() && m_ReconnectTimer->interval() == delayMs;
    m_ReconnectTimer->stop();
    m_ReconnectTimer->start(delayMs);
    if (!same)
        LOGD << "Scheduling upstream reconnect in " << delayMs << " ms.";
}

void BluetoothRelayService::cancelUpstreamReconnect()
{
    if (m_ReconnectTimer && m_ReconnectTimer->isActive())
        m_ReconnectTimer->stop();
}

bool BluetoothRelayService::isReconnectScheduled() const
{
    return m_ReconnectTimer && m_ReconnectTimer->isActive();
}

void BluetoothRelayService::attemptUpstreamReconnect()
{
    if (m_SuppressReconnect)
        return;
    if (m_UpstreamAddress.isNull()) {
        cancelUpstreamReconnect();
        return;
    }
    if (!m_Upstream) {
        scheduleUpstreamReconnect(c_ReconnectIntervalMs);
        return;
    }
    if (m_Upstream->isConnected()) {
        cancelUpstreamReconnect();
        return;
    }
    if (m_Upstream->state() != QBluetoothSocket::UnconnectedState) {
        // An attempt that has not come up in one interval is started afresh.
        LOGD << "Resetting upstream socket state (" << enumName(m_Upstream->state()) << ") before reconnect.";
        m_Upstream->abort();
        if (m_Upstream && m_Upstream->isConnected()) {
            cancelUpstreamReconnect();
            return;
        }
    }
    if (!connectRememberedUpstream(QStringLiteral("Reconnecting")) || !m_Upstream || !m_Upstream->isConnected())
        scheduleUpstreamReconnect(c_ReconnectIntervalMs);
    else
        cancelUpstreamReconnect();
}

void BluetoothRelayService::handleUpstreamConnected()
{
    if (!m_Upstream)
        return;
    // A socket that cannot tell its peer (or its name) leaves what the relay
    // knows of the device it connected to.
    QBluetoothAddress address = m_Upstream->peerAddress();
    if (address.isNull())
        address = m_CurrentTarget;
    QString name = m_Upstream->peerName();
    if (name.isEmpty() && address == m_UpstreamAddress)
        name = m_UpstreamName;
    LOGD << "Upstream connected: " << name << " " << address.toString();
    cancelUpstreamReconnect();
    m_SuppressReconnect = false;
    m_CurrentTarget = address;
    rememberUpstreamDevice(address, name);
    emit upstreamConnected(name, address);
}

void BluetoothRelayService::handleUpstreamDisconnected()
{
    LOGD << "Upstream disconnected.";
    const QBluetoothAddress address = m_CurrentTarget.isNull() ? m_UpstreamAddress : m_CurrentTarget;
    const QString name =
        m_UpstreamName.isEmpty() ? (address.isNull() ? QString() : address.toString()) : m_UpstreamName;
    emit upstreamDisconnected(name, address);
    if (!setText(c_TagSetting, QString()))
        LOGE << "Failed to clear BluetoothTag setting!";
    m_LineBuffer.clear();
    if (m_SuppressReconnect) {
        m_SuppressReconnect = false;
        return;
    }
    scheduleUpstreamReconnect(c_ReconnectAfterDisconnectMs);
}

void BluetoothRelayService::handleUpstreamError(QBluetoothSocket::SocketError error)
{
    emit upstreamError(error);
    LOGE << "Upstream error: " << enumName(error);
    if (error == QBluetoothSocket::NoSocketError || m_SuppressReconnect)
        return;
    if (!m_Upstream || !m_Upstream->isConnected())
        scheduleUpstreamReconnect(c_ReconnectIntervalMs);
}

void BluetoothRelayService::attachSettingsListeners()
{
    if (m_ListenersAttached)
        return;
    for (const SettingKey name : {c_AddressSetting, c_NameSetting}) {
        if (SettingsObject* setting = Settings::Instance()->getSetting(name)) {
            m_SettingsConnections.append(connect(setting, &SettingsObject::valueChanged, this, [this] {
                LOGD << "Reload remembered upstream device from settings.";
                restoreRememberedUpstream();
                scheduleAutoConnect();
            }));
        }
    }
    m_ListenersAttached = true;
}

void BluetoothRelayService::detachSettingsListeners()
{
    for (const QMetaObject::Connection& connection : qAsConst(m_SettingsConnections))
        disconnect(connection);
    m_SettingsConnections.clear();
    m_ListenersAttached = false;
}

void BluetoothRelayService::restoreRememberedUpstream()
{
    const QString text = Settings::Instance()->get(c_AddressSetting).toString();
    const QString name = Settings::Instance()->get(c_NameSetting).toString();
    const QBluetoothAddress address(text);
    const bool restored = !text.isEmpty() && !address.isNull();
    if (restored) {
        m_UpstreamAddress = address;
        m_UpstreamName = name;
    }
    // An empty or broken setting does not forget the reader held in memory.
    if (m_UpstreamAddress.isNull()) {
        emit rememberedUpstreamChanged(false, QBluetoothAddress());
        return;
    }
    const QString display = m_UpstreamName.isEmpty() ? m_UpstreamAddress.toString() : m_UpstreamName;
    if (restored)
        LOGD << "Remembered upstream device: " << display << " (" << m_UpstreamAddress.toString() << ")";
    const QString remembered = m_UpstreamAddress.toString();
    emitDeviceDiscovered(remembered, buildDeviceLabel(m_UpstreamName, remembered, true, QString()), true);
    emit suggestedSelection(m_UpstreamAddress);
    emit rememberedUpstreamChanged(true, m_UpstreamAddress);
    updateBluetoothIconVisibility();
    scheduleAutoConnect();
}

void BluetoothRelayService::rememberUpstreamDevice(const QBluetoothAddress& address, const QString& name)
{
    if (address.isNull())
        return;
    const QBluetoothAddress previous = m_UpstreamAddress;
    const QString previousName = m_UpstreamName;
    m_UpstreamAddress = address;
    m_UpstreamName = name;
    m_SuppressReconnect = false;
    cancelUpstreamReconnect();
    if (!setText(c_AddressSetting, address.toString()))
        LOGE << "Failed to set RelayUpstreamAddress setting!";
    if (!setText(c_NameSetting, name))
        LOGE << "Failed to set RelayUpstreamName setting!";
    const QString display = name.isEmpty() ? address.toString() : name;
    const QString text = address.toString();
    if (m_KnownDevices.contains(text))
        updateRememberedLabel(text, true);
    else
        emitDeviceDiscovered(text, buildDeviceLabel(name, text, true, QString()), true);
    emit suggestedSelection(address);
    emit rememberedUpstreamChanged(true, address);
    if (previous != address || previousName != name)
        LOGD << "Will auto-connect to " << display << " (" << address.toString() << ") next time.";
    if (!previous.isNull() && previous != address)
        updateRememberedLabel(previous.toString(), false);
    updateBluetoothIconVisibility();
}

void BluetoothRelayService::handlePairingFinished(const QBluetoothAddress& address, bool paired)
{
    const QString text = address.toString();
    LOGD << "Pairing finished for " << text << ": state=" << (paired ? "Paired" : "Unpaired");
    const bool wasPair = m_PendingPair.remove(text);
    const bool wasUnpair = m_PendingUnpair.remove(text);
    if (m_ActivePairing == text)
        m_ActivePairing.clear();
    const QString display = resolveDeviceDisplayName(text);
    if (m_Agent)
        m_Agent->dismissActivePrompt();
    if (paired) {
        // Only a pairing this relay asked for makes the device its reader: a
        // phone or headset paired from elsewhere never replaces the wand.
        if (!wasPair) {
            LOGW << "Pairing with " << text << " was not requested here; the remembered reader stays.";
            if (wasUnpair)
                endWorkflow(address, false);
            return;
        }
        notify(false, QCoreApplication::translate("BluetoothRelayService", "Bluetooth Paired"),
               QCoreApplication::translate("BluetoothRelayService", "%1 successfully paired.").arg(display));
        LOGI << "Pairing succeeded with " << display << " (" << text << ")";
        rememberUpstreamDevice(address, display == text ? QString() : display);
        endWorkflow(address, true);
        return;
    }
    if (wasPair && !wasUnpair) {
        notify(true, QCoreApplication::translate("BluetoothRelayService", "Bluetooth Pairing Failed"),
               QCoreApplication::translate("BluetoothRelayService",
                                           "Unable to pair with %1. Please confirm the PIN and try again.")
                   .arg(display));
        LOGW << "Pairing failed with " << display << " (" << text << "); device reported Unpaired";
        endWorkflow(address, true);
    } else if (wasPair || wasUnpair) {
        endWorkflow(address, wasPair);
    }
}

void BluetoothRelayService::handlePairingError(const QBluetoothAddress& address, const QString& details)
{
    const QString text = address.toString();
    const bool wasPair = m_PendingPair.remove(text);
    m_PendingUnpair.remove(text);
    if (m_ActivePairing == text)
        m_ActivePairing.clear();
    if (!wasPair) {
        LOGW << "Pairing error received without an active pairing request.";
        return;
    }
    const QString display = resolveDeviceDisplayName(text);
    if (m_Agent)
        m_Agent->dismissActivePrompt();
    QString message = QCoreApplication::translate("BluetoothRelayService",
                                                  "Unable to pair with %1. Please confirm the PIN and try again.")
                          .arg(display);
    if (!details.isEmpty())
        message += QStringLiteral("\n\nDetails: %1").arg(details);
    notify(true, QCoreApplication::translate("BluetoothRelayService", "Bluetooth Pairing Failed"), message);
    if (details.isEmpty())
        LOGW << "Pairing failed with " << display << " due to BlueZ error timeout (" << text << ")";
    else
        LOGW << "Pairing failed with " << display << " (" << text << "); " << details;
    endWorkflow(address, true);
}

void BluetoothRelayService::shutdown()
{
    LOGD << "BluetoothRelayService shutting down";
    cancelUpstreamReconnect();
    m_AutoConnectTimer->stop();
    m_AutoConnectScheduled = false;
    m_HostModeTimer->stop();
    clearDownstreamSocket();
    // The record stays registered: only stopServer() takes it back.
    m_ServerWanted = false;
    if (m_Server) {
        m_Server->close();
        delete m_Server;
        m_Server = nullptr;
    }
    delete letGo(m_Upstream, this);
    detachSettingsListeners();
    if (m_LocalDevice) {
        m_LocalDevice->stopDiscovery();
        delete m_LocalDevice;
        m_LocalDevice = nullptr;
    }
    m_AdapterReady = false;
    m_DiscoveryWanted = false;
    dropAgent();
    if (m_RelayDialog) {
        m_RelayDialog->hide();
        m_RelayDialog->deleteLater();
        m_RelayDialog = nullptr;
    }
    m_KnownDevices.clear();
    if (m_DialogAction) {
        m_DialogAction->deleteLater();
        m_DialogAction = nullptr;
    }
    m_WorkflowActive = false;
    m_WorkflowAddress = QBluetoothAddress();
    m_WorkflowPairing = true;
    m_Initialized = false;
}

bool BluetoothRelayService::beginPairingWorkflow(const QBluetoothAddress& address, bool pairing)
{
    if (address.isNull()) {
        LOGE << (pairing ? "No device specified for pairing." : "No device specified for unpairing.");
        return false;
    }
    ensureLocalDevice();
    if (!m_AdapterReady || !m_LocalDevice->isValid()) {
        LOGE << "No local adapter.";
        return false;
    }
    const QString text = address.toString();
    if (pairing) {
        LOGD << "Requesting pairing with " << text << " ...";
        m_ActivePairing = text;
        m_PendingPair.insert(text);
        m_PendingUnpair.remove(text);
    } else {
        LOGD << "Requesting unpair " << text << " ...";
        m_PendingUnpair.insert(text);
        m_PendingPair.remove(text);
        if (m_ActivePairing == text)
            m_ActivePairing.clear();
    }
    m_WorkflowActive = true;
    m_WorkflowPairing = pairing;
    m_WorkflowAddress = address;
    emit pairingWorkflowChanged(true, address, pairing);
    return true;
}

void BluetoothRelayService::pairDevice(const QBluetoothAddress& address)
{
    if (beginPairingWorkflow(address, true))
        m_LocalDevice->requestPairing(address);
}

void BluetoothRelayService::unpairDevice(const QBluetoothAddress& address)
{
    if (!beginPairingWorkflow(address, false))
        return;
    const QString text = address.toString();
    m_LocalDevice->removeDevice(address);
    if (address == m_UpstreamAddress) {
        m_UpstreamAddress = QBluetoothAddress();
        m_UpstreamName.clear();
        if (!setText(c_AddressSetting, QString()))
            LOGE << "Failed to clear RelayUpstreamAddress setting!";
        if (!setText(c_NameSetting, QString()))
            LOGE << "Failed to clear RelayUpstreamName setting!";
        updateRememberedLabel(text, false);
        emit rememberedUpstreamChanged(false, QBluetoothAddress());
        updateBluetoothIconVisibility();
    }
}

void BluetoothRelayService::setRememberedUpstream(const QBluetoothAddress& address, const QString& name)
{
    m_UpstreamAddress = address;
    m_UpstreamName = address.isNull() ? QString() : name;
    emit rememberedUpstreamChanged(!address.isNull(), address);
    updateBluetoothIconVisibility();
}

bool BluetoothRelayService::isIconWanted() const
{
    return !m_UpstreamAddress.isNull() && m_SystemState != Quellmar::DeepPwrDn;
}

void BluetoothRelayService::updateBluetoothIconVisibility()
{
    if (m_Icon)
        m_Icon->setVisible(isIconWanted());
}

void BluetoothRelayService::handleSystemStateChanged(const Quellmar::SystemStateId& state)
{
    m_SystemState = state;
    updateBluetoothIconVisibility();
}
