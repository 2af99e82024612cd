// The restricted Lua state: what a hostile script reaches (nothing of the
// system, no precompiled chunk, no C module) and the bound that ends a
// script that does not end, with the state usable afterwards.
#include "utilities/LuaSandbox.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include <lua.hpp>

namespace {

// Writer callback for lua_dump, which may hand over the chunk in several pieces. Returning 0 asks
// for the next piece; any other value would end the dump early.
int appendDump(lua_State*, const void* bytes, size_t size, void* out)
{
    static_cast<QByteArray*>(out)->append(static_cast<const char*>(bytes), int(size));
    return 0;
}

// A precompiled chunk that returns 42, made by a full state.
QByteArray binaryChunk()
{
    // An ordinary state is used just to compile. If the text didn't load, the result stays empty,
    // which the caller's check of the signature catches. The last argument of lua_dump strips the
    // debug information.
    lua_State* L = luaL_newstate();
    QByteArray bytes;
    if (luaL_loadstring(L, "return 42") == LUA_OK)
        lua_dump(L, appendDump, &bytes, 1);
    lua_close(L);
    return bytes;
}

// Owns one restricted state from newState() to closeState(), so a test gets a fresh state by
// declaring one and ends it by leaving the block. Don't copy it: both copies would hold the same
// pointer and close it twice.
struct State {
    explicit State(int extras = quellmar::lua::DebugInfo, size_t memory = quellmar::lua::c_MemoryBytes)
        : L(quellmar::lua::newState(memory))
    {
        quellmar::lua::openLibraries(L, extras);
    }
    ~State() { quellmar::lua::closeState(L); }
    // "" on success, else the error message.
    QString run(const QByteArray& chunk, long long instructions = quellmar::lua::c_CallInstructions,
                int seconds = quellmar::lua::c_CallSeconds, long long patternSteps = quellmar::lua::c_PatternSteps)
    {
        // A chunk that doesn't compile returns its message in the same way as one that fails while
        // running. Loading stops at the first NUL, so a script that needs one must write it as a
        // Lua escape, as the NUL class row does.
        if (luaL_loadstring(L, chunk.constData()) != LUA_OK)
            return QString::fromUtf8(lua_tostring(L, -1));
        // Calls the loaded function with no arguments and no results. The three bounds apply to
        // this one call, so a test can raise or lower each of them separately.
        const int status = quellmar::lua::protectedCall(L, 0, 0, instructions, seconds, patternSteps);
        // The text is copied into a QString before the stack is cleared; afterwards Lua may
        // collect the string that lua_tostring points to.
        const QString error = status == LUA_OK ? QString() : QString::fromUtf8(lua_tostring(L, -1));
        lua_settop(L, 0);
        return error;
    }
    lua_State* L;
};

} // namespace

// The tests build their own states, so globals and stopped calls don't carry over between rows.
// The exception is the stop request: it names no state, and it holds until it is cleared.
class TestLuaSandbox : public QObject {
    Q_OBJECT

private slots:
    void reach_data();
    void reach();
    void precompiledChunksRefused();
    void runawayCallsStopped_data();
    void runawayCallsStopped();
    void stateUsableAfterBound();
    void finalizersRefused_data();
    void finalizersRefused();
    void patternsGiveTheLibrarysResults_data();
    void patternsGiveTheLibrarysResults();
    void patternWorkBounded_data();
    void patternWorkBounded();
    void patternTimeBoundedWithinACall();
    void cheapPatternCallsRun();
    void memoryBounded();
    void stopEndsCallsInProgress();
    void libraryWorkBounded_data();
    void libraryWorkBounded();
    void libraryWorkCharged_data();
    void libraryWorkCharged();
    void chargedFunctionsGiveTheLibrarysResults_data();
    void chargedFunctionsGiveTheLibrarysResults();
};

void TestLuaSandbox::reach_data()
{
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<QString>("error"); // empty: the chunk runs
    // The expected texts are the parts of Lua's messages that name the nil value. They show that
    // the library isn't there at all, rather than that the call was made and failed.
    QTest::newRow("os") << QByteArray("os.execute('true')") << "global 'os'";
    QTest::newRow("io") << QByteArray("io.open('/etc/passwd')") << "global 'io'";
    // A library that is missing as a global could still be reached through require, so both ways
    // are tried.
    QTest::newRow("require os") << QByteArray("require('os')") << "module 'os' not found";
    QTest::newRow("require io") << QByteArray("require('io')") << "module 'io' not found";
    QTest::newRow("C module") << QByteArray("package.cpath = '/usr/lib/?.so' require('lpeg')")
                              << "module 'lpeg' not found";
    // The package table exists, and scripts may set its paths, but the function that loads a C
    // library has been left out.
    QTest::newRow("loadlib") << QByteArray("package.loadlib('libc.so.6', 'system')") << "field 'loadlib'";
    QTest::newRow("debug hook") << QByteArray("debug.sethook(print, 'c')") << "field 'sethook'";
    // require must hand out the same reduced debug table as the global. getinfo and traceback
    // remain usable, as the last row shows.
    QTest::newRow("full debug through require")
        << QByteArray("require('debug').setlocal(1, 1, 0)") << "field 'setlocal'";
    // In the plain library dofile and loadfile without a name read standard input. Here the name
    // is required, so the missing argument is itself the error.
    QTest::newRow("stdin read") << QByteArray("dofile()") << "string expected";
    QTest::newRow("stdin load") << QByteArray("loadfile()") << "string expected";
    // What the scripts compute with is all there.
    QTest::newRow("libraries used") << QByteArray("assert(math.floor(2.5) == 2 and string.format('%x', 255) == 'ff')"
                                                  "assert(table.concat({1, 2}, ',') == '1,2' and utf8.char(65) == 'A')"
                                                  "assert(coroutine.wrap(function() return 3 end)() == 3)"
                                                  "assert(debug.getinfo(1, 'S').source and debug.traceback())"
                                                  "assert(load('return 7')() == 7)")
                                    << "";
}

void TestLuaSandbox::reach()
{
    QFETCH(QByteArray, chunk);
    QFETCH(QString, error);
    State state;
    const QString message = state.run(chunk);
    if (error.isEmpty())
        QCOMPARE(message, QString());
    else
        QVERIFY2(message.contains(error), qPrintable(message));
}

void TestLuaSandbox::precompiledChunksRefused()
{
    const QByteArray binary = binaryChunk();
    // Makes sure that there is a real binary chunk to refuse; an empty or textual one would say
    // nothing about the checks below.
    QVERIFY(binary.startsWith("\x1bLua"));
    QTemporaryDir dir;
    QFile file(dir.filePath("mod.lua"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(binary);
    // Closed before any script runs, so that the content has reached the file when Lua opens it by
    // name.
    file.close();

    State state;
    // Pushed with its length, because a binary chunk contains NUL bytes and lua_pushstring would
    // cut it at the first.
    lua_pushlstring(state.L, binary.constData(), size_t(binary.size()));
    lua_setglobal(state.L, "binary");
    lua_pushstring(state.L, QFile::encodeName(file.fileName()).constData());
    lua_setglobal(state.L, "binaryFile");
    // With this search path require('mod') finds mod.lua, so the name of the file written above is
    // part of the test.
    lua_pushstring(state.L, QFile::encodeName(dir.path() + "/?.lua").constData());
    lua_setglobal(state.L, "binaryPath");
    // Whatever mode the script names.
    for (const char* chunk : {"local f, e = load(binary, 'x', 'b') assert(not f) error(e)",
                              "local f, e = load(binary) assert(not f) error(e)",
                              "local f, e = loadfile(binaryFile, 'bt') assert(not f) error(e)", "dofile(binaryFile)",
                              "package.path = binaryPath require('mod')"}) {
        // load and loadfile return nil and a message, which the scripts raise with error(e);
        // dofile and require raise their own. Either way the refusal arrives as the error of the
        // run.
        const QString message = state.run(chunk);
        QVERIFY2(message.contains("attempt to load a binary chunk"), qPrintable(QString(chunk) + ": " + message));
    }
}

void TestLuaSandbox::runawayCallsStopped_data()
{
    QTest::addColumn<QByteArray>("chunk");
    QTest::newRow("endless loop") << QByteArray("while true do end");
    // The first error is caught by the script; the bound still holds.
    QTest::newRow("loop that catches the stop")
        << QByteArray("while true do pcall(function() while true do end end) end");
    // Lua keeps hooks per thread, so a bound set on the main thread alone isn't enough for code
    // that runs in a coroutine.
    QTest::newRow("loop in a coroutine") << QByteArray("coroutine.wrap(function() while true do end end)()");
    // Each coroutine ends after about 300 turns, far below the bound. Only a count carried on from
    // one coroutine to the next can stop this script.
    QTest::newRow("many short coroutines")
        << QByteArray("while true do coroutine.wrap(function() for i = 1, 300 do end end)() end");
    // Each level calls itself twice under pcall, so an overflow is caught and followed by another
    // descent. The script doesn't end through the depth limit.
    QTest::newRow("endless recursion caught")
        << QByteArray("local function f() pcall(f) pcall(f) end while true do pcall(f) end");
}

void TestLuaSandbox::runawayCallsStopped()
{
    QFETCH(QByteArray, chunk);
    State state;
    QElapsedTimer timer;
    timer.start();
    // The seconds stay at their default; the text checked next names the instructions, so the
    // count and not the clock must have ended the call.
    const QString message = state.run(chunk, 2'000'000);
    QVERIFY2(message.contains("the script was stopped: it ran more than 2000000 instructions"), qPrintable(message));
    QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
}

// Lua runs a finalizer with the hooks off: a looping one would hold the
// call that collects its object, or the state's close, past every bound.
void TestLuaSandbox::finalizersRefused_data()
{
    QTest::addColumn<QByteArray>("chunk");
    QTest::newRow("collected in the call")
        << QByteArray("local t = setmetatable({}, {__gc = function() while true do end end}) t = nil collectgarbage()");
    QTest::newRow("left to the close") << QByteArray("setmetatable({}, {__gc = function() while true do end end})");
    // Lua marks an object for finalization when the metatable being set has a __gc field, whatever
    // its value, and looks the function up later. A placeholder such as true must therefore be
    // refused like a function.
    QTest::newRow("not a function") << QByteArray("setmetatable({}, {__gc = true})");
}

void TestLuaSandbox::finalizersRefused()
{
    QFETCH(QByteArray, chunk);
    // A held call or close cannot be ended from inside: the test ends.
    std::promise<void> done;
    // Waits up to 30 s for the promise and aborts the whole process if it isn't kept, since a
    // thread stuck in C or in a finalizer can't be interrupted from outside.
    std::thread watchdog([ended = done.get_future()] {
        if (ended.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            std::fprintf(stderr, "a finalizer held the state for 30 s\n");
            std::abort();
        }
    });
    // Both texts are declared outside the block, so that the state is closed before they are
    // checked. The close is part of the test, because it runs the finalizers that are left.
    QString message;
    QString plain;
    {
        State state;
        message = state.run(chunk, 1'000'000, 5);
        // Metatables without one are as the library makes them.
        plain = state.run("assert(getmetatable(setmetatable({}, {__index = {a = 1}})).__index.a == 1)");
    }
    // Set after the block, so the watchdog covers the closing of the state as well as the calls.
    done.set_value();
    // Joined before the checks: a failing QCOMPARE returns from the function, and destroying a
    // thread that is still joinable ends the process.
    watchdog.join();
    QCOMPARE(plain, QString());
    QVERIFY2(message.contains("setmetatable: a metatable with a finalizer (__gc) is not available to scripts"),
             qPrintable(message));
}

void TestLuaSandbox::stateUsableAfterBound()
{
    State state;
    // Uses up the full count of 1000000. The calls after it can succeed only if the count starts
    // again with each call.
    QVERIFY(state.run("while true do end", 1'000'000).contains("instructions"));
    // A call below the bound runs to its end, in the main thread and in a
    // coroutine kept from the stopped call's state.
    QCOMPARE(state.run("for i = 1, 500000 do end", 1'000'000), QString());
    // An empty numeric loop runs about one instruction per turn, so 500000 turns stay below
    // 1000000. The coroutine is kept in a global and is created in a state whose earlier call was
    // stopped.
    QCOMPARE(state.run("co = coroutine.wrap(function() for i = 1, 500000 do end return 1 end) co()", 1'000'000),
             QString());
    // The time bound ends a call that runs few instructions.
    QVERIFY(state.run("while true do end", 1'000'000'000'000, 1).contains("it ran longer than 1 s"));
    // The call before was ended by the clock, so this one shows that a time stop leaves the state
    // usable too.
    QCOMPARE(state.run("x = 1 + 1"), QString());
    QCOMPARE(lua_gettop(state.L), 0);
    // No hook is left on the state between calls.
    QCOMPARE(lua_gethookmask(state.L), 0);
}

// Within the bound the four pattern functions answer as the library's own:
// the same chunk in a plain state gives the same text.
void TestLuaSandbox::patternsGiveTheLibrarysResults_data()
{
    QTest::addColumn<QByteArray>("chunk");
    // Inside a table constructor a call that isn't last gives only its first value. This row
    // yields "2,4": the plain dot from position 2, the dot found from the third-last character on,
    // and nil for a start beyond the end.
    QTest::newRow("find, start and plain") << QByteArray(
        "return table.concat({('a.b.c'):find('.', 2, true), ('a.b.c'):find('%.(%a)', -3), ('abc'):find('b', 9)}, ',')");
    QTest::newRow("find, anchors") << QByteArray("return tostring(('xab'):find('^ab')) .. tostring(('ab'):find('b$'))");
    // %b[] takes the balanced text from the first bracket to its partner, so the position captures
    // around the five characters are 1 and 6. With the first word the row gives "key,1,6".
    QTest::newRow("match, captures") << QByteArray(
        "return table.concat({('key = value'):match('^(%w+)%s*=%s*(%w+)$'), ('[[x]]'):match('()%b[]()')}, ',')");
    // The frontier finds the edge of a word without consuming it: searching from 5, on the
    // bracket, gives 6 for "quick". The back-reference then demands the same quote that opened the
    // text.
    QTest::newRow("match, frontier and back-reference")
        << QByteArray("return table.concat({('THE (quick) fox'):find('%f[%a]%a+%f[%A]', 5), "
                      "('say \"hi\" now'):match('([\"\'])(.-)%1')}, ',')");
    QTest::newRow("match, sets and lazy")
        << QByteArray("return table.concat({('0x1F;rest'):match('^0[xX]([%x]+)'), ('<a><b>'):match('<(.-)>'), "
                      "('a-b_c'):match('[^%w]+'), ('2026-12-18'):match('(%d+)-(%d%d)-(%d+)')}, ',')");
    QTest::newRow("gmatch") << QByteArray(
        "local t = {} for k, v in ('a=1, b=2, c=3'):gmatch('(%w+)=(%w+)') do t[#t+1] = k .. v end "
        "for w in ('one two'):gmatch('%a*') do t[#t+1] = '[' .. w .. ']' end return table.concat(t, ',')");
    // Covers string, table and function as replacement. A key that the table lacks keeps the
    // match, so '$x $y' becomes 'X $y'.
    QTest::newRow("gsub, forms of replacement")
        << QByteArray("return table.concat({('hello world'):gsub('o', '0', 1), ('abc'):gsub('%w', '%0%0'), "
                      "('$x $y'):gsub('%$(%w+)', {x = 'X'}), ('abc'):gsub('', '-'), "
                      "('a,b'):gsub('(%w)', function(c) return c:upper() end)}, ',')");
    // An empty pattern matches one past the end, so position 4 in 'abc' is found, while position 5
    // gives nil.
    QTest::newRow("starts, anchors and empty matches")
        << QByteArray("return table.concat({tostring(('abc'):find('', 4)), tostring(('abc'):find('', 5)), "
                      "('abc'):find('c', -1), ('abc'):gsub('^', '>'), ('a.b'):gsub('%.', '%%'), "
                      "('hello'):gsub('l*', 'L'), ('ab'):gsub('()', '%1')}, ',')");
    // For gmatch a leading caret is no anchor but an ordinary character, so '^a^b' yields both
    // '^a' and '^b'.
    QTest::newRow("gmatch from a start, caret as it stands")
        << QByteArray("local t = {} for w in ('one two three'):gmatch('%a+', 5) do t[#t+1] = w end "
                      "for w in ('^a^b'):gmatch('^%a') do t[#t+1] = w end return table.concat(t, ',')");
    QTest::newRow("position captures are never found again")
        << QByteArray("return tostring(('aXa'):find('()a%1')) .. tostring(('aa'):match('(a)%1'))");
    // false from a table and nothing from a function both keep the match. The other three are
    // errors, caught with pcall so that their wording is compared too.
    QTest::newRow("replacements kept or refused")
        << QByteArray("local r = {('ab'):gsub('%w', {a = false}), ('ab'):gsub('%w', function() end), "
                      "select(2, pcall(string.gsub, 'ab', '%w', function() return {} end)), "
                      "select(2, pcall(string.gsub, 'ab', '%w', '%2')), "
                      "select(2, pcall(string.gsub, 'ab', '%w', '%'))} return table.concat(r, ',')");
    // Every message is collected, so the wording must equal the library's for each pattern. The
    // last one opens 33 captures, one more than Lua's default limit of 32.
    QTest::newRow("errors of the pattern")
        << QByteArray("local r = {} for _, p in ipairs({'[a', '%', '(a', 'a)', '%1', '%f', '%b', '%g(', "
                      "('('):rep(33)}) do r[#r+1] = select(2, pcall(string.find, 'abc', p)) end "
                      "return table.concat(r, ',')");
    // Found by fuzz_luapatterns: %z is the NUL character, %Z any other.
    QTest::newRow("the NUL class") << QByteArray("return table.concat({('a\\0b'):find('%z'), ('a\\0b'):find('%Z+', 2), "
                                                 "('THE (quick) fox'):find('%f[%za]'), ('a+b'):find('[%za]+')}, ',')");
    QTest::newRow("malformed pattern") << QByteArray("local ok, e = pcall(string.find, 'a', '[a') return e");
    // Each a? that matches goes one level deeper in the matcher, and 300 of them pass its nesting
    // limit. Only the failure is compared here, not the message.
    QTest::newRow("too deep") << QByteArray("local ok, e = pcall(string.match, ('a'):rep(300), ('a?'):rep(300)) "
                                            "return tostring(ok)");
}

void TestLuaSandbox::patternsGiveTheLibrarysResults()
{
    QFETCH(QByteArray, chunk);
    // Runs the chunk in either state through the same plain lua_pcall, so that a difference in the
    // text comes from the functions and not from how they are called. An error is turned into text
    // and compared like a result.
    auto result = [&chunk](lua_State* L) {
        if (luaL_loadstring(L, chunk.constData()) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK)
            return QStringLiteral("error: ") + QString::fromUtf8(lua_tostring(L, -1));
        return QString::fromUtf8(lua_tostring(L, -1));
    };
    // The expected text is computed by the Lua library this test is linked with, so the rows hold
    // no results that would have to follow its version.
    lua_State* plain = luaL_newstate();
    luaL_openlibs(plain);
    const QString expected = result(plain);
    // The state can be closed here because the result was already copied out of it into a QString.
    lua_close(plain);
    State state;
    // A chunk that returns nothing gives an empty text in both states and would compare equal, so
    // a forgotten return is caught here.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(result(state.L), expected);
}

// Each chunk is the script, with `subject` a long text: the bound of the
// call's pattern steps ends it, also in a plain find, a set of many
// characters, a loop of calls each well within the bound, and a call in a
// coroutine, where the library's own matcher ran from 50 s to minutes.
void TestLuaSandbox::patternWorkBounded_data()
{
    QTest::addColumn<QByteArray>("chunk");
    // There is no b, so the four lazy repeats try each way of dividing the text. For 3000
    // characters that is more than 10^12 ways from the first start alone.
    QTest::newRow("find") << QByteArray("string.rep('a', 3000):find('.-.-.-.-b')");
    QTest::newRow("match as a method") << QByteArray("local s = ('a'):rep(3000) return s:match('(.*)(.*)(.*)b')");
    QTest::newRow("gmatch") << QByteArray("for x in ('a'):rep(3000):gmatch('a*a*a*b') do end");
    QTest::newRow("gsub") << QByteArray("return (('a'):rep(3000)):gsub('.-.-.-c', '')");
    QTest::newRow("back-references") << QByteArray("return (('ab'):rep(2000)):find('(.*)%1%1c')");
    // A position capture has no text that %1 could match again, so each attempt fails at the very
    // end and the matcher goes back through all three repeats.
    QTest::newRow("position capture and back-reference") << QByteArray("return ('a'):rep(600):find('.-.-.-()%1')");
    // Without any backtracking, about 950000 starts each compare 50000 equal characters before
    // meeting the b: some 4.7 * 10^10 comparisons in a single call.
    QTest::newRow("plain find") << QByteArray("return ('a'):rep(1000000):find(('a'):rep(50000) .. 'b', 1, true)");
    QTest::newRow("find without specials") << QByteArray("return ('a'):rep(1000000):find(('a'):rep(50000) .. 'b')");
    // The a stands behind 100000 other members of the set, so testing one character of the text
    // walks the whole set, and the text has 100000 characters.
    QTest::newRow("a set of many characters")
        << QByteArray("return ('a'):rep(100000):find('[' .. ('b'):rep(100000) .. 'a]*c')");
    // One search looks at 20000 characters and is cheap. The steps must add up over the calls of a
    // script, or this loop would go on.
    QTest::newRow("a loop of calls") << QByteArray(
        "local s = ('a'):rep(20000) for i = 1, 1e9 do s:find('b', 1, true) end");
    QTest::newRow("a loop of gsub") << QByteArray("local s = ('a'):rep(20000) for i = 1, 1e9 do s:gsub('a', 'b') end");
    // Catching the stop doesn't win the script a fresh allowance: the steps already used still
    // count for the next match of the same call.
    QTest::newRow("caught and looped again")
        << QByteArray("local s = ('a'):rep(3000) while true do pcall(s.find, s, '.-.-.-b') end");
    QTest::newRow("in a coroutine") << QByteArray("coroutine.wrap(function() ('a'):rep(3000):find('.-.-.-.-b') end)()");
}

void TestLuaSandbox::patternWorkBounded()
{
    QFETCH(QByteArray, chunk);
    State state;
    QElapsedTimer timer;
    timer.start();
    // Runs with the default bounds, so the text below is built from c_PatternSteps and follows a
    // change of that constant.
    const QString message = state.run(chunk);
    QVERIFY2(message.contains(QString("the script was stopped: its patterns took more than %1 steps of matching")
                                  .arg(quellmar::lua::c_PatternSteps)),
             qPrintable(message));
    qInfo("%s: %lld ms", QTest::currentDataTag(), timer.elapsed());
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
    // The steps are counted per protected call, so a new call on the same state can match again.
    QCOMPARE(state.run("assert(('ab'):find('b') == 2)"), QString());
}

// The time bound is looked at inside a call too: with the steps unbounded,
// a match that never ends stops at the call's seconds.
void TestLuaSandbox::patternTimeBoundedWithinACall()
{
    State state;
    QElapsedTimer timer;
    timer.start();
    const QString message =
        state.run("return ('a'):rep(600):find('.-.-.-()%1')", 1'000'000'000'000, 1, 1'000'000'000'000'000);
    QVERIFY2(message.contains("the script was stopped: it ran longer than 1 s"), qPrintable(message));
    // To the instruction count the whole match is a single call, so a clock read only between
    // instructions would not stop it within 3 s.
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
}

// What costs little is not refused: a plain find through an 11 MB text,
// a find there without specials, the first match of gmatch in it, a
// gsub of its few matches.
void TestLuaSandbox::cheapPatternCallsRun()
{
    State state;
    QElapsedTimer timer;
    timer.start();
    // The x part has 11 * 1024 * 1024 = 11534336 characters, so the needle begins at 11534337. All
    // of this runs in one call under the default bounds, which lowering a default or charging more
    // per character could break.
    QCOMPARE(state.run("local s = ('x'):rep(11 * 1024 * 1024) .. 'needle' "
                       "assert(s:find('needle', 1, true) == 11 * 1024 * 1024 + 1) "
                       "assert(s:find('needle') == 11 * 1024 * 1024 + 1) "
                       "for w in s:gmatch('%a+') do assert(#w == #s) break end "
                       "assert(select(2, s:gsub('needle', 'pin')) == 1) "
                       "assert(s:match('^x+(n%a+)$') == 'needle')"),
             QString());
    qInfo("%lld ms", timer.elapsed());
}

void TestLuaSandbox::memoryBounded()
{
    // 8 << 20 is 8 MiB. The scripts pass it in three ways: by many strings, by a single string of
    // 1 GiB, and by many small tables.
    State state(quellmar::lua::DebugInfo, 8 << 20);
    for (const char* chunk : {"local t = {} for i = 1, 1e9 do t[i] = ('x'):rep(1000) .. i end",
                              "local s = ('x'):rep(1 << 30)", "local t = {} for i = 1, 1e9 do t[i] = {i} end"}) {
        const QString message = state.run(chunk);
        QVERIFY2(message.contains("not enough memory"), qPrintable(QString(chunk) + ": " + message));
        // What the failed call took is given back.
        lua_gc(state.L, LUA_GCCOLLECT);
        // About 100 KB, which must fit again in the same state. The limit therefore has to count
        // what is held at the moment, not what was ever allocated.
        QCOMPARE(state.run("local t = {} for i = 1, 1000 do t[i] = ('y'):rep(100) .. i end"), QString());
    }
}

// A stop request (what SIGTERM makes) ends a call that would run for a long
// time, from another thread, and every call after it.
void TestLuaSandbox::stopEndsCallsInProgress()
{
    State state;
    // The script says when it runs: the stop comes while the call is in progress.
    static std::atomic<bool> s_Running;
    // The flag is static because a lambda can only serve as a Lua C function if it captures
    // nothing. It keeps its value, so it must be reset before each thread that waits on it starts.
    s_Running = false;
    lua_pushcfunction(state.L, [](lua_State*) {
        s_Running = true;
        return 0;
    });
    lua_setglobal(state.L, "running");
    QString message;
    // 10^12 instructions and 3600 s are far out of reach, which leaves the stop request as the
    // only thing that ends the loop. The thread writes the message, so it may be read only after
    // join().
    std::thread runner([&] { message = state.run("running() while true do end", 1'000'000'000'000, 3600); });
    QTRY_VERIFY_WITH_TIMEOUT(s_Running.load(), 30000);
    QElapsedTimer timer;
    timer.start();
    // Sent only once the script has set the flag; sent earlier, it could refuse the call at its
    // start instead of ending one that is running.
    quellmar::lua::requestStop();
    runner.join();
    QVERIFY2(message.contains("the script was stopped: the application is ending"), qPrintable(message));
    QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
    // The request isn't used up by the call it ended. Even this short loop is refused until it is
    // cleared.
    QVERIFY(state.run("for i = 1, 10000 do end").contains("the application is ending"));
    quellmar::lua::clearStopRequest();
    QCOMPARE(state.run("for i = 1, 10000 do end"), QString());

    // Also in the middle of one match that no bound of steps or time ends.
    s_Running = false;
    std::thread matcher([&] {
        // The third bound is raised as well, since the default pattern steps would end this match
        // before the request comes.
        message = state.run("running() return ('a'):rep(600):find('.-.-.-()%1')", 1'000'000'000'000, 3600,
                            1'000'000'000'000'000);
    });
    QTRY_VERIFY_WITH_TIMEOUT(s_Running.load(), 30000);
    timer.restart();
    quellmar::lua::requestStop();
    matcher.join();
    QVERIFY2(message.contains("the script was stopped: the application is ending"), qPrintable(message));
    QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
    // The request belongs to the process and not to this state, so leaving it set would stop the
    // scripts of the tests that follow.
    quellmar::lua::clearStopRequest();
}

// What a script reaches in one call or its message handler, each under a
// bound of 2 s (the instructions unbounded, so the clock is what ends it):
// each ends within twice that. Before, an xpcall handler ran with the hooks
// off and never ended, string.rep of nothing 1e15 times and a table.move
// over 1e15 indices ran for weeks, and a loop of sorts, uppers, concats,
// formats, collections or load pieces read the clock once every thousand
// such calls. A held call cannot be ended from inside: the watchdog ends
// the test.
void TestLuaSandbox::libraryWorkBounded_data()
{
    QTest::addColumn<QByteArray>("chunk");
    QTest::newRow("xpcall, looping handler of a looping function")
        << QByteArray("xpcall(function() while true do end end, function(m) while true do end end)");
    QTest::newRow("xpcall, looping handler of an error")
        << QByteArray("xpcall(error, function(m) while true do end end)");
    // The handler catches each stop and loops again, and so does the script around it. The stop
    // has to keep coming until the whole call has ended.
    QTest::newRow("xpcall, handler that catches and loops")
        << QByteArray("while true do xpcall(function() while true do end end, "
                      "function(m) while true do pcall(function() while true do end end) end end) end");
    // When the inner function is stopped its handler loops, and then the outer one does. Each
    // handler must come under the same clock as the code it handles.
    QTest::newRow("xpcall, nested") << QByteArray("xpcall(function() xpcall(function() while true do end end, "
                                                  "function() while true do end end) end, "
                                                  "function() while true do end end)");
    QTest::newRow("xpcall in a coroutine") << QByteArray(
        "coroutine.wrap(function() xpcall(function() while true do end end, function() while true do end end) end)()");
    // The result is an empty string whatever the count, so the memory limit can't end this; only
    // the repetitions take time.
    QTest::newRow("string.rep of nothing")
        << QByteArray("while true do string.rep('', 1e15) string.rep('', 1e15, '') end");
    // The table is empty, so nils are moved and nothing grows. The range of 10^15 indices is what
    // takes the time.
    QTest::newRow("table.move") << QByteArray("table.move({}, 1, 1e15, 2)");
    QTest::newRow("table.move, caught") << QByteArray("while true do pcall(table.move, {}, 1, 1e15, 2) end");
    QTest::newRow("table.move backwards") << QByteArray("while true do table.move({}, -1e15, 1e15, -1e15 + 1) end");
    // 7919 shares no factor with 2e6, so the values are a shuffled set without duplicates. After
    // the first sort the table is already in order, and the loop sorts it again and again.
    QTest::newRow("table.sort loop") << QByteArray(
        "local t = {} for i = 1, 2e6 do t[i] = (i * 7919) % 2e6 end while true do table.sort(t) end");
    QTest::newRow("string.upper loop") << QByteArray("local s = ('x'):rep(20e6) while true do local u = s:upper() end");
    // Four copies of 20 MB make a result of 80 MB, which fits the 256 MiB that libraryWorkBounded
    // gives its state.
    QTest::newRow("string.format loop") << QByteArray(
        "local s = ('x'):rep(20e6) while true do local u = string.format('%s%s%s%s', s, s, s, s) end");
    QTest::newRow("table.concat loop") << QByteArray("local t = {} for i = 1, 1e6 do t[i] = 'abcdefghij' end "
                                                     "while true do local s = table.concat(t) end");
    // The reader returns the same comment line for ever and never the nil that ends a chunk, so
    // the load itself doesn't finish.
    QTest::newRow("load with a reader") << QByteArray(
        "local piece = '--' .. ('x'):rep(20e6) .. '\\n' load(function() return piece end)");
    QTest::newRow("collectgarbage loop") << QByteArray(
        "local t = {} for i = 1, 5e5 do t[i] = {} end while true do collectgarbage() end");
    // Work on long strings that the library's functions or the machine's
    // own instructions did in C, one instruction each to the count.
    QTest::newRow("utf8.len loop") << QByteArray(
        "local s = ('x'):rep(28e6) while true do for i = 1, 10 do utf8.len(s) end end");
    // Walks the string once from its start and once from its end, so both directions of the search
    // are covered.
    QTest::newRow("utf8.offset loop") << QByteArray(
        "local s = ('x'):rep(28e6) while true do utf8.offset(s, 28e6) utf8.offset(s, -28e6 + 1) end");
    QTest::newRow("tonumber loop") << QByteArray("local s = ('1'):rep(28e6) while true do tonumber(s) end");
    QTest::newRow("numerals in arithmetic")
        << QByteArray("local s = ('1'):rep(28e6) while true do local n = s + 0 end");
    // Each turn builds two new keys of 28 MB and removes the entry again. The table stays small,
    // so it is time that runs out and not memory.
    QTest::newRow("long-string keys") << QByteArray("local s = ('x'):rep(28e6) local t = {} local i = 0 while true do "
                                                    "i = i + 1 t[s .. i] = true t[s .. i] = nil end");
    // Twelve copies of 16 MB give 192 MB, which together with the source string stays below the
    // 256 MiB of the state.
    QTest::newRow("concatenation loop") << QByteArray("local s = ('x'):rep(16e6) while true do local c = s .. s .. s "
                                                      ".. s .. s .. s .. s .. s .. s .. s .. s .. s end");
    // The strings have the same length and differ only in the last character, so each comparison
    // has to read all 60 million before it.
    QTest::newRow("comparisons of long strings")
        << QByteArray("local a, b = ('x'):rep(6e7) .. 'a', ('x'):rep(6e7) .. 'b' "
                      "while true do if a < b then end if a <= b then end if a == b then end if b < a then end end");
    // The six strings share their first four million characters and are told apart by the last
    // digit, so a few comparisons already cost a lot of reading.
    QTest::newRow("table.sort of long strings") << QByteArray(
        "local t = {} for i = 1, 6 do t[i] = ('x'):rep(4e6) .. (i * 7 % 6) end while true do table.sort(t) end");
    // Working at the front shifts all four million elements, up for the insert and down for the
    // remove.
    QTest::newRow("table.insert and table.remove at the front") << QByteArray(
        "local t = {} for i = 1, 4e6 do t[i] = i end while true do table.insert(t, 1, 0) table.remove(t, 1) end");
    // The length comes from a metamethod, so an empty table can claim 10^15 elements to be shifted
    // without using any memory.
    QTest::newRow("table.insert into a length of 1e15")
        << QByteArray("table.insert(setmetatable({}, {__len = function() return 1e15 end}), 1, 0)");
    QTest::newRow("table.remove from a length of 1e15, caught") << QByteArray(
        "local t = setmetatable({}, {__len = function() return 1e15 end}) while true do pcall(table.remove, t, 1) end");
    QTest::newRow("debug.traceback's message")
        << QByteArray("local s = ('x'):rep(28e6) while true do local m = debug.traceback(s) end");
}

void TestLuaSandbox::libraryWorkBounded()
{
    QFETCH(QByteArray, chunk);
    const QByteArray row = QTest::currentDataTag();
    std::promise<void> done;
    // Takes its own copy of the row name, so that the message printed before the abort can say
    // which chunk held the call.
    std::thread watchdog([ended = done.get_future(), row] {
        if (ended.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            std::fprintf(stderr, "%s: the call still runs after 20 s against a bound of 2 s\n", row.constData());
            std::abort();
        }
    });
    QString message;
    qint64 took = 0;
    {
        // Room for a few strings of 20 MB, so that each call does much.
        State state(quellmar::lua::DebugInfo, size_t(256) << 20);
        QElapsedTimer timer;
        timer.start();
        // The count is put out of reach at 10^12, so these rows test how often the clock is looked
        // at during the work of library functions.
        message = state.run(chunk, 1'000'000'000'000, 2);
        // Read before the next run, so that the limit below covers the bounded call alone.
        took = timer.elapsed();
        // And the state runs the next call.
        QCOMPARE(state.run("assert(select(2, xpcall(error, function(m) return 'handled ' .. m end, 'x')) == "
                           "'handled x')"),
                 QString());
    }
    // The state has been closed by now, so the 20 s of the watchdog include its clean-up.
    done.set_value();
    watchdog.join();
    qInfo("%s: %lld ms", row.constData(), took);
    // Accepts the start that the messages of the instruction bound and the time bound share; which
    // of them ended the call doesn't matter here.
    QVERIFY2(message.contains("the script was stopped: it ran"), qPrintable(message));
    QVERIFY2(took < 4000, qPrintable(QString("%1 ms").arg(took)));
}

// The same work counted: under a bound of 20 million instructions and a
// clock far above it (60 s), the instructions charged for it end each call,
// in a fraction of that time. Before, a utf8.len over 28 MB, a tonumber of
// a 28 MB numeral, a shift of four million elements or a traceback of a
// 28 MB message was one instruction, and the clock ended the call.
void TestLuaSandbox::libraryWorkCharged_data()
{
    QTest::addColumn<QByteArray>("chunk");
    // These chunks resemble rows of libraryWorkBounded_data(), but here it is the charge that must
    // end them. One turn reads 28 million characters, so the charge has to grow with the length of
    // the string.
    QTest::newRow("utf8.len") << QByteArray("local s = ('x'):rep(28e6) while true do utf8.len(s) end");
    QTest::newRow("utf8.offset") << QByteArray("local s = ('x'):rep(28e6) while true do utf8.offset(s, 28e6) end");
    QTest::newRow("tonumber") << QByteArray("local s = ('1'):rep(28e6) while true do tonumber(s) end");
    QTest::newRow("table.sort of long strings") << QByteArray(
        "local t = {} for i = 1, 6 do t[i] = ('x'):rep(4e6) .. (i * 7 % 6) end while true do table.sort(t) end");
    QTest::newRow("table.insert and table.remove") << QByteArray(
        "local t = {} for i = 1, 4e6 do t[i] = i end while true do table.insert(t, 1, 0) table.remove(t, 1) end");
    QTest::newRow("debug.traceback") << QByteArray(
        "local s = ('x'):rep(28e6) while true do local m = debug.traceback(s) end");
}

void TestLuaSandbox::libraryWorkCharged()
{
    QFETCH(QByteArray, chunk);
    const QByteArray row = QTest::currentDataTag();
    std::promise<void> done;
    std::thread watchdog([ended = done.get_future(), row] {
        if (ended.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
            std::fprintf(stderr, "%s: the call still runs after 120 s against a bound of 60 s\n", row.constData());
            std::abort();
        }
    });
    QString message;
    qint64 took = 0;
    {
        State state(quellmar::lua::DebugInfo, size_t(256) << 20);
        QElapsedTimer timer;
        timer.start();
        // Count and clock change places compared with libraryWorkBounded: the count is low at 20
        // million and the clock high at 60 s.
        message = state.run(chunk, 20'000'000, 60);
        took = timer.elapsed();
    }
    done.set_value();
    watchdog.join();
    qInfo("%s: %lld ms", row.constData(), took);
    // The full text with the number is required, so a call that the clock ended fails the test
    // even if it ended in time.
    QVERIFY2(message.contains("the script was stopped: it ran more than 20000000 instructions"), qPrintable(message));
}

// Within the bound the functions charged for their work answer as the
// library's own: the same chunk in a plain state gives the same text.
void TestLuaSandbox::chargedFunctionsGiveTheLibrarysResults_data()
{
    QTest::addColumn<QByteArray>("chunk");
    // Level 0 keeps error from adding a position, so the handler sees plain 'boom'. The third call
    // passes no handler, which must give the library's own argument error.
    QTest::newRow("xpcall: results, handler, arguments")
        << QByteArray("local r = {xpcall(function(a, b) return a + b, 'two' end, print, 1, 2)} "
                      "local s = {xpcall(error, function(m) return 'h:' .. tostring(m) end, 'boom', 0)} "
                      "local u = {pcall(xpcall, print)} "
                      "return table.concat({tostring(r[1]), r[2], r[3], tostring(s[1]), s[2], tostring(u[1]), u[2]}, "
                      "',')");
    // The function yields from inside xpcall and is resumed with 21, giving "1,true,42". A
    // replacement that can't be continued after a yield would fail here.
    QTest::newRow("xpcall: a yield inside")
        << QByteArray("local co = coroutine.wrap(function() "
                      "return xpcall(function() local v = coroutine.yield(1) return v * 2 end, print) end) "
                      "local a = co() local ok, b = co(21) return table.concat({a, tostring(ok), b}, ',')");
    QTest::newRow("xpcall: a handler that raises")
        << QByteArray("return select(2, xpcall(error, function(m) error('again') end, 'x'))");
    // Counts of 0 and -1 give an empty string, and a single copy takes no separator. Repeating the
    // empty string three times with a comma leaves the two commas.
    QTest::newRow("string.rep") << QByteArray(
        "return table.concat({('ab'):rep(3), ('ab'):rep(3, '-'), ('x'):rep(0), ('x'):rep(-1, 'y'), ('x'):rep(1, 'y'), "
        "(''):rep(3, ','), select(2, pcall(string.rep, 'x'))}, '|')");
    // Source and target overlap in both directions: 1..3 to 3 gives 1 2 1 2 3, and 2..5 to 1 gives
    // 2 3 4 5 5. Copying in the wrong order would overwrite elements not yet read. The proxy table
    // checks that metamethods are still used.
    QTest::newRow("table.move") << QByteArray(
        "local a = {1, 2, 3, 4, 5} table.move(a, 1, 3, 3) local b = {1, 2, 3, 4, 5} table.move(b, 2, 5, 1) "
        "local c = table.move({7, 8}, 1, 2, 4, {1}) local d = table.move({1}, 5, 2, 1, {9}) "
        "local log = {} local p = setmetatable({}, {__index = function(_, k) return k * 10 end, "
        "__newindex = function(_, k, v) log[#log + 1] = k .. '=' .. v end}) table.move(p, 1, 2, 3) "
        "local r = {} for _, t in ipairs({a, b, c, d}) do r[#r + 1] = table.concat(t, ' ', 1, 5 > #t and #t or 5) end "
        "r[#r + 1] = table.concat(log, ' ') "
        "r[#r + 1] = select(2, pcall(table.move, {}, math.mininteger, 1, 1)) "
        "r[#r + 1] = select(2, pcall(table.move, {}, 1, 2, math.maxinteger)) "
        "return table.concat(r, ',')");
    // Besides the default order this covers a comparison function, 1000 distinct values in
    // shuffled order, and the error for comparing a number with a string.
    QTest::newRow("table.sort") << QByteArray(
        "local a = {5, 2, 8, 1, 9, 3} table.sort(a) local b = {'pear', 'fig', 'apple'} "
        "table.sort(b, function(x, y) return x > y end) "
        "local big = {} for i = 1, 1000 do big[i] = (i * 7919) % 1000 end table.sort(big) "
        "for i = 2, 1000 do assert(big[i - 1] <= big[i]) end "
        "local e = select(2, pcall(table.sort, {1, 'x', 2})) "
        "return table.concat(a, ' ') .. ',' .. table.concat(b, ' ') .. ',' .. e");
    QTest::newRow("table.concat, unpack") << QByteArray(
        "local r = {table.concat({1, 2, 3}), table.concat({1, 2, 3}, '-', 2), table.concat({1, 2, 3}, '-', 2, 1), "
        "table.concat({'a', 'b'}, ', ', 1, 2), select(2, pcall(table.concat, {1, {}, 3})), "
        "select('#', table.unpack({1, 2, 3}, 2)), select('#', table.unpack({}, 1, 0))} return table.concat(r, '|')");
    QTest::newRow("string functions") << QByteArray(
        "return table.concat({('Ab'):upper(), ('Ab'):lower(), ('abc'):reverse(), ('abcdef'):sub(2, -2), "
        "string.format('%5.2f|%q|%s', 3.14159, 'a\\nb', nil), ('abc'):byte(1, -1), string.char(72, 105), "
        "#string.pack('i4', 7), string.unpack('i4', string.pack('i4', 7)), utf8.char(72, 228), "
        "utf8.codepoint('\\u{e4}')}, ',')");
    // The reader's pieces join to 'return 1 + 41' and its nil ends the chunk, so f() gives 42. An
    // error in a reader isn't raised by load but returned as the second value.
    QTest::newRow("load: a reader, a string")
        << QByteArray("local parts, i = {'return ', '1 ', '+ 41'}, 0 "
                      "local f = load(function() i = i + 1 return parts[i] end) "
                      "local g, e = load(function() error('reader broke') end) "
                      "return table.concat({f(), load('return 2')(), tostring(g), e}, ',')");
    QTest::newRow("collectgarbage") << QByteArray(
        "collectgarbage() collectgarbage('step') return tostring(collectgarbage('isrunning')) .. "
        "math.type(collectgarbage('count'))");
    // The string has four characters in seven bytes: a at 1, then two bytes from 2, three from 4,
    // and b at 7. So offset(s, 3) is 4, and counting from byte 3, inside a character, fails with
    // that position.
    QTest::newRow("utf8.len, utf8.offset")
        << QByteArray("local s = 'a\\u{e4}\\u{20ac}b' local r = {utf8.len(s), utf8.len(s, 2), utf8.len(s, -1), "
                      "select(2, utf8.len(s, 3, 3)), "
                      "select(2, utf8.len('a\\xffb')), utf8.len(''), select(2, pcall(utf8.len, s, 9)), "
                      "select(2, pcall(utf8.len, s, 1, 99)), tostring(utf8.len('a\\xffb')), "
                      "utf8.offset(s, 3), utf8.offset(s, -1), utf8.offset(s, 0, 4), tostring(utf8.offset(s, 9)), "
                      "tostring(utf8.offset(s, -9)), utf8.offset(s, 1, -1), select(2, pcall(utf8.offset, s, 1, 3)), "
                      "select(2, pcall(utf8.offset, s, 1, 99))} return table.concat(r, ',')");
    // In base 36 'z' is 35, and '777' in base 8 is 511. The last two calls check the errors for a
    // base out of range and for a missing argument.
    QTest::newRow("tonumber") << QByteArray(
        "return table.concat({tonumber('0x1F'), tonumber(' 12 '), tostring(tonumber('1e')), tonumber('z', 36), "
        "tonumber('777', 8), tostring(tonumber({})), tonumber(3.5), tostring(tonumber('')), "
        "select(2, pcall(tonumber, 'z', 99)), select(2, pcall(tonumber))}, ',')");
    // The three inserts give 0 1 9 2 3 4, from which both ends are then removed. At the end the
    // length is the largest integer: adding one wraps to a negative value, so the library shifts
    // nothing and sets element 5 directly.
    QTest::newRow("table.insert, table.remove") << QByteArray(
        "local t = {1, 2, 3} table.insert(t, 4) table.insert(t, 1, 0) table.insert(t, 3, 9) "
        "local r = {table.concat(t, ' '), table.remove(t), table.remove(t, 1), table.concat(t, ' '), "
        "tostring(table.remove({})), tostring(table.remove({}, 0)), tostring(table.remove({7}, 2) == nil), "
        "select(2, pcall(table.insert, {1}, 3, 0)), select(2, pcall(table.insert, {1}, 0, 0)), "
        "select(2, pcall(table.insert, {}, 1, 2, 3)), select(2, pcall(table.insert, {})), "
        "select(2, pcall(table.remove, {1, 2}, 5)), select(2, pcall(table.insert, 5, 1)), "
        "select(2, pcall(table.remove, setmetatable({}, {__len = function() return 'x' end})))} "
        "local log = {} local p = setmetatable({}, {__index = function(_, k) return k * 10 end, "
        "__newindex = function(_, k, v) log[#log + 1] = k .. '=' .. tostring(v) end, __len = function() return 3 end}) "
        "table.insert(p, 2, 'v') r[#r + 1] = table.remove(p, 1) r[#r + 1] = table.concat(log, ' ') "
        "local huge = setmetatable({}, {__len = function() return math.maxinteger end}) "
        "r[#r + 1] = select(2, pcall(table.insert, huge, 5, 'w')) or tostring(rawget(huge, 5)) "
        "return table.concat(r, ',', 1, #r)");
    // The message, a newline and the heading "stack traceback:" are exactly 20 characters, so the
    // stack lines are cut off there. A message that isn't a string comes back as it is, hence the
    // type of the table.
    QTest::newRow("debug.traceback") << QByteArray(
        "local t = debug.traceback('msg', 1) return table.concat({t:sub(1, 20), type(debug.traceback({})), "
        "tostring(debug.traceback(nil)), debug.traceback('m', 99)}, ',')");
}

void TestLuaSandbox::chargedFunctionsGiveTheLibrarysResults()
{
    // QFETCH reads from the row of the test that is running, so the shared body gets this test's
    // chunks. The column must therefore keep the name "chunk" in both data functions.
    patternsGiveTheLibrarysResults();
}

QTEST_GUILESS_MAIN(TestLuaSandbox)
#include "tst_luasandbox.moc"
