// Device events from the kernel's uevent socket (on the simulated board's
// netlink) and the internet check with a fake "ping" first on PATH.
#include "LogCapture.h"
#include "TestRoot.h"

#include "connectivity/InternetConnectionChecker.h"
#include "connectivity/Netlink.h"
#include "simboard/SimBoard.h"

#include <QObject>
#include <QSignalSpy>
#include <QTest>

using namespace quellmar::sim;

class TestNetworkEvents : public QObject {
    Q_OBJECT

private slots:
    void ueventsOfTheWatchedDevice();
    void internetCheck_data();
    void internetCheck();
};

void TestNetworkEvents::ueventsOfTheWatchedDevice()
{
    SimBoard board;
    board.install();
    Netlink watcher("power_supply/fennsk_ac", false);
    QCOMPARE(watcher.openUevent(), 0);
    QSignalSpy added(&watcher, &Netlink::notifyDeviceAdded);
    QSignalSpy removed(&watcher, &Netlink::notifyDeviceRemoved);
    QSignalSpy changed(&watcher, &Netlink::notifyDeviceChanged);
    const std::string path = "/devices/platform/charger/power_supply/fennsk_ac";
    board.netlink().sendUevent("change", path, "power_supply", {});
    board.netlink().sendUevent("add", "/devices/platform/other/power_supply/brenvika_battery", "power_supply", {});
    board.netlink().sendUevent("add", path, "power_supply", {});
    board.netlink().sendUevent("remove", path, "power_supply", {});
    QTRY_COMPARE(changed.size() + added.size() + removed.size(), 3);
    QCOMPARE(changed[0][0].toString(), QString::fromStdString(path));
    QCOMPARE(added.size(), 1);
    QCOMPARE(removed.size(), 1);
    board.uninstall();
}

void TestNetworkEvents::internetCheck_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("connected");
    QTest::newRow("reply") << 0 << true;
    QTest::newRow("no reply") << 1 << false;
}

void TestNetworkEvents::internetCheck()
{
    QFETCH(int, exitCode);
    QFETCH(bool, connected);
    TestRoot root;
    root.addFakeProgram("ping", exitCode, QByteArray(), 0.3);
    InternetConnectionChecker checker;
    QSignalSpy done(&checker, &InternetConnectionChecker::done);
    QSignalSpy yes(&checker, &InternetConnectionChecker::isConnected);
    QSignalSpy no(&checker, &InternetConnectionChecker::notConnected);
    QSignalSpy finished(&checker, &InternetConnectionChecker::finished);
    LogCapture log;
    checker.start();
    checker.start();
    QVERIFY(log.contains("Internet connection test is already running!"));
    QVERIFY(finished.wait(5000));
    QCOMPARE(done.size(), 1);
    QCOMPARE(done[0][0].toBool(), connected);
    QCOMPARE(yes.size(), connected ? 1 : 0);
    QCOMPARE(no.size(), connected ? 0 : 1);
    QCOMPARE(root.fakeCalls("ping"), QStringList{"-c 1 -W 10 8.8.8.8"});
}

QTEST_GUILESS_MAIN(TestNetworkEvents)
#include "tst_networkevents.moc"
