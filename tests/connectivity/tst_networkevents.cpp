// Device and link events from the kernel's netlink sockets (on the simulated
// board's netlink), the interface addresses and the internet check. The
// addresses and the real ping live in a network namespace of the test's own.
#include "LogCapture.h"
#include "MissingPeer.h"
#include "PrivateNetwork.h"
#include "TestRoot.h"

#include "connectivity/InternetConnectionChecker.h"
#include "connectivity/Netlink.h"
#include "simboard/SimBoard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>

using namespace quellmar::sim;

namespace {

// Set once in main before any test runs, and read by the two tests that need real interfaces. True
// means that wlan0 and eth0 both exist with their addresses.
bool g_PrivateNetwork = false;
QString g_NoNetworkReason;

// One link message: netlink header, interface header, then the attributes
// (type, payload) in order.
QByteArray linkMessage(quint16 type, const QList<QPair<quint16, QByteArray>>& attributes, int claimedExtra = 0)
{
    // The interface header stays all zero, so a message is told apart only by its type and its
    // attributes.
    QByteArray body(16, '\0'); // struct ifinfomsg
    for (const auto& attribute : attributes) {
        QByteArray rta(4, '\0');
        // The length counts the 4 header bytes and the payload but not the padding below. "wlan0"
        // with its terminator is 6 bytes, so the field says 10 while the attribute takes up 12.
        // Netlink aligns attributes to 4 bytes, and a reader rounds the length up to find the next
        // one.
        qToLittleEndian<quint16>(quint16(4 + attribute.second.size()), rta.data());
        qToLittleEndian<quint16>(attribute.first, rta.data() + 2);
        rta += attribute.second;
        while (rta.size() % 4)
            rta += '\0';
        body += rta;
    }
    QByteArray header(16, '\0');
    // claimedExtra enlarges only the length field; no bytes are added for it. The wlan3 message in
    // routeMessages has 16 + 16 + 12 = 44 bytes and claims 108. The flags, sequence number and
    // port id after the type stay zero.
    qToLittleEndian<quint32>(quint32(16 + body.size() + claimedExtra), header.data());
    qToLittleEndian<quint16>(type, header.data() + 4);
    return header + body;
}

// Interface names travel with their terminating zero, which becomes part of the payload and so of
// the attribute's length.
QByteArray name(const char* text)
{
    return QByteArray(text) + '\0';
}

// A ping below the root that records its arguments and exits as told.
void installPing(TestRoot& root, int exitCode)
{
    // The script appends one line of arguments per run, so the number of lines in ping.args is the
    // number of pings started. Installing it again with another exit code leaves the lines already
    // recorded.
    const QString path = root.writeFile(
        "/bin/ping",
        QString("#!/bin/sh\necho \"$@\" >> \"%1/ping.args\"\nexit %2\n").arg(root.path()).arg(exitCode).toUtf8());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

// Qt Test runs the private slots in the order declared here and feeds each test the rows of its
// _data slot. The tests share two things that outlive a single slot: the reachability target,
// which is static in Netlink, and the interfaces of the namespace. A test that changes either puts
// it back at its end.
class TestNetworkEvents : public QObject {
    Q_OBJECT

private slots:
    void ueventsOfTheWatchedDevice_data();
    void ueventsOfTheWatchedDevice();
    void routeMessages();
    void interfaceAddresses();
    void pingOutcomes_data();
    void pingOutcomes();
    void realPingInTheTestNetwork();
    void checkerRunsOneCheckAtATime();
};

void TestNetworkEvents::ueventsOfTheWatchedDevice_data()
{
    QTest::addColumn<QString>("watched");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("signal"); // empty: none
    const QString sda1 = "/devices/pci0/usb1/1-1/host0/block/sda/sda1";
    QTest::newRow("partition added") << "sda1"
                                     << "add" << sda1 << "added";
    // The watched name has to match the device itself: an event for the parent disk sda is not one
    // for sda1.
    QTest::newRow("whole disk") << "sda1"
                                << "add"
                                << "/devices/pci0/usb1/1-1/host0/block/sda"
                                << "";
    QTest::newRow("removed") << "sda1"
                             << "remove" << sda1 << "removed";
    QTest::newRow("bound") << "sda1"
                           << "bind" << sda1 << "bound";
    QTest::newRow("unbound") << "sda1"
                             << "unbind" << sda1 << "unbound";
    QTest::newRow("changed") << "sda1"
                             << "change" << sda1 << "changed";
    // A "move" of the watched device is a genuine kernel action, but none of the five signals
    // stands for it.
    QTest::newRow("move") << "sda1"
                          << "move" << sda1 << "";
    QTest::newRow("letter case") << "sda1"
                                 << "Add" << sda1 << "";
    // A uevent header has the form action@path, so this path puts a second "@" into it. The row
    // expects the message to be dropped, not split at one of the two.
    QTest::newRow("two @") << "sda1"
                           << "add" << sda1 + "@x"
                           << "";
    QTest::newRow("null name passes all") << QString() << "add"
                                          << "/devices/anything"
                                          << "added";
}

void TestNetworkEvents::ueventsOfTheWatchedDevice()
{
    QFETCH(QString, watched);
    QFETCH(QString, action);
    QFETCH(QString, path);
    QFETCH(QString, signal);
    SimBoard board;
    board.install();
    Netlink watcher(watched, true);
    // The socket must be open before anything is sent, since a broadcast reaches only those
    // already listening.
    QCOMPARE(watcher.openUevent(), 0);
    QSignalSpy added(&watcher, &Netlink::notifyDeviceAdded);
    QSignalSpy removed(&watcher, &Netlink::notifyDeviceRemoved);
    QSignalSpy bound(&watcher, &Netlink::notifyDeviceBound);
    QSignalSpy unbound(&watcher, &Netlink::notifyDeviceUnbound);
    QSignalSpy changed(&watcher, &Netlink::notifyDeviceChanged);
    const QMap<QString, QSignalSpy*> spies{
        {"added", &added}, {"removed", &removed}, {"bound", &bound}, {"unbound", &unbound}, {"changed", &changed}};
    board.netlink().sendUevent(action.toStdString(), path.toStdString(), "block", {});
    // A device manager's own header (no "@") emits nothing either.
    board.netlink().broadcast(NETLINK_KOBJECT_UEVENT, 1, std::string("libudev\0x", 9));
    // The watcher reads its datagrams in order: once a last "remove" of the
    // watched device has come through, the two before it have been handled.
    const QString marker = "/devices/marker/" + (watched.isNull() ? QString("x") : watched);
    board.netlink().sendUevent("remove", marker.toStdString(), "block", {});
    // The row "removed" yields two removals, its own and the marker, so the wait looks at the path
    // of the last one and not at the count.
    QTRY_VERIFY_WITH_TIMEOUT(!removed.isEmpty() && removed.last().at(0).toString() == marker, 30000);
    // With the marker taken out, the spies hold only what the tested event caused: in the row
    // "removed" the count goes from 2 back to 1.
    removed.removeLast();
    if (!signal.isEmpty()) {
        QCOMPARE(spies[signal]->size(), 1);
        QCOMPARE(spies[signal]->at(0).at(0).toString(), path);
    }
    // The sum over all five spies also catches a wrong signal sent besides the expected one, and
    // any signal at all in the rows that expect none.
    int total = 0;
    for (QSignalSpy* spy : spies)
        total += spy->size();
    QCOMPARE(total, signal.isEmpty() ? 0 : 1);
    board.uninstall();
}

void TestNetworkEvents::routeMessages()
{
    SimBoard board;
    board.install();
    Netlink watcher("wlan", false);
    QCOMPARE(watcher.openRoute(), 0);
    QSignalSpy added(&watcher, &Netlink::notifyDeviceAdded);
    QSignalSpy removed(&watcher, &Netlink::notifyDeviceRemoved);
    QSignalSpy mac(&watcher, &Netlink::notifyMacAddress);
    const QByteArray address = QByteArray::fromHex("02a0b1c2d3e4");
    // New link with its permanent address; a deleted one; one of another
    // name; an address before the name; a message without a name; and a
    // second message that claims more bytes than the datagram holds.
    QByteArray datagram =
        linkMessage(RTM_NEWLINK, {{IFLA_IFNAME, name("wlan0")}, {IFLA_ADDRESS, address}, {IFLA_PERM_ADDRESS, address}});
    datagram += linkMessage(RTM_DELLINK, {{IFLA_IFNAME, name("wlan1")}});
    datagram += linkMessage(RTM_NEWLINK, {{IFLA_IFNAME, name("eth0")}, {IFLA_PERM_ADDRESS, address}});
    datagram += linkMessage(RTM_NEWLINK, {{IFLA_PERM_ADDRESS, address}, {IFLA_IFNAME, name("wlan2")}});
    datagram += linkMessage(RTM_NEWLINK, {{IFLA_MTU, QByteArray(4, '\0')}});
    datagram += linkMessage(RTM_DELLINK, {{IFLA_IFNAME, name("wlan3")}}, 64);
    // All six messages go out as one datagram, so the watcher has to step from one to the next by
    // their length fields. toStdString keeps the zero bytes inside, as it copies by size.
    board.netlink().broadcast(NETLINK_ROUTE, RTMGRP_LINK, datagram.toStdString());
    QTRY_COMPARE(added.size(), 2);
    QCOMPARE(added[0][0].toString(), QString("wlan0"));
    QCOMPARE(added[1][0].toString(), QString("wlan2"));
    // No wait is needed here: the wlan1 message lies before the wlan2 one in the datagram. The
    // count of 1 also shows that the overlong wlan3 message was dropped.
    QCOMPARE(removed.size(), 1);
    QCOMPARE(removed[0][0].toString(), QString("wlan1"));
    // Only wlan0 reports an address, and only once although it carries two address attributes.
    // eth0 does not match "wlan", and for wlan2 the address came before the name, so there was no
    // matched name yet to report it with.
    QCOMPARE(mac.size(), 1);
    QCOMPARE(mac[0][0].toString(), QString("wlan0"));
    QCOMPARE(mac[0][1].toString(), QString("02:A0:B1:C2:D3:E4"));
    // The simulated kernel's own link message.
    board.netlink().sendLink(RTM_DELLINK, "wlan0");
    QTRY_COMPARE(removed.size(), 2);
    board.uninstall();
}

void TestNetworkEvents::interfaceAddresses()
{
    QUELLMAR_REQUIRE_PEER(g_PrivateNetwork, "no network namespace: " + g_NoNetworkReason);
    QCOMPARE(Netlink::getInterfaceIP(), QHostAddress("10.78.0.1"));
    QCOMPARE(Netlink::getEth0IP(), QHostAddress("10.79.0.1"));
    QString why;
    QVERIFY2(privatenet::run({"link", "set", "wlan0", "down"}, &why), qPrintable(why));
    // With both links up the wlan0 address wins; eth0 serves only once wlan0 is down, and with
    // neither up the result is a null address.
    QCOMPARE(Netlink::getInterfaceIP(), QHostAddress("10.79.0.1"));
    QVERIFY2(privatenet::run({"link", "set", "eth0", "down"}, &why), qPrintable(why));
    QVERIFY(Netlink::getInterfaceIP().isNull());
    // Both links come up again for the tests that follow in the same namespace. IPv4 addresses
    // survive a link going down, so they need not be added again.
    QVERIFY(privatenet::run({"link", "set", "eth0", "up"}, &why));
    QVERIFY(privatenet::run({"link", "set", "wlan0", "up"}, &why));
}

void TestNetworkEvents::pingOutcomes_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("logged");
    // The exit codes follow ping's own: 0 for a reply, 1 for none, 2 for any other error. The last
    // two both count as not connected and differ only in what is logged.
    QTest::newRow("reply") << 0 << true << QString();
    QTest::newRow("no reply") << 1 << false << "Failed to ping 9.9.9.9 no reply";
    QTest::newRow("error") << 2 << false << "ping exited with: 2";
}

void TestNetworkEvents::pingOutcomes()
{
    QFETCH(int, exitCode);
    QFETCH(bool, connected);
    QFETCH(QString, logged);
    TestRoot root;
    installPing(root, exitCode);
    QVERIFY(Netlink::setReachabilityTarget("9.9.9.9"));
    // Only a dotted quad is taken: nothing else reaches ping's command line.
    for (const QString bad : {"-f", "dns.google", "9.9.9.9 -f", "::1", "010.1.1.1", ""})
        QVERIFY2(!Netlink::setReachabilityTarget(bad), qPrintable(bad));
    LogCapture log;
    QCOMPARE(Netlink::isInternetConnected(false), connected);
    QCOMPARE(root.readFile("/ping.args"), QByteArray("-c 1 -W 10 9.9.9.9\n"));
    if (!logged.isEmpty())
        QVERIFY2(log.contains(logged), qPrintable(log.all()));
    // The target is static and would otherwise carry over into the later tests.
    Netlink::setReachabilityTarget(Netlink::c_DefaultReachabilityTarget);
}

// The real ping (iputils) of an address in the test's own network.
void TestNetworkEvents::realPingInTheTestNetwork()
{
    QUELLMAR_REQUIRE_PEER(g_PrivateNetwork, "no network namespace: " + g_NoNetworkReason);
    QString ping;
    // There is no break, so /bin/ping is taken when both exist.
    for (const QString candidate : {"/usr/bin/ping", "/bin/ping"})
        if (QFile::exists(candidate))
            ping = candidate;
    if (ping.isEmpty())
        QFAIL("ping is not installed (iputils-ping)");
    TestRoot root;
    // The first attempt fails while the root has no bin directory; the second creates it and links
    // again.
    QVERIFY(QFile::link(ping, root.file("/bin/ping")) ||
            (QDir().mkpath(root.file("/bin")) && QFile::link(ping, root.file("/bin/ping"))));
    // This is the address main gave to wlan0, so the reply comes from this host and needs no
    // outside network.
    QVERIFY(Netlink::setReachabilityTarget("10.78.0.1"));
    QVERIFY(Netlink::isInternetConnected(false));
    Netlink::setReachabilityTarget(Netlink::c_DefaultReachabilityTarget);
}

void TestNetworkEvents::checkerRunsOneCheckAtATime()
{
    TestRoot root;
    installPing(root, 1);
    InternetConnectionChecker checker;
    QSignalSpy done(&checker, &InternetConnectionChecker::done);
    QSignalSpy yes(&checker, &InternetConnectionChecker::isConnected);
    QSignalSpy no(&checker, &InternetConnectionChecker::notConnected);
    QSignalSpy finished(&checker, &InternetConnectionChecker::finished);
    LogCapture log;
    checker.start();
    checker.start();
    QVERIFY(log.contains("Internet connection test is already running!"));
    QVERIFY(finished.wait(30000));
    // One result for two calls of start: the second call only logged its message and queued
    // nothing.
    QCOMPARE(done.size(), 1);
    QCOMPARE(done[0][0].toBool(), false);
    QCOMPARE(yes.size(), 0);
    QCOMPARE(no.size(), 1);
    QVERIFY(!checker.isRunning());
    // A start from a handler of finished runs a new check.
    installPing(root, 0);
    bool again = true;
    // The flag is cleared on the first call, so the handler restarts the checker once; without it
    // every finished would start another check without end.
    connect(&checker, &InternetConnectionChecker::finished, &checker, [&] {
        if (std::exchange(again, false))
            checker.start();
    });
    checker.start();
    // The spy still holds the finished of the first part: 1 from there, 1 from the start above and
    // 1 from the handler make 3. Two of these ran with exit code 0, hence two isConnected, and
    // ping.args has a line for each of the three.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, 30000);
    QCOMPARE(yes.size(), 2);
    QCOMPARE(root.readFile("/ping.args").count('\n'), 3);
}

int main(int argc, char** argv)
{
    // A network namespace applies to the calling thread and to the threads and processes it starts
    // afterwards. Entering it before the application object and the tests exist therefore covers
    // the ping processes too.
    g_PrivateNetwork = privatenet::enter("wlan0", "10.78.0.1/24", &g_NoNetworkReason);
    if (g_PrivateNetwork) {
        QString ignored;
        // A veth pair is tried first and a bridge second. The veth error is discarded because the
        // bridge may still succeed; from there on the first failing step ends the chain and leaves
        // its reason. Any failure clears the flag even though wlan0 exists, since
        // interfaceAddresses needs both interfaces.
        g_PrivateNetwork =
            (privatenet::run({"link", "add", "eth0", "type", "veth", "peer", "name", "eth0p"}, &ignored) ||
             privatenet::run({"link", "add", "eth0", "type", "bridge"}, &g_NoNetworkReason)) &&
            privatenet::run({"addr", "add", "10.79.0.1/24", "dev", "eth0"}, &g_NoNetworkReason) &&
            privatenet::run({"link", "set", "eth0", "up"}, &g_NoNetworkReason);
        // A veth end has a carrier only while its peer is up as well. With the bridge there is no
        // eth0p and the command fails, which is why its result is not looked at.
        privatenet::run({"link", "set", "eth0p", "up"}, &ignored);
    }
    QCoreApplication app(argc, argv);
    TestNetworkEvents test;
    return quellmar::test::peerTestResult(QTest::qExec(&test, argc, argv));
}

#include "tst_networkevents.moc"
