// The calculation page of the measurement mode on the Pro keypad, over the
// frozen phantom of a linear format at 10 pixels a millimetre (0.01 cm a
// pixel): the cyst (10 mm across, centre 412, 310) and the bright inclusion
// (8 mm across, centre 632, 460) of docs/SIMULATED_IMAGE.md are measured as
// LA and AO; traced squares are the lesion and total areas. The soft keys
// are F1 to F5; Select presses at the cursor, the trackpad moves it.
#include "ContextMenuRunner.h"
#include "MeasuringBench.h"
#include "WaitMarks.h"

#include "graphicsItems/OverlayResources.h"
#include "measureItems/CaliperDrawingItems.h"
#include "measurement/CaliperCalcsStates.h"
#include "measurement/CaliperGraphicsController.h"
#include "measurement/SceneContextMenu.h"
#include "measurement/SceneEditController.h"

#include <QAction>
#include <QMenu>
#include <QStateMachine>
#include <QTest>
#include <QTimer>

namespace {

const int c_LaLoKey = Quellmar::Key_F1;
const int c_LesionKey = Quellmar::Key_F2;
const int c_BackKey = Quellmar::Key_F5;
const int c_CalcsKey = Quellmar::Key_F2; // on the measurement bar

struct CalcsBench : MeasuringBench {
    CalcsBench()
        : MeasuringBench(0.01, QRectF(212, 60, 600, 600), phantomImage(linear(10)), true, false)
    {
    }
    bool enter()
    {
        if (!startToNormal() || !enterCaliper())
            return false;
        page = caliper()->findChild<CaliperCalcsPageState*>();
        laLo = caliper()->findChild<CaliperLaLoState*>();
        lesion = caliper()->findChild<CaliperLesionState*>();
        return page && laLo && lesion;
    }
    bool openPage()
    {
        drawingKey(c_CalcsKey);
        return page->active();
    }
    void select() { drawingKey(Quellmar::Key_Select); }
    // A distance as the trackpad draws it: start, end (the label drops
    // there), the label placed beside it.
    void drawLine(const QPointF& from, const QPointF& to)
    {
        moveTo(from);
        select();
        moveTo(to);
        select();
        moveTo(to + QPointF(10, -25));
        select();
    }
    // An outline traced with the trackpad through its vertices (offsets
    // from origin), closed where the trace ends and its label placed at
    // the offset label.
    void traceOutline(const QPointF& origin, const QVector<QPointF>& vertices, const QPointF& label = {10, 20})
    {
        moveTo(origin + vertices.first());
        select();
        for (int i = 1; i < vertices.size(); ++i)
            moveTo(origin + vertices[i]);
        select();
        moveTo(origin + label);
        select();
    }
    // A square outline traced from its top left corner round to it again.
    void traceSquare(const QPointF& topLeft, int side)
    {
        traceOutline(topLeft, {{0, 0}, QPointF(side, 0), QPointF(side, side), QPointF(0, side), {0, 0}},
                     QPointF(side / 4, side / 2));
    }
    QList<CaliperDrawingItem*> drawings() const
    {
        QList<CaliperDrawingItem*> found;
        for (QGraphicsItem* graphics : scene()->items())
            if (auto* item = dynamic_cast<CaliperDrawingItem*>(graphics))
                found << item;
        return found;
    }
    template <typename T>
    T* drawing() const
    {
        for (CaliperDrawingItem* item : drawings())
            if (auto* found = dynamic_cast<T*>(item))
                return found;
        return nullptr;
    }
    QStringList shownKeys() const
    {
        QStringList texts;
        for (QAction* action : host.bar->currentActions())
            texts << (action ? action->text() : QString());
        return texts;
    }
    bool highlighted(int index) const { return host.bar->button(index)->isHighlighted(); }

    CaliperCalcsPageState* page = nullptr;
    CaliperLaLoState* laLo = nullptr;
    CaliperLesionState* lesion = nullptr;
};

const QStringList c_PageKeys{QStringLiteral("LA/LO"), QStringLiteral("% Lesion"), QString(), QString(),
                             QStringLiteral("Back")};

} // namespace

class TestCalcs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void resultText_data();
    void resultText();
    void laAoAcrossPhantomStructures();
    void lesionShareAfterSwitchingFromLaAo();
    void lesionShareOfTracedOutlines_data();
    void lesionShareOfTracedOutlines();
    void leavingARunningCalculation_data();
    void leavingARunningCalculation();
    void leavingMeasurementDuringACalculation();
    void colourMenuFromThePage();
    void outsideAMeasurementVisit();
};

void TestCalcs::initTestCase()
{
    initOverlayResources();
}

void TestCalcs::resultText_data()
{
    QTest::addColumn<bool>("lesion");
    QTest::addColumn<double>("first");
    QTest::addColumn<double>("second");
    QTest::addColumn<QString>("text");

    QTest::newRow("LA/AO") << false << 1.24 << 0.96 << QStringLiteral("LA: 12mm\nAO: 10mm\nLA/AO: 129.2%");
    // Halves round up; the ratio is of the unrounded lengths (13 / 5 would
    // give 260.0%).
    QTest::newRow("LA/AO, half millimetres")
        << false << 1.25 << 0.45 << QStringLiteral("LA: 13mm\nAO: 5mm\nLA/AO: 277.8%");
    QTest::newRow("AO of 0") << false << 1.24 << 0.0 << QStringLiteral("LA: 12mm\nAO: 0mm\nLA/AO: --");
    QTest::newRow("lesion") << true << 1.5 << 6.0
                            << QStringLiteral("Lesion: 1.50 cm²\nTotal: 6.00 cm²\n% Lesion: 25.0%");
    QTest::newRow("total of 0") << true << 1.5 << 0.0 << QStringLiteral("Lesion: 1.50 cm²\nTotal: 0 cm²\n% Lesion: --");
    QTest::newRow("lesion larger than the total")
        << true << 3.0 << 2.0 << QStringLiteral("Lesion: 3.00 cm²\nTotal: 2.00 cm²\n% Lesion: 150.0%");
}

void TestCalcs::resultText()
{
    QFETCH(bool, lesion);
    QFETCH(double, first);
    QFETCH(double, second);
    QFETCH(QString, text);
    CaliperLaLoState laLo(nullptr);
    CaliperLesionState lesionState(nullptr);
    CaliperCalcsState& state = lesion ? static_cast<CaliperCalcsState&>(lesionState) : laLo;
    QCOMPARE(state.computeResult(first, second), text);
}

void TestCalcs::laAoAcrossPhantomStructures()
{
    CalcsBench bench;
    QVERIFY(bench.enter());
    QVERIFY(bench.openPage());
    QCOMPARE(bench.shownKeys(), c_PageKeys);

    bench.drawingKey(c_LaLoKey);
    QVERIFY(bench.laLo->active());
    QVERIFY(bench.highlighted(0));
    bench.key(Quellmar::Key_Caliper); // does nothing while calculating
    bench.key(Quellmar::Key_Annotate);
    QVERIFY(bench.laLo->active());

    bench.drawLine(QPointF(362, 310), QPointF(462, 310)); // LA: across the cyst
    QVERIFY(bench.laLo->secondGroup()->active());
    bench.drawLine(QPointF(592, 460), QPointF(672, 460)); // AO: across the inclusion
    auto* result = bench.drawing<CaliperDrawingCalcsResultItem>();
    QVERIFY(result);
    const QString text = QStringLiteral("LA: 10mm\nAO: 8mm\nLA/AO: 125.0%");
    QCOMPARE(result->getLabelText(), text);
    // The result follows the cursor until a last press places it.
    const QPointF place(640, 150);
    bench.moveTo(place);
    bench.select();

    QVERIFY(bench.page->active());
    QVERIFY(!bench.highlighted(0));
    QCOMPARE(bench.shownKeys(), c_PageKeys);
    QStringList labels;
    for (CaliperDrawingItem* item : bench.drawings())
        labels << item->getLabelText();
    labels.sort();
    QCOMPARE(labels, (QStringList{QStringLiteral("0.80 cm"), QStringLiteral("1.00 cm"), text}));
    // Back on the page the calculation's drawings are registered for the
    // edit mode, the result as one item.
    QCOMPARE(bench.caliper()->getCaliperGraphicsControl()->items().size(), 3);
    SceneEditController* edit = bench.caliper()->getSceneEditControl();
    for (CaliperDrawingItem* item : bench.drawings()) {
        QVERIFY(edit->isItemRegistered(item));
        // The two lengths' labels move on their own; the result's does not.
        QCOMPARE(edit->isItemRegistered(item->getLabel()), item != result);
    }
    QVERIFY(result->getLabel()->sceneBoundingRect().contains(place));
    bench.shoot(QStringLiteral("la_ao"));

    // Back leaves the page for caliper idle and its bar; the drawings stay.
    bench.drawingKey(c_BackKey);
    QVERIFY(bench.caliper()->getCaliperIdleState()->active());
    QCOMPARE(bench.host.bar->currentActions(), bench.caliper()->getCaliperBarActions());
    QCOMPARE(bench.drawings().size(), 3);
    QVERIFY(bench.page->pageActions().isEmpty());
}

void TestCalcs::lesionShareAfterSwitchingFromLaAo()
{
    CalcsBench bench;
    QVERIFY(bench.enter());
    QVERIFY(bench.openPage());
    bench.drawingKey(c_LaLoKey);
    bench.drawLine(QPointF(362, 310), QPointF(462, 310));
    bench.moveTo(QPointF(592, 460));
    bench.select(); // AO begun
    QCOMPARE(bench.drawings().size(), 2);

    // "% Lesion" meanwhile drops the LA/AO drawings and starts the lesion.
    bench.drawingKey(c_LesionKey);
    QVERIFY(bench.lesion->active());
    QVERIFY(bench.drawings().isEmpty());
    QVERIFY(!bench.highlighted(0));
    QVERIFY(bench.highlighted(1));

    bench.traceSquare(QPointF(362, 260), 100); // 10 x 10 mm around the cyst
    bench.traceSquare(QPointF(312, 210), 200); // 20 x 20 mm around that
    auto* result = bench.drawing<CaliperDrawingCalcsResultItem>();
    QVERIFY(result);
    QCOMPARE(result->getLabelText(), QStringLiteral("Lesion: 1.00 cm²\nTotal: 4.00 cm²\n% Lesion: 25.0%"));
    bench.select();
    QVERIFY(bench.page->active());
    QVERIFY(!bench.highlighted(1));
    QCOMPARE(bench.drawings().size(), 3);
    QCOMPARE(bench.caliper()->getCaliperGraphicsControl()->items().size(), 3);
}

void TestCalcs::lesionShareOfTracedOutlines_data()
{
    // Offsets in pixels of 0.01 cm: 100 px squared is 1 cm².
    QTest::addColumn<QVector<QPointF>>("lesion");
    QTest::addColumn<QString>("result");
    QTest::newRow("square") << QVector<QPointF>{{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}}
                            << QStringLiteral("Lesion: 1.00 cm²\nTotal: 4.00 cm²\n% Lesion: 25.0%");
    QTest::newRow("triangle") << QVector<QPointF>{{0, 0}, {200, 0}, {0, 100}}
                              << QStringLiteral("Lesion: 1.00 cm²\nTotal: 4.00 cm²\n% Lesion: 25.0%");
    // Two lobes of 0.25 cm², turning opposite ways.
    QTest::newRow("bow tie, equal lobes") << QVector<QPointF>{{0, 0}, {100, 100}, {100, 0}, {0, 100}}
                                          << QStringLiteral("Lesion: 0.50 cm²\nTotal: 4.00 cm²\n% Lesion: 12.5%");
    // Lobes of 0.30 and 1.20 cm².
    QTest::newRow("bow tie, unequal lobes") << QVector<QPointF>{{0, 0}, {300, 120}, {300, 0}, {0, 60}}
                                            << QStringLiteral("Lesion: 1.50 cm²\nTotal: 4.00 cm²\n% Lesion: 37.5%");
    // A 120 px square whose last stroke runs on across the first edge: a
    // 0.06 cm² lobe outside the 1.20 cm² it closes.
    QTest::newRow("closed past its start") << QVector<QPointF>{{0, 0}, {120, 0}, {120, 120}, {0, 120}, {50, -30}}
                                           << QStringLiteral("Lesion: 1.26 cm²\nTotal: 4.00 cm²\n% Lesion: 31.5%");
}

// The lesion's area is what its outline encloses, however the trace
// crosses itself; the total is a plain 2 cm square.
void TestCalcs::lesionShareOfTracedOutlines()
{
    QFETCH(QVector<QPointF>, lesion);
    QFETCH(QString, result);
    CalcsBench bench;
    QVERIFY(bench.enter());
    QVERIFY(bench.openPage());
    bench.drawingKey(c_LesionKey);
    QVERIFY(bench.lesion->active());
    bench.traceOutline(QPointF(262, 260), lesion);
    bench.traceSquare(QPointF(312, 420), 200);
    auto* shown = bench.drawing<CaliperDrawingCalcsResultItem>();
    QVERIFY(shown);
    QCOMPARE(shown->getLabelText(), result);
}

void TestCalcs::leavingARunningCalculation_data()
{
    QTest::addColumn<int>("way"); // 0 Freeze, 1 Back, 2 LA/LO again, 3 clear all
    QTest::addColumn<bool>("inSecondPart");
    QTest::newRow("Freeze after the first line") << 0 << false;
    QTest::newRow("Freeze while drawing the second line") << 0 << true;
    QTest::newRow("Back") << 1 << true;
    QTest::newRow("LA/LO again") << 2 << true;
    QTest::newRow("drawings cleared") << 3 << true;
}

// Whatever ends a calculation before its result is placed removes what it
// drew, and only that: a distance measured before stays.
void TestCalcs::leavingARunningCalculation()
{
    QFETCH(int, way);
    QFETCH(bool, inSecondPart);
    CalcsBench bench;
    QVERIFY(bench.enter());
    bench.drawLine(QPointF(300, 600), QPointF(500, 600));
    CaliperDrawingItem* before = bench.drawing<CaliperDrawingDistanceMeasureItem>();
    QVERIFY(before);
    QVERIFY(bench.openPage());
    bench.drawingKey(c_LaLoKey);
    bench.drawLine(QPointF(362, 310), QPointF(462, 310));
    if (inSecondPart) {
        bench.moveTo(QPointF(592, 460));
        bench.select();
        bench.moveTo(QPointF(650, 460));
    }
    QCOMPARE(bench.drawings().size(), inSecondPart ? 3 : 2);

    switch (way) {
    case 0:
        bench.drawingKey(Quellmar::Key_Freeze);
        break;
    case 1:
        bench.drawingKey(c_BackKey);
        break;
    case 2:
        bench.drawingKey(c_LaLoKey);
        break;
    default:
        bench.scene()->clearAllDrawing();
        break;
    }
    QCoreApplication::processEvents();
    if (way == 2) {
        QVERIFY(bench.laLo->active());
        QVERIFY(bench.laLo->firstGroup()->active());
        QVERIFY(bench.highlighted(0));
    } else {
        QVERIFY(bench.page->active());
        QVERIFY(!bench.highlighted(0));
    }
    QCOMPARE(bench.shownKeys(), c_PageKeys);
    QCOMPARE(bench.drawings(), way == 3 ? QList<CaliperDrawingItem*>() : QList<CaliperDrawingItem*>{before});

    // Freeze on the page goes back to caliper idle, not out of measuring.
    if (way != 2) {
        bench.drawingKey(Quellmar::Key_Freeze);
        QVERIFY(bench.caliper()->getCaliperIdleState()->active());
        drainQueuedEvents();
        QCOMPARE(bench.fsm->getCurrentStateId(), Quellmar::Caliper);
        QCOMPARE(bench.host.bar->currentActions(), bench.caliper()->getCaliperBarActions());
    }
}

// Leaving the measurement mode in the middle of a calculation ends it; the
// next visit's page starts afresh.
void TestCalcs::leavingMeasurementDuringACalculation()
{
    CalcsBench bench;
    QVERIFY(bench.enter());
    QVERIFY(bench.openPage());
    bench.drawingKey(c_LaLoKey);
    bench.drawLine(QPointF(362, 310), QPointF(462, 310));
    bench.fsm->emulateEscPressed();
    QVERIFY(bench.waitFor(Quellmar::Normal));
    QVERIFY(bench.page->pageActions().isEmpty());

    QVERIFY(bench.enterCaliper());
    QVERIFY(bench.openPage());
    QCOMPARE(bench.shownKeys(), c_PageKeys);
    QVERIFY(!bench.highlighted(0));
    bench.drawingKey(c_LaLoKey);
    QVERIFY(bench.laLo->active());
    QVERIFY(bench.drawings().isEmpty());
}

// TriangleUp released on the page opens the colour menu, without the edit
// entries; closing it leaves the page as it was.
void TestCalcs::colourMenuFromThePage()
{
    CalcsBench bench;
    QVERIFY(bench.enter());
    QVERIFY(bench.openPage());
    SceneContextMenu* menu = bench.caliper()->getSceneContextMenu();
    QVERIFY(menu);
    QStringList entries;
    whenContextMenuOpens(menu, [&](QMenu* open) {
        for (QAction* action : open->actions())
            if (!action->isSeparator())
                entries << action->text();
        menu->closeContextMenu();
    });
    QKeyEvent release(QEvent::KeyRelease, Quellmar::Key_TriangleUp, Qt::NoModifier);
    QCoreApplication::sendEvent(bench.scene(), &release);
    QTRY_VERIFY(!menu->isContextMenuOpen());
    QCOMPARE(entries, (QStringList{QStringLiteral("Background Color"), QStringLiteral("Text Color")}));
    QVERIFY(bench.page->active());
    QCOMPARE(bench.shownKeys(), c_PageKeys);
}

// The page and a calculation in a machine of their own have no scene: they
// say so, push no keys, add no transitions and draw nothing.
void TestCalcs::outsideAMeasurementVisit()
{
    LogCapture log;
    QStateMachine machine;
    auto* page = new CaliperCalcsPageState(&machine);
    auto* laLo = new CaliperLaLoState(&machine);
    page->addTransition(page, &CaliperCalcsPageState::notifyStartLaLo, laLo);
    machine.setInitialState(page);
    machine.start();
    QTRY_VERIFY(page->active());
    QVERIFY(page->pageActions().isEmpty());
    QCOMPARE(page->transitions().size(), 1); // the one added here

    emit page->notifyStartLaLo();
    QTRY_VERIFY(laLo->active());
    QVERIFY(laLo->transitions().isEmpty());
    QCOMPARE(log.messagesAt(qlog::error).count(QStringLiteral("No scene or CaliperState available")), 2);
    QCOMPARE(laLo->createItem(QPointF(1, 1), 0.01), nullptr);
}

QTEST_MAIN(TestCalcs)
#include "tst_calcs.moc"
