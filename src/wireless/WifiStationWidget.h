// The panel with which the operator joins an outside network from the
// keypad: the networks of the last scan and an entry for hidden networks, a
// hidden network's name, the passphrase, one button that connects, shows
// progress and disconnects, optionally the forget button, the status and the
// IP address. It is a view over the Wi-Fi manager and never talks to the
// daemon. Other dialogs join a network through it by name
// (connectToStation): it waits for the name in a scan, tries it as a hidden
// network after three scans without it, fills the fields and presses Connect.
#pragma once

#include "connectivity/WifiManager.h"

#include <QFlags>
#include <QString>
#include <QWidget>

class BaseLineEdit;
class BasePushButton;
class HidingFormLayout;
class QLabel;
class QTimer;
class SsidComboBox;

class WifiStationWidget : public QWidget {
    Q_OBJECT

public:
    enum Option { ShowStatus = 1, ShowForgetButton = 2, ShowIpAddress = 4, DisableOnGuiLock = 8 };
    Q_DECLARE_FLAGS(Options, Option)
    Q_FLAG(Options)

    enum class AutoConnectState { Idle = 0, Pending = 1, Connect = 2, Connecting = 3, ConnectingHidden = 4 };
    Q_ENUM(AutoConnectState)

    static constexpr int c_ScanIntervalMs = 12000;
    static constexpr int c_MinPassphraseLength = 8;

    // The manager comes from ConnectivityServices; without one the panel is
    // inert and disabled.
    WifiStationWidget(Options options, QWidget* parent);
    explicit WifiStationWidget(QWidget* parent = nullptr)
        : WifiStationWidget(Options(ShowForgetButton | ShowIpAddress), parent)
    {
    }

    bool isConnected() const { return m_Connected; }
    WifiManager* getControl() const { return m_Control; }
    void disconnectCurrentStation();
    AutoConnectState autoConnectState() const { return m_AutoConnectState; }

    // For tests and the embedding pages.
    SsidComboBox* ssidBox() const { return m_SsidBox; }
    BaseLineEdit* hiddenSsidEdit() const { return m_HiddenSsidEdit; }
    BaseLineEdit* passphraseEdit() const { return m_PassphraseEdit; }
    BasePushButton* connectButton() const { return m_ConnectButton; }
    BasePushButton* forgetButton() const { return m_ForgetButton; }
    QLabel* statusLabel() const { return m_StatusLabel; }
    QLabel* ipAddressLabel() const { return m_IpAddressLabel; }
    QLabel* hintLabel() const { return m_HintLabel; }

public slots:
    void connectToStation(const QString& ssid, const QString& passphrase);
    void cancelAutoConnect();

signals:
    void wifiConnected();
    void wifiDisconnected();
    void internetConnected();
    void connectionError(const WifiCommon::WifiErrorType& type, const QString& msg);
    void lockGui(const bool& lock);

private slots:
    void newScanResults(QList<WifiSsid> ssidList);
    void ssidSelected(const QString& ssid);
    void connectStationClicked();
    void showForgetDialog();
    void passphraseTextChanged(const QString& text);
    void handleInvalidPassphrase(WifiSsid ssid);
    void stationConnected(WifiBss bssid);
    void stationDisconnected(WifiBss bssid);
    void animateStatus();
    void resetStatus();
    void handleConnectionError(const WifiCommon::WifiErrorType& type, const QString& msg);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The row labels follow their fields also while the panel is not shown.
    void syncFieldLabels();
    void updateHint();
    bool isEnteringCredentials() const;
    void applyConnectedDisplay(const WifiBss& bss);
    void applyDeferredConnectedRefresh();
    void updateConnectedDisplay();
    QString joinedName() const;
    void setButton(const QString& text, bool enabled);
    int indexOf(const QString& ssid) const;
    // The auto-connect's share of a list refresh; false: the refresh ends.
    void autoConnectScanStep();
    void autoConnectSelectionStep(const WifiSsid& record);
    void failNotFound();
    void pressConnect();

    bool m_SelectJoinedOnRefresh = false;
    WifiManager* m_Control = nullptr; // not owned
    HidingFormLayout* m_Layout = nullptr;
    SsidComboBox* m_SsidBox = nullptr;
    BaseLineEdit* m_HiddenSsidEdit = nullptr;
    BaseLineEdit* m_PassphraseEdit = nullptr;
    BasePushButton* m_ConnectButton = nullptr;
    BasePushButton* m_ForgetButton = nullptr;
    QLabel* m_IpAddressLabel = nullptr;
    QLabel* m_StatusLabel = nullptr;
    QLabel* m_HintLabel = nullptr; // why "Connect" is refused, empty while it is not
    int m_StatusDots = 0;
    bool m_Connected = false;
    bool m_DeferredRefresh = false;
    AutoConnectState m_AutoConnectState = AutoConnectState::Idle;
    QString m_AutoConnectSsid;
    QString m_AutoConnectPassphrase; // never logged
    // The entry the scan step chose; only it continues the join, so that
    // scrolling through the list never joins another network.
    QString m_AutoConnectEntry;
    int m_PendingScans = -1;
    QTimer* m_ScanTimer = nullptr;
    Options m_Options;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(WifiStationWidget::Options)
