/*
 * Turns the raw bytes of an archive listing into entries and decides whether they may be restored.
 * Data runs from linesOf (bytes to text lines) through entriesOf (lines to entries) to refusal,
 * which checks each name and then lets kindRefusal compare the kinds with what is on disk. A null
 * string from either check means no objection; otherwise the text is the message for the user. The
 * disk is only looked at, never changed, and no call depends on state left by another.
 */
#include "fileoperations/ArchiveListing.h"

#include <QHash>

#include <QFile>
#include <sys/stat.h>

namespace ArchiveListing {

namespace {

// lstat does not follow a link at the end of the path, so kindRefusal sees the link itself and not
// its target. info is filled only when this returns true.
bool exists(const QString& path, struct stat* info)
{
    return ::lstat(QFile::encodeName(path).constData(), info) == 0;
}

const char* kindName(bool folder)
{
    return folder ? "a folder" : "a file";
}

// Byte 0xE9 becomes U+DCE9. Every byte value added to this base stays within the low surrogates,
// U+DC00 to U+DFFF.
constexpr ushort c_EscapedByte = 0xDC00; // a byte that is no UTF-8, in linesOf

// The length of the well-formed UTF-8 sequence at bytes[at] (its code
// point in *code), or 0: no overlong form, no surrogate, nothing above
// U+10FFFF.
int sequenceAt(const QByteArray& bytes, int at, uint* code)
{
    const uchar lead = uchar(bytes[at]);
    int length = 0;
    uint value = 0;
    // The smallest code point that needs this many bytes; a smaller result is an overlong form. E0
    // 80 AF gives 0x2F, below 0x800, and is refused.
    uint least = 0;
    if (lead < 0x80) {
        length = 1;
        value = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        least = 0x10000;
    } else {
        // 0x80 to 0xC1 are continuation bytes or leads of overlong forms only; from 0xF5 on the
        // code point would lie above U+10FFFF.
        return 0;
    }
    if (at + length > bytes.size())
        return 0;
    for (int i = 1; i < length; ++i) {
        const uchar next = uchar(bytes[at + i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: C3 A9 starts with 0x03 and gives 0xC0 | 0x29 =
        // 0xE9.
        value = (value << 6) | (next & 0x3F);
    }
    // Refusing encoded surrogates (ED A0 80 would be U+D800) keeps a lone low surrogate in the
    // text an unambiguous mark of an escaped byte.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *code = value;
    return length;
}

// Whether text holds a byte linesOf kept because it was no UTF-8: a low
// surrogate without its high one before it.
bool holdsEscapedByte(const QString& text)
{
    for (int i = 0; i < text.size(); ++i)
        if (text.at(i).isLowSurrogate() && (i == 0 || !text.at(i - 1).isHighSurrogate()))
            return true;
    return false;
}

// The name as a person can read it: each byte that is no UTF-8 as "\xE9".
QString shown(const QString& text)
{
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // The same test as in holdsEscapedByte; the two must agree, or a name would be refused
        // without showing the byte that caused it.
        if (c.isLowSurrogate() && (i == 0 || !text.at(i - 1).isHighSurrogate()))
            out += QStringLiteral("\\x") +
                QString::number(c.unicode() - c_EscapedByte, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

} // namespace

const QString& nothingRestored()
{
    static const QString text = QStringLiteral("Nothing was restored: the files on the scanner are as they were.");
    return text;
}

QStringList linesOf(const QByteArray& output)
{
    QString text;
    text.reserve(output.size());
    // The step depends on the sequence, so it is taken in the body: one byte for an escaped one,
    // otherwise the whole length.
    for (int at = 0; at < output.size();) {
        uint code = 0;
        const int length = sequenceAt(output, at, &code);
        // Only the one byte is escaped, and decoding resumes right behind it: 41 E9 42 becomes
        // "A", U+DCE9, "B", so a broken sequence swallows no valid text.
        if (length == 0) {
            text += QChar(ushort(c_EscapedByte + uchar(output[at])));
            ++at;
            continue;
        }
        // QString holds UTF-16, so U+1F600 is stored as the pair D83D DE00. The high half in front
        // keeps holdsEscapedByte from taking the low half for a stray byte.
        if (code >= 0x10000) {
            text += QChar(QChar::highSurrogate(code));
            text += QChar(QChar::lowSurrogate(code));
        } else {
            text += QChar(ushort(code));
        }
        at += length;
    }
    return text.split(QLatin1Char('\n'));
}

QVector<Entry> entriesOf(const QStringList& lines)
{
    QVector<Entry> entries;
    bool listed = false;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        // What comes before the dashes describes the archive itself, and a "Path" line there must
        // not become an entry.
        if (!listed) {
            listed = line.startsWith(QLatin1String("----------"));
            continue;
        }
        const int equals = line.indexOf(QLatin1String(" = "));
        // Trimming turns an empty property into "Symbolic Link =", without the closing space, so
        // the two characters are cut off to get the key. The first " = " divides the line: "Path =
        // a = b" names "a = b". An empty "Path" still makes an entry, which refusal then rejects.
        const QString key = equals < 0 ? line.chopped(line.endsWith(QLatin1String(" =")) ? 2 : 0) : line.left(equals);
        const QString value = equals < 0 ? QString() : line.mid(equals + 3);
        if (key == QLatin1String("Path")) {
            entries.append({value, false, false});
            continue;
        }
        if (entries.isEmpty())
            continue;
        Entry& entry = entries.last();
        // The flags are only ever set: a later "Folder = -" cannot take back what "Attributes"
        // said, whatever the order of the lines.
        if (key == QLatin1String("Folder"))
            entry.folder = entry.folder || value == QLatin1String("+");
        else if ((key == QLatin1String("Symbolic Link") || key == QLatin1String("Hard Link")) && !value.isEmpty())
            entry.link = true;
        else if (key == QLatin1String("Attributes")) {
            // A Unix mode is a word of ten characters led by its type letter: "drwxr-xr-x" marks a
            // folder, "lrwxrwxrwx" a link.
            for (const QString& word : value.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                if (word.size() == 10 && QStringLiteral("-dlcbps").contains(word.at(0))) {
                    entry.link = entry.link || word.at(0) == QLatin1Char('l');
                    entry.folder = entry.folder || word.at(0) == QLatin1Char('d');
                }
            }
            if (value.startsWith(QLatin1Char('D')))
                entry.folder = true;
        }
    }
    return entries;
}

bool belowUsers(const QString& path)
{
    // The slash matters: "users2/a" shares the first letters but is not below "users".
    return path == QLatin1String("users") || path.startsWith(QLatin1String("users/"));
}

bool holdsUsersFolder(const QVector<Entry>& entries)
{
    for (const Entry& entry : entries)
        if (belowUsers(entry.path))
            return true;
    return false;
}

QString kindRefusal(const QVector<Entry>& entries, const QString& target, bool home)
{
    QHash<QString, bool> kinds; // path -> folder; a name below a path makes it one
    for (const Entry& entry : entries) {
        // Brings the spellings of one place together: "users\a\" and "users/a" share a single key.
        QString path = QString(entry.path).replace(QLatin1Char('\\'), QLatin1Char('/'));
        while (path.endsWith(QLatin1Char('/')))
            path.chop(1);
        if (path.isEmpty())
            continue;
        // Once a folder, a path stays one, even if the listing also names it as a file.
        if (!kinds.contains(path) || entry.folder)
            kinds[path] = kinds.value(path) || entry.folder;
        // "users/x/y.json" marks "users" and "users/x" as folders, though the archive may have no
        // entries of their own for them.
        for (int cut = path.indexOf(QLatin1Char('/')); cut > 0; cut = path.indexOf(QLatin1Char('/'), cut + 1))
            kinds[path.left(cut)] = true;
    }
    // Checked apart from the disk, so it also applies when the target has no "users" yet.
    if (home && kinds.contains(QStringLiteral("users")) && !kinds.value(QStringLiteral("users")))
        return QStringLiteral("The backup holds \"users\" as a file, not as the users' folder. %1")
            .arg(nothingRestored());
    QStringList paths = kinds.keys();
    paths.sort(); // a folder before what is below it: the first place that differs is named
    for (const QString& path : qAsConst(paths)) {
        struct stat info;
        if (!exists(target + QLatin1Char('/') + path, &info))
            continue;
        const bool folder = kinds.value(path);
        // Only a plain file or folder of the same kind may be replaced. A link or a device is
        // refused whichever kind the backup holds.
        if (S_ISLNK(info.st_mode) || !(S_ISDIR(info.st_mode) || S_ISREG(info.st_mode)) ||
            folder != S_ISDIR(info.st_mode))
            return QStringLiteral("The backup holds \"%1\" as %2 where the scanner has %3. %4")
                .arg(path, QLatin1String(kindName(folder)),
                     QLatin1String(S_ISDIR(info.st_mode)       ? "a folder"
                                       : S_ISREG(info.st_mode) ? "a file"
                                                               : "a link or a device"),
                     nothingRestored());
    }
    return QString();
}

QString refusal(const QVector<Entry>& entries, const QString& target, bool home)
{
    // The first entry that fails decides the message, and the order of the tests matters for the
    // later ones.
    for (const Entry& entry : entries) {
        const QString& path = entry.path;
        // Split at both separators so that "users\..\x" is caught; only a whole ".." part counts,
        // and "a..b" passes.
        const QStringList parts = QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
        if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\')) ||
            parts.contains(QStringLiteral("..")) || (path.size() > 1 && path.at(1) == QLatin1Char(':')))
            return QStringLiteral("The backup holds the name \"%1\", which leads outside its folder. %2")
                .arg(path, nothingRestored());
        // No file can have a name with a NUL in it: every look at the place
        // it names would look at the name before the NUL instead.
        if (path.contains(QChar(0)))
            return QStringLiteral("The backup holds the name \"%1\", which no file can have. %2")
                .arg(QString(path).replace(QChar(0), QLatin1String("\\0")), nothingRestored());
        // 7z would unpack it under those bytes, a name no path of the
        // restore can speak of: it would stay in the staging folder while
        // the restore reported it restored.
        if (holdsEscapedByte(path))
            return QStringLiteral("The backup holds the name \"%1\", which is not written in UTF-8. %2")
                .arg(shown(path), nothingRestored());
        // Both texts go into one arg call: with two, a "%2" inside the name would be replaced as
        // well.
        if (entry.link)
            return QStringLiteral("The backup holds \"%1\" as a link. %2").arg(path, nothingRestored());
        // Relies on the ".." test above, since "users/../x" also begins with "users/".
        if (home && !belowUsers(path))
            return QStringLiteral("The backup holds \"%1\" outside its users folder. %2").arg(path, nothingRestored());
    }
    // Last, because it appends the names to target and looks them up on disk, which needs names
    // that stay below it and hold no NUL.
    return kindRefusal(entries, target, home);
}

} // namespace ArchiveListing
