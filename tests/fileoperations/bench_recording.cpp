// The recorder's cost: 300 frames recorded at 30 frames a second with the
// x264 stand-in from the simulated NV12 ring (frames pushed beside frames
// written, CPU per frame), beside its floor, the same encode (videoconvert,
// x264 with the stand-in's settings at the recorder's bitrate, parser,
// muxer) run by gst-launch-1.0 from a file source of the same frames, paced
// at 30 frames a second as the ring is. The cores are the caller's: run it
// under taskset to take the figures on two.
//
// The soak (BM_RecordingSoak, left out of a plain run) records 10 s clips
// back to back for QUELLMAR_SOAK_SECONDS (600 by default) with the malloc
// arenas bounded as quellmar bounds them (the recorder gives the freed
// memory back after each clip), and gives the resident and the anonymous
// memory after the first minute and at the end:
//     nice bench_recording --benchmark_filter=Soak
// and beside it the same run with the arenas glibc would make:
//     MALLOC_ARENA_MAX=64 nice bench_recording --benchmark_filter=Soak
#include "MediaPeers.h"
#include "VarniskBench.h"

#include "fileoperations/Recording.h"
#include "platform/MallocArenas.h"
#include "simboard/ImageChain.h"
#include "simboard/VideoIpDevices.h"
#include "varnisk/MultiFrameBufferCtrl.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <sys/resource.h>
#include <thread>

using namespace quellmar::sim;

namespace {

constexpr int c_Frames = 300;
constexpr int c_Distinct = 30;
constexpr size_t c_Nv12 = size_t(Recording::c_Nv12FrameBytes);
// The recorder's bitrate as the recording ran it, for the floor's encoder.
int g_RecorderBitrate = 16384;

double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// 30 distinct frames of the simulated image, NV12, each with its index.
struct Frames {
    Frames()
    {
        VarniskBench bench;
        bench.board.addDevice(std::make_shared<CompositorDevice>());
        auto chain = addImageChain(bench.board);
        bench.board.prepareRoot();
        bench.scan->setReported(4);
        auto* nv12 = bench.board.deviceAs<FrameBufferDevice>(quellmar::c_Nv12FrameBufferNode);
        auto* compositor = bench.board.deviceAs<CompositorDevice>(quellmar::c_YseltNode);
        for (int i = 0; i < c_Distinct; ++i) {
            chain->step();
            const int buffer = compositor->nv12Buffer();
            frames.emplace_back(nv12->memory() + size_t(buffer) * c_Nv12, nv12->memory() + size_t(buffer + 1) * c_Nv12);
        }
        chain.reset();
    }
    std::vector<std::vector<uint8_t>> frames;
};

const Frames& frames()
{
    static Frames f;
    return f;
}

// The compositor's NV12 output at 60 Hz from the prepared frames, so that
// the process's CPU is the recorder's (the phantom is not rendered here).
class Feeder {
public:
    Feeder(CompositorDevice& compositor, FrameBufferDevice& nv12)
        : m_thread([this, &compositor, &nv12] {
            auto next = std::chrono::steady_clock::now();
            for (uint64_t n = 0; m_run; ++n) {
                const int buffer = compositor.nextNv12Buffer();
                const auto& frame = frames().frames[(n / 2) % c_Distinct];
                std::memcpy(nv12.memory() + size_t(buffer) * c_Nv12, frame.data(), c_Nv12);
                compositor.nv12Written(buffer);
                next += std::chrono::microseconds(16667);
                std::this_thread::sleep_until(next);
            }
        })
    {
    }
    ~Feeder()
    {
        m_run = false;
        m_thread.join();
    }

private:
    std::atomic<bool> m_run{true};
    std::thread m_thread;
};

void BM_Record300FramesAt30Fps(benchmark::State& state)
{
    frames();
    for (auto _ : state) {
        VarniskBench bench;
        bench.board.addDevice(std::make_shared<CompositorDevice>());
        auto chain = addImageChain(bench.board); // the ring devices; the feeder fills them
        bench.board.prepareRoot();
        auto* nv12 = bench.board.deviceAs<FrameBufferDevice>(quellmar::c_Nv12FrameBufferNode);
        auto* compositor = bench.board.deviceAs<CompositorDevice>(quellmar::c_YseltNode);
        std::unique_ptr<MultiFrameBufferCtrl> mfb(MultiFrameBufferCtrl::create(nullptr));
        Feeder feeder(*compositor, *nv12);
        Recording recording(mfb.get(), nullptr);
        recording.setRecordingLength(10);
        g_RecorderBitrate = recording.bitrate();
        QSignalSpy done(&recording, &Recording::recordingDone);
        const QString path = bench.root.path() + "/bench.mp4";
        const double cpuBefore = cpuSeconds(RUSAGE_SELF);
        QElapsedTimer wall;
        wall.start();
        recording.startRecording(path, -1);
        done.wait(30000);
        const double seconds = wall.elapsed() / 1000.0;
        const double cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
        const Probed probed = ffprobe(path);
        state.SetIterationTime(seconds);
        state.counters["frames_pushed"] = recording.frameCount();
        state.counters["frames_written"] = probed.frames;
        state.counters["cpu_ms_per_frame"] = probed.frames ? cpu * 1000 / probed.frames : 0;
        state.counters["wall_s"] = seconds;
        state.counters["cpu_s"] = cpu;
        // Encoding work done per second of video, as a multiple of real time.
        state.counters["x_realtime_cpu"] = cpu > 0 ? (probed.frames / 30.0) / cpu : 0;
    }
}
BENCHMARK(BM_Record300FramesAt30Fps)
    ->Iterations(1)
    ->UseManualTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// The floor: the same encode from a file source, paced by the pipeline's
// clock at the frame rate the ring gives the recorder.
void BM_Floor_GstLaunchFromFiles(benchmark::State& state)
{
    QTemporaryDir dir;
    for (int i = 0; i < c_Distinct; ++i) {
        QFile file(dir.filePath(QString::asprintf("frame%02d.nv12", i)));
        file.open(QIODevice::WriteOnly);
        file.write(reinterpret_cast<const char*>(frames().frames[size_t(i)].data()), qint64(c_Nv12));
    }
    for (auto _ : state) {
        const QString out = dir.filePath("floor.mp4");
        const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
        QElapsedTimer wall;
        wall.start();
        const PeerRun run = runPeer("gst-launch-1.0",
                                    {"-q",
                                     "multifilesrc",
                                     "location=" + dir.filePath("frame%02d.nv12"),
                                     "index=0",
                                     "stop-index=29",
                                     "loop=true",
                                     QString("num-buffers=%1").arg(c_Frames),
                                     "!",
                                     "rawvideoparse",
                                     "width=1024",
                                     "height=768",
                                     "format=nv12",
                                     "framerate=30/1",
                                     "colorimetry=1:3:5:1",
                                     "!",
                                     "identity",
                                     "sync=true",
                                     "!",
                                     "videoconvert",
                                     "!",
                                     "x264enc",
                                     "speed-preset=superfast",
                                     "tune=zerolatency",
                                     QString("bitrate=%1").arg(g_RecorderBitrate),
                                     "key-int-max=30",
                                     "bframes=0",
                                     "qp-min=10",
                                     "qp-max=51",
                                     "!",
                                     "video/x-h264,stream-format=byte-stream,alignment=au,profile=high",
                                     "!",
                                     "h264parse",
                                     "!",
                                     "queue",
                                     "!",
                                     "mp4mux",
                                     "!",
                                     "filesink",
                                     "location=" + out},
                                    120000);
        const double seconds = wall.elapsed() / 1000.0;
        const double cpu = cpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
        const Probed probed = ffprobe(out);
        state.SetIterationTime(seconds);
        state.counters["exit"] = run.exitCode;
        state.counters["frames_written"] = probed.frames;
        state.counters["cpu_ms_per_frame"] = probed.frames ? cpu * 1000 / probed.frames : 0;
        state.counters["wall_s"] = seconds;
        state.counters["cpu_s"] = cpu;
        state.counters["x_realtime_wall"] = seconds > 0 ? (probed.frames / 30.0) / seconds : 0;
        state.counters["x_realtime_cpu"] = cpu > 0 ? (probed.frames / 30.0) / cpu : 0;
    }
}
BENCHMARK(BM_Floor_GstLaunchFromFiles)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A field of /proc/self/status in MiB (VmRSS, RssAnon).
double statusMiB(const char* field)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field)) + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

void BM_RecordingSoak(benchmark::State& state)
{
    frames();
    const int seconds = qEnvironmentVariableIsSet("QUELLMAR_SOAK_SECONDS")
        ? qEnvironmentVariableIntValue("QUELLMAR_SOAK_SECONDS")
        : 600;
    for (auto _ : state) {
        VarniskBench bench;
        bench.board.addDevice(std::make_shared<CompositorDevice>());
        auto chain = addImageChain(bench.board);
        bench.board.prepareRoot();
        auto* nv12 = bench.board.deviceAs<FrameBufferDevice>(quellmar::c_Nv12FrameBufferNode);
        auto* compositor = bench.board.deviceAs<CompositorDevice>(quellmar::c_YseltNode);
        std::unique_ptr<MultiFrameBufferCtrl> mfb(MultiFrameBufferCtrl::create(nullptr));
        Feeder feeder(*compositor, *nv12);
        Recording recording(mfb.get(), nullptr);
        recording.setRecordingLength(10);
        QSignalSpy done(&recording, &Recording::recordingDone);
        QElapsedTimer wall;
        wall.start();
        double rssMinute = 0;
        double anonMinute = 0;
        int clips = 0;
        while (wall.elapsed() < qint64(seconds) * 1000) {
            const QString path = bench.root.path() + QString("/soak%1.mp4").arg(clips % 2);
            QFile::remove(path);
            recording.startRecording(path, -1);
            done.wait(30000);
            ++clips;
            if (rssMinute == 0 && wall.elapsed() >= 60000) {
                rssMinute = statusMiB("VmRSS:");
                anonMinute = statusMiB("RssAnon:");
            }
        }
        const double rssEnd = statusMiB("VmRSS:");
        state.counters["clips"] = clips;
        state.counters["rss_1min_mib"] = rssMinute;
        state.counters["rss_end_mib"] = rssEnd;
        state.counters["anon_1min_mib"] = anonMinute;
        state.counters["anon_end_mib"] = statusMiB("RssAnon:");
        state.counters["rss_end_over_1min"] = rssMinute > 0 ? rssEnd / rssMinute : 0;
    }
}
BENCHMARK(BM_RecordingSoak)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    quellmar::boundMallocArenas();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The soak runs only when asked for by name.
    const std::string filter = benchmark::GetBenchmarkFilter();
    if (filter.empty() || filter == "." || filter == "all")
        benchmark::SetBenchmarkFilter("-BM_RecordingSoak");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
