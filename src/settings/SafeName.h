// Names that become one component of a file or folder path (a user's folder
// below the users directory, a probe's description file in the probe-file
// directory). A name from a users file, a probe EEPROM or a remote client
// must not reach outside its folder, so anything that is not one plain
// component is refused.
#pragma once

#include <QString>

namespace Quellmar {

// False, with the reason in `why` when given, for an empty name, "." or
// "..", a name that begins with ':' (Qt takes it for a resource path, which
// a folder's absoluteFilePath hands back as it stands), and any name
// holding "/" (which also covers an absolute name), a NUL or another
// control character (a line feed in a folder name breaks every listing and
// log line that shows it). Paths are still made by joining the folder and
// the name, never through absoluteFilePath.
inline bool isSafeFileName(const QString& name, QString* why = nullptr)
{
    QString reason;
    if (name.isEmpty())
        reason = QStringLiteral("the name is empty");
    else if (name == QLatin1String(".") || name == QLatin1String(".."))
        reason = QStringLiteral("'%1' names a directory, not an entry of it").arg(name);
    else if (name.startsWith(QLatin1Char(':')))
        reason = QStringLiteral("'%1' would be read as a resource path").arg(name);
    else if (name.contains(QLatin1Char('/')))
        reason = QStringLiteral("'%1' holds a path separator").arg(name);
    else if (name.contains(QChar(0)))
        reason = QStringLiteral("the name holds a NUL character");
    for (int i = 0; reason.isEmpty() && i < name.size(); ++i) {
        if (name.at(i).category() == QChar::Other_Control)
            reason = QStringLiteral("the name holds the control character U+%1")
                         .arg(name.at(i).unicode(), 4, 16, QLatin1Char('0'));
    }
    if (why)
        *why = reason;
    return reason.isEmpty();
}

// A user's folder lies in the users directory beside the files the
// application keeps there; a user named after one of them would have its
// folder collide with that file. Refused as well: the names those files
// take for a while (SQLite's "-wal", "-shm" and "-journal", a save's
// temporary "<name>.XXXXXX", a file kept aside as "<name>.unreadable-...").
inline bool isSafeUserName(const QString& name, QString* why = nullptr)
{
    if (!isSafeFileName(name, why))
        return false;
    static const char* const files[] = {
        "users.json",  "systemSettings.json", "ipc-known-clients.json", "patientdatabase.sqlite",
        "beef.sqlite", "ai_stats.sqlite"};
    QString reason;
    if (name == QLatin1String("beef-proofs"))
        reason = QStringLiteral("'%1' is the folder of the beef proof images").arg(name);
    for (const char* file : files) {
        const QLatin1String entry(file);
        if (reason.isEmpty() &&
            (name == entry ||
             (name.startsWith(entry) &&
              (name.at(entry.size()) == QLatin1Char('.') || name.at(entry.size()) == QLatin1Char('-')))))
            reason = QStringLiteral("'%1' collides with the file %2 of the users directory").arg(name, entry);
    }
    if (why)
        *why = reason;
    return reason.isEmpty();
}

// A probe name typed by an engineer becomes the probe EEPROM's record, the
// name of its description file and of the Lua module made from it: letters,
// digits, ".", "_" and "-" only, on top of the file-name rules ("L7.5").
inline bool isSafeProbeName(const QString& name, QString* why = nullptr)
{
    if (!isSafeFileName(name, why))
        return false;
    QString reason;
    for (int i = 0; reason.isEmpty() && i < name.size(); ++i) {
        const QChar c = name.at(i);
        const bool plain = (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
            (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
            c == QLatin1Char('.') || c == QLatin1Char('_') || c == QLatin1Char('-');
        if (!plain)
            reason = QStringLiteral("'%1' holds the character '%2'; only letters, digits, '.', '_' and '-' are allowed")
                         .arg(name, c);
    }
    if (why)
        *why = reason;
    return reason.isEmpty();
}

} // namespace Quellmar
