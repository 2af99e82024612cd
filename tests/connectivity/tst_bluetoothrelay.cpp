// The Bluetooth icon follows the remembered tag reader and the power state.
#include "LogCapture.h"
#include "RegistryFixture.h"
#include "connectivity/BluetoothRelayService.h"
#include "graphicsItems/BluetoothIconItem.h"
#include "settings/StringSettingsObject.h"

#include <QSignalSpy>
#include <QTest>

class TestBluetoothRelay : public QObject {
    Q_OBJECT

private slots:
    void iconVisibility_data();
    void iconVisibility();
    void refusalsWithoutAdapter();
    void tagsFromTheReader();
    void longLineKeepsTheLastBytes();
    void readerLostClearsTheTag();
    void unrequestedPairingKeepsTheReader();
    void rememberedReaderComesBack();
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

} // namespace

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
    QCOMPARE(discovered.at(0).at(1).toString(), QStringLiteral("Wand *"));
    QVERIFY(relay.isIconWanted());
}

QTEST_MAIN(TestBluetoothRelay)
#include "tst_bluetoothrelay.moc"
