// The application's only client of the Wi-Fi daemon on the system bus. It
// mirrors the daemon's properties, turns the pages' and subsystems'
// requests into asynchronous D-Bus calls and announces every change with a
// signal. Nothing waits for the daemon: answers arrive through the event
// loop. Modes: the chosen one (setState) and a temporary one
// (setStateTemporary), which a user saves and restores itself.
#pragma once

#include "connectivity/WifiCommon.h"
#include "connectivity/WifiDaemonInterface.h"
#include "utilities/JsonPlog.h"

#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

class WifiManager : public QObject {
    Q_OBJECT

public:
    // What start() takes of the device variant and the battery monitor; the
    // shell hands it over before start(). An empty function: none exists.
    struct DeviceInfo {
        bool lite = false; // the boot environment names the LITE model
        std::function<bool()> displayPresent; // the variant's isDisplayPresent
        std::function<bool()> onMains; // the battery monitor's isAcPluggedIn
    };

    explicit WifiManager(QObject* parent = nullptr);
    // Releases its members only; nothing is sent to the daemon.
    ~WifiManager() override;

    void setDeviceInfo(const DeviceInfo& info) { m_Device = info; }

    // Starts following the daemon and the "Country" setting. Always true.
    bool start();
    // From now on mode, access-point, country and refresh requests do nothing.
    void shutdown();
    bool isStarted() const { return m_Started; }
    // Reads every property again (while started and the daemon is there).
    void refresh();

    QString getStatus() const { return m_Status; }
    WifiCommon::WifiState getWifiState() const { return m_State; }
    // The temporary mode while one is pending, else the chosen one.
    WifiCommon::WifiState getAppliedState() const;
    bool isGuiLocked() const { return m_GuiLocked; }
    bool isHardwareErrorPending() const { return m_HardwareErrorPending; }
    QString getDaemonVersion() const { return m_DaemonVersion; }
    bool supportsStation() const;

    bool setState(WifiCommon::WifiState state);
    bool setStateTemporary(WifiCommon::WifiState state);

    // The access point.
    WifiCommon::WifiBand getBand() const { return m_Band; }
    WifiCommon::Wifi2G4Channel get2G4Channel() const { return WifiCommon::Wifi2G4Channel(m_Channel2G4); }
    WifiCommon::Wifi5GChannel get5GChannel() const { return WifiCommon::Wifi5GChannel(m_Channel5G); }
    QString getApSsid() const { return m_ApSsid; }
    QString getApPassphrase() const { return m_ApPassphrase; }
    bool supports5G() const;
    bool setBand(WifiCommon::WifiBand band);
    void set2G4Channel(WifiCommon::Wifi2G4Channel channel);
    void set5GChannel(WifiCommon::Wifi5GChannel channel);
    void setApSsid(const QString& ssid);
    void setApPassphrase(const QString& passphrase);
    bool sendApConfig(const QString& key, const QVariant& value);
    void fetchApConfig();

    void setCountryCode(const QString& code);
    void setCountryCodeFromCountry();
    void setWifiLedControlEnabled(bool enable);
    void setDiagnosticHold(bool hold);
    bool isDiagnosticHoldActive() const { return m_DiagnosticHold; }
    void restrictToNetwork(const QString& ssid);
    void enableAllNetworks();

    // The station.
    void requestScan();
    QList<WifiSsid> getScanResults() const { return m_ScanResults; }
    QList<WifiSsid> getSavedNetworks() const { return m_SavedNetworks; }
    void fetchScanResults();
    void fetchSavedNetworks();
    // With the operator's passphrase set on the record (empty: the daemon's
    // stored credentials of a saved network).
    void connectStation(const WifiSsid& ssid);
    void disconnectStation();
    void forgetStation(const WifiSsid& ssid);
    WifiBss getConnectedBssid() const { return m_ConnectedBss; }
    QString getIpv4Address() const { return m_Ipv4Address; }

    static WifiSsid buildSsidFromScanRecord(const QVariantMap& record);
    static WifiSsid buildSsidFromSavedRecord(const QVariantMap& record);
    static WifiBss buildBssFromNetworkRecord(const QVariantMap& record);
    // The daemon's record list (aa{sv}) and record (a{sv}); a value of
    // another type is logged once under what and read as empty.
    static QVariantMapList demarshalMapList(const QVariant& value, const QString& what = QStringLiteral("record list"));
    static QVariantMap demarshalMap(const QVariant& value, const QString& what = QStringLiteral("record"));

signals:
    void updateStatus(QString status);
    void lockGui();
    void unlockGui();
    void newScanResults(QList<WifiSsid> ssidList);
    void stationConnected(WifiBss bss);
    void stationDisconnected(WifiBss bss);
    void invalidPassphrase(WifiSsid ssid);
    void internetConnected();
    void notifyTimeSynchronized();
    void notifyTimeNotSynchronized();
    void reportError(WifiCommon::WifiErrorType type, QString msg);
    void notifyRadioReleaseFailed(QString message);
    void notifyModeChanged(WifiCommon::WifiState state);
    void notifyIpAddressChanged(QString address);
    void notifyApConfigChanged();
    void notifySavedNetworksChanged();
    void notifyClientReady();
    void notifyDiagnosticHoldChanged(bool hold);

public slots:
    void disableWifiLedControl() { setWifiLedControlEnabled(false); }
    void enableWifiLedControl() { setWifiLedControlEnabled(true); }
    // The battery monitor's acStatusChanged, connected by the shell.
    void handleAcStatusChanged(bool onMains) { m_OnMains = onMains; }

private slots:
    void handleServiceRegistered();
    void handleServiceUnregistered();
    // The name passed straight from one daemon to another: the new one is
    // read from scratch, as after the old one left and a new one came.
    void handleServiceOwnerChanged(const QString& service, const QString& oldOwner, const QString& newOwner);
    // Every signal of the daemon (its own and PropertiesChanged), raw.
    void handleDaemonSignal(const QDBusMessage& message);
    void handleApFailed(const QString& reason);
    void handleDaemonError(const QString& category, const QString& message);
    void handleScanResultsReady();
    void handleNetworkConnected(const QVariantMap& record);
    void handleNetworkDisconnected(const QVariantMap& record, const QString& reason);
    void handleConnectFailed(const QVariantMap& record, const QString& reason);
    void handleCountryChanged(const QVariant& value);

private:
    bool isDaemonAvailable(const JsonSourceLocation& location = JsonSourceLocation::current()) const;
    void syncFromDaemon(bool initial);
    void applyProperties(const QVariantMap& map);
    void applyGuiLock(bool locked);
    void updateGuiLock();
    void setStatus(const QString& status);
    // Runs handler with the finished call, then deletes the watcher later.
    void watch(const QDBusPendingCall& call, std::function<void(QDBusPendingCallWatcher*)> handler);

    WifiDaemonInterface* m_Proxy = nullptr;
    QDBusServiceWatcher* m_ServiceWatcher = nullptr;
    bool m_Started = false;
    bool m_DaemonAvailable = false;
    bool m_GuiLocked = false;
    bool m_TransitionInProgress = false;
    bool m_ConnectPending = false;
    bool m_DiagnosticHold = false;
    QString m_Status = QStringLiteral("Waiting for WiFi service");
    WifiCommon::WifiState m_State = WifiCommon::AP;
    WifiCommon::WifiState m_TemporaryState = WifiCommon::AP;
    bool m_TemporaryPending = false;
    WifiCommon::WifiBand m_Band = WifiCommon::Band2G4;
    int m_Channel2G4 = 0;
    int m_Channel5G = 0;
    QString m_ApSsid;
    QString m_ApPassphrase; // never logged
    QList<WifiSsid> m_ScanResults;
    QList<WifiSsid> m_SavedNetworks;
    WifiBss m_ConnectedBss;
    QString m_Ipv4Address;
    QString m_DaemonVersion;
    bool m_InternetValidated = false;
    bool m_InternetAnnounced = false;
    int m_SyncsInFlight = 0;
    int m_SyncRetries = 0;
    bool m_HardwareErrorPending = false;
    DeviceInfo m_Device;
    bool m_ModelTaken = false;
    bool m_OnMains = false;
    bool m_CountrySettingConnected = false;
    QString m_Country;
};
