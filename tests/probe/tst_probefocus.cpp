// The probe's focus arrow on the simulated board: made once through the
// maker the overlay layer hands in, owned by the probe, hidden without a
// probe, and moved by the transmit focus the scripts take.
#include "FormatScene.h"
#include "ProbeBench.h"

#include "graphicsItems/FocusArrowItem.h"
#include "graphicsItems/OverlayResources.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

class TestProbeFocus : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { initOverlayResources(); }
    void arrowIsMadeOnceAndOwnedByTheProbe();
    void arrowFollowsTheTransmitFocus();
};

namespace {

void useArrowMaker(Probe* probe, int* made = nullptr)
{
    probe->setFocusIndicatorMaker([made](Probe* owner) {
        if (made)
            ++*made;
        return new FocusArrowItem(owner);
    });
}

} // namespace

void TestProbeFocus::arrowIsMadeOnceAndOwnedByTheProbe()
{
    ProbeBench bench("");
    Probe* probe = bench.probe();
    QVERIFY(!probe->isProbeAttached());
    QVERIFY(!probe->getFocusIndicator()); // no maker yet
    int made = 0;
    useArrowMaker(probe, &made);
    QPointer<FocusArrowItem> arrow = probe->getFocusIndicator();
    QVERIFY(arrow);
    QCOMPARE(probe->getFocusIndicator(), arrow.data());
    QCOMPARE(made, 1);
    QCOMPARE(arrow->getProbe(), probe);
    QCOMPARE(arrow->parent(), probe);
    QVERIFY(!arrow->isVisible()); // no probe attached

    // The probe takes its arrow with it, out of any scene it stands in.
    FormatScene scene;
    scene.addItem(arrow);
    Probe::setInstance(nullptr);
    QVERIFY(!arrow);
    QVERIFY(scene.items().isEmpty());
}

void TestProbeFocus::arrowFollowsTheTransmitFocus()
{
    FormatScene scene; // outlives the probe, which takes the arrow out
    ProbeBench bench("L7.5");
    Probe* probe = bench.attached();
    QVERIFY(probe);
    // Without an arrow the scripts are still told.
    QVERIFY(probe->setTxFocus(20));

    useArrowMaker(probe);
    FocusArrowItem* arrow = probe->getFocusIndicator();
    QVERIFY(arrow);
    QVERIFY(!arrow->isVisible());
    scene.addItem(arrow);
    QSignalSpy formats(probe, &Probe::formatChanged);
    connect(probe, &Probe::formatChanged, &scene, &FormatScene::sendFormat);
    QVERIFY(probe->setState(Probe::Run, true));
    QVERIFY(probe->setDepth(6.0f));
    QTRY_VERIFY_WITH_TIMEOUT(formats.count() >= 1, 30000);
    // A format alone does not show it: the focus told before the arrow
    // existed did not reach it.
    QVERIFY(!arrow->isVisible());
    const QLineF edge(probe->getFormat().boundingPoly.at(0), probe->getFormat().boundingPoly.at(3));
    QCOMPARE(arrow->focusLine(), edge);

    const QSizeF size = arrow->boundingRect().size();
    const struct {
        int focus; // percent of the image depth
        bool taken;
        double fraction; // where the arrow stands afterwards
    } steps[] = {
        {30, true, 0.3},    {45, true, 0.45}, {-1, false, 0.45}, // refused by the scripts: the arrow stays
        {101, false, 0.45}, {0, true, 0.0}, // taken, and the arrow hides
        {15, true, 0.15},
    };
    for (const auto& step : steps) {
        QCOMPARE(probe->setTxFocus(step.focus), step.taken);
        QCOMPARE(arrow->txFocus(), step.fraction);
        QCOMPARE(arrow->isVisible(), step.fraction > 0);
        if (step.fraction <= 0)
            continue;
        // Its right edge on the image's left edge, centred on the depth.
        const QPointF q = edge.pointAt(step.fraction);
        QCOMPARE(arrow->pos(), QPointF(qMax(0.0, q.x() - size.width()), q.y() - size.height() / 2));
    }
}

QTEST_MAIN(TestProbeFocus)
#include "tst_probefocus.moc"
