// The Bluetooth relay's page: the list of readers, the lock while the relay
// pairs or unpairs, and the one action that opens it.
#include "OutsideText.h"
#include "RegistryFixture.h"
#include "connectivity/BluetoothRelayService.h"
#include "input/BaseComboBox.h"
#include "widgets/KeypadButtons.h"
#include "wireless/BluetoothRelayDialog.h"
#include "wireless/RelayDialogAction.h"

#include <QAction>
#include <QLabel>
#include <QTest>

class TestBluetoothRelayPage : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void listFollowsTheRelay();
    void lockedWhileThePairingRuns();
    void aReadersNameIsShownAsText();
    void oneActionOnePage();
    void scanWithoutAnAdapterSaysSo();

private:
    std::unique_ptr<RegistryFixture> m_Registry;
};

void TestBluetoothRelayPage::init()
{
    m_Registry = std::make_unique<RegistryFixture>();
}

void TestBluetoothRelayPage::cleanup()
{
    m_Registry.reset();
}

void TestBluetoothRelayPage::listFollowsTheRelay()
{
    BluetoothRelayService relay(nullptr);
    BluetoothRelayDialog page(&relay, nullptr);
    BaseComboBox* list = page.deviceList();
    QCOMPARE(list->count(), 0);
    QVERIFY(!list->isEnabled());

    emit relay.deviceDiscovered("00:11:22:33:44:55", "Wand", false);
    emit relay.deviceDiscovered("66:77:88:99:AA:BB", "Phone", false);
    QCOMPARE(list->count(), 2);
    QVERIFY(list->isEnabled());
    QCOMPARE(list->currentText(), QStringLiteral("Wand"));
    // A device heard again keeps its row with its new name.
    emit relay.deviceDiscovered("66:77:88:99:AA:BB", "Phone 2", true);
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->currentText(), QStringLiteral("Phone 2"));
    emit relay.suggestedSelection(QBluetoothAddress("00:11:22:33:44:55"));
    QCOMPARE(list->currentText(), QStringLiteral("Wand"));

    emit relay.devicesCleared();
    QCOMPARE(list->count(), 0);
    QVERIFY(!list->isEnabled());
}

void TestBluetoothRelayPage::lockedWhileThePairingRuns()
{
    BluetoothRelayService relay(nullptr);
    BluetoothRelayDialog page(&relay, nullptr);
    page.show();
    emit relay.deviceDiscovered("00:11:22:33:44:55", "Wand", true);
    QVERIFY(page.scanButton()->isEnabled());
    QVERIFY(page.pairButton()->isEnabled());

    emit relay.pairingWorkflowChanged(true, QBluetoothAddress("00:11:22:33:44:55"), true);
    QVERIFY(!page.scanButton()->isEnabled());
    QVERIFY(!page.deviceList()->isEnabled());
    QVERIFY(!page.pairButton()->isEnabled());
    QVERIFY(!page.unpairButton()->isEnabled());
    QVERIFY(page.statusLabel()->isVisible());
    QCOMPARE(page.statusLabel()->text(), QStringLiteral("Pairing with Wand..."));
    // Neither Back nor closing leaves the page.
    page.reject();
    QVERIFY(page.isVisible());
    page.close();
    QVERIFY(page.isVisible());

    emit relay.pairingWorkflowChanged(false, QBluetoothAddress("00:11:22:33:44:55"), true);
    QVERIFY(page.scanButton()->isEnabled());
    QVERIFY(page.deviceList()->isEnabled());
    QVERIFY(page.pairButton()->isEnabled());
    QVERIFY(!page.statusLabel()->isVisible());
    page.reject();
    QVERIFY(!page.isVisible());
}

// A reader in radio range names itself with markup: the list and the line
// the page shows while it pairs name it as its characters.
void TestBluetoothRelayPage::aReadersNameIsShownAsText()
{
    for (const QString& markup : OutsideText::c_Markups) {
        BluetoothRelayService relay(nullptr);
        BluetoothRelayDialog page(&relay, nullptr);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        emit relay.deviceDiscovered("00:11:22:33:44:55", markup, true);
        QCOMPARE(page.deviceList()->currentText(), markup);
        emit relay.pairingWorkflowChanged(true, QBluetoothAddress("00:11:22:33:44:55"), true);
        QCOMPARE(OutsideText::misread(&page, markup), QString());
        emit relay.pairingWorkflowChanged(false, QBluetoothAddress("00:11:22:33:44:55"), true);
    }
}

void TestBluetoothRelayPage::oneActionOnePage()
{
    BluetoothRelayService relay(nullptr);
    QWidget window;
    RelayDialogAction::install(&relay);
    QObject bar;
    QAction* first = relay.createDialogAction(&bar, &window, Quellmar::Key_F2);
    QVERIFY(first);
    QCOMPARE(relay.createDialogAction(&bar, &window, Quellmar::Key_F2), first);
    QCOMPARE(first->text(), QStringLiteral("Bluetooth Relay"));
    // Asked by another bar, the old action goes and the new bar holds one.
    QObject other;
    QAction* second = relay.createDialogAction(&other, &window, Quellmar::Key_F2);
    QVERIFY(second);
    QCOMPARE(second->parent(), &other);
    QWidget* page = relay.ensureRelayDialog(&window);
    QVERIFY(qobject_cast<BluetoothRelayDialog*>(page));
    QCOMPARE(relay.ensureRelayDialog(&window), page);
}

void TestBluetoothRelayPage::scanWithoutAnAdapterSaysSo()
{
    // The test's system bus has no BlueZ: the adapter answers that there is
    // none, and the scan the operator asked for says why nothing comes.
    BluetoothRelayService relay(nullptr);
    BluetoothRelayDialog page(&relay, nullptr);
    QVERIFY(!page.statusLabel()->isVisibleTo(&page));
    page.scanButton()->click();
    QTRY_COMPARE(page.statusLabel()->text(),
                 QStringLiteral("No Bluetooth adapter was found, so the scan cannot start."));
    QVERIFY(page.statusLabel()->isVisibleTo(&page));
    QCOMPARE(page.deviceList()->count(), 0);
}

QTEST_MAIN(TestBluetoothRelayPage)
#include "tst_bluetoothrelaypage.moc"
