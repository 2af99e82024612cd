// A traced area grows by one vertex per pointer move. A move at the 2000th
// vertex should cost what one at the 20th does (the floor): the outline is
// appended to, never copied whole per move.
#include "measureItems/CaliperDrawingConfig.h"
#include "measureItems/CaliperDrawingItems.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QtMath>

#include <benchmark/benchmark.h>

namespace {

// Moves timed per iteration, so that pausing the clock around building
// the outline weighs little against them.
const int c_MovesPerIteration = 32;

QPointF tracePoint(int i)
{
    // A spiral: every vertex new, the bounding rectangle growing.
    const double angle = i * 0.05;
    const double radius = 50 + i * 0.1;
    return QPointF(512 + radius * qCos(angle), 384 + radius * qSin(angle));
}

void BM_AreaTraceMove(benchmark::State& state)
{
    const int vertices = int(state.range(0));
    CaliperDrawingConfig config(nullptr);
    QGraphicsScene scene(0, 0, 1024, 768);
    for (auto _ : state) {
        state.PauseTiming();
        auto* item = new CaliperDrawingAreaMeasureItem(tracePoint(0), 0.01, &config);
        scene.addItem(item);
        for (int i = 1; i < vertices; ++i)
            item->addVertex(tracePoint(i));
        state.ResumeTiming();
        for (int i = 0; i < c_MovesPerIteration; ++i)
            item->addVertex(tracePoint(vertices + i));
        state.PauseTiming();
        delete item;
        state.ResumeTiming();
    }
    state.counters["moves"] = benchmark::Counter(double(state.iterations()) * c_MovesPerIteration);
}
// A fixed count: every iteration builds a fresh outline outside the clock.
BENCHMARK(BM_AreaTraceMove)->Arg(20)->Arg(2000)->Iterations(400)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
