/*
 * Both paths are cleaned as text, the target is split into a start and the names below it, and
 * lstat then tests each longer prefix.
 */
#include "utilities/NoLinkPath.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <sys/stat.h>

namespace Quellmar {

QString linkOnTheWay(const QString& root, const QString& path)
{
    const QString target = QDir::cleanPath(QDir(path).absolutePath());
    const QString top = root.isEmpty() ? QString() : QDir::cleanPath(QDir(root).absolutePath());
    QString walked;
    QStringList names;
    // The added slash keeps /data/user2 from counting as below /data/user; a path equal to the
    // root takes the other branch.
    if (!top.isEmpty() && top != QLatin1String("/") && target.startsWith(top + QLatin1Char('/'))) {
        walked = top;
        names = target.mid(top.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    } else {
        const int cut = target.lastIndexOf(QLatin1Char('/'));
        const QString folder = cut > 0 ? target.left(cut) : QStringLiteral("/");
        walked = folder == QLatin1String("/") ? QString() : folder;
        // The empty name makes the loop test the folder before appending: /a/b/c gives /a/b, then
        // /a/b/c.
        names << QString() << target.mid(cut + 1);
        // The folder itself first, then the entry.
        if (walked.isEmpty())
            names.removeFirst();
    }
    for (int i = 0; i < names.size(); ++i) {
        if (!names.at(i).isEmpty())
            walked += QLatin1Char('/') + names.at(i);
        struct stat info;
        // stat would follow the link, and S_ISLNK below could never match.
        if (::lstat(QFile::encodeName(walked).constData(), &info) != 0)
            return QString();
        if (S_ISLNK(info.st_mode))
            return walked;
    }
    return QString();
}

} // namespace Quellmar
