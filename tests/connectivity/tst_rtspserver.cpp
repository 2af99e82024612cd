// The live stream as a player sees it: ffprobe opens the RTSP URL of the
// server on loopback and finds the 1024 x 768 High-profile H.264 stream of
// the simulated board; a request it does not know is answered as such.
#include "../fileoperations/MediaPeers.h"
#include "LogCapture.h"
#include "TestBus.h"
#include "VarniskBench.h"
#include "WifiDaemonFixture.h"

#include "connectivity/DunlithStreamControl.h"
#include "connectivity/rtsp/RtspServer.h"
#include "simboard/ImageChain.h"
#include "simboard/VideoIpDevices.h"
#include "varnisk/MultiFrameBufferCtrl.h"

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace quellmar::sim;

class TestRtspServer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void playerOpensTheStream();
    void unknownRequestsAndPlayWithoutSetup();
    void streamControlRunsTheServerOnTheWifiAddress();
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

namespace {

struct ServerBench : VarniskBench {
    ServerBench()
    {
        board.addDevice(std::make_shared<CompositorDevice>());
        chain = addImageChain(board);
        board.prepareRoot();
        scan->setReported(4);
        mfb.reset(MultiFrameBufferCtrl::create(nullptr));
        chain->start(30);
    }
    ~ServerBench() { chain->stop(); }
    std::unique_ptr<ImageChain> chain;
    std::unique_ptr<MultiFrameBufferCtrl> mfb;
};

// One request and its reply; the server answers in this thread's loop.
QByteArray exchange(QTcpSocket& socket, const QByteArray& request)
{
    socket.write(request);
    QByteArray reply;
    QElapsedTimer timer;
    timer.start();
    while (!reply.contains("\r\n\r\n") && timer.elapsed() < 3000) {
        QTest::qWait(10);
        reply += socket.readAll();
    }
    return reply;
}

} // namespace

void TestRtspServer::playerOpensTheStream()
{
    ServerBench bench;
    RtspServer server(bench.mfb.get(), QHostAddress(QHostAddress::LocalHost), 0);
    QVERIFY(server.isListening());
    // The player runs while this thread serves the requests.
    QProcess ffprobe;
    ffprobe.start("ffprobe",
                  {"-v", "error", "-rtsp_transport", "udp", "-show_entries", "stream=codec_name,width,height,profile",
                   "-of", "csv=p=0", QString("rtsp://127.0.0.1:%1/stream").arg(server.port())});
    QVERIFY(ffprobe.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(ffprobe.state() == QProcess::NotRunning, 20000);
    QCOMPARE(ffprobe.exitCode(), 0);
    QCOMPARE(QString::fromLatin1(ffprobe.readAllStandardOutput()).trimmed(), QString("h264,High,1024,768"));
    // The player has gone: the stream stops with it.
    QTRY_COMPARE_WITH_TIMEOUT(server.playingClients(), 0, 5000);
}

void TestRtspServer::unknownRequestsAndPlayWithoutSetup()
{
    ServerBench bench;
    RtspServer server(bench.mfb.get(), QHostAddress(QHostAddress::LocalHost), 0);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), server.port());
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::ConnectedState, 3000);
    QVERIFY(exchange(socket, "OPTIONS rtsp://x/stream RTSP/1.0\r\nCSeq: 1\r\n\r\n")
                .startsWith("RTSP/1.0 200 OK\r\nCSeq: 1\r\nPublic: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN"));
    QVERIFY(exchange(socket, "RECORD rtsp://x/stream RTSP/1.0\r\nCSeq: 2\r\n\r\n").startsWith("RTSP/1.0 501"));
    QVERIFY(exchange(socket, "PLAY rtsp://x/stream RTSP/1.0\r\nCSeq: 3\r\n\r\n").startsWith("RTSP/1.0 455"));
    QVERIFY(
        exchange(socket, "SETUP rtsp://x/stream RTSP/1.0\r\nCSeq: 4\r\nTransport: RTP/AVP/TCP;interleaved=0-1\r\n\r\n")
            .startsWith("RTSP/1.0 461"));
    QCOMPARE(server.playingClients(), 0);
}

void TestRtspServer::streamControlRunsTheServerOnTheWifiAddress()
{
    ServerBench bench;
    DunlithStreamControl control(bench.mfb.get(), nullptr, nullptr);
    control.setDunlithStreamEnabled(true);
    QVERIFY(!control.server());
    control.setWifiState(true, "127.0.0.1");
    QVERIFY(control.server());
    QVERIFY(control.server()->isListening());
    QCOMPARE(control.server()->port(), quint16(DunlithStreamControl::c_RtspPort));
    control.setWifiState(false, QString());
    QVERIFY(!control.server());
}

// The Wi-Fi manager's mode and address changes start, keep, replace and stop
// the server; the setting still decides first.
void TestRtspServer::streamControlFollowsTheWifiManager()
{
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
    report({{"Ipv4Address", "127.0.0.1"}});
    QVERIFY(control.server());
    QVERIFY(control.server()->isListening());
    QCOMPARE(control.serverAddress(), QString("127.0.0.1"));
    report({{"Mode", "Station"}}); // same address: the server is kept
    QCOMPARE(control.serverStarts(), 1);
    report({{"Ipv4Address", "127.0.0.2"}});
    QCOMPARE(control.serverStarts(), 2);
    QCOMPARE(control.serverAddress(), QString("127.0.0.2"));
    report({{"Mode", "Off"}});
    QVERIFY(!control.server());
    report({{"Mode", "AP"}});
    QVERIFY(control.server());
    control.setDunlithStreamEnabled(false);
    QVERIFY(!control.server());
}

QTEST_MAIN(TestRtspServer)
#include "tst_rtspserver.moc"
