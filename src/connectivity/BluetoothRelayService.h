// The Bluetooth serial relay: pairs the tag reader (upstream), relays its
// serial stream to a downstream client over RFCOMM, writes every tag it
// reads into "BluetoothTag" and shows the Bluetooth icon while a reader is
// remembered.
//
// The adapter, discovery and pairing go through BlueZ on the system bus
// (BluezAdapter). The reader's byte stream and the downstream peer stand
// behind the thin RelayLink seam, on RFCOMM sockets (SocketRelayLink) that
// the relay makes itself: its client socket to the reader and the peers its
// RFCOMM server accepts, advertised as a serial port named "QYR-" and the
// serial's last four characters. The relay page and its action are
// provided by the shell.
#pragma once

#include "core/Quellmar.h"

#include <QBluetoothAddress>
#include <QBluetoothLocalDevice>
#include <QBluetoothServiceInfo>
#include <QBluetoothSocket>
#include <QBluetoothUuid>
#include <QHash>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVector>
#include <QWidget>
#include <functional>

class BluetoothIconItem;
class BluezAdapter;
class ClockTimer;
class QAction;
class QBluetoothServer;

// One serial link of the relay: the reader upstream or the peer downstream,
// in the shape of an RFCOMM QBluetoothSocket (its states and errors). The
// socket stands behind it on the device; tests give their own. The relay
// connects the upstream link to the reader itself; the downstream one comes
// connected.
class RelayLink : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    virtual QBluetoothSocket::SocketState state() const = 0;
    bool isConnected() const { return state() == QBluetoothSocket::ConnectedState; }
    // The bytes the link took.
    virtual qint64 write(const QByteArray& bytes) = 0;
    // Opens the link to the service, read-write; connected() or
    // errorOccurred() follows.
    virtual void connectToService(const QBluetoothAddress& address, const QBluetoothUuid& uuid) = 0;
    // Closes an open link; disconnected() follows.
    virtual void disconnectFromService() = 0;
    // Drops the link at once, whatever it is doing.
    virtual void abort() = 0;
    virtual QString peerName() const = 0;
    virtual QBluetoothAddress peerAddress() const = 0;

signals:
    void connected();
    void dataReceived(const QByteArray& bytes);
    void disconnected();
    void errorOccurred(QBluetoothSocket::SocketError error);
};

// The pairing agent BlueZ asks for PINs, passkeys and confirmations; it
// shows prompts, so it lives with the pages and the shell hands it in.
class RelayPairingAgent {
public:
    virtual ~RelayPairingAgent() = default;
    virtual bool registerAsDefault(const QString& objectPath, const QString& capability) = 0;
    virtual void unregisterAgent() = 0;
    virtual QString getObjectPath() const = 0;
    virtual void dismissActivePrompt() = 0;
};

class BluetoothRelayService : public QObject {
    Q_OBJECT

public:
    // Keeps the icon pointer; does not own the icon.
    BluetoothRelayService(BluetoothIconItem* icon, QObject* parent = nullptr);
    // Unregisters the pairing agent.
    ~BluetoothRelayService() override;

    void setUiParent(QWidget* parent);
    QWidget* uiParent() const { return m_UiParent; }
    // Prepares adapter, agent, discovery and upstream socket once.
    void initialize();
    bool isInitialized() const { return m_Initialized; }
    void startDiscovery();
    // The relay page and its action live above this library; the shell
    // hands in how to make them.
    using DialogFactory = std::function<QWidget*(BluetoothRelayService*, QWidget*)>;
    using ActionFactory = std::function<QAction*(BluetoothRelayService*, QObject*, QWidget*, Quellmar::KeyCodes)>;
    void setDialogFactories(DialogFactory dialog, ActionFactory action);
    // The one action that opens the relay page (asked again by another
    // parent, the old action goes and a new one is made); null without the
    // shell's factories.
    QAction* createDialogAction(QObject* parent, QWidget* dialogParent, const Quellmar::KeyCodes& key);
    // The one relay page, made on first need.
    QWidget* ensureRelayDialog(QWidget* widget);
    void showRelayDialog(QWidget* widget);

    // The link to the reader. initialize() makes one on an RFCOMM socket
    // when none was given; one given is not owned. shutdown() closes it and
    // lets it go (deleting the relay's own).
    void setUpstreamLink(RelayLink* link);
    RelayLink* upstreamLink() const { return m_Upstream; }
    // A peer the relay's server accepted (the relay's own child links are
    // deleted when they go): the first is served until it disconnects or
    // fails; one that comes meanwhile is closed.
    void handleNewDownstream(RelayLink* peer);
    // The RFCOMM server, listening on a free channel with authentication
    // and encryption, and its serial-port record; absent while listening
    // failed (until the next startServer()).
    bool isServerListening() const { return m_Server != nullptr; }
    QBluetoothServiceInfo serviceRecord() const { return m_ServiceRecord; }
    // "QYR-" and the last four characters of the serial, zero-padded;
    // "QYR-N/A" without one.
    static QString serviceName(const QString& serial);
    // The record that advertises the server's channel as a serial port.
    static QBluetoothServiceInfo buildServiceRecord(const QString& name, quint16 channel);
    // The name other devices see: BlueZ's Alias of the local adapter, at
    // most 248 characters.
    void updateAdapterAlias(const QString& alias);
    static constexpr int c_AliasLimit = 248;
    RelayLink* downstreamLink() const { return m_Downstream; }
    bool isBidirectional() const { return m_Bidirectional; }
    // Shows a captured tag (a toast and the success beep on the device).
    void setTagNotifier(std::function<void(const QString&)> notifier) { m_TagNotifier = std::move(notifier); }
    QByteArray upstreamLineBuffer() const { return m_LineBuffer; }
    static constexpr int c_LineBufferLimit = 256;
    // The upstream link's timing: the auto-connect after start or a change
    // of the remembered reader, the retries while it is not connected (also
    // the watchdog of an attempt in progress), the first retry after the
    // reader went away.
    static constexpr int c_AutoConnectDelayMs = 250;
    static constexpr int c_ReconnectIntervalMs = 5000;
    static constexpr int c_ReconnectAfterDisconnectMs = 2000;
    void shutdown();

    void pairDevice(const QBluetoothAddress& address);
    void unpairDevice(const QBluetoothAddress& address);
    // The device list as (address text, label), sorted by label ignoring case.
    QVector<QPair<QString, QString>> getKnownDevices() const;
    // The adapter once BlueZ answered; null before and after shutdown.
    BluezAdapter* localDevice() const { return m_LocalDevice; }
    // Shows a pairing outcome to the operator (a modal box on the device).
    using MessageNotifier = std::function<void(bool warning, const QString& title, const QString& text)>;
    void setMessageNotifier(MessageNotifier notifier) { m_MessageNotifier = std::move(notifier); }
    // Makes the pairing agent for a dialog parent.
    using AgentFactory = std::function<RelayPairingAgent*(QWidget* dialogParent)>;
    void setAgentFactory(AgentFactory factory) { m_AgentFactory = std::move(factory); }
    RelayPairingAgent* agent() const { return m_Agent; }
    static constexpr const char* c_AgentPath = "/com/example/QtSppRelay/agent";
    static constexpr const char* c_AgentCapability = "KeyboardDisplay";

    // "Name | 3F:A2 | extra", the name cut to 28 characters, " *" when remembered.
    static QString buildDeviceLabel(const QString& name, const QString& address, bool remembered, const QString& extra);
    // The last two octets of an address ("3F:A2").
    static QString shortAddressSuffix(const QString& address);
    QBluetoothAddress getRememberedUpstreamAddress() const { return m_UpstreamAddress; }
    QString getRememberedUpstreamName() const { return m_UpstreamName; }
    // Remembers the paired reader (a null address forgets it).
    void setRememberedUpstream(const QBluetoothAddress& address, const QString& name);
    bool isWorkflowActive() const { return m_WorkflowActive || !m_PendingPair.isEmpty() || !m_PendingUnpair.isEmpty(); }
    bool isWorkflowPairing() const { return m_WorkflowPairing; }
    QBluetoothAddress workflowAddress() const { return m_WorkflowAddress; }
    // Reads the remembered reader from "RelayUpstreamAddress" and "RelayUpstreamName".
    void restoreRememberedUpstream();
    // Remembers the reader in memory and in the settings.
    void rememberUpstreamDevice(const QBluetoothAddress& address, const QString& name);
    // Follows changes of "RelayUpstreamAddress" and "RelayUpstreamName"
    // made elsewhere; once until shutdown.
    void attachSettingsListeners();

    // The upstream link to the remembered reader: connected 250 ms after a
    // restore, retried every 5000 ms until it is up (an attempt still
    // pending then is aborted first), 2000 ms after the reader went away;
    // not while reconnects are suppressed (a requested disconnect, a reader
    // no longer paired) until the next connect request, connection or
    // disconnect.
    void scheduleAutoConnect();
    void autoConnectToRemembered();
    // Starts a connection to the remembered reader; true when one was
    // started or is up. action names it in the log ("Auto-connecting").
    bool connectRememberedUpstream(const QString& action);
    // A negative delay is the 5000 ms interval.
    void scheduleUpstreamReconnect(int delayMs);
    void cancelUpstreamReconnect();
    bool isReconnectScheduled() const;
    bool isReconnectSuppressed() const { return m_SuppressReconnect; }
    QBluetoothAddress currentUpstreamTarget() const { return m_CurrentTarget; }

    // Shown exactly while a reader is remembered and the device is not in
    // deep power-down.
    bool isIconWanted() const;
    void updateBluetoothIconVisibility();

public slots:
    void handleSystemStateChanged(const Quellmar::SystemStateId& state);
    // The adapter stays discoverable and pairable: false is refused.
    void setDiscoverable(bool enabled);
    void startServer();
    // Drops the peer, unregisters the record and closes the server.
    void stopServer();
    // Connects to a reader, remembered or not (no pairing check); once up
    // it becomes the remembered one.
    void connectUpstream(const QBluetoothAddress& address);
    // Closes the upstream link; no reconnect follows.
    void disconnectUpstream();
    // Relays what the downstream peer sends to the reader too; off at
    // start. Off, the peer's bytes are not taken.
    void setBidirectional(bool enabled);
    // A pairing result of the local adapter (paired is true for Paired and
    // AuthorizedPaired).
    void handlePairingFinished(const QBluetoothAddress& address, bool paired);
    // BlueZ refused or timed out a pairing this relay asked for.
    void handlePairingError(const QBluetoothAddress& address, const QString& details);

signals:
    void upstreamConnected(const QString& name, const QBluetoothAddress& address);
    void upstreamDisconnected(const QString& name, const QBluetoothAddress& address);
    void upstreamError(QBluetoothSocket::SocketError error);
    void downstreamConnected(const QString& name, const QBluetoothAddress& address);
    void downstreamDisconnected();
    void downstreamError(QBluetoothSocket::SocketError error);
    void devicesCleared();
    void deviceDiscovered(const QString& address, const QString& label, bool select);
    void suggestedSelection(const QBluetoothAddress& address);
    void pairingWorkflowChanged(bool active, const QBluetoothAddress& address, bool pairing);
    void rememberedUpstreamChanged(bool remembered, const QBluetoothAddress& address);
    void logMessage(const QString& message);
    void discoveryFinished();
    void discoveryError(const QString& message);

private:
    // What a pairing or an unpairing starts with: the address and the
    // adapter checked (false, logged, without either), the pending sets and
    // the workflow updated and announced.
    bool beginPairingWorkflow(const QBluetoothAddress& address, bool pairing);
    void ensureLocalDevice();
    void ensureAgent();
    void dropAgent();
    void handleAdapterReady(bool valid);
    void handleHostModeChanged(QBluetoothLocalDevice::HostMode mode);
    void handleNewDownstream();
    void beginDiscovery();
    void handleDeviceDiscovered(const QString& address, const QString& name);
    void populateKnownDevices();
    void emitDeviceDiscovered(const QString& address, const QString& label, bool remembered);
    void updateRememberedLabel(const QString& address, bool remembered);
    QString resolveDeviceDisplayName(const QString& address) const;
    void endWorkflow(const QBluetoothAddress& address, bool pairing);
    void notify(bool warning, const QString& title, const QString& text);
    void handleUpstreamData(const QByteArray& chunk);
    void handleUpstreamConnected();
    void handleUpstreamDisconnected();
    void handleUpstreamError(QBluetoothSocket::SocketError error);
    void attemptUpstreamReconnect();
    void handleDownstreamDisconnected();
    void handleDownstreamError(QBluetoothSocket::SocketError error);
    void handleDownstreamData(const QByteArray& bytes);
    // Lets the peer go without a downstreamDisconnected of the relay.
    void clearDownstreamSocket();
    void updateBidirectionalHooks();
    void detachSettingsListeners();
    // The remembered reader's name, or its address when it has none.
    QString rememberedDisplayName() const;

    BluetoothIconItem* m_Icon; // not owned
    QPointer<QWidget> m_UiParent;
    bool m_Initialized = false;
    Quellmar::SystemStateId m_SystemState = Quellmar::SystemStateId(0);
    QBluetoothAddress m_UpstreamAddress;
    QString m_UpstreamName;
    DialogFactory m_DialogFactory;
    ActionFactory m_ActionFactory;
    QPointer<QAction> m_DialogAction;
    QPointer<QWidget> m_RelayDialog;
    QWidget* m_ActionWidget = nullptr; // not owned
    QPointer<RelayLink> m_Upstream;
    QPointer<RelayLink> m_Downstream;
    QBluetoothServer* m_Server = nullptr;
    QBluetoothServiceInfo m_ServiceRecord;
    // startServer() waits for BlueZ's answer about the adapter.
    bool m_ServerWanted = false;
    // The look after the adapter came on before initialize() was done.
    ClockTimer* m_HostModeTimer = nullptr;
    // The reader last connected to or being connected to.
    QBluetoothAddress m_CurrentTarget;
    bool m_Bidirectional = false;
    bool m_SuppressReconnect = false;
    bool m_AutoConnectScheduled = false;
    // Both on the process clock, so a test moves them on.
    ClockTimer* m_ReconnectTimer = nullptr; // repeating, started with its interval
    ClockTimer* m_AutoConnectTimer = nullptr; // single-shot
    const QBluetoothUuid m_SppUuid{QBluetoothUuid::SerialPort};
    QVector<QMetaObject::Connection> m_SettingsConnections;
    bool m_ListenersAttached = false;
    QByteArray m_LineBuffer;
    std::function<void(const QString&)> m_TagNotifier;
    QSet<QString> m_PendingPair;
    QSet<QString> m_PendingUnpair;
    bool m_WorkflowActive = false;
    bool m_WorkflowPairing = true;
    QBluetoothAddress m_WorkflowAddress;
    QString m_ActivePairing;
    BluezAdapter* m_LocalDevice = nullptr;
    bool m_AdapterReady = false;
    bool m_DiscoveryWanted = false;
    QHash<QString, QString> m_KnownDevices; // address text to label
    MessageNotifier m_MessageNotifier;
    AgentFactory m_AgentFactory;
    RelayPairingAgent* m_Agent = nullptr; // owned, not a QObject child
};
