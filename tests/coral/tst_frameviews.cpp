// Frames from the compositor's rings: the mapping of a ring, the cursor
// that takes frames in ring order and snaps to the newest when it falls
// behind, and the views cut from a frame (crop, point sampling, 2 x 2 box
// averaging, refused shapes, one preparation per frame).
#include "LogCapture.h"
#include "TestRoot.h"

#include "coral/CoralFrameSource.h"

#include <QTest>

using Method = CoralBaseInterpreter::DecimationMethod;

namespace {

// Rings whose write index the test moves.
class Rings : public AiFrameRings {
public:
    // The tests size the files behind /dev/fb2 and /dev/fb1 with these getters, so set the counts
    // before writing the files and building the source.
    int getCineLoopBufferSize() const override { return sconvCount * CoralFrameSource::c_SconvFrameSize; }
    int getCineLoopBufferId() const override { return sconvIndex; }
    int getCineLoopBufferCount() const override { return sconvCount; }
    int getNV12BufferSize() const override { return nv12Count * CoralFrameSource::c_Nv12FrameSize; }
    int getNV12BufferID() const override { return nv12Index; }
    int getNV12BufferCount() const override { return nv12Count; }

    int sconvCount = 32;
    int sconvIndex = 0;
    int nv12Count = 4;
    int nv12Index = 0;
};

// A frame whose pixel (line y, column x) is (y * 7 + x * 3) & 0xff.
QByteArray patternFrame()
{
    QByteArray frame(CoralFrameSource::c_SconvFrameSize, '\0');
    for (int y = 0; y < 768; ++y)
        for (int x = 0; x < 1024; ++x)
            frame[y * 1024 + x] = char((y * 7 + x * 3) & 0xff);
    return frame;
}

uint8_t at(const QByteArray& frame, int y, int x)
{
    // char may be signed; the cast keeps bytes above 127 positive in the sums of the box test.
    return uint8_t(frame.at(y * 1024 + x));
}

} // namespace

class TestFrameViews : public QObject {
    Q_OBJECT

private slots:
    void pointAndBox()
    {
        const QByteArray frame = patternFrame();
        const auto* src = reinterpret_cast<const uint8_t*>(frame.constData());
        // 384 lines out of 768 give factor 2, so the view covers 768 columns, centred: it starts
        // at column (1024 - 768) / 2 = 128.
        CoralFrameSource::FrameView point = CoralFrameSource::makeView(384, 384, Method::Point);
        CoralFrameSource::prepareView(src, point);
        CoralFrameSource::FrameView box = CoralFrameSource::makeView(384, 384, Method::BoxAverage2x2);
        CoralFrameSource::prepareView(src, box);
        for (int i : {0, 1, 200, 383}) {
            for (int j : {0, 5, 191, 383}) {
                QCOMPARE(uint8_t(point.output.at(i * 384 + j)), at(frame, 2 * i, 128 + 2 * j));
                const unsigned sum = at(frame, 2 * i, 128 + 2 * j) + at(frame, 2 * i, 129 + 2 * j) +
                    at(frame, 2 * i + 1, 128 + 2 * j) + at(frame, 2 * i + 1, 129 + 2 * j);
                // For output 0 the four pixels are 128 + 131 + 135 + 138 = 532, and 534 >> 2 =
                // 133.
                QCOMPARE(unsigned(uint8_t(box.output.at(i * 384 + j))), (sum + 2) >> 2);
            }
        }
        // Halves round up: 1, 1, 2, 2 gives 2; 1, 1, 1, 2 gives 1.
        QByteArray small(CoralFrameSource::c_SconvFrameSize, '\x01');
        small[1 * 1024 + 128] = 2;
        small[1 * 1024 + 129] = 2;
        small[1 * 1024 + 131] = 2;
        CoralFrameSource::prepareView(reinterpret_cast<const uint8_t*>(small.constData()), box);
        QCOMPARE(int(box.output.at(0)), 2);
        QCOMPARE(int(box.output.at(1)), 1);
        // Factor 1: a 768-line view copies its centred crop as it is.
        CoralFrameSource::FrameView full = CoralFrameSource::makeView(512, 768, Method::Point);
        CoralFrameSource::prepareView(src, full);
        // The 512 columns start at (1024 - 512) / 2 = 256.
        QCOMPARE(uint8_t(full.output.at(767 * 512 + 0)), at(frame, 767, 256));
    }

    void refusedShapes_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("message");
        // 768 / 500 is not whole; 600 columns at factor 2 would need 1200 of the 1024; 768 / 256
        // is 3, which the 2 x 2 box cannot serve.
        QTest::newRow("not a fraction of 768") << 384 << 500 << 0 << "Unsupported view dimensions: 384x500";
        QTest::newRow("wider than a line") << 600 << 384 << 0 << "View crop exceeds source width: 600x384 decimate 2";
        QTest::newRow("box beyond factor 2") << 256 << 256 << 1 << "BoxAverage2x2 requires decimation factor 2, got 3";
        QTest::newRow("empty") << 0 << 384 << 0 << "Unsupported view dimensions: 0x384";
    }

    void refusedShapes()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, method);
        QFETCH(QString, message);
        CoralFrameSource source(nullptr);
        LogCapture log;
        // The shape is judged without any rings, and -1 takes the place of a handle.
        QCOMPARE(source.registerFrameConsumer(width, height, Method(method)), -1);
        QVERIFY2(log.contains(message), qPrintable(log.all()));
    }

    void sharedViewsAndOnePreparation()
    {
        TestRoot root;
        Rings rings;
        root.writeFile("/dev/fb2", QByteArray(rings.getCineLoopBufferSize(), '\x11'));
        root.writeFile("/dev/fb1", QByteArray(rings.getNV12BufferSize(), '\x22'));
        CoralFrameSource source(&rings);
        QVERIFY(source.isMapped());
        // An equal size and method shares handle 0; another method needs its own output and gets
        // handle 1.
        QCOMPARE(source.registerFrameConsumer(384, 384, Method::Point), 0);
        QCOMPARE(source.registerFrameConsumer(384, 384, Method::Point), 0);
        QCOMPARE(source.registerFrameConsumer(384, 384, Method::BoxAverage2x2), 1);
        LogCapture log;
        // The handle is valid here, but no frame has been taken yet.
        QVERIFY(!source.getFrameBuffer(0, 1));
        QVERIFY(log.contains("Invalid frame view request: handle 0"));
        QVERIFY(source.updateCurrentFrame());
        const uint8_t* first = source.getFrameBuffer(0, 1);
        QVERIFY(first);
        QCOMPARE(int(first[0]), 0x11);
        // Asking again with the same number 1 returns the pixels already prepared, so prepCount
        // stays at 1.
        QCOMPARE(source.getFrameBuffer(0, 1), first);
        QCOMPARE(source.views().at(0).prepCount, 1);
        QVERIFY(!source.getFrameBuffer(2, 1));
        QVERIFY(log.contains("Invalid frame view request: handle 2"));
        // The NV12 ring: its frames are 1.5 frames apart, the luminance first.
        source.setSelection(Quellmar::NV12_FB);
        // Both write indexes are 0, so a cursor still at 0 would find nothing new in the other
        // ring.
        source.resetCursor();
        QVERIFY(source.updateCurrentFrame());
        QCOMPARE(int(source.getFrameBuffer(0, 2)[0]), 0x22);
    }

    void cursor_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("behind");
        QTest::addColumn<int>("next");
        QTest::addColumn<int>("skipped");
        // With 32 buffers the start is 10: 12 behind means the write index is 22, and the snap to
        // it skips 11 to 21, 11 frames. With 4 buffers the start is 2: 3 behind is index 1,
        // skipping 3 and 0.
        QTest::newRow("32 buffers, 5 behind") << 32 << 5 << 11 << 0;
        QTest::newRow("32 buffers, 8 behind") << 32 << 8 << 11 << 0;
        QTest::newRow("32 buffers, 12 behind") << 32 << 12 << 22 << 11;
        QTest::newRow("4 buffers, 2 behind") << 4 << 2 << 3 << 0;
        QTest::newRow("4 buffers, 3 behind") << 4 << 3 << 1 << 2;
    }

    void cursor()
    {
        QFETCH(int, count);
        QFETCH(int, behind);
        TestRoot root;
        Rings rings;
        rings.sconvCount = count;
        root.writeFile("/dev/fb2", QByteArray(rings.getCineLoopBufferSize(), '\0'));
        root.writeFile("/dev/fb1", QByteArray(rings.getNV12BufferSize(), '\0'));
        CoralFrameSource source(&rings);
        const int start = 10 % count;
        rings.sconvIndex = start;
        QVERIFY(source.updateCurrentFrame()); // from -1: the newest
        QCOMPARE(source.lastFrameIndex(), start);
        QVERIFY(!source.updateCurrentFrame()); // nothing new
        rings.sconvIndex = (start + behind) % count;
        QVERIFY(source.updateCurrentFrame());
        QTEST(source.lastFrameIndex(), "next");
        QTEST(source.skippedFrames(), "skipped");
        // The backlog is worked off one frame per pass until the newest.
        int passes = 0;
        // Ends when the cursor meets the write index. For 8 behind, the update above took 11 and
        // seven passes follow, up to 18.
        while (source.updateCurrentFrame())
            ++passes;
        QCOMPARE(source.lastFrameIndex(), rings.sconvIndex);
        QVERIFY(passes < count);
    }

    void mappingFailures()
    {
        TestRoot root;
        LogCapture log;
        // Size 0 is refused before the file is opened; the next call gets as far as the open,
        // which fails as this root has no such file.
        QVERIFY(!FrameMapping::create("/dev/fb2", 0));
        QVERIFY(log.contains("Refusing to map /dev/fb2 with size 0"));
        QVERIFY(!FrameMapping::create("/dev/fb2", 4096));
        QVERIFY(log.contains("Failed to open /dev/fb2"));
        Rings rings;
        CoralFrameSource source(&rings);
        // Without the files the source can still be constructed, but it has to report itself
        // unmapped and yield no frame.
        QVERIFY(!source.isMapped());
        QVERIFY(!source.updateCurrentFrame());
    }
};

QTEST_GUILESS_MAIN(TestFrameViews)
#include "tst_frameviews.moc"
