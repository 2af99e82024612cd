// The Lua states of this program (the probe's and the engineering tools')
// run scripts that come from outside: a probe script package, a command
// script on the file system. They get what those scripts use and nothing
// that reaches the system:
//
//   base        load, loadfile and dofile take Lua source only: Lua does not
//               verify precompiled chunks, and a damaged one crashes the
//               library itself; setmetatable refuses a finalizer (__gc),
//               which Lua runs with the hooks off, out of every bound's reach
//   package     require finds Lua source files on package.path (empty until
//               the owner sets it) and preloaded modules; no C modules, no
//               loadlib
//   coroutine, table, string, math, utf8
//
// and, on request, debug.getinfo and debug.traceback (the probe scripts
// find their own directory and name their log lines with them) or a
// standard-output io.write (the command console's option test writes its
// result there). No os, no io otherwise, no other debug function.
//
// Every call into such a state goes through protectedCall: it is a
// lua_pcall that ends with a Lua error once the call has run
// c_CallInstructions Lua instructions or c_CallSeconds seconds, so a script
// that never ends fails its call instead of holding the thread for good.
// What the instruction count does not see is bounded on its own: a state
// made by newState allocates at most its memory bound, and the string
// library's find, match, gmatch and gsub run on a matcher of this
// program's own (utilities/LuaPatterns.h) whose steps a bounded call may
// spend up to c_PatternSteps of, in all its pattern calls together; the
// time bound is looked at every few thousand of those steps too, inside a
// call, so no call outlasts it. requestStop, safe in a signal handler,
// ends every bounded call in progress and to come, also in the middle of
// a match: a SIGTERM ends a start that a script holds. The library
// functions whose one call can do much in C, out of the count's sight
// (string.rep, byte, char, format, lower, upper, reverse, sub, pack,
// unpack; table.concat, insert, move, remove, sort, unpack; utf8.char,
// codepoint, len, offset; tonumber; debug.traceback; collectgarbage;
// load's reader and source), charge their work to the bound as
// instructions: a count past the bound is refused before the work, and
// the clock is read as it goes. The machine's own instructions on a long
// string (`..`, a new table key, a comparison, a numeral in arithmetic)
// work through all of it, out of every charge's reach: while long strings
// live the count hook comes more often, as often as their bytes ask, so
// that the clock is read before some 128 MiB of such work. xpcall's message handler, which
// Lua runs where the error was raised (for a bound's error, inside the
// count hook, with the hooks off), is not called once the bound is spent.
//
// Every C++ function such a state calls into is registered as guarded<f>:
// Lua is C, and a C++ exception must not cross its frames.
#pragma once

#include <cstddef>
#include <exception>

struct lua_State;

namespace quellmar::lua {

namespace detail {
// Copies text (cut to the buffer) for raiseCaught.
void keepMessage(char (&buffer)[256], const char* text) noexcept;
// Raises buffer as a Lua error; does not return.
int raiseCaught(lua_State* L, const char (&buffer)[256]);
} // namespace detail

// f as Lua calls it: a C++ exception that leaves f becomes a Lua error whose
// message is the exception's text, "caught (...) exception" for one that
// carries none, which a protected call returns like any other. The text is
// copied before the error is raised, once the exception is gone: lua_error
// jumps past every C++ frame between it and the protected call, and skips
// their destructors. f itself raises its Lua errors the same way, after its
// objects with destructors have gone.
template <int (*F)(lua_State*)>
int guarded(lua_State* L)
{
    char message[256];
    try {
        return F(L);
    } catch (const std::exception& e) {
        detail::keepMessage(message, e.what());
    } catch (...) {
        detail::keepMessage(message, nullptr);
    }
    return detail::raiseCaught(L, message);
}

enum Extra { NoExtra = 0, DebugInfo = 1, StandardOutputWrite = 2 };

// A probe attach programs a few thousand registers and runs well below a
// million instructions; 50 million is about two seconds of Lua on the
// device's cores and a fraction of one on a desktop.
constexpr long long c_CallInstructions = 50'000'000;
// The same bound for a script that sleeps in a loop (varnisk.usleep) and so
// runs few instructions: no start-up call waits anywhere near this long.
constexpr int c_CallSeconds = 30;

// A script package's tables and strings fit in a few MiB.
constexpr size_t c_MemoryBytes = size_t(64) << 20;
// The steps of pattern matching of one bounded call (and of one pattern
// call outside a bounded one): about half a second of matching on a
// desktop core, nine plain finds through an 11 MB log.
constexpr long long c_PatternSteps = 100'000'000;

// A state whose allocator refuses what would pass memoryBytes in all (Lua
// then raises "not enough memory"); null when even the state does not fit.
// Closed with closeState.
lua_State* newState(size_t memoryBytes = c_MemoryBytes);
void closeState(lua_State* L);

void openLibraries(lua_State* L, int extras = NoExtra);

// lua_pcall(L, arguments, results, 0) under the bound. A call past the bound
// returns LUA_ERRRUN with a message naming the bound; a pcall inside the
// script does not keep it going, every later instruction fails as well.
int protectedCall(lua_State* L, int arguments, int results, long long instructions = c_CallInstructions,
                  int seconds = c_CallSeconds, long long patternSteps = c_PatternSteps);

// The time left to the bounded call in progress on L, in microseconds (0
// once it is over, or after requestStop); -1 outside a bounded call. A
// library function that waits (varnisk.usleep) waits no longer.
long long callTimeLeftUs(lua_State* L);

// Async-signal-safe. From now on every bounded call fails at its next
// instruction count and every wait through callTimeLeftUs ends.
void requestStop();
bool stopRequested();
// Tests only: calls run again.
void clearStopRequest();

} // namespace quellmar::lua
