// The command console over the shipped command script: command lines and
// their answers, the console's own words, and faulty commands that leave
// the environment usable. The script has no command that reaches a shell.
#include "LogCapture.h"

#include "engineering/Lua.h"
#include "engineering/LuaConsole.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <lua.hpp>

#ifndef QUELLMAR_LUA_DIR
#error "QUELLMAR_LUA_DIR names the resources' lua directory"
#endif

class TestLuaConsole : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void commandLines_data();
    void commandLines();
    void bothTablesAndUpdate();
    void faultyScriptLeavesConsoleUsable();
    void hostileScripts_data();
    void hostileScripts();
    void precompiledScriptRefused();

private:
    std::unique_ptr<Lua> m_Lua;
    std::unique_ptr<LuaConsole> m_Console;
};

void TestLuaConsole::init()
{
    // A fresh environment per case; the process's own is left alone.
    Lua::setInstance(nullptr);
    m_Console = std::make_unique<LuaConsole>(Lua::Instance(), QStringLiteral(QUELLMAR_LUA_DIR "/alt_getopt.lua"),
                                             QStringLiteral(QUELLMAR_LUA_DIR "/cmds.lua"));
    m_Console->setup();
}

void TestLuaConsole::cleanup()
{
    m_Console.reset();
    Lua::setInstance(nullptr);
}

void TestLuaConsole::commandLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("answer");
    QTest::newRow("add") << "add 1 22 333"
                         << "356";
    QTest::newRow("add without digits") << "add x"
                                        << "0";
    QTest::newRow("subtract") << "subtract 10 3 2"
                              << "5";
    QTest::newRow("subtract below zero") << "subtract 10 100"
                                         << "-90";
    QTest::newRow("subtract one number") << "subtract 7"
                                         << "7";
    // Numbers come back as integers, halves away from zero.
    QTest::newRow("double") << "double 2.5"
                            << "5";
    QTest::newRow("double rounds") << "double 1.25"
                                   << "3";
    // Only one blank is taken off the argument text.
    QTest::newRow("argument text kept") << "variableCheck  a b"
                                        << " a b";
    QTest::newRow("no argument") << "variableCheck"
                                 << "nil";
    QTest::newRow("options") << "addWArgs 1 2 3"
                             << "6";
    QTest::newRow("parsed options") << "testArgParse -c 5 -a rest"
                                    << "{ \n  [1] = a = 1,\n  [2] = c = 5,\n} ";
    QTest::newRow("option without its value") << "testArgParse -c"
                                              << "Missing value for option -c";
    // Whole-text words only: this is a command named clear.
    QTest::newRow("clear with text") << "clear now"
                                     << "Error: no command clear\n";
    QTest::newRow("clear") << "clear"
                           << "\n";
    // The script runs no program: there is no exec command.
    QTest::newRow("no exec") << "exec echo hi"
                             << "Error: no command exec\n";
    QTest::newRow("unknown") << "nosuch 1"
                             << "Error: no command nosuch\n";
}

void TestLuaConsole::commandLines()
{
    QFETCH(QString, line);
    QFETCH(QString, answer);
    LogCapture log;
    QCOMPARE(m_Console->execute(line), answer);
}

void TestLuaConsole::bothTablesAndUpdate()
{
    lua_State* state = Lua::Instance()->state();
    Q_UNUSED(state)
    // A GUI function is found when Cmds lacks the name; Cmds wins when both
    // have it.
    QTemporaryDir dir;
    const QString script = dir.filePath("gui.lua");
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("GUI.only = function() return 'gui' end\n"
               "GUI.add = function() return 'gui add' end\n");
    file.close();
    QVERIFY(Lua::Instance()->runScriptFile(script));
    QCOMPARE(m_Console->execute("only"), QString("gui"));
    QCOMPARE(m_Console->execute("add 2 2"), QString("4"));
    QCOMPARE(m_Console->execute("updateLua"), QString("Lua Cmds Updated!\n"));
    QCOMPARE(m_Console->execute("add 2 3"), QString("5"));
}

void TestLuaConsole::faultyScriptLeavesConsoleUsable()
{
    LogCapture log;
    // A command that raises an error answers the message.
    QVERIFY(m_Console->execute("subtract").startsWith("Error: "));
    QVERIFY(m_Console->execute("double").startsWith("Error: "));
    // A script that does not load.
    QTemporaryDir dir;
    QFile bad(dir.filePath("bad.lua"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("this is not lua (");
    bad.close();
    QString error;
    QVERIFY(!Lua::Instance()->runScriptFile(bad.fileName(), &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(m_Console->execute("add 1 1"), QString("2"));
    // The stack holds nothing left over from all of it.
    QCOMPARE(lua_gettop(Lua::Instance()->state()), 0);
}

// Scripts that reach for the system, come precompiled or never end: each
// command fails with its message and the console goes on.
void TestLuaConsole::hostileScripts_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("answer");
    QTest::newRow("os") << QByteArray("GUI.sh = function() return os.execute('true') end") << "sh"
                        << "global 'os'";
    QTest::newRow("io") << QByteArray("GUI.cat = function() return io.open('/etc/passwd'):read('a') end") << "cat"
                        << "field 'open'";
    QTest::newRow("C module") << QByteArray("GUI.lib = function() return package.loadlib('libc.so.6', 'system') end")
                              << "lib"
                              << "field 'loadlib'";
    QTest::newRow("endless") << QByteArray("GUI.spin = function() while true do end end") << "spin"
                             << "the script was stopped: it ran more than 50000000 instructions";
}

void TestLuaConsole::hostileScripts()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, line);
    QFETCH(QString, answer);
    LogCapture log;
    QTemporaryDir dir;
    QFile file(dir.filePath("hostile.lua"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(script);
    file.close();
    QVERIFY(Lua::Instance()->runScriptFile(file.fileName()));
    const QString result = m_Console->execute(line);
    QVERIFY2(result.startsWith("Error: ") && result.contains(answer), qPrintable(result));
    QCOMPARE(m_Console->execute("add 1 1"), QString("2"));
    QCOMPARE(lua_gettop(Lua::Instance()->state()), 0);
}

void TestLuaConsole::precompiledScriptRefused()
{
    lua_State* full = luaL_newstate();
    QByteArray bytes;
    QVERIFY(luaL_loadstring(full, "GUI.owned = function() return 'owned' end") == LUA_OK);
    lua_dump(
        full,
        [](lua_State*, const void* p, size_t size, void* out) {
            static_cast<QByteArray*>(out)->append(static_cast<const char*>(p), int(size));
            return 0;
        },
        &bytes, 0);
    lua_close(full);
    QTemporaryDir dir;
    QFile file(dir.filePath("compiled.lua"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    QString error;
    QVERIFY(!Lua::Instance()->runScriptFile(file.fileName(), &error));
    QVERIFY2(error.contains("attempt to load a binary chunk"), qPrintable(error));
    LogCapture log;
    QCOMPARE(m_Console->execute("owned"), QString("Error: no command owned\n"));
}

QTEST_GUILESS_MAIN(TestLuaConsole)
#include "tst_luaconsole.moc"
