/*
 * Draws two line series, score and threshold, that share an X and a Y axis, and keeps the raw
 * values of both beside the plotted points. Samples enter through appendSample, called by an owner
 * or by the poll timer, which trims the window and then refits the Y range. Switching the scale
 * replaces the Y axis and recomputes the plotted points from the raw values. Once pinned, the
 * chart lives in a graphics proxy, and mouse presses lead from the pinned state to the moving
 * state and back.
 */
#include "engineering/NllRollingChart.h"

#include "graphicsItems/ProbeFormatScene.h"
#include "varnisk/Proc.h"

#include <QGraphicsProxyWidget>
#include <QGraphicsView>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QtCharts/QLineSeries>
#include <QtCharts/QLogValueAxis>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>

using namespace QtCharts;

namespace {

constexpr int c_PinnedWindow = 200;
constexpr int c_PollMs = 100;
constexpr int c_EdgeMargin = 8;
constexpr double c_LogFloor = 1e-12;

} // namespace

NllRollingChart::NllRollingChart(int windowSize, QWidget* parent)
    : QChartView(parent)
    , m_WindowSize(windowSize)
{
    auto* c = new QChart();
    c->setBackgroundBrush(QColor("#222"));
    c->setPlotAreaBackgroundBrush(QColor("#1a1a1a"));
    c->setPlotAreaBackgroundVisible(true);
    c->setBackgroundRoundness(0);
    c->setMargins(QMargins(2, 2, 2, 2));
    c->setTitle(QString());
    c->legend()->hide();

    m_NllSeries = new QLineSeries();
    m_NllSeries->setName("nll");
    QPen nllPen(QColor("#2ECC40"));
    nllPen.setWidthF(1.5);
    m_NllSeries->setPen(nllPen);
    m_ThresholdSeries = new QLineSeries();
    m_ThresholdSeries->setName("threshold");
    QPen thresholdPen(QColor("#FFD700"));
    thresholdPen.setWidthF(1.0);
    thresholdPen.setStyle(Qt::DashLine);
    m_ThresholdSeries->setPen(thresholdPen);
    c->addSeries(m_NllSeries);
    c->addSeries(m_ThresholdSeries);

    m_XAxis = new QValueAxis();
    m_XAxis->setRange(0, windowSize);
    m_XAxis->setLabelsVisible(false);
    m_XAxis->setGridLineVisible(false);
    m_XAxis->setLineVisible(false);
    c->addAxis(m_XAxis, Qt::AlignBottom);
    m_NllSeries->attachAxis(m_XAxis);
    m_ThresholdSeries->attachAxis(m_XAxis);
    setChart(c);

    setRenderHint(QPainter::Antialiasing);
    setMinimumWidth(320);
    setFixedHeight(140);
    setStyleSheet("border: 1px solid #555;");
    // Comes after setChart and addSeries, because the new axis is added to chart() and attached to
    // both series.
    rebuildYAxis();
}

NllRollingChart::~NllRollingChart()
{
    releasePublish();
}

void NllRollingChart::releasePublish()
{
    // The flag pairs a request with one release, so closing a chart and then destroying it
    // releases once. m_Proc is used here, so the Proc must outlive a chart that still holds its
    // request.
    if (m_Proc && m_PublishHeld) {
        m_Proc->releaseIdleDetTelemetryPublish();
        m_PublishHeld = false;
    }
}

NllRollingChart* NllRollingChart::pinToScene(QGraphicsScene* scene, Proc* proc)
{
    auto* chart = new NllRollingChart(c_PinnedWindow, nullptr);
    // The chart is made without a parent; the proxy takes it over and deletes it along with
    // itself.
    QGraphicsProxyWidget* proxy = scene->addWidget(chart);
    proxy->setZValue(1000);
    const ProbeFormatScene* formats = probeFormatScene(scene);
    const QRectF area = formats ? formats->getActiveArea() : scene->sceneRect();
    // In an area 1280 wide that starts at 0, a chart 320 wide lands at x = 1280 - 320 - 8 = 952.
    proxy->setPos(area.x() + area.width() - chart->width() - c_EdgeMargin, area.y() + c_EdgeMargin);
    chart->enterSceneMode(proc);
    return chart;
}

void NllRollingChart::enterSceneMode(Proc* proc)
{
    m_Mode = Pinned;
    m_Proc = proc;
    setStyleSheet("border: none; background: transparent;");
    setAttribute(Qt::WA_TranslucentBackground);
    chart()->setBackgroundBrush(Qt::NoBrush);
    chart()->setPlotAreaBackgroundVisible(false);
    // A second call keeps the request already held, and likewise the timer below.
    if (m_Proc && !m_PublishHeld) {
        m_Proc->requestIdleDetTelemetryPublish();
        m_PublishHeld = true;
    }
    if (!m_PollTimer) {
        m_PollTimer = new QTimer(this);
        m_PollTimer->setInterval(c_PollMs);
        connect(m_PollTimer, &QTimer::timeout, this, &NllRollingChart::handleSamplePoll);
    }
    m_PollTimer->start();
}

// Log scale needs positive values, so scores below 1 are squeezed while their order is kept. 0 to
// 1 maps to 0.9 to 1 (0.5 gives 0.95); zero and below map into 0.1 to 0.9 (0 gives 0.9, -1 gives
// 0.5, -7 gives 0.2). The pieces meet at 0 and at 1, so the curve has no jump.
double NllRollingChart::toSeriesY(double y) const
{
    if (!m_LogScale || y >= 1)
        return y;
    if (y > 0)
        return 0.1 * y + 0.9;
    return 0.8 / (1 - y) + 0.1;
}

void NllRollingChart::appendSample(float nll, float threshold)
{
    // X is a running sample number that keeps growing when old samples are dropped.
    const double x = double(m_SampleCount++);
    m_NllValues.append(nll);
    m_ThresholdValues.append(threshold);
    m_NllSeries->append(x, toSeriesY(nll));
    m_ThresholdSeries->append(x, toSeriesY(threshold));
    // Series and raw values drop their oldest entries together, because setLogScale pairs them by
    // index. With a window of 200, sample 200 pushes out sample 0 and the X axis then runs from 1
    // to 200.
    while (m_NllSeries->count() > m_WindowSize) {
        m_NllSeries->remove(0);
        m_ThresholdSeries->remove(0);
        m_NllValues.removeFirst();
        m_ThresholdValues.removeFirst();
    }
    // A single point spans no range, so both axes keep theirs until the second sample.
    if (m_NllSeries->count() <= 1)
        return;
    const double first = m_NllSeries->at(0).x();
    const double last = m_NllSeries->at(m_NllSeries->count() - 1).x();
    m_XAxis->setRange(first, last - first < 1 ? first + 1 : last);
    recomputeYRange();
}

void NllRollingChart::recomputeYRange()
{
    const int n = m_NllSeries->count();
    if (n == 0)
        return;
    QVector<double> sorted;
    sorted.reserve(n);
    for (const QPointF& p : m_NllSeries->points())
        sorted.append(p.y());
    std::sort(sorted.begin(), sorted.end());
    double tmin = INFINITY, tmax = -INFINITY;
    for (const QPointF& p : m_ThresholdSeries->points()) {
        tmin = std::min(tmin, p.y());
        tmax = std::max(tmax, p.y());
    }
    // About 5% of the scores are ignored at each end, so a lone spike does not flatten the curve.
    // 200 samples give k = 10 and use sorted[10] and sorted[189]; below 20 samples k is 0 and the
    // true minimum and maximum count.
    const int k = n / 20;
    double low = sorted[std::min(k, n - 1)];
    double high = sorted[std::max(0, std::min(n - 1 - k, n - 1))];
    // The threshold is not trimmed, so its line stays inside the range.
    low = std::min(low, tmin);
    high = std::max(high, tmax);
    if (m_LogScale) {
        if (low < c_LogFloor)
            low = c_LogFloor;
        if (low >= high)
            high = 10 * low;
        // The margin is a tenth of the span in decades on each side: 0.1 to 10 is two decades, f
        // is 10^0.2 or about 1.58, and the range becomes about 0.063 to 15.8.
        const double f = std::pow(10.0, 0.1 * std::log10(high / low));
        low /= f;
        high *= f;
    } else {
        // A tenth of the span, but at least 1, so a flat curve still gets a range: 2 to 32 becomes
        // -1 to 35, and 5 to 5 becomes 4 to 6.
        double m = 0.1 * (high - low);
        if (m < 1)
            m = 1;
        low -= m;
        high += m;
    }
    applyYRange(low, high);
}

void NllRollingChart::applyYRange(double low, double high)
{
    // Repeated here for callers that pass their own limits; a log axis cannot start at zero or
    // below.
    if (m_LogScale) {
        if (low < c_LogFloor)
            low = c_LogFloor;
        if (high <= low)
            high = 10 * low;
    }
    if (m_YAxis)
        m_YAxis->setRange(low, high);
}

void NllRollingChart::rebuildYAxis()
{
    if (m_YAxis) {
        m_NllSeries->detachAxis(m_YAxis);
        m_ThresholdSeries->detachAxis(m_YAxis);
        // removeAxis hands ownership back to the caller, hence the delete.
        chart()->removeAxis(m_YAxis);
        delete m_YAxis;
        m_YAxis = nullptr;
    }
    if (m_LogScale) {
        auto* axis = new QLogValueAxis();
        axis->setBase(100);
        axis->setLabelFormat("%g");
        axis->setMinorTickCount(0);
        m_YAxis = axis;
    } else {
        auto* axis = new QValueAxis();
        axis->setLabelFormat("%.3e");
        axis->setTickCount(5);
        axis->setMinorTickCount(0);
        m_YAxis = axis;
    }
    m_YAxis->setLabelsColor(Qt::white);
    QFont font = m_YAxis->labelsFont();
    font.setPointSize(8);
    m_YAxis->setLabelsFont(font);
    m_YAxis->setGridLineColor(QColor("#444"));
    m_YAxis->setLinePenColor(QColor("#888"));
    // The axis must belong to the chart before a series can attach to it. Its range is left to the
    // caller; setLogScale ends with recomputeYRange for that.
    chart()->addAxis(m_YAxis, Qt::AlignLeft);
    m_NllSeries->attachAxis(m_YAxis);
    m_ThresholdSeries->attachAxis(m_YAxis);
}

void NllRollingChart::setLogScale(bool on)
{
    if (on == m_LogScale)
        return;
    m_LogScale = on;
    rebuildYAxis();
    for (auto pair :
         {std::make_pair(m_NllSeries, &m_NllValues), std::make_pair(m_ThresholdSeries, &m_ThresholdValues)}) {
        QVector<QPointF> points = pair.first->pointsVector();
        // X is kept and Y comes from the raw values, so switching back and forth loses no
        // precision. replace() then swaps the points in one step.
        const int count = std::min(points.size(), pair.second->size());
        for (int i = 0; i < count; ++i)
            points[i].setY(toSeriesY(pair.second->at(i)));
        pair.first->replace(points);
    }
    recomputeYRange();
}

void NllRollingChart::handleSamplePoll()
{
    Proc::IdleDetTelemetry telemetry;
    // Until the weights are loaded a poll adds nothing. After that each successful poll adds a
    // point, even if the score has not changed.
    if (m_Proc && m_Proc->getIdleDetTelemetry(telemetry) && telemetry.weightsLoaded)
        appendSample(telemetry.nll, telemetry.nllThreshold);
}

void NllRollingChart::closeAndRemove()
{
    releasePublish();
    if (m_PollTimer)
        m_PollTimer->stop();
    QGraphicsProxyWidget* proxy = graphicsProxyWidget();
    if (proxy && proxy->scene()) {
        proxy->scene()->removeItem(proxy);
        // Deferred, because the menu's Close action runs this while the chart's own
        // mousePressEvent is still on the stack.
        proxy->deleteLater();
    }
}

void NllRollingChart::enterMoveMode()
{
    m_Mode = Moving;
    // Tracking delivers moves with no button held, and the grab keeps them coming when the pointer
    // leaves the chart.
    setMouseTracking(true);
    if (QGraphicsProxyWidget* proxy = graphicsProxyWidget()) {
        proxy->setOpacity(0.7);
        proxy->grabMouse();
    }
}

void NllRollingChart::exitMoveMode()
{
    m_Mode = Pinned;
    setMouseTracking(false);
    if (QGraphicsProxyWidget* proxy = graphicsProxyWidget()) {
        proxy->ungrabMouse();
        proxy->setOpacity(1.0);
    }
}

void NllRollingChart::mousePressEvent(QMouseEvent* event)
{
    if (m_Mode == Pinned) {
        // exec() blocks until the menu closes, so a chosen action has already run when the event
        // is accepted.
        QMenu menu(this);
        QAction* move = menu.addAction("Move");
        move->setShortcut(QKeySequence());
        connect(move, &QAction::triggered, this, &NllRollingChart::enterMoveMode);
        QAction* log = menu.addAction("Log scale");
        log->setCheckable(true);
        // Set before the connection, so showing the current state does not trigger setLogScale.
        log->setChecked(m_LogScale);
        connect(log, &QAction::toggled, this, &NllRollingChart::setLogScale);
        QAction* close = menu.addAction("Close");
        close->setShortcut(QKeySequence());
        connect(close, &QAction::triggered, this, &NllRollingChart::closeAndRemove);
        menu.exec(event->globalPos());
        event->accept();
        return;
    }
    if (m_Mode == Moving) {
        exitMoveMode();
        event->accept();
        return;
    }
    QChartView::mousePressEvent(event);
}

void NllRollingChart::mouseMoveEvent(QMouseEvent* event)
{
    if (m_Mode != Moving) {
        QChartView::mouseMoveEvent(event);
        return;
    }
    QGraphicsProxyWidget* proxy = graphicsProxyWidget();
    if (proxy && proxy->scene() && !proxy->scene()->views().isEmpty()) {
        QGraphicsView* view = proxy->scene()->views().first();
        // Goes through the global position because the chart moves under the pointer, which shifts
        // local coordinates. The chart's centre is put at the pointer.
        const QPointF scenePoint = view->mapToScene(view->mapFromGlobal(event->globalPos()));
        proxy->setPos(scenePoint - QPointF(width() / 2.0, height() / 2.0));
    }
    event->accept();
}
