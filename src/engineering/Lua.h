// The process-wide Lua environment of the engineering tools: the Lua test
// modes load their scripts into it and the main window's command console
// runs its commands from it. A Lua state with the libraries of
// utilities/LuaSandbox.h (no os, no io but a standard-output write) and
// three global tables, "GUI", "Cmds" and "TestMode", each also held as a
// registry reference. Every call into Lua is protected and bounded: a
// faulty or endless script or command is reported as an error text and the
// state stays usable.
#pragma once

#include "core/Singleton.h"

#include <QString>

struct lua_State;

class Lua : public quellmar::Singleton<Lua> {
public:
    ~Lua();
    Lua(const Lua&) = delete;
    Lua& operator=(const Lua&) = delete;

    lua_State* state() const { return m_State; }
    // Registry references of the three tables (LUA_NOREF when absent).
    int guiRef() const { return m_Gui; }
    int cmdsRef() const { return m_Cmds; }
    int testModeRef() const { return m_TestMode; }

    // Loads the file (Lua source only), runs it with no arguments and
    // drops its results, then takes the global "Cmds" as the command table.
    // False with the Lua message in *error when loading or running fails.
    bool runScriptFile(const QString& path, QString* error = nullptr);

    // Loads a module from one known file the way require does: an entry of
    // package.loaded that is neither nil nor false is kept; otherwise the
    // file's result (true when it returns nothing) goes into that entry and
    // into the global of that name.
    bool requireFile(const QString& module, const QString& path, QString* error = nullptr);

    // Runs the function under name in "Cmds", else in "GUI", with text as
    // its one argument (none when text is empty). The first result as text:
    // a number as a 32-bit integer, a string as its bytes, anything else
    // empty. False with the Lua message in *error when there is no such
    // function or it raises an error; the stack is left as it was.
    bool callCommand(const QByteArray& name, const QByteArray& text, QByteArray* answer, QString* error = nullptr);

private:
    friend class quellmar::Singleton<Lua>;
    static Lua* createInstance() { return new Lua; }
    Lua();

    int takeTable(const char* name);
    void refreshCmds();

    lua_State* m_State = nullptr;
    int m_Gui;
    int m_Cmds;
    int m_TestMode;
};
