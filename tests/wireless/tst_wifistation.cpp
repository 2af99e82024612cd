// The station panel and its automatic join, over the real Wi-Fi manager and
// the fake daemon on a private system bus: what the operator sees per kind
// of network, joining by hand, a rejected passphrase, and the join by name
// that the AI set-up wizard and the phone-app workflow use.
#include "LogCapture.h"
#include "OutsideText.h"
#include "RegistryFixture.h"
#include "TestBus.h"
#include "WifiDaemonFixture.h"

#include "input/BaseLineEdit.h"
#include "widgets/KeypadButtons.h"
#include "widgets/KeypadWidgets.h"
#include "wireless/SsidComboBox.h"
#include "wireless/WifiForgetDialog.h"
#include "wireless/WifiSettingsDialog.h"
#include "wireless/WifiStationWidget.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

namespace {

// Builds one access-point entry with the keys the fake daemon's scan results use. The signal is
// the only reading a caller can vary; the rest is fixed, since the tests here don't depend on it.
QVariantMap bss(const QString& bssid, int signal = -50)
{
    return {{"Bssid", bssid}, {"Frequency", 2412}, {"SignalDbm", signal}, {"Flags", "[ESS]"}};
}

// Builds one scan entry. A saved network needs both known set to true and the id of its saved
// record, as Barn has with 1; the defaults describe a network without a record, with id -1.
QVariantMap network(const QString& ssid, const QString& security, bool known = false, int id = -1)
{
    // The last part of the Bssid is the length of the name: 4 for Barn, 6 for Office, 5 for both
    // Guest and Truck. Tests therefore tell networks apart by Ssid, not by Bssid.
    return {{"Ssid", ssid},
            {"Known", known},
            {"SavedNetworkId", id},
            {"Security", security},
            {"Bsss", QVariant::fromValue(QVariantMapList{bss("02:00:00:00:00:" + QString::number(ssid.size()))})}};
}

} // namespace

// One private bus serves the whole run, while the registry, the daemon with its manager, and the
// panel are rebuilt around each test and each data row. Tests may therefore change the daemon's
// networks or join outcome without restoring them. Most follow one pattern: prepare the daemon,
// create the panel, put spies in place, act, then compare the panel with the calls the daemon
// recorded.
class TestWifiStation : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void whatTheOperatorSees_data();
    void whatTheOperatorSees();
    void aNetworksTextsAreShownAsText_data();
    void aNetworksTextsAreShownAsText();
    void joinByHandAndLeave();
    void rejectedPassphraseAsksAgain();
    void hiddenNetworkByHand();
    void listFollowsTheScans();
    void forgettingTheJoinedNetworkShowsWhatTheManagerKnows();
    void autoJoinHeardNetwork();
    void autoJoinNeverHeardTriesHidden();
    void autoJoinSavedNetworkUsesStoredCredentials();
    void autoJoinRefusals();
    void scrollingNeverJoinsAnotherNetwork();
    void followsTheGuiLock();
    void withoutManager();

private:
    // One scan result delivered to the manager (and so to the panel).
    bool scan(WifiDaemonFixture& wifi);
    // The returned pointer is borrowed from m_Panel: it lasts until cleanup() or the next call to
    // panel(), whichever comes first.
    WifiStationWidget* panel(WifiStationWidget::Options options = WifiStationWidget::ShowIpAddress);
    // A failed check in here returns from select() only. The failure is recorded, but the calling
    // test runs on with the old selection, so later failures in the same test may just be its
    // consequences.
    void select(WifiStationWidget* panel, const QString& ssid);

    // Members are destroyed in reverse order of declaration, so the panel goes before the manager
    // it uses and the bus goes last. Keep new members in an order that preserves this.
    std::unique_ptr<TestBus> m_Bus;
    std::unique_ptr<RegistryFixture> m_Registry;
    std::unique_ptr<WifiDaemonFixture> m_Wifi;
    std::unique_ptr<WifiStationWidget> m_Panel;
};

void TestWifiStation::initTestCase()
{
    // Starting the bus once is enough, because each test gets a new daemon and manager on it. If
    // it does not come up, its own error output becomes the failure message, and QTest runs none
    // of the tests.
    m_Bus = std::make_unique<TestBus>();
    QVERIFY2(m_Bus->isValid(), m_Bus->daemonErrors().constData());
}

void TestWifiStation::init()
{
    // The registry exists before the manager and the panel are built, and cleanup() removes it
    // after them.
    m_Registry = std::make_unique<RegistryFixture>();
    m_Wifi = std::make_unique<WifiDaemonFixture>(m_Bus->address());
    QVERIFY(m_Wifi->isValid());
    // The common starting point: one saved network, one secured, one open and one of a kind the
    // panel refuses. With the "(hidden)" entry that makes the 5 list entries many tests wait for.
    m_Wifi->daemon.setScanResults({network("Barn", "wpa-psk", true, 1), network("Office", "wpa-psk"),
                                   network("Guest", "open"), network("Truck", "sae")});
    // Must agree with the scan entry above: Barn has record 1 in both. The scan entry marks the
    // network as known, while this list says what there is to forget.
    m_Wifi->daemon.setSavedNetworks({{{"Ssid", "Barn"}, {"Id", 1}}});
    QVERIFY(m_Wifi->waitReady());
    QVERIFY(m_Wifi->manager->setState(WifiCommon::Station));
    // The manager locks the GUI while it changes mode. Waiting for the release keeps a panel made
    // with DisableOnGuiLock from starting out disabled.
    QTRY_VERIFY(!m_Wifi->manager->isGuiLocked());
}

void TestWifiStation::cleanup()
{
    // The reverse of init(): the panel goes while its manager still exists, and the manager while
    // the registry still does. QTest calls this after a failed test too, so nothing carries over.
    m_Panel.reset();
    m_Wifi.reset();
    m_Registry.reset();
}

bool TestWifiStation::scan(WifiDaemonFixture& wifi)
{
    // The spy must exist before the daemon emits, or a quick result would be missed.
    QSignalSpy results(wifi.manager.get(), &WifiManager::newScanResults);
    wifi.daemon.emitDaemonSignal("ScanResultsReady", {});
    // wait() only notices signals that arrive while it waits. The count covers a result that came
    // in before it started, which would otherwise look like a time-out after 10 seconds.
    return results.wait(10000) || results.count() > 0;
}

WifiStationWidget* TestWifiStation::panel(WifiStationWidget::Options options)
{
    // The panel takes no manager as an argument; it finds the one registered with
    // ConnectivityServices, so init() must have run first.
    m_Panel = std::make_unique<WifiStationWidget>(options, nullptr);
    return m_Panel.get();
}

void TestWifiStation::select(WifiStationWidget* panel, const QString& ssid)
{
    // Exact matching matters because some tests use markup as a network name, and a partial or
    // pattern match could pick another entry.
    const int index = panel->ssidBox()->findText(ssid, Qt::MatchExactly | Qt::MatchCaseSensitive);
    QVERIFY2(index >= 0, qPrintable(ssid));
    // QComboBox reports no change when it is set to the index it already has. A test that needs
    // the panel to react must select another entry first.
    panel->ssidBox()->setCurrentIndex(index);
}

void TestWifiStation::whatTheOperatorSees_data()
{
    // Each row gives a network and the typed passphrase, then what must follow from them: which
    // fields show, whether Connect can be pressed, and the reason given when it cannot.
    QTest::addColumn<QString>("ssid");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("hiddenField");
    QTest::addColumn<bool>("passphraseField");
    QTest::addColumn<bool>("connectEnabled");
    // What the panel says under a refused "Connect"; empty: no line.
    QTest::addColumn<QString>("hint");
    QTest::newRow("known") << "Barn"
                           << "" << false << false << true << "";
    QTest::newRow("secured, nothing typed")
        << "Office"
        << "" << false << true << false << "The passphrase needs at least 8 characters (0 typed).";
    // This row and the next stand on both sides of the limit: 7 characters are refused with a hint
    // that gives the count, 8 enable Connect and clear the hint.
    QTest::newRow("secured, 7 characters")
        << "Office"
        << "1234567" << false << true << false << "The passphrase needs at least 8 characters (7 typed).";
    QTest::newRow("secured, 8 characters") << "Office"
                                           << "12345678" << false << true << true << "";
    QTest::newRow("open") << "Guest"
                          << "" << false << false << true << "";
    QTest::newRow("sae") << "Truck"
                         << "" << false << false << false
                         << "This network's security (sae) cannot be joined from the scanner.";
    // An empty passphrase is accepted here, unlike for Office, because a hidden network's security
    // is not known from a scan and it may be open. Once something is typed the minimum length
    // applies, as the next row shows with 3 characters.
    QTest::newRow("hidden entry, empty") << "(hidden)"
                                         << "" << true << true << true << "";
    QTest::newRow("hidden entry, 3 characters")
        << "(hidden)"
        << "abc" << true << true << false << "The passphrase needs at least 8 characters (3 typed).";
}

// Finds a label by its exact text, since the row labels have no accessor on the panel. It returns
// null when there is no match, so the texts asked for must follow the panel's wording.
static QLabel* label(QWidget* panel, const QString& text)
{
    for (QLabel* candidate : panel->findChildren<QLabel*>()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

void TestWifiStation::whatTheOperatorSees()
{
    QFETCH(QString, ssid);
    QFETCH(QString, typed);
    QFETCH(bool, hiddenField);
    QFETCH(bool, passphraseField);
    QFETCH(bool, connectEnabled);
    QFETCH(QString, hint);
    WifiStationWidget* station = panel();
    // isVisible() is false for each child of a hidden window, so the panel has to be shown before
    // the field checks below mean anything.
    station->show();
    QTRY_COMPARE(station->ssidBox()->count(), 5);
    // After the first fill the "(hidden)" entry stands behind the four scanned networks, at index
    // 4.
    QCOMPARE(station->ssidBox()->itemText(4), QStringLiteral("(hidden)"));
    select(station, ssid);
    station->passphraseEdit()->setText(typed);
    QCOMPARE(station->hiddenSsidEdit()->isVisible(), hiddenField);
    QCOMPARE(station->passphraseEdit()->isVisible(), passphraseField);
    QCOMPARE(station->connectButton()->isEnabled(), connectEnabled);
    QCOMPARE(station->connectButton()->text(), QStringLiteral("Connect"));
    QCOMPARE(station->passphraseEdit()->echoMode(), QLineEdit::Password);
    QCOMPARE(station->hintLabel()->text(), hint);
    QCOMPARE(station->hintLabel()->isVisible(), !hint.isEmpty());

    // The row labels follow their fields, also for a choice made while the
    // panel was hidden (as it is behind the page's other panels).
    station->hide();
    // Going through "(hidden)" makes the second selection a real change for the scanned networks.
    // Without it the combo box would keep its index and the labels would not be tested while the
    // panel is hidden.
    select(station, "(hidden)");
    select(station, ssid);
    station->show();
    QCOMPARE(label(station, "Hidden SSID")->isVisible(), hiddenField);
    QCOMPARE(label(station, "Passphrase")->isVisible(), passphraseField);
}

// A network in radio range names itself, or announces a security the
// scanner cannot join, with markup: the panel's status while it joins (the
// panel's own and the Wi-Fi settings dialog's above it), and the hint under
// Connect, name it as its characters.
void TestWifiStation::aNetworksTextsAreShownAsText_data()
{
    // Crosses each markup sample with the three places where outside text appears. The first
    // column also steers the test: its wording decides which network is built and which window is
    // opened.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("markup");
    for (const QString& markup : OutsideText::c_Markups)
        for (const char* text : {"security, hint", "SSID, status", "SSID, settings dialog's status"})
            QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(text, markup))) << QString(text) << markup;
}

void TestWifiStation::aNetworksTextsAreShownAsText()
{
    QFETCH(QString, text);
    QFETCH(QString, markup);
    const bool security = text.startsWith("security");
    // For the hint the markup goes into the security and the network is called Shed. For the
    // status the markup is the name itself, and the network is open so that Connect works without
    // a passphrase.
    const QString ssid = security ? QStringLiteral("Shed") : markup;
    m_Wifi->daemon.setScanResults({network(ssid, security ? markup + " sae" : QStringLiteral("open"))});
    // Joining takes until the panel's own time-out: the status stays.
    m_Wifi->daemon.setJoinOutcome(FakeWifiDaemon::JoinOutcome::None);
    // Changing the daemon's results does not reach the panel by itself; the manager takes them up
    // when a scan is announced.
    QVERIFY(scan(*m_Wifi));
    std::unique_ptr<WifiSettingsDialog> dialog;
    WifiStationWidget* station = nullptr;
    QWidget* window = nullptr;
    QLabel* status = nullptr;
    if (text.contains("settings dialog")) {
        // The dialog brings its own station panel, so m_Panel stays empty in this case. Being
        // local, the dialog is destroyed before cleanup() removes the manager.
        dialog = std::make_unique<WifiSettingsDialog>("WiFi", BaseDialog::BottomLeft, nullptr);
        station = dialog->stationPanel();
        window = dialog.get();
        status = dialog->findChild<QLabel*>("Status");
        QVERIFY(station && status);
    } else {
        station = panel(WifiStationWidget::ShowStatus);
        window = station;
        status = station->statusLabel();
    }
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_VERIFY(station->ssidBox()->findText(ssid, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0);
    select(station, ssid);
    // A network with this security cannot be joined, so there is nothing to click: the hint
    // appears on selection. The status needs a join that has started.
    if (security) {
        QVERIFY(station->hintLabel()->isVisible());
    } else {
        QTest::mouseClick(station->connectButton(), Qt::LeftButton);
        QTRY_VERIFY(status->text().startsWith("Connecting to " + markup));
        QTRY_VERIFY(status->isVisible());
    }
    // The whole window is examined, not just the one label, so a second place showing the same
    // text is covered as well. An empty result means nothing was misread.
    QCOMPARE(OutsideText::misread(window, markup), QString());
}

void TestWifiStation::joinByHandAndLeave()
{
    WifiStationWidget* station = panel();
    station->show();
    QTRY_COMPARE(station->ssidBox()->count(), 5);
    QSignalSpy connected(station, &WifiStationWidget::wifiConnected);
    select(station, "Office");
    station->passphraseEdit()->setText("office-pass");
    // Drops the calls made during set-up, so that the calls checked below come from this test.
    m_Wifi->daemon.clearCalls();
    QTest::mouseClick(station->connectButton(), Qt::LeftButton);
    // Compared without waiting: the click itself changes the button, before the daemon can answer.
    // Being disabled, it cannot start a second join meanwhile.
    QCOMPARE(station->connectButton()->text(), QStringLiteral("Connecting"));
    QVERIFY(!station->connectButton()->isEnabled());
    QTRY_COMPARE(connected.count(), 1);
    QCOMPARE(m_Wifi->daemon.lastConnectRequest().value("Passphrase").toString(), QStringLiteral("office-pass"));
    QCOMPARE(m_Wifi->daemon.lastConnectRequest().value("Ssid").toString(), QStringLiteral("Office"));
    QVERIFY(station->isConnected());
    QCOMPARE(station->connectButton()->text(), QStringLiteral("Disconnect"));
    // The passphrase does not stay in the field once the join has succeeded.
    QVERIFY(station->passphraseEdit()->text().isEmpty());
    QCOMPARE(station->ipAddressLabel()->text(), QStringLiteral("192.168.43.20"));

    QSignalSpy left(station, &WifiStationWidget::wifiDisconnected);
    // The same button now leaves the network; its text tells which of the two a click does.
    QTest::mouseClick(station->connectButton(), Qt::LeftButton);
    QTRY_COMPARE(left.count(), 1);
    QVERIFY(!station->isConnected());
    QCOMPARE(station->connectButton()->text(), QStringLiteral("Connect"));
    QVERIFY(station->ipAddressLabel()->text().isEmpty());
    QVERIFY(m_Wifi->calls().contains("Disconnect"));
}

void TestWifiStation::rejectedPassphraseAsksAgain()
{
    m_Wifi->daemon.setJoinOutcome(FakeWifiDaemon::JoinOutcome::WrongPassword);
    WifiStationWidget* station = panel();
    station->show();
    QTRY_COMPARE(station->ssidBox()->count(), 5);
    QSignalSpy errors(station, &WifiStationWidget::connectionError);
    select(station, "Office");
    station->passphraseEdit()->setText("wrong-pass");
    QTest::mouseClick(station->connectButton(), Qt::LeftButton);
    // The panel marks the network as known as soon as the request goes out. The rejection must
    // take that back, or the panel would not ask for a passphrase again.
    QVERIFY(station->ssidBox()->getCurrentSsid().isKnown()); // until the daemon answers
    QTRY_COMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).value<WifiCommon::WifiErrorType>(), WifiCommon::InvalidPassphrase);
    QVERIFY(!station->ssidBox()->getCurrentSsid().isKnown());
    QVERIFY(station->passphraseEdit()->text().isEmpty());
    QVERIFY(station->passphraseEdit()->isVisible());
    QVERIFY(station->passphraseEdit()->isEnabled());
    // The field was just cleared, and 0 characters are below the minimum of 8, so Connect waits
    // for new input.
    QVERIFY(!station->connectButton()->isEnabled());
    QCOMPARE(station->connectButton()->text(), QStringLiteral("Connect"));
}

void TestWifiStation::hiddenNetworkByHand()
{
    WifiStationWidget* station = panel();
    station->show();
    QTRY_COMPARE(station->ssidBox()->count(), 5);
    select(station, "(hidden)");
    station->hiddenSsidEdit()->setText("Loft");
    station->passphraseEdit()->setText("loft-pass");
    QSignalSpy connected(station, &WifiStationWidget::wifiConnected);
    QString shown;
    // Records the selection at the moment the signal is emitted. By the time the waiting check
    // below returns, the event loop may have run further.
    connect(station, &WifiStationWidget::wifiConnected, this, [&] { shown = station->ssidBox()->currentText(); });
    QTest::mouseClick(station->connectButton(), Qt::LeftButton);
    // The typed name joins the list at once, behind "(hidden)" at index 4, but the selection moves
    // to it only when the join succeeds.
    QCOMPARE(station->ssidBox()->itemText(5), QStringLiteral("Loft"));
    QCOMPARE(station->ssidBox()->currentText(), QStringLiteral("(hidden)"));
    QTRY_COMPARE(connected.count(), 1);
    const QVariantMap request = m_Wifi->daemon.lastConnectRequest();
    QCOMPARE(request.value("Ssid").toString(), QStringLiteral("Loft"));
    QCOMPARE(request.value("Hidden").toBool(), true);
    // No scan entry tells the security of a hidden network; with a passphrase typed, the request
    // asks for wpa-psk.
    QCOMPARE(request.value("Security").toString(), QStringLiteral("wpa-psk"));
    QCOMPARE(shown, QStringLiteral("Loft"));
}

void TestWifiStation::listFollowsTheScans()
{
    WifiStationWidget* station = panel(WifiStationWidget::Options(WifiStationWidget::ShowForgetButton));
    station->show();
    QTRY_COMPARE(station->ssidBox()->count(), 5);
    QVERIFY(station->forgetButton()->isVisible());
    select(station, "Guest");
    // Gone from the scan: gone from the list; "(hidden)" always stays.
    m_Wifi->daemon.setScanResults({network("Barn", "wpa-psk", true, 1), network("Silo", "open")});
    // The scan entry still calls Barn known, yet the button must disappear: it follows the list of
    // saved networks, not the flag in the scan.
    m_Wifi->daemon.setSavedNetworks({});
    QVERIFY(scan(*m_Wifi));
    QTRY_VERIFY(!station->forgetButton()->isVisible());
    // Office, Guest and Truck are gone, including Guest, which was selected. Barn and "(hidden)"
    // keep their order and Silo is added behind them, so the list reads Barn, "(hidden)", Silo.
    QCOMPARE(station->ssidBox()->count(), 3);
    QCOMPARE(station->ssidBox()->itemText(1), QStringLiteral("(hidden)"));
    QCOMPARE(station->ssidBox()->itemText(2), QStringLiteral("Silo"));
}

void TestWifiStation::forgettingTheJoinedNetworkShowsWhatTheManagerKnows()
{
    WifiStationWidget* station =
        panel(WifiStationWidget::Options(WifiStationWidget::ShowForgetButton | WifiStationWidget::ShowIpAddress));
    station->show();
    QTRY_COMPARE(station->ssidBox()->count(), 5);
    QSignalSpy connected(station, &WifiStationWidget::wifiConnected);
    select(station, "Barn");
    QTest::mouseClick(station->connectButton(), Qt::LeftButton);
    QTRY_COMPARE(connected.count(), 1);
    QCOMPARE(station->connectButton()->text(), QStringLiteral("Disconnect"));

    // Forget Barn through the panel's own dialog, from the keypad.
    QTest::mouseClick(station->forgetButton(), Qt::LeftButton);
    // Looks for the dialog both as a child of the panel's window and as a window of its own, so
    // the test does not depend on its parent. It returns null until the dialog is there, which
    // lets the check below poll.
    const auto openDialog = [station]() -> WifiForgetDialog* {
        if (auto* child = station->window()->findChild<WifiForgetDialog*>())
            return child;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<WifiForgetDialog*>(w))
                return dialog;
        return nullptr;
    };
    QTRY_VERIFY(openDialog());
    WifiForgetDialog* dialog = openDialog();
    auto* list = dialog->findChild<BaseListWidget*>();
    QVERIFY(list);
    QCOMPARE(list->count(), 1);
    BasePushButton* forget = nullptr;
    // Only the dialog's own buttons are searched, so the panel's forget button cannot be taken by
    // mistake.
    for (BasePushButton* button : dialog->findChildren<BasePushButton*>())
        if (button->text() == QLatin1String("Forget"))
            forget = button;
    QVERIFY(forget);
    // The keypad starts on the list: Select chooses the network and moves on
    // to "Forget", whose Select forgets it.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(list));
    // Keys go to whichever widget has the focus, as they do from the keypad. The focus is checked
    // before each press; a key sent too early would land on the wrong widget.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(forget));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

    // The daemon keeps the link; Barn is no longer saved. The panel shows
    // both: Barn joined (Disconnect, its address), no passphrase asked, no
    // saved network to forget.
    QTRY_VERIFY(!station->ssidBox()->getCurrentSsid().isKnown());
    QTRY_VERIFY(!station->forgetButton()->isVisible());
    QCOMPARE(station->ssidBox()->currentText(), QStringLiteral("Barn"));
    QCOMPARE(station->connectButton()->text(), QStringLiteral("Disconnect"));
    QVERIFY(station->connectButton()->isEnabled());
    // A secured network that is not known would normally ask for its passphrase and show the hint.
    // While it is the joined one, both stay away.
    QVERIFY(!station->passphraseEdit()->isVisible());
    QVERIFY(!station->hintLabel()->isVisible());
    QCOMPARE(station->ipAddressLabel()->text(), m_Wifi->manager->getIpv4Address());
    QVERIFY(!station->ipAddressLabel()->text().isEmpty());
    QVERIFY(station->isConnected());

    // Disconnect leaves a network that now wants its passphrase again.
    QSignalSpy left(station, &WifiStationWidget::wifiDisconnected);
    QTest::mouseClick(station->connectButton(), Qt::LeftButton);
    QTRY_COMPARE(left.count(), 1);
    QVERIFY(m_Wifi->calls().contains("Disconnect"));
    QVERIFY(station->ipAddressLabel()->text().isEmpty());
    // Leaving and returning makes the panel evaluate Barn afresh; selecting it directly would
    // change nothing, as it is still the current entry.
    select(station, "Office");
    select(station, "Barn");
    QCOMPARE(station->connectButton()->text(), QStringLiteral("Connect"));
    QVERIFY(!station->connectButton()->isEnabled());
    QVERIFY(station->passphraseEdit()->isVisible());
    QVERIFY(station->hintLabel()->isVisible());
}

void TestWifiStation::autoJoinHeardNetwork()
{
    WifiStationWidget* station =
        panel(WifiStationWidget::Options(WifiStationWidget::ShowStatus) | WifiStationWidget::DisableOnGuiLock);
    QSignalSpy connected(station, &WifiStationWidget::wifiConnected);
    QSignalSpy errors(station, &WifiStationWidget::connectionError);
    m_Wifi->daemon.clearCalls();
    station->connectToStation("Office", "office-pass");
    // Asking for a join only notes the target. Nothing is sent until a scan result shows whether
    // the network is in range.
    QCOMPARE(station->autoConnectState(), WifiStationWidget::AutoConnectState::Pending);
    QVERIFY(scan(*m_Wifi));
    QTRY_COMPARE(connected.count(), 1);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(station->autoConnectState(), WifiStationWidget::AutoConnectState::Idle);
    QCOMPARE(m_Wifi->daemon.lastConnectRequest().value("Ssid").toString(), QStringLiteral("Office"));
    QCOMPARE(m_Wifi->daemon.lastConnectRequest().value("Passphrase").toString(), QStringLiteral("office-pass"));
    // The name was in the scan, so the request is an ordinary one; the next test covers the name
    // that is not heard.
    QCOMPARE(m_Wifi->daemon.lastConnectRequest().value("Hidden").toBool(), false);
}

void TestWifiStation::autoJoinNeverHeardTriesHidden()
{
    WifiStationWidget* station = panel();
    // Set up before the join starts, so the passphrase check at the end covers everything logged
    // from the first call on.
    LogCapture log;
    station->connectToStation("Phone", "phone-pass");
    // Two scans without the name leave the join pending, and the third starts the hidden attempt.
    // A network that one scan happens to miss is thus not treated as hidden straight away.
    QVERIFY(scan(*m_Wifi));
    QVERIFY(scan(*m_Wifi));
    QCOMPARE(station->autoConnectState(), WifiStationWidget::AutoConnectState::Pending);
    QVERIFY(log.contains("Auto connect pending (1)"));
    // Placed before the third scan, because that scan starts the join the spy has to see.
    QSignalSpy connected(station, &WifiStationWidget::wifiConnected);
    QVERIFY(scan(*m_Wifi));
    QVERIFY(log.contains("Auto connect to hidden SSID"));
    QCOMPARE(station->hiddenSsidEdit()->text(), QStringLiteral("Phone"));
    QCOMPARE(station->autoConnectState(), WifiStationWidget::AutoConnectState::ConnectingHidden);
    QTRY_COMPARE(connected.count(), 1);
    QCOMPARE(m_Wifi->daemon.lastConnectRequest().value("Ssid").toString(), QStringLiteral("Phone"));
    QCOMPARE(m_Wifi->daemon.lastConnectRequest().value("Hidden").toBool(), true);
    QVERIFY(!log.mentions("phone-pass")); // the passphrase is never logged
}

void TestWifiStation::autoJoinSavedNetworkUsesStoredCredentials()
{
    WifiStationWidget* station = panel();
    m_Wifi->daemon.clearCalls();
    station->connectToStation("Barn", "typed-but-unused");
    QSignalSpy connected(station, &WifiStationWidget::wifiConnected);
    QVERIFY(scan(*m_Wifi));
    QTRY_COMPARE(connected.count(), 1);
    // The saved record wins over the passphrase passed in: the daemon is asked to use record 1,
    // and no request carrying a passphrase is made.
    QVERIFY(m_Wifi->calls().contains("ConnectSavedNetwork 1"));
    QVERIFY(m_Wifi->daemon.callsOf("ConnectNetwork").isEmpty());
}

void TestWifiStation::autoJoinRefusals()
{
    WifiStationWidget* station = panel();
    QSignalSpy errors(station, &WifiStationWidget::connectionError);
    // A network the panel cannot join.
    station->connectToStation("Truck", "truck-pass");
    QVERIFY(scan(*m_Wifi));
    QTRY_COMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).value<WifiCommon::WifiErrorType>(), WifiCommon::AutoConnectStartFailed);
    QCOMPARE(errors.at(0).at(1).toString(), QStringLiteral("Cannot connect to Truck: unsupported security (sae)"));
    QCOMPARE(station->autoConnectState(), WifiStationWidget::AutoConnectState::Idle);
    QVERIFY(!station->connectButton()->isEnabled());

    // A second name while one is being joined is refused; the same name
    // only logs, and the first join goes on.
    m_Wifi->daemon.setJoinOutcome(FakeWifiDaemon::JoinOutcome::None);
    station->connectToStation("Office", "office-pass");
    QVERIFY(scan(*m_Wifi));
    QCOMPARE(station->autoConnectState(), WifiStationWidget::AutoConnectState::Connecting);
    LogCapture log;
    station->connectToStation("Office", "office-pass");
    QVERIFY(log.contains("Already trying to connect to Office"));
    // The spy counts over the whole test, so each step compares with the running total: still 1
    // after the repeated name, 2 after the other name, 3 after the vanished network.
    QCOMPARE(errors.count(), 1);
    station->connectToStation("Guest", "");
    QCOMPARE(errors.count(), 2);
    QCOMPARE(errors.at(1).at(1).toString(), QStringLiteral("Already trying to connect to Office"));

    // The target gone from the next scan while joining: not found.
    m_Wifi->daemon.setScanResults({network("Barn", "wpa-psk", true, 1)});
    QVERIFY(scan(*m_Wifi));
    QTRY_COMPARE(errors.count(), 3);
    QCOMPARE(errors.at(2).at(0).value<WifiCommon::WifiErrorType>(), WifiCommon::AutoConnectNotFound);
    QCOMPARE(errors.at(2).at(1).toString(), QStringLiteral("Failed to connect to Office: Network not found!"));

    // Cancelling is silent.
    station->connectToStation("Office", "office-pass");
    station->cancelAutoConnect();
    QCOMPARE(station->autoConnectState(), WifiStationWidget::AutoConnectState::Idle);
    QCOMPARE(errors.count(), 3);
}

void TestWifiStation::scrollingNeverJoinsAnotherNetwork()
{
    // Joined to Barn; an automatic join to Barn stays in its Connect step.
    WifiStationWidget* station = panel();
    station->show();
    QTRY_COMPARE(station->ssidBox()->count(), 5);
    // No passphrase is needed, because Barn is joined by its saved record.
    station->connectToStation("Barn", QString());
    QSignalSpy connected(station, &WifiStationWidget::wifiConnected);
    QVERIFY(scan(*m_Wifi));
    QTRY_COMPARE(connected.count(), 1);
    QVERIFY(scan(*m_Wifi));
    m_Wifi->daemon.setDaemonProperty("Version", "joined");
    // Joined by the saved record; now the same target again.
    station->connectToStation("Barn", QString());
    QVERIFY(scan(*m_Wifi));
    // With the target already joined, the automatic join stays in this state instead of going on
    // to Connecting. A change of selection in this state must not be taken as the network to join.
    QCOMPARE(station->autoConnectState(), WifiStationWidget::AutoConnectState::Connect);
    // The first join used ConnectSavedNetwork. Without clearing, the checks below would find that
    // earlier call.
    m_Wifi->daemon.clearCalls();
    // The operator scrolls: neither the open nor the secured network is joined.
    select(station, "Guest");
    select(station, "Office");
    // That no call was made can only be judged once a request sent by the scrolling would have
    // arrived, hence the barrier before the two checks.
    QVERIFY(m_Wifi->managerBarrier());
    QVERIFY(m_Wifi->daemon.callsOf("ConnectNetwork").isEmpty());
    QVERIFY(m_Wifi->daemon.callsOf("ConnectSavedNetwork").isEmpty());
    station->cancelAutoConnect();
}

void TestWifiStation::followsTheGuiLock()
{
    WifiStationWidget* station =
        panel(WifiStationWidget::Options(WifiStationWidget::ShowStatus) | WifiStationWidget::DisableOnGuiLock);
    station->show();
    QSignalSpy locks(station, &WifiStationWidget::lockGui);
    // Keeps the daemon from completing the mode change, so the lock lasts until the test itself
    // reports the new mode.
    m_Wifi->daemon.setApplyModes(false);
    QVERIFY(m_Wifi->manager->setState(WifiCommon::AP));
    // The lock takes effect within setState(), so the panel and the signal are checked without
    // waiting.
    QVERIFY(!station->isEnabled());
    QCOMPARE(locks.count(), 1);
    QCOMPARE(locks.at(0).at(0).toBool(), true);
    // Has to be read right away, before the panel starts adding dots; both progress checks compare
    // with this text.
    const QString plain = station->statusLabel()->text();
    QTRY_COMPARE(station->statusLabel()->text(), plain + " .");
    QTRY_COMPARE(station->statusLabel()->text(), plain + " ..");
    // Reports the finished change as the daemon would. The end of the transition releases the
    // lock, and the status returns to the plain daemon text without dots.
    m_Wifi->daemon.setDaemonProperties({{"Mode", "AP"}, {"TransitionInProgress", false}, {"Status", "AP up"}});
    QTRY_VERIFY(station->isEnabled());
    QCOMPARE(locks.count(), 2);
    QCOMPARE(locks.at(1).at(0).toBool(), false);
    QCOMPARE(station->statusLabel()->text(), QStringLiteral("AP up"));
}

void TestWifiStation::withoutManager()
{
    // Takes away the manager that init() set up, before the panel is built, because the panel
    // looks for it during construction.
    ConnectivityServices::Instance()->setWifiManager(nullptr);
    LogCapture log;
    // A local panel, so it is gone before cleanup() runs. The log capture comes first because the
    // message is written by the constructor.
    WifiStationWidget station(WifiStationWidget::Options(WifiStationWidget::ShowStatus), nullptr);
    QVERIFY(!station.isEnabled());
    QVERIFY(!station.getControl());
    QCOMPARE(log.count("WifiManager unavailable; WiFi station widget is inert"), 1);
    QSignalSpy errors(&station, &WifiStationWidget::connectionError);
    // Without a manager there is no scan to wait for, so the error must come from within the call.
    // A workflow waiting for the join would otherwise hear nothing.
    station.connectToStation("Barn", "x");
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(1).toString(), QStringLiteral("WiFi is unavailable."));
    QCOMPARE(station.autoConnectState(), WifiStationWidget::AutoConnectState::Idle);
}

// The panel is made of widgets, so the run needs the QApplication this macro creates. The moc file
// is included below it because the test class is declared in this source file and not in a header.
QTEST_MAIN(TestWifiStation)
#include "tst_wifistation.moc"
