// The recorder on the simulated board: the compositor fills its rings with
// frames that carry their index, the clips are judged by ffprobe, qtdemux
// and ffmpeg, the stills by their pixels and rdjpgcom.
#include "LogCapture.h"
#include "MediaPeers.h"
#include "VarniskBench.h"

#include "core/RootPath.h"
#include "fileoperations/MediaMetadataUpdater.h"
#include "fileoperations/RecorderNotices.h"
#include "fileoperations/Recording.h"
#include "probe/Probe.h"
#include "settings/Settings.h"
#include "simboard/ImageChain.h"
#include "simboard/VideoIpDevices.h"
#include "varnisk/MultiFrameBufferCtrl.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QObject>
#include <QSignalSpy>
#include <QTest>

#include <cstring>
#include <memory>

#include <sys/stat.h>

using namespace quellmar::sim;

namespace {

struct Notice {
    QString kind, text;
    int msecs = 0;
};

class FakeNotices : public RecorderNotices {
public:
    void toastSuccess(const QString& text, int msecs) override { notices.append({"success", text, msecs}); }
    void toastWarning(const QString& text, int msecs) override { notices.append({"warning", text, msecs}); }
    void toastError(const QString& text, int msecs) override { notices.append({"error", text, msecs}); }
    void warningOk(const QString& title, const QString& text) override { notices.append({"box " + title, text, 0}); }
    void beepAutoRecordStart() override { ++beeps; }
    QStringList texts() const
    {
        QStringList list;
        for (const Notice& n : notices)
            list << n.kind + ": " + n.text;
        return list;
    }
    QList<Notice> notices;
    int beeps = 0;
};

struct RecBench : VarniskBench {
    explicit RecBench(bool frameBuffers = true)
    {
        board.addDevice(std::make_shared<CompositorDevice>());
        if (frameBuffers)
            chain = addImageChain(board);
        board.prepareRoot();
        nv12 = board.deviceAs<FrameBufferDevice>(quellmar::c_Nv12FrameBufferNode);
        compositor = board.deviceAs<CompositorDevice>(quellmar::c_YseltNode);
        scan->setReported(4); // running
        mfb.reset(MultiFrameBufferCtrl::create(nullptr));
        recording = std::make_unique<Recording>(mfb.get(), nullptr);
        recording->setNotices(&notices);
        dir = root.path() + "/clips";
        QDir().mkpath(dir);
    }
    ~RecBench()
    {
        if (chain)
            chain->stop();
        recording.reset();
        Probe::setInstance(nullptr);
        chain.reset();
    }
    void run()
    {
        if (chain)
            chain->start(30);
    }
    bool waitDone(QSignalSpy& done, int ms = 15000) { return done.size() > 0 || done.wait(ms); }

    std::unique_ptr<ImageChain> chain;
    FrameBufferDevice* nv12 = nullptr;
    CompositorDevice* compositor = nullptr;
    std::unique_ptr<MultiFrameBufferCtrl> mfb;
    FakeNotices notices;
    std::unique_ptr<Recording> recording;
    QString dir;
};

// The indices the frames of a clip carry, in order.
QList<qint64> frameIndices(const QString& path)
{
    QList<qint64> indices;
    for (const QByteArray& frame : decodeLuma(path))
        indices << ImageChain::readFrameIndex(reinterpret_cast<const uint8_t*>(frame.constData()));
    return indices;
}

// Acquisition frames in order, each readable: mostly consecutive (a
// scheduling hiccup of the desktop may show a frame twice or skip one, as
// the pacing allows), never backwards.
bool inOrder(const QList<qint64>& indices)
{
    int steps = 0;
    for (int i = 1; i < indices.size(); ++i) {
        if (indices[i] < indices[i - 1] || indices[i - 1] < 0)
            return false;
        if (indices[i] == indices[i - 1] + 1)
            ++steps;
    }
    if (indices.isEmpty() || indices.last() < 0)
        return false;
    if (steps < (indices.size() - 1) * 8 / 10) {
        qWarning() << "frame indices" << indices;
        return false;
    }
    return true;
}

// /dev/full is still the character device it was (the tests run as root in
// CI, where a removal would succeed).
bool isFullDevice()
{
    struct stat info;
    return ::lstat("/dev/full", &info) == 0 && S_ISCHR(info.st_mode);
}

} // namespace

class TestRecording : public QObject {
    Q_OBJECT

private slots:
    void timedRecordingPlaysWithItsTags();
    void startStopRecordingCountsUp();
    void fullDiskIsToldAndNothingIsKept();
    void shutdownMidStreamLeavesAPlayableFile();
    void streamThatNeverStartsTimesOut();
    void automaticAiRecordingWithSidecar();
    void stillConvertsTheLatestNv12Frame();
    void stillMetadataAndWriteFailures();
};

void TestRecording::timedRecordingPlaysWithItsTags()
{
    RecBench bench;
    bench.run();
    Recording& rec = *bench.recording;
    rec.setRecordingLength(1);
    rec.setMetadataProvider([] { return QStringLiteral("MetadataCURRENT_TIME=x`Scaling=250000`Gain=3"); });
    QSignalSpy done(&rec, &Recording::recordingDone);
    QSignalSpy progress(&rec, &Recording::updateRecProg);
    const QString path = bench.dir + "/timed.mp4";
    rec.startRecording(path, -1);
    QCOMPARE(rec.state(), Recording::ManualStarting);
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress[0][0].toFloat(), 1.0f);
    QCOMPARE(progress[0][1].toInt(), 30);
    QVERIFY(bench.waitDone(done));
    QCOMPARE(done[0][0].toString(), QString());
    QCOMPARE(rec.state(), Recording::Idle);
    QCOMPARE(bench.notices.texts(), QStringList{"success: Recording saved"});

    const Probed p = ffprobe(path);
    QVERIFY(p.ok);
    // One second: the end-of-stream identity stops it after 31 buffers.
    QVERIFY2(p.frames >= 30 && p.frames <= 31, qPrintable(QString::number(p.frames)));
    QVERIFY2(qAbs(p.duration - p.frames / 30.0) < 0.05, qPrintable(QString::number(p.duration)));
    QCOMPARE(p.profile, QString("High"));
    QCOMPARE(p.colorRange, QString("pc"));
    QCOMPARE(p.colorSpace, QString("bt709"));
    QCOMPARE(p.colorTransfer, QString("bt709"));
    QCOMPARE(p.tags["description"].toString(), QString("MetadataCURRENT_TIME=x`Scaling=250000`Gain=3"));
    QCOMPARE(p.tags["encoder"].toString(), QString("Trevanne"));
    QVERIFY(qtdemuxPlays(path));
    QVERIFY2(inOrder(frameIndices(path)), "the clip holds the acquisition frames in order");
}

void TestRecording::startStopRecordingCountsUp()
{
    RecBench bench;
    bench.run();
    Recording& rec = *bench.recording;
    rec.setRecordingLength(0);
    QSignalSpy done(&rec, &Recording::recordingDone);
    QSignalSpy progress(&rec, &Recording::updateRecProg);
    const QString path = bench.dir + "/open.mp4";
    rec.startRecording(path, -1);
    QCOMPARE(progress[0][0].toFloat(), 0.0f);
    QTRY_COMPARE_WITH_TIMEOUT(rec.state(), Recording::ManualRunning, 5000);
    QVERIFY(rec.isManualRecording());
    QTRY_VERIFY_WITH_TIMEOUT(progress.size() > 20, 5000);
    // The key again while running stops it (the start toggles).
    rec.startRecording(path, -1);
    QCOMPARE(rec.state(), Recording::Stopping);
    LogCapture log;
    rec.stopRecording();
    QVERIFY(log.contains("Recording is stopping"));
    QVERIFY(bench.waitDone(done));
    QCOMPARE(done[0][0].toString(), QString());
    const float last = progress.last()[0].toFloat();
    QVERIFY(last > 0.5f);
    const Probed p = ffprobe(path);
    QVERIFY(p.ok);
    QVERIFY(qAbs(p.frames - int(last * 30)) <= 2);
    QVERIFY(qtdemuxPlays(path));
    QVERIFY(inOrder(frameIndices(path)));
    rec.stopRecording();
    QVERIFY(log.contains("Recording is already stopped!"));
}

void TestRecording::fullDiskIsToldAndNothingIsKept()
{
    RecBench bench;
    bench.run();
    Recording& rec = *bench.recording;
    QSignalSpy done(&rec, &Recording::recordingDone);
    QVERIFY(isFullDevice());
    rec.setRecordingLength(1);
    rec.startRecording("/dev/full", -1);
    QVERIFY(bench.waitDone(done));
    QCOMPARE(done[0][0].toString(), QString("No space left on the Internal Storage"));
    QCOMPARE(rec.state(), Recording::Idle);
    QCOMPARE(bench.notices.notices.size(), 1);
    QCOMPARE(bench.notices.notices[0].kind, QString("error"));
    QVERIFY(bench.notices.notices[0].text.startsWith("No space left on the Internal Storage"));
    QVERIFY(isFullDevice()); // a device is never removed
}

// At shutdown a recording under way is finished with its end of stream, so
// the file has its index and plays.
void TestRecording::shutdownMidStreamLeavesAPlayableFile()
{
    RecBench bench;
    bench.run();
    bench.recording->setRecordingLength(0);
    const QString path = bench.dir + "/cut.mp4";
    bench.recording->startRecording(path, -1);
    QTRY_COMPARE_WITH_TIMEOUT(bench.recording->state(), Recording::ManualRunning, 5000);
    QTest::qWait(700);
    bench.recording.reset();
    const Probed p = ffprobe(path);
    QVERIFY(p.ok);
    QVERIFY2(p.frames >= 15, qPrintable(QString::number(p.frames)));
    QVERIFY(qtdemuxPlays(path));
}

// Without frame buffers the stream never begins: the start gives up after
// its time-out and the recorder is idle again.
void TestRecording::streamThatNeverStartsTimesOut()
{
    RecBench bench(false);
    Recording& rec = *bench.recording;
    rec.setStartTimeout(500);
    QSignalSpy done(&rec, &Recording::recordingDone);
    LogCapture log;
    rec.startRecording(bench.dir + "/never.mp4", -1);
    QVERIFY(bench.waitDone(done, 5000));
    QCOMPARE(done[0][0].toString(), QString("Failed to start the pipeline!"));
    QCOMPARE(rec.state(), Recording::Idle);
    QVERIFY(log.contains("Recording did not start within 500 ms"));
    QCOMPARE(bench.notices.texts().value(0).left(35), QString("error: Failed to start the pipeline"));
}

void TestRecording::automaticAiRecordingWithSidecar()
{
    RecBench bench;
    bench.run();
    Recording& rec = *bench.recording;
    rec.enableIdleBinRecording(true);
    rec.setAutoRecordingEnabled(true);
    rec.setForceAiRecordingPath(true);
    QSignalSpy started(&rec, &Recording::aiRecordingStarted);
    QSignalSpy aiDone(&rec, &Recording::aiRecordingDone);
    Probe* probe = Probe::Instance();
    // Before the state machine reports Normal nothing starts.
    emit probe->scanStateChanged(Probe::RunIdle);
    emit probe->scanStateChanged(Probe::Run);
    QCOMPARE(rec.state(), Recording::Idle);
    rec.systemStateChanged(Quellmar::Normal);
    emit probe->scanStateChanged(Probe::RunIdle);
    emit probe->scanStateChanged(Probe::Run);
    QCOMPARE(rec.state(), Recording::AiStarting);
    QCOMPARE(bench.notices.beeps, 1);
    QVERIFY(started.wait(5000));
    QCOMPARE(rec.state(), Recording::AiRunning);
    const QString path = started[0][0].toString();
    QVERIFY(path.startsWith(Quellmar::rootPath("/home/dunlith/data/")));
    QVERIFY(path.endsWith(".mp4"));
    // Update and Run keep it; RunIdle ends it.
    QTest::qWait(600);
    emit probe->scanStateChanged(Probe::RunIdle);
    QCOMPARE(rec.state(), Recording::Stopping);
    QVERIFY(aiDone.wait(10000));
    QCOMPARE(aiDone[0][0].toString(), QString());
    const Probed p = ffprobe(path);
    QVERIFY(p.ok);
    QVERIFY(p.frames > 10);
    QVERIFY(qtdemuxPlays(path));

    // The sidecar read by an independent reader: one record per MP4 frame.
    const QString reader = QStringLiteral(R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
magic, version, cols, rows, rate, start, reserved = struct.unpack_from('<IIIIIqI', data, 0)
size = 20 + 4 * cols * rows
count = (len(data) - 32) // size
indices = [struct.unpack_from('<I', data, 32 + i * size)[0] for i in range(count)]
print(hex(magic), version, cols, rows, rate, reserved, count, (len(data) - 32) % size, indices == list(range(count)))
)");
    const PeerRun run = runPeer("python3", {"-c", reader, path + ".bin"});
    QCOMPARE(run.exitCode, 0);
    // A record for every frame pushed; the end of stream may overtake the
    // last one on its way to the file.
    const QString line = QString::fromLatin1(run.out).trimmed();
    QVERIFY2(line == QString("0x4e49425a 1 32 32 30 0 %1 0 True").arg(p.frames) ||
                 line == QString("0x4e49425a 1 32 32 30 0 %1 0 True").arg(p.frames + 1),
             qPrintable(line + " / " + QString::number(p.frames)));
}

// The still is the NV12 frame written last, converted with the matrix and
// offsets, truncated and clamped.
void TestRecording::stillConvertsTheLatestNv12Frame()
{
    RecBench bench;
    bench.chain->step();
    const int buffer = int(bench.mfb->getNV12BufferID());
    uint8_t* frame = bench.nv12->memory() + size_t(buffer) * Recording::c_Nv12FrameBytes;
    const int w = 1024;
    struct Block {
        int x, y, luma, u, v;
        QRgb rgb;
    };
    const QList<Block> blocks = {{0, 0, 100, 128, 128, qRgb(97, 97, 97)},
                                 {2, 0, 235, 128, 128, qRgb(255, 255, 255)},
                                 {4, 0, 16, 128, 128, qRgb(0, 0, 0)},
                                 {6, 0, 81, 240, 90, qRgb(11, 79, 255)}};
    for (const Block& b : blocks) {
        for (int dy = 0; dy < 2; ++dy)
            std::memset(frame + (b.y + dy) * w + b.x, b.luma, 2);
        frame[w * 768 + (b.y / 2) * w + b.x] = uint8_t(b.u);
        frame[w * 768 + (b.y / 2) * w + b.x + 1] = uint8_t(b.v);
    }
    bench.recording->enableIdleBinRecording(false);
    const QString path = bench.dir + "/still.png";
    QCOMPARE(bench.recording->takeSnapshot(path), path);
    QImage image(path);
    QCOMPARE(image.size(), QSize(1024, 768));
    for (const Block& b : blocks) {
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx)
                QCOMPARE(image.pixel(b.x + dx, b.y + dy), b.rgb);
    }
    QCOMPARE(bench.notices.texts(), QStringList{"success: Image saved"});

    LogCapture log;
    QVERIFY(!bench.recording->setNV12Coefficients({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0}));
    QVERIFY(log.contains("Invalid size of offsets requires 3, got 2"));
    QVERIFY(!bench.recording->setNV12Coefficients({{1, 0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}));
    QVERIFY(log.contains("Invalid size of yuv2rgb requires 3x3"));
    // The identity without offsets: the luminance itself.
    QVERIFY(bench.recording->setNV12Coefficients({{1, 0, 0}, {1, 0, 0}, {1, 0, 0}}, {0, 128, 128}));
    QCOMPARE(bench.recording->takeSnapshot(path), path);
    QCOMPARE(QImage(path).pixel(0, 0), qRgb(100, 100, 100));
}

void TestRecording::stillMetadataAndWriteFailures()
{
    RecBench bench;
    bench.chain->step();
    Recording& rec = *bench.recording;
    rec.setMetadataProvider([] { return QStringLiteral("MetadataCURRENT_TIME=x`Scaling=7"); });
    const QString jpeg = bench.dir + "/still.jpg";
    QCOMPARE(rec.takeSnapshot(jpeg), jpeg);
    const PeerRun comments = runPeer("rdjpgcom", {jpeg});
    QCOMPARE(comments.exitCode, 0);
    QVERIFY2(comments.out.contains("Description: MetadataCURRENT_TIME=x`Scaling=7"), comments.out.constData());
    QVERIFY(comments.out.contains("Authors: Trevanne"));
    QCOMPARE(JpegMediaMetadataUpdater(jpeg).getMetadata("Scaling"), QString("7"));
    // The still carries the frame's index in its bottom lines.
    QImage still(jpeg);
    QVERIFY(qGray(still.pixel(16, 760)) < 40);

    const QString bmp = bench.dir + "/still.bmp";
    QCOMPARE(rec.takeSnapshot(bmp), bmp);
    QVERIFY(QImage(bmp).textKeys().isEmpty());

    bench.notices.notices.clear();
    QCOMPARE(rec.takeSnapshot("/dev/full"), QString());
    QCOMPARE(bench.notices.texts(), QStringList{"error: No space left on the Internal Storage"});
    QVERIFY(isFullDevice());
    bench.notices.notices.clear();
    QCOMPARE(rec.takeSnapshot(bench.dir + "/missing/dir/still.jpg"), QString());
    QCOMPARE(bench.notices.texts().size(), 1);
    QVERIFY2(bench.notices.texts()[0].startsWith("error: Failed to write the image to the Internal Storage: "),
             qPrintable(bench.notices.texts()[0]));
}

QTEST_MAIN(TestRecording)
#include "tst_recording.moc"
