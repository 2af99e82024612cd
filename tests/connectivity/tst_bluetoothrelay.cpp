// The relay: the Bluetooth icon follows the remembered tag reader and the
// power state; tags come from the reader's stream; the link to the reader is
// made and made again on virtual time; discovery, pairing, the adapter's
// power and alias and the pairing state the link asks for run against
// BlueZ's mock (python3-dbusmock's bluez5 template) on a private system bus.
// The relay's own RFCOMM sockets run on one end of a socket pair each, which
// reads, writes and closes as an RFCOMM link does; their server cannot
// listen here (no Bluetooth sockets), which the relay logs and tries again.
#include "BluezMock.h"
#include "LogCapture.h"
#include "RegistryFixture.h"
#include "TestBus.h"
#include "WaitMarks.h"
#include "connectivity/BluetoothRelayService.h"
#include "connectivity/BluezAdapter.h"
#include "connectivity/SocketRelayLink.h"
#include "graphicsItems/BluetoothIconItem.h"
#include "settings/StringSettingsObject.h"
#include "simboard/SimClock.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <memory>
#include <sys/socket.h>
#include <tuple>
#include <unistd.h>

class TestBluetoothRelay : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void labels_data();
    void labels();
    void discoveryListsWhatTheAdapterFinds();
    void pairingMakesTheReaderAndUnpairingForgetsIt();
    void pairingRefusedByBlueZ();
    void noAdapter();
    void wronglyTypedSignalsFromBlueZ_data();
    void wronglyTypedSignalsFromBlueZ();
    void iconVisibility_data();
    void iconVisibility();
    void refusalsWithoutAdapter();
    void tagsFromTheReader();
    void longLineKeepsTheLastBytes();
    void readerLostClearsTheTag();
    void unrequestedPairingKeepsTheReader();
    void rememberedReaderComesBack();
    void autoConnectsToTheRememberedReader();
    void reconnectAfterTheLinkEnds_data();
    void reconnectAfterTheLinkEnds();
    void readerNoLongerPairedIsNotConnected();
    void readerChangedInTheSettings();
    void oneDownstreamPeerAtATime();
    void peerBytesReachTheReaderOnlyWhenBidirectional();
    void readerOverRfcommSockets();
    void serverThatCannotListenIsTriedAgain();
    void serviceNames_data();
    void serviceNames();
    void serviceRecordAdvertisesASerialPort();
    void adapterAlias_data();
    void adapterAlias();
    void adapterPowerIsFollowed();

private:
    std::unique_ptr<TestBus> m_Bus;
};

namespace {

// One end of a serial link, driven by the test as an RFCOMM socket moves:
// a connect request looks the service up until the reader answers or
// refuses; closing or dropping an open link says disconnected, as an abort
// of one does.
class FakeLink : public RelayLink {
public:
    explicit FakeLink(QBluetoothSocket::SocketState state = QBluetoothSocket::ConnectedState)
        : m_State(state)
    {
    }
    QBluetoothSocket::SocketState state() const override { return m_State; }
    qint64 write(const QByteArray& bytes) override
    {
        written.append(bytes);
        return bytes.size();
    }
    void connectToService(const QBluetoothAddress& address, const QBluetoothUuid& uuid) override
    {
        requests << address;
        services << uuid;
        m_State = QBluetoothSocket::ServiceLookupState;
    }
    void disconnectFromService() override { close(); }
    void abort() override { close(); }
    QString peerName() const override { return m_PeerName; }
    QBluetoothAddress peerAddress() const override { return m_Peer; }

    void setState(QBluetoothSocket::SocketState state) { m_State = state; }
    void setPeer(const QString& name, const QBluetoothAddress& address)
    {
        m_PeerName = name;
        m_Peer = address;
    }
    void feed(const QByteArray& bytes) { emit dataReceived(bytes); }
    // The reader asked for last answers, under its own name.
    void accept(const QString& name)
    {
        m_Peer = requests.last();
        m_PeerName = name;
        m_State = QBluetoothSocket::ConnectedState;
        emit connected();
    }
    void refuse(QBluetoothSocket::SocketError error)
    {
        m_State = QBluetoothSocket::UnconnectedState;
        emit errorOccurred(error);
    }
    // The reader goes away.
    void drop()
    {
        m_State = QBluetoothSocket::UnconnectedState;
        emit disconnected();
    }

    QByteArray written;
    QList<QBluetoothAddress> requests;
    QList<QBluetoothUuid> services;

private:
    void close()
    {
        const bool wasOpen = m_State == QBluetoothSocket::ConnectedState;
        m_State = QBluetoothSocket::UnconnectedState;
        if (wasOpen)
            emit disconnected();
    }

    QBluetoothSocket::SocketState m_State;
    QString m_PeerName;
    QBluetoothAddress m_Peer;
};

void addRelaySettings(RegistryFixture& registry)
{
    for (const char* name : {"BluetoothTag", "RelayUpstreamAddress", "RelayUpstreamName"})
        registry.settings().addSetting(new StringSettingsObject(
            QString::fromLatin1(name), QString(), 0, SettingsObject::TRACKED_BY_NONE, SettingsObject::META_NEVER));
}

QString tag()
{
    return Settings::Instance()->get(QStringLiteral("BluetoothTag")).toString();
}

// The last pairingWorkflowChanged: (active, address, pairing).
using WorkflowEnd = std::tuple<bool, QBluetoothAddress, bool>;
WorkflowEnd workflowEnd(const QSignalSpy& spy)
{
    if (spy.isEmpty())
        return {};
    const QVariantList& last = spy.last();
    return {last.at(0).toBool(), last.at(1).value<QBluetoothAddress>(), last.at(2).toBool()};
}

// A relay on a mock adapter hci0 holding the given devices (address, name),
// those named in paired paired with it already.
struct RelayOnAdapter {
    explicit RelayOnAdapter(TestBus& bus, const QVector<QPair<QString, QString>>& devices,
                            const QStringList& paired = {})
        : bluez(bus.address())
    {
        addRelaySettings(registry);
        serving = bluez.waitUntilServing();
        if (!serving)
            return;
        bluez.mock("AddAdapter", {"hci0", "chute-scanner"});
        for (const auto& device : devices)
            bluez.mock("AddDevice", {"hci0", device.first, device.second});
        for (const QString& address : paired)
            bluez.mock("PairDevice", {"hci0", address, 0x1f00});
        relay.setMessageNotifier([this](bool warning, const QString& title, const QString& text) {
            messages << QStringLiteral("%1|%2|%3").arg(warning ? "warning" : "information", title, text);
        });
    }
    bool ready()
    {
        // Called right after the relay started: BlueZ's answer is still on its way.
        if (!serving || !relay.localDevice())
            return false;
        QSignalSpy adapter(relay.localDevice(), &BluezAdapter::ready);
        return adapter.wait(5000) && relay.localDevice()->isValid();
    }
    RegistryFixture registry;
    BluezMock bluez;
    bool serving = false;
    BluetoothRelayService relay{nullptr};
    QStringList messages;
};

const QString c_Wand = QStringLiteral("00:1A:7D:DA:3F:A2");
const QString c_Spare = QStringLiteral("00:1A:7D:DA:40:01");

// The remembered reader "Wand" (and a spare), paired on the mock adapter
// unless told otherwise, and the relay started with its link, on virtual
// time.
struct ReaderLink {
    explicit ReaderLink(TestBus& bus, bool paired = true)
        : adapter(bus, {{c_Wand, "Wand"}, {c_Spare, "Spare"}}, paired ? QStringList{c_Wand, c_Spare} : QStringList{})
    {
    }
    bool start()
    {
        if (!adapter.serving)
            return false;
        Settings::Instance()->set(QStringLiteral("RelayUpstreamAddress"), c_Wand, false);
        Settings::Instance()->set(QStringLiteral("RelayUpstreamName"), QStringLiteral("Wand"), false);
        relay().setUpstreamLink(&reader);
        relay().initialize();
        return adapter.ready();
    }
    BluetoothRelayService& relay() { return adapter.relay; }
    // Moves virtual time on and lets the timers look at it.
    void passMs(int ms)
    {
        clock.advanceUs(int64_t(ms) * 1000);
        QVERIFY(clockTimersHaveLooked());
    }
    int attempts() const { return reader.requests.size(); }

    quellmar::sim::SimClock clock;
    quellmar::sim::SimClock::Scope scope{clock};
    RelayOnAdapter adapter;
    FakeLink reader{QBluetoothSocket::UnconnectedState};
    LogCapture log;
};

// A stream socket pair: a relay socket adopts one end as an open RFCOMM
// link; the test plays the device on the other, which never blocks.
struct SocketPair {
    SocketPair()
    {
        ok =
            ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0 && ::fcntl(fds[1], F_SETFL, O_NONBLOCK) == 0;
    }
    ~SocketPair()
    {
        if (!adopted && fds[0] >= 0)
            ::close(fds[0]);
        closeDevice();
    }
    bool adoptInto(QBluetoothSocket* socket)
    {
        adopted = socket->setSocketDescriptor(fds[0], QBluetoothServiceInfo::RfcommProtocol,
                                              QBluetoothSocket::ConnectedState);
        return adopted;
    }
    bool send(const QByteArray& bytes) { return ::write(fds[1], bytes.constData(), bytes.size()) == bytes.size(); }
    // Everything the relay wrote to the device so far.
    QByteArray received()
    {
        char buffer[4096];
        ssize_t n;
        while (fds[1] >= 0 && (n = ::read(fds[1], buffer, sizeof buffer)) > 0)
            got.append(buffer, int(n));
        return got;
    }
    // The device goes away.
    void closeDevice()
    {
        if (fds[1] >= 0)
            ::close(fds[1]);
        fds[1] = -1;
    }
    int fds[2] = {-1, -1};
    bool ok = false;
    bool adopted = false;
    QByteArray got;
};
} // namespace

void TestBluetoothRelay::initTestCase()
{
    // Every relay talks to BlueZ on the system bus: this one, never the machine's.
    qRegisterMetaType<QBluetoothSocket::SocketError>();
    m_Bus = std::make_unique<TestBus>();
    QVERIFY2(m_Bus->isValid(), m_Bus->daemonErrors().constData());
}

void TestBluetoothRelay::labels_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("remembered");
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QString>("label");
    const QString address = "00:1A:7D:DA:3F:A2";
    QTest::newRow("named reader") << "Wand-7" << address << false << "BR/EDR"
                                  << "Wand-7 | 3F:A2 | BR/EDR";
    QTest::newRow("unnamed, remembered") << "" << address << true << "" << address + " | 3F:A2 *";
    QTest::newRow("blank name") << "   " << address << false << "connected" << address + " | 3F:A2 | connected";
    QTest::newRow("30 characters") << QString(30, 'w') << address << false << "" << QString(25, 'w') + "... | 3F:A2";
    QTest::newRow("28 characters kept") << QString(28, 'w') << address << false << "" << QString(28, 'w') + " | 3F:A2";
    QTest::newRow("no colons") << "Wand"
                               << "WAND" << false << ""
                               << "Wand | WAND";
}

void TestBluetoothRelay::labels()
{
    QFETCH(QString, name);
    QFETCH(QString, address);
    QFETCH(bool, remembered);
    QFETCH(QString, extra);
    QFETCH(QString, label);
    QCOMPARE(BluetoothRelayService::buildDeviceLabel(name, address, remembered, extra), label);
}

// Each device is listed with its radio kinds: a device class means basic
// rate, an appearance (or no class) low energy.
void TestBluetoothRelay::discoveryListsWhatTheAdapterFinds()
{
    RelayOnAdapter fixture(
        *m_Bus,
        {{"11:22:33:44:55:66", "banana wand"}, {"AA:BB:CC:DD:EE:01", "Apple phone"}, {"AA:BB:CC:DD:EE:02", "Collar"}});
    QVERIFY(fixture.serving);
    const auto setDevice = [&](const QString& address, const char* name, const QVariant& value) {
        fixture.bluez.call(BluezMock::devicePath(address), "org.freedesktop.DBus.Properties", "Set",
                           {"org.bluez.Device1", QString::fromLatin1(name), QVariant::fromValue(QDBusVariant(value))});
    };
    setDevice("11:22:33:44:55:66", "Class", QVariant::fromValue(quint32(0x1f00)));
    setDevice("AA:BB:CC:DD:EE:02", "Class", QVariant::fromValue(quint32(0x240404)));
    setDevice("AA:BB:CC:DD:EE:02", "Appearance", QVariant::fromValue(quint16(0x0c80)));
    BluetoothRelayService& relay = fixture.relay;
    QSignalSpy discovered(&relay, &BluetoothRelayService::deviceDiscovered);
    relay.startDiscovery();
    QVERIFY(fixture.ready());
    QTRY_COMPARE_WITH_TIMEOUT(discovered.count(), 3, 30000);
    QCOMPARE(relay.getKnownDevices(),
             (QVector<QPair<QString, QString>>{{"AA:BB:CC:DD:EE:01", "Apple phone | EE:01 | LE"},
                                               {"11:22:33:44:55:66", "banana wand | 55:66 | BR/EDR"},
                                               {"AA:BB:CC:DD:EE:02", "Collar | EE:02 | BR/EDR+LE"}}));
    // The adapter was made discoverable and is discovering.
    const QString adapter = "/org/bluez/hci0";
    QTRY_VERIFY_WITH_TIMEOUT(fixture.bluez.property(adapter, "org.bluez.Adapter1", "Discovering").toBool(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(fixture.bluez.property(adapter, "org.bluez.Adapter1", "Discoverable").toBool(), 30000);

    // A device that turns up while discovery runs joins the list.
    fixture.bluez.mock("AddDevice", {"hci0", "00:1A:7D:DA:3F:A2", "Wand-7"});
    QTRY_COMPARE_WITH_TIMEOUT(discovered.count(), 4, 30000);
    QCOMPARE(discovered.last().at(0).toString(), QStringLiteral("00:1A:7D:DA:3F:A2"));
    QCOMPARE(discovered.last().at(1).toString(), QStringLiteral("Wand-7 | 3F:A2 | LE"));
    QCOMPARE(discovered.last().at(2).toBool(), false);

    // A second discovery starts from an empty list and reports each device
    // once; the same label again is no news.
    QSignalSpy cleared(&relay, &BluetoothRelayService::devicesCleared);
    relay.startDiscovery();
    QCOMPARE(cleared.count(), 1);
    QCOMPARE(relay.getKnownDevices().size(), 4);
    QCOMPARE(discovered.count(), 8);
}

void TestBluetoothRelay::pairingMakesTheReaderAndUnpairingForgetsIt()
{
    const QString wand = "00:1A:7D:DA:3F:A2";
    RelayOnAdapter fixture(*m_Bus, {{wand, "Wand-7"}});
    QVERIFY(fixture.serving);
    BluetoothRelayService& relay = fixture.relay;
    relay.startDiscovery();
    QVERIFY(fixture.ready());
    QTRY_COMPARE_WITH_TIMEOUT(relay.getKnownDevices().size(), 1, 30000);

    QSignalSpy workflow(&relay, &BluetoothRelayService::pairingWorkflowChanged);
    QSignalSpy remembered(&relay, &BluetoothRelayService::rememberedUpstreamChanged);
    relay.pairDevice(QBluetoothAddress(wand));
    QVERIFY(relay.isWorkflowActive());
    QVERIFY(relay.isWorkflowPairing());
    QCOMPARE(relay.workflowAddress(), QBluetoothAddress(wand));
    QTRY_VERIFY_WITH_TIMEOUT(!relay.isWorkflowActive(), 30000);
    QCOMPARE(fixture.bluez.property(BluezMock::devicePath(wand), "org.bluez.Device1", "Paired").toBool(), true);
    QCOMPARE(fixture.messages, QStringList{"information|Bluetooth Paired|Wand-7 successfully paired."});
    QCOMPARE(relay.getRememberedUpstreamAddress(), QBluetoothAddress(wand));
    QCOMPARE(Settings::Instance()->get("RelayUpstreamAddress").toString(), wand);
    QCOMPARE(Settings::Instance()->get("RelayUpstreamName").toString(), QStringLiteral("Wand-7"));
    QCOMPARE(relay.getKnownDevices().value(0).second, QStringLiteral("Wand-7 | 3F:A2 *"));
    QCOMPARE(workflow.count(), 2);
    QCOMPARE(workflowEnd(workflow), (WorkflowEnd{false, QBluetoothAddress(wand), true}));
    QVERIFY(remembered.last().at(0).toBool());

    // Unpairing the reader forgets it at once, in memory and in the settings.
    relay.unpairDevice(QBluetoothAddress(wand));
    QVERIFY(!relay.isWorkflowPairing());
    QCOMPARE(relay.getRememberedUpstreamAddress(), QBluetoothAddress());
    QCOMPARE(Settings::Instance()->get("RelayUpstreamAddress").toString(), QString());
    QCOMPARE(Settings::Instance()->get("RelayUpstreamName").toString(), QString());
    QCOMPARE(relay.getKnownDevices().value(0).second, QStringLiteral("Wand-7 | 3F:A2"));
    QCOMPARE(remembered.last().at(0).toBool(), false);
    QTRY_VERIFY_WITH_TIMEOUT(!relay.isWorkflowActive(), 30000);
    QCOMPARE(workflowEnd(workflow), (WorkflowEnd{false, QBluetoothAddress(wand), false}));
    // BlueZ no longer holds the device.
    QCOMPARE(fixture.bluez
                 .call(BluezMock::devicePath(wand), "org.freedesktop.DBus.Properties", "Get",
                       {"org.bluez.Device1", "Paired"})
                 .type(),
             QDBusMessage::ErrorMessage);
    QCOMPARE(fixture.messages.size(), 1);
}

void TestBluetoothRelay::pairingRefusedByBlueZ()
{
    const QString wand = "00:1A:7D:DA:3F:A2";
    RelayOnAdapter fixture(*m_Bus, {{wand, "Wand-7"}});
    QVERIFY(fixture.serving);
    BluetoothRelayService& relay = fixture.relay;
    // The wand refuses the PIN.
    fixture.bluez.call(BluezMock::devicePath(wand), "org.freedesktop.DBus.Mock", "AddMethod",
                       {"org.bluez.Device1", "Pair", "", "",
                        "raise dbus.exceptions.DBusException('Authentication Failed', "
                        "name='org.bluez.Error.AuthenticationFailed')"});
    relay.startDiscovery();
    QVERIFY(fixture.ready());
    QTRY_COMPARE_WITH_TIMEOUT(relay.getKnownDevices().size(), 1, 30000);
    QSignalSpy workflow(&relay, &BluetoothRelayService::pairingWorkflowChanged);
    relay.pairDevice(QBluetoothAddress(wand));
    QTRY_VERIFY_WITH_TIMEOUT(!relay.isWorkflowActive(), 30000);
    QCOMPARE(fixture.messages,
             QStringList{"warning|Bluetooth Pairing Failed|Unable to pair with Wand-7. Please confirm the PIN and try "
                         "again.\n\nDetails: Authentication Failed"});
    QCOMPARE(workflowEnd(workflow), (WorkflowEnd{false, QBluetoothAddress(wand), true}));
    QCOMPARE(relay.getRememberedUpstreamAddress(), QBluetoothAddress());
    QCOMPARE(Settings::Instance()->get("RelayUpstreamAddress").toString(), QString());

    // BlueZ gives up without a reason: the box has no details, the log
    // calls it a time-out. The refusal that comes after finds no request.
    LogCapture log;
    relay.pairDevice(QBluetoothAddress(wand));
    relay.handlePairingError(QBluetoothAddress(wand), QString());
    QCOMPARE(fixture.messages.last(),
             QStringLiteral("warning|Bluetooth Pairing Failed|Unable to pair with Wand-7. "
                            "Please confirm the PIN and try again."));
    QVERIFY(
        log.messagesAt(qlog::warning).contains("Pairing failed with Wand-7 due to BlueZ error timeout (" + wand + ")"));
    QVERIFY(!relay.isWorkflowActive());
    QTRY_VERIFY_WITH_TIMEOUT(
        log.messagesAt(qlog::warning).contains("Pairing error received without an active pairing request."), 30000);
    QCOMPARE(fixture.messages.size(), 2);
}

void TestBluetoothRelay::noAdapter()
{
    RegistryFixture registry;
    addRelaySettings(registry);
    BluezMock bluez(m_Bus->address());
    QVERIFY(bluez.waitUntilServing());
    BluetoothRelayService relay(nullptr);
    LogCapture log;
    relay.startDiscovery();
    QTRY_COMPARE_WITH_TIMEOUT(
        log.messagesAt(qlog::warning),
        (QStringList{"No Bluetooth adapters found.", "Cannot start server; no valid local adapter.",
                     "Cannot start discovery; no valid local adapter."}),
        30000);
    QSignalSpy workflow(&relay, &BluetoothRelayService::pairingWorkflowChanged);
    relay.pairDevice(QBluetoothAddress("00:11:22:33:44:55"));
    QCOMPARE(log.messagesAt(qlog::error), QStringList{"No local adapter."});
    QCOMPARE(workflow.count(), 0);
}

// BlueZ's signals with arguments of the wrong D-Bus types are logged once
// and ignored; the adapter keeps following BlueZ and the event loop keeps
// turning.
void TestBluetoothRelay::wronglyTypedSignalsFromBlueZ_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<QString>("logged");
    const QVariant device = QVariant::fromValue(QDBusObjectPath(BluezMock::devicePath(c_Spare)));
    const QString manager = "org.freedesktop.DBus.ObjectManager";
    const QString properties = "org.freedesktop.DBus.Properties";
    // Each signal is checked against its whole signature before any
    // argument is read.
    const QString logged = "D-Bus value signal %1.%2 has the type \"%3\", not \"%4\"; ignored";
    QTest::newRow("InterfacesAdded oa{sv}")
        << "/" << manager << "InterfacesAdded"
        << "oa{sv}" << QVariantList{device, QVariantMap{{"org.bluez.Device1", "Spare"}}}
        << logged.arg(manager, "InterfacesAdded", "oa{sv}", "oa{sa{sv}}");
    QTest::newRow("InterfacesAdded oa{sa{ss}}")
        << "/" << manager << "InterfacesAdded"
        << "oa{sa{ss}}"
        << QVariantList{device,
                        QVariantMap{{"org.bluez.Device1", QVariantMap{{"Address", c_Spare}, {"Name", "Spare"}}}}}
        << logged.arg(manager, "InterfacesAdded", "oa{sa{ss}}", "oa{sa{sv}}");
    QTest::newRow("InterfacesAdded with a text for the path")
        << "/" << manager << "InterfacesAdded"
        << "sa{sa{sv}}"
        << QVariantList{BluezMock::devicePath(c_Spare),
                        QVariantMap{{"org.bluez.Device1", QVariantMap{{"Address", c_Spare}, {"Name", "Spare"}}}}}
        << logged.arg(manager, "InterfacesAdded", "sa{sa{sv}}", "oa{sa{sv}}");
    QTest::newRow("adapter PropertiesChanged sa{ss}as")
        << "/org/bluez/hci0" << properties << "PropertiesChanged"
        << "sa{ss}as" << QVariantList{"org.bluez.Adapter1", QVariantMap{{"Discovering", "no"}}, QStringList()}
        << logged.arg(properties, "PropertiesChanged", "sa{ss}as", "sa{sv}as");
    QTest::newRow("adapter PropertiesChanged ia{sv}as")
        << "/org/bluez/hci0" << properties << "PropertiesChanged"
        << "ia{sv}as" << QVariantList{7, QVariantMap{{"Discovering", false}}, QStringList()}
        << logged.arg(properties, "PropertiesChanged", "ia{sv}as", "sa{sv}as");
}

void TestBluetoothRelay::wronglyTypedSignalsFromBlueZ()
{
    QFETCH(QString, path);
    QFETCH(QString, interface);
    QFETCH(QString, member);
    QFETCH(QString, signature);
    QFETCH(QVariantList, arguments);
    QFETCH(QString, logged);
    RelayOnAdapter fixture(*m_Bus, {{c_Wand, "Wand-7"}});
    QVERIFY(fixture.serving);
    BluetoothRelayService& relay = fixture.relay;
    QSignalSpy discovered(&relay, &BluetoothRelayService::deviceDiscovered);
    relay.startDiscovery();
    QVERIFY(fixture.ready());
    QTRY_COMPARE_WITH_TIMEOUT(discovered.count(), 1, 30000);
    int ticks = 0;
    QTimer heartbeat;
    connect(&heartbeat, &QTimer::timeout, [&ticks] { ++ticks; });
    heartbeat.start(5);
    LogCapture log;
    for (int round = 0; round < 2; ++round) {
        const QDBusMessage sent = fixture.bluez.emitSignal(path, interface, member, signature, arguments);
        QVERIFY2(sent.type() == QDBusMessage::ReplyMessage, qPrintable(sent.errorMessage()));
    }
    // BlueZ's next true report comes after them, and is taken.
    fixture.bluez.mock("AddDevice", {"hci0", c_Spare, "Spare"});
    QTRY_COMPARE_WITH_TIMEOUT(discovered.count(), 2, 30000);
    QCOMPARE(discovered.last().at(0).toString(), c_Spare);
    QCOMPARE(log.count(logged), 1);
    QTRY_VERIFY(ticks > 0);
}

void TestBluetoothRelay::iconVisibility_data()
{
    QTest::addColumn<bool>("remembered");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("shown");
    QTest::newRow("no reader") << false << int(Quellmar::Normal) << false;
    QTest::newRow("reader, scanning") << true << int(Quellmar::Normal) << true;
    QTest::newRow("reader, review") << true << int(Quellmar::Review) << true;
    QTest::newRow("reader, deep power-down") << true << int(Quellmar::DeepPwrDn) << false;
}

void TestBluetoothRelay::iconVisibility()
{
    QFETCH(bool, remembered);
    QFETCH(int, state);
    QFETCH(bool, shown);
    BluetoothIconItem icon;
    icon.setVisible(!shown); // the service decides, whatever it found
    BluetoothRelayService relay(&icon);
    relay.initialize();
    if (remembered)
        relay.setRememberedUpstream(QBluetoothAddress("00:11:22:33:44:55"), "Tag reader");
    relay.handleSystemStateChanged(Quellmar::SystemStateId(state));
    QCOMPARE(icon.isVisible(), shown);

    // Forgetting the reader hides it in every state; without an icon
    // nothing breaks.
    relay.setRememberedUpstream(QBluetoothAddress(), QString());
    QVERIFY(!icon.isVisible());
    BluetoothRelayService bare(nullptr);
    bare.setRememberedUpstream(QBluetoothAddress("00:11:22:33:44:55"), "Tag reader");
    QVERIFY(bare.isIconWanted());
}

void TestBluetoothRelay::refusalsWithoutAdapter()
{
    BluetoothRelayService relay(nullptr);
    QSignalSpy workflow(&relay, &BluetoothRelayService::pairingWorkflowChanged);
    LogCapture log;
    relay.pairDevice(QBluetoothAddress());
    relay.unpairDevice(QBluetoothAddress());
    relay.pairDevice(QBluetoothAddress("00:11:22:33:44:55"));
    QCOMPARE(
        log.messagesAt(qlog::error),
        (QStringList{"No device specified for pairing.", "No device specified for unpairing.", "No local adapter."}));
    QCOMPARE(workflow.count(), 0);
    QCOMPARE(relay.createDialogAction(this, nullptr, Quellmar::Key_F3), nullptr);
}

void TestBluetoothRelay::tagsFromTheReader()
{
    RegistryFixture registry;
    addRelaySettings(registry);
    BluetoothRelayService relay(nullptr);
    FakeLink reader;
    FakeLink peer;
    relay.setUpstreamLink(&reader);
    relay.handleNewDownstream(&peer);
    QStringList shown;
    relay.setTagNotifier([&shown](const QString& text) { shown << text; });

    reader.feed("A123\r\nB4");
    QCOMPARE(tag(), QStringLiteral("A123"));
    QCOMPARE(relay.upstreamLineBuffer(), QByteArray("B4"));
    reader.feed("56\n");
    QCOMPARE(tag(), QStringLiteral("B456"));
    // Blank lines and what follows a NUL byte are no tags.
    reader.feed("  \r\n");
    reader.feed(QByteArray("C7\0junk\n", 8));
    QCOMPARE(tag(), QStringLiteral("C7"));
    QCOMPARE(shown, (QStringList{"A123", "B456", "C7"}));
    // The peer gets every byte as it came.
    QCOMPARE(peer.written, QByteArray("A123\r\nB456\n  \r\nC7\0junk\n", 23));

    // Without a connected peer the bytes are dropped, the tags still taken.
    peer.setState(QBluetoothSocket::UnconnectedState);
    reader.feed("D8\n");
    QCOMPARE(tag(), QStringLiteral("D8"));
    QCOMPARE(peer.written.size(), 23);
}

void TestBluetoothRelay::longLineKeepsTheLastBytes()
{
    RegistryFixture registry;
    addRelaySettings(registry);
    BluetoothRelayService relay(nullptr);
    FakeLink reader;
    FakeLink peer;
    relay.setUpstreamLink(&reader);
    relay.handleNewDownstream(&peer);
    QByteArray noise(300, 'x');
    noise[299] = 'E';
    reader.feed(noise);
    QCOMPARE(relay.upstreamLineBuffer().size(), BluetoothRelayService::c_LineBufferLimit);
    QCOMPARE(relay.upstreamLineBuffer(), noise.right(BluetoothRelayService::c_LineBufferLimit));
    QCOMPARE(peer.written, noise);
    reader.feed("9\n");
    QCOMPARE(tag(), QString::fromLatin1(noise.right(BluetoothRelayService::c_LineBufferLimit)) + "9");
}

void TestBluetoothRelay::readerLostClearsTheTag()
{
    RegistryFixture registry;
    addRelaySettings(registry);
    BluetoothRelayService relay(nullptr);
    relay.setRememberedUpstream(QBluetoothAddress("00:11:22:33:44:55"), "Wand");
    FakeLink reader;
    relay.setUpstreamLink(&reader);
    QSignalSpy lost(&relay, &BluetoothRelayService::upstreamDisconnected);
    reader.feed("F1\nhalf");
    QCOMPARE(tag(), QStringLiteral("F1"));
    reader.drop();
    QCOMPARE(tag(), QString());
    QCOMPARE(relay.upstreamLineBuffer(), QByteArray());
    QCOMPARE(lost.count(), 1);
    QCOMPARE(lost.at(0).at(0).toString(), QStringLiteral("Wand"));
}

void TestBluetoothRelay::unrequestedPairingKeepsTheReader()
{
    RegistryFixture registry;
    addRelaySettings(registry);
    BluetoothRelayService relay(nullptr);
    relay.setRememberedUpstream(QBluetoothAddress("00:11:22:33:44:55"), "Wand");
    QSignalSpy workflow(&relay, &BluetoothRelayService::pairingWorkflowChanged);
    QSignalSpy remembered(&relay, &BluetoothRelayService::rememberedUpstreamChanged);
    // A phone paired from elsewhere.
    relay.handlePairingFinished(QBluetoothAddress("66:77:88:99:AA:BB"), true);
    QCOMPARE(relay.getRememberedUpstreamAddress(), QBluetoothAddress("00:11:22:33:44:55"));
    QCOMPARE(relay.getRememberedUpstreamName(), QStringLiteral("Wand"));
    QCOMPARE(remembered.count(), 0);
    QCOMPARE(workflow.count(), 0);
    QVERIFY(!relay.isWorkflowActive());
}

void TestBluetoothRelay::rememberedReaderComesBack()
{
    RegistryFixture registry;
    addRelaySettings(registry);
    {
        BluetoothRelayService relay(nullptr);
        relay.rememberUpstreamDevice(QBluetoothAddress("00:11:22:33:44:55"), "Wand");
    }
    QCOMPARE(Settings::Instance()->get("RelayUpstreamAddress").toString(), QStringLiteral("00:11:22:33:44:55"));
    BluetoothRelayService relay(nullptr);
    QSignalSpy discovered(&relay, &BluetoothRelayService::deviceDiscovered);
    relay.restoreRememberedUpstream();
    QCOMPARE(relay.getRememberedUpstreamAddress(), QBluetoothAddress("00:11:22:33:44:55"));
    QCOMPARE(relay.getRememberedUpstreamName(), QStringLiteral("Wand"));
    QCOMPARE(discovered.count(), 1);
    QCOMPARE(discovered.at(0).at(1).toString(), QStringLiteral("Wand | 44:55 *"));
    QVERIFY(relay.isIconWanted());
}

void TestBluetoothRelay::autoConnectsToTheRememberedReader()
{
    ReaderLink link(*m_Bus);
    QVERIFY(link.start());
    BluetoothRelayService& relay = link.relay();
    QSignalSpy up(&relay, &BluetoothRelayService::upstreamConnected);
    link.passMs(249);
    QCOMPARE(link.attempts(), 0);
    link.clock.advanceUs(1000);
    QTRY_COMPARE_WITH_TIMEOUT(link.attempts(), 1, 30000);
    QCOMPARE(link.reader.requests.first(), QBluetoothAddress(c_Wand));
    QCOMPARE(link.reader.services.first(), QBluetoothUuid(QBluetoothUuid::SerialPort));
    QVERIFY(link.log.contains("Auto-connecting to Wand (" + c_Wand + ") (SPP UUID)..."));
    // The attempt is watched until it is up; then the reader, under the
    // name it gives, is the remembered one, and nothing is tried again.
    QVERIFY(relay.isReconnectScheduled());
    link.reader.accept("Wand-7");
    QCOMPARE(up.count(), 1);
    QCOMPARE(up.at(0).at(0).toString(), QStringLiteral("Wand-7"));
    QCOMPARE(up.at(0).at(1).value<QBluetoothAddress>(), QBluetoothAddress(c_Wand));
    QVERIFY(!relay.isReconnectScheduled());
    QCOMPARE(relay.getRememberedUpstreamName(), QStringLiteral("Wand-7"));
    QCOMPARE(Settings::Instance()->get("RelayUpstreamName").toString(), QStringLiteral("Wand-7"));
    link.passMs(60000);
    QCOMPARE(link.attempts(), 1);

    // Shutdown closes the link and lets it go: nothing of it comes back.
    relay.shutdown();
    QCOMPARE(link.reader.state(), QBluetoothSocket::UnconnectedState);
    QCOMPARE(relay.upstreamLink(), nullptr);
    link.passMs(60000);
    QCOMPARE(link.attempts(), 1);
}

void TestBluetoothRelay::reconnectAfterTheLinkEnds_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("nextAttemptMs"); // -1: none
    QTest::addColumn<QString>("logged");
    QTest::newRow("reader went away") << "drop" << 2000 << "Upstream disconnected.";
    QTest::newRow("refused") << "refuse" << 5000 << "Upstream error: ServiceNotFoundError";
    QTest::newRow("no answer") << "none" << 5000
                               << "Resetting upstream socket state (ServiceLookupState) before reconnect.";
    QTest::newRow("closed on request") << "close" << -1 << "Disconnecting upstream...";
}

// The first attempt, 250 ms after the start, ends one way or another: the
// next comes after the row's time, then one every 5000 ms while the reader
// does not answer; none after a requested close until a connect request.
void TestBluetoothRelay::reconnectAfterTheLinkEnds()
{
    QFETCH(QString, ending);
    QFETCH(int, nextAttemptMs);
    QFETCH(QString, logged);
    ReaderLink link(*m_Bus);
    QVERIFY(link.start());
    BluetoothRelayService& relay = link.relay();
    link.passMs(BluetoothRelayService::c_AutoConnectDelayMs);
    QTRY_COMPARE_WITH_TIMEOUT(link.attempts(), 1, 30000);
    // A link that came up stays up a while first: the remembered reader,
    // written again on connecting, has its auto-connect look, which finds
    // the link up and leaves it.
    const auto upAWhile = [&] {
        link.reader.accept("Wand");
        link.passMs(BluetoothRelayService::c_AutoConnectDelayMs);
        QCOMPARE(link.attempts(), 1);
    };
    if (ending == "drop") {
        upAWhile();
        link.reader.drop();
    } else if (ending == "refuse") {
        link.reader.refuse(QBluetoothSocket::ServiceNotFoundError);
    } else if (ending == "close") {
        upAWhile();
        relay.disconnectUpstream();
    }
    if (nextAttemptMs < 0) {
        link.passMs(60000);
        QCOMPARE(link.attempts(), 1);
        QVERIFY(!relay.isReconnectScheduled());
        QVERIFY(link.log.contains(logged));
        relay.connectUpstream(QBluetoothAddress(c_Wand));
        QCOMPARE(link.attempts(), 2);
        QVERIFY(!relay.isReconnectSuppressed());
        return;
    }
    link.passMs(nextAttemptMs - 1);
    QCOMPARE(link.attempts(), 1);
    link.clock.advanceUs(1000);
    QTRY_COMPARE_WITH_TIMEOUT(link.attempts(), 2, 30000);
    QVERIFY(link.log.contains("Reconnecting to Wand (" + c_Wand + ") (SPP UUID)..."));
    QVERIFY2(link.log.contains(logged), qPrintable(link.log.all()));
    link.passMs(BluetoothRelayService::c_ReconnectIntervalMs - 1);
    QCOMPARE(link.attempts(), 2);
    link.clock.advanceUs(1000);
    QTRY_COMPARE_WITH_TIMEOUT(link.attempts(), 3, 30000);
    QCOMPARE(link.reader.requests.last(), QBluetoothAddress(c_Wand));
}

void TestBluetoothRelay::readerNoLongerPairedIsNotConnected()
{
    ReaderLink link(*m_Bus, false);
    QVERIFY(link.start());
    BluetoothRelayService& relay = link.relay();
    link.passMs(BluetoothRelayService::c_AutoConnectDelayMs);
    QTRY_VERIFY_WITH_TIMEOUT(link.log.messagesAt(qlog::warning)
                                 .contains("Not attempting Auto-connecting; " + c_Wand + " not currently paired."),
                             30000);
    QVERIFY(relay.isReconnectSuppressed());
    QVERIFY(!relay.isReconnectScheduled());
    link.passMs(60000);
    QCOMPARE(link.attempts(), 0);
    // Asked for, the link is made without a look at the pairing, and the
    // pause ends.
    relay.connectUpstream(QBluetoothAddress(c_Wand));
    QCOMPARE(link.attempts(), 1);
    QVERIFY(!relay.isReconnectSuppressed());
    QVERIFY(link.log.contains("Connecting upstream to " + c_Wand + " (SPP UUID)..."));
}

// Another reader written into the settings from elsewhere is the one the
// next attempt goes to; an emptied address keeps the one in memory.
void TestBluetoothRelay::readerChangedInTheSettings()
{
    ReaderLink link(*m_Bus);
    QVERIFY(link.start());
    BluetoothRelayService& relay = link.relay();
    link.passMs(BluetoothRelayService::c_AutoConnectDelayMs);
    QTRY_COMPARE_WITH_TIMEOUT(link.attempts(), 1, 30000);
    link.reader.refuse(QBluetoothSocket::HostNotFoundError);
    Settings::Instance()->set(QStringLiteral("RelayUpstreamName"), QStringLiteral("Spare"), false);
    Settings::Instance()->set(QStringLiteral("RelayUpstreamAddress"), c_Spare, false);
    QVERIFY(link.log.contains("Reload remembered upstream device from settings."));
    QCOMPARE(relay.getRememberedUpstreamAddress(), QBluetoothAddress(c_Spare));
    link.passMs(BluetoothRelayService::c_AutoConnectDelayMs);
    QTRY_COMPARE_WITH_TIMEOUT(link.attempts(), 2, 30000);
    QCOMPARE(link.reader.requests.last(), QBluetoothAddress(c_Spare));
    QVERIFY(link.log.contains("Auto-connecting to Spare (" + c_Spare + ") (SPP UUID)..."));

    Settings::Instance()->set(QStringLiteral("RelayUpstreamAddress"), QString(), false);
    QCOMPARE(relay.getRememberedUpstreamAddress(), QBluetoothAddress(c_Spare));
}

// The first peer is served until it goes or fails; one that comes meanwhile
// is closed. An error that is none keeps the peer, any other lets it go
// without a disconnect signal; a disconnect is reported.
void TestBluetoothRelay::oneDownstreamPeerAtATime()
{
    RegistryFixture registry;
    addRelaySettings(registry);
    BluetoothRelayService relay(nullptr);
    LogCapture log;
    QSignalSpy peerUp(&relay, &BluetoothRelayService::downstreamConnected);
    QSignalSpy peerGone(&relay, &BluetoothRelayService::downstreamDisconnected);
    QSignalSpy peerFailed(&relay, &BluetoothRelayService::downstreamError);
    FakeLink reader;
    relay.setUpstreamLink(&reader);
    FakeLink phone;
    phone.setPeer("Phone", QBluetoothAddress("AA:BB:CC:00:00:01"));
    FakeLink laptop;
    laptop.setPeer("Laptop", QBluetoothAddress("AA:BB:CC:00:00:02"));

    relay.handleNewDownstream(&phone);
    QCOMPARE(peerUp.count(), 1);
    QCOMPARE(peerUp.at(0).at(0).toString(), QStringLiteral("Phone"));
    QCOMPARE(peerUp.at(0).at(1).value<QBluetoothAddress>(), QBluetoothAddress("AA:BB:CC:00:00:01"));
    QVERIFY(log.contains("Downstream connected from Phone AA:BB:CC:00:00:01"));
    relay.handleNewDownstream(&laptop);
    QCOMPARE(laptop.state(), QBluetoothSocket::UnconnectedState);
    QVERIFY(log.messagesAt(qlog::warning).contains("Extra downstream attempted; closing."));
    QCOMPARE(relay.downstreamLink(), &phone);
    reader.feed("A1\n");
    QCOMPARE(phone.written, QByteArray("A1\n"));
    QCOMPARE(laptop.written, QByteArray());

    emit phone.errorOccurred(QBluetoothSocket::NoSocketError);
    QCOMPARE(relay.downstreamLink(), &phone);
    emit phone.errorOccurred(QBluetoothSocket::RemoteHostClosedError);
    QCOMPARE(relay.downstreamLink(), nullptr);
    QCOMPARE(phone.state(), QBluetoothSocket::UnconnectedState);
    QCOMPARE(peerFailed.count(), 2);
    QCOMPARE(peerGone.count(), 0);
    QVERIFY(log.messagesAt(qlog::error).contains("Downstream error: RemoteHostClosedError"));

    laptop.setState(QBluetoothSocket::ConnectedState);
    relay.handleNewDownstream(&laptop);
    QCOMPARE(relay.downstreamLink(), &laptop);
    laptop.drop();
    QCOMPARE(peerGone.count(), 1);
    QCOMPARE(relay.downstreamLink(), nullptr);
}

void TestBluetoothRelay::peerBytesReachTheReaderOnlyWhenBidirectional()
{
    RegistryFixture registry;
    addRelaySettings(registry);
    BluetoothRelayService relay(nullptr);
    LogCapture log;
    FakeLink reader;
    FakeLink phone;
    relay.setUpstreamLink(&reader);
    relay.handleNewDownstream(&phone);
    QVERIFY(!relay.isBidirectional());
    phone.feed("before");
    QCOMPARE(reader.written, QByteArray());

    // Switched on with the peer connected, its later bytes go up.
    relay.setBidirectional(true);
    QVERIFY(log.contains("Bidirectional relay enabled."));
    phone.feed("ping");
    QCOMPARE(reader.written, QByteArray("ping"));
    QVERIFY(log.contains("Relayed 4 bytes downstream \u2192 upstream"));
    reader.setState(QBluetoothSocket::UnconnectedState);
    phone.feed("lost");
    QCOMPARE(reader.written, QByteArray("ping"));
    QVERIFY(log.contains("Received 4 bytes from downstream; no upstream connected (dropped)."));

    reader.setState(QBluetoothSocket::ConnectedState);
    relay.setBidirectional(false);
    QVERIFY(log.contains("Bidirectional relay disabled."));
    phone.feed("after");
    QCOMPARE(reader.written, QByteArray("ping"));
    // The peer is still served.
    reader.feed("B2\n");
    QCOMPARE(phone.written, QByteArray("B2\n"));
}

// The relay's own link to the reader and a peer's link, both on RFCOMM
// sockets: the reader's lines become tags and reach the peer as they came;
// the reader going away clears the tag and the link is tried again on the
// same socket until the reader is back.
void TestBluetoothRelay::readerOverRfcommSockets()
{
    quellmar::sim::SimClock clock;
    quellmar::sim::SimClock::Scope scope{clock};
    RelayOnAdapter fixture(*m_Bus, {{c_Wand, "Wand"}}, {c_Wand});
    QVERIFY(fixture.serving);
    LogCapture log;
    BluetoothRelayService& relay = fixture.relay;
    QStringList toasts;
    relay.setTagNotifier([&toasts](const QString& text) { toasts << text; });
    Settings::Instance()->set(QStringLiteral("RelayUpstreamAddress"), c_Wand, false);
    Settings::Instance()->set(QStringLiteral("RelayUpstreamName"), QStringLiteral("Wand"), false);
    relay.initialize();
    QVERIFY(fixture.ready());
    auto* link = qobject_cast<SocketRelayLink*>(relay.upstreamLink());
    QVERIFY(link);
    // No socket until the link first connects (Qt Bluetooth's first socket
    // runs a child process): unconnected, it takes nothing.
    QVERIFY(!link->socket());
    QVERIFY(link->findChildren<QBluetoothSocket*>().isEmpty());
    QCOMPARE(link->state(), QBluetoothSocket::UnconnectedState);
    QCOMPARE(link->write("A1\n"), qint64(-1));
    link->abort();
    link->disconnectFromService();
    QVERIFY(link->peerName().isEmpty());
    QSignalSpy up(&relay, &BluetoothRelayService::upstreamConnected);
    QSignalSpy lost(&relay, &BluetoothRelayService::upstreamDisconnected);
    QSignalSpy failed(&relay, &BluetoothRelayService::upstreamError);
    const auto passMs = [&clock](int ms) {
        clock.advanceUs(int64_t(ms) * 1000);
        QVERIFY(clockTimersHaveLooked());
    };

    // The auto-connect asks the socket for the reader's serial port, which
    // no radio here finds.
    passMs(BluetoothRelayService::c_AutoConnectDelayMs);
    QTRY_COMPARE_WITH_TIMEOUT(log.count("Auto-connecting to Wand (" + c_Wand + ") (SPP UUID)..."), 1, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 30000);
    QPointer<QBluetoothSocket> socket = link->socket();
    QVERIFY(socket);
    QCOMPARE(socket->state(), QBluetoothSocket::UnconnectedState);
    QVERIFY(relay.isReconnectScheduled());

    // The reader answers on the socket.
    SocketPair reader;
    QVERIFY(reader.ok);
    QVERIFY(reader.adoptInto(socket));
    QCOMPARE(up.count(), 1);
    QCOMPARE(up.at(0).at(0).toString(), QStringLiteral("Wand"));
    QCOMPARE(up.at(0).at(1).value<QBluetoothAddress>(), QBluetoothAddress(c_Wand));
    QVERIFY(!relay.isReconnectScheduled());
    // The reader, written again on connecting, has its auto-connect look,
    // which finds the link up.
    passMs(BluetoothRelayService::c_AutoConnectDelayMs);
    QCOMPARE(log.count("Auto-connecting to Wand (" + c_Wand + ") (SPP UUID)..."), 1);
    // The reader, written again on connecting, has its auto-connect look,
    // which finds the link up.
    passMs(BluetoothRelayService::c_AutoConnectDelayMs);
    QCOMPARE(log.count("Auto-connecting to Wand (" + c_Wand + ") (SPP UUID)..."), 1);

    SocketPair phone;
    QVERIFY(phone.ok);
    auto* phoneSocket = new QBluetoothSocket(QBluetoothServiceInfo::RfcommProtocol);
    QVERIFY(phone.adoptInto(phoneSocket));
    QPointer<SocketRelayLink> phoneLink = new SocketRelayLink(phoneSocket, &relay);
    QSignalSpy peerFailed(&relay, &BluetoothRelayService::downstreamError);
    relay.handleNewDownstream(phoneLink);
    QCOMPARE(relay.downstreamLink(), phoneLink.data());

    QVERIFY(reader.send("A123\r\nB4"));
    QTRY_COMPARE_WITH_TIMEOUT(tag(), QStringLiteral("A123"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(phone.received(), QByteArray("A123\r\nB4"), 30000);
    QVERIFY(reader.send("56\n"));
    QTRY_COMPARE_WITH_TIMEOUT(tag(), QStringLiteral("B456"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(phone.received(), QByteArray("A123\r\nB456\n"), 30000);
    QCOMPARE(toasts, (QStringList{"A123", "B456"}));
    // The peer's bytes go nowhere while the relay is one-way: once its link
    // has read them, nothing waits to be written to the reader either.
    QSignalSpy fromPhone(phoneLink.data(), &RelayLink::dataReceived);
    QVERIFY(phone.send("ping"));
    QTRY_COMPARE_WITH_TIMEOUT(fromPhone.count(), 1, 30000);
    QCOMPARE(fromPhone.at(0).at(0).toByteArray(), QByteArray("ping"));
    QCOMPARE(socket->bytesToWrite(), qint64(0));
    QCOMPARE(reader.received(), QByteArray());

    // The reader goes away: once, whatever the socket says on the way.
    reader.closeDevice();
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(socket->state(), QBluetoothSocket::UnconnectedState, 30000);
    QCOMPARE(lost.count(), 1);
    QCOMPARE(tag(), QString());
    QCOMPARE(relay.upstreamLineBuffer(), QByteArray());
    QVERIFY(relay.isReconnectScheduled());
    const int failures = failed.count();
    passMs(BluetoothRelayService::c_ReconnectAfterDisconnectMs);
    QTRY_COMPARE_WITH_TIMEOUT(log.count("Reconnecting to Wand (" + c_Wand + ") (SPP UUID)..."), 1, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), failures + 1, 30000);
    passMs(BluetoothRelayService::c_ReconnectIntervalMs);
    QTRY_COMPARE_WITH_TIMEOUT(log.count("Reconnecting to Wand (" + c_Wand + ") (SPP UUID)..."), 2, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), failures + 2, 30000);
    // Whatever the closed socket had still to say has long come through.
    QCOMPARE(lost.count(), 1);

    // Back on the same socket, the link carries tags again.
    SocketPair again;
    QVERIFY(again.ok);
    QVERIFY(again.adoptInto(socket));
    QCOMPARE(up.count(), 2);
    QVERIFY(!relay.isReconnectScheduled());
    QVERIFY(again.send("C7\n"));
    QTRY_COMPARE_WITH_TIMEOUT(tag(), QStringLiteral("C7"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(phone.received(), QByteArray("A123\r\nB456\nC7\n"), 30000);

    // The peer leaving is the socket's error: its link goes.
    phone.closeDevice();
    QTRY_COMPARE_WITH_TIMEOUT(peerFailed.count(), 1, 30000);
    QCOMPARE(relay.downstreamLink(), nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(phoneLink.isNull(), 30000);

    // Shutdown closes the reader's socket and lets it go.
    relay.shutdown();
    QCOMPARE(relay.upstreamLink(), nullptr);
    QVERIFY(socket.isNull());
    QVERIFY(again.received().isEmpty());
    char byte;
    QTRY_COMPARE_WITH_TIMEOUT(::read(again.fds[1], &byte, 1), ssize_t(0), 30000);
}

// Listening fails without Bluetooth sockets: logged, no server, and the
// next start (asked for, or the next initialize) tries again.
void TestBluetoothRelay::serverThatCannotListenIsTriedAgain()
{
    RelayOnAdapter fixture(*m_Bus, {});
    QVERIFY(fixture.serving);
    LogCapture log;
    BluetoothRelayService& relay = fixture.relay;
    relay.initialize();
    QVERIFY(fixture.ready());
    const QString failure = QStringLiteral("Failed to start RFCOMM server (error=%1).");
    QTRY_COMPARE_WITH_TIMEOUT(log.messagesAt(qlog::error).size(), 1, 30000);
    const QString logged = log.messagesAt(qlog::error).constFirst();
    QVERIFY2(logged.startsWith("Failed to start RFCOMM server (error=") && logged.endsWith(").") &&
                 logged != failure.arg(QString()),
             qPrintable(logged));
    QVERIFY(!relay.isServerListening());
    QVERIFY(relay.serviceRecord().attributes().isEmpty());
    // The relay goes on without a server: the adapter is discoverable.
    QTRY_VERIFY_WITH_TIMEOUT(fixture.bluez.property("/org/bluez/hci0", "org.bluez.Adapter1", "Discoverable").toBool(),
                             30000);

    relay.startServer();
    QCOMPARE(log.count(logged), 2);
    QVERIFY(!log.contains("Server already running."));
    relay.shutdown();
    relay.initialize();
    QVERIFY(fixture.ready());
    QTRY_COMPARE_WITH_TIMEOUT(log.count(logged), 3, 30000);
    relay.stopServer();
    QVERIFY(log.contains("Server stopped."));
}

void TestBluetoothRelay::serviceNames_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("name");
    QTest::newRow("short") << "7"
                           << "QYR-0007";
    QTest::newRow("long, blanks around") << "  12345678 "
                                         << "QYR-5678";
    QTest::newRow("four") << "A1B2"
                          << "QYR-A1B2";
    QTest::newRow("none") << ""
                          << "QYR-N/A";
    QTest::newRow("blanks only") << "   "
                                 << "QYR-N/A";
}

void TestBluetoothRelay::serviceNames()
{
    QFETCH(QString, serial);
    QFETCH(QString, name);
    QCOMPARE(BluetoothRelayService::serviceName(serial), name);
}

// What a phone's SDP browse finds: a serial port on the server's channel
// (a 16-bit value), under the scanner's name, with an identity of its own
// at every start.
void TestBluetoothRelay::serviceRecordAdvertisesASerialPort()
{
    using Sequence = QBluetoothServiceInfo::Sequence;
    const QBluetoothServiceInfo record = BluetoothRelayService::buildServiceRecord("QYR-0007", 12);
    const auto uuidOf = [](const QVariant& value) { return value.value<QBluetoothUuid>(); };
    QCOMPARE(record.serviceName(), QStringLiteral("QYR-0007"));
    QCOMPARE(record.serviceDescription(), QStringLiteral("Forwards data from upstream SPP to a connected peer"));
    QCOMPARE(record.serviceProvider(), QStringLiteral("qt-project"));
    QCOMPARE(record.serviceClassUuids(), QList<QBluetoothUuid>{QBluetoothUuid(QBluetoothUuid::SerialPort)});
    const Sequence protocols = record.attribute(QBluetoothServiceInfo::ProtocolDescriptorList).value<Sequence>();
    QCOMPARE(protocols.size(), 2);
    const Sequence l2cap = protocols.at(0).value<Sequence>();
    const Sequence rfcomm = protocols.at(1).value<Sequence>();
    QCOMPARE(l2cap.size(), 1);
    QCOMPARE(uuidOf(l2cap.at(0)), QBluetoothUuid(QBluetoothUuid::L2cap));
    QCOMPARE(rfcomm.size(), 2);
    QCOMPARE(uuidOf(rfcomm.at(0)), QBluetoothUuid(QBluetoothUuid::Rfcomm));
    QCOMPARE(rfcomm.at(1).userType(), int(QMetaType::UShort));
    QCOMPARE(rfcomm.at(1).value<quint16>(), quint16(12));
    QCOMPARE(record.serverChannel(), 12);
    const Sequence browse = record.attribute(QBluetoothServiceInfo::BrowseGroupList).value<Sequence>();
    QCOMPARE(browse.size(), 1);
    QCOMPARE(uuidOf(browse.at(0)), QBluetoothUuid(QBluetoothUuid::PublicBrowseGroup));
    const Sequence profiles = record.attribute(QBluetoothServiceInfo::BluetoothProfileDescriptorList).value<Sequence>();
    QCOMPARE(profiles.size(), 1);
    const Sequence profile = profiles.at(0).value<Sequence>();
    QCOMPARE(profile.size(), 2);
    QCOMPARE(uuidOf(profile.at(0)), QBluetoothUuid(QBluetoothUuid::SerialPort));
    QCOMPARE(profile.at(1).userType(), int(QMetaType::UShort));
    QCOMPARE(profile.at(1).value<quint16>(), quint16(0x0102));
    const QBluetoothUuid id = uuidOf(record.attribute(QBluetoothServiceInfo::ServiceId));
    QVERIFY(!id.isNull());
    QVERIFY(
        uuidOf(BluetoothRelayService::buildServiceRecord("QYR-0007", 12).attribute(QBluetoothServiceInfo::ServiceId)) !=
        id);
}

void TestBluetoothRelay::adapterAlias_data()
{
    QTest::addColumn<QString>("alias");
    QTest::addColumn<bool>("twoAdapters");
    QTest::addColumn<QString>("sent");
    QTest::newRow("one adapter") << "QYR-0007" << false << "QYR-0007";
    QTest::newRow("cut to 248") << QString(300, 'q') << false << QString(248, 'q');
    // The first path asked belongs to another adapter (its address is not
    // ours): it is left alone.
    QTest::newRow("other adapter first") << "QYR-5678" << true << "QYR-5678";
}

// The name other devices see is the local adapter's Alias in BlueZ.
void TestBluetoothRelay::adapterAlias()
{
    QFETCH(QString, alias);
    QFETCH(bool, twoAdapters);
    QFETCH(QString, sent);
    RegistryFixture registry;
    addRelaySettings(registry);
    BluezMock bluez(m_Bus->address());
    QVERIFY(bluez.waitUntilServing());
    // Our adapter hci0 (the first) goes by the name "hci1", so the path of
    // that name, the other adapter's, is the first one tried.
    bluez.mock("AddAdapter", {"hci0", twoAdapters ? "hci1" : "chute-scanner"});
    if (twoAdapters)
        bluez.mock("AddAdapter", {"hci1", "spare-dongle"});
    BluetoothRelayService relay(nullptr);
    LogCapture log;
    relay.initialize();
    QSignalSpy ready(relay.localDevice(), &BluezAdapter::ready);
    QVERIFY(ready.wait(30000));
    relay.updateAdapterAlias(alias);
    QCOMPARE(bluez.property("/org/bluez/hci0", "org.bluez.Adapter1", "Alias").toString(), sent);
    QVERIFY2(log.contains("Bluetooth adapter alias updated to " + sent + " (path /org/bluez/hci0)"),
             qPrintable(log.all()));
    if (twoAdapters)
        QCOMPARE(bluez.property("/org/bluez/hci1", "org.bluez.Adapter1", "Alias").toString(),
                 QStringLiteral("spare-dongle"));
}

// Switched off, the adapter is left alone; switched on again, it is made
// discoverable and the list is looked for afresh. It cannot be made
// undiscoverable.
void TestBluetoothRelay::adapterPowerIsFollowed()
{
    RelayOnAdapter fixture(*m_Bus, {{c_Wand, "Wand"}});
    QVERIFY(fixture.serving);
    LogCapture log;
    BluetoothRelayService& relay = fixture.relay;
    relay.initialize();
    QVERIFY(fixture.ready());
    const QString adapter = "/org/bluez/hci0";
    const auto property = [&](const char* name) {
        return fixture.bluez.property(adapter, "org.bluez.Adapter1", QString::fromLatin1(name)).toBool();
    };
    const auto set = [&](const char* name, bool value) {
        fixture.bluez.call(adapter, "org.freedesktop.DBus.Properties", "Set",
                           {"org.bluez.Adapter1", QString::fromLatin1(name), QVariant::fromValue(QDBusVariant(value))});
    };
    // Read on the system bus connection the relay's Bluetooth stack talks
    // on: BlueZ answers it after whatever that stack asked of it before.
    const auto settledProperty = [&](const char* name) {
        QDBusMessage get =
            QDBusMessage::createMethodCall("org.bluez", adapter, "org.freedesktop.DBus.Properties", "Get");
        get.setArguments({"org.bluez.Adapter1", QString::fromLatin1(name)});
        const QDBusMessage reply = QDBusConnection::systemBus().call(get, QDBus::Block, 5000);
        return !reply.arguments().isEmpty() && reply.arguments().first().value<QDBusVariant>().variant().toBool();
    };
    QTRY_VERIFY_WITH_TIMEOUT(property("Discoverable"), 30000);
    relay.setDiscoverable(false);
    QVERIFY(
        log.messagesAt(qlog::warning).contains("Discoverable mode cannot be disabled; keeping adapter discoverable."));
    QVERIFY(settledProperty("Discoverable"));

    QSignalSpy cleared(&relay, &BluetoothRelayService::devicesCleared);
    set("Discoverable", false);
    set("Powered", false);
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("Adapter host mode changed: HostPoweredOff"), 30000);
    QVERIFY(!settledProperty("Discoverable"));
    QCOMPARE(cleared.count(), 0);

    // Powered again, the adapter is connectable, or discoverable already
    // when the relay's own retry to make it so came first.
    const auto poweredOn = [&] {
        return log.count("Adapter host mode changed: HostConnectable") +
            log.count("Adapter host mode changed: HostDiscoverable");
    };
    const int poweredOnBefore = poweredOn();
    set("Powered", true);
    QTRY_VERIFY_WITH_TIMEOUT(poweredOn() > poweredOnBefore, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(property("Discoverable"), 30000);
    QCOMPARE(cleared.count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(property("Discovering"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(relay.getKnownDevices().size(), 1, 30000);
}

QTEST_MAIN(TestBluetoothRelay)
#include "tst_bluetoothrelay.moc"
