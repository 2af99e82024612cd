#include "connectivity/WifiManager.h"

#include "core/Log.h"
#include "core/Quellmar.h"
#include "settings/BuiltInSettings.h"
#include "settings/Settings.h"

WifiManager::WifiManager(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<WifiSsid>("WifiSsid");
    qRegisterMetaType<WifiBss>("WifiBss");
    qRegisterMetaType<QList<WifiSsid>>("QList<WifiSsid>");
    qRegisterMetaType<WifiCommon::WifiState>("WifiCommon::WifiState");
    qRegisterMetaType<WifiCommon::WifiErrorType>("WifiCommon::WifiErrorType");
}

WifiManager::~WifiManager() = default;

bool WifiManager::start()
{
    // The regulatory country decides the bands the access point may use.
    if (SettingsObject* country = Settings::Instance()->getSetting(CountrySetting::Identifier)) {
        m_Country = country->getCurrentOption().toString();
        connect(country, &SettingsObject::currentOptionChanged, this, &WifiManager::handleCountryChanged,
                Qt::UniqueConnection);
    }
    m_Started = true;
    if (!isDaemonAvailable())
        LOGI << "Waiting for the WiFi daemon on the system bus";
    return true;
}

void WifiManager::handleCountryChanged(const QVariant& country)
{
    m_Country = country.toString();
}

void WifiManager::shutdown()
{
    m_Started = false;
}

bool WifiManager::setStateTemporary(WifiCommon::WifiState state)
{
    if (!m_Started || !isDaemonAvailable()) {
        LOGW << "WiFi daemon unavailable; cannot set temporary mode " << Quellmar::enumToString(state);
        return false;
    }
    if (state == WifiCommon::Station && !isStationSupported()) {
        LOGE << "Station mode not supported on this device/power state";
        return false;
    }
    if (!sendTemporaryMode(state))
        return false;
    m_Requested = state;
    return true;
}

bool WifiManager::setBand(WifiCommon::WifiBand band)
{
    if (band == WifiCommon::Band5G && m_Country.isEmpty()) {
        LOGE << "5GHz is not supported (no country setting)";
        return false;
    }
    if (!isDaemonAvailable() || !sendBand(band))
        return false;
    m_Band = band;
    return true;
}

bool WifiManager::connectStation(const QString& ssid, const QString& passphrase)
{
    if (!m_Started || !isDaemonAvailable())
        return false;
    return sendConnect(ssid, passphrase);
}

void WifiManager::disconnectStation()
{
    if (isDaemonAvailable())
        sendCall(QStringLiteral("Disconnect"), QString());
}

void WifiManager::restrictToNetwork(const QString& ssid)
{
    if (isDaemonAvailable())
        sendCall(QStringLiteral("RestrictToNetwork"), ssid);
}

void WifiManager::enableAllNetworks()
{
    if (m_Started && isDaemonAvailable())
        sendCall(QStringLiteral("ClearNetworkRestriction"), QString());
}

void WifiManager::setDiagnosticHold(bool hold)
{
    if (isDaemonAvailable())
        sendCall(QStringLiteral("SetDiagnosticHold"), hold ? QStringLiteral("true") : QStringLiteral("false"));
}

bool WifiManager::sendTemporaryMode(WifiCommon::WifiState)
{
    return false;
}

bool WifiManager::sendBand(WifiCommon::WifiBand)
{
    return false;
}

bool WifiManager::sendConnect(const QString&, const QString&)
{
    return false;
}

void WifiManager::sendCall(const QString&, const QString&) { }

void WifiManager::reportState(WifiCommon::WifiState state)
{
    if (state == m_State)
        return;
    m_State = state;
    emit notifyModeChanged(state);
}

void WifiManager::reportStationConnected(const WifiBss& bss)
{
    m_Connected = bss;
    emit stationConnected(bss);
}

void WifiManager::reportStationDisconnected()
{
    const WifiBss left = m_Connected;
    m_Connected = WifiBss();
    emit stationDisconnected(left);
}

void WifiManager::reportGuiLock(bool locked)
{
    if (locked == m_GuiLocked)
        return;
    m_GuiLocked = locked;
    if (locked)
        emit lockGui();
    else
        emit unlockGui();
}

void WifiManager::reportIpv4Address(const QString& address)
{
    if (address == m_Ipv4Address)
        return;
    m_Ipv4Address = address;
    emit notifyIpAddressChanged(address);
}
