// The image area's scene, surface and pane: alignment in the active area,
// the last format, proxies of widgets, the grid, the surface's formats and
// a replay frame painted with its own line length.
#include "LogCapture.h"
#include "TestRoot.h"

#include "BaseScene.h"
#include "BaseSurface.h"
#include "BaseVideoPane.h"
#include "graphicsItems/GridItem.h"
#include "probe/Probe.h"

#include <QGraphicsProxyWidget>
#include <QSignalSpy>
#include <QTest>
#include <QVideoSurfaceFormat>

namespace {

// A probe without scripts: the scene only needs its signal.
class QuietProbe : public Probe {
public:
    using Probe::formatChanged;
};

// Sets only the active area; the other fields keep the defaults of ProbeFormat.
ProbeFormat formatWithArea(const QRectF& area)
{
    ProbeFormat f;
    f.activeArea = area;
    return f;
}

} // namespace

class TestImageArea : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void alignment_data();
    void alignment();
    void formatReachesTheScene();
    void widgetProxies();
    void grids();
    void surfaceFormats();
    void paddedLinesDoNotShear();

private:
    std::unique_ptr<TestRoot> m_Root;
    std::unique_ptr<QuietProbe> m_Probe;
};

// Runs before each test function and each data row, so none inherits a format from another. The
// tests never hand a scene its probe: it is reached through the instance set here.
void TestImageArea::init()
{
    m_Root = std::make_unique<TestRoot>();
    m_Probe = std::make_unique<QuietProbe>();
    Probe::setInstance(m_Probe.get());
}

void TestImageArea::cleanup()
{
    // The instance is cleared before its probe is destroyed, so that it never points to a dead
    // object.
    Probe::setInstance(nullptr);
    m_Probe.reset();
    m_Root.reset();
}

void TestImageArea::alignment_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<QRectF>("aligned");
    QTest::addColumn<bool>("inside");
    // Active area x 100..900, y 50..650.
    QTest::newRow("inside stays") << QRectF(200, 100, 50, 50) << QRectF(200, 100, 50, 50) << true;
    // The bounds are inclusive: 100 + 800 = 900 and 50 + 600 = 650 still count as inside.
    QTest::newRow("touching edges is inside") << QRectF(100, 50, 800, 600) << QRectF(100, 50, 800, 600) << true;
    // The size is kept and only the position moves: 880 + 50 passes 900, so x becomes 900 - 50 =
    // 850, and likewise y becomes 650 - 50 = 600.
    QTest::newRow("past the right and bottom") << QRectF(880, 640, 50, 50) << QRectF(850, 600, 50, 50) << false;
    QTest::newRow("past the left and top") << QRectF(0, 0, 50, 50) << QRectF(100, 50, 50, 50) << false;
    // Flush right would put x at 900 - 1000 = -100; when both edges cannot fit, the left and top
    // ones win.
    QTest::newRow("larger: flush top left") << QRectF(300, 300, 1000, 700) << QRectF(100, 50, 1000, 700) << false;
}

void TestImageArea::alignment()
{
    QFETCH(QRectF, rect);
    QFETCH(QRectF, aligned);
    QFETCH(bool, inside);
    BaseScene scene;
    scene.handleProbeFormatChanged(formatWithArea(QRectF(100, 50, 800, 600)));
    // Asked first, because alignWithinActiveArea() changes rect in place.
    QCOMPARE(scene.inActiveArea(rect), inside);
    scene.alignWithinActiveArea(rect);
    QCOMPARE(rect, aligned);
}

void TestImageArea::formatReachesTheScene()
{
    BaseScene scene;
    QCOMPARE(scene.getActiveArea(), QRectF(0, 0, 1024, 768));
    ProbeFormat out = formatWithArea(QRectF(1, 2, 3, 4));
    // With no format yet the call returns false and must leave its argument alone; the odd area
    // filled in above would show an overwrite.
    QVERIFY(!scene.getLastProbeFormat(out));
    QCOMPARE(out.activeArea, QRectF(1, 2, 3, 4));
    QList<QRectF> announced;
    connect(&scene, &BaseScene::notifyProbeFormatChanged, this,
            [&](const ProbeFormat& f) { announced << f.activeArea; });
    ProbeFormat f = formatWithArea(QRectF(10, 20, 300, 400));
    f.scaling = 125;
    emit m_Probe->formatChanged(f);
    QCOMPARE(announced, QList<QRectF>{QRectF(10, 20, 300, 400)});
    QVERIFY(scene.getLastProbeFormat(out));
    QCOMPARE(out.scaling, 125.0);
    QCOMPARE(scene.getActiveArea(), QRectF(10, 20, 300, 400));
}

void TestImageArea::widgetProxies()
{
    BaseVideoPane pane;
    QCOMPARE(pane.objectName(), QString("BaseVideoPane!"));
    QCOMPARE(pane.minimumSize(), QSize(1024, 768));
    auto* widget = new QWidget; // the proxy owns it
    widget->setObjectName("chart");
    LogCapture capture;
    QGraphicsProxyWidget* proxy = pane.addWidget(widget);
    QVERIFY(proxy);
    // Adding a widget twice gives back its existing proxy, and the exact list below also proves
    // that the first add logged nothing at info level.
    QCOMPARE(pane.addWidget(widget), proxy);
    QCOMPARE(capture.messagesAt(qlog::info), QStringList{"Proxy Widget: chart already exists in the scene!"});
    QVERIFY(pane.removeWidget(widget));
    QVERIFY(!pane.getScene()->items().contains(proxy));
    QWidget other;
    QVERIFY(!pane.removeWidget(&other));
    // removeWidget() only took the proxy out of the scene, so the test has to delete it, and the
    // widget goes with it.
    delete proxy;
}

void TestImageArea::grids()
{
    BaseVideoPane pane;
    GridItem* first = pane.getGrid();
    QVERIFY(first);
    QVERIFY(pane.getScene()->items().contains(first));
    auto* second = new GridItem();
    QCOMPARE(pane.replaceGrid(second), first); // not destroyed: ours again
    QCOMPARE(pane.getGrid(), second);
    pane.getScene()->removeItem(first);
    delete first;
    // QPointer turns null when its object is destroyed, which shows that setGrid(), unlike
    // replaceGrid(), deletes the old grid, and at once.
    QPointer<GridItem> watched(second);
    pane.setGrid(nullptr);
    QVERIFY(watched.isNull());
    QVERIFY(!pane.getGrid());
}

void TestImageArea::surfaceFormats()
{
    BaseSurface surface;
    QCOMPARE(surface.imageSize(), QSize(-1, -1));
    QCOMPARE(surface.nativeResolution(), QSize(800, 600));
    QCOMPARE(surface.supportedPixelFormats(QAbstractVideoBuffer::GLTextureHandle).size(), 0);
    QCOMPARE(surface.supportedPixelFormats().first(), QVideoFrame::Format_RGB32);
    // A refused format must leave the surface as it was, so the size checked next is still the
    // invalid one.
    QVERIFY(!surface.start(QVideoSurfaceFormat(QSize(64, 32), QVideoFrame::Format_YUV420P)));
    QCOMPARE(surface.imageSize(), QSize(-1, -1));
    QVERIFY(surface.start(QVideoSurfaceFormat(QSize(64, 32), QVideoFrame::Format_RGB32)));
    QCOMPARE(surface.imageFormat(), QImage::Format_RGB32);
    QCOMPARE(surface.imageSize(), QSize(64, 32));
}

void TestImageArea::paddedLinesDoNotShear()
{
    // A replay frame of 100 x 50 whose lines are padded to 512 bytes: a
    // vertical red bar at x 10..19 must stay vertical.
    BaseVideoPane pane;
    auto* surface = pane.findChild<BaseSurface*>();
    QVERIFY(surface);
    QVERIFY(surface->start(QVideoSurfaceFormat(QSize(100, 50), QVideoFrame::Format_RGB32)));
    // 100 pixels take 400 of the 512 bytes, leaving 28 pixels of padding; the loop below runs to
    // 128 to blacken them too.
    QVideoFrame frame(512 * 50, QSize(100, 50), 512, QVideoFrame::Format_RGB32);
    QVERIFY(frame.map(QAbstractVideoBuffer::WriteOnly));
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 128; ++x)
            reinterpret_cast<QRgb*>(frame.bits() + y * 512)[x] = (x >= 10 && x < 20) ? qRgb(255, 0, 0) : qRgb(0, 0, 0);
    // A frame mapped for writing cannot be mapped for reading, so it is released before the
    // surface gets it.
    frame.unmap();
    QVERIFY(surface->present(frame));
    const QImage shot = pane.grab(QRect(0, 0, 100, 50)).toImage();
    for (int y : {0, 25, 49}) {
        QCOMPARE(qRed(shot.pixel(15, y)), 255);
        QCOMPARE(qRed(shot.pixel(25, y)), 0);
    }
    surface->stop();
    QVERIFY(!surface->frame().isValid());
}

QTEST_MAIN(TestImageArea)
#include "tst_imagearea.moc"
