// The client of the Wi-Fi daemon on the system bus: the Wi-Fi mode, the
// access-point band, the station's network, the GUI lock while a mode
// change runs and the Wi-Fi LED.
//
// Partial: the D-Bus client of the daemon is not here yet. The manager keeps
// the state the daemon would report and sends its requests through the
// protected hooks below; without a daemon (the default) every request is
// refused as the real manager refuses it while the daemon is off the bus.
// Tests and the desktop board derive from it to play the daemon.
#pragma once

#include "connectivity/WifiCommon.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

class WifiManager : public QObject {
    Q_OBJECT

public:
    explicit WifiManager(QObject* parent = nullptr);
    // Releases its members only; no D-Bus call.
    ~WifiManager() override;

    // Follows the mains state and the country setting ("Country", when the
    // registry has it), then applies the stored Wi-Fi settings. Always true.
    bool start();
    // Clears the started flag: no further state, country or refresh requests.
    void shutdown();
    bool isStarted() const { return m_Started; }

    WifiCommon::WifiState getWifiState() const { return m_State; }
    // Asks for a temporary mode without changing the saved Wi-Fi setting.
    bool setStateTemporary(WifiCommon::WifiState state);
    // 5 GHz is refused without a country setting.
    bool setBand(WifiCommon::WifiBand band);
    WifiCommon::WifiBand getBand() const { return m_Band; }
    QString getCountry() const { return m_Country; }
    void setCountry(const QString& country) { m_Country = country; }

    WifiBss getConnectedBssid() const { return m_Connected; }
    QString getIpv4Address() const { return m_Ipv4Address; }
    QString getDaemonVersion() const { return m_DaemonVersion; }

    // Asks the daemon to join the network; false when the request could
    // not be sent. The outcome arrives as stationConnected or notifyError.
    bool connectStation(const QString& ssid, const QString& passphrase);
    void disconnectStation();
    void restrictToNetwork(const QString& ssid);
    void enableAllNetworks();

    bool isGuiLocked() const { return m_GuiLocked; }
    bool isHardwareErrorPending() const { return m_HardwareErrorPending; }
    bool isDiagnosticHoldActive() const { return m_DiagnosticHold; }
    void setDiagnosticHold(bool hold);

    // While paused the manager leaves the Wi-Fi LED to whoever paused it.
    void disableWifiLedControl() { m_LedControl = false; }
    void enableWifiLedControl() { m_LedControl = true; }
    bool isWifiLedControlEnabled() const { return m_LedControl; }

signals:
    void internetConnected();
    void notifyTimeSynchronized();
    void notifyClientReady();
    void notifyModeChanged(WifiCommon::WifiState state);
    void notifyIpAddressChanged(QString address);
    void newScanResults(const QList<WifiSsid>& results);
    void stationConnected(const WifiBss& bss);
    void stationDisconnected(const WifiBss& bss);
    void lockGui();
    void unlockGui();
    void notifyDiagnosticHoldChanged(bool active);
    void notifyRadioReleaseFailed(const QString& reason);
    void notifyError(WifiCommon::WifiErrorType type, const QString& message);

private slots:
    void handleCountryChanged(const QVariant& country);

protected:
    // The daemon's side. Without a daemon on the bus nothing is sent.
    virtual bool isDaemonAvailable() const { return false; }
    virtual bool isStationSupported() const { return true; }
    // Sends the daemon's "SetTemporaryMode"; true when the request went out.
    virtual bool sendTemporaryMode(WifiCommon::WifiState state);
    virtual bool sendBand(WifiCommon::WifiBand band);
    virtual bool sendConnect(const QString& ssid, const QString& passphrase);
    virtual void sendCall(const QString& method, const QString& argument);

    // What the daemon reports, applied as the D-Bus client applies it.
    void reportState(WifiCommon::WifiState state);
    void reportStationConnected(const WifiBss& bss);
    void reportStationDisconnected();
    void reportGuiLock(bool locked);
    void reportIpv4Address(const QString& address);

private:
    bool m_Started = false;
    bool m_LedControl = true;
    bool m_GuiLocked = false;
    bool m_HardwareErrorPending = false;
    bool m_DiagnosticHold = false;
    WifiCommon::WifiState m_State = WifiCommon::Off;
    WifiCommon::WifiState m_Requested = WifiCommon::Off;
    WifiCommon::WifiBand m_Band = WifiCommon::Band2G4;
    QString m_Country;
    WifiBss m_Connected;
    QString m_Ipv4Address;
    QString m_DaemonVersion;
};
