#include "utilities/LuaSandbox.h"

#include "utilities/LuaPatternCost.h"

#include <lua.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace quellmar::lua {

namespace {

using Clock = std::chrono::steady_clock;

// The hook runs every 1000 instructions of a thread: cheap next to the
// 50 million of a bound, and a bound is overrun by at most that much per
// coroutine.
constexpr int c_HookEvery = 1000;

// The bound of the call in progress, reached from the hook through the
// registry (under the address of c_BoundKey) because every coroutine of the
// state shares it.
struct Bound {
    long long left;
    Clock::time_point deadline;
    long long instructions;
    int seconds;
    bool expired = false;
    bool outOfTime = false;
};
const char c_BoundKey = 0;

std::atomic<bool> g_StopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "requestStop runs in a signal handler");

Bound* boundOf(lua_State* L)
{
    lua_rawgetp(L, LUA_REGISTRYINDEX, &c_BoundKey);
    Bound* bound = static_cast<Bound*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return bound;
}

void countHook(lua_State* L, lua_Debug*)
{
    Bound* bound = boundOf(L);
    if (!bound)
        return; // a coroutine kept from a bounded call, resumed outside one
    if (g_StopRequested.load(std::memory_order_relaxed)) {
        lua_sethook(L, countHook, LUA_MASKCOUNT, 1);
        luaL_error(L, "the script was stopped: the application is ending");
    }
    if (!bound->expired) {
        bound->left -= lua_gethookcount(L);
        if (bound->left > 0 && Clock::now() < bound->deadline)
            return;
        bound->expired = true;
        bound->outOfTime = bound->left > 0;
    }
    // From here on every instruction of this thread fails: a pcall in the
    // script that caught the first error cannot go on looping.
    lua_sethook(L, countHook, LUA_MASKCOUNT, 1);
    if (bound->outOfTime)
        luaL_error(L, "the script was stopped: it ran longer than %d s", bound->seconds);
    luaL_error(L, "the script was stopped: it ran more than %I instructions",
               static_cast<lua_Integer>(bound->instructions));
}

// The memory bound of a state made by newState.
struct Allowance {
    size_t used;
    size_t limit;
};

void* limitedAlloc(void* ud, void* block, size_t oldSize, size_t newSize)
{
    auto* allowance = static_cast<Allowance*>(ud);
    const size_t old = block ? oldSize : 0; // without a block the size tells a type
    if (newSize == 0) {
        std::free(block);
        allowance->used -= old;
        return nullptr;
    }
    if (newSize > old && newSize - old > allowance->limit - allowance->used)
        return nullptr;
    void* grown = std::realloc(block, newSize);
    if (!grown)
        return nullptr;
    allowance->used = allowance->used - old + newSize;
    return grown;
}

int panic(lua_State* L)
{
    const char* message = lua_tostring(L, -1);
    std::fprintf(stderr, "Lua: error outside a protected call: %s\n", message ? message : "(not a text)");
    return 0;
}

// string.find, match, gmatch and gsub (upvalue 1: the library's function,
// upvalue 2: which one) once the matching has been counted.
int boundedPattern(lua_State* L)
{
    const auto call = static_cast<PatternCall>(lua_tointeger(L, lua_upvalueindex(2)));
    size_t subjectLength = 0;
    size_t patternLength = 0;
    const char* subject = luaL_checklstring(L, 1, &subjectLength);
    const char* pattern = luaL_checklstring(L, 2, &patternLength);
    const bool plain = call == PatternCall::Find && lua_toboolean(L, 4);
    if (!plain) {
        size_t start = 0;
        long long maxMatches = static_cast<long long>(subjectLength) + 1;
        if (call == PatternCall::Gsub) {
            if (lua_type(L, 4) == LUA_TNUMBER)
                maxMatches = static_cast<long long>(luaL_checkinteger(L, 4));
        } else {
            // A negative start counts from the end, as the library takes it.
            const lua_Integer init = luaL_optinteger(L, 3, 1);
            const auto length = static_cast<lua_Integer>(subjectLength);
            lua_Integer from = init > 0 ? init : init == 0 ? 1 : init < -length ? 1 : length + init + 1;
            start = static_cast<size_t>(from - 1);
        }
        if (!patternWithin(call, subject, subjectLength, pattern, patternLength, start, maxMatches, c_PatternSteps))
            return luaL_error(L, "the pattern takes too much work on a subject of %I bytes",
                              static_cast<lua_Integer>(subjectLength));
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

void boundPatterns(lua_State* L)
{
    lua_getglobal(L, LUA_STRLIBNAME);
    const struct {
        const char* name;
        PatternCall call;
    } functions[] = {{"find", PatternCall::Find},
                     {"match", PatternCall::Match},
                     {"gmatch", PatternCall::Gmatch},
                     {"gsub", PatternCall::Gsub}};
    for (const auto& function : functions) {
        lua_getfield(L, -1, function.name);
        lua_pushinteger(L, static_cast<lua_Integer>(function.call));
        lua_pushcclosure(L, guarded<boundedPattern>, 2);
        lua_setfield(L, -2, function.name);
    }
    lua_pop(L, 1);
}

// Calls the original function (the closure's upvalue) with its mode
// argument, at modeIndex, made "t": Lua source only, whatever mode the
// script asks for.
int callInTextMode(lua_State* L, int modeIndex)
{
    if (lua_gettop(L) < modeIndex)
        lua_settop(L, modeIndex);
    lua_pushliteral(L, "t");
    lua_replace(L, modeIndex);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

int sourceLoad(lua_State* L)
{
    return callInTextMode(L, 3);
}

// And a file name is required: without one Lua reads the standard input,
// where a call would wait outside any bound.
int sourceLoadfile(lua_State* L)
{
    luaL_checkstring(L, 1);
    return callInTextMode(L, 2);
}

int sourceDofile(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    lua_settop(L, 1);
    if (luaL_loadfilex(L, name, "t") != LUA_OK)
        return lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - 1;
}

// require's searcher for Lua files on package.path (upvalue: package).
int searchSource(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    lua_getfield(L, lua_upvalueindex(1), "searchpath");
    lua_pushvalue(L, 1);
    lua_getfield(L, lua_upvalueindex(1), "path");
    if (lua_type(L, -1) != LUA_TSTRING)
        return luaL_error(L, "'package.path' must be a string");
    lua_call(L, 2, 2);
    if (lua_isnil(L, -2))
        return 1; // where it looked, for require's message
    const char* file = lua_tostring(L, -2);
    if (luaL_loadfilex(L, file, "t") != LUA_OK)
        return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", name, file, lua_tostring(L, -1));
    lua_pushstring(L, file);
    return 2;
}

int writeStandardOutput(lua_State* L)
{
    const int count = lua_gettop(L);
    for (int i = 1; i <= count; ++i) {
        size_t length = 0;
        const char* text = luaL_checklstring(L, i, &length);
        std::fwrite(text, 1, length, stdout);
    }
    std::fflush(stdout);
    return 0;
}

void wrapGlobal(lua_State* L, const char* name, lua_CFunction wrapper)
{
    lua_getglobal(L, name);
    lua_pushcclosure(L, wrapper, 1);
    lua_setglobal(L, name);
}

// Sets t (at -1) as the global and the loaded module of that name.
void publish(lua_State* L, const char* name)
{
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
    lua_setglobal(L, name);
}

void restrictPackage(lua_State* L)
{
    lua_getglobal(L, LUA_LOADLIBNAME);
    const int package = lua_gettop(L);
    // Not from LUA_PATH or LUA_CPATH either: the owner names the path.
    lua_pushliteral(L, "");
    lua_setfield(L, package, "path");
    lua_pushliteral(L, "");
    lua_setfield(L, package, "cpath");
    lua_pushnil(L);
    lua_setfield(L, package, "loadlib");
    // package.preload, then Lua source on package.path; the two C module
    // searchers are gone.
    lua_createtable(L, 2, 0);
    lua_getfield(L, package, "searchers");
    lua_rawgeti(L, -1, 1);
    lua_rawseti(L, -3, 1);
    lua_pop(L, 1);
    lua_pushvalue(L, package);
    lua_pushcclosure(L, guarded<searchSource>, 1);
    lua_rawseti(L, -2, 2);
    lua_setfield(L, package, "searchers");
    lua_settop(L, package - 1);
}

} // namespace

namespace detail {

void keepMessage(char (&buffer)[256], const char* text) noexcept
{
    if (!text || !*text)
        text = "caught (...) exception";
    std::strncpy(buffer, text, sizeof buffer - 1);
    buffer[sizeof buffer - 1] = '\0';
}

int raiseCaught(lua_State* L, const char (&buffer)[256])
{
    lua_pushstring(L, buffer);
    return lua_error(L);
}

} // namespace detail

void openLibraries(lua_State* L, int extras)
{
    const luaL_Reg libraries[] = {{LUA_GNAME, luaopen_base},          {LUA_LOADLIBNAME, luaopen_package},
                                  {LUA_COLIBNAME, luaopen_coroutine}, {LUA_TABLIBNAME, luaopen_table},
                                  {LUA_STRLIBNAME, luaopen_string},   {LUA_MATHLIBNAME, luaopen_math},
                                  {LUA_UTF8LIBNAME, luaopen_utf8}};
    for (const luaL_Reg& library : libraries) {
        luaL_requiref(L, library.name, library.func, 1);
        lua_pop(L, 1);
    }
    boundPatterns(L);
    wrapGlobal(L, "load", guarded<sourceLoad>);
    wrapGlobal(L, "loadfile", guarded<sourceLoadfile>);
    lua_pushcfunction(L, guarded<sourceDofile>);
    lua_setglobal(L, "dofile");
    restrictPackage(L);

    if (extras & DebugInfo) {
        // The whole library is opened only to take two functions from it;
        // it is never registered, so require('debug') finds just the two.
        lua_pushcfunction(L, luaopen_debug);
        lua_call(L, 0, 1);
        lua_createtable(L, 0, 2);
        for (const char* name : {"getinfo", "traceback"}) {
            lua_getfield(L, -2, name);
            lua_setfield(L, -2, name);
        }
        publish(L, LUA_DBLIBNAME);
        lua_pop(L, 1);
    }
    if (extras & StandardOutputWrite) {
        lua_createtable(L, 0, 1);
        lua_pushcfunction(L, guarded<writeStandardOutput>);
        lua_setfield(L, -2, "write");
        publish(L, LUA_IOLIBNAME);
    }
}

lua_State* newState(size_t memoryBytes)
{
    auto* allowance = new Allowance{0, memoryBytes};
    lua_State* L = lua_newstate(limitedAlloc, allowance);
    if (!L) {
        delete allowance;
        return nullptr;
    }
    lua_atpanic(L, panic);
    return L;
}

void closeState(lua_State* L)
{
    if (!L)
        return;
    void* allowance = nullptr;
    const lua_Alloc alloc = lua_getallocf(L, &allowance);
    lua_close(L);
    if (alloc == limitedAlloc)
        delete static_cast<Allowance*>(allowance);
}

long long callTimeLeftUs(lua_State* L)
{
    const Bound* bound = boundOf(L);
    if (!bound)
        return -1;
    if (g_StopRequested.load(std::memory_order_relaxed) || bound->expired)
        return 0;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(bound->deadline - Clock::now()).count();
    return left > 0 ? static_cast<long long>(left) : 0;
}

void requestStop()
{
    g_StopRequested.store(true, std::memory_order_relaxed);
}

bool stopRequested()
{
    return g_StopRequested.load(std::memory_order_relaxed);
}

void clearStopRequest()
{
    g_StopRequested.store(false, std::memory_order_relaxed);
}

int protectedCall(lua_State* L, int arguments, int results, long long instructions, int seconds)
{
    Bound bound{instructions, Clock::now() + std::chrono::seconds(seconds), instructions, seconds};
    // A call made from inside a bounded one keeps the outer bound afterwards.
    lua_rawgetp(L, LUA_REGISTRYINDEX, &c_BoundKey);
    void* outer = lua_touserdata(L, -1);
    lua_pop(L, 1);
    const lua_Hook outerHook = lua_gethook(L);
    const int outerMask = lua_gethookmask(L);
    const int outerCount = lua_gethookcount(L);

    lua_pushlightuserdata(L, &bound);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &c_BoundKey);
    lua_sethook(L, countHook, LUA_MASKCOUNT, c_HookEvery);
    const int status = lua_pcall(L, arguments, results, 0);
    lua_sethook(L, outerHook, outerMask, outerCount);
    if (outer)
        lua_pushlightuserdata(L, outer);
    else
        lua_pushnil(L);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &c_BoundKey);
    return status;
}

} // namespace quellmar::lua
