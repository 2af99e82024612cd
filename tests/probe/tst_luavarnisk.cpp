// The probe scripts' register library over the simulated board: the read
// and write forms, unsigned words and the refusals (alignment, argument
// count, addresses outside the 16 MiB mapping).
#include "TestRoot.h"

#include "probe/LuaVarniskLib.h"

#include "platform/DevicePaths.h"
#include "simboard/SimBoard.h"
#include "simboard/VarniskBoard.h"
#include "simboard/VarniskPlDevice.h"
#include "utilities/LuaSandbox.h"

#include <QElapsedTimer>
#include <QTest>

#include <lua.hpp>

namespace {

// Scratch words in the beam former's synthesis table (plain memory).
constexpr uint32_t c_Scratch = 0x104000;

// Each instance pairs a fresh simulated board with a fresh Lua state, so a data row sees no word
// that an earlier row wrote.
struct LuaBench {
    LuaBench()
        : L(luaL_newstate())
    {
        quellmar::sim::addVarniskDevices(board);
        board.install();
        board.prepareRoot();
        luaL_openlibs(L);
        // The last argument also sets the global varnisk. The call leaves the module on the stack,
        // and the pop below matters because run() takes anything left there for a chunk's result.
        luaL_requiref(L, "varnisk", luaopen_varnisk_lib, 1);
        lua_pop(L, 1);
    }
    ~LuaBench()
    {
        // The Lua state closes while the board is still installed; the members then go in reverse
        // order, the board before its root.
        lua_close(L);
        board.uninstall();
    }
    // The chunk's result as text, or "error: " and the message.
    QString run(const QString& chunk)
    {
        // Compile and run-time errors both end here with the message on top. The chunk is named
        // after its own source, hence the [string "..."]:1: in the expected texts.
        if (luaL_dostring(L, chunk.toUtf8().constData()) != LUA_OK) {
            const QString message = QString::fromUtf8(lua_tostring(L, -1));
            lua_pop(L, 1);
            return QStringLiteral("error: ") + message;
        }
        // Only the last result is turned into text, and a chunk without results gives an empty
        // string. luaL_tolstring pushes its text beside the value, so the stack is emptied
        // afterwards for the next run.
        const QString text = lua_gettop(L) > 0 ? QString::fromUtf8(luaL_tolstring(L, -1, nullptr)) : QString();
        lua_settop(L, 0);
        return text;
    }

    TestRoot root;
    quellmar::sim::SimBoard board;
    lua_State* L;
};

} // namespace

class TestLuaVarnisk : public QObject {
    Q_OBJECT

private slots:
    void calls_data();
    void calls();
    void usleepSleepsTwice();
    void usleepEndsWithItsCall();
    void noDeviceIsALuaError();
};

void TestLuaVarnisk::calls_data()
{
    QTest::addColumn<QString>("chunk");
    QTest::addColumn<QString>("result");
    const QString s = QString::number(c_Scratch);
    QTest::newRow("write and read one") << "varnisk.plwr(" + s + ", 0x1234) return varnisk.plrd(" + s + ")"
                                        << "4660";
    // The word 0xFFFFFFFF comes back zero-extended into Lua's 64-bit integer, not as -1.
    QTest::newRow("all bits unsigned") << "varnisk.plwr(" + s + ", -1) return varnisk.plrd(" + s + ")"
                                       << "4294967295";
    // A value of 33 bits is no error: the top bit is dropped and 0xFFFFFFFE remains.
    QTest::newRow("low 32 bits stored") << "varnisk.plwr(" + s + ", 0x1FFFFFFFE) return varnisk.plrd(" + s + ")"
                                        << "4294967294";
    QTest::newRow("table write, table read")
        << "varnisk.plwr(" + s + ", {1, 2, 3}) return table.concat(varnisk.plrd(" + s + ", 3), ',')"
        << "1,2,3";
    QTest::newRow("empty table writes nothing")
        << "varnisk.plwr(" + s + ", 7) varnisk.plwr(" + s + ", {}) return varnisk.plrd(" + s + ")"
        << "7";
    // math.type gives "integer" only for a bare number, so these two rows would fail if a table of
    // one word came back.
    QTest::newRow("count 1 is one word") << "return math.type(varnisk.plrd(" + s + ", 1))"
                                         << "integer";
    QTest::newRow("count 0 is one word") << "return math.type(varnisk.plrd(" + s + ", 0))"
                                         << "integer";
    QTest::newRow("unaligned read")
        << "return varnisk.plrd(0x102)"
        << "error: [string \"return varnisk.plrd(0x102)\"]:1: Invalid address 102, needs to "
           "be 32-bit aligned!";
    QTest::newRow("unaligned write") << "varnisk.plwr(0x103, 1)"
                                     << "error: [string \"varnisk.plwr(0x103, 1)\"]:1: "
                                        "Invalid address 103, needs to be 32-bit aligned!";
    QTest::newRow("three arguments") << "return varnisk.plrd(0, 1, 2)"
                                     << "error: [string \"return varnisk.plrd(0, 1, 2)\"]:1: Invalid number of "
                                        "arguments 3!";
    QTest::newRow("not an integer") << "return varnisk.plrd('x')"
                                    << "error: [string \"return varnisk.plrd('x')\"]:1: "
                                       "bad argument #1 to 'plrd' (number expected, got "
                                       "string)";
    // The mapping is 16 MiB: the last word is readable, nothing beyond.
    QTest::newRow("last word") << "return math.type(varnisk.plrd(0xFFFFFC))"
                               << "integer";
    // The extra parentheses cut pcall's results down to the first, the success flag.
    QTest::newRow("beyond the last word") << "return (pcall(varnisk.plrd, 0x1000000))"
                                          << "false";
    // pcall calls plrd directly here, and a C caller has no source line, so this message lacks the
    // position the rows above carry.
    QTest::newRow("what beyond says") << "return select(2, pcall(varnisk.plrd, 0x1000000))"
                                      << "Invalid address range 1000000 + 1 words, outside the 16 MiB register space!";
    // Three words from 0xFFFFF8 end at 0x1000004, one word past the mapping, though the first two
    // would fit.
    QTest::newRow("count reaching beyond") << "return (pcall(varnisk.plrd, 0xFFFFF8, 3))"
                                           << "false";
    QTest::newRow("table reaching beyond") << "return (pcall(varnisk.plwr, 0xFFFFF8, {1, 2, 3}))"
                                           << "false";
    // 0xFFFFFFFC + 4 is 0 in 32 bits, so a range check on a wrapped end would let this through.
    QTest::newRow("far beyond, wrapped") << "return (pcall(varnisk.plwr, 0xFFFFFFFC, 1))"
                                         << "false";
    // The 5 survives only if the whole range is checked before the first word is stored.
    QTest::newRow("a refused table writes nothing")
        << "varnisk.plwr(0xFFFFF8, 5) pcall(varnisk.plwr, 0xFFFFF8, {1, 2, 3}) return varnisk.plrd(0xFFFFF8)"
        << "5";
    QTest::newRow("a table of text") << "return (pcall(varnisk.plwr, " + s + ", {1, 'x'}))"
                                     << "false";
    QTest::newRow("nanotime") << "local t = varnisk.nanotime() return math.type(t.sec) .. math.type(t.nsec)"
                              << "integerinteger";
}

void TestLuaVarnisk::calls()
{
    QFETCH(QString, chunk);
    QFETCH(QString, result);
    LuaBench bench;
    QCOMPARE(bench.run(chunk), result);
}

void TestLuaVarnisk::usleepSleepsTwice()
{
    LuaBench bench;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(bench.run("varnisk.usleep(5000)"), QString());
    // The 5000 µs asked for must take at least 10 ms, twice the argument.
    QVERIFY(timer.nsecsElapsed() >= 10000000);
}

// A sleep inside a bounded call ends with the call's time, and at once once
// the application is ending.
void TestLuaVarnisk::usleepEndsWithItsCall()
{
    LuaBench bench;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(luaL_loadstring(bench.L, "varnisk.usleep(1000000000)"), LUA_OK);
    // The sleep asks for 1000 s under a limit of 1; being cut short still counts as success, not
    // as a Lua error. The bounds of 900 and 1500 ms show that it neither returned at once nor ran
    // on.
    QCOMPARE(quellmar::lua::protectedCall(bench.L, 0, 0, quellmar::lua::c_CallInstructions, 1), LUA_OK);
    QVERIFY2(timer.elapsed() < 1500, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(timer.elapsed() >= 900);
    quellmar::lua::requestStop();
    timer.restart();
    QCOMPARE(luaL_loadstring(bench.L, "varnisk.usleep(1000000000)"), LUA_OK);
    QCOMPARE(quellmar::lua::protectedCall(bench.L, 0, 0), LUA_OK);
    // Cleared before the time is checked, because a failing QVERIFY2 returns from the test and
    // would leave the request standing for later calls.
    quellmar::lua::clearStopRequest();
    QVERIFY2(timer.elapsed() < 100, qPrintable(QString::number(timer.elapsed())));
}

void TestLuaVarnisk::noDeviceIsALuaError()
{
    // LuaBench is not used here because it adds the devices; this board stays without them.
    TestRoot root;
    quellmar::sim::SimBoard empty;
    empty.install();
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaL_requiref(L, "varnisk", luaopen_varnisk_lib, 1);
    lua_pop(L, 1);
    // Address 0 is aligned and in range, so the call gets past those refusals to the open.
    QVERIFY(luaL_dostring(L, "return varnisk.plrd(0)") != LUA_OK);
    QVERIFY(QString::fromUtf8(lua_tostring(L, -1)).endsWith("Failed to open varnisk_pl driver file!"));
    lua_close(L);
    empty.uninstall();
}

QTEST_GUILESS_MAIN(TestLuaVarnisk)
#include "tst_luavarnisk.moc"
