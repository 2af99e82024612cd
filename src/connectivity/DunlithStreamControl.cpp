#include "connectivity/DunlithStreamControl.h"

#include "core/Log.h"

const QString DunlithStreamControl::SettingsFile = QStringLiteral("dunlithStreamSettings.jsonc");

DunlithStreamControl::DunlithStreamControl(QObject* parent)
    : QObject(parent)
{
}

bool DunlithStreamControl::setDunlithStreamEnabled(bool enabled)
{
    m_Wanted = enabled;
    updateStream();
    return true;
}

void DunlithStreamControl::setWifiState(bool on, const QString& ipv4Address)
{
    m_WifiOn = on;
    m_WifiAddress = ipv4Address;
    updateStream();
}

void DunlithStreamControl::updateStream()
{
    if (m_Wanted && m_WifiOn && !m_WifiAddress.isEmpty()) {
        if (m_ServerAddress == m_WifiAddress)
            return;
        LOGI << "Starting dunlithStream on " << m_WifiAddress;
        m_ServerAddress = m_WifiAddress;
        ++m_ServerStarts;
        return;
    }
    if (!m_ServerAddress.isEmpty()) {
        LOGI << "Stopping dunlithStream";
        m_ServerAddress.clear();
    }
}
