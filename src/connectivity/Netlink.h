// Watches one kernel netlink socket for one device name and turns its
// messages into signals: the device-event (uevent) socket reports add,
// remove, bind, unbind and change; the route socket reports links added or
// changed (RTM_NEWLINK), removed, and their permanent hardware address.
// A null name lets every device pass; otherwise a device passes when its
// path or interface name contains the name.
//
// The static helpers give the stream's local address (Wi-Fi, else wired)
// and the blocking reachability ping of a configurable IPv4 address.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

class QSocketNotifier;

class Netlink : public QObject {
    Q_OBJECT

public:
    static const QString c_DefaultReachabilityTarget; // "8.8.8.8"

    Netlink(const QString& deviceName, bool verbose);
    ~Netlink() override;

    void setVerbose(bool verbose) { m_Verbose = verbose; }
    // Each opens its socket and serves it in the event loop of the calling
    // thread; 0 on success, a negative error number otherwise. A second
    // open replaces the socket held.
    int openRoute();
    int openUevent();

    // Pings the reachability target once (the ping program below the root, at
    // most 11 s); blocks, so only worker threads call it.
    static bool isInternetConnected(bool quiet);
    // The target must be a dotted-decimal IPv4 address; anything else is
    // refused and the target stays as it was.
    static bool setReachabilityTarget(const QString& address);
    static QString reachabilityTarget();
    // The first IPv4 address of "wlan0" while it is up, else getEth0IP().
    static QHostAddress getInterfaceIP();
    // The first IPv4 address of "eth0" while it is up, else null.
    static QHostAddress getEth0IP();

signals:
    void notifyDeviceAdded(const QString& device);
    void notifyDeviceRemoved(const QString& device);
    void notifyDeviceBound(const QString& device);
    void notifyDeviceUnbound(const QString& device);
    void notifyDeviceChanged(const QString& device);
    void notifyMacAddress(const QString& interface, const QString& macAddress);

private slots:
    void netlinkUeventDataAvailable();
    void netlinkRouteDataAvailable();

private:
    int openSocket(int protocol, quint32 groups, const char* createError, const char* bindError);
    void closeSocket();
    bool passes(const QString& device) const;
    void handleRouteDatagram(const QByteArray& datagram);

    bool m_Verbose = false;
    QString m_DeviceName;
    int m_Fd = -1;
    QSocketNotifier* m_Notifier = nullptr; // child
};
