// The simulated display beside its floors, in one run:
// - GUI-thread CPU per repaint of the desktop's translucent 1024 x 768
//   window with the compositor's frame beneath, beside a bare painter of the
//   same grey frame into a plain window of the same size;
// - frames shown of those the running chain acquires (30 per second, the
//   linear probe scanning), with the display woken by the chain's periods;
// - unfreeze to the first live frame painted, beside one frame period;
// - the process's CPU per second of wall time while the chain runs frozen
//   under graphics (a label over the picture, as the window's bars are),
//   beside the same shown window with no chain: nothing changes on the
//   screen in either, so the floor is what an idle Qt window costs.
// CPU is the process's: Qt may convert large images on its thread pool.
#include "ProbeBench.h"

#include "platform/DevicePaths.h"
#include "platform/pl/VideoBlocks.h"
#include "simboard/ImageChain.h"
#include "simboard/VideoIpDevices.h"
#include "simdisplay/SimDisplay.h"
#include "varnisk/MultiFrameBufferCtrl.h"
#include "varnisk/ScanConverter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <QLabel>

#include <algorithm>
#include <functional>
#include <random>

#include <time.h>

using namespace quellmar::sim;

namespace {

constexpr int c_Rate = 30;

QByteArray speckleFrame()
{
    QByteArray frame(SpecklePhantom::c_FrameBytes, Qt::Uninitialized);
    std::mt19937 random(7);
    for (char& c : frame)
        c = char(random() & 0xFF);
    return frame;
}

// The floor: a plain window painting the grey frame, and nothing else.
class BarePainter : public QWidget {
public:
    explicit BarePainter(const QByteArray& frame)
        : m_Frame(reinterpret_cast<const uchar*>(frame.constData()), SpecklePhantom::c_Width, SpecklePhantom::c_Height,
                  SpecklePhantom::c_Width, QImage::Format_Grayscale8)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(0, 0, m_Frame);
    }

private:
    QImage m_Frame;
};

// The desktop's main window as the display sees it: translucent, clearing
// itself for the video plane.
class ClearingWindow : public QWidget {
public:
    ClearingWindow() { setAttribute(Qt::WA_TranslucentBackground); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillRect(rect(), Qt::transparent);
    }
};

void BM_BarePainterRepaint(benchmark::State& state)
{
    const QByteArray frame = speckleFrame();
    BarePainter window(frame);
    window.resize(1024, 768);
    window.show();
    QApplication::processEvents();
    for (auto _ : state)
        window.repaint();
}
BENCHMARK(BM_BarePainterRepaint)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_SimulatedDisplayRepaint(benchmark::State& state)
{
    SimBoard board;
    auto compositor = std::make_shared<CompositorDevice>();
    auto cine = std::make_shared<FrameBufferDevice>(
        quellmar::c_CineFrameBufferNode, size_t(CompositorDevice::c_CineBuffers) * SpecklePhantom::c_FrameBytes);
    board.addDevice(compositor);
    board.addDevice(cine);
    const QByteArray frame = speckleFrame();
    std::memcpy(cine->memory(), frame.constData(), size_t(frame.size()));
    compositor->poke32(quellmar::pl::yselt::c_Control,
                       quellmar::pl::yselt::c_ControlOn | quellmar::pl::yselt::c_ControlUltrasound);
    compositor->frameWritten(0);
    ClearingWindow window;
    window.resize(1024, 768);
    if (!showSimulatedDisplay(&window, board))
        state.SkipWithError("no display");
    window.show();
    QApplication::processEvents();
    // A new frame for every repaint, as while scanning.
    for (auto _ : state) {
        compositor->frameWritten(0);
        window.repaint();
    }
}
BENCHMARK(BM_SimulatedDisplayRepaint)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The scanning linear probe over the running chain, on the translucent
// window; shown hears of each frame the window was painted with, by the
// index the chain stamped into it.
struct Scanning {
    Scanning()
    {
        bench.board.addDevice(std::make_shared<CompositorDevice>());
        chain = addImageChain(bench.board);
        bench.board.prepareRoot();
        compositor.reset(MultiFrameBufferCtrl::create(nullptr));
        probe = bench.attached();
        if (!probe || !compositor)
            return;
        QSignalSpy formats(probe, &Probe::formatChanged);
        probe->applyFormat();
        QElapsedTimer waited;
        waited.start();
        while (formats.isEmpty() && waited.elapsed() < 5000)
            QTest::qWait(10);
        compositor->setMode(MultiFrameBufferCtrl::Dual);
        CtrlVarnisk::Instance()->getScanConverter()->setSigmoid(1.0f);
        ok = !formats.isEmpty() && probe->setState(Probe::Run, true);
        cine = bench.board.deviceAs<FrameBufferDevice>(quellmar::c_CineFrameBufferNode);
        yselt = bench.board.deviceAs<CompositorDevice>(quellmar::c_YseltNode);
        window.resize(1024, 768);
        ok = ok && cine && yselt && showSimulatedDisplay(&window, bench.board, chain.get(), [this](int buffer) {
                 if (shown)
                     shown(frameIndex(buffer));
             });
        window.show();
    }

    int64_t frameIndex(int buffer) const
    {
        return ImageChain::readFrameIndex(cine->memory() + size_t(buffer) * SpecklePhantom::c_FrameBytes);
    }

    ProbeBench bench{"L7.5"};
    std::unique_ptr<ImageChain> chain;
    std::unique_ptr<MultiFrameBufferCtrl> compositor;
    Probe* probe = nullptr;
    FrameBufferDevice* cine = nullptr;
    CompositorDevice* yselt = nullptr;
    ClearingWindow window;
    std::function<void(int64_t)> shown;
    bool ok = false;
};

void BM_FramesShown(benchmark::State& state)
{
    Scanning scanning;
    if (!scanning.ok) {
        state.SkipWithError("the probe did not scan");
        return;
    }
    QSet<int64_t> shown;
    scanning.shown = [&](int64_t index) { shown.insert(index); };
    const uint64_t before = scanning.chain->framesRendered();
    scanning.chain->start(c_Rate);
    for (auto _ : state)
        QTest::qWait(1000); // one second of scanning per iteration
    scanning.chain->stop();
    const double acquired = double(scanning.chain->framesRendered() - before);
    // The frames still on their way to the window when the chain stopped.
    QElapsedTimer settling;
    settling.start();
    while (double(shown.size()) < acquired && settling.elapsed() < 1000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    shown.remove(-1);
    state.counters["acquired"] = acquired;
    state.counters["shown"] = double(shown.size());
    state.counters["shown_share"] = acquired > 0 ? double(shown.size()) / acquired : 0;
}
BENCHMARK(BM_FramesShown)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Unfreeze to the first live frame painted, beside one frame period. The
// key comes at any point of the chain's period (a freeze of 100 ms and a
// random part of a period), as a user's would; a whole number of periods
// would always land just after the chain's step and wait the longest.
// acquired_ms is the part until the chain wrote its first frame (the
// sequencer's run and the chain's period), display_ms the rest (the wake,
// the repaint), worst_ms the longest unfreeze.
void BM_UnfreezeToLiveFrame(benchmark::State& state)
{
    Scanning scanning;
    if (!scanning.ok) {
        state.SkipWithError("the probe did not scan");
        return;
    }
    int64_t lastShown = -1;
    scanning.shown = [&](int64_t index) { lastShown = index; };
    std::mt19937 random(11);
    std::uniform_int_distribution<int> phase(0, 1000 / c_Rate);
    double acquiredMs = 0, displayMs = 0, worstMs = 0;
    scanning.chain->start(c_Rate);
    for (auto _ : state) {
        state.PauseTiming();
        scanning.probe->setState(Probe::Freeze, true);
        QTest::qWait(100 + phase(random));
        const int64_t frozen = lastShown;
        const uint64_t acquiredBefore = scanning.chain->framesRendered();
        state.ResumeTiming();
        QElapsedTimer waited;
        waited.start();
        scanning.probe->setState(Probe::Run, true);
        double acquired = -1;
        while (lastShown <= frozen && waited.elapsed() < 2000) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            if (acquired < 0 && scanning.chain->framesRendered() > acquiredBefore)
                acquired = waited.nsecsElapsed() / 1e6;
        }
        const double took = waited.nsecsElapsed() / 1e6;
        if (lastShown <= frozen)
            state.SkipWithError("no live frame after the unfreeze");
        acquiredMs += acquired < 0 ? took : acquired;
        displayMs += acquired < 0 ? 0 : took - acquired;
        worstMs = std::max(worstMs, took);
    }
    scanning.chain->stop();
    state.counters["frame_period_ms"] = 1000.0 / c_Rate;
    state.counters["acquired_ms"] = acquiredMs / double(state.iterations());
    state.counters["display_ms"] = displayMs / double(state.iterations());
    state.counters["worst_ms"] = worstMs;
}
BENCHMARK(BM_UnfreezeToLiveFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// One second of wall time an iteration; cpu_s_per_s the process's CPU over
// all of them.
void runIdleSeconds(benchmark::State& state)
{
    double cpu = 0;
    for (auto _ : state) {
        const double before = processCpuSeconds();
        QTest::qWait(1000);
        cpu += processCpuSeconds() - before;
    }
    state.counters["cpu_s_per_s"] = cpu / double(state.iterations());
}

void BM_IdleWindowCpuPerSecond(benchmark::State& state)
{
    ClearingWindow window;
    window.resize(1024, 768);
    QLabel label(QStringLiteral("Gain 40"), &window);
    window.show();
    QTest::qWait(200);
    runIdleSeconds(state);
}
BENCHMARK(BM_IdleWindowCpuPerSecond)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_FrozenChainCpuPerSecond(benchmark::State& state)
{
    Scanning scanning;
    if (!scanning.ok) {
        state.SkipWithError("the probe did not scan");
        return;
    }
    QLabel label(QStringLiteral("Gain 40"), &scanning.window);
    label.show();
    scanning.chain->start(c_Rate);
    QTest::qWait(300);
    scanning.probe->setState(Probe::Freeze, true);
    // The freeze's last frame and the graphics' first write are through.
    QTest::qWait(500);
    if (scanning.chain->graphicsWritesPrepared() == 0)
        state.SkipWithError("the graphics were never written");
    runIdleSeconds(state);
    scanning.chain->stop();
}
BENCHMARK(BM_FrozenChainCpuPerSecond)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
