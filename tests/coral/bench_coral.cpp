// The AI's per-frame costs: preparing the 384 x 384 view from the 768 x 768
// crop (point sampling and 2 x 2 box averaging) beside a plain copy of the
// same crop, one inference of each test model on Arm NN's CPU reference
// backend, and the frames the pregnancy model skips when the compositor
// writes 30 frames a second.
#include "CoralBench.h"

#include "coral/ArmNnBackend.h"
#include "coral/CoralFrameSource.h"
#include "coral/CoralInterpreters.h"
#include "coral/KelbryManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace {

using Method = CoralBaseInterpreter::DecimationMethod;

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
    CoralFrameSource::FrameView view = CoralFrameSource::makeView(384, 384, method);
    for (auto _ : state) {
        CoralFrameSource::prepareView(reinterpret_cast<const uint8_t*>(frame.constData()), view);
        benchmark::DoNotOptimize(view.output.data());
        benchmark::ClobberMemory();
    }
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

std::shared_ptr<EdgeTpuContext> cpuRef()
{
    static std::shared_ptr<EdgeTpuContext> context =
        std::make_shared<EdgeTpuContext>(std::make_shared<coral::ArmNnBackend>());
    return context;
}

template <typename T>
void infer(benchmark::State& state, const char* file)
{
    T interpreter(QStringLiteral(QUELLMAR_CORAL_MODEL_DIR "/") + file, cpuRef());
    if (!interpreter.loadModel() || !interpreter.buildInterpreter()) {
        state.SkipWithError("model does not build");
        return;
    }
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

void BM_InferEncoder(benchmark::State& state)
{
    infer<CoralEncoderInterpreter>(state, "qvm_768_fe_384_v2_2026-02-09_q_edgetpu.tflite");
}
BENCHMARK(BM_InferEncoder)->Unit(benchmark::kMicrosecond);

void BM_InferPregnancyHead(benchmark::State& state)
{
    infer<CoralDiagnosticInterpreter>(state, "qvm_192_192_bp_v2_2026-02-09_edgetpu.tflite");
}
BENCHMARK(BM_InferPregnancyHead)->Unit(benchmark::kMicrosecond);

void BM_InferAgeingDetector(benchmark::State& state)
{
    infer<CoralDetectorInterpreter>(state, "qvm_384_det_384_v17_2026-08-10_q_edgetpu.tflite");
}
BENCHMARK(BM_InferAgeingDetector)->Unit(benchmark::kMicrosecond);

void BM_InferAgeingEncoder(benchmark::State& state)
{
    infer<CoralEncoderInterpreter>(state, "qvm_384_fe_age_v2_2026-08-21_q_edgetpu.tflite");
}
BENCHMARK(BM_InferAgeingEncoder)->Unit(benchmark::kMicrosecond);

void BM_InferAgeingHead(benchmark::State& state)
{
    infer<AgingDiagnosticInterpreter>(state, "qvm_50_fa_v2_2026-08-21_q_edgetpu.tflite");
}
BENCHMARK(BM_InferAgeingHead)->Unit(benchmark::kMicrosecond);

// Two seconds of frames at 30 per second into the running pregnancy model,
// every frame encoded (the slowest path); the counters are the frames the
// detector ran on and those the cursor passed over.
void BM_SkippedAt30fps(benchmark::State& state)
{
    for (auto _ : state) {
        CoralBench bench;
        KelbryManager facade(&bench.rings, nullptr);
        int detected = 0;
        QObject::connect(&facade, &KelbryManager::aiResult, [&detected](const QVariant& v) {
            if (v.userType() == qMetaTypeId<CoralDetectorResult>())
                ++detected;
        });
        facade.loadModel(Quellmar::KelbryModel::BinaryPregnancy);
        while (facade.isModelInitializing() || !facade.getCurrentModel()->isRunning() ||
               facade.getCurrentModel()->isInitializing())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(50);
        QElapsedTimer clock;
        clock.start();
        const int frames = 60;
        for (int i = 0; i < frames; ++i) {
            bench.pushStripes({0, 250, 0, 0, 0});
            while (clock.elapsed() < (i + 1) * 1000 / 30)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        }
        QThread::msleep(100);
        QCoreApplication::processEvents();
        CoralManagerBase* manager = facade.getCurrentModel();
        manager->quit();
        manager->wait();
        QCoreApplication::processEvents();
        state.counters["frames"] = frames;
        state.counters["detected"] = detected;
        state.counters["skipped"] = manager->skippedFrames();
        facade.stopModel();
    }
}
BENCHMARK(BM_SkippedAt30fps)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
