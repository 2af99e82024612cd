// The Bluetooth serial relay: pairs the tag reader (upstream), relays its
// serial stream to a downstream client over RFCOMM, writes every tag it
// reads into "BluetoothTag" and shows the Bluetooth icon while a reader is
// remembered.
//
// Partial: the Bluetooth stack (adapter, pairing agent, discovery, RFCOMM
// server and the upstream socket) and the relay page are not here yet. The
// service keeps the remembered reader and the icon's visibility, and answers
// pairing requests as it does without a local adapter.
#pragma once

#include "core/Quellmar.h"

#include <QBluetoothAddress>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QVector>
#include <QWidget>

class BluetoothIconItem;
class QAction;

class BluetoothRelayService : public QObject {
    Q_OBJECT

public:
    // Keeps the icon pointer; does not own the icon.
    BluetoothRelayService(BluetoothIconItem* icon, QObject* parent = nullptr);

    void setUiParent(QWidget* parent);
    QWidget* uiParent() const { return m_UiParent; }
    // Prepares adapter, agent, discovery and upstream socket once.
    void initialize();
    bool isInitialized() const { return m_Initialized; }
    void startDiscovery();
    // The action that opens the relay page, bound to the soft key; null
    // when none can be given (no relay page yet).
    QAction* createDialogAction(QObject* parent, QWidget* dialogParent, const Quellmar::KeyCodes& key);
    void shutdown();

    void pairDevice(const QBluetoothAddress& address);
    void unpairDevice(const QBluetoothAddress& address);
    QVector<QPair<QString, QString>> getKnownDevices() const { return {}; }
    QBluetoothAddress getRememberedUpstreamAddress() const { return m_UpstreamAddress; }
    QString getRememberedUpstreamName() const { return m_UpstreamName; }
    // Remembers the paired reader (a null address forgets it).
    void setRememberedUpstream(const QBluetoothAddress& address, const QString& name);
    bool isWorkflowActive() const { return false; }
    bool isWorkflowPairing() const { return false; }
    QBluetoothAddress workflowAddress() const { return {}; }

    // Shown exactly while a reader is remembered and the device is not in
    // deep power-down.
    bool isIconWanted() const;
    void updateBluetoothIconVisibility();

public slots:
    void handleSystemStateChanged(const Quellmar::SystemStateId& state);

signals:
    void upstreamConnected(const QString& name, const QBluetoothAddress& address);
    void upstreamDisconnected(const QString& name, const QBluetoothAddress& address);
    void devicesCleared();
    void deviceDiscovered(const QString& address, const QString& label, bool select);
    void suggestedSelection(const QBluetoothAddress& address);
    void pairingWorkflowChanged(bool active, const QBluetoothAddress& address, bool pairing);
    void rememberedUpstreamChanged(bool remembered, const QBluetoothAddress& address);
    void logMessage(const QString& message);

private:
    BluetoothIconItem* m_Icon; // not owned
    QPointer<QWidget> m_UiParent;
    bool m_Initialized = false;
    Quellmar::SystemStateId m_SystemState = Quellmar::SystemStateId(0);
    QBluetoothAddress m_UpstreamAddress;
    QString m_UpstreamName;
};
