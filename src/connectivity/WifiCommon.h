// The Wi-Fi vocabulary shared by the manager, its pages and their users:
// the radio modes, the access point's channels and bands, the error kinds,
// the LED commands, and the two records that carry networks around: one
// access point heard or joined (WifiBss) and one network name with the
// access points that serve it (WifiSsid). The records are plain values;
// they never talk to the daemon.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

namespace WifiCommon {
Q_NAMESPACE

// The key texts matter: the pages derive their labels from them and the
// manager sends modes and bands as these texts.
enum WifiState { Off = 0, AP = 1, Station = 2 };
Q_ENUM_NS(WifiState)

enum Wifi2G4Channel {
    AUTO_2G4 = 0,
    CHANNEL_1 = 1,
    CHANNEL_2 = 2,
    CHANNEL_3 = 3,
    CHANNEL_4 = 4,
    CHANNEL_5 = 5,
    CHANNEL_6 = 6,
    CHANNEL_7 = 7,
    CHANNEL_8 = 8,
    CHANNEL_9 = 9,
    CHANNEL_10 = 10,
    CHANNEL_11 = 11
};
Q_ENUM_NS(Wifi2G4Channel)

// 40MHzP: the secondary channel lies above, 40MHzM: below; DFS: radar
// detection before transmitting.
enum Wifi5GChannel {
    AUTO_5G = 0,
    CHANNEL_36_40MHzP = 36,
    CHANNEL_40_40MHzM = 40,
    CHANNEL_44_40MHzP = 44,
    CHANNEL_48_40MHzM = 48,
    CHANNEL_52_40MHzP_DFS = 52,
    CHANNEL_56_40MHzM_DFS = 56,
    CHANNEL_60_40MHzP_DFS = 60,
    CHANNEL_64_40MHzM_DFS = 64,
    CHANNEL_100_DFS = 100,
    CHANNEL_104_DFS = 104,
    CHANNEL_108_DFS = 108,
    CHANNEL_112_DFS = 112,
    CHANNEL_116_DFS = 116,
    CHANNEL_120_DFS = 120,
    CHANNEL_124_DFS = 124,
    CHANNEL_128_DFS = 128,
    CHANNEL_132_DFS = 132,
    CHANNEL_136_DFS = 136,
    CHANNEL_140_DFS = 140,
    CHANNEL_149 = 149,
    CHANNEL_153 = 153,
    CHANNEL_157 = 157,
    CHANNEL_161 = 161,
    CHANNEL_165 = 165
};
Q_ENUM_NS(Wifi5GChannel)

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

enum WifiLedCommand { LedOff = 0, LedOn = 1, LedBlink = 2 };
Q_ENUM_NS(WifiLedCommand)
} // namespace WifiCommon

// One basic service set: an access point heard in a scan or joined.
class WifiBss {
public:
    // The SSID shown for every network that hides its name.
    static const QString HiddenIdentifier;

    // A name holding the escaped zero byte "\x00" is a hidden network's;
    // the record is valid when BSSID and key management were given, the
    // frequency and signal are not 0 and the SSID is not empty.
    WifiBss(const QString& bssid = QString(), const int& frequency = 0, const int& signalStrength = 0,
            const QString& keyMgmt = QString(), const QString& ssid = QString());

    bool isValid() const { return m_Valid; }
    bool isHidden() const { return m_Hidden; }
    QString getBssid() const { return m_Bssid; }
    QString getSsid() const { return m_Ssid; }
    void setSsid(const QString& ssid) { m_Ssid = ssid; }
    int getFrequency() const { return m_Frequency; }
    float getSignalStrength() const { return m_SignalStrength; }
    QString getKeyMgmt() const { return m_KeyMgmt; }
    void setIpAddress(const QHostAddress& address) { m_IpAddress = address; }
    QHostAddress getIpAddress() const { return m_IpAddress; }
    void setDhcpServer(const QHostAddress& address) { m_DhcpServer = address; }
    QHostAddress getDhcpServer() const { return m_DhcpServer; }

    // Eight log lines for a valid record; nothing for an invalid one.
    void dump() const;

private:
    bool m_Valid = false;
    QString m_Bssid;
    QString m_Ssid;
    bool m_Hidden = false;
    int m_Frequency = 0;
    float m_SignalStrength = 0;
    QString m_KeyMgmt;
    QHostAddress m_IpAddress;
    QHostAddress m_DhcpServer;
};

// One network name with the valid access points heard for it.
class WifiSsid {
public:
    explicit WifiSsid(const QString& ssid = QString())
        : m_Ssid(ssid)
    {
    }

    void setSsid(const QString& ssid) { m_Ssid = ssid; }
    QString getSsid() const { return m_Ssid; }
    void setHidden(const bool& hidden) { m_Hidden = hidden; }
    bool isHidden() const { return m_Hidden; }
    void setKnown(const bool& known) { m_Known = known; }
    bool isKnown() const { return m_Known; }
    // Set by the station panel before a join; never filled from the daemon.
    void setPassphrase(const QString& passphrase) { m_Passphrase = passphrase; }
    QString getPassphrase() const { return m_Passphrase; }
    void setSecurity(const QString& security) { m_Security = security; }
    QString getSecurity() const { return m_Security; }
    // -1: not a saved network.
    void setNetworkId(int id) { m_NetworkId = id; }
    int getNetworkId() const { return m_NetworkId; }

    QList<WifiBss> getBssidList() const { return m_BssList; }
    // Appends only a valid record; returns its validity.
    bool addBssid(const WifiBss& bss);
    // The first record with exactly this BSSID, else an invalid record.
    WifiBss findBssid(const QString& bssid) const;

private:
    QString m_Ssid;
    bool m_Hidden = false;
    QList<WifiBss> m_BssList;
    bool m_Known = false;
    QString m_Passphrase;
    QString m_Security;
    int m_NetworkId = -1;
};

Q_DECLARE_METATYPE(WifiBss)
Q_DECLARE_METATYPE(WifiSsid)
Q_DECLARE_METATYPE(QList<WifiSsid>)
