// Key press to mode change, from the key's delivery to the main window to
// the target state's entered(), for Freeze (to the cine loop) and Select (to
// the menu), beside their floor, an event posted and delivered through the
// same loop; a 60 Hz frame (16.7 ms) is the budget they are read against.
// And the MP4 box walk of a 1 MB and a 4 GB sparse recording, beside its
// floor, one open and one header read of the same file.
#include "MachineFixture.h"
#include "Mp4Fixture.h"

#include "gstreamer/MediaPipelineFactory.h"
#include "statemachine/CineloopState.h"
#include "statemachine/MenuModeState.h"
#include "statemachine/NormalState.h"

#include <QApplication>
#include <QFile>

#include <benchmark/benchmark.h>

namespace {

MachineBench* g_Bench = nullptr;

// Delivers the key and runs the loop until `target` has been entered.
void pressUntilEntered(int key, QObject* receiver, QAbstractState* target)
{
    bool entered = false;
    const QMetaObject::Connection c = QObject::connect(target, &QAbstractState::entered, [&] { entered = true; });
    QTest::keyClick(qobject_cast<QWidget*>(receiver), Qt::Key(key));
    while (!entered)
        QCoreApplication::processEvents();
    QObject::disconnect(c);
}

void BM_PostedEventFloor(benchmark::State& state)
{
    QObject target;
    for (auto _ : state) {
        QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
        QCoreApplication::sendPostedEvents(&target);
    }
}
BENCHMARK(BM_PostedEventFloor)->Unit(benchmark::kMicrosecond);

void BM_FreezeKeyToCineloop(benchmark::State& state)
{
    SystemStateMachine* fsm = g_Bench->fsm.get();
    QAbstractState* cineloop = fsm->getState(Quellmar::Cineloop);
    QAbstractState* normal = fsm->getState(Quellmar::Normal);
    for (auto _ : state) {
        pressUntilEntered(Quellmar::Key_Freeze, &g_Bench->host.window, cineloop);
        state.PauseTiming();
        pressUntilEntered(Quellmar::Key_Freeze, &g_Bench->host.window, normal);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FreezeKeyToCineloop)->Unit(benchmark::kMicrosecond);

void BM_SelectKeyToMenu(benchmark::State& state)
{
    auto* normal = qobject_cast<NormalState*>(g_Bench->fsm->getState(Quellmar::Normal));
    for (auto _ : state) {
        pressUntilEntered(Quellmar::Key_Select, &g_Bench->host.window, normal->getMenuModeState());
        state.PauseTiming();
        pressUntilEntered(Quellmar::Key_Freeze, g_Bench->host.bar, normal->getInitState());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SelectKeyToMenu)->Unit(benchmark::kMicrosecond);

// A recording whose media data is a hole of `megabytes` before the moov.
QString sparseRecording(const TestRoot& root, qint64 megabytes)
{
    using namespace mp4;
    const QString path = root.file(QStringLiteral("/media/%1.mp4").arg(megabytes));
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    const qint64 payload = megabytes * 1024 * 1024;
    file.write(box("ftyp", "isom" + be32(512)));
    file.write(be32(1) + QByteArray("mdat") + be64(quint64(payload + 16)));
    file.resize(file.pos() + payload);
    file.seek(file.size());
    file.write(h264Moov());
    return path;
}

void BM_BoxWalkFloor(benchmark::State& state)
{
    const QString path = sparseRecording(g_Bench->root, state.range(0));
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        benchmark::DoNotOptimize(file.read(8));
    }
    state.SetLabel(state.range(0) == 1 ? "1 MB" : "4 GB");
}
BENCHMARK(BM_BoxWalkFloor)->Arg(1)->Arg(4096)->Unit(benchmark::kMicrosecond);

void BM_BoxWalk(benchmark::State& state)
{
    const QString path = sparseRecording(g_Bench->root, state.range(0));
    int reads = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(MediaPipelineFactory::readSps(path, &reads));
    state.counters["reads"] = reads;
    state.SetLabel(state.range(0) == 1 ? "1 MB" : "4 GB");
}
BENCHMARK(BM_BoxWalk)->Arg(1)->Arg(4096)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qlog::init(qlog::c_MainInstance, qlog::none);
    MachineBench bench;
    g_Bench = &bench;
    if (!bench.startToNormal())
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    g_Bench = nullptr;
    return 0;
}
