// The Wi-Fi station panel: the networks of the last scan, a hidden network's
// name, the passphrase, Connect and Disconnect, and the automatic join that
// waits for a network to show up in a scan before joining it.
//
// Partial: the panel's look beyond its rows and the forget button (option
// 2, no daemon call for it yet) come with the Wi-Fi subsystem.
#pragma once

#include "connectivity/WifiManager.h"

#include <QFlags>
#include <QPointer>
#include <QString>
#include <QWidget>

class BaseLineEdit;
class BasePushButton;
class QLabel;
class QListWidget;

class WifiStationWidget : public QWidget {
    Q_OBJECT

public:
    enum Option { NoOption = 0, StatusRow = 1, ForgetButton = 2, IpAddressRow = 4, LockWithManager = 8 };
    Q_DECLARE_FLAGS(Options, Option)

    // The manager comes from ConnectivityServices.
    explicit WifiStationWidget(Options options, QWidget* parent = nullptr);

    bool isConnected() const;
    WifiManager* getControl() const { return m_Manager; }
    // Scans this many further results for the network before giving up.
    static constexpr int c_ScansToWait = 2;

public slots:
    void connectToStation(const QString& ssid, const QString& passphrase);
    void cancelAutoConnect();

signals:
    void wifiConnected();
    void wifiDisconnected();
    void internetConnected();
    void connectionError(const WifiCommon::WifiErrorType& type, const QString& msg);
    void lockGui(const bool& lock);

private:
    enum class AutoConnect { Idle, WaitingForScan, Joining };

    void handleScanResults(const QList<WifiSsid>& results);
    void handleStationConnected(const WifiBss& bss);
    void handleStationDisconnected(const WifiBss& bss);
    void handleManagerError(WifiCommon::WifiErrorType type, const QString& message);
    void join();
    void failAutoConnect(WifiCommon::WifiErrorType type, const QString& message);
    void updateStatus();

    Options m_Options;
    QPointer<WifiManager> m_Manager;
    QListWidget* m_Networks = nullptr;
    BaseLineEdit* m_Ssid = nullptr;
    BaseLineEdit* m_Passphrase = nullptr;
    BasePushButton* m_Connect = nullptr;
    BasePushButton* m_Disconnect = nullptr;
    QLabel* m_Status = nullptr;
    QLabel* m_IpAddress = nullptr;
    AutoConnect m_AutoState = AutoConnect::Idle;
    QString m_AutoSsid;
    QString m_AutoPassphrase; // never logged
    int m_ScansLeft = 0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(WifiStationWidget::Options)
