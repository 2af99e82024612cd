// A probe script as the probe's Lua state runs it: the input is the
// script's source, run in a state made as the probe makes its own (the
// sandbox's libraries with debug.getinfo, the register library) under the
// bounded call, with small bounds so that a run is short. Whatever the
// script does, the call ends within its time bound (with some slack for a
// loaded machine), and a script that ran past a bound fails its call.
#include "probe/LuaVarniskLib.h"
#include "utilities/LuaSandbox.h"

#include <lua.hpp>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr long long c_Instructions = 200'000;
constexpr int c_Seconds = 1;
constexpr long long c_PatternSteps = 200'000;
constexpr size_t c_Memory = size_t(16) << 20;
// How long past its bound a call may take to notice it: one C call's work
// on what the memory bound lets a script hold (a string.rep, a plain find
// through it), under the sanitizers, on a loaded machine. A call that does
// not end runs into libFuzzer's -timeout instead.
constexpr std::chrono::milliseconds c_Slack{2000};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lua_State* L = quellmar::lua::newState(c_Memory);
    if (!L)
        std::abort();
    quellmar::lua::openLibraries(L, quellmar::lua::DebugInfo);
    luaL_requiref(L, "varnisk", luaopen_varnisk_lib, 1);
    lua_pop(L, 1);
    if (luaL_loadbufferx(L, reinterpret_cast<const char*>(data), size, "=fuzz", "t") == LUA_OK) {
        const auto start = std::chrono::steady_clock::now();
        (void)quellmar::lua::protectedCall(L, 0, 0, c_Instructions, c_Seconds, c_PatternSteps);
        const auto took = std::chrono::steady_clock::now() - start;
        if (took > std::chrono::seconds(c_Seconds) + c_Slack) {
            std::fprintf(stderr, "the call took %lld ms against a bound of %d s\n",
                         static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
                         c_Seconds);
            std::abort();
        }
    }
    quellmar::lua::closeState(L);
    return 0;
}
