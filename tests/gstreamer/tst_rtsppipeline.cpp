// The live stream on the simulated board: a receiver pipeline on loopback
// decodes what the stream sends, joining a running stream; the parameter
// sets the server's description needs come from the running parser; and a
// stream that cannot play is reported, not taken as started.
#include "../fileoperations/MediaPeers.h"
#include "LogCapture.h"
#include "VarniskBench.h"

#include "gstreamer/GstRtspPipeline.h"
#include "gstreamer/H264Sps.h"
#include "probe/Probe.h"
#include "simboard/ImageChain.h"
#include "simboard/VideoIpDevices.h"
#include "varnisk/MultiFrameBufferCtrl.h"

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include <memory>

using namespace quellmar::sim;

namespace {

struct StreamBench : VarniskBench {
    StreamBench()
    {
        board.addDevice(std::make_shared<CompositorDevice>());
        chain = addImageChain(board);
        board.prepareRoot();
        scan->setReported(4);
        mfb.reset(MultiFrameBufferCtrl::create(nullptr));
        chain->start(30);
    }
    ~StreamBench()
    {
        chain->stop();
        chain.reset();
    }
    std::unique_ptr<ImageChain> chain;
    std::unique_ptr<MultiFrameBufferCtrl> mfb;
};

quint16 freeUdpPort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), quint16(0));
    return socket.localPort();
}

// A receiver that decodes frames arriving on the port and ends after the
// given number of frames.
class Receiver {
public:
    Receiver(quint16 port, int frames)
    {
        m_process.start("gst-launch-1.0",
                        {"-q", "udpsrc", "address=127.0.0.1", QString("port=%1").arg(port),
                         "caps=application/x-rtp,media=video,encoding-name=H264,payload=96,clock-rate=90000", "!",
                         "rtph264depay", "!", "h264parse", "!", "avdec_h264", "!", "identity",
                         QString("eos-after=%1").arg(frames), "!", "fakesink"});
        m_process.waitForStarted(5000);
    }
    ~Receiver()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    // True when it decoded its frames within the time.
    bool finished(int ms)
    {
        (void)QTest::qWaitFor([this] { return m_process.state() == QProcess::NotRunning; }, ms);
        return m_process.state() == QProcess::NotRunning && m_process.exitStatus() == QProcess::NormalExit &&
            m_process.exitCode() == 0;
    }

private:
    QProcess m_process;
};

} // namespace

class TestRtspPipeline : public QObject {
    Q_OBJECT

private slots:
    void receiverJoinsAndDecodes();
    void requestsOutsideTheirStateAreRefused();
    void refusedPlayingIsReported();
};

void TestRtspPipeline::receiverJoinsAndDecodes()
{
    StreamBench bench;
    GstRtspPipeline stream(bench.mfb.get(), QHostAddress::LocalHost, 0);
    LogCapture log;
    stream.startPipeline();
    QVERIFY(stream.isStarted());
    QVERIFY(log.contains("Pipeline started"));
    // The receiver joins a stream that runs already (0.4 s of it at 30
    // frames a second): the parameter sets come again within a second.
    QTRY_VERIFY_WITH_TIMEOUT(stream.frameCount() >= 12, 30000);
    const quint16 port = freeUdpPort();
    Receiver receiver(port, 20);
    stream.addRtspClient("127.0.0.1", port);
    QVERIFY(log.contains(QString("Add client 127.0.0.1:%1").arg(port)));
    QVERIFY(receiver.finished(10000));

    QString sps, pps, profile;
    QVERIFY(stream.extractSpsPps(sps, pps, profile));
    QVERIFY2(profile.startsWith("64"), qPrintable(profile)); // High profile
    QVERIFY(!pps.isEmpty());
    // The description's parameter set declares full range, as the probe
    // set it on its way out of the encoder.
    QVERIFY(H264Sps::isFullRange(QByteArray::fromBase64(sps.toLatin1())));

    stream.setStreamBitrate(2048);
    QVERIFY(log.contains("Set bitrate to 2048"));
    stream.removeRtspClient("127.0.0.1", port);
    QSignalSpy finished(&stream, &GstRtspPipeline::finished);
    stream.stopPipeline();
    QVERIFY(log.contains("Pipeline playing, sending EOS"));
    QVERIFY(finished.wait(30000));
    QVERIFY(!stream.isStarted());
}

void TestRtspPipeline::requestsOutsideTheirStateAreRefused()
{
    StreamBench bench;
    GstRtspPipeline stream(bench.mfb.get(), QHostAddress(), 0);
    LogCapture log;
    stream.addRtspClient("10.1.2.3", 5000);
    stream.setStreamBitrate(2048);
    stream.setStreamBitrate(QVariant("fast"));
    QCOMPARE(log.messagesAt(qlog::error), QStringList{"Cannot add client, not created"});
    QCOMPARE(log.messagesAt(qlog::warning), QStringList{"Pipeline not playing, cannot set bitrate"});
    QSignalSpy finished(&stream, &GstRtspPipeline::finished);
    stream.stopPipeline();
    QCOMPARE(finished.size(), 1);
    QVERIFY(log.contains("Pipeline not started, cannot stop"));

    stream.startPipeline();
    QVERIFY(log.contains("Using bitrate: 2048"));
    stream.startPipeline();
    QVERIFY(log.contains("Pipeline already started"));
    stream.stopPipeline();
    QVERIFY(finished.wait(30000));
    stream.addRtspClient("10.1.2.3", 5000);
    QVERIFY(log.contains("Cannot add client, not created") || log.contains("Cannot add client, pipeline not started"));
}

// A sink that cannot bind its address refuses PLAYING: the stream says so
// and does not count as started, so clients are refused.
void TestRtspPipeline::refusedPlayingIsReported()
{
    StreamBench bench;
    GstRtspPipeline stream(bench.mfb.get(), QHostAddress("203.0.113.7"), 0);
    LogCapture log;
    stream.startPipeline();
    QVERIFY(!stream.isStarted());
    QVERIFY2(log.mentions("Failed to set the pipeline to PLAYING"), qPrintable(log.all()));
    QVERIFY(!log.contains("Pipeline started"));
    stream.addRtspClient("127.0.0.1", 5000);
    QVERIFY(log.contains("Cannot add client, not created"));
}

QTEST_MAIN(TestRtspPipeline)
#include "tst_rtsppipeline.moc"
