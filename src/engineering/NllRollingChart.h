// A small line chart of the idle detector's score (NLL) against its
// threshold over the last N samples. Embedded in a dialog it only shows
// what its owner appends; pinned onto the image it polls the R5 telemetry
// every 100 ms, sits in the top-right corner of the active area and offers
// a menu to move it, switch the Y scale or close it. The idle capture
// dialog embeds it and pins it; the image area's scene is any scene, its
// active area the one ProbeFormatScene reports.
#pragma once

#include <QVector>
#include <QtCharts/QChartView>

QT_CHARTS_BEGIN_NAMESPACE
class QAbstractAxis;
class QLineSeries;
class QValueAxis;
QT_CHARTS_END_NAMESPACE

class Proc;
class QGraphicsScene;
class QTimer;

class NllRollingChart : public QtCharts::QChartView {
    Q_OBJECT

public:
    enum Mode { Embedded = 0, Pinned = 1, Moving = 2 };

    explicit NllRollingChart(int windowSize, QWidget* parent = nullptr);
    // Releases a publish request still held (a pinned chart destroyed
    // without closeAndRemove).
    ~NllRollingChart() override;

    // A chart of 200 samples over the image (Z 1000) at the top right of the
    // active area, holding its own publish request and polling telemetry.
    static NllRollingChart* pinToScene(QGraphicsScene* scene, Proc* proc);
    void enterSceneMode(Proc* proc);

    void appendSample(float nll, float threshold);
    void setLogScale(bool on);
    bool isLogScale() const { return m_LogScale; }
    double toSeriesY(double y) const;
    void rebuildYAxis();
    void applyYRange(double low, double high);
    void recomputeYRange();
    void exitMoveMode();

    int mode() const { return m_Mode; }
    QtCharts::QLineSeries* nllSeries() const { return m_NllSeries; }
    QtCharts::QLineSeries* thresholdSeries() const { return m_ThresholdSeries; }
    QtCharts::QValueAxis* xAxis() const { return m_XAxis; }
    QtCharts::QAbstractAxis* yAxis() const { return m_YAxis; }

public slots:
    void closeAndRemove();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private slots:
    void handleSamplePoll();
    void enterMoveMode();

private:
    void releasePublish();

    int m_WindowSize;
    quint64 m_SampleCount = 0;
    bool m_LogScale = false;
    QtCharts::QLineSeries* m_NllSeries = nullptr;
    QtCharts::QLineSeries* m_ThresholdSeries = nullptr;
    QtCharts::QValueAxis* m_XAxis = nullptr;
    QtCharts::QAbstractAxis* m_YAxis = nullptr;
    QVector<double> m_NllValues;
    QVector<double> m_ThresholdValues;
    int m_Mode = Embedded;
    Proc* m_Proc = nullptr;
    bool m_PublishHeld = false;
    QTimer* m_PollTimer = nullptr;
};
