// The Wi-Fi vocabulary shared by the manager, its panels and their users:
// the modes, the access-point bands, the error kinds of a station join and
// the records of one network.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

namespace WifiCommon {
Q_NAMESPACE

enum WifiState { Off = 0, AP = 1, Station = 2 };
Q_ENUM_NS(WifiState)

enum WifiBand { Band2G4 = 0, Band5G = 1 };
Q_ENUM_NS(WifiBand)

enum WifiErrorType {
    StateChangeError = 0,
    InvalidPassphrase = 1,
    ConnectionFailed = 2,
    ConnectionTimeout = 3,
    AutoConnectStartFailed = 4,
    AutoConnectNotFound = 5,
    StationConnectionError = 6
};
Q_ENUM_NS(WifiErrorType)
} // namespace WifiCommon

// One network as a scan saw it.
class WifiSsid {
public:
    WifiSsid() = default;
    WifiSsid(const QString& ssid, int signalLevel, bool secured)
        : m_Ssid(ssid)
        , m_SignalLevel(signalLevel)
        , m_Secured(secured)
    {
    }

    QString getSsid() const { return m_Ssid; }
    int getSignalLevel() const { return m_SignalLevel; }
    bool isSecured() const { return m_Secured; }

private:
    QString m_Ssid;
    int m_SignalLevel = 0;
    bool m_Secured = false;
};

// The network the station has joined. Built with empty texts and zeros it
// stands for no network.
class WifiBss {
public:
    WifiBss() = default;
    WifiBss(const QString& ssid, const int& frequency, const int& signalLevel, const QString& bssid,
            const QString& dhcpServer)
        : m_Ssid(ssid)
        , m_Frequency(frequency)
        , m_SignalLevel(signalLevel)
        , m_Bssid(bssid)
        , m_DhcpServer(dhcpServer)
    {
    }

    QString getSsid() const { return m_Ssid; }
    int getFrequency() const { return m_Frequency; }
    int getSignalLevel() const { return m_SignalLevel; }
    QString getBssid() const { return m_Bssid; }
    // Null when the record holds no server.
    QHostAddress getDhcpServer() const { return QHostAddress(m_DhcpServer); }

private:
    QString m_Ssid;
    int m_Frequency = 0;
    int m_SignalLevel = 0;
    QString m_Bssid;
    QString m_DhcpServer;
};

Q_DECLARE_METATYPE(WifiSsid)
Q_DECLARE_METATYPE(WifiBss)
