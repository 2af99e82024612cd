// The text command console over the process-wide Lua environment: one
// command line in, the command's answer out. The commands are the
// functions of the command script's table "Cmds" (else of "GUI"); the
// script may use the option parser module alt_getopt, loaded first. The
// script defines no command that reaches a program or a shell.
#pragma once

#include <QString>

class Lua;

class LuaConsole {
public:
    // The two files: the option parser module and the command script.
    LuaConsole(Lua* lua, const QString& getoptFile, const QString& commandFile);

    // Loads alt_getopt, then runs the command script.
    void setup();
    // Runs the command script again.
    void update();
    // "updateLua" re-runs the script, "clear" answers a line break; any
    // other line is a command name and, after one blank, its argument text.
    // An unknown command or one that raises an error answers "Error: " and
    // the message.
    QString execute(const QString& text);

private:
    Lua* m_Lua;
    QString m_GetoptFile;
    QString m_CommandFile;
};
