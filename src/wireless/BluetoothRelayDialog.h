// The Bluetooth relay's page: scan for devices, pick the tag reader from
// the discovered and known devices, pair or unpair it. The relay service
// does the Bluetooth work; while it pairs or unpairs, the page is locked (every
// control disabled, a status line, no closing).
#pragma once

#include "pages/SettingsBaseDialog.h"

#include <QBluetoothAddress>
#include <QVector>

class BaseComboBox;
class BasePushButton;
class BluetoothRelayService;
class QLabel;

class BluetoothRelayDialog : public SettingsBaseDialog {
    Q_OBJECT

public:
    BluetoothRelayDialog(BluetoothRelayService* service, QWidget* parent);

    BasePushButton* scanButton() const { return m_scanButton; }
    BaseComboBox* deviceList() const { return m_deviceCombo; }
    BasePushButton* pairButton() const { return m_pairButton; }
    BasePushButton* unpairButton() const { return m_unpairButton; }
    QLabel* statusLabel() const { return m_statusLabel; }

public slots:
    // Refused while the relay pairs or unpairs.
    void reject() override;
    void onScanClicked();
    void onPairClicked();
    void onUnpairClicked();
    void handleLogMessage(const QString& message);
    void handleDevicesCleared();
    void handleDeviceDiscovered(const QString& address, const QString& label, bool select);
    void handleSuggestedSelection(const QBluetoothAddress& address);
    void handleWorkflowStateChanged(bool active, const QBluetoothAddress& address, bool pairing);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildUi();
    void connectSignals();
    void updateInitialState();
    void focusFirstControl();
    void advanceFocus(QObject* from, int step);
    QString deviceDisplayName(const QBluetoothAddress& address) const;
    void updateWorkflowUi();
    QBluetoothAddress currentSelectedAddress() const;
    void ensureSelectionVisible(const QString& address);
    int indexOfAddress(const QString& address) const;

    BluetoothRelayService* m_service; // not owned
    BasePushButton* m_scanButton = nullptr;
    BaseComboBox* m_deviceCombo = nullptr;
    BasePushButton* m_pairButton = nullptr;
    BasePushButton* m_unpairButton = nullptr;
    QLabel* m_statusLabel = nullptr;
    QVector<QWidget*> m_focusWidgets;
    bool m_workflowActive = false;
    bool m_workflowPairing = true;
    QBluetoothAddress m_workflowAddress;
    bool m_savedScanEnabled = false;
    bool m_savedComboEnabled = false;
    bool m_savedPairEnabled = false;
    bool m_savedUnpairEnabled = false;
    bool m_savedBackEnabled = false;
    bool m_controlsSaved = false;
};
