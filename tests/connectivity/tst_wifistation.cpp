// The station panel's automatic join, which the AI set-up wizard runs on
// devices without a display, and the manager's refusals.
#include "FakeWifiManager.h"
#include "LogCapture.h"
#include "RegistryFixture.h"
#include "connectivity/ConnectivityServices.h"
#include "settings/BuiltInSettings.h"
#include "wireless/WifiStationWidget.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

class TestWifiStation : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void managerRefusals_data();
    void managerRefusals();
    void autoJoinWaitsForTheNetwork_data();
    void autoJoinWaitsForTheNetwork();
    void secondJoinWhileOneRuns();
    void withoutManager();
    void followsTheGuiLock();
    void countryFollowsTheSetting();

private:
    std::unique_ptr<RegistryFixture> m_Registry;
    std::unique_ptr<FakeWifiManager> m_Wifi;
};

void TestWifiStation::init()
{
    m_Registry.reset(new RegistryFixture);
    m_Wifi.reset(new FakeWifiManager);
    ConnectivityServices::Instance()->setWifiManager(m_Wifi.get());
}

void TestWifiStation::cleanup()
{
    ConnectivityServices::Instance()->setWifiManager(nullptr);
    m_Wifi.reset();
    m_Registry.reset();
}

void TestWifiStation::managerRefusals_data()
{
    QTest::addColumn<bool>("started");
    QTest::addColumn<bool>("daemon");
    QTest::addColumn<bool>("stationSupported");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("error");
    QTest::newRow("sent") << true << true << true << true << "";
    QTest::newRow("not started") << false << true << true << false << "";
    QTest::newRow("no daemon") << true << false << true << false << "";
    QTest::newRow("station unsupported") << true << true << false << false
                                         << "Station mode not supported on this device/power state";
}

void TestWifiStation::managerRefusals()
{
    QFETCH(bool, started);
    QFETCH(bool, daemon);
    QFETCH(bool, stationSupported);
    QFETCH(bool, accepted);
    QFETCH(QString, error);
    if (!started)
        m_Wifi->shutdown();
    m_Wifi->daemon = daemon;
    m_Wifi->stationSupported = stationSupported;
    LogCapture log;
    QCOMPARE(m_Wifi->setStateTemporary(WifiCommon::Station), accepted);
    QCOMPARE(m_Wifi->getWifiState(), accepted ? WifiCommon::Station : WifiCommon::Off);
    QCOMPARE(m_Wifi->calls.size(), accepted ? 1 : 0);
    QCOMPARE(log.messagesAt(qlog::error), error.isEmpty() ? QStringList() : QStringList{error});

    // 5 GHz needs a country.
    m_Wifi->setCountry(QString());
    QVERIFY(!m_Wifi->setBand(WifiCommon::Band5G));
    QVERIFY(log.contains("5GHz is not supported (no country setting)"));
}

void TestWifiStation::autoJoinWaitsForTheNetwork_data()
{
    // The scans that follow the request: the network shows up in one of
    // the first two, or the join gives up.
    QTest::addColumn<QList<QStringList>>("scans");
    QTest::addColumn<bool>("joins");
    QTest::newRow("in the first scan") << QList<QStringList>{{"Barn", "Office"}} << true;
    QTest::newRow("in the second scan") << QList<QStringList>{{"Office"}, {"Barn"}} << true;
    QTest::newRow("not in two scans") << QList<QStringList>{{"Office"}, {}, {"Barn"}} << false;
}

void TestWifiStation::autoJoinWaitsForTheNetwork()
{
    QFETCH(QList<QStringList>, scans);
    QFETCH(bool, joins);
    WifiStationWidget panel(WifiStationWidget::Options(9));
    QCOMPARE(panel.getControl(), m_Wifi.get());
    QSignalSpy connected(&panel, &WifiStationWidget::wifiConnected);
    QSignalSpy failed(&panel, &WifiStationWidget::connectionError);

    m_Wifi->setStateTemporary(WifiCommon::Station);
    m_Wifi->calls.clear();
    panel.connectToStation("Barn", "s3cret-pass");
    QVERIFY(m_Wifi->calls.isEmpty()); // waits for a scan first
    for (const QStringList& scan : scans) {
        QList<WifiSsid> results;
        for (const QString& ssid : scan)
            results << WifiSsid(ssid, -50, true);
        emit m_Wifi->newScanResults(results);
    }
    if (joins) {
        QCOMPARE(m_Wifi->calls, QStringList{"Connect Barn"});
        QVERIFY(!panel.isConnected());
        m_Wifi->joined("Barn");
        QCOMPARE(connected.count(), 1);
        QVERIFY(panel.isConnected());
        QCOMPARE(failed.count(), 0);
    } else {
        QVERIFY(m_Wifi->calls.isEmpty());
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).value<WifiCommon::WifiErrorType>(), WifiCommon::AutoConnectNotFound);
        QCOMPARE(failed.at(0).at(1).toString(), QStringLiteral("Failed to connect to Barn: Network not found!"));
        // The third scan, which has the network, came too late: no join.
        QCOMPARE(connected.count(), 0);
    }
}

void TestWifiStation::secondJoinWhileOneRuns()
{
    WifiStationWidget panel(WifiStationWidget::NoOption);
    QSignalSpy failed(&panel, &WifiStationWidget::connectionError);
    LogCapture log;
    panel.connectToStation("Barn", "pass");
    panel.connectToStation("Barn", "pass"); // the same network: only logged
    QCOMPARE(failed.count(), 0);
    panel.connectToStation("Office", "pass");
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(1).toString(), QStringLiteral("Already trying to connect to Barn"));
    QCOMPARE(log.count("Already trying to connect to Barn"), 2);

    // Cancelled, the panel starts afresh with the next network.
    panel.cancelAutoConnect();
    panel.connectToStation("Office", "pass");
    emit m_Wifi->newScanResults({WifiSsid("Office", -60, true)});
    QCOMPARE(m_Wifi->calls, QStringList{"Connect Office"});
    // No log line carries the passphrase.
    for (const QString& message : log.messages())
        QVERIFY2(!message.contains("pass ") && !message.endsWith("pass"), qPrintable(message));
}

void TestWifiStation::withoutManager()
{
    ConnectivityServices::Instance()->setWifiManager(nullptr);
    WifiStationWidget panel(WifiStationWidget::StatusRow);
    QSignalSpy failed(&panel, &WifiStationWidget::connectionError);
    LogCapture log;
    panel.connectToStation("Barn", "pass");
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(1).toString(), QStringLiteral("WiFi is unavailable."));
    QVERIFY(log.contains("WifiManager unavailable; cannot connect to Barn"));
    QVERIFY(!panel.isConnected());
}

void TestWifiStation::followsTheGuiLock()
{
    // The address row, where asked for, shows the address as it changes.
    m_Wifi->reportIpv4Address("192.168.4.1");
    WifiStationWidget withIp(WifiStationWidget::IpAddressRow);
    const auto shows = [&withIp](const QString& text) {
        const QList<QLabel*> labels = withIp.findChildren<QLabel*>();
        return std::any_of(labels.begin(), labels.end(), [&](QLabel* l) { return l->text() == text; });
    };
    QVERIFY(shows("192.168.4.1"));
    m_Wifi->reportIpv4Address("10.0.0.23");
    QVERIFY(shows("10.0.0.23"));

    WifiStationWidget locking(WifiStationWidget::LockWithManager);
    WifiStationWidget plain(WifiStationWidget::StatusRow);
    QSignalSpy lock(&locking, &WifiStationWidget::lockGui);
    m_Wifi->reportGuiLock(true);
    QVERIFY(!locking.isEnabled());
    QVERIFY(plain.isEnabled());
    m_Wifi->reportGuiLock(false);
    QVERIFY(locking.isEnabled());
    QCOMPARE(lock.count(), 2);
    QCOMPARE(lock.at(0).at(0).toBool(), true);
    QCOMPARE(lock.at(1).at(0).toBool(), false);
}

void TestWifiStation::countryFollowsTheSetting()
{
    SettingsObject* country = m_Registry->settings().getSetting(CountrySetting::Identifier);
    QVERIFY(country);
    WifiManager plain;
    plain.start();
    QCOMPARE(plain.getCountry(), country->getCurrentOption().toString());
    QVERIFY(!plain.getCountry().isEmpty());
    country->set(0);
    QCOMPARE(plain.getCountry(), country->getCurrentOption().toString());
}

QTEST_MAIN(TestWifiStation)
#include "tst_wifistation.moc"
