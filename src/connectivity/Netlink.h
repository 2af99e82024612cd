// Watches the kernel's device events (uevents) for one device name and says
// when such a device is added or removed.
//
// Partial: the uevent watch (add, remove and change) and the address of
// "eth0"; the route messages come with the network-events subsystem.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

class QSocketNotifier;

class Netlink : public QObject {
    Q_OBJECT

public:
    Netlink(const QString& deviceName, bool verbose);
    ~Netlink() override;

    // Opens the uevent socket (groups 0xF) and serves it in the event loop
    // of the calling thread; 0 on success.
    int openUevent();

    // An IPv4 address of "eth0" while it is up and has one, else null.
    static QHostAddress getEth0IP();

signals:
    void notifyDeviceAdded(const QString& devicePath);
    void notifyDeviceRemoved(const QString& devicePath);
    void notifyDeviceChanged(const QString& devicePath);

private:
    void readEvent();
    void closeSocket();

    QString m_DeviceName;
    bool m_Verbose = false;
    int m_Fd = -1;
    QSocketNotifier* m_Notifier = nullptr; // child
};
