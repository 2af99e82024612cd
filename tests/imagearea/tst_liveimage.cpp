// The live picture end to end on the simulated board: the probe attaches
// with the shipped scripts, its format comes back as the scan converter's
// polygon, the scan runs, and a grab of the window with the image area
// shows speckle inside the polygon and black outside; freeze stops the
// picture and run starts it again.
#include "ProbeBench.h"
#include "WaitMarks.h"

#include "BaseVideoPane.h"
#include "simboard/ImageChain.h"
#include "simboard/VideoIpDevices.h"
#include "simdisplay/SimDisplay.h"
#include "varnisk/MultiFrameBufferCtrl.h"
#include "varnisk/ScanConverter.h"

#include <QPaintEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QVector>
#include <QWidget>

#include <algorithm>
#include <cmath>

using namespace quellmar::sim;

namespace {

struct Region {
    double mean = 0, deviation = 0;
    int count = 0, black = 0;
};

template <typename F>
Region measure(const QImage& image, F select)
{
    Region r;
    double sum = 0, squares = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            if (!select(QPointF(x + 0.5, y + 0.5)))
                continue;
            const int v = qGray(image.pixel(x, y));
            sum += v;
            squares += double(v) * v;
            r.black += v == 0;
            ++r.count;
        }
    if (r.count) {
        r.mean = sum / r.count;
        r.deviation = std::sqrt(std::max(0.0, squares / r.count - r.mean * r.mean));
    }
    return r;
}

} // namespace

class TestLiveImage : public QObject {
    Q_OBJECT

private slots:
    void speckleInsideThePolygonBlackOutside_data();
    void speckleInsideThePolygonBlackOutside();
    void translucentWindowShowsEachFrameOfTheRunningChain();
};

void TestLiveImage::speckleInsideThePolygonBlackOutside_data()
{
    QTest::addColumn<QByteArray>("probeName");
    QTest::newRow("linear") << QByteArray("L7.5");
    QTest::newRow("curved") << QByteArray("C3.5");
}

void TestLiveImage::speckleInsideThePolygonBlackOutside()
{
    QFETCH(QByteArray, probeName);
    ProbeBench bench(probeName);
    bench.board.addDevice(std::make_shared<CompositorDevice>());
    std::unique_ptr<ImageChain> chain = addImageChain(bench.board);
    QVERIFY(chain);
    bench.board.prepareRoot();
    std::unique_ptr<MultiFrameBufferCtrl> compositor(MultiFrameBufferCtrl::create(nullptr));
    QVERIFY(compositor);

    // The attach's own format is the first image's.
    Probe* probe = bench.probe();
    QSignalSpy formats(probe, &Probe::formatChanged);
    QVERIFY2(probe->attachCurrentProbe(QRect(0, 0, 1024, 768)) == 0, qPrintable(bench.capture.all()));
    QTRY_VERIFY2_WITH_TIMEOUT(formats.count() >= 1, qPrintable(bench.capture.all().right(3000)), 5000);
    const QPolygonF polygon = probe->getFormat().boundingPoly;
    QVERIFY(polygon.size() == 5 || polygon.size() == 11);
    compositor->setMode(MultiFrameBufferCtrl::Dual); // as the main window does on the first polygon
    CtrlVarnisk::Instance()->getScanConverter()->setSigmoid(1.0f); // the gray map, as the scan settings set it
    QVERIFY(probe->setState(Probe::Run, true));

    // The window as on the device: the image area over the compositor's output.
    QWidget window;
    window.resize(1024, 768);
    BaseVideoPane pane(&window);
    QVERIFY(showSimulatedDisplay(&window, bench.board));
    chain->step();
    QVERIFY2(chain->framesRendered() == 1, qPrintable(QString::number(bench.scan->reported())));
    const QImage live = window.grab().toImage();

    // Two pixels of margin on either side of the outline.
    auto nearEdge = [&](const QPointF& p) {
        for (int i = 0; i + 1 < polygon.size(); ++i) {
            const QPointF a = polygon[i], d = polygon[i + 1] - a;
            const double length2 = QPointF::dotProduct(d, d);
            const double t = length2 > 0 ? std::clamp(QPointF::dotProduct(p - a, d) / length2, 0.0, 1.0) : 0.0;
            const QPointF q = a + t * d - p;
            if (QPointF::dotProduct(q, q) < 4.0)
                return true;
        }
        return false;
    };
    const Region inside =
        measure(live, [&](const QPointF& p) { return polygon.containsPoint(p, Qt::OddEvenFill) && !nearEdge(p); });
    // The frame's index along the bottom edge is not part of the image.
    const double stampTop = SpecklePhantom::c_Height - ImageChain::c_StampLines;
    const Region outside = measure(live, [&](const QPointF& p) {
        return !polygon.containsPoint(p, Qt::OddEvenFill) && !nearEdge(p) && p.y() < stampTop;
    });
    QVERIFY(inside.count > 50000);
    QVERIFY2(inside.deviation > 15, qPrintable(QString::number(inside.deviation)));
    QVERIFY2(inside.mean > 30, qPrintable(QString::number(inside.mean)));
    // Black outside, but for what the image area's own items draw (the
    // depth grid's ticks).
    QVERIFY2(outside.black > 0.98 * outside.count,
             qPrintable(QString("%1 of %2").arg(outside.black).arg(outside.count)));

    // Gain as the keypad sets it: the next frame is brighter, with no new
    // format in between.
    const int formatsBefore = formats.count();
    QVERIFY(probe->setGain(75));
    chain->step();
    const QImage brighter = window.grab().toImage();
    const Region gained =
        measure(brighter, [&](const QPointF& p) { return polygon.containsPoint(p, Qt::OddEvenFill) && !nearEdge(p); });
    QVERIFY2(gained.mean > inside.mean + 20,
             qPrintable(QStringLiteral("%1 against %2").arg(gained.mean).arg(inside.mean)));
    QCOMPARE(formats.count(), formatsBefore);
    QVERIFY(probe->setGain(45));
    chain->step();
    const QImage live2 = window.grab().toImage();

    // Freeze: the picture stands still; run: it moves again (the tissue's
    // time is the frame count, not the clock's).
    QVERIFY(probe->setState(Probe::Freeze, true));
    chain->step();
    QCOMPARE(window.grab().toImage(), live2);
    QVERIFY(probe->setState(Probe::Run, true));
    chain->step();
    QCOMPARE(chain->framesRendered(), 4u);
    QVERIFY(window.grab().toImage() != live2);
}

// The desktop's form: a translucent window that clears itself for the
// video plane, as the main window does, over the chain running on its own
// thread. The frame goes under the window's children, opaque. The display
// wakes at the chain's periods rather than on a timer of its own, and shows
// every frame the chain acquires once, in order, painting again only where
// frames differ; a GUI thread held up for longer than the display may lag
// catches up with the newest frames.
void TestLiveImage::translucentWindowShowsEachFrameOfTheRunningChain()
{
    ProbeBench bench("L7.5");
    bench.board.addDevice(std::make_shared<CompositorDevice>());
    std::unique_ptr<ImageChain> chain = addImageChain(bench.board);
    QVERIFY(chain);
    bench.board.prepareRoot();
    std::unique_ptr<MultiFrameBufferCtrl> compositor(MultiFrameBufferCtrl::create(nullptr));
    QVERIFY(compositor);
    Probe* probe = bench.attached();
    QVERIFY2(probe, qPrintable(bench.capture.all()));
    QSignalSpy formats(probe, &Probe::formatChanged);
    QVERIFY(probe->applyFormat());
    QTRY_VERIFY_WITH_TIMEOUT(formats.count() >= 1, 5000);
    const QPolygonF polygon = probe->getFormat().boundingPoly;
    compositor->setMode(MultiFrameBufferCtrl::Dual);
    CtrlVarnisk::Instance()->getScanConverter()->setSigmoid(1.0f);
    QVERIFY(probe->setState(Probe::Run, true));

    class ClearingWindow : public QWidget {
    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter painter(this);
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
            painter.fillRect(rect(), Qt::transparent);
        }
    } window;
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.resize(1024, 768);
    QWidget child(&window); // a child paints over the frame, not under it
    child.setGeometry(0, 0, 40, 40);
    child.setAutoFillBackground(true);
    child.setPalette(QPalette(Qt::red));
    auto* cine = bench.board.deviceAs<FrameBufferDevice>(quellmar::c_CineFrameBufferNode);
    QVERIFY(cine);
    // The frames the window was painted with, by the index the chain
    // stamped into each.
    QVector<int64_t> shown;
    QVERIFY(showSimulatedDisplay(&window, bench.board, chain.get(), [&](int buffer) {
        shown.append(ImageChain::readFrameIndex(cine->memory() + size_t(buffer) * SpecklePhantom::c_FrameBytes));
    }));
    // What the window paints again once frames come: only the polygon's
    // rectangle, where the frames differ (installed last, it sees each
    // paint before the display takes it).
    class RegionProbe : public QObject {
    public:
        QRegion painted;
        bool watching = false;

    protected:
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (watching && event->type() == QEvent::Paint)
                painted += static_cast<QPaintEvent*>(event)->region();
            return false;
        }
    } regions;
    window.installEventFilter(&regions);
    window.show();
    // A slow rate, so that a loaded machine's GUI thread stays well within
    // the lag the display allows (8 frames).
    chain->start(10);
    QTRY_VERIFY_WITH_TIMEOUT(shown.size() >= 2, 20000);
    regions.watching = true;
    QTRY_VERIFY_WITH_TIMEOUT(shown.size() >= 6, 20000);
    chain->stop();
    QVERIFY(!regions.painted.isEmpty());
    const QRect polygonRect = polygon.boundingRect().toAlignedRect().adjusted(-1, -1, 1, 1);
    QVERIFY2(polygonRect.contains(regions.painted.boundingRect()),
             qPrintable(QStringLiteral("%1,%2 %3x%4")
                            .arg(regions.painted.boundingRect().x())
                            .arg(regions.painted.boundingRect().y())
                            .arg(regions.painted.boundingRect().width())
                            .arg(regions.painted.boundingRect().height())));
    const int64_t acquired = int64_t(chain->framesRendered());
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), int(acquired), 5000);
    for (int i = 0; i < shown.size(); ++i)
        QCOMPARE(shown[i], int64_t(i));

    const QImage grab = window.grab().toImage();
    QCOMPARE(grab.pixelColor(10, 10), QColor(Qt::red));
    const QPointF centre = polygon.boundingRect().center();
    const Region inside = measure(grab, [&](const QPointF& p) {
        return polygon.containsPoint(p, Qt::OddEvenFill) && (p - centre).manhattanLength() < 100;
    });
    QVERIFY2(inside.deviation > 15, qPrintable(QString::number(inside.deviation)));
    // Opaque: nothing of the image is left see-through.
    for (const QPoint p : {centre.toPoint(), QPoint(1000, 5), QPoint(500, 760)})
        QCOMPARE(qAlpha(grab.pixel(p)), 255);
    QCOMPARE(qGray(grab.pixel(500, 760)), 0); // the frame-index lines stay black

    // The GUI thread held up while the chain writes 12 frames: the oldest 4
    // are skipped, the newest 8 shown in order.
    shown.clear();
    chain->start(30);
    while (int64_t(chain->framesRendered()) < acquired + 12)
        QThread::msleep(5);
    chain->stop();
    const int64_t written = int64_t(chain->framesRendered());
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 8, 5000);
    drainQueuedEvents(); // and nothing more comes
    QCOMPARE(shown.size(), 8);
    for (int i = 0; i < shown.size(); ++i)
        QCOMPARE(shown[i], written - 8 + i);
}

QTEST_MAIN(TestLiveImage)
#include "tst_liveimage.moc"
