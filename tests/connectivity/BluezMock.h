// BlueZ for tests: python3-dbusmock's bluez5 template on the test's private
// system bus, driven through its mock interface from a connection of its own.
#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QTest>

class BluezMock {
public:
    explicit BluezMock(const QString& busAddress)
        : m_Control(QDBusConnection::connectToBus(busAddress, QStringLiteral("bluez-mock-control")))
    {
        m_Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_Process.start(QStringLiteral("/usr/bin/python3"), {"-m", "dbusmock", "--system", "--template", "bluez5"});
    }
    ~BluezMock()
    {
        m_Process.terminate();
        if (!m_Process.waitForFinished(5000))
            m_Process.kill();
        m_Process.waitForFinished(5000);
        QDBusConnection::disconnectFromBus(QStringLiteral("bluez-mock-control"));
    }
    // Until the mock holds its name on the bus, or has ended without.
    bool waitUntilServing()
    {
        const auto serving = [this] {
            return m_Control.interface()->isServiceRegistered(QStringLiteral("org.bluez")).value();
        };
        (void)QTest::qWaitFor([&] { return serving() || m_Process.state() == QProcess::NotRunning; }, 10000);
        return serving();
    }
    QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall("org.bluez", path, interface, method);
        message.setArguments(arguments);
        return m_Control.call(message, QDBus::Block, 5000);
    }
    QDBusMessage mock(const QString& method, const QVariantList& arguments)
    {
        return call("/", "org.bluez.Mock", method, arguments);
    }
    // BlueZ sends this signal from the object, its arguments marshalled to
    // the signature as given: the wrong types a faulty BlueZ could send.
    QDBusMessage emitSignal(const QString& path, const QString& interface, const QString& name,
                            const QString& signature, const QVariantList& arguments)
    {
        return call(path, "org.freedesktop.DBus.Mock", "EmitSignal",
                    {interface, name, signature, QVariant::fromValue(arguments)});
    }
    QVariant property(const QString& path, const QString& interface, const QString& name)
    {
        const QDBusMessage reply = call(path, "org.freedesktop.DBus.Properties", "Get", {interface, name});
        return reply.arguments().isEmpty() ? QVariant() : reply.arguments().first().value<QDBusVariant>().variant();
    }
    static QString devicePath(const QString& address)
    {
        return "/org/bluez/hci0/dev_" + QString(address).replace(':', '_');
    }

    QDBusConnection& control() { return m_Control; }

private:
    QDBusConnection m_Control;
    QProcess m_Process;
};
