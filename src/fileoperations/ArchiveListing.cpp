#include "fileoperations/ArchiveListing.h"

#include <QHash>

#include <QFile>
#include <sys/stat.h>

namespace ArchiveListing {

namespace {

bool exists(const QString& path, struct stat* info)
{
    return ::lstat(QFile::encodeName(path).constData(), info) == 0;
}

const char* kindName(bool folder)
{
    return folder ? "a folder" : "a file";
}

} // namespace

const QString& nothingRestored()
{
    static const QString text = QStringLiteral("Nothing was restored: the files on the scanner are as they were.");
    return text;
}

QVector<Entry> entriesOf(const QStringList& lines)
{
    QVector<Entry> entries;
    bool listed = false;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (!listed) {
            listed = line.startsWith(QLatin1String("----------"));
            continue;
        }
        const int equals = line.indexOf(QLatin1String(" = "));
        const QString key = equals < 0 ? line.chopped(line.endsWith(QLatin1String(" =")) ? 2 : 0) : line.left(equals);
        const QString value = equals < 0 ? QString() : line.mid(equals + 3);
        if (key == QLatin1String("Path")) {
            entries.append({value, false, false});
            continue;
        }
        if (entries.isEmpty())
            continue;
        Entry& entry = entries.last();
        if (key == QLatin1String("Folder"))
            entry.folder = entry.folder || value == QLatin1String("+");
        else if ((key == QLatin1String("Symbolic Link") || key == QLatin1String("Hard Link")) && !value.isEmpty())
            entry.link = true;
        else if (key == QLatin1String("Attributes")) {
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
        QString path = QString(entry.path).replace(QLatin1Char('\\'), QLatin1Char('/'));
        while (path.endsWith(QLatin1Char('/')))
            path.chop(1);
        if (path.isEmpty())
            continue;
        if (!kinds.contains(path) || entry.folder)
            kinds[path] = kinds.value(path) || entry.folder;
        for (int cut = path.indexOf(QLatin1Char('/')); cut > 0; cut = path.indexOf(QLatin1Char('/'), cut + 1))
            kinds[path.left(cut)] = true;
    }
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
    for (const Entry& entry : entries) {
        const QString& path = entry.path;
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
        if (entry.link)
            return QStringLiteral("The backup holds \"%1\" as a link. %2").arg(path, nothingRestored());
        if (home && !belowUsers(path))
            return QStringLiteral("The backup holds \"%1\" outside its users folder. %2").arg(path, nothingRestored());
    }
    return kindRefusal(entries, target, home);
}

} // namespace ArchiveListing
