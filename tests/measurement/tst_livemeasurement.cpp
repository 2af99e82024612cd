// Measuring the live image of the simulated board as the device does: the
// probe with the shipped scripts scans a linear format, the Caliper key
// enters the measurement state itself (no stand-in for freezing, scaling or
// the image area), and the phantom's cyst measures its documented 10 mm
// across and 1 cm² for the square around it (docs/SIMULATED_IMAGE.md).
#include "MeasuringBench.h"
#include "ProbeBench.h"

#include "graphicsItems/OverlayResources.h"
#include "measureItems/CaliperDrawingItems.h"

#include <QSignalSpy>

namespace {

double meanAround(const QImage& image, QPointF centre, int half)
{
    double sum = 0;
    int n = 0;
    for (int y = int(centre.y()) - half; y <= int(centre.y()) + half; ++y)
        for (int x = int(centre.x()) - half; x <= int(centre.x()) + half; ++x, ++n)
            sum += qGray(image.pixel(x, y));
    return sum / n;
}

template <class Item>
Item* lastItem(CaliperDrawingScene* scene)
{
    for (QGraphicsItem* graphics : scene->items())
        if (auto* item = dynamic_cast<Item*>(graphics))
            return item;
    return nullptr;
}

// The number a label starts with.
double leadingNumber(const QString& text)
{
    return text.section(QLatin1Char(' '), 0, 0).toDouble();
}

} // namespace

class TestLiveMeasurement : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { initOverlayResources(); }
    void cystOnTheLiveImage();
};

void TestLiveMeasurement::cystOnTheLiveImage()
{
    ProbeBench probeBench("L7.5");
    Probe* probe = probeBench.attached();
    QVERIFY(probe);
    QSignalSpy formats(probe, &Probe::formatChanged);
    QVERIFY(probe->setState(Probe::Run, true));
    QVERIFY2(probe->setDepth(6.0f), qPrintable(probeBench.capture.all()));
    QTRY_VERIFY_WITH_TIMEOUT(formats.count() >= 1, 30000);
    const sim::ScanGeometry g = probeBench.pl->modelAs<sim::ScanConverterModel>()->geometry();
    QVERIFY(g.valid);
    QVERIFY(!g.sector);
    // Narrower than the screen, so that an area not taken from the probe
    // shows.
    QVERIFY2(g.x > 0 && g.x + g.width < 1024,
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(g.x).arg(g.y).arg(g.width).arg(g.height)));

    // The cyst: 10 mm across, 10 mm left of the probe's centre, 25 mm deep.
    const double ppm = g.pixelsPerMmY;
    QCOMPARE(g.pixelsPerMmX, ppm);
    const QPointF cyst(g.x + g.width / 2.0 - 10 * ppm, g.y + 25 * ppm);
    const QImage image = phantomImage(g);
    QVERIFY(meanAround(image, cyst, 2) < 20); // black inside
    QVERIFY(meanAround(image, cyst + QPointF(8 * ppm, 0), 2) > 40); // speckle outside

    MeasuringBench bench(image, probeBench.root, true);
    QVERIFY(bench.startToNormal());
    QVERIFY(bench.enterCaliper());
    QCOMPARE(probe->getState(), Probe::Freeze);

    // Across the cyst, rim to rim.
    const QPoint from = (cyst - QPointF(5 * ppm, 0)).toPoint();
    const QPoint to = (cyst + QPointF(5 * ppm, 0)).toPoint();
    bench.pointAt(from);
    QCOMPARE(bench.scene()->getCursorScenePos(), QPointF(from));
    bench.drawingKey(Quellmar::Key_Select);
    bench.walk(to.x() - from.x(), 0);
    bench.drawingKey(Quellmar::Key_Select);
    bench.walk(0, 30);
    bench.drawingKey(Quellmar::Key_Select);
    auto* distance = lastItem<CaliperDrawingDistanceMeasureItem>(bench.scene());
    QVERIFY(distance);
    const QString distanceText = distance->getLabelText();
    QVERIFY2(distanceText.endsWith(QStringLiteral(" cm")), qPrintable(distanceText));
    // Within a pixel and the label's rounding.
    QVERIFY2(qAbs(leadingNumber(distanceText) * 10 - 10) <= 1 / ppm + 0.05, qPrintable(distanceText));

    // The square around it, traced down, across and up: the press closes
    // it along its top edge.
    bench.caliper()->setMeasureMode(CaliperState::Area);
    QCoreApplication::processEvents();
    const int side = qRound(10 * ppm);
    const QPoint corner = (cyst - QPointF(5 * ppm, 5 * ppm)).toPoint();
    bench.pointAt(corner);
    bench.drawingKey(Quellmar::Key_Select); // chooses the area tool
    bench.drawingKey(Quellmar::Key_Select); // the first vertex
    bench.walk(0, side);
    bench.walk(side, 0);
    bench.walk(0, -side);
    bench.drawingKey(Quellmar::Key_Select); // closes it
    bench.drawingKey(Quellmar::Key_Select); // places the label
    auto* area = lastItem<CaliperDrawingAreaMeasureItem>(bench.scene());
    QVERIFY(area);
    const QString areaText = area->getLabelText();
    QVERIFY2(areaText.endsWith(QStringLiteral(" cm²")), qPrintable(areaText));
    const double expectedCm2 = (side / ppm) * (side / ppm) / 100;
    QVERIFY2(qAbs(leadingNumber(areaText) - expectedCm2) <= 0.011, qPrintable(areaText));
    bench.shoot(QStringLiteral("live-cyst"));

    // The cursor stays on the probe's image.
    for (int i = 0; i < 60; ++i)
        bench.drawingKey(Quellmar::Key_Left);
    for (int i = 0; i < 60; ++i)
        bench.drawingKey(Quellmar::Key_Up);
    QCOMPARE(bench.scene()->getCursorScenePos(), QPointF(g.x, g.y));

    bench.key(Quellmar::Key_Freeze);
    QVERIFY(bench.waitFor(Quellmar::Normal));
}

QTEST_MAIN(TestLiveMeasurement)
#include "tst_livemeasurement.moc"
