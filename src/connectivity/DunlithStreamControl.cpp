#include "connectivity/DunlithStreamControl.h"

#include "connectivity/WifiManager.h"
#include "connectivity/rtsp/RtspServer.h"
#include "core/Log.h"

#include <QHostAddress>

const QString DunlithStreamControl::SettingsFile = QStringLiteral("dunlithStreamSettings.jsonc");

DunlithStreamControl::DunlithStreamControl(QObject* parent)
    : QObject(parent)
{
}

DunlithStreamControl::DunlithStreamControl(MultiFrameBufferCtrl* frameBuffers, WifiManager* wifi, QObject* parent)
    : QObject(parent)
    , m_FrameBuffers(frameBuffers)
    , m_Wifi(wifi)
{
    if (m_Wifi) {
        connect(m_Wifi, &WifiManager::notifyModeChanged, this, &DunlithStreamControl::handleWifiChanged);
        connect(m_Wifi, &WifiManager::notifyIpAddressChanged, this, &DunlithStreamControl::handleWifiChanged);
    }
}

DunlithStreamControl::~DunlithStreamControl() = default;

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

void DunlithStreamControl::handleWifiChanged()
{
    if (m_Wifi)
        setWifiState(m_Wifi->getWifiState() != WifiCommon::Off, m_Wifi->getIpv4Address());
}

void DunlithStreamControl::updateStream()
{
    if (m_Wanted && m_WifiOn && !m_WifiAddress.isEmpty()) {
        if (m_ServerAddress == m_WifiAddress)
            return;
        LOGI << "Starting dunlithStream on " << m_WifiAddress;
        m_ServerAddress = m_WifiAddress;
        ++m_ServerStarts;
        m_Server.reset();
        if (m_FrameBuffers) {
            // All interfaces; the stream's own address comes from the netlink
            // watcher. A listen that fails is retried by the server.
            m_Server = std::make_unique<RtspServer>(m_FrameBuffers, QHostAddress(QHostAddress::Any), c_RtspPort);
            connect(m_Server.get(), &RtspServer::listeningChanged, this, [](bool listening) {
                if (listening)
                    LOGI << "dunlithStream listening on port " << c_RtspPort;
                else
                    LOGW << "dunlithStream cannot listen on port " << c_RtspPort << " yet; retrying";
            });
        }
        return;
    }
    if (!m_ServerAddress.isEmpty()) {
        LOGI << "Stopping dunlithStream";
        m_ServerAddress.clear();
        m_Server.reset();
    }
}
