// The AI's per-frame costs: preparing the 384 x 384 view from the 768 x 768
// crop (point sampling and 2 x 2 box averaging) beside a plain copy of the
// same crop, one inference of each test model on Arm NN's CPU reference
// backend beside a bare Arm NN invocation of the same file, the frames the
// pregnancy model skips when the compositor writes 30 frames a second, and
// the model thread's CPU and latency live and frozen beside a bare Arm NN
// loop that waits for the same frames.
//
// Run a case and its floor interleaved on a shared machine:
//     bench_coral --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true
#include "CoralBench.h"

#include "armnnbackend/ArmNnBackend.h"
#include "coral/CoralFrameSource.h"
#include "coral/CoralInterpreters.h"
#include "coral/KelbryManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <armnn/ArmNN.hpp>
#include <armnnTfLiteParser/ITfLiteParser.hpp>
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using Method = CoralBaseInterpreter::DecimationMethod;

// The bytes rise by 31/8 per position and wrap at 256, giving 0, 3, 7, 11 and so on, and one line
// further down (1024 bytes) the value is shifted by 128. Neighbours differ in both directions, so
// a 2 x 2 average has unequal inputs, and each run sees the same data.
QByteArray testFrame()
{
    QByteArray frame(CoralFrameSource::c_SconvFrameSize, '\0');
    for (int i = 0; i < frame.size(); ++i)
        frame[i] = char((i * 31) >> 3);
    return frame;
}

void prepare(benchmark::State& state, Method method)
{
    const QByteArray frame = testFrame();
    // Made once and reused by all iterations, so the loop times prepareView alone.
    CoralFrameSource::FrameView view = CoralFrameSource::makeView(384, 384, method);
    for (auto _ : state) {
        CoralFrameSource::prepareView(reinterpret_cast<const uint8_t*>(frame.constData()), view);
        // The result is not used afterwards; these two calls make the compiler treat the output as
        // read, so that it cannot drop the writes.
        benchmark::DoNotOptimize(view.output.data());
        benchmark::ClobberMemory();
    }
    // Counts the 589,824 source bytes of the crop, not the 384 x 384 output, so the rate compares
    // directly with that of BM_CopyCrop.
    state.SetBytesProcessed(int64_t(state.iterations()) * 768 * 768);
}

void BM_PrepareViewPoint(benchmark::State& state)
{
    prepare(state, Method::Point);
}
BENCHMARK(BM_PrepareViewPoint);

void BM_PrepareViewBox2x2(benchmark::State& state)
{
    prepare(state, Method::BoxAverage2x2);
}
BENCHMARK(BM_PrepareViewBox2x2);

// The floor: the 768 lines of the crop copied as they are.
void BM_CopyCrop(benchmark::State& state)
{
    const QByteArray frame = testFrame();
    QByteArray out(768 * 768, '\0');
    for (auto _ : state) {
        for (int y = 0; y < 768; ++y)
            std::memcpy(out.data() + y * 768, frame.constData() + y * 1024 + 128, 768);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 768 * 768);
}
BENCHMARK(BM_CopyCrop);

// One context for all the inference cases, built by the first call. That call comes from the setup
// of infer(), outside its timed loop.
std::shared_ptr<EdgeTpuContext> cpuRef()
{
    static std::shared_ptr<EdgeTpuContext> context =
        std::make_shared<EdgeTpuContext>(std::make_shared<coral::ArmNnBackend>());
    return context;
}

// The floor of an inference: the model file parsed, optimised for the CPU
// reference backend and run by Arm NN's own calls, nothing of ours between.
class BareArmNn {
public:
    // Does all the work that happens once per model, so that run() only executes. The order
    // matters: the bindings come from the parser, and the tensors need both the bindings and their
    // buffers.
    explicit BareArmNn(const std::string& file)
    {
        armnn::IRuntime::CreationOptions options;
        // The runtime looks for dynamic backends while it is being created, so the path has to be
        // in the options before Create().
        options.m_DynamicBackendsPath = coral::ArmNnBackend::defaultBackendPath().toStdString();
        m_Runtime = armnn::IRuntime::Create(options);
        std::ifstream in(file, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto parser = armnnTfLiteParser::ITfLiteParser::Create();
        armnn::INetworkPtr network = parser->CreateNetworkFromBinary(bytes);
        for (const std::string& name : parser->GetSubgraphInputTensorNames(0))
            m_Inputs.push_back(parser->GetNetworkInputBindingInfo(0, name));
        for (const std::string& name : parser->GetSubgraphOutputTensorNames(0))
            m_Outputs.push_back(parser->GetNetworkOutputBindingInfo(0, name));
        // The optimiser assigns layers only to the backends listed here. With CpuRef alone there
        // is no fallback to another one.
        armnn::IOptimizedNetworkPtr optimized =
            armnn::Optimize(*network, {armnn::Compute::CpuRef}, m_Runtime->GetDeviceSpec());
        std::string message;
        // Fills m_Id, which run() passes back to name the network, and takes over the optimised
        // network.
        m_Runtime->LoadNetwork(m_Id, std::move(optimized), message, armnn::INetworkProperties());
        for (const auto& binding : m_Inputs) {
            // Filled with 0x40, the same byte infer() feeds its interpreter, so both sides of a
            // pair run on equal input.
            m_InputData.emplace_back(binding.second.GetNumBytes(), 0x40);
            // The tensor keeps a bare pointer into the buffer. It stays valid when m_InputData
            // grows, because moving the inner vectors leaves their heap blocks where they are.
            m_InputTensors.emplace_back(binding.first, armnn::ConstTensor(binding.second, m_InputData.back().data()));
        }
        for (const auto& binding : m_Outputs) {
            m_OutputData.emplace_back(binding.second.GetNumBytes(), 0);
            m_OutputTensors.emplace_back(binding.first, armnn::Tensor(binding.second, m_OutputData.back().data()));
        }
    }
    // The buffer the first input tensor points to: what is written here is what the next run()
    // reads, with no copy between. It must not be written during a run().
    uint8_t* input() { return m_InputData.front().data(); }
    size_t inputBytes() const { return m_InputData.front().size(); }
    // Blocks until the outputs are written, so timing the call times the whole inference.
    bool run() { return m_Runtime->EnqueueWorkload(m_Id, m_InputTensors, m_OutputTensors) == armnn::Status::Success; }

private:
    // The pointer type has a function as its deleter and so no default constructor; it starts
    // empty with Destroy set, and the constructor fills it.
    armnn::IRuntimePtr m_Runtime{nullptr, &armnn::IRuntime::Destroy};
    armnn::NetworkId m_Id = 0;
    std::vector<armnnTfLiteParser::BindingPointInfo> m_Inputs;
    std::vector<armnnTfLiteParser::BindingPointInfo> m_Outputs;
    // The tensors below point into these buffers, so neither vector's elements may be resized once
    // the constructor has run.
    std::vector<std::vector<uint8_t>> m_InputData;
    std::vector<std::vector<uint8_t>> m_OutputData;
    armnn::InputTensors m_InputTensors;
    armnn::OutputTensors m_OutputTensors;
};

std::string modelFile(const char* file)
{
    return std::string(QUELLMAR_CORAL_MODEL_DIR "/") + file;
}

void bareInfer(benchmark::State& state, const char* file)
{
    // Parsing, optimising and loading happen here, before the loop, and stay out of the measured
    // time.
    BareArmNn bare(modelFile(file));
    for (auto _ : state)
        benchmark::DoNotOptimize(bare.run());
}

template <typename T>
void infer(benchmark::State& state, const char* file)
{
    T interpreter(QStringLiteral(QUELLMAR_CORAL_MODEL_DIR "/") + file, cpuRef());
    // The interpreter is built only if the model loaded. On failure the case is reported as an
    // error and must return before the loop, which may not run after SkipWithError.
    if (!interpreter.loadModel() || !interpreter.buildInterpreter()) {
        state.SkipWithError("model does not build");
        return;
    }
    // One byte longer than getInputBytes() and passed with its full length, so the size handed
    // over is strictly greater than the input the model reports.
    const QByteArray input(interpreter.getInputBytes() + 1, '\x40');
    for (auto _ : state)
        benchmark::DoNotOptimize(
            interpreter.invokeInterpreter(reinterpret_cast<const uint8_t*>(input.constData()), size_t(input.size())));
}

void BM_InferDetector(benchmark::State& state)
{
    infer<CoralDetectorInterpreter>(state, "qvm_768_det_384_v15_2026-02-09_q_edgetpu.tflite");
}
BENCHMARK(BM_InferDetector)->Unit(benchmark::kMicrosecond);

// The file must be the one BM_InferDetector uses: the difference between the two is the cost of
// the interpreter class only while both run the same model. The same holds for each pair below.
void BM_BareInferDetector(benchmark::State& state)
{
    bareInfer(state, "qvm_768_det_384_v15_2026-02-09_q_edgetpu.tflite");
}
BENCHMARK(BM_BareInferDetector)->Unit(benchmark::kMicrosecond);

void BM_InferEncoder(benchmark::State& state)
{
    infer<CoralEncoderInterpreter>(state, "qvm_768_fe_384_v2_2026-02-09_q_edgetpu.tflite");
}
BENCHMARK(BM_InferEncoder)->Unit(benchmark::kMicrosecond);

void BM_BareInferEncoder(benchmark::State& state)
{
    bareInfer(state, "qvm_768_fe_384_v2_2026-02-09_q_edgetpu.tflite");
}
BENCHMARK(BM_BareInferEncoder)->Unit(benchmark::kMicrosecond);

void BM_InferPregnancyHead(benchmark::State& state)
{
    infer<CoralDiagnosticInterpreter>(state, "qvm_192_192_bp_v2_2026-02-09_edgetpu.tflite");
}
BENCHMARK(BM_InferPregnancyHead)->Unit(benchmark::kMicrosecond);

void BM_BareInferPregnancyHead(benchmark::State& state)
{
    bareInfer(state, "qvm_192_192_bp_v2_2026-02-09_edgetpu.tflite");
}
BENCHMARK(BM_BareInferPregnancyHead)->Unit(benchmark::kMicrosecond);

// Uses the same interpreter class as BM_InferDetector, so the two cases differ only in the model
// file.
void BM_InferAgeingDetector(benchmark::State& state)
{
    infer<CoralDetectorInterpreter>(state, "qvm_384_det_384_v17_2026-08-10_q_edgetpu.tflite");
}
BENCHMARK(BM_InferAgeingDetector)->Unit(benchmark::kMicrosecond);

void BM_BareInferAgeingDetector(benchmark::State& state)
{
    bareInfer(state, "qvm_384_det_384_v17_2026-08-10_q_edgetpu.tflite");
}
BENCHMARK(BM_BareInferAgeingDetector)->Unit(benchmark::kMicrosecond);

void BM_InferAgeingEncoder(benchmark::State& state)
{
    infer<CoralEncoderInterpreter>(state, "qvm_384_fe_age_v2_2026-08-21_q_edgetpu.tflite");
}
BENCHMARK(BM_InferAgeingEncoder)->Unit(benchmark::kMicrosecond);

void BM_BareInferAgeingEncoder(benchmark::State& state)
{
    bareInfer(state, "qvm_384_fe_age_v2_2026-08-21_q_edgetpu.tflite");
}
BENCHMARK(BM_BareInferAgeingEncoder)->Unit(benchmark::kMicrosecond);

void BM_InferAgeingHead(benchmark::State& state)
{
    infer<AgingDiagnosticInterpreter>(state, "qvm_50_fa_v2_2026-08-21_q_edgetpu.tflite");
}
BENCHMARK(BM_InferAgeingHead)->Unit(benchmark::kMicrosecond);

void BM_BareInferAgeingHead(benchmark::State& state)
{
    bareInfer(state, "qvm_50_fa_v2_2026-08-21_q_edgetpu.tflite");
}
BENCHMARK(BM_BareInferAgeingHead)->Unit(benchmark::kMicrosecond);

// Two seconds of frames at 30 per second into the running pregnancy model,
// every frame encoded (the slowest path); the counters are the frames the
// detector ran on and those the cursor passed over.
void BM_SkippedAt30fps(benchmark::State& state)
{
    for (auto _ : state) {
        CoralBench bench;
        KelbryManager facade(&bench.rings, nullptr);
        // aiResult carries its result in a QVariant; only those holding a CoralDetectorResult are
        // counted.
        int detected = 0;
        QObject::connect(&facade, &KelbryManager::aiResult, [&detected](const QVariant& v) {
            if (v.userType() == qMetaTypeId<CoralDetectorResult>())
                ++detected;
        });
        facade.loadModel(Quellmar::KelbryModel::BinaryPregnancy);
        // The current model is asked only once isModelInitializing() is false, thanks to the short
        // circuit. Events are processed while waiting, for at most 10 ms a turn.
        while (facade.isModelInitializing() || !facade.getCurrentModel()->isRunning() ||
               facade.getCurrentModel()->isInitializing())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(50);
        QElapsedTimer clock;
        clock.start();
        const int frames = 60;
        for (int i = 0; i < frames; ++i) {
            // The second stripe alone is lit: frame columns 280 to 431, which are view columns 76
            // to 151.
            bench.pushStripes({0, 250, 0, 0, 0});
            // Deadlines are counted from the start, at 33, 66 and 100 ms, so rounding does not add
            // up and the 60th ends at 2000 ms. After a late frame the next wait is shorter.
            while (clock.elapsed() < (i + 1) * 1000 / 30)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        }
        QThread::msleep(100);
        QCoreApplication::processEvents();
        CoralManagerBase* manager = facade.getCurrentModel();
        // The thread is stopped and waited for before skippedFrames() is read, so the count is
        // final. The events processed after it deliver results still queued for this thread.
        manager->quit();
        manager->wait();
        QCoreApplication::processEvents();
        state.counters["frames"] = frames;
        state.counters["detected"] = detected;
        state.counters["skipped"] = manager->skippedFrames();
        // Comes last, because manager is a pointer obtained from the facade and is used up to
        // here.
        facade.stopModel();
    }
}
// One iteration already lasts over two seconds, most of it waiting, hence wall time; the CPU time
// covers all threads of the process, not just the one running the loop.
BENCHMARK(BM_SkippedAt30fps)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// CPU time summed over all threads of the process, so a difference of two readings includes the
// GUI thread and the simulated board as well as the model thread.
int64_t processCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

constexpr int c_LiveFrames = 60;
constexpr int c_FrozenMs = 2000;

// The counters of a live and a frozen phase: CPU per frame and latency
// (frame written to its detector result) while 60 background frames come at
// 30 a second, then the CPU per wall second over 2 s frozen.
void setCounters(benchmark::State& state, int64_t liveCpuNs, int64_t latencyNs, int detected, int64_t frozenCpuNs)
{
    state.counters["detected"] = detected;
    // With 60 results and 600,000,000 ns of CPU this gives 10 ms a frame. Without results the
    // counters are 0 instead of a division by zero.
    state.counters["cpu_per_frame_ms"] = detected > 0 ? double(liveCpuNs) / detected / 1e6 : 0.0;
    state.counters["latency_ms"] = detected > 0 ? double(latencyNs) / detected / 1e6 : 0.0;
    // A share of one core: 20,000,000 ns over the 2 s gives 0.01. The product is formed in double,
    // as 2,000,000,000 and larger would soon exceed an int.
    state.counters["frozen_cpu_per_s"] = double(frozenCpuNs) / (c_FrozenMs * 1e6);
}

// The GUI thread's events for ms, sleeping while there are none.
void idleFor(int ms)
{
    QEventLoop loop;
    // A precise timer, since Qt's default coarse one may be off by 5 percent. Blocking in exec()
    // uses almost no CPU, which matters because the callers measure the CPU of the whole process.
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Frames pushed every 33 ms, the events of the GUI thread run between them.
template <typename Push>
void pushAt30fps(Push push)
{
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < c_LiveFrames; ++i) {
        push();
        // If the first push returns at 5 ms, this waits 28 ms. A push that is already late gives a
        // negative rest, which becomes 0: events are still run, but no time is lost.
        idleFor(int(qMax<qint64>(0, (i + 1) * 1000 / 30 - clock.elapsed())));
    }
}

void BM_ModelThreadLiveAndFrozen(benchmark::State& state)
{
    for (auto _ : state) {
        CoralBench bench;
        KelbryManager facade(&bench.rings, nullptr);
        QElapsedTimer sinceStart;
        sinceStart.start();
        // Time of the latest push only; each result's latency is counted from it.
        int64_t pushedNs = 0;
        int64_t latencyNs = 0;
        int detected = 0;
        QObject::connect(&facade, &KelbryManager::aiResult, [&](const QVariant& v) {
            if (v.userType() != qMetaTypeId<CoralDetectorResult>())
                return;
            ++detected;
            latencyNs += sinceStart.nsecsElapsed() - pushedNs;
        });
        facade.loadModel(Quellmar::KelbryModel::BinaryPregnancy);
        while (facade.isModelInitializing() || !facade.getCurrentModel()->isRunning() ||
               facade.getCurrentModel()->isInitializing())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        facade.handleScanStateChanged(CoralManagerBase::Run);
        // Lets the model settle after the change of state; the sums are then cleared and the CPU
        // clock read, so that loading and warming up are not counted.
        idleFor(100);
        detected = 0;
        latencyNs = 0;
        const int64_t liveStart = processCpuNs();
        pushAt30fps([&] {
            // Read before the frame is painted, so the latency includes building the stripes and
            // pushing them.
            pushedNs = sinceStart.nsecsElapsed();
            bench.pushStripes({250, 0, 0, 0, 0});
        });
        // Gives the last frame time to be detected and its result delivered; its CPU belongs to
        // the live phase.
        idleFor(100);
        const int64_t liveCpu = processCpuNs() - liveStart;
        facade.handleScanStateChanged(CoralManagerBase::Freeze);
        const int64_t frozenStart = processCpuNs();
        idleFor(c_FrozenMs);
        const int64_t frozenCpu = processCpuNs() - frozenStart;
        setCounters(state, liveCpu, latencyNs, detected, frozenCpu);
        facade.stopModel();
    }
}
BENCHMARK(BM_ModelThreadLiveAndFrozen)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: a thread of its own that sleeps until a frame is written,
// point-samples the detector's 384 x 384 view out of it and runs the
// detector through bare Arm NN; the same frames at the same rate into the
// same simulated board, frozen the same 2 s.
void BM_BareArmNnLoopLiveAndFrozen(benchmark::State& state)
{
    for (auto _ : state) {
        // Nothing reads this board here, but pushing into it costs the same CPU as in
        // BM_ModelThreadLiveAndFrozen, which keeps the two comparable.
        CoralBench bench;
        BareArmNn detector(modelFile("qvm_768_det_384_v15_2026-02-09_q_edgetpu.tflite"));
        QByteArray frame(CoralFrameSource::c_SconvFrameSize, '\0');
        std::mutex mutex; // guards frame, fresh, stop and the two sums
        std::condition_variable wake;
        bool fresh = false;
        bool stop = false;
        QElapsedTimer sinceStart;
        sinceStart.start();
        int64_t pushedNs = 0;
        int64_t latencyNs = 0;
        int detected = 0;
        std::thread loop([&] {
            std::unique_lock<std::mutex> lock(mutex);
            for (;;) {
                // The condition is checked before sleeping and after each wake-up, so a frame set
                // while the detector ran is not missed and a spurious wake-up does nothing.
                wake.wait(lock, [&] { return fresh || stop; });
                if (stop)
                    return;
                // A single flag, not a queue: frames that arrive during an inference replace one
                // another, and the next round takes the newest.
                fresh = false;
                uint8_t* in = detector.input();
                for (int y = 0; y < 384; ++y)
                    for (int x = 0; x < 384; ++x)
                        in[y * 384 + x] = uint8_t(frame.at((2 * y) * 1024 + 128 + 2 * x));
                // Released for the inference so that a push does not have to wait for it; run()
                // touches only the detector's own buffers. The lock is taken again before the sums
                // are changed.
                lock.unlock();
                detector.run();
                lock.lock();
                ++detected;
                latencyNs += sinceStart.nsecsElapsed() - pushedNs;
            }
        });
        QByteArray stripes(CoralFrameSource::c_SconvFrameSize, '\0');
        // The same picture as pushStripes({250, 0, 0, 0, 0}), columns 128 to 279 of every line,
        // painted in advance so that a push only copies it.
        for (int y = 0; y < 768; ++y)
            std::memset(stripes.data() + y * 1024 + 128, 250, 152);
        idleFor(100);
        const int64_t liveStart = processCpuNs();
        pushAt30fps([&] {
            bench.pushStripes({250, 0, 0, 0, 0});
            const std::lock_guard<std::mutex> lock(mutex);
            std::memcpy(frame.data(), stripes.constData(), size_t(stripes.size()));
            // Set together with the frame under the lock, once the copy is done, so the latency
            // starts when the thread can first take the frame.
            pushedNs = sinceStart.nsecsElapsed();
            fresh = true;
            wake.notify_one();
        });
        idleFor(100);
        const int64_t liveCpu = processCpuNs() - liveStart;
        // No state change is needed to freeze this loop: without new frames the thread stays
        // asleep in wait().
        const int64_t frozenStart = processCpuNs();
        idleFor(c_FrozenMs);
        const int64_t frozenCpu = processCpuNs() - frozenStart;
        {
            // Setting stop under the lock keeps the thread from missing the wake-up between its
            // check and its sleep. The block ends before join(), which would otherwise wait for a
            // thread that needs this lock.
            const std::lock_guard<std::mutex> lock(mutex);
            stop = true;
            wake.notify_one();
        }
        // After the join the sums can be read without the lock, and the locals the thread refers
        // to may go out of scope.
        loop.join();
        setCounters(state, liveCpu, latencyNs, detected, frozenCpu);
    }
}
BENCHMARK(BM_BareArmNnLoopLiveAndFrozen)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Has to exist while the benchmarks run, since their event loops and timers depend on it.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
