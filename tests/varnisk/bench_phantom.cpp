// CPU per synthetic frame of the simulated image chain, against the 33.3 ms
// a frame may take at 30 frames per second, beside its floor: the copy of a
// finished frame into the cine and NV12 rings that every frame costs. Each
// shape in the processor's widest form and in the SSE2 one.
#include "simboard/ImageChain.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using quellmar::sim::ScanGeometry;
using quellmar::sim::SpecklePhantom;

constexpr double c_FrameBudgetSeconds = 1.0 / 30;

ScanGeometry geometry(bool sector)
{
    ScanGeometry g;
    g.valid = true;
    g.sector = sector;
    if (sector) {
        g.x = 112, g.y = 0, g.width = 800, g.height = 700;
        g.pixelsPerMmX = g.pixelsPerMmY = 6.0;
        g.apexX = 512, g.apexY = -120, g.skinRadius = 150, g.halfAngle = 30 * M_PI / 180;
    } else {
        g.x = 312, g.y = 60, g.width = 400, g.height = 600;
        g.pixelsPerMmX = g.pixelsPerMmY = 10.0;
    }
    return g;
}

// A grey table that keeps every level, and a frame to render into.
struct Canvas {
    Canvas()
    {
        for (int i = 0; i < 256; ++i)
            gray[i] = uint8_t(i);
    }
    uint8_t gray[256];
    std::vector<uint8_t> frame = std::vector<uint8_t>(SpecklePhantom::c_FrameBytes);
};

void BM_PhantomFrame(benchmark::State& state)
{
    const ScanGeometry g = geometry(state.range(0) != 0);
    SpecklePhantom phantom;
    // 1: as the processor allows (AVX2 where it has it); 0: the SSE2 form.
    phantom.setWide(state.range(1) != 0);
    Canvas canvas;
    double t = 0;
    for (auto _ : state) {
        phantom.render(g, canvas.gray, t, canvas.frame.data());
        benchmark::DoNotOptimize(canvas.frame.data());
        t += c_FrameBudgetSeconds;
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(std::string(state.range(0) ? "curved" : "linear") + (phantom.wide() ? ", wide" : ", narrow"));
}
BENCHMARK(BM_PhantomFrame)->Args({0, 1})->Args({1, 1})->Args({0, 0})->Args({1, 0})->Unit(benchmark::kMillisecond);

// The first frame of a format, the map of its geometry made with it, as
// the chain renders the first frame after the probe's scripts: each frame
// in a geometry other than the one before it.
void BM_PhantomFirstFrameOfFormat(benchmark::State& state)
{
    ScanGeometry formats[2] = {geometry(state.range(0) != 0), geometry(state.range(0) != 0)};
    formats[1].height -= 4;
    SpecklePhantom phantom;
    Canvas canvas;
    size_t format = 0;
    for (auto _ : state) {
        phantom.render(formats[format], canvas.gray, 0, canvas.frame.data());
        benchmark::DoNotOptimize(canvas.frame.data());
        format ^= 1;
    }
    state.SetLabel(state.range(0) ? "curved" : "linear");
}
BENCHMARK(BM_PhantomFirstFrameOfFormat)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The floor: one frame into a cine slot and the NV12 buffer.
void BM_FrameCopyFloor(benchmark::State& state)
{
    std::vector<uint8_t> frame(SpecklePhantom::c_FrameBytes, 77);
    std::vector<uint8_t> cine(4 * SpecklePhantom::c_FrameBytes);
    std::vector<uint8_t> nv12(SpecklePhantom::c_FrameBytes * 3 / 2);
    size_t slot = 0;
    for (auto _ : state) {
        std::memcpy(cine.data() + slot * frame.size(), frame.data(), frame.size());
        std::memcpy(nv12.data(), frame.data(), frame.size());
        std::memset(nv12.data() + frame.size(), 128, nv12.size() - frame.size());
        benchmark::DoNotOptimize(cine.data());
        slot = (slot + 1) % 4;
    }
}
BENCHMARK(BM_FrameCopyFloor)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
