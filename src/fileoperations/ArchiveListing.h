// What a backup archive's listing ("7z l -slt", for zip and 7z alike) says
// about its entries, and the vetting of those entries before a restore
// writes anything: the listing comes from a file on the stick, so every
// name and kind in it is outside input.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

namespace ArchiveListing {

struct Entry {
    QString path;
    bool folder = false;
    bool link = false;
};

// The sentence that closes every refusal of a restore.
const QString& nothingRestored();

// 7z's output, line by line, as UTF-8. 7z prints a name as the archive
// holds it, and a tar's names, or a zip's marked UTF-8, may hold bytes
// that are no UTF-8: each such byte b is kept as the lone surrogate
// U+DC00 + b (which no UTF-8 text decodes to), so the vetting can tell
// such a name from one that holds U+FFFD. Nothing is cut at a NUL.
QStringList linesOf(const QByteArray& output);

// The entries of a listing: the blocks after the "----------" line, one
// per entry, each opened by its "Path = " line. A link shows as the Unix
// type letter "l" in "Attributes" (or a "Symbolic Link"/"Hard Link" line).
QVector<Entry> entriesOf(const QStringList& lines);

// "users" itself or a name below it.
bool belowUsers(const QString& path);
bool holdsUsersFolder(const QVector<Entry>& entries);

// The refusal of a listing that is to be restored into `target` (a path as the process sees it; `home` when it is the
// home folder, so only its users folder may be in it), or null: a name that leaves the target (absolute, with "..", a
// drive letter), a name with a NUL in it, a name that is no UTF-8 (see linesOf), a link, in a home backup anything
// beside its users folder, and any place whose kind differs from what stands there now (see kindRefusal).
QString refusal(const QVector<Entry>& entries, const QString& target, bool home);

// Each entry replaces what stands at its place by a rename: a file that
// stands where the scanner keeps a folder (above all a file "users") would
// take the folder's place with everything in it, and a folder where a file
// was would bury it. Every place the backup names, and every folder it
// implies by the names below it, must be of the kind that stands there
// now, or be new; a backup of the home folder must hold "users" as a
// folder.
QString kindRefusal(const QVector<Entry>& entries, const QString& target, bool home);

} // namespace ArchiveListing
