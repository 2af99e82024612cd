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

int appendDump(lua_State*, const void* bytes, size_t size, void* out)
{
    static_cast<QByteArray*>(out)->append(static_cast<const char*>(bytes), int(size));
    return 0;
}

// A precompiled chunk that returns 42, made by a full state.
QByteArray binaryChunk()
{
    lua_State* L = luaL_newstate();
    QByteArray bytes;
    if (luaL_loadstring(L, "return 42") == LUA_OK)
        lua_dump(L, appendDump, &bytes, 1);
    lua_close(L);
    return bytes;
}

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
        if (luaL_loadstring(L, chunk.constData()) != LUA_OK)
            return QString::fromUtf8(lua_tostring(L, -1));
        const int status = quellmar::lua::protectedCall(L, 0, 0, instructions, seconds, patternSteps);
        const QString error = status == LUA_OK ? QString() : QString::fromUtf8(lua_tostring(L, -1));
        lua_settop(L, 0);
        return error;
    }
    lua_State* L;
};

} // namespace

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
};

void TestLuaSandbox::reach_data()
{
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<QString>("error"); // empty: the chunk runs
    QTest::newRow("os") << QByteArray("os.execute('true')") << "global 'os'";
    QTest::newRow("io") << QByteArray("io.open('/etc/passwd')") << "global 'io'";
    QTest::newRow("require os") << QByteArray("require('os')") << "module 'os' not found";
    QTest::newRow("require io") << QByteArray("require('io')") << "module 'io' not found";
    QTest::newRow("C module") << QByteArray("package.cpath = '/usr/lib/?.so' require('lpeg')")
                              << "module 'lpeg' not found";
    QTest::newRow("loadlib") << QByteArray("package.loadlib('libc.so.6', 'system')") << "field 'loadlib'";
    QTest::newRow("debug hook") << QByteArray("debug.sethook(print, 'c')") << "field 'sethook'";
    QTest::newRow("full debug through require")
        << QByteArray("require('debug').setlocal(1, 1, 0)") << "field 'setlocal'";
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
    QVERIFY(binary.startsWith("\x1bLua"));
    QTemporaryDir dir;
    QFile file(dir.filePath("mod.lua"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(binary);
    file.close();

    State state;
    lua_pushlstring(state.L, binary.constData(), size_t(binary.size()));
    lua_setglobal(state.L, "binary");
    lua_pushstring(state.L, QFile::encodeName(file.fileName()).constData());
    lua_setglobal(state.L, "binaryFile");
    lua_pushstring(state.L, QFile::encodeName(dir.path() + "/?.lua").constData());
    lua_setglobal(state.L, "binaryPath");
    // Whatever mode the script names.
    for (const char* chunk : {"local f, e = load(binary, 'x', 'b') assert(not f) error(e)",
                              "local f, e = load(binary) assert(not f) error(e)",
                              "local f, e = loadfile(binaryFile, 'bt') assert(not f) error(e)", "dofile(binaryFile)",
                              "package.path = binaryPath require('mod')"}) {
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
    QTest::newRow("loop in a coroutine") << QByteArray("coroutine.wrap(function() while true do end end)()");
    QTest::newRow("many short coroutines")
        << QByteArray("while true do coroutine.wrap(function() for i = 1, 300 do end end)() end");
    QTest::newRow("endless recursion caught")
        << QByteArray("local function f() pcall(f) pcall(f) end while true do pcall(f) end");
}

void TestLuaSandbox::runawayCallsStopped()
{
    QFETCH(QByteArray, chunk);
    State state;
    QElapsedTimer timer;
    timer.start();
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
    QTest::newRow("not a function") << QByteArray("setmetatable({}, {__gc = true})");
}

void TestLuaSandbox::finalizersRefused()
{
    QFETCH(QByteArray, chunk);
    // A held call or close cannot be ended from inside: the test ends.
    std::promise<void> done;
    std::thread watchdog([ended = done.get_future()] {
        if (ended.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            std::fprintf(stderr, "a finalizer held the state for 30 s\n");
            std::abort();
        }
    });
    QString message;
    QString plain;
    {
        State state;
        message = state.run(chunk, 1'000'000, 5);
        // Metatables without one are as the library makes them.
        plain = state.run("assert(getmetatable(setmetatable({}, {__index = {a = 1}})).__index.a == 1)");
    }
    done.set_value();
    watchdog.join();
    QCOMPARE(plain, QString());
    QVERIFY2(message.contains("setmetatable: a metatable with a finalizer (__gc) is not available to scripts"),
             qPrintable(message));
}

void TestLuaSandbox::stateUsableAfterBound()
{
    State state;
    QVERIFY(state.run("while true do end", 1'000'000).contains("instructions"));
    // A call below the bound runs to its end, in the main thread and in a
    // coroutine kept from the stopped call's state.
    QCOMPARE(state.run("for i = 1, 500000 do end", 1'000'000), QString());
    QCOMPARE(state.run("co = coroutine.wrap(function() for i = 1, 500000 do end return 1 end) co()", 1'000'000),
             QString());
    // The time bound ends a call that runs few instructions.
    QVERIFY(state.run("while true do end", 1'000'000'000'000, 1).contains("it ran longer than 1 s"));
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
    QTest::newRow("find, start and plain") << QByteArray(
        "return table.concat({('a.b.c'):find('.', 2, true), ('a.b.c'):find('%.(%a)', -3), ('abc'):find('b', 9)}, ',')");
    QTest::newRow("find, anchors") << QByteArray("return tostring(('xab'):find('^ab')) .. tostring(('ab'):find('b$'))");
    QTest::newRow("match, captures") << QByteArray(
        "return table.concat({('key = value'):match('^(%w+)%s*=%s*(%w+)$'), ('[[x]]'):match('()%b[]()')}, ',')");
    QTest::newRow("match, frontier and back-reference")
        << QByteArray("return table.concat({('THE (quick) fox'):find('%f[%a]%a+%f[%A]', 5), "
                      "('say \"hi\" now'):match('([\"\'])(.-)%1')}, ',')");
    QTest::newRow("match, sets and lazy")
        << QByteArray("return table.concat({('0x1F;rest'):match('^0[xX]([%x]+)'), ('<a><b>'):match('<(.-)>'), "
                      "('a-b_c'):match('[^%w]+'), ('2026-12-18'):match('(%d+)-(%d%d)-(%d+)')}, ',')");
    QTest::newRow("gmatch") << QByteArray(
        "local t = {} for k, v in ('a=1, b=2, c=3'):gmatch('(%w+)=(%w+)') do t[#t+1] = k .. v end "
        "for w in ('one two'):gmatch('%a*') do t[#t+1] = '[' .. w .. ']' end return table.concat(t, ',')");
    QTest::newRow("gsub, forms of replacement")
        << QByteArray("return table.concat({('hello world'):gsub('o', '0', 1), ('abc'):gsub('%w', '%0%0'), "
                      "('$x $y'):gsub('%$(%w+)', {x = 'X'}), ('abc'):gsub('', '-'), "
                      "('a,b'):gsub('(%w)', function(c) return c:upper() end)}, ',')");
    QTest::newRow("starts, anchors and empty matches")
        << QByteArray("return table.concat({tostring(('abc'):find('', 4)), tostring(('abc'):find('', 5)), "
                      "('abc'):find('c', -1), ('abc'):gsub('^', '>'), ('a.b'):gsub('%.', '%%'), "
                      "('hello'):gsub('l*', 'L'), ('ab'):gsub('()', '%1')}, ',')");
    QTest::newRow("gmatch from a start, caret as it stands")
        << QByteArray("local t = {} for w in ('one two three'):gmatch('%a+', 5) do t[#t+1] = w end "
                      "for w in ('^a^b'):gmatch('^%a') do t[#t+1] = w end return table.concat(t, ',')");
    QTest::newRow("position captures are never found again")
        << QByteArray("return tostring(('aXa'):find('()a%1')) .. tostring(('aa'):match('(a)%1'))");
    QTest::newRow("replacements kept or refused")
        << QByteArray("local r = {('ab'):gsub('%w', {a = false}), ('ab'):gsub('%w', function() end), "
                      "select(2, pcall(string.gsub, 'ab', '%w', function() return {} end)), "
                      "select(2, pcall(string.gsub, 'ab', '%w', '%2')), "
                      "select(2, pcall(string.gsub, 'ab', '%w', '%'))} return table.concat(r, ',')");
    QTest::newRow("errors of the pattern")
        << QByteArray("local r = {} for _, p in ipairs({'[a', '%', '(a', 'a)', '%1', '%f', '%b', '%g(', "
                      "('('):rep(33)}) do r[#r+1] = select(2, pcall(string.find, 'abc', p)) end "
                      "return table.concat(r, ',')");
    // Found by fuzz_luapatterns: %z is the NUL character, %Z any other.
    QTest::newRow("the NUL class") << QByteArray("return table.concat({('a\\0b'):find('%z'), ('a\\0b'):find('%Z+', 2), "
                                                 "('THE (quick) fox'):find('%f[%za]'), ('a+b'):find('[%za]+')}, ',')");
    QTest::newRow("malformed pattern") << QByteArray("local ok, e = pcall(string.find, 'a', '[a') return e");
    QTest::newRow("too deep") << QByteArray("local ok, e = pcall(string.match, ('a'):rep(300), ('a?'):rep(300)) "
                                            "return tostring(ok)");
}

void TestLuaSandbox::patternsGiveTheLibrarysResults()
{
    QFETCH(QByteArray, chunk);
    auto result = [&chunk](lua_State* L) {
        if (luaL_loadstring(L, chunk.constData()) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK)
            return QStringLiteral("error: ") + QString::fromUtf8(lua_tostring(L, -1));
        return QString::fromUtf8(lua_tostring(L, -1));
    };
    lua_State* plain = luaL_newstate();
    luaL_openlibs(plain);
    const QString expected = result(plain);
    lua_close(plain);
    State state;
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
    QTest::newRow("find") << QByteArray("string.rep('a', 3000):find('.-.-.-.-b')");
    QTest::newRow("match as a method") << QByteArray("local s = ('a'):rep(3000) return s:match('(.*)(.*)(.*)b')");
    QTest::newRow("gmatch") << QByteArray("for x in ('a'):rep(3000):gmatch('a*a*a*b') do end");
    QTest::newRow("gsub") << QByteArray("return (('a'):rep(3000)):gsub('.-.-.-c', '')");
    QTest::newRow("back-references") << QByteArray("return (('ab'):rep(2000)):find('(.*)%1%1c')");
    QTest::newRow("position capture and back-reference") << QByteArray("return ('a'):rep(600):find('.-.-.-()%1')");
    QTest::newRow("plain find") << QByteArray("return ('a'):rep(1000000):find(('a'):rep(50000) .. 'b', 1, true)");
    QTest::newRow("find without specials") << QByteArray("return ('a'):rep(1000000):find(('a'):rep(50000) .. 'b')");
    QTest::newRow("a set of many characters")
        << QByteArray("return ('a'):rep(100000):find('[' .. ('b'):rep(100000) .. 'a]*c')");
    QTest::newRow("a loop of calls") << QByteArray(
        "local s = ('a'):rep(20000) for i = 1, 1e9 do s:find('b', 1, true) end");
    QTest::newRow("a loop of gsub") << QByteArray("local s = ('a'):rep(20000) for i = 1, 1e9 do s:gsub('a', 'b') end");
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
    const QString message = state.run(chunk);
    QVERIFY2(message.contains(QString("the script was stopped: its patterns took more than %1 steps of matching")
                                  .arg(quellmar::lua::c_PatternSteps)),
             qPrintable(message));
    qInfo("%s: %lld ms", QTest::currentDataTag(), timer.elapsed());
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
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
    State state(quellmar::lua::DebugInfo, 8 << 20);
    for (const char* chunk : {"local t = {} for i = 1, 1e9 do t[i] = ('x'):rep(1000) .. i end",
                              "local s = ('x'):rep(1 << 30)", "local t = {} for i = 1, 1e9 do t[i] = {i} end"}) {
        const QString message = state.run(chunk);
        QVERIFY2(message.contains("not enough memory"), qPrintable(QString(chunk) + ": " + message));
        // What the failed call took is given back.
        lua_gc(state.L, LUA_GCCOLLECT);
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
    s_Running = false;
    lua_pushcfunction(state.L, [](lua_State*) {
        s_Running = true;
        return 0;
    });
    lua_setglobal(state.L, "running");
    QString message;
    std::thread runner([&] { message = state.run("running() while true do end", 1'000'000'000'000, 3600); });
    QTRY_VERIFY_WITH_TIMEOUT(s_Running.load(), 5000);
    QElapsedTimer timer;
    timer.start();
    quellmar::lua::requestStop();
    runner.join();
    QVERIFY2(message.contains("the script was stopped: the application is ending"), qPrintable(message));
    QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(state.run("for i = 1, 10000 do end").contains("the application is ending"));
    quellmar::lua::clearStopRequest();
    QCOMPARE(state.run("for i = 1, 10000 do end"), QString());

    // Also in the middle of one match that no bound of steps or time ends.
    s_Running = false;
    std::thread matcher([&] {
        message = state.run("running() return ('a'):rep(600):find('.-.-.-()%1')", 1'000'000'000'000, 3600,
                            1'000'000'000'000'000);
    });
    QTRY_VERIFY_WITH_TIMEOUT(s_Running.load(), 5000);
    timer.restart();
    quellmar::lua::requestStop();
    matcher.join();
    QVERIFY2(message.contains("the script was stopped: the application is ending"), qPrintable(message));
    QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
    quellmar::lua::clearStopRequest();
}

QTEST_GUILESS_MAIN(TestLuaSandbox)
#include "tst_luasandbox.moc"
