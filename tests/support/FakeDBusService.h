// A fake D-Bus service on a TestBus: the object is moved to a thread of
// its own and registered there under a service name and an object path.
// The code under test calls the bus blocking from its own thread (as
// QDBusInterface::call does, and its introspection when it is made), so a
// fake that lived on the caller's thread could not answer until the call
// timed out. Header only: a test that uses it links Qt5::DBus.
#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>
#include <QString>
#include <QThread>

class FakeDBusService {
public:
    // object: not owned, no parent; it runs on the service's thread until
    // the service goes, then returns to the thread that made the service.
    FakeDBusService(const QString& busAddress, const QString& serviceName, const QString& path, QObject* object)
        : m_Connection(QDBusConnection::connectToBus(busAddress, "fake:" + serviceName))
        , m_ConnectionName("fake:" + serviceName)
        , m_ServiceName(serviceName)
        , m_Object(object)
    {
        // Registered before the move: the signal relay Qt D-Bus makes is a
        // child of the object and moves with it.
        m_Registered = m_Connection.isConnected() &&
            m_Connection.registerObject(path, object,
                                        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                            QDBusConnection::ExportAllProperties);
        m_Thread.setObjectName(m_ConnectionName);
        m_Thread.start();
        object->moveToThread(&m_Thread);
        m_Registered = m_Registered && m_Connection.registerService(serviceName);
    }
    ~FakeDBusService()
    {
        if (m_Connection.isConnected())
            m_Connection.unregisterService(m_ServiceName);
        QDBusConnection::disconnectFromBus(m_ConnectionName);
        // Back to the caller's thread before the thread ends, so that the
        // test can still read what the fake recorded and delete it.
        QThread* home = QThread::currentThread();
        QMetaObject::invokeMethod(
            m_Object, [this, home] { m_Object->moveToThread(home); }, Qt::BlockingQueuedConnection);
        m_Thread.quit();
        m_Thread.wait();
    }
    FakeDBusService(const FakeDBusService&) = delete;
    FakeDBusService& operator=(const FakeDBusService&) = delete;

    bool isRegistered() const { return m_Registered; }
    QDBusConnection connection() const { return m_Connection; }

private:
    QDBusConnection m_Connection;
    QString m_ConnectionName;
    QString m_ServiceName;
    QObject* m_Object;
    QThread m_Thread;
    bool m_Registered = false;
};
