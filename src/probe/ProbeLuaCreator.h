// Turns the attached probe's description file ("<name>.jsonc" in the probe
// description directory) into the probe's Lua chunk,
// "<script dir>/probes/probe<name>.lua", which builds one probe object with
// the scripts' module "probe" and returns it.
//
// Every value is checked for what it must be before it is written: numbers
// are written by us, in our own notation, and a description holding text
// where a number is due is refused, so nothing of the file is ever pasted
// into the chunk as Lua code. Names are written as quoted Lua strings.
#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

class Probe;

class ProbeLuaCreator {
public:
    // descriptionDir: where "<name>.jsonc" lies; by default the settings'
    // probe description directory.
    ProbeLuaCreator(QString name, QDir scriptDir, Probe* probe);
    ProbeLuaCreator(QString name, QDir scriptDir, Probe* probe, QDir descriptionDir);

    // Why the last createLua() made no chunk, for the operator's word on a
    // probe that cannot be attached.
    enum class Failure {
        None,
        NoDescription, // no "<name>.jsonc": a probe this unit does not know
        BadDescription, // the file is there but cannot be read or is refused
        NotWritten, // the chunk could not be written into the script directory
    };

    // "probes/probe<name>" (the chunk's path without ".lua", relative to the
    // script directory), or an empty string on any failure.
    QString createLua();
    Failure failure() const { return m_Failure; }

    // 1 when the description gives a radius (a curved array); set while
    // reading, also when a later step fails. -1 before it was decided.
    int curvedArray() const { return m_CurvedArray; }

    // "<word1>", "<word2 << 16>" of a 32-character string of '1' (element
    // on) and '-' (off); false for any other string.
    static bool decodeAperture(const QString& text, quint32& first, quint32& second);
    // A Lua string literal in single quotes.
    static QString luaString(const QString& text);

private:
    Probe* m_Probe; // not owned; may be null
    QString m_Name;
    QDir m_ScriptDir;
    QDir m_DescriptionDir;
    int m_CurvedArray = -1;
    Failure m_Failure = Failure::None;
};
