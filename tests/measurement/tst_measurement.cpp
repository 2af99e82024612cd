// Measuring from the keypad on a frozen simulated image: the scanner goes
// into the Caliper state, the cursor is walked with the arrow keys and
// Select clicks; the lengths and areas read against the phantom's
// documented sizes (docs/SIMULATED_IMAGE.md) for a linear probe at two
// depths and a curved probe. Set QUELLMAR_MEASUREMENT_SHOTS to a folder to
// keep a picture of each measured frame.
#include "BoxAnswerer.h"
#include "ContextMenuRunner.h"
#include "MeasuringBench.h"
#include "input/Notices.h"

#include "catalogues/CaliperSettingsFactory.h"
#include "core/Resources.h"
#include "dialogs/StaticMessageBox.h"
#include "gestationTables/GestationTables.h"
#include "graphicsItems/OverlayResources.h"
#include "measureItems/AnnotateItems.h"
#include "measureItems/CaliperDrawingConfig.h"
#include "measureItems/CaliperDrawingItems.h"
#include "measurement/AnnotateControllers.h"
#include "measurement/AnnotateStates.h"
#include "measurement/CaliperGraphicsController.h"
#include "measurement/CaliperState.h"
#include "measurement/ReplayCaliperState.h"
#include "measurement/SceneContextMenu.h"
#include "measurement/SceneEditController.h"
#include "measurement/SceneEditState.h"
#include "review/ReviewDialog.h"
#include "simboard/ImageChain.h"
#include "statemachine/ReplayState.h"
#include "statemachine/ReviewState.h"
#include "widgets/KitResources.h"

#include <QApplication>
#include <QDir>
#include <QGraphicsPixmapItem>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QtMath>

#include <functional>

#include <cmath>
#include <vector>

namespace {

struct Case {
    sim::ScanGeometry geometry;
    // The structure's edges on the screen and its size.
    QPointF from;
    QPointF to;
    double sizeMm;
};

sim::ScanGeometry curved()
{
    sim::ScanGeometry g;
    g.valid = true;
    g.sector = true;
    g.x = 212;
    g.y = 60;
    g.width = 600;
    g.height = 600;
    g.halfAngle = 0.5;
    g.skinRadius = 150;
    g.apexX = 512;
    g.apexY = g.y - g.skinRadius * std::cos(g.halfAngle);
    g.pixelsPerMmX = g.pixelsPerMmY = 5;
    return g;
}

double meanAround(const QImage& image, QPointF centre, int half)
{
    double sum = 0;
    int n = 0;
    for (int y = int(centre.y()) - half; y <= int(centre.y()) + half; ++y)
        for (int x = int(centre.x()) - half; x <= int(centre.x()) + half; ++x, ++n)
            sum += qGray(image.pixel(x, y));
    return sum / n;
}

} // namespace

class TestMeasurement : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void distanceAcrossAStructure_data();
    void distanceAcrossAStructure();
    void areaOfATracedSquare();
    void contextHintClearOfTheWorkflowsOverlay();
    void selectBeforeThePointerMovesClosesNoArea();
    void refusedWithoutAScale_data();
    void refusedWithoutAScale();
    void proSoftKeysSwitchModeAndLeave();
    void gestationDistanceFromTheKeypad();
    void measuringReplayedStills();
    void annotatingWithTheKeypad();
    void editingWithTheKeypad();
    void editingOnTheLite();
};

void TestMeasurement::initTestCase()
{
    // The replay's player must not open a display sink of its own.
    qputenv("GST_PLUGIN_FEATURE_RANK", "fakevideosink:MAX");
    initOverlayResources();
    initKitResources(); // the label keyboard's key icons, as the window registers them
}

void TestMeasurement::distanceAcrossAStructure_data()
{
    QTest::addColumn<int>("geometry"); // 0, 1 linear at 10 and 5 px/mm; 2 curved
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<double>("sizeMm");
    QTest::addColumn<bool>("anechoic"); // the structure is the black cyst

    // Linear: x from the image's centre (512), z from the skin (y 60).
    // The cyst, 10 mm across at (-10, 25).
    QTest::newRow("linear, 60 mm deep, cyst") << 0 << QPointF(512 - 150, 310) << QPointF(512 - 50, 310) << 10.0 << true;
    QTest::newRow("linear, 120 mm deep, cyst") << 1 << QPointF(512 - 75, 185) << QPointF(512 - 25, 185) << 10.0 << true;
    QTest::newRow("linear, 120 mm deep, vessel height")
        << 1 << QPointF(512, 60 + 52 * 5) << QPointF(512, 60 + 58 * 5) << 6.0 << false;
    // Curved: on the centre ray depth is radial; the vessel at (0, 55) is
    // 6 mm tall, the bright layer 15 mm below the skin.
    const sim::ScanGeometry g = curved();
    const double skin = g.apexY + g.skinRadius;
    QTest::newRow("curved, vessel height")
        << 2 << QPointF(512, skin + 52 * 5) << QPointF(512, skin + 58 * 5) << 6.0 << false;
    QTest::newRow("curved, skin to the fascia")
        << 2 << QPointF(512, skin) << QPointF(512, skin + 15 * 5) << 15.0 << false;
}

void TestMeasurement::distanceAcrossAStructure()
{
    QFETCH(int, geometry);
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(double, sizeMm);
    QFETCH(bool, anechoic);
    const sim::ScanGeometry g = geometry == 2 ? curved() : linear(geometry == 0 ? 10 : 5);
    const double pixelsPerMm = g.pixelsPerMmY;
    const QImage image = phantomImage(g);
    if (anechoic) {
        // The ends sit on the cyst's rim: black inside, speckle outside.
        const QPointF inward((to - from) / (to - from).manhattanLength());
        QVERIFY(meanAround(image, (from + to) / 2, 2) < 20);
        QVERIFY(meanAround(image, from - inward * (0.3 * pixelsPerMm + 3), 1) > 40);
    }

    // The probe's scaling: nanometres per pixel / 10^7 gives cm per pixel.
    const double cmPerPixel = 0.1 / pixelsPerMm;
    MeasuringBench bench(cmPerPixel, QRectF(g.x, g.y, g.width, g.height), image);
    QVERIFY(bench.startToNormal());
    QVERIFY(bench.enterCaliper());
    bench.pointAt(from);
    QCOMPARE(bench.scene()->getCursorScenePos(), QPointF(from.toPoint()));
    bench.drawingKey(Quellmar::Key_Select); // starts the distance here
    const QPointF delta = to - from;
    bench.walk(qRound(delta.x()), qRound(delta.y()));
    QCOMPARE(bench.scene()->getCursorScenePos(), QPointF(to.toPoint()));
    bench.drawingKey(Quellmar::Key_Select); // fixes the end, the label follows
    bench.walk(20, 20);
    bench.drawingKey(Quellmar::Key_Select); // places the label
    QCOMPARE(bench.scene()->getItemCount(), 1);

    CaliperDrawingDistanceMeasureItem* item = nullptr;
    for (QGraphicsItem* graphics : bench.scene()->items())
        if ((item = dynamic_cast<CaliperDrawingDistanceMeasureItem*>(graphics)))
            break;
    QVERIFY(item);
    const QString text = item->getLabelText();
    QVERIFY2(text.endsWith(QStringLiteral(" cm")), qPrintable(text));
    const double measuredMm = text.section(QLatin1Char(' '), 0, 0).toDouble() * 10;
    // Within the pixel spacing (and the label's rounding to 0.1 mm).
    QVERIFY2(qAbs(measuredMm - sizeMm) <= 1.0 / pixelsPerMm + 0.05, qPrintable(text));
    QCOMPARE(item->shownColor(), bench.caliper()->getConfig()->getModeColor(CaliperDrawingConfig::Normal));
    bench.shoot(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));

    // Freeze leaves measurement; the drawing goes with the visit.
    bench.key(Quellmar::Key_Freeze);
    QVERIFY(bench.waitFor(Quellmar::Normal));
    QCOMPARE(bench.caliper()->getDrawing(), nullptr);
}

void TestMeasurement::areaOfATracedSquare()
{
    const sim::ScanGeometry g = linear(10);
    MeasuringBench bench(0.01, QRectF(g.x, g.y, g.width, g.height), phantomImage(g));
    QVERIFY(bench.startToNormal());
    QVERIFY(bench.enterCaliper());
    bench.caliper()->setMeasureMode(CaliperState::Area);
    QCoreApplication::processEvents();

    // A 10 x 10 mm square around the cyst, traced clockwise with the keys.
    bench.pointAt(QPointF(362, 260));
    bench.drawingKey(Quellmar::Key_Select); // chooses the area tool
    bench.drawingKey(Quellmar::Key_Select); // the outline's first vertex
    bench.walk(100, 0);
    bench.walk(0, 100);
    bench.walk(-100, 0);
    bench.walk(0, -100);
    bench.drawingKey(Quellmar::Key_Select); // closes it
    bench.drawingKey(Quellmar::Key_Select); // places the label
    CaliperDrawingAreaMeasureItem* item = nullptr;
    for (QGraphicsItem* graphics : bench.scene()->items())
        if ((item = dynamic_cast<CaliperDrawingAreaMeasureItem*>(graphics)))
            break;
    QVERIFY(item);
    // The walk's breaks step sideways and back: those vertices enclose
    // nothing, so the square's area stands.
    QCOMPARE(item->getLabelText(), QStringLiteral("1.00 cm²"));
    bench.shoot(QStringLiteral("area"));
}

void TestMeasurement::contextHintClearOfTheWorkflowsOverlay()
{
    // The phone's rows at the top left, where the measurement's hint would
    // stand: the hint stands below them.
    const sim::ScanGeometry g = linear(10);
    MeasuringBench bench(0.01, QRectF(g.x, g.y, g.width, g.height), phantomImage(g));
    bench.host.workflowOverlay = QRect(0, 0, 240, 110);
    QVERIFY(bench.startToNormal());
    QVERIFY(bench.enterCaliper());
    LabelBanner* hint = bench.host.pane->findChild<LabelBanner*>();
    QVERIFY(hint);
    QTRY_VERIFY(hint->isVisible());
    QVERIFY2(!hint->geometry().intersects(bench.host.workflowOverlay),
             qPrintable(QString("hint at %1,%2").arg(hint->x()).arg(hint->y())));
}

void TestMeasurement::selectBeforeThePointerMovesClosesNoArea()
{
    // With the keys only (a Pro's trackpad not touched) a second Select
    // came before any outline: it closed the first point into a "0.00 cm²"
    // label over the image. It closes nothing now; the trace goes on.
    const sim::ScanGeometry g = linear(10);
    MeasuringBench bench(0.01, QRectF(g.x, g.y, g.width, g.height), phantomImage(g));
    QVERIFY(bench.startToNormal());
    QVERIFY(bench.enterCaliper());
    bench.caliper()->setMeasureMode(CaliperState::Area);
    QCoreApplication::processEvents();
    bench.pointAt(QPointF(362, 260));
    bench.drawingKey(Quellmar::Key_Select); // chooses the area tool
    bench.drawingKey(Quellmar::Key_Select); // the outline's first vertex
    bench.drawingKey(Quellmar::Key_Select); // the pointer has not moved
    bench.drawingKey(Quellmar::Key_Select);
    const auto areas = [&bench] {
        QList<CaliperDrawingAreaMeasureItem*> found;
        for (QGraphicsItem* graphics : bench.scene()->items())
            if (auto* area = dynamic_cast<CaliperDrawingAreaMeasureItem*>(graphics))
                found << area;
        return found;
    };
    QCOMPARE(areas().size(), 1);
    QCOMPARE(areas().constFirst()->getLabelText(), QString());
    // The same outline, traced now, closes and measures as any other.
    bench.walk(100, 0);
    bench.walk(0, 100);
    bench.walk(-100, 0);
    bench.walk(0, -100);
    bench.drawingKey(Quellmar::Key_Select); // closes it
    bench.drawingKey(Quellmar::Key_Select); // places the label
    QCOMPARE(areas().size(), 1);
    QCOMPARE(areas().constFirst()->getLabelText(), QStringLiteral("1.00 cm²"));
}

void TestMeasurement::refusedWithoutAScale_data()
{
    QTest::addColumn<double>("cmPerPixel");
    QTest::addColumn<bool>("freezes");
    QTest::newRow("no scaling") << 0.0 << true;
    QTest::newRow("negative scaling") << -1e-7 << true;
    QTest::newRow("freeze failed") << 0.01 << false;
}

void TestMeasurement::refusedWithoutAScale()
{
    QFETCH(double, cmPerPixel);
    QFETCH(bool, freezes);
    MeasuringBench bench(cmPerPixel, QRectF(0, 0, 1024, 768), QImage(1024, 768, QImage::Format_Grayscale8), freezes);
    QVERIFY(bench.startToNormal());
    bench.log.clear();
    bench.key(Quellmar::Key_Caliper);
    QVERIFY(bench.waitFor(Quellmar::Caliper));
    QCOMPARE(bench.caliper()->getDrawing(), nullptr); // nothing to measure on
    QVERIFY(bench.log.mentions(QStringLiteral("Measurement refused")));
    QVERIFY(bench.waitFor(Quellmar::Normal)); // and left again at once
}

void TestMeasurement::proSoftKeysSwitchModeAndLeave()
{
    const sim::ScanGeometry g = linear(10);
    MeasuringBench bench(0.01, QRectF(g.x, g.y, g.width, g.height), phantomImage(g), true, false);
    QVERIFY(bench.startToNormal());
    QVERIFY(bench.enterCaliper());
    BaseButtonBar* bar = bench.host.bar;
    QVERIFY(bar->isVisible());
    QStringList keys;
    for (QAction* action : bench.caliper()->getCaliperBarActions())
        keys << action->text();
    QCOMPARE(keys,
             (QStringList{QStringLiteral("Gestation"), QStringLiteral("Calcs"), QStringLiteral("Dist"),
                          QStringLiteral("Edit"), QStringLiteral("Back")}));

    bench.drawingKey(Quellmar::Key_F3); // Dist/Area
    QCOMPARE(bench.caliper()->getMeasureMode(), CaliperState::Area);
    QCOMPARE(bench.fsm->getCurrentStateId(), Quellmar::Caliper);
    bench.drawingKey(Quellmar::Key_F3);
    QCOMPARE(bench.caliper()->getMeasureMode(), CaliperState::Distance);

    // A distance with the trackpad: moves reach the scene as pointer moves.
    bench.pointAt(QPointF(362, 310));
    bench.drawingKey(Quellmar::Key_Select);
    bench.pointAt(QPointF(462, 310));
    QGraphicsSceneMouseEvent move(QEvent::GraphicsSceneMouseMove);
    move.setScenePos(QPointF(462, 310));
    QCoreApplication::sendEvent(bench.scene(), &move);
    bench.drawingKey(Quellmar::Key_Select);
    bench.drawingKey(Quellmar::Key_Select);
    QCOMPARE(bench.scene()->getItemCount(), 1);

    bench.drawingKey(Quellmar::Key_F5); // Back
    QVERIFY(bench.waitFor(Quellmar::Normal));
    QVERIFY(bench.caliper()->getCaliperBarActions().isEmpty());
    QVERIFY(!bar->isVisible());
}

// The shipped gestation tables from the keypad on the Pro: the Gestation
// soft key opens the menu, the arrows and Select choose a table, and a
// distance reads the table's value for its length.
void TestMeasurement::gestationDistanceFromTheKeypad()
{
    const sim::ScanGeometry g = linear(10);
    MeasuringBench bench(0.01, QRectF(g.x, g.y, g.width, g.height), phantomImage(g), true, false);
    // The catalogue the shell binds to the measurement state's configuration.
    QVERIFY(bench.settings.loadSettings(Quellmar::cataloguePath(QStringLiteral("caliperSettings.jsonc")),
                                        std::make_unique<CaliperSettingsFactory>(bench.caliper()->getConfig())));
    QVERIFY(bench.startToNormal());
    QVERIFY(bench.enterCaliper());
    GestationTables* tables = bench.caliper()->getConfig()->getGestationTables();
    QVERIFY(tables);
    QVERIFY(!tables->activeTable()->isValid());

    // Down until the entry, Right into a submenu, Select to choose.
    auto choose = [&bench](const QStringList& path) {
        bench.drawingKey(Quellmar::Key_F1); // Gestation
        for (int level = 0; level < path.size(); ++level) {
            QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return false;
            for (int guard = 0; guard < 10 && (!menu->activeAction() || menu->activeAction()->text() != path[level]);
                 ++guard)
                QTest::keyClick(menu, Qt::Key(Quellmar::Key_Down));
            if (!menu->activeAction() || menu->activeAction()->text() != path[level])
                return false;
            QTest::keyClick(menu, Qt::Key(level + 1 < path.size() ? Quellmar::Key_Right : Quellmar::Key_Select));
        }
        return QTest::qWaitFor([] { return !QApplication::activePopupWidget(); });
    };
    // A distance with the trackpad, its label placed below it.
    auto measure = [&bench](double pixels) {
        bench.pointAt(QPointF(300, 300));
        bench.drawingKey(Quellmar::Key_Select);
        bench.moveTo(QPointF(300 + pixels, 300));
        bench.drawingKey(Quellmar::Key_Select);
        bench.moveTo(QPointF(300, 400));
        bench.drawingKey(Quellmar::Key_Select);
        // The topmost is the newest.
        CaliperDrawingDistanceMeasureItem* found = nullptr;
        for (QGraphicsItem* graphics : bench.scene()->items())
            if (auto* item = dynamic_cast<CaliperDrawingDistanceMeasureItem*>(graphics); item && !found)
                found = item;
        return found ? found->getLabelText() : QString();
    };

    const struct {
        QStringList path;
        int id;
        double pixels; // 0.1 mm each
        const char* text;
    } cases[] = {
        // Rows of the shipped files: 30 mm crown-rump, 15 mm trunk.
        {{QStringLiteral("Cattle"), QStringLiteral("Crown-rump length")},
         1,
         300,
         "3.00 cm\n45 days\nCattle Crown-rump length"},
        {{QStringLiteral("Cattle"), QStringLiteral("Trunk diameter")},
         2,
         150,
         "1.50 cm\n52 days\nCattle Trunk diameter"},
        // None: a plain distance again.
        {{QStringLiteral("None")}, -1, 100, "1.00 cm"},
    };
    for (const auto& c : cases) {
        QVERIFY2(choose(c.path), qPrintable(c.path.join(QLatin1Char('/'))));
        QCOMPARE(bench.settings.getSetting(QStringLiteral("GestationTableId"))->get(), c.id);
        QCOMPARE(tables->activeTable()->isValid(), c.id > 0);
        if (c.id > 0)
            QCOMPARE(tables->activeTable()->getId(), c.id);
        QCOMPARE(measure(c.pixels), QString::fromUtf8(c.text));
    }
    QCOMPARE(bench.fsm->getCurrentStateId(), Quellmar::Caliper);
    bench.key(Quellmar::Key_Freeze);
    QVERIFY(bench.waitFor(Quellmar::Normal));
}

// Arrows and labels from the keypad on the Pro: Annotate enters the
// annotate tools, the soft keys pick a tool, Select places, a printable key
// types a label directly; Caliper and Annotate change nothing meanwhile.
void TestMeasurement::annotatingWithTheKeypad()
{
    const sim::ScanGeometry g = linear(10);
    MeasuringBench bench(0.01, QRectF(g.x, g.y, g.width, g.height), phantomImage(g), true, false);
    // The linear probe the simulated board plugs in: the annotate pages are
    // the shipped ones for its name.
    bench.plugProbe(QStringLiteral("L7.5"));
    QCOMPARE(bench.settings.getProbeName(), QStringLiteral("L7.5"));
    QVERIFY(bench.startToNormal());
    bench.key(Quellmar::Key_Annotate);
    QVERIFY(bench.waitFor(Quellmar::Caliper));
    QVERIFY(QTest::qWaitFor([&] { return bench.scene() && bench.scene()->getView()->isVisible(); }));
    CaliperState* caliper = bench.caliper();
    auto* idle = qobject_cast<AnnotateIdleState*>(caliper->getAnnotateIdleState());
    QVERIFY(idle);
    QVERIFY(QTest::qWaitFor([&] { return idle->active(); }));
    auto page = [&] {
        QStringList texts;
        for (QAction* action : idle->pageActions())
            texts << action->text();
        return texts;
    };
    const QStringList first{QStringLiteral("Arrow"), QStringLiteral("CL"), QStringLiteral("Follicle"),
                            QStringLiteral("Keyboard"), QStringLiteral("Edit")};
    QCOMPARE(page(), first);
    // Annotate turns to the probe's second page, and after the last back to
    // the first.
    bench.key(Quellmar::Key_Annotate);
    QCOMPARE(page(), (QStringList{QStringLiteral("Embryo"), QStringLiteral("Heartbeat"), QStringLiteral("Cyst")}));
    bench.key(Quellmar::Key_Annotate);
    QCOMPARE(page(), first);
    AnnotateGraphicsController* annotations = caliper->getAnnotateGraphicsControl();
    QVERIFY(annotations);

    // The arrow: placed by one click, turned towards the second.
    bench.drawingKey(Quellmar::Key_F1);
    QVERIFY(!idle->active());
    QCOMPARE(annotations->items().size(), 1);
    const QPointF tip(400, 300);
    bench.moveTo(tip);
    bench.drawingKey(Quellmar::Key_Select);
    bench.moveTo(QPointF(400, 400));
    bench.key(Quellmar::Key_Caliper); // blocked while drawing
    QCOMPARE(bench.fsm->getCurrentStateId(), Quellmar::Caliper);
    bench.drawingKey(Quellmar::Key_Select);
    QVERIFY(idle->active());
    auto* arrow = qobject_cast<AnnotateArrow*>(annotations->items().value(0));
    QVERIFY(arrow);
    QVERIFY(!arrow->isTracking());
    QCOMPARE(arrow->pos(), tip);

    // A preset label abandoned by its own button again is deleted.
    bench.drawingKey(Quellmar::Key_F2);
    QCOMPARE(annotations->items().size(), 2);
    bench.drawingKey(Quellmar::Key_F2);
    QVERIFY(idle->active());
    QCOMPARE(annotations->items().size(), 1);
    QCOMPARE(caliper->getCancelledLabelText(), QStringLiteral("CL"));

    // A label typed directly, placed by Enter where the cursor stands.
    const QPointF at(600, 250);
    bench.moveTo(at);
    bench.typedKey(Qt::Key_L, QStringLiteral("L"));
    QVERIFY(!idle->active());
    bench.typedKey(Qt::Key_E, QStringLiteral("e"));
    bench.key(Quellmar::Key_Annotate); // blocked while typing
    bench.typedKey(Qt::Key_G, QStringLiteral("g"));
    QCOMPARE(bench.fsm->getCurrentStateId(), Quellmar::Caliper);
    bench.typedKey(Qt::Key_Enter, QStringLiteral("\r"));
    QVERIFY(idle->active());
    QCOMPARE(annotations->items().size(), 2);
    auto* label = qobject_cast<AnnotateLabel*>(annotations->items().value(1));
    QVERIFY(label);
    QCOMPARE(label->getLabel(), QStringLiteral("Leg"));
    QVERIFY(!label->isTracking());
    QCOMPARE(label->pos(), at);

    // Typing dropped by Escape leaves nothing behind and stays in the mode.
    bench.typedKey(Qt::Key_X, QStringLiteral("x"));
    QVERIFY(!idle->active());
    bench.drawingKey(Quellmar::Key_Freeze);
    QVERIFY(idle->active());
    QCOMPARE(annotations->items().size(), 2);
    drainQueuedEvents(); // leaving the mode would have had its turn
    QCOMPARE(bench.fsm->getCurrentStateId(), Quellmar::Caliper);

    // A label from the on-screen keyboard follows the cursor once accepted
    // and is placed by Select.
    bench.drawingKey(Quellmar::Key_F4);
    AnnotateVirtualKeyboardController* keyboards = caliper->getKeyboardControl();
    QVERIFY(keyboards && keyboards->isKeyboardOpen());
    keyboards->keyboard()->setText(QStringLiteral("Kidney"));
    keyboards->keyboard()->buttonClicked(Qt::Key_Enter);
    QVERIFY(QTest::qWaitFor([&] { return idle->active(); }, 2000));
    QCOMPARE(annotations->items().size(), 3);
    auto* typed = qobject_cast<AnnotateLabel*>(annotations->items().value(2));
    QVERIFY(typed);
    QCOMPARE(typed->getLabel(), QStringLiteral("Kidney"));
    QVERIFY(typed->isTracking());
    const QPointF there(300, 500);
    bench.moveTo(there);
    bench.drawingKey(Quellmar::Key_Select);
    QVERIFY(!typed->isTracking());
    QCOMPARE(typed->pos(), there);

    bench.shoot(QStringLiteral("annotated"));
    bench.drawingKey(Quellmar::Key_Freeze);
    QVERIFY(bench.waitFor(Quellmar::Normal));
}

namespace {

// Draws a distance from a to b with the trackpad and Select: start, end,
// label.
CaliperDrawingDistanceMeasureItem* drawDistance(MeasuringBench& bench, const QPointF& a, const QPointF& b)
{
    const int before = bench.caliper()->getCaliperGraphicsControl()->items().size();
    bench.moveTo(a);
    bench.drawingKey(Quellmar::Key_Select);
    bench.moveTo(b);
    bench.drawingKey(Quellmar::Key_Select);
    bench.moveTo(b + QPointF(0, 30));
    bench.drawingKey(Quellmar::Key_Select);
    bench.caliper()->getCaliperGraphicsControl()->scanForNewItems();
    if (bench.caliper()->getCaliperGraphicsControl()->items().size() != before + 1)
        return nullptr;
    return dynamic_cast<CaliperDrawingDistanceMeasureItem*>(
        bench.caliper()->getCaliperGraphicsControl()->items().last());
}

QPointF middleOf(const CaliperDrawingDistanceMeasureItem* item)
{
    return item->mapToScene(item->line().pointAt(0.5));
}

QStringList texts(const QList<QAction*>& actions)
{
    QStringList names;
    for (const QAction* action : actions)
        names << (action ? action->text() : QString());
    return names;
}

} // namespace

// The Pro's edit mode: Edit from the measurement bar, the arrows step the
// selection, the pointer hovers, Move carries the selection (Select keeps
// it there, Freeze puts it back), the colour menu recolours the selection,
// Delete removes it and the mode ends when nothing is left.
void TestMeasurement::editingWithTheKeypad()
{
    const sim::ScanGeometry g = linear(10);
    MeasuringBench bench(0.01, QRectF(g.x, g.y, g.width, g.height), phantomImage(g), true, false);
    QVERIFY(bench.startToNormal());
    QVERIFY(bench.enterCaliper());
    CaliperState* caliper = bench.caliper();
    CaliperDrawingDistanceMeasureItem* first = drawDistance(bench, QPointF(300, 200), QPointF(400, 200));
    CaliperDrawingDistanceMeasureItem* second = drawDistance(bench, QPointF(300, 400), QPointF(450, 400));
    QVERIFY(first && second);
    QCOMPARE(first->getLabelText(), QStringLiteral("1.00 cm"));

    bench.drawingKey(Quellmar::Key_F4); // Edit
    auto* edit = caliper->findChild<SceneEditState*>();
    QVERIFY(edit && edit->active());
    QCOMPARE(texts(bench.host.bar->currentActions()),
             (QStringList{QStringLiteral("Font+"), QStringLiteral("Font-"), QStringLiteral("Move"),
                          QStringLiteral("Delete"), QStringLiteral("Back")}));
    SceneEditController* controller = caliper->getSceneEditControl();
    QVERIFY(!controller->hasSelection()); // the Pro starts with nothing selected

    bench.drawingKey(Quellmar::Key_Right);
    QCOMPARE(controller->getSelectedItem(), first);
    QCOMPARE(first->getEditHighlight(), SceneEditItem::SELECTED);
    bench.drawingKey(Quellmar::Key_Left);
    QCOMPARE(controller->getSelectedItem(), second); // wraps round
    QCOMPARE(first->getEditHighlight(), SceneEditItem::NONE);

    // Hovering the unselected one; the selected one never shows hover.
    bench.moveTo(middleOf(first));
    QCOMPARE(first->getEditHighlight(), SceneEditItem::HOVER);
    bench.moveTo(middleOf(second));
    QCOMPARE(first->getEditHighlight(), SceneEditItem::NONE);
    QCOMPARE(second->getEditHighlight(), SceneEditItem::SELECTED);

    // Move: the selection follows the pointer; Freeze puts it back, a press
    // keeps it where it is.
    const QPointF start = second->getSceneCenter();
    bench.drawingKey(Quellmar::Key_F3);
    QVERIFY(controller->isInMoveMode());
    bench.moveTo(bench.scene()->getCursorScenePos() + QPointF(40, -30));
    QCOMPARE(second->getSceneCenter(), start + QPointF(40, -30));
    bench.drawingKey(Quellmar::Key_Freeze);
    QVERIFY(edit->active()); // the move ends, not the mode
    QVERIFY(!controller->isInMoveMode());
    QCOMPARE(second->getSceneCenter(), start);
    bench.drawingKey(Quellmar::Key_F3);
    bench.moveTo(bench.scene()->getCursorScenePos() + QPointF(-25, 20));
    bench.drawingKey(Quellmar::Key_Select);
    QVERIFY(!controller->isInMoveMode());
    QCOMPARE(second->getSceneCenter(), start + QPointF(-25, 20));
    QCOMPARE(second->getLabelText(), QStringLiteral("1.50 cm")); // moving keeps the length

    // Move with nothing selected waits for the item to carry.
    bench.moveTo(QPointF(700, 650));
    bench.drawingKey(Quellmar::Key_Select); // empty space: the selection goes
    QVERIFY(!controller->hasSelection());
    bench.drawingKey(Quellmar::Key_F3);
    QVERIFY(edit->isMovePending());
    QVERIFY(bench.host.bar->button(2)->isHighlighted());
    bench.moveTo(middleOf(first));
    bench.drawingKey(Quellmar::Key_Select);
    QVERIFY(!edit->isMovePending());
    QVERIFY(!bench.host.bar->button(2)->isHighlighted());
    QVERIFY(controller->isInMoveMode());
    QCOMPARE(controller->getSelectedItem(), first);
    bench.drawingKey(Quellmar::Key_Select);

    // The colour menu with its edit entries recolours the selection only.
    SceneContextMenu* menu = caliper->getSceneContextMenu();
    QVERIFY(menu);
    QStringList top;
    whenContextMenuOpens(menu, [&](QMenu* open) {
        for (QAction* action : open->actions())
            if (!action->isSeparator())
                top << action->text();
        menuEntry(open, QStringLiteral("Text Color/Green"))->trigger();
        open->close();
    });
    bench.drawingKey(Quellmar::Key_TriangleUp);
    QKeyEvent release(QEvent::KeyRelease, Quellmar::Key_TriangleUp, Qt::NoModifier);
    QCoreApplication::sendEvent(bench.scene(), &release);
    QCOMPARE(top,
             (QStringList{QStringLiteral("Select All"), QStringLiteral("Delete All"),
                          QStringLiteral("Background Color"), QStringLiteral("Text Color")}));
    QVERIFY(!menu->isContextMenuOpen());
    QVERIFY(edit->active());
    const QColor normal = caliper->getConfig()->getModeColor(CaliperDrawingConfig::Normal);
    controller->exitEditMode();
    QCOMPARE(first->shownColor(), QColor(Qt::green));
    QCOMPARE(second->shownColor(), normal);

    // Delete takes the selection away; the last one ends the mode.
    bench.drawingKey(Quellmar::Key_Right);
    QCOMPARE(controller->getSelectedItem(), first);
    bench.drawingKey(Quellmar::Key_F4);
    QCOMPARE(caliper->getCaliperGraphicsControl()->items(), QList<CaliperDrawingItem*>{second});
    QVERIFY(edit->active());
    bench.shoot(QStringLiteral("edited"));
    bench.drawingKey(Quellmar::Key_Right);
    bench.drawingKey(Quellmar::Key_F4);
    QVERIFY(caliper->getCaliperGraphicsControl()->items().isEmpty());
    QVERIFY(QTest::qWaitFor([&] { return caliper->getCaliperIdleState()->active(); }));
    QCOMPARE(bench.scene()->getItemCount(), 0);
    QCOMPARE(texts(bench.host.bar->currentActions()).value(3), QStringLiteral("Edit"));

    // Freeze in the edit mode goes back to caliper idle, not out.
    drawDistance(bench, QPointF(300, 300), QPointF(350, 300));
    bench.drawingKey(Quellmar::Key_F4);
    QVERIFY(edit->active());
    bench.drawingKey(Quellmar::Key_Freeze);
    QVERIFY(caliper->getCaliperIdleState()->active());
    QCOMPARE(bench.fsm->getCurrentStateId(), Quellmar::Caliper);
    bench.drawingKey(Quellmar::Key_Freeze);
    QVERIFY(bench.waitFor(Quellmar::Normal));
}

// The Lite's edit mode: "Select" in caliper idle's menu starts it with the
// last drawing selected; its own menu offers Clear, Delete and Move only
// with a selection; Delete All from the colour menu ends it.
void TestMeasurement::editingOnTheLite()
{
    const sim::ScanGeometry g = linear(10);
    MeasuringBench bench(0.01, QRectF(g.x, g.y, g.width, g.height), phantomImage(g));
    QVERIFY(bench.startToNormal());
    QVERIFY(bench.enterCaliper());
    CaliperState* caliper = bench.caliper();
    CaliperDrawingDistanceMeasureItem* first = drawDistance(bench, QPointF(300, 200), QPointF(400, 200));
    CaliperDrawingDistanceMeasureItem* second = drawDistance(bench, QPointF(300, 400), QPointF(450, 400));
    QVERIFY(first && second);

    auto* edit = caliper->findChild<SceneEditState*>();
    QVERIFY(edit);
    // Caliper idle's menu, by the right click of TriangleUp.
    auto runMenu = [&](const QString& choose, QStringList* visible) {
        QTimer::singleShot(50, [&, choose, visible]() {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* open = qobject_cast<QMenu*>(widget);
                if (!open || !open->isVisible() || open->parent())
                    continue;
                if (visible)
                    for (QAction* action : open->actions())
                        if (action->isVisible())
                            *visible << action->text();
                if (QAction* action = menuEntry(open, choose))
                    action->trigger();
                open->close();
            }
        });
        bench.moveTo(QPointF(700, 650));
        bench.drawingKey(Quellmar::Key_TriangleUp);
    };
    runMenu(QStringLiteral("Select"), nullptr);
    QVERIFY(QTest::qWaitFor([&] { return edit->active(); }));
    SceneEditController* controller = caliper->getSceneEditControl();
    QCOMPARE(controller->getSelectedItems(), QList<SceneEditItem*>{second});

    QStringList shown;
    runMenu(QStringLiteral("Clear"), &shown);
    QCOMPARE(shown,
             (QStringList{QStringLiteral("Select all"), QStringLiteral("Clear"), QStringLiteral("Delete"),
                          QStringLiteral("Move"), QStringLiteral("Back")}));
    QVERIFY(!controller->hasSelection());
    shown.clear();
    runMenu(QStringLiteral("Select all"), &shown);
    QCOMPARE(shown, (QStringList{QStringLiteral("Select all"), QStringLiteral("Back")}));
    QCOMPARE(controller->getSelectedItems().size(), 2);

    // Delete All in the colour menu clears the image and ends the mode.
    SceneContextMenu* menu = caliper->getSceneContextMenu();
    whenContextMenuOpens(menu, [&](QMenu* open) {
        menuEntry(open, QStringLiteral("Delete All"))->trigger();
        open->close();
    });
    menu->showContextMenu(true);
    QVERIFY(QTest::qWaitFor([&] { return caliper->getCaliperIdleState()->active(); }));
    QCOMPARE(bench.scene()->getItemCount(), 0);
    QVERIFY(caliper->getCaliperGraphicsControl()->items().isEmpty());
    bench.drawingKey(Quellmar::Key_Freeze);
    QVERIFY(bench.waitFor(Quellmar::Normal));
}

QTEST_MAIN(TestMeasurement)
#include "tst_measurement.moc"

namespace {

// A still as the recorder stores it, its calibration in the metadata text.
QString writeStill(const QString& path, const QImage& image, const QString& metadata)
{
    QImage still = image.convertToFormat(QImage::Format_RGB32);
    if (!metadata.isEmpty())
        still.setText(QStringLiteral("Description"), metadata);
    return still.save(path, "PNG") ? path : QString();
}

} // namespace

void TestMeasurement::measuringReplayedStills()
{
    // Two calibrated stills of different scales and one without: each
    // visit measures on its own medium's scale, leaves the probe alone and
    // returns to the paused replay; the uncalibrated one is refused with the
    // warning and the replay stays.
    const sim::ScanGeometry g = linear(10);
    const QImage image = phantomImage(g);
    MeasuringBench bench(0.01, QRectF(g.x, g.y, g.width, g.height), image);
    const QString dir = bench.root.file(QStringLiteral("/media"));
    QDir().mkpath(dir);
    const QString area = QStringLiteral("`TopLeft=212,60`BottomRight=812,660");
    const QStringList stills{
        writeStill(dir + "/a.png", image, QStringLiteral("`Scaling=100000") + area), // 0.1 mm a pixel
        writeStill(dir + "/b.png", image, QStringLiteral("`Scaling=50000") + area),
        writeStill(dir + "/c.png", image, QString()),
    };
    QVERIFY(!stills.contains(QString()));

    QVERIFY(bench.startToNormal());
    bench.fsm->transitionTo(Quellmar::Review);
    QVERIFY(bench.waitFor(Quellmar::Review));
    auto* review = qobject_cast<ReviewState*>(bench.fsm->getState(Quellmar::Review));
    ReplayState* replay = review->replayStates().first();
    bench.replayCaliper = replay->findChild<ReplayCaliperState*>();
    QVERIFY(bench.replayCaliper);
    replay->setImageDuration(60);
    review->reviewDialog()->openMedia(stills);
    QVERIFY(bench.waitFor(Quellmar::Replay));
    const int scanRequests = bench.probe.states.size();

    // The annotate key enters too, and Freeze leaves for the pause.
    QTRY_COMPARE(replay->getCurrentFileName().absoluteFilePath(), stills.at(0));
    bench.key(Quellmar::Key_Annotate);
    QVERIFY(bench.waitFor(Quellmar::ReplayCaliper));
    bench.key(Quellmar::Key_Freeze);
    QVERIFY(bench.waitFor(Quellmar::Replay));

    struct Visit {
        int enterKey;
        QString shown;
    };
    const QList<Visit> visits{{Quellmar::Key_Caliper, QStringLiteral("1.00 cm")},
                              {Quellmar::Key_Caliper, QStringLiteral("0.50 cm")}};
    for (int i = 0; i < visits.size(); ++i) {
        QTRY_COMPARE(replay->getCurrentFileName().absoluteFilePath(), stills.at(i));
        bench.key(visits.at(i).enterKey);
        QVERIFY(bench.waitFor(Quellmar::ReplayCaliper));
        QVERIFY(QTest::qWaitFor([&] { return bench.scene() && bench.scene()->getView()->isVisible(); }));
        drainQueuedEvents();
        bench.pointAt(QPointF(400, 300));
        bench.drawingKey(Quellmar::Key_Select);
        bench.walk(100, 0);
        bench.drawingKey(Quellmar::Key_Select);
        bench.drawingKey(Quellmar::Key_Select);
        CaliperDrawingDistanceMeasureItem* item = nullptr;
        for (QGraphicsItem* graphics : bench.scene()->items())
            if ((item = dynamic_cast<CaliperDrawingDistanceMeasureItem*>(graphics)))
                break;
        QVERIFY(item);
        QCOMPARE(item->getLabelText(), visits.at(i).shown);

        bench.key(Quellmar::Key_Freeze);
        QVERIFY(bench.waitFor(Quellmar::Replay));
        QVERIFY(!bench.replayCaliper->getDrawing());
        QVERIFY(!bench.replayCaliper->active());
        bench.key(Quellmar::Key_Select); // from the pause to the next still
        bench.key(Quellmar::Key_Right);
    }
    QCOMPARE(bench.probe.states.size(), scanRequests);

    QTRY_COMPARE(replay->getCurrentFileName().absoluteFilePath(), stills.at(2));
    BoxAnswerer boxes;
    bench.key(Quellmar::Key_Caliper);
    QTRY_COMPARE(boxes.seen,
                 QStringList{"Caliper Unavailable | This media has no calibration data and cannot be measured."});
    drainQueuedEvents();
    QCOMPARE(bench.fsm->getCurrentStateId(), Quellmar::Replay);
    QVERIFY(!bench.replayCaliper->active());

    // Shut down in the middle of a visit: the live state, whose
    // configuration the replay borrows, may go first.
    bench.key(Quellmar::Key_Left);
    QTRY_COMPARE(replay->getCurrentFileName().absoluteFilePath(), stills.at(1));
    bench.key(Quellmar::Key_Caliper);
    QVERIFY(bench.waitFor(Quellmar::ReplayCaliper));
    QVERIFY(QTest::qWaitFor([&] { return bench.scene() && bench.scene()->getView()->isVisible(); }));
}
