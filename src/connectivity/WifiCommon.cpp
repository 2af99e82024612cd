/*
 * Builds and searches the Wi-Fi records: the WifiBss constructor settles hidden and valid once,
 * and WifiSsid relies on that validity when it collects access points.
 */
#include "connectivity/WifiCommon.h"

#include "core/Log.h"

const QString WifiBss::HiddenIdentifier = QStringLiteral("(hidden)");

WifiBss::WifiBss(const QString& bssid, const int& frequency, const int& signalStrength, const QString& keyMgmt,
                 const QString& ssid)
    : m_Bssid(bssid)
    , m_Ssid(ssid)
    , m_Frequency(frequency)
    , m_SignalStrength(float(signalStrength))
    , m_KeyMgmt(keyMgmt)
{
    // The daemon writes a zero byte of a name as the four characters \x00;
    // a name of zero bytes is how a network hides its name.
    if (m_Ssid.contains(QLatin1String("\\x00"))) {
        // One escaped zero byte anywhere replaces the whole name.
        m_Ssid = HiddenIdentifier;
        m_Hidden = true;
    }
    // Judged after the replacement, so a hidden network passes the SSID test. setSsid() does not
    // judge again. A default record fails, which findBssid() uses to say "not found".
    m_Valid =
        !m_Bssid.isNull() && m_Frequency != 0 && m_SignalStrength != 0 && !m_KeyMgmt.isNull() && !m_Ssid.isEmpty();
}

void WifiBss::dump() const
{
    if (!m_Valid)
        return;
    LOG(qlog::none) << "SSID: " << m_Ssid;
    LOG(qlog::none) << "    BSSID: " << m_Bssid;
    LOG(qlog::none) << "    Frequency: " << m_Frequency;
    LOG(qlog::none) << "    Signal: " << m_SignalStrength << " dBm";
    LOG(qlog::none) << "    Encryption: " << m_KeyMgmt;
    LOG(qlog::none) << "    IP Addr: " << m_IpAddress.toString();
    LOG(qlog::none) << "    DHCP Server: " << m_DhcpServer.toString();
    LOG(qlog::none) << "    Hidden: " << (m_Hidden ? 1 : 0);
}

bool WifiSsid::addBssid(const WifiBss& bss)
{
    if (!bss.isValid())
        return false;
    // Duplicates are kept; findBssid() then returns a copy of the earliest one.
    m_BssList.append(bss);
    return true;
}

WifiBss WifiSsid::findBssid(const QString& bssid) const
{
    for (const WifiBss& bss : m_BssList) {
        if (bss.getBssid() == bssid)
            return bss;
    }
    return WifiBss();
}
