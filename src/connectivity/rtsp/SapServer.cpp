/*
 * Announces the stream by sending one prepared SAP datagram to a multicast group on a timer. The
 * constructor finds the interface address, sets up the socket and builds the packet in that order,
 * as both later steps use the address. The packet is not rebuilt afterwards, so address and name
 * stay fixed for the object's life.
 */
#include "connectivity/rtsp/SapServer.h"

#include "connectivity/Netlink.h"
#include "core/Log.h"
#include "utilities/UbootEnv.h"

#include <QNetworkInterface>
#include <QTimer>
#include <QtEndian>

namespace {

QByteArray jsonString(const QString& text)
{
    QByteArray out = "\"";
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u == '"' || u == '\\') {
            out += '\\';
            out += char(u);
        } else if (u < 0x20 || u == 0x7f) {
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0')).toLatin1();
        } else {
            out += QString(c).toUtf8();
        }
    }
    return out + "\"";
}

} // namespace

SapServer* SapServer::startSapServer(QString group, unsigned short port, int intervalMs, QObject* parent)
{
    if (Netlink::getInterfaceIP().isNull())
        return nullptr;
    return new SapServer(std::move(group), port, intervalMs, parent);
}

SapServer::SapServer(QString group, unsigned short port, int intervalMs, QObject* parent)
    : QObject(parent)
    , m_Interval(intervalMs)
    , m_GroupAddress(group)
    , m_Port(port)
{
    // Without an address, m_Timer stays null and the packet empty, so nothing is sent; the
    // destructor checks the timer for this case.
    if (!assignInterfaceIP())
        return;
    configureSocket();
    buildAnnouncement();
    m_Timer = new QTimer();
    connect(m_Timer, &QTimer::timeout, this, &SapServer::sendAnnouncement);
    // The first announcement goes out after one full interval, not at once.
    m_Timer->start(m_Interval);
    LOGD << "SAP server started, interval " << m_Interval << "ms";
}

SapServer::~SapServer()
{
    if (m_Timer) {
        m_Timer->stop();
        // The timer was made without a parent, so it has to be deleted here.
        delete m_Timer;
    }
    m_Socket.close();
    LOGD << "SAP server stopped";
}

bool SapServer::assignInterfaceIP()
{
    m_InterfaceAddress = Netlink::getInterfaceIP();
    if (m_InterfaceAddress.isNull()) {
        LOGW << "Could not find interface address";
        LOGE << "Could not start SAP server";
        return false;
    }
    LOGD << "Using interface address " << m_InterfaceAddress.toString();
    return true;
}

void SapServer::configureSocket()
{
    // Binding comes first because Qt sets the multicast interface and options on a bound socket. A
    // failure is only logged, and the constructor goes on to start the timer.
    if (!m_Socket.bind(m_InterfaceAddress, 0)) {
        LOGW << "SAP socket bind to " << m_InterfaceAddress.toString() << " failed: " << m_Socket.errorString();
        return;
    }
    bool found = false;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            if (entry.ip() == m_InterfaceAddress) {
                m_Socket.setMulticastInterface(interface);
                found = true;
                break;
            }
        }
        if (found)
            break;
    }
    if (!found)
        LOGW << "No interface found for " << m_InterfaceAddress.toString()
             << "; SAP multicast egress falls back to routing";
    m_Socket.setSocketOption(QAbstractSocket::MulticastTtlOption, 1);
}

QByteArray SapServer::payloadText(const QString& name, const QHostAddress& address)
{
    // The URL carries c_RtspPort, so the RTSP server has to listen on that port for the
    // announcement to lead to it.
    return "{\"name\": " + jsonString(name) +
        ", \"url\": " + jsonString(QStringLiteral("rtsp://%1:%2").arg(address.toString()).arg(c_RtspPort)) +
        ", \"type\": \"remote\"}";
}

void SapServer::buildAnnouncement()
{
    QString name = QStringLiteral("dunlithQyr");
    const QString serial = UbootEnv::getVar(QStringLiteral("serial"), QString());
    // The null default tells a missing variable from an empty one; without a serial the name has
    // no suffix.
    if (serial.isNull())
        LOGE << "Failed to read serial number from u-boot environment!";
    else
        name += QLatin1Char('-') + serial;
    m_Packet.clear();
    m_Packet.append(char(0x20));
    m_Packet.append(char(0x00));
    m_Packet.append(char(0x22));
    m_Packet.append(char(0x22));
    char source[4];
    // Network byte order, whatever the processor's own.
    qToBigEndian<quint32>(m_InterfaceAddress.toIPv4Address(), source);
    m_Packet.append(source, 4);
    // The type starts at offset 8, after four header bytes and the four of the source address. Its
    // 16 characters end with the zero byte at offset 24, and the JSON starts at 25.
    m_Packet.append("application/json");
    m_Packet.append(char(0));
    m_Packet.append(payloadText(name, m_InterfaceAddress));
}

void SapServer::sendAnnouncement()
{
    m_Socket.writeDatagram(m_Packet, m_GroupAddress, m_Port);
}
