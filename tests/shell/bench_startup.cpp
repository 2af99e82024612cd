// Start-up: the quellmar program on the simulated board from its start to
// the Welcome state (the state machine running and the stored settings
// applied) and to its first live frame on the simulated display, beside
// their floor, a bare Qt Widgets program from its start to
// its 1024 x 768 window painted (its first frame, not its exit). The
// program reads its boot variables with the system's own fw_printenv from
// a file-backed environment below the root, as the desktop run does. Both draw on an X server of the run's own
// (Xvfb, 1024 x 768, 24 bits), as the desktop run does: offscreen, the
// programs skip the window system's round trips and the ratio reads high. Wall
// time is the benchmark's; child_cpu_ms is the program's own CPU time to
// that point (the bare program's to its end); resident_KiB the program's
// resident memory at the Welcome state; vs_floor the first live frame against
// the floor's first frame, each start of the program following one of the
// floor's, so that a machine whose speed changes from minute to minute
// times both alike; vs_raster_floor the same against the bare window made a
// raster surface, as quellmar makes its windows, so without Qt's GL set-up
// for the window, which the floor of vs_floor pays in its show;
// painted_vs_raster_floor the program's window's first paint (where the
// floor's start ends) against the same floor, and painted_to_live_ms the
// rest of the way from that paint to the first live frame.
#include "BenchDisplay.h"
#include "TestRoot.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <benchmark/benchmark.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#ifndef QUELLMAR_BINARY
#error "QUELLMAR_BINARY names the program"
#endif
#ifndef QUELLMAR_BARE_WINDOW
#error "QUELLMAR_BARE_WINDOW names the floor program"
#endif
#ifndef QUELLMAR_APP_VERSION
#error "QUELLMAR_APP_VERSION names the program's version"
#endif
#ifndef QUELLMAR_SIM_BIN
#error "QUELLMAR_SIM_BIN names the simulated board's stand-in programs"
#endif

namespace {

using benchdisplay::hasDisplay;
using benchdisplay::onDisplay;
using benchdisplay::xServer;

// Children's CPU time so far, user and system, in seconds.
double childrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The process's own CPU time so far (user and system), in milliseconds.
double processCpuMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The fields after the command name, which is in parentheses.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// A U-Boot environment in a file below the root, read and written by the
// system's fw_printenv and fw_setenv through the root's tool configuration,
// as scripts/sim-launch.sh makes it for the desktop run.
bool writeEnvironment(TestRoot& root, const QByteArray& variables)
{
    const QString text = root.writeFile("/etc/uboot-env.txt", variables);
    const QString image = root.file("/etc/uboot-env.bin");
    if (QProcess::execute(QStringLiteral("mkenvimage"), {"-s", "0x4000", "-o", image, text}) != 0)
        return false;
    root.writeFile("/etc/fw_env.config", image.toLocal8Bit() + " 0x0 0x4000\n");
    return true;
}

// A root holding the shipped probe scripts and a boot environment of the
// variables given, and the program's environment on the simulated board
// over it; false without mkenvimage.
bool prepareStart(TestRoot& root, const QByteArray& variables, QProcessEnvironment& env)
{
    TestRoot::copyFile(QStringLiteral(QUELLMAR_RESOURCES_STAGE "/lua.tare"),
                       root.file("/usr/share/quellmar/resources/lua.tare"));
    if (!writeEnvironment(root, variables))
        return false;
    env = onDisplay();
    env.insert("QUELLMAR_ROOT", root.path());
    env.insert("QUELLMAR_BOARD", "sim");
    env.insert("PATH", QStringLiteral(QUELLMAR_SIM_BIN ":") + env.value("PATH"));
    return true;
}

// Ends a started program, and waits for it.
void endProgram(QProcess& app)
{
    app.terminate();
    if (!app.waitForFinished(10000))
        app.kill();
    app.waitForFinished(5000);
}

void reportCpu(benchmark::State& state, double cpuSeconds)
{
    // The children's CPU time per start: the programs' own, not the waiting.
    state.counters["child_cpu_ms"] = benchmark::Counter(cpuSeconds * 1000.0 / double(state.iterations()));
}

// Starts the floor and waits until it says its window is painted; raster:
// without Qt's GL set-up for the window, as quellmar makes its windows.
bool showBareWindow(QProcess& bare, bool raster = false)
{
    bare.setProcessEnvironment(onDisplay());
    bare.start(QStringLiteral(QUELLMAR_BARE_WINDOW), raster ? QStringList{QStringLiteral("--raster")} : QStringList());
    QByteArray out;
    while (!out.contains("shown") && bare.waitForReadyRead(10000))
        out += bare.readAllStandardOutput();
    return out.contains("shown");
}

// The floor's first frame in milliseconds, started and ended outside the
// caller's timing; negative when it did not show.
double bareWindowMs(bool raster = false)
{
    QProcess bare;
    QElapsedTimer timer;
    timer.start();
    const bool shown = showBareWindow(bare, raster);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    bare.waitForFinished(10000);
    return shown ? ms : -1.0;
}

void BM_BareWidgetsWindow(benchmark::State& state)
{
    if (!hasDisplay(state))
        return;
    const double cpuBefore = childrenCpuSeconds();
    for (auto _ : state) {
        QProcess bare;
        if (!showBareWindow(bare))
            state.SkipWithError("the bare window did not show");
        // Timed to the first frame; the exit is not the floor's.
        state.PauseTiming();
        bare.waitForFinished(10000);
        state.ResumeTiming();
    }
    reportCpu(state, childrenCpuSeconds() - cpuBefore);
}
BENCHMARK(BM_BareWidgetsWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_QuellmarToWelcome(benchmark::State& state)
{
    if (!hasDisplay(state))
        return;
    long resident = 0;
    double cpuToWelcome = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The root (the copied resources, the simulated board's files) and the
        // process go at the end of this block, with the timing paused: their
        // removal is no part of a start, and the floor has none.
        {
            TestRoot root;
            QProcessEnvironment env;
            if (!prepareStart(root, "serial=SIM000001\nmodel_id=LITE\nhw_rev=A\nmanufacture_id=SIM\nlcd_en=1\n", env)) {
                state.SkipWithError("no mkenvimage");
                break;
            }
            const QString log = root.file("/home/dunlith/logs/quellmar.log");
            QProcess app;
            app.setProcessEnvironment(env);
            state.ResumeTiming();

            app.start(QStringLiteral(QUELLMAR_BINARY), QStringList());
            bool welcome = false;
            QElapsedTimer timer;
            timer.start();
            while (!welcome && timer.elapsed() < 30000 && app.state() != QProcess::NotRunning) {
                QFile file(log);
                if (file.open(QIODevice::ReadOnly) && file.readAll().contains("Reapply settings done"))
                    welcome = true;
                else
                    QThread::msleep(5);
            }

            state.PauseTiming();
            resident = residentKiB(app.processId());
            cpuToWelcome += processCpuMs(app.processId());
            endProgram(app);
            if (!welcome) {
                state.SkipWithError("quellmar did not reach the Welcome state");
                break;
            }
        }
        state.ResumeTiming();
    }
    // The program's own CPU time from its start to the Welcome state.
    state.counters["child_cpu_ms"] = benchmark::Counter(cpuToWelcome / double(state.iterations()));
    state.counters["resident_KiB"] = benchmark::Counter(double(resident));
}
BENCHMARK(BM_QuellmarToWelcome)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Starts quellmar in the root and waits for its first live frame on the
// simulated display (it says so once on standard error, as it does its
// window's first paint); the elapsed milliseconds, negative when none came,
// and in paintedMs those to the window's first paint. The program runs on.
double firstLiveFrameMs(QProcess& app, const QProcessEnvironment& env, double* paintedMs = nullptr)
{
    app.setProcessEnvironment(env);
    // The line comes on standard error: waiting on that channel wakes
    // with it, not up to a poll's period later.
    app.setReadChannel(QProcess::StandardError);
    QElapsedTimer timer;
    timer.start();
    app.start(QStringLiteral(QUELLMAR_BINARY), QStringList());
    QByteArray err;
    double painted = -1.0;
    while (!err.contains("first live frame") && timer.elapsed() < 30000 && app.state() != QProcess::NotRunning) {
        app.waitForReadyRead(20);
        err += app.readAllStandardError();
        if (painted < 0 && err.contains("window painted"))
            painted = double(timer.nsecsElapsed()) / 1e6;
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (paintedMs)
        *paintedMs = painted;
    return err.contains("first live frame") ? ms : -1.0;
}

// From the start to the first live frame, through Welcome into live
// scanning, on a scanner set up before on this version: a first start, or
// the first after an upgrade, waits in the welcome dialogs for the user.
// Each variant the boot environment names (the Pro one with its lid open,
// as the simulated board has it); startedBefore: in a root the program was
// started in once already, untimed, rather than a new one.
void BM_QuellmarToFirstLiveFrame(benchmark::State& state, const char* variant, bool startedBefore)
{
    if (!hasDisplay(state))
        return;
    // Each start follows one of the floor's, so that the two are timed in
    // the same minutes: the machine's speed swings between runs, and the
    // floor's own case runs minutes apart from this one.
    double quellmarMs = 0;
    double paintedMs = 0;
    double floorMs = 0;
    double rasterFloorMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const double floorStart = bareWindowMs();
        const double rasterStart = bareWindowMs(true);
        if (floorStart < 0 || rasterStart < 0) {
            state.SkipWithError("the bare window did not show");
            break;
        }
        floorMs += floorStart;
        rasterFloorMs += rasterStart;
        // The root (the copied resources, the simulated board's files) and the
        // process go at the end of this block, with the timing paused: their
        // removal is no part of a start, and the floor has none.
        {
            TestRoot root;
            root.writeFile("/home/dunlith/users/systemSettings.json", "{\"ShowWelcomeDialog\": 0}\n");
            QProcessEnvironment env;
            if (!prepareStart(root,
                              "serial=SIM000001\nmodel_id=" + QByteArray(variant) +
                                  "\nhw_rev=A\nmanufacture_id=SIM\nlcd_en=1\nquellmar_version=" QUELLMAR_APP_VERSION
                                  "\n",
                              env)) {
                state.SkipWithError("no mkenvimage");
                break;
            }
            // A scanner started before in this root has what its first
            // start made (the patient database, the users' files) and
            // comes to them again; untimed.
            if (startedBefore) {
                QProcess first;
                const bool shown = firstLiveFrameMs(first, env) >= 0;
                endProgram(first);
                if (!shown) {
                    state.SkipWithError("quellmar showed no live frame at its first start");
                    break;
                }
            }
            QProcess app;
            state.ResumeTiming();
            double painted = -1.0;
            const double ms = firstLiveFrameMs(app, env, &painted);
            state.PauseTiming();
            quellmarMs += ms;
            paintedMs += painted;
            endProgram(app);
            if (ms < 0) {
                // Timing stays paused: a skipped benchmark may not resume.
                state.SkipWithError("quellmar showed no live frame");
                break;
            }
        }
        state.ResumeTiming();
    }
    // The first frame against the floor's started just before each start.
    if (floorMs > 0)
        state.counters["vs_floor"] = benchmark::Counter(quellmarMs / floorMs);
    // Against a bare window that, as quellmar's, is a raster surface: Qt's
    // GL set-up for the window (the GL driver's load) is no part of it.
    if (rasterFloorMs > 0)
        state.counters["vs_raster_floor"] = benchmark::Counter(quellmarMs / rasterFloorMs);
    // Where the start's time goes: to the window's first paint (the floor's
    // whole start), against the raster floor's, and from there to the first
    // live frame (the acquisition's first period after the show, and the
    // frame's render and paint).
    if (rasterFloorMs > 0 && paintedMs > 0) {
        state.counters["painted_vs_raster_floor"] = benchmark::Counter(paintedMs / rasterFloorMs);
        state.counters["painted_to_live_ms"] =
            benchmark::Counter((quellmarMs - paintedMs) / double(state.iterations()));
    }
}
// Each variant in a new root (the patient database is made at the start),
// and in a root it was started in before, as a scanner in use starts.
BENCHMARK_CAPTURE(BM_QuellmarToFirstLiveFrame, Lite, "LITE", false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_QuellmarToFirstLiveFrame, Pro, "PRO", false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_QuellmarToFirstLiveFrame, LiteStartedBefore, "LITE", true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_QuellmarToFirstLiveFrame, ProStartedBefore, "PRO", true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

} // namespace

// The X server starts on the machine's network, where it sees which
// displays the other servers hold; then the run moves into a network of its
// own (BenchDisplay.h), which every program it starts inherits.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    (void)xServer();
    benchdisplay::ownNetwork();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
