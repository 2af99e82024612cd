// The probe on the simulated board: from attachCurrentProbe to the first
// formatChanged (the generated chunk, AttachProbe, ApplyFormat, the format
// interrupt through SIGUSR1 and the scan converter); and the register
// library's plrd and plwr, each a whole open-map-access-unmap-close, beside
// their floors: the same call from Lua reading the register through the
// same seam on a mapping held open, and that read alone.
#include "ProbeBench.h"

#include "probe/LuaVarniskLib.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <memory>

namespace {

constexpr uint32_t c_Register = 0x104000; // beam-former synthesis table, plain memory

ProbeBench* g_Bench = nullptr;

void BM_AttachToFirstFormat(benchmark::State& state)
{
    Probe* probe = g_Bench->probe();
    QSignalSpy formats(probe, &Probe::formatChanged);
    for (auto _ : state) {
        const int before = formats.count();
        if (probe->attachCurrentProbe(QRect(0, 0, 1024, 768)) != 0) {
            state.SkipWithError("attach failed");
            break;
        }
        QElapsedTimer timer;
        timer.start();
        while (formats.count() == before && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (formats.count() == before) {
            state.SkipWithError("no format within 5 s");
            break;
        }
        state.PauseTiming();
        probe->detachProbe();
        g_Bench->capture.clear();
        state.ResumeTiming();
    }
}

struct LuaState {
    LuaState()
        : L(luaL_newstate())
    {
        luaL_openlibs(L);
        luaL_requiref(L, "varnisk", luaopen_varnisk_lib, 1);
        lua_pop(L, 1);
        luaL_dostring(L, "function rd(a) return varnisk.plrd(a) end function wr(a, v) varnisk.plwr(a, v) end");
    }
    ~LuaState() { lua_close(L); }
    lua_State* L;
};

void BM_LuaPlrd(benchmark::State& state)
{
    LuaState lua;
    for (auto _ : state) {
        lua_getglobal(lua.L, "rd");
        lua_pushinteger(lua.L, c_Register);
        if (lua_pcall(lua.L, 1, 1, 0) != LUA_OK) {
            state.SkipWithError(lua_tostring(lua.L, -1));
            break;
        }
        benchmark::DoNotOptimize(lua_tointeger(lua.L, -1));
        lua_pop(lua.L, 1);
    }
}

void BM_LuaPlwr(benchmark::State& state)
{
    LuaState lua;
    lua_Integer value = 0;
    for (auto _ : state) {
        lua_getglobal(lua.L, "wr");
        lua_pushinteger(lua.L, c_Register);
        lua_pushinteger(lua.L, ++value);
        if (lua_pcall(lua.L, 2, 0, 0) != LUA_OK) {
            state.SkipWithError(lua_tostring(lua.L, -1));
            break;
        }
    }
}

// The floor: the same word through the same seam (device I/O and the
// register bus), on a mapping made once.
void BM_RegisterReadFloor(benchmark::State& state)
{
    quellmar::DeviceIo& io = quellmar::deviceIo();
    const int fd = io.open(quellmar::c_VarniskPlNode, O_RDWR);
    void* base = io.mmap(nullptr, c_VarniskSpaceBytes, PROT_READ, MAP_SHARED, fd, 0);
    volatile uint8_t* word = static_cast<volatile uint8_t*>(base) + c_Register;
    for (auto _ : state)
        benchmark::DoNotOptimize(quellmar::regRead32(word));
    io.munmap(base, c_VarniskSpaceBytes);
    io.close(fd);
}

// The Lua floor: the same call from Lua (a Lua function calling a C
// function with the address) reading the same word through the same seam on
// a mapping made once, so that plrd's ratio is its open-map-unmap-close.
int heldRead(lua_State* L)
{
    auto* base = static_cast<volatile uint8_t*>(lua_touserdata(L, lua_upvalueindex(1)));
    const lua_Integer address = luaL_checkinteger(L, 1);
    lua_pushinteger(L, lua_Integer(quellmar::regRead32(base + address)));
    return 1;
}

void BM_LuaRegisterReadFloor(benchmark::State& state)
{
    quellmar::DeviceIo& io = quellmar::deviceIo();
    const int fd = io.open(quellmar::c_VarniskPlNode, O_RDWR);
    void* base = io.mmap(nullptr, c_VarniskSpaceBytes, PROT_READ, MAP_SHARED, fd, 0);
    LuaState lua;
    lua_pushlightuserdata(lua.L, base);
    lua_pushcclosure(lua.L, heldRead, 1);
    lua_setglobal(lua.L, "heldrd");
    luaL_dostring(lua.L, "function frd(a) return heldrd(a) end");
    for (auto _ : state) {
        lua_getglobal(lua.L, "frd");
        lua_pushinteger(lua.L, c_Register);
        if (lua_pcall(lua.L, 1, 1, 0) != LUA_OK) {
            state.SkipWithError(lua_tostring(lua.L, -1));
            break;
        }
        benchmark::DoNotOptimize(lua_tointeger(lua.L, -1));
        lua_pop(lua.L, 1);
    }
    io.munmap(base, c_VarniskSpaceBytes);
    io.close(fd);
}

BENCHMARK(BM_AttachToFirstFormat)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_LuaPlrd)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LuaPlwr)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LuaRegisterReadFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RegisterReadFloor)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    auto bench = std::make_unique<ProbeBench>();
    g_Bench = bench.get();
    benchmark::RunSpecifiedBenchmarks();
    g_Bench = nullptr;
    bench.reset();
    benchmark::Shutdown();
    return 0;
}
