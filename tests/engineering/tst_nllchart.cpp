// The NLL rolling chart: its window of samples, the Y range with its
// margins and the logarithmic mapping, and the pinned chart's place on the
// image and its telemetry publish request (released on close and when
// destroyed).
#include "VarniskBench.h"

#include "BaseScene.h"
#include "BaseVideoPane.h"
#include "engineering/NllRollingChart.h"
#include "probe/Probe.h"
#include "simboard/SennicDevices.h"
#include "varnisk/Proc.h"

#include <QGraphicsProxyWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <cmath>

using namespace QtCharts;

namespace {

// Adds nothing to Probe; it only gives the pinned-chart case an object to install as the probe
// instance.
class QuietProbe : public Probe { };

// Reads the limits by property name, so the same helper serves the linear and the logarithmic
// scale; an axis lacking these properties would read as 0 and 0.
QPair<double, double> yRange(const NllRollingChart& chart)
{
    auto* axis = chart.yAxis();
    return {axis->property("min").toDouble(), axis->property("max").toDouble()};
}

} // namespace

// Qt Test runs each private slot as a case of its own. The class has no data members, so every
// case builds its own chart, and the ones that count publish requests build a VarniskBench before
// fetching the Proc.
class TestNllChart : public QObject {
    Q_OBJECT

private slots:
    void windowRolls();
    void firstSampleKeepsTheRanges();
    void linearMarginIsAtLeastOne();
    void trimmedRangeKeepsTheThreshold();
    void logMapping();
    void logRangeOfEqualValues();
    void pinnedChartHoldsOnePublishRequest();
    void destroyedPinnedChartReleases();
    void chartKeepsPublishingWhenAnEarlierRefusedReaderLetsGo();
    void pressWhileMovingDropsIt();
};

// Samples get x values 0 to 249 by order of arrival. With room for 200, the first 50 fall out of
// both series, and x keeps counting instead of restarting at 0.
void TestNllChart::windowRolls()
{
    NllRollingChart chart(200);
    for (int i = 0; i < 250; ++i)
        chart.appendSample(float(i), 1.0f);
    QCOMPARE(chart.nllSeries()->count(), 200);
    QCOMPARE(chart.thresholdSeries()->count(), 200);
    QCOMPARE(chart.nllSeries()->at(0).x(), 50.0);
    QCOMPARE(chart.nllSeries()->at(199).x(), 249.0);
    QCOMPARE(chart.xAxis()->min(), 50.0);
    QCOMPARE(chart.xAxis()->max(), 249.0);
}

// A single sample leaves both axes as constructed, x still ending at the window size of 200. The
// second one gives x a real span, 0 to 1, and moves the Y range too.
void TestNllChart::firstSampleKeepsTheRanges()
{
    NllRollingChart chart(200);
    const auto before = yRange(chart);
    chart.appendSample(5, 3);
    QCOMPARE(chart.xAxis()->max(), 200.0);
    QCOMPARE(yRange(chart), before);
    chart.appendSample(5, 3);
    QCOMPARE(chart.xAxis()->min(), 0.0);
    QCOMPARE(chart.xAxis()->max(), 1.0);
    QVERIFY(yRange(chart) != before);
}

// The values span 3 to 5, so a tenth of the spread would be just 0.2; the margin of 1 applies
// instead, giving 2 to 6.
void TestNllChart::linearMarginIsAtLeastOne()
{
    NllRollingChart chart(200);
    for (int i = 0; i < 20; ++i)
        chart.appendSample(5.0f, 3.0f);
    QCOMPARE(yRange(chart), qMakePair(2.0, 6.0));
}

void TestNllChart::trimmedRangeKeepsTheThreshold()
{
    // 40 points, k = 2: the third smallest (3) and third largest (38) bound
    // the NLL; the threshold 50 lies above and stays in view.
    NllRollingChart chart(200);
    for (int i = 1; i <= 40; ++i)
        chart.appendSample(float(i), 50.0f);
    // The margin is 0.1 * 47 = 4.7, so the range is -1.7 to 54.7. A pair compares its doubles
    // exactly, without QCOMPARE's usual tolerance for doubles.
    const double low = 3, high = 50, m = 0.1 * (high - low);
    QCOMPARE(yRange(chart), qMakePair(low - m, high + m));
}

// The samples go in before the switch, so setLogScale must remap points already plotted. Raw -1,
// 0, 0.5 and 2 become 0.5, 0.9, 0.95 and 2: positive, as a logarithmic axis needs, and still in
// order. Switching back must restore -1, so the raw value has to survive the mapping.
void TestNllChart::logMapping()
{
    NllRollingChart chart(200);
    chart.appendSample(0.5f, 2.0f);
    chart.appendSample(-1.0f, 2.0f);
    chart.appendSample(0.0f, 2.0f);
    chart.setLogScale(true);
    QVERIFY(chart.isLogScale());
    QCOMPARE(chart.nllSeries()->at(0).y(), 0.95);
    QCOMPARE(chart.nllSeries()->at(1).y(), 0.5);
    QCOMPARE(chart.nllSeries()->at(2).y(), 0.9);
    QCOMPARE(chart.thresholdSeries()->at(0).y(), 2.0);
    chart.setLogScale(false);
    QCOMPARE(chart.nllSeries()->at(1).y(), -1.0);
}

void TestNllChart::logRangeOfEqualValues()
{
    NllRollingChart chart(200);
    chart.setLogScale(true);
    chart.appendSample(0.5f, 0.5f);
    chart.appendSample(0.5f, 0.5f); // all plotted at 0.95
    // A tenth of a decade, about 1.259. Equal values have no spread, so the range is first widened
    // to one decade, 0.95 to 9.5, then extended by this factor at both ends, to about 0.755 and
    // 11.96.
    const double f = std::pow(10.0, 0.1);
    const auto range = yRange(chart);
    QVERIFY(std::fabs(range.first - 0.95 / f) < 1e-9);
    QVERIFY(std::fabs(range.second - 9.5 * f) < 1e-9);
}

void TestNllChart::pinnedChartHoldsOnePublishRequest()
{
    VarniskBench bench;
    QuietProbe probe;
    Probe::setInstance(&probe);
    Proc* proc = CtrlVarnisk::Instance()->getProc();
    QVERIFY(proc);
    auto* r5 = &bench.board.deviceAs<quellmar::sim::SennicTelemetryDevice>(quellmar::sennic::c_TelemetryNode)->model();
    {
        BaseVideoPane pane;
        ProbeFormat format;
        format.activeArea = QRectF(100, 50, 800, 600);
        static_cast<BaseScene*>(pane.getScene())->handleProbeFormatChanged(format);
        NllRollingChart* chart = NllRollingChart::pinToScene(pane.getScene(), proc);
        QCOMPARE(chart->mode(), int(NllRollingChart::Pinned));
        QGraphicsProxyWidget* proxy = chart->graphicsProxyWidget();
        QVERIFY(proxy);
        QCOMPARE(proxy->zValue(), 1000.0);
        // The right edge of the active area is 900; the chart sits 8 pixels in from it and 8 below
        // the top at 50.
        QCOMPARE(proxy->pos(), QPointF(100 + 800 - chart->width() - 8, 58));
        QCOMPARE(proc->publishRequests(), 1);
        QVERIFY(r5->publishing());
        // Polls add the R5's samples (the weights are loaded at start-up).
        r5->setNll(7.5f);
        QTRY_VERIFY_WITH_TIMEOUT(chart->nllSeries()->count() >= 2, 30000);
        QCOMPARE(chart->nllSeries()->at(0).y(), 7.5);
        // Closing gives up the request at once, but the chart may be deleted later from the event
        // loop, so only the deletion is waited for.
        QPointer<NllRollingChart> watched(chart);
        chart->closeAndRemove();
        QCOMPARE(proc->publishRequests(), 0);
        QVERIFY(!r5->publishing());
        QTRY_VERIFY_WITH_TIMEOUT(watched.isNull(), 30000);
    }
    // The probe lives on this function's stack, so the global pointer is cleared before it goes,
    // after the pane has been destroyed.
    Probe::setInstance(nullptr);
}

void TestNllChart::destroyedPinnedChartReleases()
{
    VarniskBench bench;
    Proc* proc = CtrlVarnisk::Instance()->getProc();
    QVERIFY(proc);
    {
        NllRollingChart chart(200);
        chart.enterSceneMode(proc);
        chart.enterSceneMode(proc); // pinned again: still one request
        QCOMPARE(proc->publishRequests(), 1);
    }
    QCOMPARE(proc->publishRequests(), 0);
    {
        // Closing and then leaving the scope are two chances to release the same request.
        NllRollingChart chart(200);
        chart.enterSceneMode(proc);
        chart.closeAndRemove();
    }
    QCOMPARE(proc->publishRequests(), 0); // released once, not twice
    QVERIFY(!bench.capture.contains("Failed to release publish-enable: no matching request"));
}

void TestNllChart::chartKeepsPublishingWhenAnEarlierRefusedReaderLetsGo()
{
    VarniskBench bench;
    Proc* proc = CtrlVarnisk::Instance()->getProc();
    QVERIFY(proc);
    auto* r5 = &bench.board.deviceAs<quellmar::sim::SennicTelemetryDevice>(quellmar::sennic::c_TelemetryNode)->model();
    // A recording's sidecar asks for telemetry while the R5 refuses; it
    // lets go once when it closes, as every reader does.
    r5->failNextCommand("publish refused");
    // The refused request still counts, so the later release has a match. The chart's request must
    // turn publishing on even though one is already held.
    proc->requestIdleDetTelemetryPublish();
    QVERIFY(!r5->publishing());
    {
        NllRollingChart chart(200);
        chart.enterSceneMode(proc);
        QVERIFY(r5->publishing());
        proc->releaseIdleDetTelemetryPublish();
        // The chart's own request still holds publishing on.
        QVERIFY(r5->publishing());
        chart.closeAndRemove();
        QVERIFY(!r5->publishing());
    }
    QCOMPARE(proc->publishRequests(), 0);
    QVERIFY(!bench.capture.contains("Failed to release publish-enable: no matching request"));
}

void TestNllChart::pressWhileMovingDropsIt()
{
    NllRollingChart chart(200);
    chart.enterSceneMode(nullptr);
    // Invoked by name, so a renamed slot still compiles and shows up only in the mode check below.
    QMetaObject::invokeMethod(&chart, "enterMoveMode");
    QCOMPARE(chart.mode(), int(NllRollingChart::Moving));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // A chart view receives mouse input through its viewport. sendEvent delivers synchronously, so
    // the event can live on the stack and the mode can be checked straight away.
    QApplication::sendEvent(chart.viewport(), &press);
    QCOMPARE(chart.mode(), int(NllRollingChart::Pinned));
}

QTEST_MAIN(TestNllChart)
#include "tst_nllchart.moc"
