#include "utilities/LuaSandbox.h"

#include "utilities/LuaPatterns.h"

#include <lua.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <unordered_set>

namespace quellmar::lua {

namespace {

using Clock = std::chrono::steady_clock;

// The hook runs every 1000 instructions of a thread: cheap next to the
// 50 million of a bound, and a bound is overrun by at most that much per
// coroutine.
constexpr int c_HookEvery = 1000;
// A string from this length on is a long one to the count hook's period.
constexpr size_t c_LongString = size_t(128) << 10;

// The bound of the call in progress, reached from the hook through the
// registry (under the address of c_BoundKey) because every coroutine of the
// state shares it.
struct Bound {
    long long left;
    Clock::time_point deadline;
    long long instructions;
    int seconds;
    // The steps of pattern matching of the call (utilities/LuaPatterns.h).
    long long patternSteps;
    long long patternStepsLeft;
    bool expired = false;
    bool outOfTime = false;
    bool outOfSteps = false;
    // Work charged by library functions since the clock was last read.
    long long sinceClock = 0;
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

// The error of a bound that is spent (or of a stop), as a Lua error.
int boundError(lua_State* L, const Bound* bound)
{
    if (g_StopRequested.load(std::memory_order_relaxed))
        return luaL_error(L, "the script was stopped: the application is ending");
    if (bound && bound->outOfTime)
        return luaL_error(L, "the script was stopped: it ran longer than %d s", bound->seconds);
    if (!bound || bound->outOfSteps)
        return luaL_error(L, "the script was stopped: its patterns took more than %I steps of matching",
                          static_cast<lua_Integer>(bound ? bound->patternSteps : c_PatternSteps));
    return luaL_error(L, "the script was stopped: it ran more than %I instructions",
                      static_cast<lua_Integer>(bound->instructions));
}

void paceHook(lua_State* L);

void countHook(lua_State* L, lua_Debug*)
{
    Bound* bound = boundOf(L);
    if (!bound)
        return; // a coroutine kept from a bounded call, resumed outside one
    if (g_StopRequested.load(std::memory_order_relaxed)) {
        lua_sethook(L, countHook, LUA_MASKCOUNT, 1);
        boundError(L, bound);
    }
    if (!bound->expired) {
        bound->left -= lua_gethookcount(L);
        if (bound->left > 0 && Clock::now() < bound->deadline) {
            paceHook(L);
            return;
        }
        bound->expired = true;
        bound->outOfTime = bound->left > 0;
    }
    // From here on every instruction of this thread fails: a pcall in the
    // script that caught the first error cannot go on looping.
    lua_sethook(L, countHook, LUA_MASKCOUNT, 1);
    boundError(L, bound);
}

// The work of one library call, as instructions: the count hook sees a C
// function as the one instruction that calls it, so a table.sort of two
// million numbers, a table.move over 1e15 indices or a string.upper of
// 20 MB would pass as one instruction each and a loop of them would read
// the clock only every thousand such calls. Each of those functions charges
// what it does here instead: an element moved, a comparison, or 16 bytes
// read or built count as one instruction (about what the VM does in that
// time), and the clock is read every c_ClockEvery of them.
constexpr long long c_BytesPerInstruction = 16;
constexpr long long c_ClockEvery = 1 << 14;

// Spends units of the bound; false once it is spent (and from then on).
bool spendWork(Bound* bound, long long units)
{
    if (g_StopRequested.load(std::memory_order_relaxed) || bound->expired)
        return false;
    if (units >= bound->left) {
        bound->expired = true;
        return false;
    }
    bound->left -= units;
    bound->sinceClock += units;
    if (bound->sinceClock < c_ClockEvery)
        return true;
    bound->sinceClock = 0;
    if (Clock::now() < bound->deadline)
        return true;
    bound->expired = true;
    bound->outOfTime = true;
    return false;
}

// Charges units of work to the bounded call in progress on L (nothing
// outside one) and raises the bound's error once it is spent; every later
// instruction of the thread fails too, as after the count hook's error.
void chargeWork(lua_State* L, long long units)
{
    Bound* bound = boundOf(L);
    if (!bound)
        return;
    if (spendWork(bound, units)) {
        // What was charged may have built a long string.
        paceHook(L);
        return;
    }
    lua_sethook(L, countHook, LUA_MASKCOUNT, 1);
    boundError(L, bound);
}

long long bytesAsInstructions(size_t bytes)
{
    return static_cast<long long>(bytes / c_BytesPerInstruction);
}

// The memory bound of a state made by newState, and the strings of it
// long enough that one instruction on them does much (see hookPeriod).
struct Allowance {
    size_t used;
    size_t limit;
    std::unordered_set<void*> longStrings;
    size_t longStringBytes = 0;
};

void* limitedAlloc(void* ud, void* block, size_t oldSize, size_t newSize)
{
    auto* allowance = static_cast<Allowance*>(ud);
    const size_t old = block ? oldSize : 0; // without a block the size tells a type
    // Lua never resizes a string: a long block that goes or changes is no
    // string from then on.
    if (old >= c_LongString && allowance->longStrings.erase(block) != 0)
        allowance->longStringBytes -= old;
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
    if (!block && oldSize == LUA_TSTRING && newSize >= c_LongString) {
        try {
            allowance->longStrings.insert(grown);
        } catch (...) {
            std::free(grown);
            return nullptr;
        }
        allowance->longStringBytes += newSize;
    }
    allowance->used = allowance->used - old + newSize;
    return grown;
}

// The count hook's period on L: every c_HookEvery instructions, fewer while
// long strings live. One instruction on a string works through all of it
// out of the count's sight: `..` copies it, a table hashes it as a new key,
// `<` compares it, arithmetic reads it as a numeral. A loop of `t[s .. i]`
// on a 28 MB s does some 30 ms a step, and ran for seconds between two
// hooks. The period shrinks with the bytes of long strings alive, so that
// the instructions between two hooks reach at most c_HookEvery times
// c_LongString bytes of them (128 MiB, a fraction of a second): one hook
// every 4 instructions with 28 MB alive, every instruction past 128 MB.
int hookPeriod(lua_State* L)
{
    void* ud = nullptr;
    if (lua_getallocf(L, &ud) != limitedAlloc)
        return c_HookEvery;
    const size_t bytes = static_cast<const Allowance*>(ud)->longStringBytes;
    if (bytes <= c_LongString)
        return c_HookEvery;
    return static_cast<int>(std::max<size_t>(1, size_t(c_HookEvery) * c_LongString / bytes));
}

// Sets L's count hook to the period its long strings ask, within a bound
// not yet spent.
void paceHook(lua_State* L)
{
    const int period = hookPeriod(L);
    if (lua_gethook(L) == countHook && lua_gethookcount(L) != period)
        lua_sethook(L, countHook, LUA_MASKCOUNT, period);
}

int panic(lua_State* L)
{
    const char* message = lua_tostring(L, -1);
    std::fprintf(stderr, "Lua: error outside a protected call: %s\n", message ? message : "(not a text)");
    return 0;
}

// string.find, match, gmatch and gsub, as the string library has them, on
// the matcher of utilities/LuaPatterns.h: its steps are charged to the
// bounded call in progress (its pattern steps and its time, checked every
// few thousand steps inside a call, and a stop request), or, outside one,
// to c_PatternSteps per call. A spent bound fails the call and, as for
// instructions, everything the script does after it.
struct PatternCharge {
    Bound* bound;
    long long left; // outside a bounded call
};

bool chargePatternSteps(void* context, long long steps)
{
    auto* charge = static_cast<PatternCharge*>(context);
    if (g_StopRequested.load(std::memory_order_relaxed))
        return false;
    Bound* bound = charge->bound;
    if (!bound) {
        charge->left -= steps;
        return charge->left > 0;
    }
    if (bound->expired)
        return false;
    bound->patternStepsLeft -= steps;
    if (bound->patternStepsLeft > 0 && Clock::now() < bound->deadline)
        return true;
    bound->expired = true;
    bound->outOfTime = bound->patternStepsLeft > 0;
    bound->outOfSteps = !bound->outOfTime;
    return false;
}

struct PatternCall {
    explicit PatternCall(lua_State* L)
        : charge{boundOf(L), c_PatternSteps}
    {
    }
    PatternBudget budget() { return {chargePatternSteps, &charge}; }
    PatternCharge charge;
};

// The end of a call whose matching did not end: its error.
int patternFailure(lua_State* L, const PatternMatcher& matcher, const PatternCall& call)
{
    if (matcher.error())
        return luaL_error(L, "%s", matcher.error());
    if (call.charge.bound && call.charge.bound->expired)
        lua_sethook(L, countHook, LUA_MASKCOUNT, 1);
    return boundError(L, call.charge.bound);
}

// A start position as the library takes it: 1-based, negative from the
// end, 0 as 1; the result 0-based, past the end when the start is.
size_t startOf(lua_State* L, int arg, size_t length)
{
    const lua_Integer pos = luaL_optinteger(L, arg, 1);
    if (pos > 0)
        return static_cast<size_t>(pos) - 1;
    if (pos == 0 || pos < -static_cast<lua_Integer>(length))
        return 0;
    return length + static_cast<size_t>(pos);
}

bool hasSpecials(const char* pattern, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        if (std::strchr("^$*+?.([%-", pattern[i]) && pattern[i] != '\0')
            return true;
    return false;
}

// Capture i of a match of [start, end) of the subject; index 0 stands for
// the whole match when the pattern has no captures.
void pushCapture(lua_State* L, const PatternMatcher& matcher, const char* subject, int i, size_t start, size_t end)
{
    if (i >= matcher.captureCount()) {
        if (i != 0)
            luaL_error(L, "invalid capture index %%%d", i + 1);
        lua_pushlstring(L, subject + start, end - start);
        return;
    }
    const PatternMatcher::Capture& capture = matcher.capture(i);
    if (capture.length == PatternMatcher::c_Unfinished)
        luaL_error(L, "unfinished capture");
    else if (capture.length == PatternMatcher::c_Position)
        lua_pushinteger(L, static_cast<lua_Integer>(capture.start) + 1);
    else
        lua_pushlstring(L, subject + capture.start, static_cast<size_t>(capture.length));
}

int pushCaptures(lua_State* L, const PatternMatcher& matcher, const char* subject, size_t start, size_t end, bool whole)
{
    const int count = matcher.captureCount() == 0 && whole ? 1 : matcher.captureCount();
    luaL_checkstack(L, count, "too many captures");
    for (int i = 0; i < count; ++i)
        pushCapture(L, matcher, subject, i, start, end);
    return count;
}

int findOrMatch(lua_State* L, bool find)
{
    size_t length = 0;
    size_t patternLength = 0;
    const char* subject = luaL_checklstring(L, 1, &length);
    const char* pattern = luaL_checklstring(L, 2, &patternLength);
    size_t at = startOf(L, 3, length);
    if (at > length) {
        luaL_pushfail(L);
        return 1;
    }
    PatternCall call(L);
    PatternMatcher matcher(subject, length, pattern, patternLength, call.budget());
    if (find && (lua_toboolean(L, 4) || !hasSpecials(pattern, patternLength))) {
        size_t found = 0;
        const MatchResult result = matcher.plainFind(at, &found);
        if (result == MatchResult::Stopped || !matcher.finish())
            return patternFailure(L, matcher, call);
        if (result != MatchResult::Matched) {
            luaL_pushfail(L);
            return 1;
        }
        lua_pushinteger(L, static_cast<lua_Integer>(found) + 1);
        lua_pushinteger(L, static_cast<lua_Integer>(found + patternLength));
        return 2;
    }
    const bool anchored = patternLength > 0 && pattern[0] == '^';
    do {
        size_t end = 0;
        const MatchResult result = matcher.matchAt(at, anchored ? 1 : 0, &end);
        if (result == MatchResult::Malformed || result == MatchResult::Stopped)
            return patternFailure(L, matcher, call);
        if (result == MatchResult::Matched) {
            if (!matcher.finish())
                return patternFailure(L, matcher, call);
            if (!find)
                return pushCaptures(L, matcher, subject, at, end, true);
            lua_pushinteger(L, static_cast<lua_Integer>(at) + 1);
            lua_pushinteger(L, static_cast<lua_Integer>(end));
            return pushCaptures(L, matcher, subject, at, end, false) + 2;
        }
    } while (at++ < length && !anchored);
    if (!matcher.finish())
        return patternFailure(L, matcher, call);
    luaL_pushfail(L);
    return 1;
}

int patternFind(lua_State* L)
{
    return findOrMatch(L, true);
}

int patternMatch(lua_State* L)
{
    return findOrMatch(L, false);
}

// The iterator's place: where the next match is tried, and the end of the
// last one (an empty match there is not taken again).
struct GmatchState {
    size_t at;
    size_t lastMatch;
    bool matched;
};

int gmatchStep(lua_State* L)
{
    size_t length = 0;
    size_t patternLength = 0;
    const char* subject = lua_tolstring(L, lua_upvalueindex(1), &length);
    const char* pattern = lua_tolstring(L, lua_upvalueindex(2), &patternLength);
    auto* state = static_cast<GmatchState*>(lua_touserdata(L, lua_upvalueindex(3)));
    PatternCall call(L);
    PatternMatcher matcher(subject, length, pattern, patternLength, call.budget());
    for (size_t at = state->at; at <= length; ++at) {
        size_t end = 0;
        const MatchResult result = matcher.matchAt(at, 0, &end);
        if (result == MatchResult::Malformed || result == MatchResult::Stopped)
            return patternFailure(L, matcher, call);
        if (result == MatchResult::Matched && !(state->matched && end == state->lastMatch)) {
            if (!matcher.finish())
                return patternFailure(L, matcher, call);
            state->at = state->lastMatch = end;
            state->matched = true;
            return pushCaptures(L, matcher, subject, at, end, true);
        }
    }
    if (!matcher.finish())
        return patternFailure(L, matcher, call);
    state->at = length + 1;
    return 0;
}

// A caret is no anchor here: it would stop the iteration.
int patternGmatch(lua_State* L)
{
    size_t length = 0;
    luaL_checklstring(L, 1, &length);
    luaL_checkstring(L, 2);
    size_t at = startOf(L, 3, length);
    if (at > length)
        at = length + 1;
    lua_settop(L, 2);
    auto* state = static_cast<GmatchState*>(lua_newuserdatauv(L, sizeof(GmatchState), 0));
    *state = {at, 0, false};
    lua_pushcclosure(L, guarded<gmatchStep>, 3);
    return 1;
}

// The replacement string with its %0 to %9 and %%.
void addReplacement(lua_State* L, luaL_Buffer* b, PatternMatcher& matcher, const char* subject, size_t start,
                    size_t end)
{
    size_t length = 0;
    const char* text = lua_tolstring(L, 3, &length);
    const char* stop = text + length;
    for (const char* p = text; p < stop;) {
        const char* escape = static_cast<const char*>(std::memchr(p, '%', size_t(stop - p)));
        if (!escape) {
            luaL_addlstring(b, p, size_t(stop - p));
            matcher.spend(stop - p);
            break;
        }
        luaL_addlstring(b, p, size_t(escape - p));
        matcher.spend(escape - p + 1);
        const char c = escape + 1 < stop ? escape[1] : '\0';
        if (c == '%') {
            luaL_addchar(b, '%');
        } else if (c == '0') {
            luaL_addlstring(b, subject + start, end - start);
            matcher.spend(static_cast<long long>(end - start));
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            pushCapture(L, matcher, subject, c - '1', start, end);
            size_t added = 0;
            lua_tolstring(L, -1, &added);
            matcher.spend(static_cast<long long>(added));
            luaL_addvalue(b);
        } else {
            luaL_error(L, "invalid use of '%c' in replacement string", '%');
        }
        p = escape + 2;
    }
}

void addValue(lua_State* L, luaL_Buffer* b, PatternMatcher& matcher, const char* subject, size_t start, size_t end,
              int kind)
{
    if (kind == LUA_TFUNCTION) {
        lua_pushvalue(L, 3);
        const int count = pushCaptures(L, matcher, subject, start, end, true);
        lua_call(L, count, 1);
    } else if (kind == LUA_TTABLE) {
        pushCapture(L, matcher, subject, 0, start, end);
        lua_gettable(L, 3);
    } else {
        addReplacement(L, b, matcher, subject, start, end);
        return;
    }
    if (!lua_toboolean(L, -1)) {
        // Nothing, or false: the match stays as it was.
        lua_pop(L, 1);
        luaL_addlstring(b, subject + start, end - start);
        matcher.spend(static_cast<long long>(end - start));
        return;
    }
    if (!lua_isstring(L, -1))
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    size_t added = 0;
    lua_tolstring(L, -1, &added);
    matcher.spend(static_cast<long long>(added));
    luaL_addvalue(b);
}

int patternGsub(lua_State* L)
{
    size_t length = 0;
    size_t patternLength = 0;
    const char* subject = luaL_checklstring(L, 1, &length);
    const char* pattern = luaL_checklstring(L, 2, &patternLength);
    const int kind = lua_type(L, 3);
    const lua_Integer most = luaL_optinteger(L, 4, static_cast<lua_Integer>(length) + 1);
    luaL_argexpected(L, kind == LUA_TNUMBER || kind == LUA_TSTRING || kind == LUA_TFUNCTION || kind == LUA_TTABLE, 3,
                     "string/function/table");
    const bool anchored = patternLength > 0 && pattern[0] == '^';
    PatternCall call(L);
    PatternMatcher matcher(subject, length, pattern, patternLength, call.budget());
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    size_t at = 0;
    size_t lastMatch = 0;
    bool matched = false;
    lua_Integer count = 0;
    while (count < most) {
        size_t end = 0;
        const MatchResult result = matcher.matchAt(at, anchored ? 1 : 0, &end);
        if (result == MatchResult::Malformed || result == MatchResult::Stopped)
            return patternFailure(L, matcher, call);
        if (result == MatchResult::Matched && !(matched && end == lastMatch)) {
            ++count;
            addValue(L, &b, matcher, subject, at, end, kind);
            at = lastMatch = end;
            matched = true;
        } else if (at < length) {
            luaL_addchar(&b, subject[at++]);
        } else {
            break;
        }
        if (anchored)
            break;
    }
    if (!matcher.spend(static_cast<long long>(length - at)) || !matcher.finish())
        return patternFailure(L, matcher, call);
    luaL_addlstring(&b, subject + at, length - at);
    luaL_pushresult(&b);
    lua_pushinteger(L, count);
    return 2;
}

void boundPatterns(lua_State* L)
{
    lua_getglobal(L, LUA_STRLIBNAME);
    // Each through guarded: the matcher is C++, Lua's frames are C.
    const luaL_Reg functions[] = {{"find", guarded<patternFind>},
                                  {"match", guarded<patternMatch>},
                                  {"gmatch", guarded<patternGmatch>},
                                  {"gsub", guarded<patternGsub>}};
    for (const luaL_Reg& function : functions) {
        lua_pushcfunction(L, function.func);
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

// load's reader (upvalue 1: the script's), each piece charged as it comes:
// the parser's work on it is C, which the count hook does not see.
int chargedReader(lua_State* L)
{
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_call(L, 0, 1);
    if (lua_type(L, -1) == LUA_TSTRING)
        chargeWork(L, 1 + bytesAsInstructions(lua_rawlen(L, -1)));
    return 1;
}

int sourceLoad(lua_State* L)
{
    if (lua_type(L, 1) == LUA_TFUNCTION) {
        lua_pushvalue(L, 1);
        lua_pushcclosure(L, guarded<chargedReader>, 1);
        lua_replace(L, 1);
    } else if (lua_type(L, 1) == LUA_TSTRING) {
        chargeWork(L, bytesAsInstructions(lua_rawlen(L, 1)));
    }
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

// Finalizers run with the hooks off: Lua calls each __gc metamethod of the
// collector so, where neither the instruction count nor the clock looks,
// at whatever allocation collects the object or at the state's close. A
// looping one would hold that call, or the close, for good, so no script
// gets one: setmetatable (upvalue: the library's) refuses a metatable with
// a __gc field. Only setmetatable marks a table for finalization; a __gc
// put into its metatable afterwards is never called.
int noFinalizerSetmetatable(lua_State* L)
{
    if (lua_type(L, 2) == LUA_TTABLE) {
        lua_pushliteral(L, "__gc");
        if (lua_rawget(L, 2) != LUA_TNIL)
            return luaL_error(L, "setmetatable: a metatable with a finalizer (__gc) is not available to scripts");
        lua_pop(L, 1);
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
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

// xpcall's message handler runs where the error was raised, before it
// unwinds: for a bound's error that is inside the count hook, where Lua runs
// no hooks, so a handler that loops would loop past every bound and a stop
// request, holding the thread for good. The script's handler (upvalue 1) is
// called through this one, which gives the message back untouched once the
// bound is spent or a stop is asked for, so that the error unwinds at once.
// Before that the script's handler runs under the bound like any other
// code; the bound's error inside it comes back here, spent, and ends it.
int boundedMessageHandler(lua_State* L)
{
    const Bound* bound = boundOf(L);
    if (g_StopRequested.load(std::memory_order_relaxed) || (bound && bound->expired)) {
        lua_settop(L, 1);
        return 1;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

// true or false, then f's results or the handler's message, as xpcall
// answers; also where a yield inside f comes back to.
int finishXpcall(lua_State* L, int status, lua_KContext below)
{
    if (status != LUA_OK && status != LUA_YIELD) {
        lua_pushboolean(L, 0);
        lua_pushvalue(L, -2);
        return 2;
    }
    return lua_gettop(L) - static_cast<int>(below);
}

// xpcall(f, handler, ...) with the handler called through
// boundedMessageHandler. Stack: f, the bounded handler, true, f, arguments;
// f's results land after the true.
int boundedXpcall(lua_State* L)
{
    const int arguments = lua_gettop(L) - 2;
    luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_pushvalue(L, 2);
    lua_pushcclosure(L, guarded<boundedMessageHandler>, 1);
    lua_replace(L, 2);
    lua_pushboolean(L, 1);
    lua_pushvalue(L, 1);
    lua_rotate(L, 3, 2);
    const int status = lua_pcallk(L, arguments, LUA_MULTRET, 2, 2, finishXpcall);
    return finishXpcall(L, status, 2);
}

// What a library function gave back, as work: one instruction a result and
// the bytes of the strings it built.
long long resultWork(lua_State* L, int first)
{
    long long units = 0;
    for (int i = first; i <= lua_gettop(L); ++i) {
        ++units;
        if (lua_type(L, i) == LUA_TSTRING)
            units += bytesAsInstructions(lua_rawlen(L, i));
    }
    return units;
}

// The library function (upvalue 1) called with the arguments, its results
// charged afterwards: its work is at most what it builds (a string of the
// memory bound at most), and a loop of such calls reads the clock.
int chargedCall(lua_State* L)
{
    const int arguments = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, arguments, LUA_MULTRET);
    chargeWork(L, resultWork(L, 1));
    return lua_gettop(L);
}

// The number of indices from first to last, saturated; 0 for none.
long long indexCount(lua_Integer first, lua_Integer last)
{
    if (last < first)
        return 0;
    const unsigned long long count = static_cast<unsigned long long>(last) - static_cast<unsigned long long>(first);
    return count >= static_cast<unsigned long long>(LLONG_MAX) ? LLONG_MAX : static_cast<long long>(count) + 1;
}

// string.rep(s, n [, sep]): with nothing to repeat the library still loops
// n times, a year for n = 1e15, building nothing the memory bound sees.
// Everything else it builds at once in a buffer of the whole size, which
// the memory bound refuses when it is too large.
int chargedRep(lua_State* L)
{
    size_t length = 0;
    size_t separator = 0;
    luaL_checklstring(L, 1, &length);
    const lua_Integer count = luaL_checkinteger(L, 2);
    luaL_optlstring(L, 3, "", &separator);
    if (count <= 0 || length + separator == 0) {
        lua_pushliteral(L, "");
        return 1;
    }
    return chargedCall(L);
}

// A table argument, or a value whose metatable gives what the library's
// table functions use of it.
void checkTableLike(lua_State* L, int arg)
{
    if (lua_type(L, arg) != LUA_TTABLE && lua_type(L, arg) != LUA_TUSERDATA)
        luaL_checktype(L, arg, LUA_TTABLE);
}

// table.concat(list [, sep [, i [, j]]]): the count of indices is charged
// before the walk, the string built after it.
int chargedConcat(lua_State* L)
{
    checkTableLike(L, 1);
    luaL_optstring(L, 2, "");
    const lua_Integer first = luaL_optinteger(L, 3, 1);
    const lua_Integer last = lua_isnoneornil(L, 4) ? luaL_len(L, 1) : luaL_checkinteger(L, 4);
    chargeWork(L, indexCount(first, last));
    return chargedCall(L);
}

// table.move(a1, f, e, t [, a2]) as the library does it (a2[t], ... =
// a1[f], ..., a1[e], backwards where the ranges overlap so, through the
// tables' metamethods), each element charged: a count past the bound is
// refused before the first one, and the clock is read as it goes.
int chargedMove(lua_State* L)
{
    const lua_Integer first = luaL_checkinteger(L, 2);
    const lua_Integer last = luaL_checkinteger(L, 3);
    const lua_Integer to = luaL_checkinteger(L, 4);
    const int target = lua_isnoneornil(L, 5) ? 1 : 5;
    checkTableLike(L, 1);
    checkTableLike(L, target);
    if (last >= first) {
        luaL_argcheck(L, first > 0 || last < LUA_MAXINTEGER + first, 3, "too many elements to move");
        const lua_Integer span = last - first;
        luaL_argcheck(L, to <= LUA_MAXINTEGER - span, 4, "destination wrap around");
        // A count past what is left is refused before the first element.
        const Bound* bound = boundOf(L);
        const long long count = indexCount(first, last);
        if (bound && count >= bound->left)
            chargeWork(L, count);
        const bool forward = to > last || to <= first || (target != 1 && !lua_compare(L, 1, target, LUA_OPEQ));
        for (lua_Integer i = 0; i <= span; ++i) {
            const lua_Integer k = forward ? i : span - i;
            lua_geti(L, 1, first + k);
            lua_seti(L, target, to + k);
            if ((i & 0xfff) == 0xfff)
                chargeWork(L, 0x1000);
        }
    }
    lua_pushvalue(L, target);
    return 1;
}

// The order of table.sort (upvalue 1: the script's comparator, or nil for
// <), each comparison charged: the library sorts in C, where two million
// numbers are one instruction to the count hook.
int chargedLess(lua_State* L)
{
    // Two long strings compare through their common prefix.
    long long units = 1;
    if (lua_type(L, 1) == LUA_TSTRING && lua_type(L, 2) == LUA_TSTRING)
        units += bytesAsInstructions(std::min(lua_rawlen(L, 1), lua_rawlen(L, 2)));
    chargeWork(L, units);
    if (lua_isnil(L, lua_upvalueindex(1))) {
        lua_pushboolean(L, lua_compare(L, 1, 2, LUA_OPLT));
        return 1;
    }
    lua_settop(L, 2);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 2, 1);
    return 1;
}

int chargedSort(lua_State* L)
{
    checkTableLike(L, 1);
    if (!lua_isnoneornil(L, 2))
        luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_settop(L, 2);
    lua_pushcclosure(L, guarded<chargedLess>, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 2, 0);
    return 0;
}

// collectgarbage("collect" or "step") walks the whole heap, in C: charged
// by the heap's size.
int chargedCollect(lua_State* L)
{
    const char* option = luaL_optstring(L, 1, "collect");
    if (std::strcmp(option, "collect") == 0 || std::strcmp(option, "step") == 0)
        chargeWork(L, bytesAsInstructions(static_cast<size_t>(lua_gc(L, LUA_GCCOUNT, 0)) * 1024));
    return chargedCall(L);
}

// The library function (upvalue 1) called with the arguments; its results
// are left on the stack from 1.
void callLibrary(lua_State* L)
{
    const int arguments = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, arguments, LUA_MULTRET);
}

// A byte position of a string of length bytes as the utf8 library takes it
// (negative from the end, 0 before the start).
lua_Integer bytePosition(lua_Integer position, size_t length)
{
    if (position >= 0)
        return position;
    if (0u - static_cast<size_t>(position) > length)
        return 0;
    return static_cast<lua_Integer>(length) + position + 1;
}

// utf8.len(s [, i [, j [, lax]]]) walks the bytes from i to j: charged
// before the walk, as their bytes. Ten utf8.len over 28 MB were one
// instruction each. Its arguments are checked here, as the library checks
// them, so that an error names the function.
int chargedLength(lua_State* L)
{
    size_t length = 0;
    luaL_checklstring(L, 1, &length);
    const lua_Integer first = bytePosition(luaL_optinteger(L, 2, 1), length);
    const lua_Integer last = bytePosition(luaL_optinteger(L, 3, -1), length);
    luaL_argcheck(L, 1 <= first && first - 1 <= static_cast<lua_Integer>(length), 2, "initial position out of bounds");
    luaL_argcheck(L, last - 1 < static_cast<lua_Integer>(length), 3, "final position out of bounds");
    if (last >= first)
        chargeWork(L, bytesAsInstructions(static_cast<size_t>(last - first + 1)));
    return chargedCall(L);
}

// utf8.offset(s, n [, i]) walks from i over n characters, at most the
// string: charged afterwards by the bytes it walked.
int chargedOffset(lua_State* L)
{
    size_t length = 0;
    luaL_checklstring(L, 1, &length);
    const lua_Integer n = luaL_checkinteger(L, 2);
    const lua_Integer from =
        bytePosition(luaL_optinteger(L, 3, n >= 0 ? 1 : static_cast<lua_Integer>(length) + 1), length);
    luaL_argcheck(L, 1 <= from && from - 1 <= static_cast<lua_Integer>(length), 3, "position out of bounds");
    callLibrary(L);
    lua_Integer to = n > 0 ? static_cast<lua_Integer>(length) + 1 : 1;
    if (lua_isinteger(L, 1))
        to = lua_tointeger(L, 1);
    chargeWork(L, 1 + bytesAsInstructions(static_cast<size_t>(to > from ? to - from : from - to)));
    return lua_gettop(L);
}

// tonumber(v [, base]) reads all of a numeral (through the C library's
// strtod): charged before, as its bytes; its arguments checked here as the
// library checks them.
int chargedNumeral(lua_State* L)
{
    if (lua_isnoneornil(L, 2)) {
        luaL_checkany(L, 1);
    } else {
        const lua_Integer base = luaL_checkinteger(L, 2);
        luaL_checktype(L, 1, LUA_TSTRING);
        luaL_argcheck(L, 2 <= base && base <= 36, 2, "base out of range");
    }
    if (lua_type(L, 1) == LUA_TSTRING)
        chargeWork(L, bytesAsInstructions(lua_rawlen(L, 1)));
    return chargedCall(L);
}

// debug.traceback([thread,] [message [, level]]) as the library does it,
// its message (copied into what it builds) charged with the rest.
int chargedTraceback(lua_State* L)
{
    lua_State* of = L;
    int arg = 0;
    if (lua_isthread(L, 1)) {
        of = lua_tothread(L, 1);
        arg = 1;
    }
    const char* message = lua_tostring(L, arg + 1);
    if (!message && !lua_isnoneornil(L, arg + 1)) {
        lua_pushvalue(L, arg + 1);
    } else {
        const int level = static_cast<int>(luaL_optinteger(L, arg + 2, of == L ? 1 : 0));
        luaL_traceback(L, of, message, level);
    }
    chargeWork(L, resultWork(L, lua_gettop(L)));
    return 1;
}

// The length of a list as table.insert and table.remove take it: a table,
// or a value whose metatable reads, writes and measures it; its __len
// first.
lua_Integer listLength(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TTABLE) {
        const int top = lua_gettop(L);
        bool listLike = true;
        for (const char* field : {"__index", "__newindex", "__len"})
            if (listLike && luaL_getmetafield(L, 1, field) == LUA_TNIL)
                listLike = false;
        lua_settop(L, top);
        if (!listLike)
            luaL_checktype(L, 1, LUA_TTABLE);
    }
    return luaL_len(L, 1);
}

// The elements of t from `from` to `to` moved one place (up when up is
// true, t[i + 1] = t[i] from the top down; else t[i - 1] = t[i] from the
// bottom up), each charged, as table.move charges them: a count past the
// bound is refused before the first one. t[1e15] = v once shifted 1e15
// elements in C, a year.
void shiftCharged(lua_State* L, lua_Integer from, lua_Integer to, bool up)
{
    if (to < from)
        return;
    const Bound* bound = boundOf(L);
    const long long count = indexCount(from, to);
    if (bound && count >= bound->left)
        chargeWork(L, count);
    for (lua_Integer i = 0; i <= to - from; ++i) {
        const lua_Integer at = up ? to - i : from + i;
        lua_geti(L, 1, at);
        lua_seti(L, 1, up ? at + 1 : at - 1);
        if ((i & 0xfff) == 0xfff)
            chargeWork(L, 0x1000);
    }
}

// table.insert(t, [pos,] v) as the library does it, the shifting charged.
int chargedInsert(lua_State* L)
{
    const lua_Integer end = listLength(L);
    const lua_Integer firstEmpty = static_cast<lua_Integer>(static_cast<lua_Unsigned>(end) + 1u);
    lua_Integer position = firstEmpty;
    switch (lua_gettop(L)) {
    case 2:
        break;
    case 3:
        position = luaL_checkinteger(L, 2);
        luaL_argcheck(L, static_cast<lua_Unsigned>(position) - 1u < static_cast<lua_Unsigned>(firstEmpty), 2,
                      "position out of bounds");
        // A length of math.maxinteger wraps firstEmpty round, as in the
        // library, and shifts nothing.
        if (firstEmpty > position)
            shiftCharged(L, position, firstEmpty - 1, true);
        break;
    default:
        return luaL_error(L, "wrong number of arguments to 'insert'");
    }
    lua_seti(L, 1, position);
    return 0;
}

// table.remove(t [, pos]) as the library does it, the shifting charged.
int chargedRemove(lua_State* L)
{
    const lua_Integer size = listLength(L);
    lua_Integer position = luaL_optinteger(L, 2, size);
    // Named argument 1, as Lua 5.4.4's own names it.
    if (position != size)
        luaL_argcheck(L, static_cast<lua_Unsigned>(position) - 1u <= static_cast<lua_Unsigned>(size), 1,
                      "position out of bounds");
    lua_geti(L, 1, position);
    const int removed = lua_gettop(L);
    if (position < size) {
        shiftCharged(L, position + 1, size, false);
        position = size;
    }
    lua_pushnil(L);
    lua_seti(L, 1, position);
    lua_settop(L, removed);
    return 1;
}

void wrapField(lua_State* L, const char* table, const char* name, lua_CFunction wrapper)
{
    lua_getglobal(L, table);
    lua_getfield(L, -1, name);
    lua_pushcclosure(L, wrapper, 1);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
}

void chargeLibraryWork(lua_State* L)
{
    for (const char* name : {"byte", "char", "format", "lower", "pack", "reverse", "sub", "unpack", "upper"})
        wrapField(L, LUA_STRLIBNAME, name, guarded<chargedCall>);
    wrapField(L, LUA_STRLIBNAME, "rep", guarded<chargedRep>);
    for (const char* name : {"char", "codepoint"})
        wrapField(L, LUA_UTF8LIBNAME, name, guarded<chargedCall>);
    wrapField(L, LUA_UTF8LIBNAME, "len", guarded<chargedLength>);
    wrapField(L, LUA_UTF8LIBNAME, "offset", guarded<chargedOffset>);
    wrapGlobal(L, "tonumber", guarded<chargedNumeral>);
    wrapField(L, LUA_TABLIBNAME, "insert", guarded<chargedInsert>);
    wrapField(L, LUA_TABLIBNAME, "remove", guarded<chargedRemove>);
    wrapField(L, LUA_TABLIBNAME, "unpack", guarded<chargedCall>);
    wrapField(L, LUA_TABLIBNAME, "concat", guarded<chargedConcat>);
    wrapField(L, LUA_TABLIBNAME, "move", guarded<chargedMove>);
    wrapField(L, LUA_TABLIBNAME, "sort", guarded<chargedSort>);
    wrapGlobal(L, "collectgarbage", guarded<chargedCollect>);
    lua_pushcfunction(L, guarded<boundedXpcall>);
    lua_setglobal(L, "xpcall");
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
    wrapGlobal(L, "setmetatable", guarded<noFinalizerSetmetatable>);
    wrapGlobal(L, "load", guarded<sourceLoad>);
    wrapGlobal(L, "loadfile", guarded<sourceLoadfile>);
    lua_pushcfunction(L, guarded<sourceDofile>);
    lua_setglobal(L, "dofile");
    restrictPackage(L);
    chargeLibraryWork(L);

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
        wrapField(L, LUA_DBLIBNAME, "traceback", guarded<chargedTraceback>);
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
    auto* allowance = new Allowance{0, memoryBytes, {}, 0};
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

int protectedCall(lua_State* L, int arguments, int results, long long instructions, int seconds, long long patternSteps)
{
    Bound bound{instructions, Clock::now() + std::chrono::seconds(seconds), instructions, seconds, patternSteps,
                patternSteps};
    // A call made from inside a bounded one keeps the outer bound afterwards.
    lua_rawgetp(L, LUA_REGISTRYINDEX, &c_BoundKey);
    void* outer = lua_touserdata(L, -1);
    lua_pop(L, 1);
    const lua_Hook outerHook = lua_gethook(L);
    const int outerMask = lua_gethookmask(L);
    const int outerCount = lua_gethookcount(L);

    lua_pushlightuserdata(L, &bound);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &c_BoundKey);
    lua_sethook(L, countHook, LUA_MASKCOUNT, hookPeriod(L));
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
