// A private D-Bus system bus for one test: a real dbus-daemon started on a
// socket in a temporary directory, with a policy that lets the test own any
// name and call anything. DBUS_SYSTEM_BUS_ADDRESS points at it while the
// object lives, so code that asks for the system bus reaches this one and
// never the machine's; the destructor stops the daemon and restores the
// variable.
//
// Qt keeps QDBusConnection::systemBus() for the whole process from its
// first use, so a test process uses one TestBus for that, made before any
// system-bus call. Fake services (FakeDBusService.h) connect with
// QDBusConnection::connectToBus(bus.address(), name), which works for any
// number of buses in turn.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class TestBus {
public:
    // Starts the daemon and waits (at most startTimeoutMs) for its address.
    explicit TestBus(int startTimeoutMs = 10000);
    ~TestBus();
    TestBus(const TestBus&) = delete;
    TestBus& operator=(const TestBus&) = delete;

    bool isValid() const { return !m_Address.isEmpty(); }
    // The bus address ("unix:path=/tmp/.../system_bus_socket,guid=...").
    QString address() const { return m_Address; }
    // What the daemon printed on standard error, for a failure message.
    QByteArray daemonErrors();

private:
    QTemporaryDir m_Dir;
    QProcess m_Daemon;
    QString m_Address;
    QByteArray m_OldAddress;
    bool m_HadAddress = false;
};
