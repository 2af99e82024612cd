/*
 * Opens a netlink socket through quellmar::netlinkSource() and lets a socket notifier read one
 * datagram per wake-up. A uevent datagram is a text header cut into action and device; a route
 * datagram is a run of binary link messages, walked attribute by attribute. Both paths ask the
 * device filter before they emit a signal. Descriptor and notifier are made and dropped together,
 * so one object serves one socket at a time. The static helpers stand apart: they read interface
 * addresses and ping a target that a mutex guards between threads.
 */
#include "connectivity/Netlink.h"

#include "core/Log.h"
#include "platform/DevicePaths.h"
#include "platform/Netlink.h"
#include "utilities/SafeProcess.h"

#include <QMutex>
#include <QMutexLocker>
#include <QNetworkInterface>
#include <QSocketNotifier>
#include <QtEndian>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

const QString Netlink::c_DefaultReachabilityTarget = QStringLiteral("8.8.8.8");

namespace {

constexpr size_t c_DatagramSize = 4096;
constexpr quint32 c_UeventGroups = 0xF;
constexpr quint32 c_RouteGroups = RTMGRP_LINK;
// One second more than the ten that ping itself is told to wait (-W 10), so a ping without a reply
// can end by itself with exit code 1 before this limit cuts it off.
constexpr int c_PingTimeoutMs = 11000;

QMutex s_TargetLock;
// Copies a constant defined earlier in this same source file, which is therefore initialised
// first; across two source files that order would not be certain.
QString s_Target = Netlink::c_DefaultReachabilityTarget;

// Needs six readable bytes. The unsigned cast matters where char is signed: 0xA4 would otherwise
// print as FFFFFFA4.
QString macText(const char* bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return QString::asprintf("%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
}

// An interface that is down yields a null address even if it still holds one, and IPv6 entries are
// passed over.
QHostAddress firstIpv4Of(const char* name)
{
    const QNetworkInterface interface = QNetworkInterface::interfaceFromName(QString::fromLatin1(name));
    if (!interface.isValid() || !(interface.flags() & QNetworkInterface::IsUp))
        return QHostAddress();
    for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
        if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol) {
            LOGD << name << " Interface IP = " << entry.ip().toString();
            return entry.ip();
        }
    }
    return QHostAddress();
}

} // namespace

Netlink::Netlink(const QString& deviceName, bool verbose)
    : m_Verbose(verbose)
    , m_DeviceName(deviceName)
{
}

Netlink::~Netlink()
{
    closeSocket();
}

// The old socket goes first, so a failed open leaves the object with none. The new descriptor is
// stored only once the bind has worked. The notifier still has no handler on return; the caller
// connects it.
int Netlink::openSocket(int protocol, quint32 groups, const char* createError, const char* bindError)
{
    closeSocket();
    quellmar::NetlinkSource& source = quellmar::netlinkSource();
    const int fd = source.socket(protocol);
    if (fd < 0) {
        // Saved before printing and logging, which may change errno. EIO stands in for an errno of
        // 0, because -0 would read as success.
        const int error = errno ? errno : EIO;
        std::fprintf(stderr, "socket: %s\n", std::strerror(error));
        LOGE << createError;
        return -error;
    }
    if (source.bind(fd, groups) < 0) {
        const int error = errno ? errno : EIO;
        std::fprintf(stderr, "bind: %s\n", std::strerror(error));
        LOGE << bindError;
        source.close(fd);
        return -error;
    }
    m_Fd = fd;
    m_Notifier = new QSocketNotifier(m_Fd, QSocketNotifier::Read, this);
    return 0;
}

int Netlink::openRoute()
{
    const int result = openSocket(NETLINK_ROUTE, c_RouteGroups, "Failed to create NETLINK_ROUTE socket",
                                  "Failed to bind NETLINK_ROUTE socket");
    // The result is tested first because a notifier exists only after a successful open.
    if (result == 0 && !connect(m_Notifier, &QSocketNotifier::activated, this, &Netlink::netlinkRouteDataAvailable))
        return -1;
    return result;
}

int Netlink::openUevent()
{
    const int result = openSocket(NETLINK_KOBJECT_UEVENT, c_UeventGroups, "Failed to create netlink socket",
                                  "Failed to bind netlink socket");
    if (result == 0 && !connect(m_Notifier, &QSocketNotifier::activated, this, &Netlink::netlinkUeventDataAvailable))
        return -1;
    return result;
}

void Netlink::closeSocket()
{
    // The notifier goes before the descriptor: it must not watch a closed number that the system
    // may hand out again. The resets let a second call pass without effect, as when the destructor
    // follows a failed open.
    if (m_Notifier) {
        m_Notifier->setEnabled(false);
        delete m_Notifier;
        m_Notifier = nullptr;
    }
    if (m_Fd >= 0) {
        quellmar::netlinkSource().close(m_Fd);
        m_Fd = -1;
    }
}

bool Netlink::passes(const QString& device) const
{
    // A substring test, not an equal one: "eth0" passes a whole device path ending in /net/eth0,
    // but also "veth0".
    return m_DeviceName.isNull() || device.contains(m_DeviceName);
}

void Netlink::netlinkUeventDataAvailable()
{
    char buffer[c_DatagramSize];
    const ssize_t received = quellmar::netlinkSource().receive(m_Fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (received <= 0)
        return;
    // The buffer is not zero-terminated by the read, so the search is bounded by the received
    // count. Only the text before the first zero byte counts, such as "add@/devices/x"; the
    // KEY=value fields behind it are ignored.
    const QString header = QString::fromUtf8(buffer, int(qstrnlen(buffer, uint(received))));
    const QStringList parts = header.split(QLatin1Char('@'));
    // Exactly one @ is required; a header such as "libudev" gives one part and is dropped.
    if (parts.size() != 2) {
        if (m_Verbose) {
            LOGD << "Unknown message received";
            LOGD << header;
        }
        return;
    }
    const QString& action = parts.at(0);
    const QString& device = parts.at(1);
    if (!passes(device))
        return;
    if (action == QLatin1String("add")) {
        if (m_Verbose)
            LOGD << "Add: " << device;
        emit notifyDeviceAdded(device);
    } else if (action == QLatin1String("remove")) {
        if (m_Verbose)
            LOGD << "Remove: " << device;
        emit notifyDeviceRemoved(device);
    } else if (action == QLatin1String("bind")) {
        if (m_Verbose)
            LOGD << "Bind: " << device;
        emit notifyDeviceBound(device);
    } else if (action == QLatin1String("unbind")) {
        if (m_Verbose)
            LOGD << "Unbind: " << device;
        emit notifyDeviceUnbound(device);
    } else if (action == QLatin1String("change")) {
        if (m_Verbose)
            LOGD << "Change: " << device;
        emit notifyDeviceChanged(device);
    }
}

void Netlink::netlinkRouteDataAvailable()
{
    char buffer[c_DatagramSize];
    const ssize_t received = quellmar::netlinkSource().receive(m_Fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (received < 0) {
        LOGE << "Failed to receive";
        return;
    }
    // Zero bytes also come here: the empty datagram holds no message header, so nothing is
    // emitted.
    handleRouteDatagram(QByteArray(buffer, int(received)));
}

void Netlink::handleRouteDatagram(const QByteArray& datagram)
{
    const char* data = datagram.constData();
    int offset = 0;
    // A message begins with a 16-byte header: total length at 0, type at 4. Fewer bytes left
    // cannot hold another one.
    while (datagram.size() - offset >= 16) {
        const quint32 length = qFromLittleEndian<quint32>(data + offset);
        const quint16 type = qFromLittleEndian<quint16>(data + offset + 4);
        // The length includes the header and must fit in what is left. This bounds every later
        // read and keeps the conversion of length to int in range. One bad length ends the whole
        // datagram, as the next message can no longer be found.
        if (length < 16 || length > quint32(datagram.size() - offset))
            break;
        QString name;
        // Attributes follow the 16-byte header and the 16-byte ifinfomsg. A message of 20 bytes
        // makes end - attribute -12, so the loop does not run.
        int attribute = offset + 32;
        const int end = offset + int(length);
        while (end - attribute > 3) {
            const quint16 size = qFromLittleEndian<quint16>(data + attribute);
            const quint16 kind = qFromLittleEndian<quint16>(data + attribute + 2);
            // The size counts the attribute's own four header bytes. A size of 0 would never
            // advance the loop, and 1 to 3 would make the payload negative.
            if (size < 4 || size > end - attribute)
                break;
            const char* payload = data + attribute + 4;
            const int payloadSize = size - 4;
            switch (kind) {
            case IFLA_IFNAME:
                name = QString::fromUtf8(payload, int(qstrnlen(payload, uint(payloadSize))));
                if (m_Verbose)
                    LOGD << "IFLA_IFNAME";
                break;
            case IFLA_PERM_ADDRESS:
            case IFLA_ADDRESS:
                if (m_Verbose)
                    LOGD << (kind == IFLA_ADDRESS ? "IFLA_ADDRESS" : "IFLA_PERM_ADDRESS");
                // A shorter address is no MAC address.
                if (payloadSize >= 6) {
                    const QString mac = macText(payload);
                    if (m_Verbose)
                        LOGD << "MAC Address: " << mac;
                    // Only the permanent address is reported, and only if the name came earlier in
                    // the same message. This signal precedes the added or removed signal, which
                    // waits for the end of the attribute walk.
                    if (kind == IFLA_PERM_ADDRESS && !name.isNull() && passes(name))
                        emit notifyMacAddress(name, mac);
                }
                break;
            case IFLA_UNSPEC:
            case IFLA_BROADCAST:
            case IFLA_MTU:
            case IFLA_LINK:
            case IFLA_QDISC:
            case IFLA_STATS:
                if (m_Verbose) {
                    // Indexed by the attribute number, 0 to 7 in this order; a case label above 7
                    // would read past the table.
                    static const char* const names[] = {"IFLA_UNSPEC", "IFLA_ADDRESS", "IFLA_BROADCAST", "IFLA_IFNAME",
                                                        "IFLA_MTU",    "IFLA_LINK",    "IFLA_QDISC",     "IFLA_STATS"};
                    LOGD << names[kind];
                }
                break;
            default:
                break;
            }
            // Attributes are padded to four bytes: a size of 10 moves on by 12.
            attribute += (size + 3) & ~3;
        }
        if (!name.isNull()) {
            if (type == RTM_NEWLINK) {
                if (m_Verbose)
                    LOGD << "Interface Add: " << name;
                if (passes(name))
                    emit notifyDeviceAdded(name);
            } else if (type == RTM_DELLINK) {
                if (m_Verbose)
                    LOGD << "Interface Del: " << name;
                if (passes(name))
                    emit notifyDeviceRemoved(name);
            } else if (m_Verbose) {
                LOGD << "Unhandled NETLINK_ROUTE message";
            }
        }
        // Padding may carry the offset up to three bytes past the end; the remaining size is then
        // negative and the outer loop stops.
        offset += int((length + 3) & ~3u);
    }
}

bool Netlink::setReachabilityTarget(const QString& address)
{
    QHostAddress parsed;
    // Only a plain dotted quad: no host name, no option-like text.
    if (!parsed.setAddress(address) || parsed.protocol() != QAbstractSocket::IPv4Protocol ||
        parsed.toString() != address) {
        LOGE << "Refused reachability target '" << address << "': not an IPv4 address";
        return false;
    }
    QMutexLocker locker(&s_TargetLock);
    s_Target = address;
    return true;
}

QString Netlink::reachabilityTarget()
{
    QMutexLocker locker(&s_TargetLock);
    return s_Target;
}

bool Netlink::isInternetConnected(bool quiet)
{
    // Works on a copy, so the lock is not held while ping runs and a new target applies from the
    // next call.
    const QString target = reachabilityTarget();
    const SafeProcess::ExecutionResult result = SafeProcess::execute(
        QString::fromLatin1(quellmar::c_PingProgram), {"-c", "1", "-W", "10", target}, c_PingTimeoutMs, 0, true);
    if (result.state == SafeProcess::SuccessfulExit)
        return true;
    if (result.state == SafeProcess::ErrorExit && result.exitCode == 1) {
        if (!quiet)
            LOGE << "Failed to ping " << target << " no reply";
        return false;
    }
    // Any end other than a reply or exit code 1 is logged even when quiet is set.
    LOGE << "ping exited with: " << result.exitCode;
    return false;
}

QHostAddress Netlink::getInterfaceIP()
{
    const QHostAddress wifi = firstIpv4Of("wlan0");
    return wifi.isNull() ? getEth0IP() : wifi;
}

QHostAddress Netlink::getEth0IP()
{
    return firstIpv4Of("eth0");
}
