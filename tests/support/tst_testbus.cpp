// The private system bus of the tests: a fake service registered on it
// answers calls made through QDBusConnection::systemBus(), and nothing
// reaches the machine's own bus.
#include "FakeDBusService.h"
#include "TestBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <memory>

namespace {

// A stand-in for systemd-timedated with one call, one property and one
// signal. The fake runs on the service's thread: what the test reads of it
// is atomic.
class FakeTimedate : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.timedate1")
    Q_PROPERTY(bool NTP READ ntp)

public:
    bool ntp() const { return m_Ntp; }
    std::atomic<int> calls{0};
    std::atomic<bool> interactive{true};

public slots:
    void SetNTP(bool use, bool asked)
    {
        m_Ntp = use;
        interactive = asked;
        ++calls;
        emit NTPChanged(use);
    }

signals:
    void NTPChanged(bool use);

private:
    std::atomic<bool> m_Ntp{false};
};

const char* const c_Service = "org.freedesktop.timedate1";
const char* const c_Path = "/org/freedesktop/timedate1";

} // namespace

class TestTestBus : public QObject {
    Q_OBJECT

private slots:
    void fakeServiceAnswersOnTheSystemBus();
    void busGoesWithItsObject();
};

void TestTestBus::fakeServiceAnswersOnTheSystemBus()
{
    TestBus bus;
    QVERIFY2(bus.isValid(), bus.daemonErrors());
    QCOMPARE(qgetenv("DBUS_SYSTEM_BUS_ADDRESS"), bus.address().toUtf8());

    FakeTimedate fake;
    auto service = std::make_unique<FakeDBusService>(bus.address(), c_Service, c_Path, &fake);
    QVERIFY(service->isRegistered());

    // The code under test asks for the system bus and gets the private one:
    // the fake's name is there, which it is on no real bus of this machine.
    QDBusConnection system = QDBusConnection::systemBus();
    QVERIFY(system.isConnected());
    QVERIFY(system.interface()->isServiceRegistered(c_Service).value());
    QCOMPARE(system.interface()->serviceOwner(c_Service).value(), service->connection().baseService());

    QDBusInterface timedate(c_Service, c_Path, c_Service, system);
    QVERIFY(timedate.isValid());
    QSignalSpy changed(&timedate, SIGNAL(NTPChanged(bool)));
    const QDBusMessage reply = timedate.call("SetNTP", true, false);
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(fake.calls.load(), 1);
    QCOMPARE(fake.interactive.load(), false);
    QCOMPARE(timedate.property("NTP").toBool(), true);
    QVERIFY(changed.wait(30000));
    QCOMPARE(changed.at(0).at(0).toBool(), true);

    // A service the bus does not have is an error, not a hang.
    QDBusInterface missing("org.freedesktop.hostname1", "/org/freedesktop/hostname1", "org.freedesktop.hostname1",
                           system);
    const QDBusMessage error = missing.call("SetHostname", "x", false);
    QCOMPARE(error.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(error.errorName(), QString("org.freedesktop.DBus.Error.ServiceUnknown"));

    // The fake's name goes with it.
    service.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!system.interface()->isServiceRegistered(c_Service).value(), 30000);
    QCOMPARE(fake.thread(), QThread::currentThread());
}

// The daemon stops with the helper, and the variable is what it was.
void TestTestBus::busGoesWithItsObject()
{
    const bool hadAddress = qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS");
    const QByteArray oldAddress = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    QString address;
    {
        TestBus bus;
        QVERIFY2(bus.isValid(), bus.daemonErrors());
        address = bus.address();
        QDBusConnection probe = QDBusConnection::connectToBus(address, "probe-1");
        QVERIFY(probe.isConnected());
        QDBusConnection::disconnectFromBus("probe-1");
        // A second bus at the same time is a separate one.
        TestBus other;
        QVERIFY(other.isValid());
        QVERIFY(other.address() != address);
    }
    QCOMPARE(qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS"), hadAddress);
    QCOMPARE(qgetenv("DBUS_SYSTEM_BUS_ADDRESS"), oldAddress);
    QDBusConnection late = QDBusConnection::connectToBus(address, "probe-2");
    QVERIFY(!late.isConnected());
    QDBusConnection::disconnectFromBus("probe-2");
}

QTEST_GUILESS_MAIN(TestTestBus)
#include "tst_testbus.moc"
