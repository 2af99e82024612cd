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

#include <QBackingStore>
#include <QDeadlineTimer>
#include <QListWidget>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QVector>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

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

// The desktop's form of the main window: translucent, clearing itself for
// the video plane.
class ClearingWindow : public QWidget {
public:
    ClearingWindow()
    {
        setAttribute(Qt::WA_TranslucentBackground);
        resize(1024, 768);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillRect(rect(), Qt::transparent);
    }
};

// A linear probe scanning on the simulated board with the chain, the
// compositor in its dual mode: the polygon is where frames differ.
struct ScanningChain {
    bool start()
    {
        bench.board.addDevice(std::make_shared<CompositorDevice>());
        chain = addImageChain(bench.board);
        if (!chain)
            return false;
        bench.board.prepareRoot();
        compositor.reset(MultiFrameBufferCtrl::create(nullptr));
        Probe* probe = bench.attached();
        if (!compositor || !probe)
            return false;
        QSignalSpy formats(probe, &Probe::formatChanged);
        if (!probe->applyFormat() || !(formats.count() >= 1 || formats.wait(5000)))
            return false;
        polygon = probe->getFormat().boundingPoly;
        compositor->setMode(MultiFrameBufferCtrl::Dual);
        CtrlVarnisk::Instance()->getScanConverter()->setSigmoid(1.0f);
        cine = bench.board.deviceAs<FrameBufferDevice>(quellmar::c_CineFrameBufferNode);
        graphics = bench.board.deviceAs<FrameBufferDevice>(quellmar::c_GraphicsFrameBufferNode);
        return cine && graphics && probe->setState(Probe::Run, true);
    }
    // The graphics frame buffer's pixel (premultiplied 0xAARRGGBB).
    uint32_t graphicsPixel(int x, int y) const
    {
        return reinterpret_cast<const uint32_t*>(graphics->memory())[y * SpecklePhantom::c_Width + x];
    }

    ProbeBench bench{"L7.5"};
    std::unique_ptr<ImageChain> chain;
    std::unique_ptr<MultiFrameBufferCtrl> compositor;
    FrameBufferDevice* cine = nullptr;
    FrameBufferDevice* graphics = nullptr;
    QPolygonF polygon;
};

// Paint events a widget gets.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

// A widget over the picture that paints a colour when lit and nothing
// otherwise, as a label paints its text; it tells its paints on the
// window (the backing store) from its renders into the graphics.
class Swatch : public QWidget {
public:
    explicit Swatch(QWidget* parent)
        : QWidget(parent)
    {
    }
    void light(const QColor& colour)
    {
        m_Colour = colour;
        update();
    }
    int onWindow = 0, rendered = 0;
    bool firstOnWindow = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (painter.paintEngine()->paintDevice() == backingStore()->paintDevice())
            ++onWindow;
        else
            ++rendered;
        if (onWindow + rendered == 1)
            firstOnWindow = onWindow == 1;
        if (m_Colour.isValid())
            painter.fillRect(rect(), m_Colour);
    }

private:
    QColor m_Colour;
};

// The image area on the translucent window over the running chain, and a
// swatch over the middle of the picture; shown counts the frames the
// display put on the window, and onShown, when set, runs once after the
// next of them.
struct SwatchOverThePicture {
    explicit SwatchOverThePicture(ScanningChain& scan)
        : scan(scan)
    {
        pane.setGeometry(window.rect());
        swatch.setGeometry(QRect(centre - QPoint(20, 20), QSize(40, 40)));
    }
    bool display()
    {
        return showSimulatedDisplay(&window, scan.bench.board, scan.chain.get(), [this](int) {
            ++shown;
            if (onShown)
                std::exchange(onShown, nullptr)();
        });
    }
    // Waits for count more frames on the window.
    bool framesFrom(int count)
    {
        const int until = shown + count;
        return QTest::qWaitFor([&] { return shown >= until; }, 20000);
    }

    ScanningChain& scan;
    ClearingWindow window;
    BaseVideoPane pane{&window};
    Swatch swatch{&window};
    const QPoint centre = scan.polygon.boundingRect().center().toPoint();
    int shown = 0;
    std::function<void()> onShown;
};

} // namespace

class TestLiveImage : public QObject {
    Q_OBJECT

private slots:
    void speckleInsideThePolygonBlackOutside_data();
    void speckleInsideThePolygonBlackOutside();
    void translucentWindowShowsEachFrameOfTheRunningChain();
    void layerSwitchedOnShowsAtTheNextRefresh();
    void opaqueGraphicsOverThePictureStayUnpainted();
    void liveFramesRenderTheGraphicsOnlyWhenAWidgetChanges();
    void widgetShownOverThePictureIsPaintedBeforeItIsRendered();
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
    QTRY_VERIFY2_WITH_TIMEOUT(formats.count() >= 1, qPrintable(bench.capture.all().right(3000)), 30000);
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
    ScanningChain scan;
    QVERIFY2(scan.start(), qPrintable(scan.bench.capture.all()));
    ImageChain* chain = scan.chain.get();
    const QPolygonF polygon = scan.polygon;
    ClearingWindow window;
    QWidget child(&window); // a child paints over the frame, not under it
    child.setGeometry(0, 0, 40, 40);
    child.setAutoFillBackground(true);
    child.setPalette(QPalette(Qt::red));
    FrameBufferDevice* cine = scan.cine;
    // The frames the window was painted with, by the index the chain
    // stamped into each.
    QVector<int64_t> shown;
    QVERIFY(showSimulatedDisplay(&window, scan.bench.board, chain, [&](int buffer) {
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
    QTRY_VERIFY_WITH_TIMEOUT(shown.size() >= 2, 30000);
    regions.watching = true;
    QTRY_VERIFY_WITH_TIMEOUT(shown.size() >= 6, 30000);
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
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), int(acquired), 30000);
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
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 8, 30000);
    drainQueuedEvents(); // and nothing more comes
    QCOMPARE(shown.size(), 8);
    for (int i = 0; i < shown.size(); ++i)
        QCOMPARE(shown[i], written - 8 + i);
}

// The picture's layer switched on after the acquisition's period has
// written its frame, as the start switches it on when the first format's
// interrupt comes in: the frame shows at the display's next refresh, not a
// period later. The chain is stopped after its one period, so only the
// display's refresh can put the frame on the window.
void TestLiveImage::layerSwitchedOnShowsAtTheNextRefresh()
{
    ScanningChain scan;
    QVERIFY2(scan.start(), qPrintable(scan.bench.capture.all()));
    scan.compositor->setMode(MultiFrameBufferCtrl::Off);
    ClearingWindow window;
    QVector<int> shown;
    QVERIFY(
        showSimulatedDisplay(&window, scan.bench.board, scan.chain.get(), [&](int buffer) { shown.append(buffer); }));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    scan.chain->start(10);
    QTRY_VERIFY_WITH_TIMEOUT(scan.chain->framesRendered() >= 1, 30000);
    scan.chain->stop();
    drainQueuedEvents();
    QVERIFY(shown.isEmpty());

    scan.compositor->setMode(MultiFrameBufferCtrl::Dual);
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 30000);
    QCOMPARE(shown.last(), scan.bench.board.deviceAs<CompositorDevice>(quellmar::c_YseltNode)->displayedBuffer());
    const QPointF centre = scan.polygon.boundingRect().center();
    const Region inside = measure(window.grab().toImage(), [&](const QPointF& p) {
        return scan.polygon.containsPoint(p, Qt::OddEvenFill) && (p - centre).manhattanLength() < 100;
    });
    QVERIFY2(inside.deviation > 15, qPrintable(QString::number(inside.deviation)));
}

// A dialog over the picture, opaque, as the patient database stands over
// live scanning: the frames under it are not seen, and do not paint it
// again (a table of a hundred thousand patients painted and rendered into
// the graphics thirty times a second). What changes on it still reaches
// the graphics the compositor puts over the frames, a scrolled list's
// moved rows too, and once it is gone the frames are painted again.
void TestLiveImage::opaqueGraphicsOverThePictureStayUnpainted()
{
    ScanningChain scan;
    QVERIFY2(scan.start(), qPrintable(scan.bench.capture.all()));
    ClearingWindow window;
    QWidget dialog(&window);
    dialog.setGeometry(scan.polygon.boundingRect().toAlignedRect().adjusted(-40, -20, 40, 0) & window.rect());
    // Its ground as the kit's dialogs have it, from a style sheet: opaque
    // to the eye, not to Qt, which paints the window under it first.
    dialog.setObjectName(QStringLiteral("dialog"));
    dialog.setAttribute(Qt::WA_StyledBackground);
    dialog.setStyleSheet(QStringLiteral("#dialog { background-color: #444; }"));
    QListWidget list(&dialog);
    list.setGeometry(20, 40, dialog.width() - 40, dialog.height() / 2);
    for (int row = 0; row < 300; ++row)
        list.addItem(QStringLiteral("Patient %1").arg(row));
    int shown = 0;
    QVERIFY(showSimulatedDisplay(&window, scan.bench.board, scan.chain.get(), [&](int) { ++shown; }));
    PaintCount dialogPaints(&dialog);
    PaintCount windowPaints(&window);
    window.show();
    scan.chain->start(10);
    // The dialog's graphics, rendered after its first paint.
    const QPoint middle = dialog.geometry().center();
    QTRY_VERIFY_WITH_TIMEOUT(scan.graphicsPixel(middle.x(), middle.y() + dialog.height() / 3) == 0xFF444444u, 30000);
    // Whether count more frames are shown within 20 s.
    const auto framesFrom = [&](int count) {
        const int until = shown + count;
        return QTest::qWaitFor([&] { return shown >= until; }, 20000);
    };
    // A display behind the chain (a loaded machine) catches up with frames
    // back to back, each painted before the graphics its last paint of the
    // dialog changed are rendered again, so a few of them paint the dialog
    // too; counted once two frames in a row leave it unpainted. A dialog
    // painted with every frame never gets there.
    QDeadlineTimer settling(20000);
    do {
        dialogPaints.paints = 0;
        QVERIFY(framesFrom(2));
    } while (dialogPaints.paints > 0 && !settling.hasExpired());
    QVERIFY2(dialogPaints.paints == 0, "the dialog is painted again with every frame");
    QVERIFY(framesFrom(6));
    QCOMPARE(dialogPaints.paints, 0);

    // Scrolled by a few rows: the list moves the rows that stay in view
    // and paints only those that come into it. The graphics then hold the
    // rows as the list shows them (the graphics taken first: the list's
    // own grab paints all of it).
    list.verticalScrollBar()->setValue(3);
    QVERIFY(framesFrom(3));
    const QRect viewport(list.viewport()->mapTo(&window, QPoint()), list.viewport()->size());
    QImage graphics(viewport.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < viewport.height(); ++y)
        for (int x = 0; x < viewport.width(); ++x)
            graphics.setPixel(x, y, scan.graphicsPixel(viewport.x() + x, viewport.y() + y));
    QCOMPARE(graphics, list.viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied));

    // Gone: the frames are painted where it stood.
    dialog.hide();
    QVERIFY(framesFrom(2));
    windowPaints.paints = 0;
    QVERIFY(framesFrom(4));
    scan.chain->stop();
    QVERIFY2(windowPaints.paints >= 4, qPrintable(QString::number(windowPaints.paints)));
}

// Live frames under the widgets over the picture (the image area, a
// translucent widget where the frames change): each frame paints them
// again on the window, but none of them changed, so the graphics are not
// rendered again (a render, a copy and a compare of every widget under the
// frame's rectangle cost as much as the frame's own paint, at 30 a
// second). A widget that does change reaches the graphics with the next
// frame, also when its paint is still waiting as a frame comes.
void TestLiveImage::liveFramesRenderTheGraphicsOnlyWhenAWidgetChanges()
{
    ScanningChain scan;
    QVERIFY2(scan.start(), qPrintable(scan.bench.capture.all()));
    SwatchOverThePicture over(scan);
    QVERIFY(over.display());
    over.window.show();
    scan.chain->start(10);
    // The graphics' first rendering, after the window was shown.
    QTRY_VERIFY_WITH_TIMEOUT(over.swatch.rendered > 0, 30000);
    QVERIFY(over.framesFrom(2));

    over.swatch.onWindow = over.swatch.rendered = 0;
    QVERIFY(over.framesFrom(6));
    QVERIFY2(over.swatch.onWindow >= 6, qPrintable(QString::number(over.swatch.onWindow)));
    QCOMPARE(over.swatch.rendered, 0);

    // Lit: in the graphics, rendered once more.
    over.swatch.light(Qt::green);
    QTRY_COMPARE_WITH_TIMEOUT(scan.graphicsPixel(over.centre.x(), over.centre.y()), 0xFF00FF00u, 30000);
    QVERIFY(over.swatch.rendered > 0);

    // Lit again between the display's wake for a frame and that frame's
    // paint: the GUI thread held up just after a frame, the chain queues
    // the next ones meanwhile, and the light comes in an event after the
    // wake the shown frame posts.
    over.onShown = [&] {
        QThread::msleep(250);
        QMetaObject::invokeMethod(
            &over.swatch,
            [&] {
                QMetaObject::invokeMethod(
                    &over.swatch, [&] { over.swatch.light(Qt::blue); }, Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    };
    QTRY_COMPARE_WITH_TIMEOUT(scan.graphicsPixel(over.centre.x(), over.centre.y()), 0xFF0000FFu, 30000);
    QVERIFY(!over.onShown);
    scan.chain->stop();
}

// A widget shown over the live picture, as a dialog opened with a key, is
// painted on the window first, then rendered into the graphics once with
// what that paint changed: rendered before its first paint it kept the
// screen waiting for the rendering, and was rendered again a frame later
// for the paint.
void TestLiveImage::widgetShownOverThePictureIsPaintedBeforeItIsRendered()
{
    ScanningChain scan;
    QVERIFY2(scan.start(), qPrintable(scan.bench.capture.all()));
    SwatchOverThePicture over(scan);
    over.swatch.hide();
    over.swatch.light(Qt::green);
    QVERIFY(over.display());
    over.window.show();
    scan.chain->start(10);
    // The graphics rendered after the window was shown, and frames since,
    // with no change to render again.
    QVERIFY(over.framesFrom(4));
    QCOMPARE(over.swatch.onWindow + over.swatch.rendered, 0);

    over.swatch.show();
    QTRY_COMPARE_WITH_TIMEOUT(scan.graphicsPixel(over.centre.x(), over.centre.y()), 0xFF00FF00u, 30000);
    QVERIFY(over.framesFrom(4));
    QVERIFY(over.swatch.firstOnWindow);
    QCOMPARE(over.swatch.rendered, 1);
    scan.chain->stop();
}

QTEST_MAIN(TestLiveImage)
#include "tst_liveimage.moc"
