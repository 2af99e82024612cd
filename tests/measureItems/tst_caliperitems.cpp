// The measurement drawings: what a distance and a traced area show for
// their geometry (self-crossing and degenerate traces included), their
// colours through drawing, rest and highlight, the gestation line of a
// table distance, and the drawing configuration the settings drive.
#include "gestationTables/GestationTables.h"
#include "measureItems/CaliperDrawingConfig.h"
#include "measureItems/CaliperDrawingItems.h"

#include <QFile>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

namespace {

QVector<QPointF> points(std::initializer_list<QPointF> list)
{
    return QVector<QPointF>(list);
}

// The scene as the screen shows it, over a grey that no drawing colour is.
QImage rendered(QGraphicsScene& scene)
{
    QImage image(200, 200, QImage::Format_RGB32);
    image.fill(QColor(60, 60, 60));
    QPainter painter(&image);
    scene.render(&painter, QRectF(image.rect()), QRectF(image.rect()));
    return image;
}

// The share of the points along a segment with the colour within a pixel.
double inkAlong(const QImage& image, const QLineF& segment, const QColor& colour)
{
    auto near = [&](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const QColor c = image.pixelColor(x + dx, y + dy);
                if (qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green()) + qAbs(c.blue() - colour.blue()) <
                    60)
                    return true;
            }
        return false;
    };
    const int steps = qMax(1, qRound(segment.length()));
    int inked = 0;
    for (int i = 0; i <= steps; ++i) {
        const QPointF p = segment.pointAt((i + 0.5) / (steps + 1));
        inked += near(qRound(p.x()), qRound(p.y()));
    }
    return double(inked) / (steps + 1);
}

} // namespace

class TestCaliperItems : public QObject {
    Q_OBJECT

private slots:
    void distanceTicksFollowTheLine();
    void distanceText_data();
    void distanceText();
    void tracedArea_data();
    void tracedArea();
    void outlinesArePainted();
    void anEmptyLabelDrawsNoBox();
    void colourThroughDrawingAndHighlight();
    void gestationLineOfATableDistance();
    void labelStaysInsideTheImage();
    void configurationColours();
    void configurationForgetsDeletedTables();
    void fontSteps();
};

void TestCaliperItems::distanceTicksFollowTheLine()
{
    CaliperDrawingConfig config(nullptr);
    QGraphicsScene scene;
    auto* item = new CaliperDrawingDistanceMeasureItem(QPointF(100, 100), 0.1, &config);
    scene.addItem(item);
    QCOMPARE(item->getLabelText(), QString()); // nothing drawn yet
    QCOMPARE(item->startTick(), QLineF(95, 100, 105, 100));
    QCOMPARE(item->endTick(), QLineF(95, 100, 105, 100));

    // An end on the start: 0, ticks perpendicular to angle 0.
    item->drawLineTo(QPointF(100, 100));
    QCOMPARE(item->getLabelText(), QStringLiteral("0.00 cm"));
    QCOMPARE(qRound(item->startTick().angle()), 90);
    QCOMPARE(item->startTick().center(), QPointF(100, 100));

    item->drawLineTo(QPointF(200, 100));
    QCOMPARE(qRound(item->startTick().angle()) % 180, 90);
    QCOMPARE(item->endTick().center(), QPointF(200, 100));
    QCOMPARE(item->endTick().length(), 10.0);
    QCOMPARE(item->getLabelText(), QStringLiteral("10.00 cm"));

    item->drawLineTo(QPointF(150, 50)); // 45 degrees up and right
    QCOMPARE(qRound(item->endTick().angle()), 135);
    QVERIFY(qAbs(item->endTick().center().x() - 150) < 1e-9);
    QCOMPARE(item->line().p1(), QPointF(100, 100));
    QCOMPARE(item->getLengthCm(), item->line().length() * 0.1);
}

void TestCaliperItems::distanceText_data()
{
    QTest::addColumn<int>("units");
    QTest::addColumn<double>("length"); // scene pixels at 0.01 cm per pixel
    QTest::addColumn<QString>("text");
    QTest::newRow("cm") << int(CaliperDrawingConfig::cm) << 123.4 << QStringLiteral("1.23 cm");
    QTest::newRow("mm") << int(CaliperDrawingConfig::mm) << 123.4 << QStringLiteral("12.34 mm");
    QTest::newRow("rounds half up") << int(CaliperDrawingConfig::cm) << 123.6 << QStringLiteral("1.24 cm");
}

void TestCaliperItems::distanceText()
{
    QFETCH(int, units);
    QFETCH(double, length);
    QFETCH(QString, text);
    CaliperDrawingConfig config(nullptr);
    config.setDistanceUnits(CaliperDrawingConfig::CaliperDistanceUnits(units));
    CaliperDrawingDistanceMeasureItem item(QPointF(10, 10), 0.01, &config);
    item.drawLineTo(QPointF(10 + length, 10));
    QCOMPARE(item.getLabelText(), text);
}

void TestCaliperItems::tracedArea_data()
{
    QTest::addColumn<QVector<QPointF>>("trace");
    QTest::addColumn<int>("units");
    QTest::addColumn<QString>("text");
    const int cm = CaliperDrawingConfig::cm;
    const int mm = CaliperDrawingConfig::mm;
    // Scaling 0.1 cm per pixel: a 10 x 10 pixel square is 1 cm².
    const QVector<QPointF> square = points({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    QVector<QPointF> reversed = square;
    std::reverse(reversed.begin(), reversed.end());
    QTest::newRow("square, clockwise") << square << cm << QStringLiteral("1.00 cm²");
    QTest::newRow("square, counter-clockwise") << reversed << cm << QStringLiteral("1.00 cm²");
    QTest::newRow("square in mm²") << square << mm << QStringLiteral("100.00 mm²");
    QTest::newRow("right triangle") << points({{0, 0}, {30, 0}, {0, 20}}) << cm << QStringLiteral("3.00 cm²");
    // A crossing trace encloses each of its lobes once, whichever way each
    // turns: a bow tie of two 25 px² triangles is 50 px², one of a 30 and a
    // 120 px² triangle 150 px² (the signed sums are 0 and 90).
    QTest::newRow("bow tie, equal lobes")
        << points({{0, 0}, {10, 10}, {10, 0}, {0, 10}}) << cm << QStringLiteral("0.50 cm²");
    QTest::newRow("bow tie, unequal lobes")
        << points({{0, 0}, {30, 12}, {30, 0}, {0, 6}}) << cm << QStringLiteral("1.50 cm²");
    // Closed past its start: the last stroke of a 12 px square runs on
    // across the first edge (crossing it at x 4) and the closing line comes
    // back, leaving a 6 px² lobe outside the 120 px² inside (signed: 114).
    QTest::newRow("closed past its start, across the first edge")
        << points({{0, 0}, {12, 0}, {12, 12}, {0, 12}, {5, -3}}) << cm << QStringLiteral("1.26 cm²");
    // Round the square and on along two edges again: that corner triangle
    // is wound twice but enclosed once (signed: 150 px²).
    QTest::newRow("closed past its start, round a second corner")
        << points({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 10}}) << cm << QStringLiteral("1.00 cm²");
    QTest::newRow("bow tie in mm²") << points({{0, 0}, {10, 10}, {10, 0}, {0, 10}}) << mm
                                    << QStringLiteral("50.00 mm²");
    QTest::newRow("closed at the first vertex") << points({{5, 5}}) << cm << QStringLiteral("0.00 cm²");
    QTest::newRow("the same point again") << points({{5, 5}, {5, 5}, {5, 5}}) << cm << QStringLiteral("0.00 cm²");
    QTest::newRow("there and back on a line")
        << points({{0, 0}, {10, 0}, {20, 0}, {10, 0}}) << cm << QStringLiteral("0.00 cm²");
}

void TestCaliperItems::tracedArea()
{
    QFETCH(QVector<QPointF>, trace);
    QFETCH(int, units);
    QFETCH(QString, text);
    CaliperDrawingConfig config(nullptr);
    config.setDistanceUnits(CaliperDrawingConfig::CaliperDistanceUnits(units));
    QGraphicsScene scene;
    auto* item = new CaliperDrawingAreaMeasureItem(trace.first(), 0.1, &config);
    scene.addItem(item);
    for (int i = 1; i < trace.size(); ++i)
        item->addVertex(trace[i]);
    QCOMPARE(item->vertexCount(), trace.size());
    QCOMPARE(item->getLabelText(), QString()); // the area shows once closed
    item->closePolygon();
    QCOMPARE(item->getLabelText(), text);
    QCOMPARE(item->vertexCount(), trace.size()); // the first is not added again
    QCOMPARE(item->startPoint(), trace.first());
    QVERIFY(item->getAreaCm2() >= 0);
}

void TestCaliperItems::outlinesArePainted()
{
    // What the screen shows of a trace in progress, a closed one and a
    // distance being drawn, each in the colour it is shown in: a trace's
    // bounds that stopped growing would clip its outline away.
    CaliperDrawingConfig config(nullptr);
    QGraphicsScene scene(0, 0, 200, 200);
    const QVector<QPointF> square = points({{20, 20}, {90, 20}, {90, 90}, {20, 90}});
    auto* open = new CaliperDrawingAreaMeasureItem(square.first(), 0.1, &config);
    auto* closed = new CaliperDrawingAreaMeasureItem(square.first() + QPointF(100, 0), 0.1, &config);
    scene.addItem(open);
    scene.addItem(closed);
    // The pointer moves a pixel at a time, as the trackpad gives it.
    for (int edge = 0; edge < 3; ++edge)
        for (int step = 1; step <= 70; ++step) {
            const QPointF p = QLineF(square[edge], square[edge + 1]).pointAt(step / 70.0);
            open->addVertex(p);
            closed->addVertex(p + QPointF(100, 0));
            if (step % 10 == 0)
                rendered(scene); // painted while it grows, as on the screen
        }
    closed->closePolygon();
    closed->setDrawingDone();
    closed->moveLabelTo(QPointF(110, 100)); // below it, where the closing press put it
    auto* distance = new CaliperDrawingDistanceMeasureItem(QPointF(20, 150), 0.1, &config);
    scene.addItem(distance);
    for (int x = 21; x <= 180; ++x)
        distance->drawLineTo(QPointF(x, 150));

    const QImage image = rendered(scene);
    const QColor drawing = config.getModeColor(CaliperDrawingConfig::Drawing);
    const QColor normal = config.getModeColor(CaliperDrawingConfig::Normal);
    const struct {
        const char* what;
        QLineF segment;
        QColor colour;
        double least; // the dashed line has gaps
    } outlines[] = {{"open trace, first edge", QLineF(square[0], square[1]), drawing, 0.9},
                    {"open trace, last edge", QLineF(square[2], square[3]), drawing, 0.9},
                    {"closed trace, first edge", QLineF(square[0], square[1]).translated(100, 0), normal, 0.9},
                    {"closed trace, closing edge", QLineF(square[3], square[0]).translated(100, 0), normal, 0.9},
                    {"distance line", QLineF(30, 150, 170, 150), drawing, 0.5},
                    {"distance end tick", QLineF(180, 146, 180, 154), drawing, 0.9}};
    for (const auto& o : outlines)
        QVERIFY2(inkAlong(image, o.segment, o.colour) >= o.least, o.what);
    // An open trace has no closing edge yet.
    QVERIFY(inkAlong(image, QLineF(square[3], square[0]), drawing) < 0.2);
}

void TestCaliperItems::anEmptyLabelDrawsNoBox()
{
    // While an outline is traced its label has no text yet: nothing of it
    // shows over the image, where a dark box stood at the first point.
    CaliperDrawingConfig config(nullptr);
    config.setLabelBackgroundColor(QColor(20, 20, 20));
    QGraphicsScene scene(0, 0, 200, 200);
    auto* item = new CaliperDrawingAreaMeasureItem(QPointF(100, 100), 0.1, &config);
    scene.addItem(item);
    const auto boxPixels = [&scene] {
        const QImage image = rendered(scene);
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.pixelColor(x, y) == QColor(20, 20, 20);
        return count;
    };
    QCOMPARE(boxPixels(), 0);
    item->addVertex(QPointF(150, 100));
    item->addVertex(QPointF(150, 150));
    item->closePolygon();
    QVERIFY(boxPixels() > 100); // the closed outline's label has its box
}

void TestCaliperItems::colourThroughDrawingAndHighlight()
{
    CaliperDrawingConfig config(nullptr);
    const QColor drawing = config.getModeColor(CaliperDrawingConfig::Drawing);
    const QColor normal = config.getModeColor(CaliperDrawingConfig::Normal);
    QGraphicsScene scene;
    auto* item = new CaliperDrawingDistanceMeasureItem(QPointF(10, 10), 0.1, &config);
    QCOMPARE(item->shownColor(), drawing);
    QCOMPARE(item->getLabel()->defaultTextColor(), drawing);

    item->setEditHighlight(SceneEditItem::HOVER); // outside a scene: ignored
    QCOMPARE(item->shownColor(), drawing);
    scene.addItem(item);
    QCOMPARE(item->getLabel()->scene(), &scene); // the label comes along

    item->setDrawingDone();
    QCOMPARE(item->shownColor(), normal);
    QCOMPARE(item->getLabel()->defaultTextColor(), drawing); // label not placed yet
    item->setLabelDrawingDone();
    QCOMPARE(item->getLabel()->defaultTextColor(), normal);

    item->setEditHighlight(SceneEditItem::HOVER);
    QCOMPARE(item->shownColor(), config.getModeColor(CaliperDrawingConfig::Hover));
    QCOMPARE(item->getLabel()->defaultTextColor(), config.getModeColor(CaliperDrawingConfig::Hover));
    item->setEditHighlight(SceneEditItem::SELECTED);
    QCOMPARE(item->shownColor(), config.getModeColor(CaliperDrawingConfig::Selected));

    // A colour chosen in edit mode becomes the item's resting colour.
    item->applyTextColor(Qt::cyan);
    item->setEditHighlight(SceneEditItem::NONE);
    QCOMPARE(item->shownColor(), QColor(Qt::cyan));
    QCOMPARE(item->getLabel()->defaultTextColor(), QColor(Qt::cyan));

    item->setColor(CaliperDrawingConfig::NoColorMode);
    QCOMPARE(item->shownColor(), QColor(Qt::cyan));

    // Moving takes the label along; the label alone moves by itself.
    const QPointF label = item->getLabelPos();
    item->moveItemBy(QPointF(5, 7));
    QCOMPARE(item->pos(), QPointF(5, 7));
    QCOMPARE(item->getLabelPos(), label + QPointF(5, 7));
    item->getLabel()->moveItemBy(QPointF(1, 1));
    QCOMPARE(item->pos(), QPointF(5, 7));
    QVERIFY(!item->getLabel()->isWholeItem());
    QCOMPARE(item->getLabel()->getParentEditItem(), static_cast<SceneEditItem*>(item));

    CaliperDrawingCalcsResultItem result(QPointF(0, 0), 0.1, &config, QStringLiteral("LA/AO 1.20"));
    QCOMPARE(result.getMovableLabel(), nullptr);
    QCOMPARE(result.getLabelText(), QStringLiteral("LA/AO 1.20"));
}

void TestCaliperItems::gestationLineOfATableDistance()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("crl.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("ID 4\nNAME \"CRL\"\nSPECIES \"Cattle\"\nMEASURES Distance\nUNITS days\n10 50\n20 70\n");
    file.close();
    GestationTables tables{QDir(dir.path())};
    CaliperDrawingConfig config(&tables);

    CaliperDrawingDistanceTableItem item(QPointF(0, 0), 0.01, &config);
    item.drawLineTo(QPointF(150, 0)); // 1.5 cm, no table active yet
    QCOMPARE(item.getLabelText(), QStringLiteral("1.50 cm"));
    QVERIFY(config.setActiveGestationTable(4));
    const struct {
        double pixels;
        const char* text;
    } cases[] = {{150, "1.50 cm\n60 days\nCattle CRL"},
                 {50, "0.50 cm\n<50 days\nCattle CRL"}, // below the first row: out of range
                 {250, "2.50 cm\n>70 days\nCattle CRL"}};
    for (const auto& c : cases) {
        item.drawLineTo(QPointF(c.pixels, 0));
        QCOMPARE(item.getLabelText(), QString::fromUtf8(c.text));
    }
    // The lookup is in millimetres whatever the units shown.
    config.setDistanceUnits(CaliperDrawingConfig::mm);
    CaliperDrawingDistanceTableItem inMm(QPointF(0, 0), 0.01, &config);
    inMm.drawLineTo(QPointF(150, 0));
    QCOMPARE(inMm.getLabelText(), QStringLiteral("15.00 mm\n60 days\nCattle CRL"));

    // A table written with fractions (4.5 weeks at 5 mm, 6.5 at 10 mm)
    // gives them: 9.9 mm is 6.46 weeks, not the 5.96 of its whole parts.
    GestationTables fractions{QDir(QStringLiteral(QUELLMAR_GESTATION_FIXTURES))};
    CaliperDrawingConfig weeks(&fractions);
    QVERIFY(weeks.setActiveGestationTable(21));
    CaliperDrawingDistanceTableItem headWidth(QPointF(0, 0), 0.01, &weeks);
    headWidth.drawLineTo(QPointF(99, 0));
    QCOMPARE(headWidth.getLabelText(), QStringLiteral("0.99 cm\n6.46 weeks\nSheep Head width"));
}

void TestCaliperItems::labelStaysInsideTheImage()
{
    // The gestation label is three lines: placed by the image's right or
    // bottom edge, or grown there as the table's lines are added, it moves
    // back inside the image rather than being cut.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("crl.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("ID 4\nNAME \"CRL\"\nSPECIES \"Cattle\"\nMEASURES Distance\nUNITS days\n10 50\n20 70\n");
    file.close();
    GestationTables tables{QDir(dir.path())};
    CaliperDrawingConfig config(&tables);
    QVERIFY(config.setActiveGestationTable(4));
    const QRectF image(0, 0, 400, 300);
    const struct {
        const char* where;
        QPointF placed;
    } cases[] = {{"inside", QPointF(40, 40)},
                 {"by the right edge", QPointF(395, 40)},
                 {"by the bottom edge", QPointF(40, 298)},
                 {"in the bottom right corner", QPointF(399, 299)},
                 {"past the left and top", QPointF(-20, -20)}};
    for (const auto& c : cases) {
        QGraphicsScene scene;
        scene.setSceneRect(image);
        auto* item = new CaliperDrawingDistanceTableItem(QPointF(20, 20), 0.01, &config);
        scene.addItem(item);
        item->drawLineTo(QPointF(170, 20));
        item->moveLabelTo(c.placed);
        QCOMPARE(item->getLabelText(), QStringLiteral("1.50 cm\n60 days\nCattle CRL"));
        const QRectF label = item->getLabel()->sceneBoundingRect();
        QVERIFY2(image.contains(label), c.where);
        if (image.contains(QRectF(c.placed, label.size())))
            QCOMPARE(item->getLabelPos(), c.placed); // where it fits it stays where it was put
    }
    // Placed by the bottom edge with one line, grown to three as the line
    // is drawn on.
    QGraphicsScene scene;
    scene.setSceneRect(image);
    auto* item = new CaliperDrawingDistanceTableItem(QPointF(20, 290), 0.01, &config);
    scene.addItem(item);
    item->drawLineTo(QPointF(170, 290));
    QVERIFY(image.contains(item->getLabel()->sceneBoundingRect()));
}

void TestCaliperItems::configurationColours()
{
    CaliperDrawingConfig config(nullptr);
    QCOMPARE(config.getModeColor(true, true), QColor(Qt::green));
    QCOMPARE(config.getModeColor(true, false), QColor(Qt::darkGreen));
    QCOMPARE(config.getModeColor(false, true), QColor(Qt::yellow));
    QCOMPARE(config.getModeColor(false, false), QColor(255, 115, 45));
    QVERIFY(!config.setHoverColor(QStringLiteral("no such colour")));
    QCOMPARE(config.getModeColor(CaliperDrawingConfig::Hover), QColor(Qt::darkGreen));
    QVERIFY(config.setNormalColor(QStringLiteral("#00ff00")));
    QCOMPARE(config.getModeColor(CaliperDrawingConfig::Normal), QColor(Qt::green));
    QVERIFY(!config.getModeColor(CaliperDrawingConfig::NoColorMode).isValid());
    QVERIFY(!config.setModeColor(CaliperDrawingConfig::NoColorMode, QColor(Qt::red)));
    QVERIFY(config.setQuickMeasure(1));
    QVERIFY(config.getQuickMeasure());
    config.setQuickMeasure(2);
    QVERIFY(!config.getQuickMeasure());
    config.setFontSize(26);
    QCOMPARE(config.getFont().pixelSize(), 26);
}

void TestCaliperItems::configurationForgetsDeletedTables()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("t.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("ID 3\nNAME \"a\"\nSPECIES \"b\"\nMEASURES Distance\nUNITS d\n10 1\n");
    file.close();
    auto* tables = new GestationTables(QDir(dir.path()));
    CaliperDrawingConfig config(tables);
    QVERIFY(config.setActiveGestationTable(3));
    QVERIFY(!config.setActiveGestationTable(9));

    // The measurement state deletes its tables; the configuration it leaves
    // behind (bound to the settings) must not reach them afterwards.
    delete tables;
    QCOMPARE(config.getGestationTables(), nullptr);
    QVERIFY(!config.setActiveGestationTable(3));
    QVERIFY(config.setActiveGestationTable(-1));
    CaliperDrawingDistanceTableItem item(QPointF(0, 0), 0.01, &config);
    item.drawLineTo(QPointF(150, 0));
    QCOMPARE(item.getLabelText(), QStringLiteral("1.50 cm"));
}

void TestCaliperItems::fontSteps()
{
    const struct {
        int size, step, result;
    } steps[] = {{8, -2, 8}, {31, 2, 32}, {30, 2, 32}, {5, 0, 8}, {40, -2, 32}, {20, 2, 22}};
    for (const auto& s : steps)
        QCOMPARE(SceneEditItem::stepFontSize(s.size, s.step), s.result);

    CaliperDrawingConfig config(nullptr);
    config.setFontSize(31);
    CaliperDrawingDistanceMeasureItem item(QPointF(0, 0), 0.1, &config);
    QCOMPARE(item.getLabel()->getFontSize(), 31);
    item.increaseFontSize();
    QCOMPARE(item.getLabel()->font().pixelSize(), 32);
    item.increaseFontSize();
    QCOMPARE(item.getLabel()->font().pixelSize(), 32);
    item.decreaseFontSize();
    QCOMPARE(item.getLabel()->font().pixelSize(), 30);
}

QTEST_MAIN(TestCaliperItems)
#include "tst_caliperitems.moc"
