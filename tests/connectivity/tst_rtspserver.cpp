// The live stream as a viewer on the network sees it, inside a network
// namespace of the test's own whose "wlan0" is 10.77.0.1: the SAP
// announcement names the stream, ffprobe and GStreamer's rtspsrc play the
// URL it gives, and the server keeps serving while a client floods it.
#include "../fileoperations/MediaPeers.h"
#include "LogCapture.h"
#include "MissingPeer.h"
#include "PrivateNetwork.h"
#include "TcpNoDelay.h"
#include "TestBus.h"
#include "TestRoot.h"
#include "VarniskBench.h"
#include "WaitMarks.h"
#include "WifiDaemonFixture.h"

#include "connectivity/DunlithStreamControl.h"
#include "connectivity/rtsp/RtspClient.h"
#include "connectivity/rtsp/RtspServer.h"
#include "connectivity/rtsp/SapServer.h"
#include "simboard/ImageChain.h"
#include "simboard/VideoIpDevices.h"
#include "varnisk/MultiFrameBufferCtrl.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QObject>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>
#include <QtEndian>

#include <algorithm>
#include <memory>

using namespace quellmar::sim;

namespace {

bool g_PrivateNetwork = false;
QString g_NoNetworkReason;
const QHostAddress c_Wifi(QStringLiteral("10.77.0.1"));

#define REQUIRE_NETWORK()                                                                                              \
    QUELLMAR_REQUIRE_PEER(g_PrivateNetwork,                                                                            \
                          "no network namespace (the stream would be announced outside the test): " +                  \
                              g_NoNetworkReason)

struct ServerBench : VarniskBench {
    ServerBench()
    {
        board.addDevice(std::make_shared<CompositorDevice>());
        chain = addImageChain(board);
        board.prepareRoot();
        scan->setReported(4);
        mfb.reset(MultiFrameBufferCtrl::create(nullptr));
        chain->start(30);
        // The serial number, with a quote the announcement must escape.
        root.addFakeProgram("fw_printenv", 0, "serial=QYR\"7\n");
    }
    ~ServerBench()
    {
        chain->stop();
        // The pipelines of deleted servers wind down in their own threads.
        QTRY_COMPARE_WITH_TIMEOUT(RtspServer::pipelineThreadsRunning(), 0, 30000);
    }
    std::unique_ptr<ImageChain> chain;
    std::unique_ptr<MultiFrameBufferCtrl> mfb;
};

// One request and what came back before the blank line (or the close).
QByteArray exchange(QTcpSocket& socket, const QByteArray& request)
{
    socket.write(request);
    QByteArray reply;
    QElapsedTimer timer;
    timer.start();
    while (!reply.contains("\r\n\r\n") && timer.elapsed() < 5000 && socket.state() == QAbstractSocket::ConnectedState) {
        waitForSignal(&socket, int(5000 - timer.elapsed()), &QIODevice::readyRead, &QAbstractSocket::disconnected);
        reply += socket.readAll();
    }
    return reply + socket.readAll();
}

bool connectFrom(QTcpSocket& socket, const QHostAddress& from, quint16 port)
{
    socket.bind(from, 0);
    socket.connectToHost(c_Wifi, port);
    return socket.waitForConnected(3000);
}

qint64 residentKiB()
{
    QFile status("/proc/self/status");
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Whether RTP reaches the socket within a few seconds.
bool receives(QUdpSocket& socket)
{
    if (!socket.hasPendingDatagrams())
        waitForSignal(&socket, 10000, &QIODevice::readyRead);
    return socket.hasPendingDatagrams();
}

// Whether packets of at least `frames` more frames (RTP time stamps) reach
// the socket: the stream goes on.
bool framesArrive(QUdpSocket& socket, int frames)
{
    QSet<quint32> stamps;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        while (socket.hasPendingDatagrams()) {
            const QByteArray packet = socket.receiveDatagram().data();
            if (packet.size() >= 12)
                stamps.insert(qFromBigEndian<quint32>(packet.constData() + 4));
        }
        if (stamps.size() >= frames)
            return true;
        if (timer.elapsed() >= 10000)
            return false;
        waitForSignal(&socket, int(10000 - timer.elapsed()), &QIODevice::readyRead);
    }
}

// Whether, once what was under way has arrived, nothing more reaches any of
// the sockets for half a second (the stream sends many packets a second).
// The stream is a live GStreamer pipeline on threads of its own: no event
// says a packet will not come, so these two waits are real time.
bool silent(const std::vector<QUdpSocket*>& sockets)
{
    QTest::qWait(300);
    for (QUdpSocket* socket : sockets)
        while (socket->hasPendingDatagrams())
            socket->receiveDatagram();
    QTest::qWait(500);
    for (QUdpSocket* socket : sockets)
        if (socket->hasPendingDatagrams())
            return false;
    return true;
}

QByteArray setupRequest(int cseq, quint16 port)
{
    return QStringLiteral("SETUP rtsp://x RTSP/1.0\r\nCSeq: %1\r\nTransport: RTP/AVP;unicast;client_port=%2-%3\r\n\r\n")
        .arg(cseq)
        .arg(port)
        .arg(port + 1)
        .toLatin1();
}

QByteArray request(const char* method, int cseq)
{
    return QStringLiteral("%1 rtsp://x RTSP/1.0\r\nCSeq: %2\r\n\r\n").arg(method).arg(cseq).toLatin1();
}

QString findTool(const QString& name)
{
    QProcess which;
    which.start("which", {name});
    which.waitForFinished(60000);
    return QString::fromLocal8Bit(which.readAllStandardOutput()).trimmed();
}

} // namespace

class TestRtspServer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void viewerFindsAndPlaysTheAnnouncedStream();
    void requests_data();
    void requests();
    void acceptedSocketsAnswerWithoutDelay();
    void playTeardownAndSessions();
    void floodLeavesOtherClientsServed();
    void destinationOncePerSession();
    void idleConnectionsGiveWay();
    void failedListenIsReportedAndRetried();
    void noInterfaceAddressMeansNoServer();
    void streamControlFollowsTheWifiManager();

private:
    std::unique_ptr<TestBus> m_Bus;
};

void TestRtspServer::initTestCase()
{
    // Before any system-bus call: the Wi-Fi manager's daemon lives on it.
    m_Bus = std::make_unique<TestBus>();
    QVERIFY2(m_Bus->isValid(), m_Bus->daemonErrors().constData());
}

void TestRtspServer::viewerFindsAndPlaysTheAnnouncedStream()
{
    REQUIRE_NETWORK();
    ServerBench bench;
    QUdpSocket listener;
    QVERIFY(listener.bind(QHostAddress::AnyIPv4, 9875, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
    QVERIFY(listener.joinMulticastGroup(QHostAddress("224.2.127.254"), QNetworkInterface::interfaceFromName("wlan0")));
    WifiDaemonFixture wifi(m_Bus->address(), false);
    wifi.daemon.setDaemonProperties({{"Mode", "Off"}, {"Ipv4Address", ""}});
    QVERIFY(wifi.appear());
    DunlithStreamControl control(bench.mfb.get(), wifi.manager.get(), nullptr);
    control.setDunlithStreamEnabled(true);
    wifi.daemon.setDaemonProperties({{"Mode", "AP"}, {"Ipv4Address", c_Wifi.toString()}});
    QVERIFY(wifi.daemonBarrier());
    QVERIFY(control.server());
    QTRY_VERIFY_WITH_TIMEOUT(listener.hasPendingDatagrams(), 30000);
    const QNetworkDatagram datagram = listener.receiveDatagram();
    const QByteArray packet = datagram.data();
    QCOMPARE(packet.left(8).toHex(), QByteArray("200022220a4d0001"));
    QCOMPARE(packet.mid(8, 17), QByteArray("application/json\0", 17));
    QCOMPARE(datagram.senderAddress(), c_Wifi);
    const QByteArray payload = packet.mid(25);
    QVERIFY(!payload.contains('\0'));
    const QJsonObject announced = QJsonDocument::fromJson(payload).object();
    QCOMPARE(announced.value("name").toString(), QString("dunlithQyr-QYR\"7"));
    QCOMPARE(announced.value("type").toString(), QString("remote"));
    const QString url = announced.value("url").toString();
    QCOMPARE(url, QString("rtsp://10.77.0.1:8554"));

    // The players run while the server's own threads serve them.
    QProcess ffprobe;
    ffprobe.start("ffprobe",
                  {"-v", "error", "-rtsp_transport", "udp", "-show_entries", "stream=codec_name,width,height,profile",
                   "-of", "csv=p=0", url});
    QVERIFY(ffprobe.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(ffprobe.state() == QProcess::NotRunning, 30000);
    QCOMPARE(ffprobe.exitCode(), 0);
    QCOMPARE(QString::fromLatin1(ffprobe.readAllStandardOutput()).trimmed(), QString("h264,High,1024,768"));
    QTRY_COMPARE_WITH_TIMEOUT(control.server()->playingClients(), 0, 30000);

    if (findTool("gst-launch-1.0").isEmpty())
        QFAIL("gst-launch-1.0 is not installed");
    QProcess gst;
    gst.start("gst-launch-1.0",
              {"-q", "rtspsrc", "location=" + url, "protocols=udp", "!", "rtph264depay", "!", "h264parse", "!",
               "fakesink", "num-buffers=20"});
    QVERIFY(gst.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(control.server()->playingClients() == 1 || gst.state() == QProcess::NotRunning, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(gst.state() == QProcess::NotRunning, 30000);
    QVERIFY2(gst.exitCode() == 0, gst.readAllStandardError().constData());
    QTRY_COMPARE_WITH_TIMEOUT(control.server()->playingClients(), 0, 30000);
}

void TestRtspServer::requests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("closes");
    const QByteArray bad = "RTSP/1.0 400 Bad Request\r\n\r\n";
    QTest::newRow("options") << QByteArray("OPTIONS rtsp://10.77.0.1:8554 RTSP/1.0\r\nCSeq: 007\r\n\r\n")
                             << QByteArray("RTSP/1.0 200 OK\r\nCSeq: 7\r\nPublic: OPTIONS, DESCRIBE, SETUP, PLAY, "
                                           "TEARDOWN, GET_PARAMETER\r\n\r\n")
                             << false;
    QTest::newRow("asterisk uri") << QByteArray("OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n") << bad << true;
    QTest::newRow("lower-case method") << QByteArray("options rtsp://x RTSP/1.0\r\nCSeq: 1\r\n\r\n") << bad << true;
    QTest::newRow("PAUSE") << QByteArray("PAUSE rtsp://x RTSP/1.0\r\nCSeq: 1\r\n\r\n") << bad << true;
    QTest::newRow("RTSP/2.0") << QByteArray("OPTIONS rtsp://x RTSP/2.0\r\nCSeq: 1\r\n\r\n") << bad << true;
    QTest::newRow("cseq without blank") << QByteArray("OPTIONS rtsp://x RTSP/1.0\r\nCSeq:1\r\n\r\n") << bad << true;
    QTest::newRow("bare CR in CSeq") << QByteArray("OPTIONS rtsp://x RTSP/1.0\r\nCSeq: 1\rInjected: yes\r\n\r\n") << bad
                                     << true;
    QTest::newRow("bare CR in URL") << QByteArray("OPTIONS rtsp://x\rInjected:yes RTSP/1.0\r\nCSeq: 1\r\n\r\n") << bad
                                    << true;
    QTest::newRow("get_parameter") << QByteArray("GET_PARAMETER rtsp://x RTSP/1.0\r\nCSeq: 4\r\n\r\n")
                                   << QByteArray("RTSP/1.0 200 OK\r\nCSeq: 4\r\nSession: ") << false;
    QTest::newRow("setup") << QByteArray("SETUP rtsp://x/trackID=0 RTSP/1.0\r\nCSeq: 2\r\nTransport: "
                                         "RTP/AVP;unicast;client_port=5000-5001\r\n\r\n")
                           << QByteArray("RTSP/1.0 200 OK\r\nCSeq: 2\r\nSession: ") << false;
    QTest::newRow("setup multicast answered as unicast")
        << QByteArray(
               "SETUP rtsp://x RTSP/1.0\r\nCSeq: 2\r\nTransport: RTP/AVP;multicast;client_port=5000-5001\r\n\r\n")
        << QByteArray("RTSP/1.0 200 OK\r\nCSeq: 2\r\nSession: ") << false;
    QTest::newRow("setup tcp")
        << QByteArray("SETUP rtsp://x RTSP/1.0\r\nCSeq: 2\r\nTransport: RTP/AVP/TCP;interleaved=0-1\r\n\r\n") << bad
        << true;
    QTest::newRow("setup without ports")
        << QByteArray("SETUP rtsp://x RTSP/1.0\r\nCSeq: 2\r\nTransport: RTP/AVP/UDP;unicast\r\n\r\n") << bad << true;
    QTest::newRow("port past 65535")
        << QByteArray(
               "SETUP rtsp://x RTSP/1.0\r\nCSeq: 2\r\nTransport: RTP/AVP;unicast;client_port=99999-100000\r\n\r\n")
        << bad << true;
    QTest::newRow("port 0")
        << QByteArray("SETUP rtsp://x RTSP/1.0\r\nCSeq: 2\r\nTransport: RTP/AVP;unicast;client_port=0-1\r\n\r\n") << bad
        << true;
    QTest::newRow("pair past 65535")
        << QByteArray(
               "SETUP rtsp://x RTSP/1.0\r\nCSeq: 2\r\nTransport: RTP/AVP;unicast;client_port=65535-65536\r\n\r\n")
        << bad << true;
    QTest::newRow("play without setup") << QByteArray("PLAY rtsp://x RTSP/1.0\r\nCSeq: 3\r\n\r\n")
                                        << QByteArray("RTSP/1.0 455 Method Not Valid in This State\r\nCSeq: 3\r\n\r\n")
                                        << false;
    QTest::newRow("teardown") << QByteArray("TEARDOWN rtsp://x RTSP/1.0\r\nCSeq: 9\r\n\r\n")
                              << QByteArray("RTSP/1.0 200 OK\r\nCSeq: 9\r\n\r\n") << false;
}

void TestRtspServer::requests()
{
    REQUIRE_NETWORK();
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(bool, closes);
    ServerBench bench;
    RtspServer server(bench.mfb.get(), QHostAddress::Any, 0, nullptr, 0);
    QVERIFY(server.isListening());
    QTcpSocket socket;
    QVERIFY(connectFrom(socket, c_Wifi, server.port()));
    // Sent in two pieces: the answer waits for the blank line. Once a second
    // connection's later request is answered, the server has read the first
    // piece.
    socket.write(request.left(request.size() / 2));
    QVERIFY(socket.waitForBytesWritten(3000));
    {
        QTcpSocket marker;
        QVERIFY(connectFrom(marker, c_Wifi, server.port()));
        QVERIFY(exchange(marker, "OPTIONS rtsp://x RTSP/1.0\r\nCSeq: 1\r\n\r\n").startsWith("RTSP/1.0 200 OK"));
    }
    QCOMPARE(socket.readAll(), QByteArray());
    const QByteArray answer = exchange(socket, request.mid(request.size() / 2));
    QVERIFY2(answer.startsWith(reply), answer.constData());
    QVERIFY(!answer.contains("Injected"));
    if (closes)
        QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    else
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
}

// A reply goes out as soon as it is written, never held back behind the
// viewer's delayed acknowledgement of the one before (about 40 ms): every
// accepted socket has the no-delay option.
void TestRtspServer::acceptedSocketsAnswerWithoutDelay()
{
    REQUIRE_NETWORK();
    ServerBench bench;
    RtspServer server(bench.mfb.get(), QHostAddress::Any, 0, nullptr, 0);
    QVERIFY(server.isListening());
    QTcpSocket first;
    QTcpSocket second;
    QVERIFY(connectFrom(first, c_Wifi, server.port()));
    QVERIFY(connectFrom(second, c_Wifi, server.port()));
    QVERIFY(exchange(first, request("OPTIONS", 1)).startsWith("RTSP/1.0 200 OK"));
    QVERIFY(exchange(second, request("OPTIONS", 1)).startsWith("RTSP/1.0 200 OK"));
    QCOMPARE(tcpnodelay::values(server.port(), tcpnodelay::Side::Local), (QList<int>{1, 1}));
}

// PLAY starts the pipeline and TEARDOWN stops it; at most five sessions are
// set up at a time.
void TestRtspServer::playTeardownAndSessions()
{
    REQUIRE_NETWORK();
    ServerBench bench;
    RtspServer server(bench.mfb.get(), QHostAddress::Any, 0, nullptr, 0);
    QSignalSpy starts(&server, &RtspServer::startGstreamer);
    QSignalSpy stops(&server, &RtspServer::stopGstreamer);
    QTcpSocket socket;
    QVERIFY(connectFrom(socket, c_Wifi, server.port()));
    const QByteArray describe = exchange(socket, "DESCRIBE rtsp://x RTSP/1.0\r\nCSeq: 1\r\n\r\n");
    const QByteArray sdp = describe.mid(describe.indexOf("\r\n\r\n") + 4);
    QVERIFY(describe.contains("Content-length: " + QByteArray::number(sdp.size()) + "\r\n"));
    QVERIFY(sdp.startsWith("v=0\no=- 653 1 IN IP4 10.77.0.1\ns=Trevanne dunlithStream\n"));
    QVERIFY(sdp.endsWith("KO48sA==\n"));
    const QByteArray setup = exchange(
        socket, "SETUP rtsp://x RTSP/1.0\r\nCSeq: 2\r\nTransport: RTP/AVP;unicast;client_port=5000-5001\r\n\r\n");
    QVERIFY2(setup.contains("Transport: RTP/AVP/UDP;unicast;client_port=5000;source=10.77.0.1;server_port=0\r\n"),
             setup.constData());
    QVERIFY(exchange(socket, "PLAY rtsp://x RTSP/1.0\r\nCSeq: 3\r\n\r\n").startsWith("RTSP/1.0 200 OK\r\nCSeq: 3"));
    QTRY_COMPARE(server.playingClients(), 1);
    QCOMPARE(starts.size(), 1);
    QVERIFY(exchange(socket, "TEARDOWN rtsp://x RTSP/1.0\r\nCSeq: 4\r\n\r\n").startsWith("RTSP/1.0 200 OK"));
    QTRY_COMPARE(stops.size(), 1);
    QTRY_COMPARE(server.playingClients(), 0);
    // Five more connections may set up sessions, the sixth is refused.
    std::vector<std::unique_ptr<QTcpSocket>> others;
    for (int i = 0; i < 5; ++i) {
        others.push_back(std::make_unique<QTcpSocket>());
        QVERIFY(connectFrom(*others.back(), QHostAddress(QString("127.0.0.%1").arg(2 + i)), server.port()));
        const QByteArray answer = exchange(*others.back(),
                                           "SETUP rtsp://x RTSP/1.0\r\nCSeq: 5\r\nTransport: "
                                           "RTP/AVP;unicast;client_port=6000-6001\r\n\r\n");
        QVERIFY2(answer.startsWith(i < 4 ? "RTSP/1.0 200 OK" : "RTSP/1.0 503 Service Unavailable\r\nCSeq: 5"),
                 answer.constData());
    }
}

// One client sends a request that never ends and holds many half-sent
// ones; the server's memory stays bounded, it closes them, and a client of
// another address is answered meanwhile.
void TestRtspServer::floodLeavesOtherClientsServed()
{
    REQUIRE_NETWORK();
    ServerBench bench;
    RtspServer server(bench.mfb.get(), QHostAddress::Any, 0, nullptr, 0);
    const qint64 before = residentKiB();
    QTcpSocket flood;
    QVERIFY(connectFrom(flood, QHostAddress("127.0.0.1"), server.port()));
    const QByteArray junk(1 << 20, 'A');
    qint64 sent = 0;
    QElapsedTimer timer;
    timer.start();
    while (flood.state() == QAbstractSocket::ConnectedState && sent < (512 << 20) && timer.elapsed() < 20000) {
        flood.write(junk);
        sent += junk.size();
        flood.waitForBytesWritten(50);
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE_WITH_TIMEOUT(flood.state(), QAbstractSocket::UnconnectedState, 30000);
    QVERIFY(residentKiB() - before < 64 * 1024);
    // Many half-sent requests from one address: at most a few are held.
    std::vector<std::unique_ptr<QTcpSocket>> halves;
    for (int i = 0; i < 40; ++i) {
        halves.push_back(std::make_unique<QTcpSocket>());
        halves.back()->bind(QHostAddress("127.0.0.1"), 0);
        halves.back()->connectToHost(c_Wifi, server.port());
        halves.back()->waitForConnected(1000);
        halves.back()->write("OPTIONS rtsp://x RTSP/1.0\r\nCSeq: 1\r\n");
    }
    QTRY_VERIFY(server.connectionCount() > 0);
    QVERIFY(server.connectionCount() <= RtspServer::c_MaxConnectionsPerPeer);
    QTcpSocket other;
    QVERIFY(connectFrom(other, c_Wifi, server.port()));
    QElapsedTimer answered;
    answered.start();
    QVERIFY(exchange(other, "OPTIONS rtsp://x RTSP/1.0\r\nCSeq: 2\r\n\r\n").startsWith("RTSP/1.0 200 OK\r\nCSeq: 2"));
    // The half-sent requests time out.
    QTRY_COMPARE_WITH_TIMEOUT(server.connectionCount(), 1, RtspClient::c_RequestTimeoutMs + 5000);
    QCOMPARE(other.state(), QAbstractSocket::ConnectedState);
}

// Whatever the order of a viewer's requests, its destination is fed once
// and stops with its session: PLAY twice after each SETUP to a new port,
// then TEARDOWN, PLAY again and the connection's end leave no port fed
// that should not be.
void TestRtspServer::destinationOncePerSession()
{
    REQUIRE_NETWORK();
    ServerBench bench;
    RtspServer server(bench.mfb.get(), QHostAddress::Any, 0, nullptr, 0);
    QTcpSocket viewer;
    QVERIFY(connectFrom(viewer, c_Wifi, server.port()));
    std::vector<std::unique_ptr<QUdpSocket>> owned;
    std::vector<QUdpSocket*> ports;
    int cseq = 0;
    for (int i = 0; i < 4; ++i) {
        owned.push_back(std::make_unique<QUdpSocket>());
        ports.push_back(owned.back().get());
        QVERIFY(ports.back()->bind(c_Wifi, 0));
        QVERIFY(exchange(viewer, setupRequest(++cseq, ports.back()->localPort())).startsWith("RTSP/1.0 200 OK"));
        for (int play = 0; play < 2; ++play)
            QVERIFY(exchange(viewer, request("PLAY", ++cseq)).startsWith("RTSP/1.0 200 OK"));
        QVERIFY(receives(*ports.back()));
    }
    QVERIFY(silent({ports[0], ports[1], ports[2]}));
    QVERIFY(ports.back()->hasPendingDatagrams() || receives(*ports.back()));
    QCOMPARE(server.playingClients(), 1);

    QVERIFY(exchange(viewer, request("TEARDOWN", ++cseq)).startsWith("RTSP/1.0 200 OK"));
    QVERIFY(silent(ports));
    QVERIFY(exchange(viewer, request("PLAY", ++cseq)).startsWith("RTSP/1.0 200 OK"));
    QVERIFY(receives(*ports.back()));
    // A TEARDOWN and a PLAY right after it: the stream comes back.
    QVERIFY(exchange(viewer, request("TEARDOWN", ++cseq)).startsWith("RTSP/1.0 200 OK"));
    QVERIFY(exchange(viewer, request("PLAY", ++cseq)).startsWith("RTSP/1.0 200 OK"));
    QVERIFY(silent({ports[0], ports[1], ports[2]}));
    QVERIFY(receives(*ports.back()));
    QVERIFY(framesArrive(*ports.back(), 15)); // half a second of the stream

    viewer.abort();
    QTRY_COMPARE(server.connectionCount(), 0);
    QVERIFY(silent(ports));
}

// A connection that sends no complete request in time is closed. With all
// connections taken, the idle one of the peer holding the most that sent
// its last request longest ago gives way to a newcomer; a playing one never
// does, and its stream flows on meanwhile.
void TestRtspServer::idleConnectionsGiveWay()
{
    REQUIRE_NETWORK();
    ServerBench bench;
    RtspServer server(bench.mfb.get(), QHostAddress::Any, 0, nullptr, 0);
    QTcpSocket silentOne;
    QVERIFY(connectFrom(silentOne, c_Wifi, server.port()));
    QElapsedTimer sinceConnect;
    sinceConnect.start();
    // The oldest connection plays.
    std::vector<std::unique_ptr<QUdpSocket>> rtp;
    rtp.push_back(std::make_unique<QUdpSocket>());
    QVERIFY(rtp.back()->bind(QHostAddress("127.0.0.2"), 0));
    QTcpSocket viewer;
    QVERIFY(connectFrom(viewer, QHostAddress("127.0.0.2"), server.port()));
    QVERIFY(exchange(viewer, setupRequest(1, rtp.back()->localPort())).startsWith("RTSP/1.0 200 OK"));
    QVERIFY(exchange(viewer, request("PLAY", 2)).startsWith("RTSP/1.0 200 OK"));
    QVERIFY(receives(*rtp.back()));

    QTRY_COMPARE_WITH_TIMEOUT(silentOne.state(), QAbstractSocket::UnconnectedState,
                              RtspClient::c_RequestTimeoutMs + 3000);
    QVERIFY(sinceConnect.elapsed() >= RtspClient::c_RequestTimeoutMs * 9 / 10); // a coarse timer
    QCOMPARE(viewer.state(), QAbstractSocket::ConnectedState);

    // Idle connections, oldest first, fill every slot: one more of the
    // viewer's peer, two of a quiet peer, four of each of three busy ones.
    const QList<std::pair<QString, int>> peers{
        {"127.0.0.2", 1}, {"127.0.0.6", 2}, {"127.0.0.3", 4}, {"127.0.0.4", 4}, {"127.0.0.5", 4}};
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (const auto& peer : peers) {
        for (int i = 0; i < peer.second; ++i) {
            idle.push_back(std::make_unique<QTcpSocket>());
            QVERIFY(connectFrom(*idle.back(), QHostAddress(peer.first), server.port()));
            QVERIFY(exchange(*idle.back(), request("OPTIONS", 1)).startsWith("RTSP/1.0 200 OK"));
        }
    }
    QTRY_COMPARE(server.connectionCount(), RtspServer::c_MaxConnections);

    // Each newcomer is served at once. The peer holding the most gives way,
    // its oldest first: the busy peers in turn (a peer that holds as many
    // as another gives way when its oldest is older), never the viewer's
    // peer or the quiet one, however old their connections.
    const std::vector<size_t> givingWay{3, 7, 11, 4};
    std::vector<std::unique_ptr<QTcpSocket>> newcomers;
    for (size_t victim : givingWay) {
        newcomers.push_back(std::make_unique<QTcpSocket>());
        QVERIFY(connectFrom(*newcomers.back(), c_Wifi, server.port()));
        QVERIFY(exchange(*newcomers.back(), request("OPTIONS", 1)).startsWith("RTSP/1.0 200 OK\r\nCSeq: 1"));
        QTRY_COMPARE(idle[victim]->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(server.connectionCount(), RtspServer::c_MaxConnections);
    }
    for (size_t i = 0; i < idle.size(); ++i) {
        const bool gaveWay = std::find(givingWay.begin(), givingWay.end(), i) != givingWay.end();
        QCOMPARE(idle[i]->state() == QAbstractSocket::ConnectedState, !gaveWay);
    }
    QCOMPARE(viewer.state(), QAbstractSocket::ConnectedState);
    QCOMPARE(server.playingClients(), 1);
    while (rtp.back()->hasPendingDatagrams())
        rtp.back()->receiveDatagram();
    QVERIFY(receives(*rtp.back()));
}

void TestRtspServer::failedListenIsReportedAndRetried()
{
    REQUIRE_NETWORK();
    ServerBench bench;
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::Any, 0));
    const quint16 port = holder.serverPort();
    LogCapture log;
    RtspServer server(bench.mfb.get(), QHostAddress::Any, port, nullptr, 0);
    QSignalSpy listening(&server, &RtspServer::listeningChanged);
    QVERIFY(!server.isListening());
    QVERIFY(log.mentions("retrying in 5000 ms"));
    holder.close();
    QTRY_VERIFY_WITH_TIMEOUT(server.isListening(), RtspServer::c_ListenRetryMs + 5000);
    // The report of the first, failed listen may arrive before this one.
    QTRY_VERIFY(!listening.isEmpty() && listening.last().at(0).toBool());
    QCOMPARE(server.port(), port);
}

void TestRtspServer::noInterfaceAddressMeansNoServer()
{
    REQUIRE_NETWORK();
    ServerBench bench;
    QString why;
    QVERIFY2(privatenet::run({"link", "set", "wlan0", "down"}, &why), qPrintable(why));
    QVERIFY(!SapServer::startSapServer("224.2.127.254", 9875, 1000, nullptr));
    {
        LogCapture log;
        RtspServer server(bench.mfb.get(), QHostAddress::Any, 0, nullptr, 0);
        QVERIFY(!server.isListening());
        QVERIFY(log.contains("Failed to start SAP server, check if interface is up"));
    }
    QVERIFY(privatenet::run({"link", "set", "wlan0", "up"}, &why));
    QCOMPARE(
        SapServer::payloadText("a\\b\"c\n", c_Wifi),
        QByteArray("{\"name\": \"a\\\\b\\\"c\\u000a\", \"url\": \"rtsp://10.77.0.1:8554\", \"type\": \"remote\"}"));
}

// The Wi-Fi manager's mode and address changes start, keep, replace and stop
// the server; the setting still decides first.
void TestRtspServer::streamControlFollowsTheWifiManager()
{
    REQUIRE_NETWORK();
    ServerBench bench;
    WifiDaemonFixture wifi(m_Bus->address(), false);
    wifi.daemon.setDaemonProperties({{"Mode", "Off"}, {"Ipv4Address", ""}});
    QVERIFY(wifi.appear());
    DunlithStreamControl control(bench.mfb.get(), wifi.manager.get(), nullptr);
    control.setDunlithStreamEnabled(true);
    const auto report = [&](const QVariantMap& changed) {
        wifi.daemon.setDaemonProperties(changed);
        QVERIFY(wifi.daemonBarrier());
    };
    report({{"Mode", "AP"}});
    QVERIFY(!control.server()); // no address yet
    report({{"Ipv4Address", c_Wifi.toString()}});
    QVERIFY(control.server());
    QVERIFY(control.server()->isListening());
    QCOMPARE(control.server()->port(), quint16(DunlithStreamControl::c_RtspPort));
    QCOMPARE(control.serverAddress(), c_Wifi.toString());
    report({{"Mode", "Station"}}); // same address: the server is kept
    QCOMPARE(control.serverStarts(), 1);
    control.setDunlithStreamEnabled(true);
    QCOMPARE(control.serverStarts(), 1);
    report({{"Ipv4Address", "10.77.0.9"}});
    QCOMPARE(control.serverStarts(), 2);
    QCOMPARE(control.serverAddress(), QString("10.77.0.9"));
    report({{"Ipv4Address", ""}});
    QVERIFY(!control.server());
    report({{"Ipv4Address", c_Wifi.toString()}});
    QVERIFY(control.server());
    report({{"Mode", "Off"}});
    QVERIFY(!control.server());
    report({{"Mode", "AP"}});
    QVERIFY(control.server());
    control.setDunlithStreamEnabled(false);
    QVERIFY(!control.server());
}

int main(int argc, char** argv)
{
    // Before any thread exists, so that all of them share the namespace.
    g_PrivateNetwork = privatenet::enter("wlan0", "10.77.0.1/24", &g_NoNetworkReason);
    QApplication app(argc, argv);
    TestRtspServer test;
    return quellmar::test::peerTestResult(QTest::qExec(&test, argc, argv));
}

#include "tst_rtspserver.moc"
