// The Bluetooth serial relay: pairs the tag reader (upstream), relays its
// serial stream to a downstream client over RFCOMM, writes every tag it
// reads into "BluetoothTag" and shows the Bluetooth icon while a reader is
// remembered.
//
// The adapter, discovery and pairing go through BlueZ on the system bus
// (BluezAdapter). The reader's byte stream and the downstream peer stand
// behind the thin RelayLink seam: RFCOMM sockets cannot exist on the build
// machines. The relay page and its action are provided by the shell.
#pragma once

#include "core/Quellmar.h"

#include <QBluetoothAddress>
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
class QAction;

// One serial link of the relay: the reader upstream or the peer downstream.
// The RFCOMM socket stands behind it on the device; tests give their own.
class RelayLink : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    virtual bool isConnected() const = 0;
    // The bytes the link took.
    virtual qint64 write(const QByteArray& bytes) = 0;

signals:
    void dataReceived(const QByteArray& bytes);
    void disconnected();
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

    // The reader's byte stream and the downstream peer; not owned.
    void setUpstreamLink(RelayLink* link);
    void setDownstreamLink(RelayLink* link);
    // Shows a captured tag (a toast and the success beep on the device).
    void setTagNotifier(std::function<void(const QString&)> notifier) { m_TagNotifier = std::move(notifier); }
    QByteArray upstreamLineBuffer() const { return m_LineBuffer; }
    static constexpr int c_LineBufferLimit = 256;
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

    // Shown exactly while a reader is remembered and the device is not in
    // deep power-down.
    bool isIconWanted() const;
    void updateBluetoothIconVisibility();

public slots:
    void handleSystemStateChanged(const Quellmar::SystemStateId& state);
    // A pairing result of the local adapter (paired is true for Paired and
    // AuthorizedPaired).
    void handlePairingFinished(const QBluetoothAddress& address, bool paired);
    // BlueZ refused or timed out a pairing this relay asked for.
    void handlePairingError(const QBluetoothAddress& address, const QString& details);

signals:
    void upstreamConnected(const QString& name, const QBluetoothAddress& address);
    void upstreamDisconnected(const QString& name, const QBluetoothAddress& address);
    void devicesCleared();
    void deviceDiscovered(const QString& address, const QString& label, bool select);
    void suggestedSelection(const QBluetoothAddress& address);
    void pairingWorkflowChanged(bool active, const QBluetoothAddress& address, bool pairing);
    void rememberedUpstreamChanged(bool remembered, const QBluetoothAddress& address);
    void logMessage(const QString& message);
    void discoveryFinished();
    void discoveryError(const QString& message);

private:
    void ensureLocalDevice();
    void ensureAgent();
    void dropAgent();
    void handleAdapterReady(bool valid);
    void beginDiscovery();
    void handleDeviceDiscovered(const QString& address, const QString& name);
    void populateKnownDevices();
    void emitDeviceDiscovered(const QString& address, const QString& label, bool remembered);
    void updateRememberedLabel(const QString& address, bool remembered);
    QString resolveDeviceDisplayName(const QString& address) const;
    void endWorkflow(const QBluetoothAddress& address, bool pairing);
    void notify(bool warning, const QString& title, const QString& text);
    void handleUpstreamData(const QByteArray& chunk);
    void handleUpstreamLinkLost();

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
