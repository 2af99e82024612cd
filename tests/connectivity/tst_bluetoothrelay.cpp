// The Bluetooth icon follows the remembered tag reader and the power state.
#include "LogCapture.h"
#include "connectivity/BluetoothRelayService.h"
#include "graphicsItems/BluetoothIconItem.h"

#include <QSignalSpy>
#include <QTest>

class TestBluetoothRelay : public QObject {
    Q_OBJECT

private slots:
    void iconVisibility_data();
    void iconVisibility();
    void refusalsWithoutAdapter();
};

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

QTEST_MAIN(TestBluetoothRelay)
#include "tst_bluetoothrelay.moc"
