// The simulated display beside its floors, in one run:
// - GUI-thread CPU per live frame at the acquisition rate, the
//   application's widgets over the picture as the main window holds them:
//   the translucent window with the running chain's frames beneath, beside
//   a bare painter of the same frames into a plain window with the same
//   widgets over it as ordinary children, 30 times a second. LiveScanning
//   has what the running program shows while it scans (the image area, the
//   top bar, the side bar); SettingsDialog adds the soft keys and a
//   settings dialog over the picture;
// - the same figure of the running program, the quellmar binary on the
//   simulated board in live scanning on an X server of the run's own,
//   beside the bare painter as a program of its own on the same server
//   (RunningProgramLiveFrame, as root: it needs a network of its own). The
//   in-process LiveScanning pair should read the ratio this one does: with
//   the soft keys and the dialog over both, which the running program does
//   not show while it scans, the pair read 0.95 where the program read 0.68
//   against a floor with them;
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
// Run the cases and their floors interleaved on a shared machine:
//     bench_simdisplay --benchmark_filter='(BarePainter|SimulatedDisplay|RunningProgram)LiveFrame'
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

#include "BenchDisplay.h"
#include "TestRoot.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFormLayout>
#include <QFrame>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <QLabel>

#include <algorithm>
#include <functional>
#include <random>

#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#ifndef QUELLMAR_BINARY
#error "QUELLMAR_BINARY names the program"
#endif
#ifndef QUELLMAR_SIM_BIN
#error "QUELLMAR_SIM_BIN names the simulated board's stand-in programs"
#endif

using namespace quellmar::sim;

namespace {

using benchdisplay::hasDisplay;
using benchdisplay::onDisplay;
using benchdisplay::xServer;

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

// Which of the application's widgets are over the picture.
enum class Over {
    // As the running program shows them in live scanning: the image area,
    // the top bar and the side bar; the soft keys hidden, no dialog.
    LiveScanning,
    // The soft keys too, and a settings dialog at the top right over the
    // picture, which hides part of it.
    SettingsDialog,
};

// The application's widgets over the picture, as the main window holds
// them: a central frame with the image area (its scene, depth grid and
// surface) beneath the top bar, the side bar and the soft keys, with the
// kit's style sheet; the soft keys shown and a settings dialog open over
// the picture only with Over::SettingsDialog.
struct OverThePicture {
    OverThePicture(QWidget* window, Over over)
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
        for (QWidget* widget : std::initializer_list<QWidget*>{central, pane, top, side})
            widget->show();
        if (over == Over::LiveScanning)
            return;
        bar->show();
        dialog = new BaseDialog(QStringLiteral("Scan Settings"), BaseDialog::TopRight, window);
        auto* form = new QFormLayout;
        form->addRow(QStringLiteral("Depth"), new BaseLineEdit(QStringLiteral("60 mm")));
        form->addRow(QStringLiteral("Gain"), new BaseLineEdit(QStringLiteral("45 dB")));
        dialog->addToContentLayout(form);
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
    std::function<void(int)> framePainted; // with painted, after each

protected:
    void paintEvent(QPaintEvent*) override
    {
        const int buffer = std::max(0, m_Compositor.displayedBuffer());
        const QImage frame(m_Cine.memory() + size_t(buffer) * SpecklePhantom::c_FrameBytes, SpecklePhantom::c_Width,
                           SpecklePhantom::c_Height, SpecklePhantom::c_Width, QImage::Format_Grayscale8);
        QPainter painter(this);
        painter.drawImage(0, 0, frame);
        if (m_FramePending && framePainted)
            framePainted(painted + 1);
        painted += m_FramePending;
        m_FramePending = false;
    }

private:
    FrameBufferDevice& m_Cine;
    CompositorDevice& m_Compositor;
    QTimer m_Timer;
    bool m_FramePending = false;
};

void BM_BarePainterLiveFrame(benchmark::State& state, Over over)
{
    Scanning scanning(false);
    if (!scanning.ok) {
        state.SkipWithError("the probe did not scan");
        return;
    }
    BarePainter window(*scanning.cine, *scanning.yselt,
                       scanning.probe->getFormat().boundingPoly.boundingRect().toAlignedRect());
    OverThePicture widgets(&window, over);
    window.show();
    scanning.chain->start(c_Rate);
    runLiveFrames(state, window.painted);
    scanning.chain->stop();
}
BENCHMARK_CAPTURE(BM_BarePainterLiveFrame, LiveScanning, Over::LiveScanning)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_BarePainterLiveFrame, SettingsDialog, Over::SettingsDialog)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

void BM_SimulatedDisplayLiveFrame(benchmark::State& state, Over over)
{
    Scanning scanning;
    if (!scanning.ok) {
        state.SkipWithError("the probe did not scan");
        return;
    }
    OverThePicture widgets(&scanning.window, over);
    int shown = 0;
    scanning.shown = [&](int64_t) { ++shown; };
    scanning.chain->start(c_Rate);
    runLiveFrames(state, shown);
    scanning.chain->stop();
}
BENCHMARK_CAPTURE(BM_SimulatedDisplayLiveFrame, LiveScanning, Over::LiveScanning)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_SimulatedDisplayLiveFrame, SettingsDialog, Over::SettingsDialog)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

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

// The running program beside its floor, each a process of its own on the
// run's X server (Xvfb, 1024 x 768, 24 bits), raster windows both, as the
// desktop run has it: the quellmar binary on the simulated board in live
// scanning (QUELLMAR_SIM_COUNT_FRAMES=1: it says its live frames shown every
// 30 of them), and this program's bare painter with the kit's widgets over
// it (c_BarePainterChild). The figure is the GUI thread's CPU per frame
// shown, the scheduler's nanoseconds of each process's main thread read as
// each count is heard. The X server starts with the case; the run is in a
// network namespace of its own (main), so the program's checks and its
// remote-control server stay on a loopback no other run shares.
const char* const c_BarePainterChild = "--bare-painter-on-display";

// The root and the environment the start-up benchmark starts the program
// with: the shipped probe scripts, a boot environment read by the system's
// fw_printenv (the Pro variant, set up before on this version, so that it
// goes straight to live scanning), the simulated board's stand-ins first on
// PATH. False without mkenvimage.
bool prepareProgram(TestRoot& root, QProcessEnvironment& env)
{
    TestRoot::copyFile(QStringLiteral(QUELLMAR_RESOURCES_STAGE "/lua.tare"),
                       root.file("/usr/share/quellmar/resources/lua.tare"));
    root.writeFile("/home/dunlith/users/systemSettings.json", "{\"ShowWelcomeDialog\": 0}\n");
    const QString text = root.writeFile("/etc/uboot-env.txt",
                                        "serial=SIM000001\nmodel_id=PRO\nhw_rev=A\n"
                                        "manufacture_id=SIM\nlcd_en=1\n"
                                        "quellmar_version=" QUELLMAR_APP_VERSION "\n");
    const QString image = root.file("/etc/uboot-env.bin");
    if (QProcess::execute(QStringLiteral("mkenvimage"), {"-s", "0x4000", "-o", image, text}) != 0)
        return false;
    root.writeFile("/etc/fw_env.config", image.toLocal8Bit() + " 0x0 0x4000\n");
    env = onDisplay();
    env.insert("QUELLMAR_ROOT", root.path());
    env.insert("QUELLMAR_BOARD", "sim");
    env.insert("QUELLMAR_SIM_COUNT_FRAMES", "1");
    env.insert("PATH", QStringLiteral(QUELLMAR_SIM_BIN ":") + env.value("PATH"));
    return true;
}

// The main thread's CPU time so far of process pid, in seconds: the
// scheduler's nanoseconds (schedstat), not stat's 10 ms ticks, which would
// be a tenth of a span's CPU.
double mainThreadCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/task/%1/schedstat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    return stat.readAll().split(' ').value(0).toDouble() / 1e9;
}

// The lines a process says its live frames shown with ("...: <n> live
// frames shown"), on one of its channels, each with the main thread's CPU
// read as it is heard.
class FrameCounts {
public:
    FrameCounts(QProcess& process, QProcess::ProcessChannel channel)
        : m_Process(process)
    {
        m_Process.setReadChannel(channel);
    }

    // The next count; false when none came within 10 s or the process ended.
    bool next(int& count, double& cpu)
    {
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            const int end = m_Buffer.indexOf('\n');
            if (end >= 0) {
                const QByteArray line = m_Buffer.left(end);
                m_Buffer.remove(0, end + 1);
                const int at = line.indexOf(" live frames shown");
                if (at < 0)
                    continue;
                count = line.left(at).mid(line.lastIndexOf(' ', at - 1) + 1).toInt();
                cpu = mainThreadCpuSeconds(m_Process.processId());
                return count > 0 && cpu >= 0;
            }
            if (waited.elapsed() > 10000 || m_Process.state() == QProcess::NotRunning)
                return false;
            m_Process.waitForReadyRead(100);
            m_Buffer += m_Process.read(1 << 16);
        }
    }

    // The counts of a span of spans + 1 of them: its CPU, frames and wall
    // time added.
    bool span(int spans, double& cpu, int& frames, double& seconds)
    {
        int first = 0, last = 0;
        double cpuFirst = 0, cpuLast = 0;
        if (!next(first, cpuFirst))
            return false;
        QElapsedTimer took;
        took.start();
        for (int i = 0; i < spans; ++i)
            if (!next(last, cpuLast))
                return false;
        cpu += cpuLast - cpuFirst;
        frames += last - first;
        seconds += took.nsecsElapsed() / 1e9;
        return last > first;
    }

private:
    QProcess& m_Process;
    QByteArray m_Buffer;
};

void endProcess(QProcess& process)
{
    process.terminate();
    if (!process.waitForFinished(10000))
        process.kill();
    process.waitForFinished(5000);
}

// Counts heard before the spans are timed: the start's late work (the
// stored settings, the graphics' first render) is no part of a live frame.
constexpr int c_SettleCounts = 3;
// Counts a span takes: three seconds of frames at the acquisition rate.
constexpr int c_SpanCounts = 3;

// The floor first, for as many spans as the program's iterations, then the
// program; the iteration's time is the program's GUI-thread CPU per live
// frame shown, floor_ms the floor's, vs_floor the one over the other.
void BM_RunningProgramLiveFrame(benchmark::State& state)
{
    if (!hasDisplay(state))
        return;
    double floorCpu = 0, floorSeconds = 0;
    int floorFrames = 0;
    {
        QProcess bare;
        bare.setProcessEnvironment(onDisplay());
        bare.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        bare.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(c_BarePainterChild)});
        FrameCounts counts(bare, QProcess::StandardOutput);
        int count = 0;
        double cpu = 0;
        bool ok = true;
        for (int i = 0; ok && i < c_SettleCounts; ++i)
            ok = counts.next(count, cpu);
        for (benchmark::IterationCount i = 0; ok && i < state.max_iterations; ++i)
            ok = counts.span(c_SpanCounts, floorCpu, floorFrames, floorSeconds);
        // Its input's end ends it, its temporary root removed.
        bare.closeWriteChannel();
        if (!bare.waitForFinished(10000))
            endProcess(bare);
        if (!ok) {
            state.SkipWithError("the bare painter on the X server painted no frames");
            return;
        }
    }
    TestRoot root;
    QProcessEnvironment env;
    if (!prepareProgram(root, env)) {
        state.SkipWithError("no mkenvimage");
        return;
    }
    QProcess app;
    app.setProcessEnvironment(env);
    app.setStandardOutputFile(QProcess::nullDevice());
    app.start(QStringLiteral(QUELLMAR_BINARY), QStringList());
    FrameCounts counts(app, QProcess::StandardError);
    int count = 0;
    double settleCpu = 0;
    bool ok = true;
    for (int i = 0; ok && i < c_SettleCounts; ++i)
        ok = counts.next(count, settleCpu);
    double cpu = 0, seconds = 0;
    int frames = 0;
    for (auto _ : state) {
        double spanCpu = 0;
        int spanFrames = 0;
        if (!ok || !counts.span(c_SpanCounts, spanCpu, spanFrames, seconds)) {
            state.SkipWithError("quellmar showed no live frames");
            break;
        }
        state.SetIterationTime(spanCpu / spanFrames);
        cpu += spanCpu;
        frames += spanFrames;
    }
    endProcess(app);
    if (frames > 0 && floorFrames > 0) {
        const double floor = floorCpu / floorFrames;
        state.counters["floor_ms"] = floor * 1000;
        state.counters["vs_floor"] = cpu / frames / floor;
        // Both keep up with the acquisition, or the figure is not per frame
        // of the same stream.
        state.counters["frames_per_s"] = frames / seconds;
        state.counters["floor_frames_per_s"] = floorFrames / floorSeconds;
    }
}
BENCHMARK(BM_RunningProgramLiveFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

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

// The running program's floor (c_BarePainterChild): the bare painter over
// the running chain with the kit's widgets over it, on the X server
// DISPLAY names, a raster window as quellmar makes its windows; it says its
// frames painted every c_Rate of them on standard output, and ends when its
// standard input does.
int runBarePainterOnDisplay(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QApplication app(argc, argv);
    Scanning scanning(false);
    if (!scanning.ok)
        return 1;
    BarePainter window(*scanning.cine, *scanning.yselt,
                       scanning.probe->getFormat().boundingPoly.boundingRect().toAlignedRect());
    OverThePicture widgets(&window, Over::LiveScanning);
    window.framePainted = [](int painted) {
        if (painted % c_Rate == 0) {
            printf("Bare painter: %d live frames shown\n", painted);
            fflush(stdout);
        }
    };
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&app, &input] {
        char byte = 0;
        if (read(STDIN_FILENO, &byte, 1) <= 0) {
            input.setEnabled(false);
            app.quit();
        }
    });
    window.show();
    scanning.chain->start(c_Rate);
    app.exec();
    scanning.chain->stop();
    return 0;
}

} // namespace

// The in-process cases run offscreen. The running program's case moves the
// run into a network namespace of its own with loopback up, which every
// program it starts inherits (its X server too, which the program reaches
// through its socket file in /tmp/.X11-unix).
int main(int argc, char** argv)
{
    if (argc > 1 && strcmp(argv[1], c_BarePainterChild) == 0)
        return runBarePainterOnDisplay(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchdisplay::ownNetwork();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
