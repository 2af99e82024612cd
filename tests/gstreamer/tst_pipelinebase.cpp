// The pipeline base's feed on the simulated compositor: how far behind the
// writer it reads, how long it waits, what it logs, and that it never pushes
// without both rings.
#include "LogCapture.h"
#include "VarniskBench.h"

#include "gstreamer/BaseGstPipeline.h"
#include "simboard/ImageChain.h"
#include "simboard/VideoIpDevices.h"
#include "varnisk/MultiFrameBufferCtrl.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTest>

#include <memory>

using namespace quellmar::sim;

namespace {

// The base with its head made but never played: the appsrc queues what it
// is given.
class Feed : public BaseGstPipeline {
public:
    using BaseGstPipeline::BaseGstPipeline;
    // Puts the reader at any place in the ring without pushing frames to get there.
    void setReadIndex(int index) { m_nv12ReadIndex = index; }
    // Records the buffer instead of pushing it, so a test can see which ones the base handed over.
    void pushScanConvBuffer(int bufferId) override { scanConvPushes << bufferId; }
    QList<int> scanConvPushes;
};

// A Feed keeps the raw pointer from mfb, so it is declared after the bench and goes before it.
// Without rings the image chain is left out, and the framebuffers cannot be opened.
struct FeedBench : VarniskBench {
    explicit FeedBench(bool rings = true)
    {
        board.addDevice(std::make_shared<CompositorDevice>());
        if (rings)
            chain = addImageChain(board);
        board.prepareRoot();
        compositor = board.deviceAs<CompositorDevice>(quellmar::c_YseltNode);
        mfb.reset(MultiFrameBufferCtrl::create(nullptr));
    }
    std::unique_ptr<ImageChain> chain;
    CompositorDevice* compositor = nullptr;
    std::unique_ptr<MultiFrameBufferCtrl> mfb;
};

} // namespace

class TestPipelineBase : public QObject {
    Q_OBJECT

private slots:
    void readsTwoBehindTheWriter_data();
    void readsTwoBehindTheWriter();
    void startReadsTheBufferWrittenLast();
    void withoutBothRingsNothingIsPushed();
    void selection();
};

void TestPipelineBase::readsTwoBehindTheWriter_data()
{
    // The ring has eight buffers. The lag is writer less read modulo 8: 1 - 6 gives 3, 0 - 7 gives
    // 1. Below two the feed waits; either way the index moves on by two, so 7 becomes 1.
    QTest::addColumn<int>("read");
    QTest::addColumn<int>("writer");
    QTest::addColumn<bool>("waits");
    QTest::addColumn<int>("nextRead");
    QTest::newRow("three behind across the wrap") << 6 << 1 << false << 0;
    QTest::newRow("two behind") << 2 << 4 << false << 4;
    QTest::newRow("level with the writer") << 3 << 3 << true << 5;
    QTest::newRow("one behind") << 7 << 0 << true << 1;
}

void TestPipelineBase::readsTwoBehindTheWriter()
{
    QFETCH(int, read);
    QFETCH(int, writer);
    QFETCH(bool, waits);
    QFETCH(int, nextRead);
    FeedBench bench;
    Feed feed(bench.mfb.get(), nullptr);
    QVERIFY(feed.preparePipeline("feed", 30));
    bench.compositor->nv12Written(writer);
    feed.setReadIndex(read);
    LogCapture log;
    QElapsedTimer timer;
    timer.start();
    feed.callbackAppSrcNeedData();
    const qint64 ms = timer.elapsed();
    QCOMPARE(feed.nv12ReadIndex(), nextRead);
    // The writer stands still throughout, yet the frame counts: the wait is bounded and the feed
    // goes on after it.
    QCOMPARE(feed.frameCount(), 1);
    if (waits) {
        QVERIFY2(ms >= 34, qPrintable(QString::number(ms)));
        QCOMPARE(log.messagesAt(qlog::warning), QStringList{"Waited 34ms for NV12 Buffer to be updated"});
    } else {
        // The limit lies below the 34 ms wait, so a wait that went unlogged would still fail the
        // row.
        QVERIFY2(ms < 30, qPrintable(QString::number(ms)));
        QVERIFY(log.messagesAt(qlog::warning).isEmpty());
    }
    QVERIFY(log.messagesAt(qlog::error).isEmpty());
    feed.destroyElements();
}

void TestPipelineBase::startReadsTheBufferWrittenLast()
{
    FeedBench bench;
    Feed feed(bench.mfb.get(), nullptr);
    // A buffer other than 0, so that an index merely left at its initial value could not pass.
    bench.compositor->nv12Written(5);
    QVERIFY(feed.setFramebuffer(Quellmar::SCONV_FB));
    QVERIFY(feed.preparePipeline("feed", 30));
    feed.startPipeline();
    QCOMPARE(feed.nv12ReadIndex(), 5);
    QCOMPARE(feed.frameCount(), 0);
    // Each scan-converted frame pushed goes to the hook with its cine-loop
    // buffer.
    bench.scan->setReported(4);
    // Three steps leave the newest scan-converted frame in buffer 2, the number the hook and the
    // controller must both give.
    for (int i = 0; i < 3; ++i)
        bench.chain->step();
    // The reader stands at 5, so the writer at 1 is four ahead across the wrap and the callback
    // need not wait.
    bench.compositor->nv12Written(1);
    feed.callbackAppSrcNeedData();
    QCOMPARE(feed.scanConvPushes, QList<int>{2});
    QCOMPARE(int(bench.mfb->getCineLoopBufferId()), 2);
    feed.destroyElements();
}

void TestPipelineBase::withoutBothRingsNothingIsPushed()
{
    FeedBench bench(false);
    // The capture starts before the Feed is made, because the failed opens are logged while it is
    // constructed.
    LogCapture log;
    Feed feed(bench.mfb.get(), nullptr);
    QVERIFY(log.contains("Failed to open framebuffer /dev/fb1"));
    QVERIFY(log.contains("Failed to open framebuffer /dev/fb2"));
    QVERIFY(feed.preparePipeline("feed", 30));
    feed.callbackAppSrcNeedData();
    QVERIFY(log.contains("NV12 framebuffer is not mapped"));
    // The callback gives up before counting, so the count tells only of frames really pushed.
    QCOMPARE(feed.frameCount(), 0);
    feed.destroyElements();

    // Without a controller construction still succeeds with a message, and the callback reports
    // the null pointer and returns.
    Feed orphan(nullptr, nullptr);
    QVERIFY(log.contains("MFB nullptr"));
    orphan.callbackAppSrcNeedData();
    QVERIFY(log.contains("MultiFrameBufferCtrl is nullptr!"));
}

void TestPipelineBase::selection()
{
    FeedBench bench;
    Feed feed(bench.mfb.get(), nullptr);
    LogCapture log;
    QVERIFY(!feed.setFramebuffer(Quellmar::GRAPHICS_FB));
    QVERIFY(log.contains("Invalid framebuffer selection: GRAPHICS_FB"));
    // A refused selection leaves the earlier one in force, here the default.
    QCOMPARE(feed.framebuffer(), Quellmar::NV12_FB);
    // Both rings are mapped whichever one is selected.
    QVERIFY(feed.isNv12Mapped());
    QVERIFY(feed.isSconvMapped());
}

QTEST_GUILESS_MAIN(TestPipelineBase)
#include "tst_pipelinebase.moc"
