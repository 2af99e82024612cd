// The Wi-Fi manager against the fake daemon on a private system bus: the
// first sync, the modes and the GUI lock, the daemon failing, stalling and
// leaving the bus, the access point and country, scans, saved networks and
// the station's join.
#include "LogCapture.h"
#include "RegistryFixture.h"
#include "TestBus.h"
#include "WifiDaemonFixture.h"

#include "connectivity/WifiManager.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// One access point as it stands in a scan record. The signal matters to the manager: scanRecords
// passes 0 and expects such entries to be left out of the network's list.
QVariantMap bss(const QString& bssid, int frequency, int signal, const QString& flags = "[WPA2-PSK-CCMP]")
{
    return {{"Bssid", bssid}, {"Frequency", frequency}, {"SignalDbm", signal}, {"Flags", flags}};
}

// A network with one audible access point unless told otherwise. Entries in extra are inserted
// last and replace the defaults of the same key, so {"Bsss", hostile} keeps the name and swaps the
// access points.
QVariantMap scanRecord(const QString& ssid, const QVariantMap& extra = {})
{
    QVariantMap record{{"Ssid", ssid}, {"Bsss", QVariant::fromValue(QVariantMapList{bss("aa:01", 2412, -40)})}};
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
        record.insert(it.key(), it.value());
    return record;
}

// A joined network as the daemon gives it in CurrentNetwork and in NetworkDisconnected. The tests
// compare the two IP addresses with what the manager makes of them, so a change here has to be
// followed there.
QVariantMap joined(const QString& ssid)
{
    return {{"Ssid", ssid},     {"Bssid", "02:00:00:00:01:01"}, {"Frequency", 2437},
            {"SignalDbm", -48}, {"IpAddress", "192.168.43.20"}, {"DhcpServer", "192.168.43.1"}};
}

// A lite device whose power and display never change by themselves. The callbacks capture their
// answers by value, because the device information is used long after this function has returned.
WifiManager::DeviceInfo liteDevice(bool onMains, bool display)
{
    WifiManager::DeviceInfo device;
    device.lite = true;
    device.displayPresent = [display] { return display; };
    device.onMains = [onMains] { return onMains; };
    return device;
}

} // namespace

// Each test puts a manager and a fake daemon on the shared bus and usually waits for the first
// sync. It then acts on one side and checks the other: the manager's signals and getters, or the
// daemon's log of calls. Both sides talk asynchronously, so results are awaited with QTRY macros,
// and a barrier comes before a check that something did not happen.
class TestWifiManager : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstSyncFollowsTheDaemon();
    void waitsForTheDaemonAndFollowsItsRestart();
    void replacedDaemonIsReadAgain();
    void chosenModeLocksUntilTheDaemonReports();
    void modeRequestsTheDaemonRefuses();
    void stationNeedsPowerOrDisplayOnLite_data();
    void stationNeedsPowerOrDisplayOnLite();
    void persistedStationDemotedOnLite();
    void temporaryMode();
    void failedSyncRetriedOnceThenUnlocks();
    void stalledDaemonNeverBlocks();
    void linkSignalsOncePerLink();
    void accessPointChanges();
    void countryCode();
    void scanRecords();
    void wronglyTypedValuesCountAsMissing_data();
    void wronglyTypedValuesCountAsMissing();
    void mistypedSignalsAreIgnored_data();
    void mistypedSignalsAreIgnored();
    void joinRequests_data();
    void joinRequests();
    void joinOutcomes_data();
    void joinOutcomes();
    void refusedJoinRestoresStatus();
    void leaveAndForget();
    void requestsAfterShutdown();

private:
    // One bus for the whole run; each test hands its address to a fixture of its own.
    std::unique_ptr<TestBus> m_Bus;
    // Made anew for each test, since tests write settings: countryCode stores another country.
    std::unique_ptr<RegistryFixture> m_Registry;
};

void TestWifiManager::initTestCase()
{
    // Before any system-bus call: Qt keeps the first system bus for good.
    m_Bus = std::make_unique<TestBus>();
    // A failure in initTestCase makes Qt Test skip the test functions, so without a bus there is
    // one message with the daemon's own output instead of a failure per test.
    QVERIFY2(m_Bus->isValid(), m_Bus->daemonErrors().constData());
}

void TestWifiManager::init()
{
    m_Registry = std::make_unique<RegistryFixture>();
}

void TestWifiManager::cleanup()
{
    // Assigning a new fixture in init would build it before the old one is destroyed. Letting go
    // here, which also happens after a failed test, keeps two from existing at once.
    m_Registry.reset();
}

void TestWifiManager::firstSyncFollowsTheDaemon()
{
    // With false the daemon stays off the bus until appear(). The state below and the spies are
    // then in place before the manager reads anything, so the first sync is seen from its start.
    WifiDaemonFixture wifi(m_Bus->address(), false);
    wifi.daemon.setDaemonProperties({{"Mode", "Station"},
                                     {"CurrentNetwork", joined("Barn")},
                                     {"Ipv4Address", "192.168.43.20"},
                                     {"InternetValidated", true},
                                     {"TimeSynchronized", true},
                                     {"Status", "Connected to Barn"}});
    wifi.daemon.setScanResults({scanRecord("Barn", {{"Known", true}, {"SavedNetworkId", 1}})});
    wifi.daemon.setSavedNetworks({{{"Ssid", "Barn"}, {"Id", 1}}});
    QSignalSpy connected(wifi.manager.get(), &WifiManager::stationConnected);
    QSignalSpy internet(wifi.manager.get(), &WifiManager::internetConnected);
    QSignalSpy time(wifi.manager.get(), &WifiManager::notifyTimeSynchronized);
    QSignalSpy scans(wifi.manager.get(), &WifiManager::newScanResults);
    QSignalSpy saved(wifi.manager.get(), &WifiManager::notifySavedNetworksChanged);
    // Nothing has answered yet, so the status still speaks of waiting although the daemon object
    // already holds its properties.
    QCOMPARE(wifi.manager->getStatus(), QStringLiteral("Waiting for WiFi service"));
    QVERIFY(wifi.appear());

    QCOMPARE(wifi.manager->getWifiState(), WifiCommon::Station);
    QCOMPARE(wifi.manager->getStatus(), QStringLiteral("Connected to Barn"));
    QCOMPARE(connected.count(), 1);
    // The signal carries a WifiBss built from the CurrentNetwork record; the getter further down
    // has to tell the same story.
    const WifiBss bss = connected.at(0).at(0).value<WifiBss>();
    QCOMPARE(bss.getSsid(), QStringLiteral("Barn"));
    QCOMPARE(bss.getDhcpServer(), QHostAddress("192.168.43.1"));
    QCOMPARE(wifi.manager->getConnectedBssid().getIpAddress(), QHostAddress("192.168.43.20"));
    QCOMPARE(internet.count(), 1);
    QCOMPARE(time.count(), 1);
    // The scan results and saved networks are read with calls of their own, whose replies may
    // still be under way when appear() returns. The properties checked above belong to the sync
    // itself and need no wait.
    QTRY_COMPARE(scans.count(), 1);
    QTRY_COMPARE(saved.count(), 1);
    QCOMPARE(wifi.manager->getSavedNetworks().value(0).getNetworkId(), 1);
    // The barrier comes before the look at the call log, so that requests the manager has just
    // sent are in it.
    QVERIFY(wifi.managerBarrier());
    QVERIFY(wifi.calls().contains("SetCountryCode US"));
    QVERIFY(wifi.calls().contains("GetApConfig"));
    QCOMPARE(wifi.manager->getApPassphrase(), QStringLiteral("cattle-chute"));
    QVERIFY(!wifi.manager->isGuiLocked());
}

void TestWifiManager::waitsForTheDaemonAndFollowsItsRestart()
{
    WifiDaemonFixture wifi(m_Bus->address());
    QVERIFY(wifi.waitReady());
    wifi.daemon.setDaemonProperties({{"Mode", "Station"}, {"CurrentNetwork", joined("Barn")}});
    // The manager has to hold a link first, or the daemon's leaving would have nothing to
    // disconnect.
    QTRY_COMPARE(wifi.manager->getConnectedBssid().getSsid(), QStringLiteral("Barn"));

    QSignalSpy status(wifi.manager.get(), &WifiManager::updateStatus);
    QSignalSpy lock(wifi.manager.get(), &WifiManager::lockGui);
    QSignalSpy left(wifi.manager.get(), &WifiManager::stationDisconnected);
    LogCapture log;
    wifi.daemon.vanish();
    QTRY_COMPARE(left.count(), 1);
    // The signal names the network that was lost, while the getter below is already empty. A
    // receiver has to take the name from the argument.
    QCOMPARE(left.at(0).at(0).value<WifiBss>().getSsid(), QStringLiteral("Barn"));
    QVERIFY(wifi.manager->getConnectedBssid().getSsid().isEmpty());
    QCOMPARE(status.last().at(0).toString(), QStringLiteral("WiFi service restarting"));
    QCOMPARE(lock.count(), 1);
    QVERIFY(wifi.manager->isGuiLocked());
    // Requests while the daemon is away are dropped, each logged.
    wifi.manager->setDiagnosticHold(true);
    QVERIFY(log.contains("WiFi daemon is not available"));
    // Without a daemon the mode request answers false, so the caller can tell that it was not
    // taken.
    QVERIFY(!wifi.manager->setState(WifiCommon::Off));

    // Back on the bus: a fresh first sync, which unlocks.
    QSignalSpy unlock(wifi.manager.get(), &WifiManager::unlockGui);
    QVERIFY(wifi.appear());
    // The lock taken when the daemon left ends with the new sync, not with the name merely being
    // back on the bus.
    QTRY_COMPARE(unlock.count(), 1);
    // The hold asked for during the absence was dropped, not queued: the returned daemon never
    // hears of it.
    QVERIFY(!wifi.daemon.callsOf("SetDiagnosticHold").size());
}

// A new daemon that takes the name straight over is read as one that
// came back after the old one left.
void TestWifiManager::replacedDaemonIsReadAgain()
{
    WifiDaemonFixture wifi(m_Bus->address());
    QVERIFY(wifi.waitReady());
    wifi.daemon.setDaemonProperties({{"Mode", "Station"}, {"CurrentNetwork", joined("Barn")}});
    QTRY_COMPARE(wifi.manager->getConnectedBssid().getSsid(), QStringLiteral("Barn"));
    QSignalSpy status(wifi.manager.get(), &WifiManager::updateStatus);
    QSignalSpy left(wifi.manager.get(), &WifiManager::stationDisconnected);
    QSignalSpy connected(wifi.manager.get(), &WifiManager::stationConnected);
    // Forgets the calls of the first sync, so the single GetAll counted below belongs to the new
    // daemon.
    wifi.daemon.clearCalls();

    QVERIFY(wifi.daemon.handOver());
    QVERIFY(wifi.waitReady());
    // Searched for among all status texts, since the sync that follows puts a text of its own
    // after it.
    QVERIFY(status.contains({QStringLiteral("WiFi service restarting")}));
    // The network is the same before and after, yet it is announced once as left and once as
    // joined: the old daemon's state is dropped before the new one's is read.
    QCOMPARE(left.count(), 1);
    QCOMPARE(connected.count(), 1);
    QCOMPARE(wifi.daemon.callsOf("GetAll").size(), 1);
    QVERIFY(!wifi.manager->isGuiLocked());
}

void TestWifiManager::chosenModeLocksUntilTheDaemonReports()
{
    WifiDaemonFixture wifi(m_Bus->address());
    QVERIFY(wifi.waitReady());
    // The fixture's daemon starts in AP mode. The next step relies on that as the mode in force,
    // and so do other tests that expect to fall back to AP.
    QCOMPARE(wifi.manager->getWifiState(), WifiCommon::AP);
    QSignalSpy lock(wifi.manager.get(), &WifiManager::lockGui);
    QSignalSpy unlock(wifi.manager.get(), &WifiManager::unlockGui);
    QSignalSpy mode(wifi.manager.get(), &WifiManager::notifyModeChanged);

    // The mode in force is not asked for again.
    wifi.daemon.clearCalls();
    QVERIFY(wifi.manager->setState(WifiCommon::AP));
    QVERIFY(wifi.managerBarrier());
    // An empty log and no lock: the request for AP was answered true without a call. A lock taken
    // here would have no report from the daemon to end it.
    QVERIFY(wifi.calls().isEmpty());
    QCOMPARE(lock.count(), 0);

    QVERIFY(wifi.manager->setState(WifiCommon::Station));
    // Checked without letting the event loop run: the lock is taken inside setState, so no input
    // can slip in between the request and the daemon's answer.
    QCOMPARE(lock.count(), 1);
    QVERIFY(wifi.manager->isGuiLocked());
    QTRY_COMPARE(unlock.count(), 1);
    QCOMPARE(wifi.calls(), QStringList{"SetMode Station"});
    // setState takes the chosen mode over at once, which is why the daemon's report brings no
    // change signal.
    QCOMPARE(wifi.manager->getWifiState(), WifiCommon::Station);
    QCOMPARE(mode.count(), 0); // the daemon confirmed the mode already held
    QCOMPARE(wifi.manager->getStatus(), QStringLiteral("Station: not connected"));

    // A radio fault makes the same request go out again.
    QSignalSpy released(wifi.manager.get(), &WifiManager::notifyRadioReleaseFailed);
    QSignalSpy errors(wifi.manager.get(), &WifiManager::reportError);
    wifi.daemon.emitDaemonSignal("Error", {"hardware", "radio stuck"});
    QTRY_COMPARE(errors.count(), 1);
    // Not awaited: the release signal has to be out by the time the error is. One fault of the
    // kind "hardware" gives both, and also sets the pending flag.
    QCOMPARE(released.count(), 1);
    QCOMPARE(errors.at(0).at(0).value<WifiCommon::WifiErrorType>(), WifiCommon::StationConnectionError);
    QVERIFY(wifi.manager->isHardwareErrorPending());
    wifi.daemon.clearCalls();
    // Station is already the mode in force, and without the pending fault this call would send
    // nothing, as with AP above.
    QVERIFY(wifi.manager->setState(WifiCommon::Station));
    QVERIFY(wifi.managerBarrier());
    QCOMPARE(wifi.calls(), QStringList{"SetMode Station"});
    QTRY_VERIFY(!wifi.manager->isGuiLocked());
    // The flag is gone once the repeated request went through, so a third one would count as a
    // mode already in force again.
    QVERIFY(!wifi.manager->isHardwareErrorPending());
}

void TestWifiManager::modeRequestsTheDaemonRefuses()
{
    WifiDaemonFixture wifi(m_Bus->address());
    QVERIFY(wifi.waitReady());
    // Makes the fake answer SetMode with an error of this text. An empty text, as used for GetAll
    // in another test, lifts the failure.
    wifi.daemon.failMethod("SetMode", "radio busy");
    QSignalSpy errors(wifi.manager.get(), &WifiManager::reportError);
    QSignalSpy mode(wifi.manager.get(), &WifiManager::notifyModeChanged);
    QSignalSpy unlock(wifi.manager.get(), &WifiManager::unlockGui);
    LogCapture log;
    QVERIFY(wifi.manager->setState(WifiCommon::Off));
    // The new mode shows at once, before the daemon has had a chance to refuse it.
    QCOMPARE(wifi.manager->getWifiState(), WifiCommon::Off);
    QTRY_COMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(1).toString(), QStringLiteral("radio busy"));
    // The refusal takes the manager back from Off to the earlier AP.
    QCOMPARE(wifi.manager->getWifiState(), WifiCommon::AP);
    // One signal, for the way back alone: the optimistic step to Off is not announced. It carries
    // AP, so a view that already shows Off can return.
    QCOMPARE(mode.count(), 1);
    QCOMPARE(mode.at(0).at(0).value<WifiCommon::WifiState>(), WifiCommon::AP);
    QCOMPARE(unlock.count(), 1);
    QVERIFY(log.contains("SetMode failed: radio busy"));

    // The access point failing to come up unlocks and reports.
    wifi.daemon.emitDaemonSignal("ApFailed", {"no channel"});
    // This failure comes as a signal from the daemon and not as the reply to a call, hence the
    // other error type; the text is passed on unchanged.
    QTRY_COMPARE(errors.count(), 2);
    QCOMPARE(errors.at(1).at(0).value<WifiCommon::WifiErrorType>(), WifiCommon::StateChangeError);
    QCOMPARE(errors.at(1).at(1).toString(), QStringLiteral("no channel"));
}

void TestWifiManager::stationNeedsPowerOrDisplayOnLite_data()
{
    // Either source of power or a display is enough: allowed is false only in the row where both
    // are missing.
    QTest::addColumn<bool>("onMains");
    QTest::addColumn<bool>("display");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("battery, no display") << false << false << false;
    QTest::newRow("mains") << true << false << true;
    QTest::newRow("display") << false << true << true;
}

void TestWifiManager::stationNeedsPowerOrDisplayOnLite()
{
    QFETCH(bool, onMains);
    QFETCH(bool, display);
    QFETCH(bool, allowed);
    WifiDaemonFixture wifi(m_Bus->address(), true, liteDevice(onMains, display));
    QVERIFY(wifi.waitReady());
    QSignalSpy errors(wifi.manager.get(), &WifiManager::reportError);
    QSignalSpy mode(wifi.manager.get(), &WifiManager::notifyModeChanged);
    wifi.daemon.clearCalls();
    QCOMPARE(wifi.manager->setState(WifiCommon::Station), allowed);
    // The temporary request has to obey the same rule as the lasting one, or it would be a way
    // around it.
    QCOMPARE(wifi.manager->setStateTemporary(WifiCommon::Station), allowed);
    QVERIFY(wifi.managerBarrier());
    if (allowed) {
        // Both go out in the order asked, each with its own method. The first has made Station the
        // mode in force, and the temporary request is sent all the same.
        QCOMPARE(wifi.calls(), (QStringList{"SetMode Station", "SetTemporaryMode Station"}));
        return;
    }
    // Refused in the manager itself: nothing reaches the bus.
    QVERIFY(wifi.calls().isEmpty());
    // Two requests were refused but one error and one mode signal are expected, so just one of the
    // two calls reports its refusal.
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(1).toString(), QStringLiteral("Station mode is not available on this device."));
    QCOMPARE(mode.count(), 1);
    // The mode signal carries AP, the mode still held, for a view that has already moved to
    // Station.
    QCOMPARE(mode.at(0).at(0).value<WifiCommon::WifiState>(), WifiCommon::AP);
    // Plugging the charger in is followed.
    wifi.manager->handleAcStatusChanged(true);
    // The device's onMains callback still answers false here, so the true result comes from the
    // reported change and not from asking the callback again.
    QVERIFY(wifi.manager->supportsStation());
}

void TestWifiManager::persistedStationDemotedOnLite()
{
    FakeWifiDaemon probe; // the state the daemon kept over its restart
    WifiDaemonFixture wifi(m_Bus->address(), false, liteDevice(false, false));
    // Set before the daemon appears, so that Station is what the first sync finds and no request
    // of the manager's has led to it.
    wifi.daemon.setDaemonProperty("Mode", "Station");
    LogCapture log;
    QVERIFY(wifi.appear());
    QVERIFY(log.contains("Persisted Station mode not supported on this device; demoting to AP"));
    // The demotion is sent to the daemon as a normal SetMode and is not just a change to the
    // manager's own copy.
    QTRY_VERIFY(wifi.daemon.calls().contains("SetMode AP"));
    QTRY_COMPARE(wifi.manager->getWifiState(), WifiCommon::AP);
}

void TestWifiManager::temporaryMode()
{
    WifiDaemonFixture wifi(m_Bus->address());
    QVERIFY(wifi.waitReady());
    QSignalSpy lock(wifi.manager.get(), &WifiManager::lockGui);
    // AP at this point. The way back further down is one more temporary request, for this value.
    const WifiCommon::WifiState saved = wifi.manager->getWifiState();
    QVERIFY(wifi.manager->setStateTemporary(WifiCommon::Station));
    // Two states are kept apart: the applied one follows the request at once, the one from
    // getWifiState waits for the daemon. With setState both the request and getWifiState move
    // together.
    QCOMPARE(wifi.manager->getAppliedState(), WifiCommon::Station);
    QCOMPARE(lock.count(), 0); // the request takes no lock; the daemon's transition does
    QTRY_COMPARE(wifi.manager->getWifiState(), WifiCommon::Station);
    QCOMPARE(wifi.manager->getAppliedState(), WifiCommon::Station);
    QVERIFY(wifi.manager->setStateTemporary(saved));
    QTRY_COMPARE(wifi.manager->getWifiState(), WifiCommon::AP);
    QTRY_VERIFY(!wifi.manager->isGuiLocked());

    wifi.daemon.failMethod("SetTemporaryMode", "not now");
    QSignalSpy errors(wifi.manager.get(), &WifiManager::reportError);
    QVERIFY(wifi.manager->setStateTemporary(WifiCommon::Off));
    // Off is applied at once here too, then taken back to AP when the refusal arrives. Reading it
    // before the wait proves that there was something to take back.
    QCOMPARE(wifi.manager->getAppliedState(), WifiCommon::Off);
    QTRY_COMPARE(errors.count(), 1);
    QCOMPARE(wifi.manager->getAppliedState(), WifiCommon::AP);
}

void TestWifiManager::failedSyncRetriedOnceThenUnlocks()
{
    WifiDaemonFixture wifi(m_Bus->address());
    QVERIFY(wifi.waitReady());
    // The first sync is already done, so the failure touches the reads that come after the
    // restart.
    wifi.daemon.failMethod("GetAll", "busy");
    // The daemon restarting leaves the GUI locked until a sync ends.
    wifi.daemon.vanish();
    // The manager learns of the loss through the bus, so the lock is awaited. The unlock spy comes
    // after it and counts nothing earlier.
    QTRY_VERIFY(wifi.manager->isGuiLocked());
    QSignalSpy unlock(wifi.manager.get(), &WifiManager::unlockGui);
    LogCapture log;
    wifi.daemon.clearCalls();
    QVERIFY(wifi.daemon.appear());
    // The long limit leaves room for the pause before the second try, which the usual five seconds
    // of QTRY_COMPARE might not.
    QTRY_COMPARE_WITH_TIMEOUT(unlock.count(), 1, 30000);
    // One read and one retry. The unlock arrives after the second failure, so that a daemon that
    // keeps refusing cannot leave the GUI locked.
    QCOMPARE(wifi.daemon.callsOf("GetAll").size(), 2);
    QCOMPARE(log.count("GetAll failed: busy"), 2);
    QVERIFY(log.contains("Giving up on the WiFi state sync; unlocking the UI"));
    QCOMPARE(wifi.ready->count(), 0 + 1); // only the first sync ever completed

    // A later success counts afresh.
    wifi.daemon.failMethod("GetAll", QString());
    wifi.manager->refresh();
    // The log was not cleared, so 3 is the two failed reads plus this one.
    QTRY_COMPARE(wifi.daemon.callsOf("GetAll").size(), 3);
}

void TestWifiManager::stalledDaemonNeverBlocks()
{
    WifiDaemonFixture wifi(m_Bus->address());
    QVERIFY(wifi.waitReady());
    // The fake takes the call but holds back its reply until releaseStalled.
    wifi.daemon.stallMethod("ConnectNetwork");
    WifiSsid office("Office");
    office.setPassphrase("secret-pass");
    wifi.manager->connectStation(office);
    // The call is outstanding; the event loop runs and the GUI is locked.
    QTRY_COMPARE(wifi.daemon.stalledCount(), 1);
    // Reaching this line while the reply is held back already shows that connectStation did not
    // wait for it.
    QVERIFY(wifi.manager->isGuiLocked());
    QCOMPARE(wifi.manager->getStatus(), QStringLiteral("Connecting to Office"));
    QSignalSpy connected(wifi.manager.get(), &WifiManager::stationConnected);
    // Stalling is switched off before the held call is released, so the method answers normally
    // from here on.
    wifi.daemon.stallMethod("ConnectNetwork", false);
    wifi.daemon.releaseStalled();
    QTRY_COMPARE(connected.count(), 1);
    QVERIFY(!wifi.manager->isGuiLocked());
}

void TestWifiManager::linkSignalsOncePerLink()
{
    WifiDaemonFixture wifi(m_Bus->address());
    QVERIFY(wifi.waitReady());
    wifi.daemon.setDaemonProperty("Mode", "Station");
    QTRY_COMPARE(wifi.manager->getWifiState(), WifiCommon::Station);
    QSignalSpy internet(wifi.manager.get(), &WifiManager::internetConnected);
    QSignalSpy synced(wifi.manager.get(), &WifiManager::notifyTimeSynchronized);
    QSignalSpy unsynced(wifi.manager.get(), &WifiManager::notifyTimeNotSynchronized);
    // Counts as two links: the first true opens one, the repeated true adds nothing, false closes
    // it and the last true opens another. That is the 2 expected below.
    for (bool validated : {true, true, false, true})
        wifi.daemon.setDaemonProperty("InternetValidated", validated);
    wifi.daemon.setDaemonProperty("TimeSynchronized", true);
    wifi.daemon.setDaemonProperty("TimeSynchronized", false);
    // Another interface's change is not the daemon's.
    QDBusMessage foreign =
        QDBusMessage::createSignal(FakeWifiDaemon::c_Path, "org.freedesktop.DBus.Properties", "PropertiesChanged");
    // Path and signal name are the daemon's, but the first argument names another interface. If it
    // were taken, the mode would turn to Off and the check below would fail.
    foreign << QString("org.example.Other") << QVariantMap{{"Mode", "Off"}} << QStringList();
    QDBusConnection::connectToBus(m_Bus->address(), "foreign").send(foreign);
    // Counts that must not rise cannot be awaited, so the barrier makes sure the signals were
    // delivered before they are compared.
    QVERIFY(wifi.daemonBarrier());
    QCOMPARE(internet.count(), 2);
    QCOMPARE(synced.count(), 1);
    QCOMPARE(unsynced.count(), 1);
    QCOMPARE(wifi.manager->getWifiState(), WifiCommon::Station);
    // Connections made with connectToBus stay registered under their name until they are
    // disconnected, even when no object refers to them.
    QDBusConnection::disconnectFromBus("foreign");

    // While a full read is outstanding the link gate is closed.
    wifi.daemon.stallMethod("GetAll");
    wifi.manager->refresh();
    // The changes below have to fall between the request and its reply, so the test waits until
    // the daemon really holds the call.
    QTRY_COMPARE(wifi.daemon.stalledCount(), 1);
    wifi.daemon.setDaemonProperty("InternetValidated", false);
    wifi.daemon.setDaemonProperty("InternetValidated", true);
    QVERIFY(wifi.daemonBarrier());
    // The step from false to true would have made a third link with the gate open; the count stays
    // at 2.
    QCOMPARE(internet.count(), 2);
    wifi.daemon.stallMethod("GetAll", false);
    wifi.daemon.releaseStalled();
}

void TestWifiManager::accessPointChanges()
{
    WifiDaemonFixture wifi(m_Bus->address());
    QVERIFY(wifi.waitReady());
    QSignalSpy config(wifi.manager.get(), &WifiManager::notifyApConfigChanged);
    QSignalSpy errors(wifi.manager.get(), &WifiManager::reportError);
    wifi.daemon.clearCalls();

    // True means that the request was sent. The band itself is awaited below, since it changes
    // with the daemon's answer.
    QVERIFY(wifi.manager->setBand(WifiCommon::Band5G));
    wifi.manager->set5GChannel(WifiCommon::CHANNEL_149);
    QTRY_COMPARE(wifi.manager->getBand(), WifiCommon::Band5G);
    QTRY_COMPARE(wifi.manager->get5GChannel(), WifiCommon::CHANNEL_149);
    // Each setter sends a call with just its own key, so a change of the channel cannot overwrite
    // a band set elsewhere.
    QCOMPARE(wifi.calls(), (QStringList{"SetApConfig Band=Band5G", "SetApConfig Channel5G=149"}));

    // The name comes back only through the daemon's property.
    wifi.daemon.setApplyModes(true);
    wifi.manager->setApSsid("QYR-HERD");
    // Read straight after the request: still the old name, as the setter does not touch the copy.
    QCOMPARE(wifi.manager->getApSsid(), QStringLiteral("QYR-0007"));
    QTRY_COMPARE(wifi.manager->getApSsid(), QStringLiteral("QYR-HERD"));

    // The passphrase is kept by the manager once the daemon took it.
    config.clear();
    wifi.manager->setApPassphrase("new-passphrase");
    QTRY_COMPARE(wifi.manager->getApPassphrase(), QStringLiteral("new-passphrase"));
    QCOMPARE(config.count(), 1);
    // The fake's log masks the passphrase, so this shows that the call was made; the value itself
    // is checked through the getter.
    QVERIFY(wifi.calls().contains("SetApConfig Passphrase=***"));
    wifi.daemon.failMethod("SetApConfig", "too short");
    config.clear();
    wifi.manager->setApPassphrase("short");
    QTRY_COMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(1).toString(), QStringLiteral("too short"));
    // A refusal is announced as a configuration change too, although nothing changed: a view still
    // showing "short" is told to read the kept passphrase again.
    QCOMPARE(config.count(), 1);
    QCOMPARE(wifi.manager->getApPassphrase(), QStringLiteral("new-passphrase"));

    // A failed read leaves the copies.
    wifi.daemon.failMethod("GetApConfig", "gone");
    LogCapture log;
    wifi.manager->fetchApConfig();
    QTRY_VERIFY(log.contains("GetApConfig failed: gone"));
    // Band5G was set at the top of this test; a read that cleared the copies on failure would lose
    // it here.
    QCOMPARE(wifi.manager->getBand(), WifiCommon::Band5G);
}

void TestWifiManager::countryCode()
{
    // The registry's own "Country" setting, United States by default.
    WifiDaemonFixture wifi(m_Bus->address());
    QVERIFY(wifi.waitReady());
    // The log has not been cleared, so this is the whole history: the first sync sends the country
    // exactly once.
    QCOMPARE(wifi.daemon.callsOf("SetCountryCode"), QStringList{"SetCountryCode US"});
    QVERIFY(wifi.manager->supports5G());
    // The setting holds a country's name and the daemon takes a two-letter code, so Germany has to
    // arrive as DE. Writing the setting is enough; no method of the manager is called.
    QCOMPARE(Settings::Instance()->set("Country", QVariant("Germany")), SettingsObject::SET_SUCC);
    QVERIFY(wifi.managerBarrier());
    QCOMPARE(wifi.daemon.callsOf("SetCountryCode"), (QStringList{"SetCountryCode US", "SetCountryCode DE"}));
    // 5 GHz stays open under the new country as well.
    QVERIFY(wifi.manager->setBand(WifiCommon::Band5G));

    // Not started: 5 GHz is not refused yet, and nothing is sent.
    WifiManager idle;
    QVERIFY(idle.supports5G());
    QVERIFY(!idle.setBand(WifiCommon::Band5G));
}

void TestWifiManager::scanRecords()
{
    WifiDaemonFixture wifi(m_Bus->address());
    QVERIFY(wifi.waitReady());
    // Two access points with a signal of 0, one in each band: both are to be left out.
    const QVariantMapList silent{bss("aa:02", 2412, 0), bss("aa:03", 5180, 0)};
    wifi.daemon.setScanResults(
        {scanRecord("Barn", {{"Known", true}, {"SavedNetworkId", 5}, {"Security", "wpa-psk"}}),
         scanRecord("Stale", {{"Known", true}, {"DisabledByWrongPassword", true}, {"SavedNetworkId", 6}}),
         scanRecord("Quiet", {{"Bsss", QVariant::fromValue(silent)}}),
         scanRecord("\\x00\\x00\\x00", {{"Hidden", true}})});
    QSignalSpy scans(wifi.manager.get(), &WifiManager::newScanResults);
    wifi.manager->requestScan();
    // Exactly one announcement for one requested scan, carrying the whole list.
    QTRY_COMPARE(scans.count(), 1);
    const QList<WifiSsid> list = scans.at(0).at(0).value<QList<WifiSsid>>();
    // All four records survive, in the daemon's order, which the indexes below rely on.
    QCOMPARE(list.size(), 4);
    QVERIFY(list.at(0).isKnown());
    QCOMPARE(list.at(0).getNetworkId(), 5);
    QCOMPARE(list.at(0).getSecurity(), QStringLiteral("wpa-psk"));
    QCOMPARE(list.at(0).getBssidList().value(0).getBssid(), QStringLiteral("aa:01"));
    QVERIFY(!list.at(1).isKnown()); // wrong passphrase: not to be joined from the store
    QVERIFY(list.at(2).getBssidList().isEmpty()); // still listed
    // The record has no SavedNetworkId, and a missing id reads as -1 and not as 0, which could
    // pass for a real one.
    QCOMPARE(list.at(2).getNetworkId(), -1);
    QVERIFY(list.at(3).isHidden());
    // The name in the record is the escaped text, backslashes included. For a hidden network the
    // access point shows a readable placeholder instead.
    QCOMPARE(list.at(3).getBssidList().value(0).getSsid(), QStringLiteral("(hidden)"));
    QCOMPARE(wifi.manager->getScanResults().size(), 4);

    LogCapture log;
    wifi.daemon.failMethod("GetScanResults", "no scan yet");
    wifi.manager->fetchScanResults();
    QTRY_VERIFY(log.contains("GetScanResults failed: no scan yet"));
    // A failed read keeps the last good list of four.
    QCOMPARE(wifi.manager->getScanResults().size(), 4);
}

// A value of the wrong D-Bus type where a record or a record list belongs
// is logged once and read as missing; the manager goes on serving, and its
// event loop never stops turning.
void TestWifiManager::wronglyTypedValuesCountAsMissing_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<QString>("expected");
    // Per place, the signatures that are wrong there. Being wrong depends on the place: "a{sv}" is
    // a fault for the list Bsss but the right type for CurrentNetwork, and "aa{sv}" is the
    // reverse.
    const QList<std::pair<const char*, QStringList>> places{{"Bsss", {"ai", "aa{ss}", "a{sv}"}},
                                                            {"CurrentNetwork", {"a{ss}", "aa{sv}", "i"}},
                                                            {"GetAll reply", {"aa{sv}", "a{ss}"}}};
    for (const auto& place : places) {
        const bool list = QString(place.first) == QLatin1String("Bsss");
        for (const QString& signature : place.second)
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(place.first, signature)))
                << QString(place.first) << signature << QString(list ? "aa{sv}" : "a{sv}");
    }
}

void TestWifiManager::wronglyTypedValuesCountAsMissing()
{
    QFETCH(QString, place);
    QFETCH(QString, signature);
    QFETCH(QString, expected);
    WifiDaemonFixture wifi(m_Bus->address());
    QVERIFY(wifi.waitReady());
    // Declared before the timer, so that it outlives the timer whose handler writes to it.
    int ticks = 0;
    QTimer heartbeat;
    connect(&heartbeat, &QTimer::timeout, [&ticks] { ++ticks; });
    heartbeat.start(5);
    LogCapture log;
    const QVariant hostile = FakeWifiDaemon::wronglyTyped(signature);
    QSignalSpy scans(wifi.manager.get(), &WifiManager::newScanResults);
    QSignalSpy config(wifi.manager.get(), &WifiManager::notifyApConfigChanged);
    // Twice: the second time is not logged again.
    for (int round = 1; round <= 2; ++round) {
        // The count at the start of the round; a loop stuck on the bad value would never get past
        // it.
        const int before = ticks;
        if (place == QLatin1String("Bsss")) {
            // The second record is well formed and shows how far the damage reaches: Barn stays
            // listed without access points, Shed keeps its one.
            wifi.daemon.setScanResults({scanRecord("Barn", {{"Bsss", hostile}}), scanRecord("Shed")});
            wifi.manager->requestScan();
            QTRY_COMPARE(scans.count(), round);
            const QList<WifiSsid> list = wifi.manager->getScanResults();
            QCOMPARE(list.size(), 2);
            QVERIFY(list.at(0).getBssidList().isEmpty());
            QCOMPARE(list.at(1).getBssidList().size(), 1);
        } else if (place == QLatin1String("CurrentNetwork")) {
            // Joins Barn anew in each round, so that the bad value has a record to replace and the
            // empty name below is a real change.
            wifi.daemon.setDaemonProperties({{"Mode", "Station"}, {"CurrentNetwork", joined("Barn")}});
            QTRY_COMPARE(wifi.manager->getConnectedBssid().getSsid(), QStringLiteral("Barn"));
            wifi.daemon.setDaemonProperty("CurrentNetwork", hostile);
            QVERIFY(wifi.daemonBarrier());
            QVERIFY(wifi.manager->getConnectedBssid().getSsid().isEmpty());
        } else {
            // The full read takes its reply untyped; it ends with the access point's configuration.
            wifi.daemon.answerMethod("GetAll", {hostile});
            wifi.manager->refresh();
            // One configuration signal per refresh, so the count equals the round. That it comes
            // at all shows that the sync ran to its end despite the unusable reply.
            QTRY_COMPARE(config.count(), round);
            QCOMPARE(wifi.manager->getWifiState(), WifiCommon::AP);
        }
        QVERIFY(wifi.daemonBarrier());
        // The handler has to run again within this round, which proves that the event loop is
        // still turning.
        QTRY_VERIFY(ticks > before);
    }
    // Two rounds, one line, for example: D-Bus value Bsss has the type "ai", not "aa{sv}";
    // ignored. A daemon that repeats its mistake thus cannot flood the log.
    QCOMPARE(
        log.count(
            QStringLiteral("D-Bus value %1 has the type \"%2\", not \"%3\"; ignored").arg(place, signature, expected)),
        1);
}

// Every signal of the daemon with arguments of other types than its own:
// Qt would demarshal them into the typed parameters of a slot and end the
// process ("demarshalling function for type 'QString'"). Each is logged
// once and ignored, and the next well-typed signal is served.
void TestWifiManager::mistypedSignalsAreIgnored_data()
{
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariantList>("arguments");
    // The signatures of all arguments run together: a{ss}, a{sv} and as become "a{ss}a{sv}as". The
    // whole text is compared, so a missing or extra argument counts as a wrong type as well.
    QTest::addColumn<QString>("got");
    QTest::addColumn<QString>("expected");
    const QString daemon = FakeWifiDaemon::c_Interface;
    const QString properties = "org.freedesktop.DBus.Properties";
    const QVariant strings = FakeWifiDaemon::wronglyTyped("a{ss}");
    const QVariantMap record{{"Ssid", "Barn"}};
    QTest::newRow("PropertiesChanged, a map as the interface")
        << properties << "PropertiesChanged" << QVariantList{strings, QVariantMap{{"Mode", "AP"}}, QStringList()}
        << "a{ss}a{sv}as"
        << "sa{sv}as";
    QTest::newRow("PropertiesChanged, text values")
        << properties << "PropertiesChanged" << QVariantList{daemon, strings, QStringList()} << "sa{ss}as"
        << "sa{sv}as";
    // The one argument sent has the right type; the signal is refused because two are missing.
    QTest::newRow("PropertiesChanged, short") << properties << "PropertiesChanged" << QVariantList{daemon} << "s"
                                              << "sa{sv}as";
    QTest::newRow("NetworkConnected") << daemon << "NetworkConnected" << QVariantList{strings} << "a{ss}"
                                      << "a{sv}";
    QTest::newRow("NetworkDisconnected") << daemon << "NetworkDisconnected" << QVariantList{record, strings}
                                         << "a{sv}a{ss}"
                                         << "a{sv}s";
    QTest::newRow("ConnectFailed") << daemon << "ConnectFailed"
                                   << QVariantList{FakeWifiDaemon::wronglyTyped("aa{sv}"), QString("x")} << "aa{sv}s"
                                   << "a{sv}s";
    QTest::newRow("ApFailed") << daemon << "ApFailed" << QVariantList{strings} << "a{ss}"
                              << "s";
    QTest::newRow("Error") << daemon << "Error" << QVariantList{7, 8} << "ii"
                           << "ss";
    // This signal takes no arguments, so the expected signature is empty and one argument is
    // already too many.
    QTest::newRow("ScanResultsReady") << daemon << "ScanResultsReady" << QVariantList{strings} << "a{ss}"
                                      << "";
}

void TestWifiManager::mistypedSignalsAreIgnored()
{
    QFETCH(QString, interface);
    QFETCH(QString, name);
    QFETCH(QVariantList, arguments);
    QFETCH(QString, got);
    QFETCH(QString, expected);
    WifiDaemonFixture wifi(m_Bus->address());
    QVERIFY(wifi.waitReady());
    LogCapture log;
    QSignalSpy errors(wifi.manager.get(), &WifiManager::reportError);
    QSignalSpy modes(wifi.manager.get(), &WifiManager::notifyModeChanged);
    // Kept for comparison: the first two rows carry a mode in their arguments or the right
    // interface name, and neither may move it.
    const WifiCommon::WifiState mode = wifi.manager->getWifiState();
    wifi.daemon.clearCalls();
    for (int round = 0; round < 2; ++round)
        wifi.daemon.emitSignal(interface, name, arguments);
    // The checks that follow expect nothing to have happened, so both signals have to be delivered
    // first.
    QVERIFY(wifi.daemonBarrier());
    QCOMPARE(log.count(QStringLiteral("D-Bus value signal %1.%2 has the type \"%3\", not \"%4\"; ignored")
                           .arg(interface, name, got, expected)),
             1);
    QCOMPARE(wifi.manager->getWifiState(), mode);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(modes.count(), 0);
    // A well-formed ScanResultsReady would make the manager fetch the results; the mistyped one
    // must not.
    QCOMPARE(wifi.daemon.callsOf("GetScanResults"), QStringList());
    // Served as before.
    wifi.daemon.emitDaemonSignal("Error", {QString("radio"), QString("the radio is gone")});
    // The error count goes from 0 to 1: the mismatch cost the manager neither its subscription nor
    // its handler.
    QTRY_COMPARE(errors.count(), 1);
}

void TestWifiManager::joinRequests_data()
{
    QTest::addColumn<bool>("known");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("passphrase");
    QTest::addColumn<QString>("security");
    QTest::addColumn<QString>("call");
    // The id alone is enough when nothing was typed: the daemon joins with what it has stored.
    QTest::newRow("saved, stored credentials") << true << 5 << ""
                                               << "wpa-psk"
                                               << "ConnectSavedNetwork 5";
    // A typed passphrase wins over the stored one, so the network is joined by name even though it
    // has an id.
    QTest::newRow("saved, passphrase typed") << true << 5 << "typed-pass"
                                             << "wpa-psk"
                                             << "ConnectNetwork Hidden=false Passphrase=*** Security=wpa-psk Ssid=Barn";
    // Without a security text the passphrase decides: none gives open, any gives wpa-psk, as in
    // the next row. The masked key is sent in both cases.
    QTest::newRow("no security text, no passphrase")
        << false << -1 << ""
        << ""
        << "ConnectNetwork Hidden=false Passphrase=*** Security=open Ssid=Barn";
    QTest::newRow("no security text, passphrase")
        << false << -1 << "typed-pass"
        << ""
        << "ConnectNetwork Hidden=false Passphrase=*** Security=wpa-psk Ssid=Barn";
    // A given text is passed on as it stands: wpa2-psk is not turned into the wpa-psk that the
    // manager would choose by itself.
    QTest::newRow("security text sent unchanged")
        << false << -1 << "typed-pass"
        << "wpa2-psk"
        << "ConnectNetwork Hidden=false Passphrase=*** Security=wpa2-psk Ssid=Barn";
}

void TestWifiManager::joinRequests()
{
    QFETCH(bool, known);
    QFETCH(int, id);
    QFETCH(QString, passphrase);
    QFETCH(QString, security);
    QFETCH(QString, call);
    WifiDaemonFixture wifi(m_Bus->address());
    QVERIFY(wifi.waitReady());
    wifi.daemon.setSavedNetworks({{{"Ssid", "Barn"}, {"Id", 5}}});
    wifi.daemon.clearCalls();
    WifiSsid barn("Barn");
    barn.setKnown(known);
    barn.setNetworkId(id);
    barn.setPassphrase(passphrase);
    barn.setSecurity(security);
    QSignalSpy connected(wifi.manager.get(), &WifiManager::stationConnected);
    QSignalSpy saved(wifi.manager.get(), &WifiManager::notifySavedNetworksChanged);
    wifi.manager->connectStation(barn);
    QTRY_COMPARE(connected.count(), 1);
    // The first call alone is compared, because the saved networks are read again after the join
    // and add calls of their own.
    QCOMPARE(wifi.calls().value(0), call);
    // The log shows the passphrase as asterisks, so the true value is taken from the request
    // itself. A join by id has no such request.
    if (call.startsWith("ConnectNetwork"))
        QCOMPARE(wifi.daemon.lastConnectRequest().value("Passphrase").toString(), passphrase);
    QCOMPARE(wifi.manager->getConnectedBssid().getSsid(), QStringLiteral("Barn"));
    QCOMPARE(wifi.manager->getConnectedBssid().getDhcpServer(), QHostAddress("192.168.43.1"));
    QTRY_COMPARE(saved.count(), 1); // read again after the join
}

void TestWifiManager::joinOutcomes_data()
{
    // The outcome and the error type travel as plain int and are cast back in joinOutcomes.
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("message");
    QTest::newRow("wrong password") << int(FakeWifiDaemon::JoinOutcome::WrongPassword)
                                    << int(WifiCommon::InvalidPassphrase) << "The passphrase for Barn is invalid";
    QTest::newRow("timeout") << int(FakeWifiDaemon::JoinOutcome::Timeout) << int(WifiCommon::ConnectionTimeout)
                             << "Timed out trying to connect to Barn.\nCheck that the network is in range and the "
                                "SSID is correct.";
    QTest::newRow("other") << int(FakeWifiDaemon::JoinOutcome::Fail) << int(WifiCommon::ConnectionFailed)
                           << "Connecting to Barn failed.\nCheck that the network is in range.";
}

void TestWifiManager::joinOutcomes()
{
    QFETCH(int, outcome);
    QFETCH(int, type);
    QFETCH(QString, message);
    WifiDaemonFixture wifi(m_Bus->address());
    QVERIFY(wifi.waitReady());
    wifi.daemon.setJoinOutcome(FakeWifiDaemon::JoinOutcome(outcome));
    // Separate spies count signals but cannot tell which came first; one shared list can.
    QStringList order;
    connect(wifi.manager.get(), &WifiManager::unlockGui, this, [&] { order << "unlock"; });
    connect(wifi.manager.get(), &WifiManager::invalidPassphrase, this,
            [&](WifiSsid ssid) { order << "invalid " + ssid.getSsid(); });
    // The spy is connected before the recorder below, yet both run within the same emission. When
    // the count reads 1 in the event loop, the list already has its "error".
    QSignalSpy errors(wifi.manager.get(), &WifiManager::reportError);
    connect(wifi.manager.get(), &WifiManager::reportError, this, [&] { order << "error"; });
    WifiSsid barn("Barn");
    barn.setPassphrase("typed-pass");
    wifi.manager->connectStation(barn);
    // Locked as soon as the join is asked for, so the "unlock" recorded below really ends
    // something.
    QVERIFY(wifi.manager->isGuiLocked());
    QTRY_COMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).value<WifiCommon::WifiErrorType>(), WifiCommon::WifiErrorType(type));
    QCOMPARE(errors.at(0).at(1).toString(), message);
    // The unlock comes first in each outcome, before receivers learn of the failure. Only a wrong
    // passphrase adds a signal of its own, with the network it belongs to, ahead of the general
    // error.
    if (type == WifiCommon::InvalidPassphrase)
        QCOMPARE(order, (QStringList{"unlock", "invalid Barn", "error"}));
    else
        QCOMPARE(order, (QStringList{"unlock", "error"}));
}

void TestWifiManager::refusedJoinRestoresStatus()
{
    WifiDaemonFixture wifi(m_Bus->address());
    QVERIFY(wifi.waitReady());
    wifi.daemon.failMethod("ConnectSavedNetwork", "unknown id");
    WifiSsid barn("Barn");
    barn.setKnown(true);
    barn.setNetworkId(3);
    // Read before the attempt, because the refused join has to bring back exactly this text.
    const QString before = wifi.manager->getStatus();
    QSignalSpy errors(wifi.manager.get(), &WifiManager::reportError);
    wifi.manager->connectStation(barn);
    // The new text is set within connectStation, before the daemon has answered.
    QCOMPARE(wifi.manager->getStatus(), QStringLiteral("Connecting to Barn"));
    QTRY_COMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).value<WifiCommon::WifiErrorType>(), WifiCommon::StationConnectionError);
    QCOMPARE(wifi.manager->getStatus(), before);
    // The lock goes together with the status; the refusal is the end of the attempt, as no outcome
    // signal will follow.
    QVERIFY(!wifi.manager->isGuiLocked());

    // Without the daemon nothing happens at all.
    wifi.daemon.vanish();
    // The manager has to have noticed the loss, or the request would still go out. The lock is the
    // sign of it.
    QTRY_VERIFY(wifi.manager->isGuiLocked());
    QSignalSpy status(wifi.manager.get(), &WifiManager::updateStatus);
    wifi.manager->connectStation(barn);
    // No status text at all, not even a short "Connecting to Barn", since nothing would ever
    // replace it.
    QCOMPARE(status.count(), 0);
}

void TestWifiManager::leaveAndForget()
{
    WifiDaemonFixture wifi(m_Bus->address());
    QVERIFY(wifi.waitReady());
    QSignalSpy left(wifi.manager.get(), &WifiManager::stationDisconnected);
    // A network the manager never saw joined is announced from the record.
    wifi.daemon.emitDaemonSignal("NetworkDisconnected", {joined("Elsewhere"), "lost"});
    QTRY_COMPARE(left.count(), 1);
    // The manager holds no link here, so the name can only come from the signal's own record.
    QCOMPARE(left.at(0).at(0).value<WifiBss>().getSsid(), QStringLiteral("Elsewhere"));

    WifiSsid barn("Barn");
    barn.setPassphrase("typed-pass");
    QSignalSpy connected(wifi.manager.get(), &WifiManager::stationConnected);
    wifi.manager->connectStation(barn);
    QTRY_COMPARE(connected.count(), 1);
    wifi.manager->disconnectStation();
    QTRY_COMPARE(left.count(), 2);
    // This time the manager knew the link, and its signal names Barn although the getter is empty
    // again.
    QCOMPARE(left.at(1).at(0).value<WifiBss>().getSsid(), QStringLiteral("Barn"));
    QVERIFY(wifi.manager->getConnectedBssid().getSsid().isEmpty());

    // The join has left one saved network, whose id the second forget below depends on.
    QTRY_COMPARE(wifi.manager->getSavedNetworks().size(), 1);
    LogCapture log;
    wifi.daemon.clearCalls();
    wifi.manager->forgetStation(WifiSsid("Barn")); // no id
    QVERIFY(log.contains("Cannot forget Barn without a saved network id"));
    QSignalSpy saved(wifi.manager.get(), &WifiManager::notifySavedNetworksChanged);
    // Taken from the manager's list and not built by name, because the entry there carries the id.
    wifi.manager->forgetStation(wifi.manager->getSavedNetworks().at(0));
    QTRY_COMPARE(saved.count(), 1);
    QVERIFY(wifi.manager->getSavedNetworks().isEmpty());
    // The log was cleared before the first attempt, so finding this call at the front shows that
    // the attempt without an id sent nothing.
    QCOMPARE(wifi.calls().value(0), QStringLiteral("ForgetNetwork 1"));
}

void TestWifiManager::requestsAfterShutdown()
{
    WifiDaemonFixture wifi(m_Bus->address());
    QVERIFY(wifi.waitReady());
    wifi.manager->shutdown();
    // Cleared after the shutdown, so that calls made by the shutdown itself are not counted
    // against the requests below.
    wifi.daemon.clearCalls();
    LogCapture log;
    // The requests with a result answer false although the daemon is still on the bus: it is the
    // manager that has closed.
    QVERIFY(!wifi.manager->setState(WifiCommon::Off));
    QVERIFY(!wifi.manager->setStateTemporary(WifiCommon::Off));
    QVERIFY(!wifi.manager->setBand(WifiCommon::Band2G4));
    // A question and not a request, so it is still answered.
    QVERIFY(wifi.manager->supports5G());
    wifi.manager->enableAllNetworks();
    wifi.manager->refresh();
    // Still answered: the radio test's calls go through.
    wifi.manager->setDiagnosticHold(true);
    QTRY_VERIFY(wifi.manager->isDiagnosticHoldActive());
    // The whole log is compared: of the requests above, none has left a call, and the hold is the
    // single one to reach the daemon.
    QCOMPARE(wifi.daemon.calls(), QStringList{"SetDiagnosticHold true"});
    // The others were dropped without the message used for an absent daemon, which would be
    // misleading in a log written while shutting down.
    QVERIFY(!log.mentions("WiFi daemon is not available"));
}

QTEST_MAIN(TestWifiManager)
#include "tst_wifimanager.moc"
