#include "connectivity/Netlink.h"

#include "core/Log.h"
#include "platform/Netlink.h"

#include <QNetworkInterface>
#include <QSocketNotifier>

#include <cerrno>
#include <linux/netlink.h>
#include <sys/socket.h>

namespace {

// A uevent is "action@devpath" and then the NUL-separated KEY=value lines;
// the kernel sends at most one page of them.
const size_t c_EventBufferSize = 8192;
const uint32_t c_UeventGroups = 0xF;

} // namespace

Netlink::Netlink(const QString& deviceName, bool verbose)
    : m_DeviceName(deviceName)
    , m_Verbose(verbose)
{
}

Netlink::~Netlink()
{
    closeSocket();
}

int Netlink::openUevent()
{
    closeSocket();
    quellmar::NetlinkSource& source = quellmar::netlinkSource();
    const int fd = source.socket(NETLINK_KOBJECT_UEVENT);
    if (fd < 0) {
        LOGE << "Failed to create netlink socket";
        return errno ? errno : -1;
    }
    if (source.bind(fd, c_UeventGroups) < 0) {
        const int error = errno ? errno : -1;
        LOGE << "Failed to bind netlink socket";
        source.close(fd);
        return error;
    }
    m_Fd = fd;
    m_Notifier = new QSocketNotifier(m_Fd, QSocketNotifier::Read, this);
    connect(m_Notifier, &QSocketNotifier::activated, this, &Netlink::readEvent);
    return 0;
}

void Netlink::closeSocket()
{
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

void Netlink::readEvent()
{
    QByteArray buffer(int(c_EventBufferSize), '\0');
    const ssize_t received = quellmar::netlinkSource().receive(m_Fd, buffer.data(), c_EventBufferSize, MSG_DONTWAIT);
    if (received <= 0)
        return;
    buffer.truncate(int(received));
    // The header is the first NUL-terminated string.
    const QString header = QString::fromUtf8(buffer.constData(), int(qstrnlen(buffer.constData(), uint(received))));
    const int at = header.indexOf('@');
    if (at <= 0)
        return;
    const QString action = header.left(at);
    const QString devicePath = header.mid(at + 1);
    if (!devicePath.contains(m_DeviceName))
        return;
    if (m_Verbose)
        LOGD << "Netlink " << action << " " << devicePath;
    if (action == QLatin1String("add"))
        emit notifyDeviceAdded(devicePath);
    else if (action == QLatin1String("remove"))
        emit notifyDeviceRemoved(devicePath);
    else if (action == QLatin1String("change"))
        emit notifyDeviceChanged(devicePath);
}

QHostAddress Netlink::getEth0IP()
{
    const QNetworkInterface eth0 = QNetworkInterface::interfaceFromName(QStringLiteral("eth0"));
    if (!eth0.isValid() || !(eth0.flags() & QNetworkInterface::IsUp))
        return QHostAddress();
    for (const QNetworkAddressEntry& entry : eth0.addressEntries()) {
        if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
            return entry.ip();
    }
    return QHostAddress();
}
