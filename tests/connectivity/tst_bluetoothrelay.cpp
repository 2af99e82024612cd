// The relay: the Bluetooth icon follows the remembered tag reader and the
// power state; tags come from the reader's stream; discovery and pairing run
// against BlueZ's mock (python3-dbusmock's bluez5 template) on a private
// system bus.
#include "BluezMock.h"
#include "LogCapture.h"
#include "RegistryFixture.h"
#include "TestBus.h"
#include "connectivity/BluetoothRelayService.h"
#include "connectivity/BluezAdapter.h"
#include "graphicsItems/BluetoothIconItem.h"
#include "settings/StringSettingsObject.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <tuple>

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
    void iconVisibility_data();
    void iconVisibility();
    void refusalsWithoutAdapter();
    void tagsFromTheReader();
    void longLineKeepsTheLastBytes();
    void readerLostClearsTheTag();
    void unrequestedPairingKeepsTheReader();
    void rememberedReaderComesBack();

private:
    std::unique_ptr<TestBus> m_Bus;
};

namespace {

// One end of a serial link, fed by the test.
class FakeLink : public RelayLink {
public:
    using RelayLink::RelayLink;
    bool isConnected() const override { return connected; }
    qint64 write(const QByteArray& bytes) override
    {
        written.append(bytes);
        return bytes.size();
    }
    void feed(const QByteArray& bytes) { emit dataReceived(bytes); }
    void drop() { emit disconnected(); }
    bool connected = true;
    QByteArray written;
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

// A relay on a mock adapter hci0 holding the given devices (address, name).
struct RelayOnAdapter {
    explicit RelayOnAdapter(TestBus& bus, const QVector<QPair<QString, QString>>& devices)
        : bluez(bus.address())
    {
        addRelaySettings(registry);
        serving = bluez.waitUntilServing();
        if (!serving)
            return;
        bluez.mock("AddAdapter", {"hci0", "chute-scanner"});
        for (const auto& device : devices)
            bluez.mock("AddDevice", {"hci0", device.first, device.second});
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

} // namespace

void TestBluetoothRelay::initTestCase()
{
    // Every relay talks to BlueZ on the system bus: this one, never the machine's.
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

void TestBluetoothRelay::discoveryListsWhatTheAdapterFinds()
{
    RelayOnAdapter fixture(*m_Bus, {{"11:22:33:44:55:66", "banana wand"}, {"AA:BB:CC:DD:EE:01", "Apple phone"}});
    QVERIFY(fixture.serving);
    BluetoothRelayService& relay = fixture.relay;
    QSignalSpy discovered(&relay, &BluetoothRelayService::deviceDiscovered);
    relay.startDiscovery();
    QVERIFY(fixture.ready());
    QTRY_COMPARE_WITH_TIMEOUT(discovered.count(), 2, 5000);
    QCOMPARE(relay.getKnownDevices(),
             (QVector<QPair<QString, QString>>{{"AA:BB:CC:DD:EE:01", "Apple phone | EE:01"},
                                               {"11:22:33:44:55:66", "banana wand | 55:66"}}));
    // The adapter was made discoverable and is discovering.
    const QString adapter = "/org/bluez/hci0";
    QTRY_VERIFY_WITH_TIMEOUT(fixture.bluez.property(adapter, "org.bluez.Adapter1", "Discovering").toBool(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(fixture.bluez.property(adapter, "org.bluez.Adapter1", "Discoverable").toBool(), 5000);

    // A device that turns up while discovery runs joins the list.
    fixture.bluez.mock("AddDevice", {"hci0", "00:1A:7D:DA:3F:A2", "Wand-7"});
    QTRY_COMPARE_WITH_TIMEOUT(discovered.count(), 3, 5000);
    QCOMPARE(discovered.last().at(0).toString(), QStringLiteral("00:1A:7D:DA:3F:A2"));
    QCOMPARE(discovered.last().at(1).toString(), QStringLiteral("Wand-7 | 3F:A2"));
    QCOMPARE(discovered.last().at(2).toBool(), false);

    // A second discovery starts from an empty list and reports each device
    // once; the same label again is no news.
    QSignalSpy cleared(&relay, &BluetoothRelayService::devicesCleared);
    relay.startDiscovery();
    QCOMPARE(cleared.count(), 1);
    QCOMPARE(relay.getKnownDevices().size(), 3);
    QCOMPARE(discovered.count(), 6);
}

void TestBluetoothRelay::pairingMakesTheReaderAndUnpairingForgetsIt()
{
    const QString wand = "00:1A:7D:DA:3F:A2";
    RelayOnAdapter fixture(*m_Bus, {{wand, "Wand-7"}});
    QVERIFY(fixture.serving);
    BluetoothRelayService& relay = fixture.relay;
    relay.startDiscovery();
    QVERIFY(fixture.ready());
    QTRY_COMPARE_WITH_TIMEOUT(relay.getKnownDevices().size(), 1, 5000);

    QSignalSpy workflow(&relay, &BluetoothRelayService::pairingWorkflowChanged);
    QSignalSpy remembered(&relay, &BluetoothRelayService::rememberedUpstreamChanged);
    relay.pairDevice(QBluetoothAddress(wand));
    QVERIFY(relay.isWorkflowActive());
    QVERIFY(relay.isWorkflowPairing());
    QCOMPARE(relay.workflowAddress(), QBluetoothAddress(wand));
    QTRY_VERIFY_WITH_TIMEOUT(!relay.isWorkflowActive(), 5000);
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
    QTRY_VERIFY_WITH_TIMEOUT(!relay.isWorkflowActive(), 5000);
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
    QTRY_COMPARE_WITH_TIMEOUT(relay.getKnownDevices().size(), 1, 5000);
    QSignalSpy workflow(&relay, &BluetoothRelayService::pairingWorkflowChanged);
    relay.pairDevice(QBluetoothAddress(wand));
    QTRY_VERIFY_WITH_TIMEOUT(!relay.isWorkflowActive(), 5000);
    QCOMPARE(fixture.messages,
             QStringList{"warning|Bluetooth Pairing Failed|Unable to pair with Wand-7. Please confirm the PIN and try "
                         "again.\n\nDetails: Authentication Failed"});
    QCOMPARE(workflowEnd(workflow), (WorkflowEnd{false, QBluetoothAddress(wand), true}));
    QCOMPARE(relay.getRememberedUpstreamAddress(), QBluetoothAddress());
    QCOMPARE(Settings::Instance()->get("RelayUpstreamAddress").toString(), QString());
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
        (QStringList{"No Bluetooth adapters found.", "Cannot start discovery; no valid local adapter."}), 5000);
    QSignalSpy workflow(&relay, &BluetoothRelayService::pairingWorkflowChanged);
    relay.pairDevice(QBluetoothAddress("00:11:22:33:44:55"));
    QCOMPARE(log.messagesAt(qlog::error), QStringList{"No local adapter."});
    QCOMPARE(workflow.count(), 0);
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
    relay.setDownstreamLink(&peer);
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
    peer.connected = false;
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
    relay.setDownstreamLink(&peer);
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

QTEST_MAIN(TestBluetoothRelay)
#include "tst_bluetoothrelay.moc"
