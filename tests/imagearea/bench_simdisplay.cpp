// The simulated display beside its floors, in one run:
// - GUI-thread CPU per live frame at the acquisition rate, the
//   application's widgets over the picture (the image area, the top bar,
//   the side bar, the soft keys and a settings dialog, as the main window
//   holds them): the translucent window with the running chain's frames
//   beneath, beside a bare painter of the same frames into a plain window
//   with the same widgets over it as ordinary children, 30 times a second;
// - frames shown of those the running chain acquires (30 per second, the
//   linear probe scanning), with the display woken by the chain's periods;
// - unfreeze to the first live frame painted, beside one frame period;
// - the process's CPU per second of wall time while the chain runs frozen
//   under graphics (a label over the picture, as the window's bars are),
//   beside the same shown window with no chain: nothing changes on the
//   screen in either, so the floor is what an idle Qt window costs.
// CPU is the process's but for the live frames: Qt may convert large images
// on its thread pool, while the chain's thread stands in for the logic.
//
// Run a case and its floor interleaved on a shared machine:
//     bench_simdisplay --benchmark_filter='(BarePainter|SimulatedDisplay)LiveFrame'
//                      --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include "KitFixture.h"
#include "ProbeBench.h"

#include "BaseVideoPane.h"
#include "dialogs/BaseDialog.h"
#include "input/BaseLineEdit.h"
#include "widgets/InfoBars.h"
#include "widgets/KitResources.h"

#include "platform/DevicePaths.h"
#include "platform/pl/VideoBlocks.h"
#include "simboard/ImageChain.h"
#include "simboard/VideoIpDevices.h"
#include "simdisplay/SimDisplay.h"
#include "varnisk/MultiFrameBufferCtrl.h"
#include "varnisk/ScanConverter.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFormLayout>
#include <QFrame>
#include <QPainter>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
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

// The scanning linear probe over the running chain, on the translucent
// window; shown hears of each frame the window was painted with, by the
// index the chain stamped into it.
struct Scanning {
    // Without the display the window is neither shown nor painted over.
    explicit Scanning(bool display = true)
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
        ok = ok && cine && yselt;
        if (!display)
            return;
        ok = ok && showSimulatedDisplay(&window, bench.board, chain.get(), [this](int buffer) {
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

// The application's widgets over the picture, as the main window holds
// them: a central frame with the image area (its scene, depth grid and
// surface) beneath the top bar, the side bar and the soft keys, the kit's
// style sheet, and a settings dialog at the top right over the picture.
struct OverThePicture {
    explicit OverThePicture(QWidget* window)
    {
        initKitResources();
        QFile sheet(QStringLiteral(":/qss/base_style.qss"));
        if (sheet.open(QIODevice::ReadOnly))
            qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
        auto* central = new QFrame(window);
        central->setAttribute(Qt::WA_NoSystemBackground);
        central->setGeometry(0, 0, 1024, 768);
        auto* pane = new BaseVideoPane(central);
        pane->setGeometry(0, 0, 1024, 768);
        auto* top = new TopScanningInfo(central);
        top->setGeometry(0, 0, 1024, top->sizeHint().height());
        auto* side = new SideInfoBar(central);
        side->setGeometry(1024 - 64, top->height(), 64, 768 - top->height() - BaseButtonBar::c_Height);
        side->setProbeText(QStringLiteral("L7.5"));
        side->setDepthText(QStringLiteral("D 60 mm"));
        side->setGainText(QStringLiteral("G 45"));
        auto* bar = new BaseButtonBar(QStringLiteral("BottomButtonBar"), window, central);
        bar->move(0, 768 - BaseButtonBar::c_Height);
        services.setMainWindow(window);
        services.setTopInfo(top);
        services.setSideInfo(side);
        services.setBottomButtonBar(bar);
        services.setSounds(&sounds);
        services.setCursor(&cursor);
        services.setStateSource(&state);
        services.setPower(&power);
        KitServices::setInstance(&services);
        bar->setBaseActions(softKeys(&freeze, &depth, &review, &settings, &back));
        dialog = new BaseDialog(QStringLiteral("Scan Settings"), BaseDialog::TopRight, window);
        auto* form = new QFormLayout;
        form->addRow(QStringLiteral("Depth"), new BaseLineEdit(QStringLiteral("60 mm")));
        form->addRow(QStringLiteral("Gain"), new BaseLineEdit(QStringLiteral("45 dB")));
        dialog->addToContentLayout(form);
        for (QWidget* widget : std::initializer_list<QWidget*>{central, pane, top, side, bar})
            widget->show();
        dialog->show();
    }
    ~OverThePicture()
    {
        delete dialog;
        KitServices::setInstance(nullptr);
    }

    QAction freeze{QStringLiteral("Freeze")}, depth{QStringLiteral("Depth")}, review{QStringLiteral("Review")},
        settings{QStringLiteral("Settings")}, back{QStringLiteral("Back")};
    KitServices services;
    RecordingSounds sounds;
    RecordingCursor cursor;
    FixedState state;
    RecordingPower power;
    BaseDialog* dialog = nullptr;
};

double guiThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Two seconds of live frames an iteration, after one to settle; the
// iteration's time is the GUI thread's CPU per frame painted.
void runLiveFrames(benchmark::State& state, const int& frames)
{
    QTest::qWait(1000);
    int total = 0;
    double wall = 0;
    for (auto _ : state) {
        const double before = guiThreadCpuSeconds();
        const int from = frames;
        QElapsedTimer took;
        took.start();
        QTest::qWait(2000);
        wall += took.nsecsElapsed() / 1e9;
        const int painted = frames - from;
        total += painted;
        if (painted == 0) {
            state.SkipWithError("no frame painted");
            return;
        }
        state.SetIterationTime((guiThreadCpuSeconds() - before) / painted);
    }
    state.counters["frames_per_s"] = wall > 0 ? total / wall : 0;
}

// The floor: a plain window painting the frame the compositor shows, 30
// times a second, where the picture lies, and nothing else; the
// application's widgets over it paint themselves as the window's children.
class BarePainter : public QWidget {
public:
    BarePainter(FrameBufferDevice& cine, CompositorDevice& compositor, const QRect& picture)
        : m_Cine(cine)
        , m_Compositor(compositor)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        resize(1024, 768);
        m_Timer.setTimerType(Qt::PreciseTimer);
        connect(&m_Timer, &QTimer::timeout, this, [this, picture] {
            m_FramePending = true;
            update(picture);
        });
        m_Timer.start(1000 / c_Rate);
    }

    int painted = 0; // the timer's frames painted, not other paints

protected:
    void paintEvent(QPaintEvent*) override
    {
        const int buffer = std::max(0, m_Compositor.displayedBuffer());
        const QImage frame(m_Cine.memory() + size_t(buffer) * SpecklePhantom::c_FrameBytes, SpecklePhantom::c_Width,
                           SpecklePhantom::c_Height, SpecklePhantom::c_Width, QImage::Format_Grayscale8);
        QPainter painter(this);
        painter.drawImage(0, 0, frame);
        painted += m_FramePending;
        m_FramePending = false;
    }

private:
    FrameBufferDevice& m_Cine;
    CompositorDevice& m_Compositor;
    QTimer m_Timer;
    bool m_FramePending = false;
};

void BM_BarePainterLiveFrame(benchmark::State& state)
{
    Scanning scanning(false);
    if (!scanning.ok) {
        state.SkipWithError("the probe did not scan");
        return;
    }
    BarePainter window(*scanning.cine, *scanning.yselt,
                       scanning.probe->getFormat().boundingPoly.boundingRect().toAlignedRect());
    OverThePicture widgets(&window);
    window.show();
    scanning.chain->start(c_Rate);
    runLiveFrames(state, window.painted);
    scanning.chain->stop();
}
BENCHMARK(BM_BarePainterLiveFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_SimulatedDisplayLiveFrame(benchmark::State& state)
{
    Scanning scanning;
    if (!scanning.ok) {
        state.SkipWithError("the probe did not scan");
        return;
    }
    OverThePicture widgets(&scanning.window);
    int shown = 0;
    scanning.shown = [&](int64_t) { ++shown; };
    scanning.chain->start(c_Rate);
    runLiveFrames(state, shown);
    scanning.chain->stop();
}
BENCHMARK(BM_SimulatedDisplayLiveFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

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
