// The AI set-up wizard driven as the user meets it: which step a first
// showing lands on, the data-policy consent, the internet check, the Wi-Fi
// mode it borrows and gives back, the form page's connect sequence, and
// that every step leaves a way out.
#include "BoxAnswerer.h"
#include "FakeWifi.h"
#include "KitFixture.h"
#include "LogCapture.h"
#include "OutsideText.h"
#include "RegistryFixture.h"
#include "TestBus.h"
#include "aidialogs/AiDialogServices.h"
#include "aidialogs/AiSetupDialog.h"
#include "connectivity/ConnectivityServices.h"
#include "dialogs/StaticMessageBox.h"
#include "input/BaseLineEdit.h"
#include "input/Notices.h"
#include "settings/BuiltInSettings.h"
#include "widgets/KeypadButtons.h"
#include "wireless/SsidComboBox.h"
#include "wireless/WifiStationWidget.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <memory>

// The reachability check runs "/bin/ping" below the root: the fake one.
inline void fakePing(TestRoot& root, int exitCode, double seconds = 0)
{
    root.addFakeProgram("ping", exitCode, QByteArray(), seconds);
    QDir().mkpath(root.file("/bin"));
    QFile::remove(root.file("/bin/ping"));
    QFile::link(root.fakeBinDir() + "/ping", root.file("/bin/ping"));
}

namespace {

struct FakeSetupHost : AiSetupHost {
    bool isDisplayPresent() const override { return display; }
    void blinkWifiLed(int period, uint16_t pattern) override
    {
        blinks << QString("%1 %2").arg(period).arg(pattern, 0, 16);
    }
    bool display = true;
    QStringList blinks;
};

} // namespace

class TestAiSetup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void firstShowing_data();
    void firstShowing();
    void dataPolicyConsent_data();
    void dataPolicyConsent();
    void acceptingTheNotice();
    void internetCheck_data();
    void internetCheck();
    void wifiModeGivenBack_data();
    void wifiModeGivenBack();
    void noKeyLeavesWhileBackIsDisabled();
    void stationPanelErrorsAndLock();
    void formPageConnectSequence();
    void formPageWaysOut_data();
    void formPageWaysOut();
    void formPageNamesTheNetworkAsText_data();
    void formPageNamesTheNetworkAsText();
    void keypadWalksTheStationPage();

private:
    AiSetupDialog* open();
    void setPolicy(int value) { m_Registry->settings().getSetting(DataPolicySetting::Identifier)->set(value); }

    std::unique_ptr<KitFixture> m_Kit;
    std::unique_ptr<RegistryFixture> m_Registry;
    std::unique_ptr<FakeWifi> m_Wifi;
    std::unique_ptr<TestBus> m_Bus;
    FakeSetupHost m_Host;
    QPointer<AiSetupDialog> m_Dialog;
    std::unique_ptr<Watchdog> m_Dog;
};

void TestAiSetup::initTestCase()
{
    // Before any system-bus call: the fake Wi-Fi daemon lives on it.
    m_Bus = std::make_unique<TestBus>();
    QVERIFY2(m_Bus->isValid(), m_Bus->daemonErrors().constData());
}

void TestAiSetup::init()
{
    m_Kit.reset(new KitFixture);
    m_Kit->show();
    m_Registry.reset(new RegistryFixture);
    fakePing(m_Registry->root(), 0);
    m_Wifi.reset(new FakeWifi(m_Bus->address()));
    QVERIFY(m_Wifi->isReady());
    m_Host = FakeSetupHost();
    AiDialogServices::Instance()->setSetupHost(&m_Host);
    m_Dog.reset(new Watchdog);
}

void TestAiSetup::cleanup()
{
    delete m_Dialog;
    m_Dog.reset();
    AiDialogServices::Instance()->setSetupHost(nullptr);
    m_Wifi.reset();
    m_Registry.reset();
    m_Kit.reset();
}

AiSetupDialog* TestAiSetup::open()
{
    m_Dialog = new AiSetupDialog(&m_Kit->window);
    m_Dialog->open();
    return m_Dialog;
}

void TestAiSetup::firstShowing_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<bool>("joined"); // a station connection when the wizard is built
    QTest::addColumn<bool>("display");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("backEnabled");
    QTest::addColumn<QStringList>("wifiCalls");
    QTest::newRow("policy open") << 0 << false << true << int(AiSetupDialog::DataPolicy) << "" << true << QStringList();
    QTest::newRow("to the station panel") << 1 << false << true << int(AiSetupDialog::WiFiSetup) << "WiFi Setup" << true
                                          << QStringList{"SetTemporaryMode Station"};
    QTest::newRow("to the form, no display")
        << 1 << false << false << int(AiSetupDialog::WiFiSetupNoDisplay) << "WiFi Setup" << true << QStringList();
    QTest::newRow("straight to the check") << 1 << true << true << int(AiSetupDialog::InternetCheck)
                                           << "Check Internet connection" << false << QStringList();
}

void TestAiSetup::firstShowing()
{
    QFETCH(int, policy);
    QFETCH(bool, joined);
    QFETCH(bool, display);
    QFETCH(int, state);
    QFETCH(QString, title);
    QFETCH(bool, backEnabled);
    QFETCH(QStringList, wifiCalls);
    setPolicy(policy);
    m_Host.display = display;
    if (joined) {
        m_Wifi->reportMode(WifiCommon::Station);
        m_Wifi->joined("Barn");
    }
    fakePing(m_Registry->root(), 0, 0.3); // keeps the check running a while
    AiSetupDialog* dialog = open();

    QCOMPARE(int(dialog->currentState()), state);
    QCOMPARE(dialog->pages()->currentIndex(), state);
    QCOMPARE(dialog->getTitleText(), title);
    QCOMPARE(dialog->getBackButton()->isEnabled(), backEnabled);
    QCOMPARE(m_Wifi->calls(), wifiCalls);
    // The "WiFi:" row is gone on a device without a display.
    const QList<QLabel*> labels = dialog->findChildren<QLabel*>();
    const auto wifiRow = std::find_if(labels.begin(), labels.end(), [](QLabel* l) { return l->text() == "WiFi:"; });
    QVERIFY(wifiRow != labels.end());
    QCOMPARE((*wifiRow)->isVisible(), display);
    if (state == AiSetupDialog::InternetCheck) {
        // The dots animate while the check runs, and the check ends the step.
        QTRY_COMPARE(int(dialog->currentState()), int(AiSetupDialog::Done));
        QCOMPARE(m_Kit->sounds.beeps, QStringList{"success"});
        QVERIFY(dialog->getBackButton()->hasFocus() || dialog->focusWidget() == dialog->getBackButton());
    }
}

void TestAiSetup::dataPolicyConsent_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("consent");
    QTest::addColumn<QString>("logged");
    QTest::newRow("declined") << QVariant(0) << false << "Data Policy declined!";
    QTest::newRow("accepted") << QVariant(1) << true << "Data Policy accepted!";
    QTest::newRow("out of range") << QVariant(7) << false << "Data Policy settings is 7";
    QTest::newRow("a text") << QVariant("1") << false
                            << "Invalid type of Data Policy settings value QString expected Int!";
    QTest::newRow("nothing") << QVariant() << false
                             << "Invalid type of Data Policy settings value (null) expected Int!";
}

void TestAiSetup::dataPolicyConsent()
{
    QFETCH(QVariant, value);
    QFETCH(bool, consent);
    QFETCH(QString, logged);
    AiSetupDialog* dialog = open();
    QCOMPARE(int(dialog->currentState()), int(AiSetupDialog::DataPolicy));

    // The setting changes behind the wizard: only the icon follows at once,
    // the step at the next showing.
    LogCapture log;
    emit m_Registry->settings().getSetting(DataPolicySetting::Identifier)->currentOptionChanged(value);
    QVERIFY2(log.contains(logged), qPrintable(log.messages().join('\n')));
    QCOMPARE(int(dialog->currentState()), int(AiSetupDialog::DataPolicy));
    dialog->hide();
    dialog->show();
    QCOMPARE(int(dialog->currentState()), int(consent ? AiSetupDialog::WiFiSetup : AiSetupDialog::DataPolicy));
}

void TestAiSetup::acceptingTheNotice()
{
    AiSetupDialog* dialog = open();
    auto* notice = dialog->findChild<PrivacyNotice*>();
    QVERIFY(notice);
    emit notice->accepted(false);
    QCOMPARE(int(dialog->currentState()), int(AiSetupDialog::DataPolicy));
    QVERIFY(m_Wifi->calls().isEmpty());
    emit notice->accepted(true);
    QCOMPARE(int(dialog->currentState()), int(AiSetupDialog::WiFiSetup));
    QCOMPARE(m_Wifi->calls(), QStringList{"SetTemporaryMode Station"});

    // Later the policy is withdrawn: the wizard stays where it is; shown
    // again it goes back to the policy, and Back still leaves.
    setPolicy(0);
    dialog->hide();
    dialog->show();
    QCOMPARE(int(dialog->currentState()), int(AiSetupDialog::DataPolicy));
    QVERIFY(dialog->getBackButton()->isEnabled());
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTRY_VERIFY(m_Dialog.isNull());
}

void TestAiSetup::internetCheck_data()
{
    QTest::addColumn<int>("pingExit");
    QTest::addColumn<int>("state");
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("reachable") << 0 << int(AiSetupDialog::Done) << QStringList();
    QTest::newRow("unreachable") << 1 << int(AiSetupDialog::WiFiSetup)
                                 << QStringList{
                                        "Cannot connect to the internet! | Please select a different WiFi network."};
}

void TestAiSetup::internetCheck()
{
    QFETCH(int, pingExit);
    QFETCH(int, state);
    QFETCH(QStringList, boxes);
    setPolicy(1);
    // The check takes a while, as a real ping does: the step is seen while
    // it runs, however long the join took to arrive.
    fakePing(m_Registry->root(), pingExit, 2);
    BoxAnswerer critical;
    AiSetupDialog* dialog = open();
    QCOMPARE(int(dialog->currentState()), int(AiSetupDialog::WiFiSetup));

    m_Wifi->joined("Barn");
    QCOMPARE(int(dialog->currentState()), int(AiSetupDialog::InternetCheck));
    QVERIFY(!dialog->getBackButton()->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(int(dialog->currentState()), state, 30000);
    QCOMPARE(critical.seen, boxes);
    QVERIFY(dialog->getBackButton()->isEnabled());
    QCOMPARE(m_Kit->sounds.beeps.contains("success"), state == AiSetupDialog::Done);
    // One check per connection, though both the panel and the step asked.
    QCOMPARE(m_Registry->root().fakeCalls("ping").size(), 1);

    if (state == AiSetupDialog::WiFiSetup) {
        // A later success while on the Wi-Fi page only turns the icon.
        fakePing(m_Registry->root(), 0);
        emit dialog->stationPanel()->internetConnected();
        QCOMPARE(int(dialog->currentState()), int(AiSetupDialog::WiFiSetup));
    }
}

void TestAiSetup::wifiModeGivenBack_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<bool>("fiveGhz");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("logged");
    QTest::newRow("from AP") << int(WifiCommon::AP) << false
                             << QStringList{"SetTemporaryMode Station", "SetTemporaryMode AP"} << "WiFi reset to AP";
    QTest::newRow("from off, to 5 GHz") << int(WifiCommon::Off) << true
                                        << QStringList{"SetTemporaryMode Station", "SetApConfig Band=Band5G",
                                                       "SetTemporaryMode Off"}
                                        << "WiFi frequency changed to 5GHz";
    QTest::newRow("already a station") << int(WifiCommon::Station) << false << QStringList()
                                       << "WiFi is already in Station mode";
    QTest::newRow("already a station, 5 GHz")
        << int(WifiCommon::Station) << true << QStringList{"SetApConfig Band=Band5G"}
        << "WiFi frequency changed to 5GHz";
}

void TestAiSetup::wifiModeGivenBack()
{
    QFETCH(int, before);
    QFETCH(bool, fiveGhz);
    QFETCH(QStringList, calls);
    QFETCH(QString, logged);
    setPolicy(1);
    m_Wifi->reportMode(WifiCommon::WifiState(before));
    LogCapture log;
    m_Dialog = new AiSetupDialog(&m_Kit->window);
    if (fiveGhz)
        m_Dialog->enable5G();
    m_Dialog->open();
    QCOMPARE(int(m_Dialog->currentState()), int(AiSetupDialog::WiFiSetup));
    QTest::keyClick(m_Dialog, Qt::Key_Escape);
    QTRY_VERIFY(m_Dialog.isNull());
    QCOMPARE(m_Wifi->calls(), calls);
    QTRY_COMPARE(m_Wifi->getWifiState(), WifiCommon::WifiState(before));
    QVERIFY2(log.contains(logged), qPrintable(log.messages().join('\n')));
}

void TestAiSetup::noKeyLeavesWhileBackIsDisabled()
{
    setPolicy(1);
    m_Wifi->reportMode(WifiCommon::Station);
    m_Wifi->joined("Barn");
    fakePing(m_Registry->root(), 0, 1.0);
    AiSetupDialog* dialog = open();
    QCOMPARE(int(dialog->currentState()), int(AiSetupDialog::InternetCheck));
    for (int key : {int(Qt::Key_Escape), int(Qt::Key_F1), int(Qt::Key_F5), int(Qt::Key_Return)})
        QTest::keyClick(dialog, Qt::Key(key));
    QVERIFY(!m_Dialog.isNull());
    QVERIFY(dialog->isVisible());
    // Once the check is over Back works again.
    QTRY_COMPARE(int(dialog->currentState()), int(AiSetupDialog::Done));
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTRY_VERIFY(m_Dialog.isNull());
}

void TestAiSetup::stationPanelErrorsAndLock()
{
    setPolicy(1);
    // The check that follows the join takes its time: the join's round trip
    // to the daemon runs the event loop, in which a check that failed at
    // once (no ping) had already ended on a loaded machine.
    fakePing(m_Registry->root(), 0, 3);
    BoxAnswerer critical;
    AiSetupDialog* dialog = open();
    QCOMPARE(int(dialog->currentState()), int(AiSetupDialog::WiFiSetup));
    emit dialog->stationPanel()->connectionError(WifiCommon::ConnectionFailed, "Wrong passphrase for Barn");
    QTRY_COMPARE(critical.seen, QStringList{"Failed to connect! | Wrong passphrase for Barn"});

    // The manager's GUI lock disables Back and with it every key (once the
    // switch to Station mode is over).
    QTRY_COMPARE(m_Wifi->getWifiState(), WifiCommon::Station);
    QTRY_VERIFY(!m_Wifi->get()->isGuiLocked());
    m_Wifi->reportGuiLock(true);
    QVERIFY(!dialog->getBackButton()->isEnabled());
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(!m_Dialog.isNull());
    m_Wifi->reportGuiLock(false);
    QVERIFY(dialog->getBackButton()->isEnabled());

    // Leaving the Wi-Fi page: errors no longer raise a box.
    m_Wifi->joined("Barn");
    QCOMPARE(int(dialog->currentState()), int(AiSetupDialog::InternetCheck));
    emit dialog->stationPanel()->connectionError(WifiCommon::ConnectionFailed, "late");
    QTRY_COMPARE_WITH_TIMEOUT(int(dialog->currentState()), int(AiSetupDialog::Done), 30000);
    QCOMPARE(critical.seen.size(), 1);
}

void TestAiSetup::formPageConnectSequence()
{
    setPolicy(1);
    m_Wifi->daemon.setJoinOutcome(FakeWifiDaemon::JoinOutcome::None); // the test reports the join
    m_Host.display = false;
    m_Wifi->reportMode(WifiCommon::AP);
    AiSetupDialog* dialog = open();
    QCOMPARE(int(dialog->currentState()), int(AiSetupDialog::WiFiSetupNoDisplay));
    QWidget* page = dialog->pages()->currentWidget();
    const QList<BaseLineEdit*> fields = page->findChildren<BaseLineEdit*>();
    QCOMPARE(fields.size(), 2);
    fields.at(0)->setText("Barn");
    fields.at(1)->setText("hay bale 42");
    QCOMPARE(fields.at(1)->echoMode(), QLineEdit::Password);
    BasePushButton* connectButton = page->findChild<BasePushButton*>();
    QCOMPARE(connectButton->text(), QStringLiteral("Connect"));

    LogCapture log;
    connectButton->click();
    connectButton->click(); // a second press starts nothing more
    QTRY_COMPARE(m_Wifi->calls(), QStringList{"SetTemporaryMode Station"});
    QVERIFY(!dialog->getBackButton()->isEnabled());
    QVERIFY(!m_Wifi->ledEnabled());
    QCOMPARE(m_Host.blinks, QStringList{"200 3535"});
    QCOMPARE(m_Kit->sounds.beeps, QStringList{"warning"});

    m_Wifi->scan({"Barn"}); // leaves the switch step
    m_Wifi->scan({"Barn"}); // the panel's first scan
    QTRY_VERIFY(m_Wifi->calls().size() >= 2);
    QVERIFY2(m_Wifi->calls().size() == 2, qPrintable(m_Wifi->calls().join('|')));
    QCOMPARE(m_Wifi->calls().at(1),
             QStringLiteral("ConnectNetwork Hidden=false Passphrase=*** Security=wpa-psk Ssid=Barn"));
    QCOMPARE(m_Wifi->daemon.lastConnectRequest().value("Passphrase").toString(), QStringLiteral("hay bale 42"));
    m_Wifi->joined("Barn");
    QTRY_COMPARE(int(dialog->currentState()), int(AiSetupDialog::Done));
    // Back returns once the daemon has answered the mode's restore.
    QTRY_VERIFY_WITH_TIMEOUT(dialog->getBackButton()->isEnabled(), 30000);
    QVERIFY(m_Wifi->ledEnabled());
    // The previous mode is back and the passphrase was never logged.
    QCOMPARE(m_Wifi->calls().last(), QStringLiteral("SetTemporaryMode AP"));
    for (const QString& message : log.messages())
        QVERIFY2(!message.contains("hay bale"), qPrintable(message));
}

// A network named with markup, heard once and then gone: the page's error
// names it as its characters.
void TestAiSetup::formPageNamesTheNetworkAsText_data()
{
    QTest::addColumn<QString>("markup");
    for (const QString& markup : OutsideText::c_Markups)
        QTest::newRow(qPrintable(markup)) << markup;
}

void TestAiSetup::formPageNamesTheNetworkAsText()
{
    QFETCH(QString, markup);
    setPolicy(1);
    m_Host.display = false;
    AiSetupDialog* dialog = open();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QWidget* page = dialog->pages()->currentWidget();
    page->findChildren<BaseLineEdit*>().at(0)->setText(markup);
    page->findChild<BasePushButton*>()->click();
    QTRY_COMPARE(m_Wifi->calls(), QStringList{"SetTemporaryMode Station"});
    m_Wifi->daemon.setJoinOutcome(FakeWifiDaemon::JoinOutcome::None);
    m_Wifi->scan({markup}); // leaves the switch step
    m_Wifi->scan({markup});
    m_Wifi->scan({"Office"});
    const auto named = [&] {
        const QList<QLabel*> labels = page->findChildren<QLabel*>();
        return std::any_of(labels.begin(), labels.end(),
                           [&](QLabel* l) { return l->isVisible() && l->text().contains(markup); });
    };
    QTRY_VERIFY_WITH_TIMEOUT(named() && dialog->getBackButton()->isEnabled(), 20000);
    QCOMPARE(OutsideText::misread(page, markup), QString());
}

void TestAiSetup::formPageWaysOut_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("inputsEnabled");
    QTest::newRow("station mode refused") << "refuse"
                                          << "Failed to start WiFi in station mode!" << false;
    QTest::newRow("no scan ever comes") << "silent"
                                        << "WiFi setup timed out" << true;
    QTest::newRow("no internet") << "offline"
                                 << "No Internet" << true;
    QTest::newRow("network not found") << "notfound"
                                       << "Failed to connect to Barn: Network not found!" << true;
}

void TestAiSetup::formPageWaysOut()
{
    QFETCH(QString, fault);
    QFETCH(QString, error);
    QFETCH(bool, inputsEnabled);
    setPolicy(1);
    m_Host.display = false;
    if (fault == "refuse") {
        m_Wifi.reset();
        m_Wifi.reset(new FakeWifi(m_Bus->address(), FakeWifi::liteOnBattery()));
        QVERIFY(m_Wifi->isReady());
    }
    if (fault == "offline")
        fakePing(m_Registry->root(), 1);
    BoxAnswerer critical;
    AiSetupDialog* dialog = open();
    dialog->setConnectSequenceTimeout(fault == "silent" ? 100 : 10000);
    QWidget* page = dialog->pages()->currentWidget();
    page->findChildren<BaseLineEdit*>().at(0)->setText("Barn");
    BasePushButton* connectButton = page->findChild<BasePushButton*>();
    connectButton->click();

    // The sequence starts from the event loop: its switch comes first.
    if (fault == "offline" || fault == "notfound")
        QTRY_COMPARE(m_Wifi->calls(), QStringList{"SetTemporaryMode Station"});
    if (fault == "offline") {
        m_Wifi->daemon.setJoinOutcome(FakeWifiDaemon::JoinOutcome::None);
        m_Wifi->scan({"Barn"});
        m_Wifi->scan({"Barn"});
        m_Wifi->joined("Barn");
    } else if (fault == "notfound") {
        // Heard once and asked for, then gone from the next scan.
        m_Wifi->daemon.setJoinOutcome(FakeWifiDaemon::JoinOutcome::None);
        m_Wifi->scan({"Barn"}); // leaves the switch step
        m_Wifi->scan({"Barn"});
        m_Wifi->scan({"Office"});
    }
    // However it ends, the error is shown and Back leads out again.
    const auto errorShown = [&] {
        const QList<QLabel*> labels = page->findChildren<QLabel*>();
        return std::any_of(labels.begin(), labels.end(),
                           [&](QLabel* l) { return l->text() == error && l->isVisible(); });
    };
    QTRY_VERIFY2_WITH_TIMEOUT(errorShown(), qPrintable(error), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->getBackButton()->isEnabled(), 30000);
    QCOMPARE(connectButton->isEnabled(), inputsEnabled);
    QVERIFY(m_Wifi->ledEnabled());
    QVERIFY(dialog->currentState() != AiSetupDialog::Done);
    QCOMPARE(critical.seen, QStringList());
    // The mode's restore may lock Back again for a moment after it came
    // back (the daemon tells of its transition later): a press in that
    // moment is refused, and the operator presses again.
    const auto pressBack = [&] {
        if (!m_Dialog.isNull() && m_Dialog->getBackButton()->isEnabled())
            QTest::keyClick(m_Dialog.data(), Qt::Key_Escape);
        return m_Dialog.isNull();
    };
    QTRY_VERIFY_WITH_TIMEOUT(pressBack(), 30000);
}

void TestAiSetup::keypadWalksTheStationPage()
{
    // Gloved hands have only the keypad: Down walks the station page and
    // comes round to Back, picking a network on the way.
    setPolicy(1);
    AiSetupDialog* dialog = open();
    m_Wifi->scan({"Barn", "Office"});
    QTRY_VERIFY(!m_Wifi->get()->isGuiLocked());
    QApplication::setActiveWindow(dialog);
    QStringList walk;
    for (int i = 0; i < 9; ++i) {
        QWidget* focus = QApplication::focusWidget();
        walk << (focus ? QString(focus->metaObject()->className()) + ":" + focus->objectName() : "none");
        QTest::keyClick(focus ? focus : dialog, Qt::Key_Down);
    }
    QCOMPARE(walk,
             (QStringList{"AiSetupDialog:", "SsidComboBox:SSID", "BaseLineEdit:HiddenSsidLineEdit",
                          "BaseLineEdit:PassphraseLineEdit", "BasePushButton:Connect", "BasePushButton:Back",
                          "SsidComboBox:SSID", "BaseLineEdit:HiddenSsidLineEdit", "BaseLineEdit:PassphraseLineEdit"}));
    // The panel's first refresh had only the hidden-network entry; the
    // networks heard later stand after it.
    SsidComboBox* list = dialog->stationPanel()->ssidBox();
    QCOMPARE(list->count(), 3);
    QCOMPARE(list->itemText(0), QStringLiteral("(hidden)"));
    QCOMPARE(list->itemText(2), QStringLiteral("Office"));
}

QTEST_MAIN(TestAiSetup)
#include "tst_aisetup.moc"
