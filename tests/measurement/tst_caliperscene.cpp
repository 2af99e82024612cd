// The drawing layer's scene: keys as clicks at the cursor, the key-driven
// cursor with its acceleration and its bounds, clearing the measurements,
// and the registry of finished drawings with its colour changes.
#include "core/Quellmar.h"
#include "measureItems/CaliperDrawingConfig.h"
#include "measureItems/CaliperDrawingItems.h"
#include "measurement/CaliperDrawingScene.h"
#include "measurement/CaliperGraphicsController.h"
#include "simboard/SimClock.h"

#include <QCursor>
#include <QGraphicsRectItem>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

namespace {

// Records the scene's synthetic pointer events.
class MouseLog : public QObject {
public:
    // The fields are copied out because the event lives only as long as its delivery, and the
    // tests read the log afterwards.
    struct Entry {
        QEvent::Type type;
        Qt::MouseButton button;
        Qt::MouseButtons buttons;
        QPointF pos;
    };
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::GraphicsSceneMousePress:
        case QEvent::GraphicsSceneMouseRelease:
        // Moves are logged along with presses and releases, so an exact entry count also shows
        // that no stray move was sent.
        case QEvent::GraphicsSceneMouseMove: {
            auto* mouse = static_cast<QGraphicsSceneMouseEvent*>(event);
            entries.append({event->type(), mouse->button(), mouse->buttons(), mouse->scenePos()});
            break;
        }
        default:
            break;
        }
        // False lets the event go on to the scene; true would swallow it, and the click would be
        // logged but never handled.
        return false;
    }
    QList<Entry> entries;
};

// Delivers the key synchronously, so the cursor has already moved when this returns. No release is
// ever sent: a run of calls with the same key stands for a held key, and only the time between
// presses or a different key can end it.
void press(QGraphicsScene& scene, int key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&scene, &event);
}

} // namespace

// Each test builds its own configuration and scene, but the cursor position is shared by the whole
// process. A test that reads the cursor must therefore place it first and not rely on where the
// previous one left it. The configuration is declared before the scene that keeps a pointer to it,
// so that it is destroyed after it.
class TestCaliperScene : public QObject {
    Q_OBJECT

private slots:
    void heldKeyAccelerates();
    void pauseOrOtherKeyRestartsTheStep();
    void cursorStaysInTheActiveArea();
    void selectAndTriangleClickAtTheCursor();
    void proKeysDoNotMoveTheCursor();
    void clearingRemovesOnlyMeasurements();
    void registryAnnouncesEachDrawingOnce();
    void registryColoursLastAsLongAsIt();
    void cursorShapes();
};

void TestCaliperScene::heldKeyAccelerates()
{
    // The presses come at once on the process clock, however loaded the
    // machine: each within the 200 ms of a held key.
    quellmar::sim::SimClock clock;
    // Declared after the clock, so the scope ends before the clock it refers to is destroyed.
    const quellmar::sim::SimClock::Scope useClock(clock);
    CaliperDrawingConfig config(nullptr);
    CaliperDrawingScene scene(QRectF(0, 0, 1024, 768), 0.01, nullptr, nullptr, &config);
    scene.setLiteModel(true);
    // The 21 steps add up to 143 pixels, from 10 to 153, so the edge of the area never shortens
    // one of them.
    QCursor::setPos(10, 300);
    QList<int> steps;
    for (int i = 0; i < 21; ++i) {
        const int before = QCursor::pos().x();
        press(scene, Quellmar::Key_Right);
        steps << QCursor::pos().x() - before;
    }
    // One press of 1 pixel, then six each of 2, 5 and 10, then 20: the step grows at the 2nd, 8th,
    // 14th and 20th press.
    QCOMPARE(steps, (QList<int>{1, 2, 2, 2, 2, 2, 2, 5, 5, 5, 5, 5, 5, 10, 10, 10, 10, 10, 10, 20, 20}));
}

void TestCaliperScene::pauseOrOtherKeyRestartsTheStep()
{
    quellmar::sim::SimClock clock;
    const quellmar::sim::SimClock::Scope useClock(clock);
    CaliperDrawingConfig config(nullptr);
    CaliperDrawingScene scene(QRectF(0, 0, 1024, 768), 0.01, nullptr, nullptr, &config);
    scene.setLiteModel(true);
    QCursor::setPos(500, 300);
    // Eight presses are the fewest that reach the 5 pixel step: one of 1, six of 2, then the first
    // of 5.
    for (int i = 0; i < 8; ++i)
        press(scene, Quellmar::Key_Right);
    QCOMPARE(scene.cursorStep(), 5);
    // The simulated clock moves only here and below, so the limit is tested exactly: a gap of 200
    // ms still continues the run, 201 ms starts it again.
    clock.advanceUs(200 * 1000);
    press(scene, Quellmar::Key_Right); // still held at 200 ms
    QCOMPARE(scene.cursorStep(), 5);
    clock.advanceUs(201 * 1000);
    int before = QCursor::pos().x();
    press(scene, Quellmar::Key_Right);
    QCOMPARE(QCursor::pos().x() - before, 1);

    // Alternating keys start again at one pixel every time.
    for (int i = 0; i < 6; ++i) {
        // The clock stands still during this loop, so only the change of key can be what resets
        // the step.
        const QPoint start = QCursor::pos();
        press(scene, i % 2 ? Quellmar::Key_Up : Quellmar::Key_Left);
        const QPoint moved = QCursor::pos() - start;
        // The sum of both axes must be 1, which also rules out a diagonal move.
        QCOMPARE(qAbs(moved.x()) + qAbs(moved.y()), 1);
    }
}

void TestCaliperScene::cursorStaysInTheActiveArea()
{
    CaliperDrawingConfig config(nullptr);
    const QRectF area(100, 50, 300, 200);
    CaliperDrawingScene scene(area, 0.01, nullptr, nullptr, &config);
    scene.setLiteModel(true);
    // The right edge is 20 pixels away and the bottom edge 10, so twenty presses reach either even
    // if a slow machine lets every step fall back to 1 pixel.
    QCursor::setPos(380, 240);
    for (int i = 0; i < 20; ++i)
        press(scene, Quellmar::Key_Right);
    QCOMPARE(QCursor::pos().x(), 400); // the right edge itself is reachable
    for (int i = 0; i < 20; ++i)
        press(scene, Quellmar::Key_Down);
    QCOMPARE(QCursor::pos().y(), 250);
    // Crossing the full 300 pixels does rely on acceleration: forty presses of 1 pixel would cover
    // only 40.
    for (int i = 0; i < 40; ++i)
        press(scene, Quellmar::Key_Left);
    QCOMPARE(QCursor::pos().x(), 100);
    // Each coordinate is limited on its own: x 0 rises to the left edge 100, y 1000 drops to the
    // bottom edge 250.
    QCOMPARE(scene.lockToActiveArea(QPointF(0, 1000)), QPointF(100, 250));
}

void TestCaliperScene::selectAndTriangleClickAtTheCursor()
{
    CaliperDrawingConfig config(nullptr);
    CaliperDrawingScene scene(QRectF(0, 0, 1024, 768), 0.01, nullptr, nullptr, &config);
    MouseLog log;
    scene.installEventFilter(&log);
    QCursor::setPos(321, 123);
    press(scene, Quellmar::Key_Select);
    press(scene, Quellmar::Key_TriangleUp);
    QCOMPARE(log.entries.size(), 4);
    const struct {
        QEvent::Type type;
        Qt::MouseButton button;
    } expected[] = {{QEvent::GraphicsSceneMousePress, Qt::LeftButton},
                    {QEvent::GraphicsSceneMouseRelease, Qt::LeftButton},
                    {QEvent::GraphicsSceneMousePress, Qt::RightButton},
                    {QEvent::GraphicsSceneMouseRelease, Qt::RightButton}};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(log.entries[i].type, expected[i].type);
        QCOMPARE(log.entries[i].button, expected[i].button);
        // The release is expected to carry its button in the pressed set too, unlike a release
        // from a real mouse, where Qt has already taken it out.
        QCOMPARE(log.entries[i].buttons, Qt::MouseButtons(expected[i].button));
        QCOMPARE(log.entries[i].pos, QPointF(321, 123));
    }
}

void TestCaliperScene::proKeysDoNotMoveTheCursor()
{
    CaliperDrawingConfig config(nullptr);
    // The Lite model is not switched on here; with it, the same arrow keys would move the cursor.
    CaliperDrawingScene scene(QRectF(0, 0, 1024, 768), 0.01, nullptr, nullptr, &config);
    QCursor::setPos(300, 300);
    for (const int key : {Quellmar::Key_Up, Quellmar::Key_Down, Quellmar::Key_Left, Quellmar::Key_Right,
                          Quellmar::Key_F1, Quellmar::Key_Caliper})
        press(scene, key); // no frame buffers, no bar, no main window: nothing
    QCOMPARE(QCursor::pos(), QPoint(300, 300));
}

void TestCaliperScene::clearingRemovesOnlyMeasurements()
{
    CaliperDrawingConfig config(nullptr);
    CaliperDrawingScene scene(QRectF(0, 0, 1024, 768), 0.01, nullptr, nullptr, &config);
    scene.addItem(new CaliperDrawingDistanceMeasureItem(QPointF(10, 10), 0.01, &config));
    scene.addItem(new CaliperDrawingAreaMeasureItem(QPointF(50, 50), 0.01, &config));
    auto* other = new QGraphicsRectItem(0, 0, 10, 10); // an annotation stands in
    scene.addItem(other);
    // Neither the plain rectangle nor the measurements' labels are counted.
    QCOMPARE(scene.getItemCount(), 2);
    // Starts at -1 so that a signal that never came is not mistaken for a count of zero.
    int countAtSignal = -1;
    connect(&scene, &CaliperDrawingScene::notifyDrawingsCleared, this, [&]() { countAtSignal = scene.getItemCount(); });
    scene.clearAllDrawing();
    QCOMPARE(countAtSignal, 2); // announced before the first deletion
    QCOMPARE(scene.getItemCount(), 0);
    QVERIFY(scene.items().contains(other));
    QCOMPARE(scene.items().size(), 1); // the labels went with their items
}

void TestCaliperScene::registryAnnouncesEachDrawingOnce()
{
    CaliperDrawingConfig config(nullptr);
    CaliperDrawingScene scene(QRectF(0, 0, 1024, 768), 0.01, nullptr, nullptr, &config);
    CaliperGraphicsController registry(&scene, nullptr);
    QSignalSpy registered(&registry, &CaliperGraphicsController::notifyItemRegistered);
    auto* distance = new CaliperDrawingDistanceMeasureItem(QPointF(10, 10), 0.01, &config);
    auto* result = new CaliperDrawingCalcsResultItem(QPointF(50, 50), 0.01, &config, QStringLiteral("42 %"));
    scene.addItem(distance);
    scene.addItem(result);
    registry.scanForNewItems();
    // The second scan finds the same items and must announce none of them again.
    registry.scanForNewItems();
    QCOMPARE(registered.count(), 3); // distance and its label, the result

    // A result's label stands for the whole result when it is picked for editing, whereas a
    // distance's label is an edit item of its own.
    QCOMPARE(registry.resolveEditItem(result->getLabel()), static_cast<SceneEditItem*>(result));
    QCOMPARE(registry.resolveEditItem(distance->getLabel()), static_cast<SceneEditItem*>(distance->getLabel()));
    // Added after the last scan and so unknown to the registry, which makes it a drawing still in
    // progress.
    auto* partial = new CaliperDrawingDistanceMeasureItem(QPointF(90, 90), 0.01, &config);
    scene.addItem(partial);
    QCOMPARE(registry.resolveEditItem(partial), nullptr);

    // A drawing the registry does not hold is left alone by removeItem and
    // deleted by clearPartialItems.
    registry.removeItem(partial);
    QCOMPARE(scene.getItemCount(), 3);
    registry.clearPartialItems();
    QCOMPARE(scene.getItemCount(), 2);

    // Created only now, so the count covers the removal of the distance alone.
    QSignalSpy unregistered(&registry, &CaliperGraphicsController::notifyItemUnregistered);
    registry.removeItem(distance);
    QCOMPARE(unregistered.count(), 1); // its label
    QCOMPARE(scene.getItemCount(), 1);
}

void TestCaliperScene::registryColoursLastAsLongAsIt()
{
    CaliperDrawingConfig config(nullptr);
    const QColor normal = config.getModeColor(CaliperDrawingConfig::Normal);
    const QColor drawing = config.getModeColor(CaliperDrawingConfig::Drawing);
    // On the heap because it is deleted below while a registry still refers to it.
    auto* scene = new CaliperDrawingScene(QRectF(0, 0, 1024, 768), 0.01, nullptr, nullptr, &config);
    {
        CaliperGraphicsController registry(scene, nullptr);
        registry.applyDrawingColor(Qt::magenta);
        registry.applyDrawingBackgroundColor(Qt::white);
        // Created after the colours were applied, and never added to the scene: it can only have
        // got them through the shared configuration.
        CaliperDrawingDistanceMeasureItem item(QPointF(0, 0), 0.01, &config);
        QCOMPARE(item.shownColor(), QColor(Qt::magenta));
        QCOMPARE(item.getLabel()->getBackgroundColor(), QColor(Qt::white));
    }
    // The registry's destruction at the end of the block has put the configuration's colours back.
    QCOMPARE(config.getModeColor(CaliperDrawingConfig::Normal), normal);
    QCOMPARE(config.getModeColor(CaliperDrawingConfig::Drawing), drawing);
    QCOMPARE(config.getLabelBackgroundColor(), QColor(Qt::black));

    CaliperGraphicsController orphan(scene, nullptr);
    QSignalSpy gone(&orphan, &CaliperGraphicsController::notifySceneDestroyed);
    delete scene;
    QCOMPARE(gone.count(), 1);
    orphan.applyDrawingColor(Qt::red); // without a scene: nothing
    QCOMPARE(config.getModeColor(CaliperDrawingConfig::Normal), normal);
}

void TestCaliperScene::cursorShapes()
{
    // The last row passes a bare 9 instead of a named interaction and expects the arrow, as for
    // Pointer.
    const struct {
        int interaction;
        Qt::CursorShape shape;
    } cases[] = {{CursorController::Pointer, Qt::ArrowCursor},
                 {CursorController::Measure, Qt::CrossCursor},
                 {CursorController::Move, Qt::SizeAllCursor},
                 {CursorController::Text, Qt::IBeamCursor},
                 {9, Qt::ArrowCursor}};
    for (const auto& c : cases)
        QCOMPARE(CursorController::shapeOf(c.interaction), c.shape);
}

QTEST_MAIN(TestCaliperScene)
#include "tst_caliperscene.moc"
