// What the harnesses that write below a temporary root compare before and
// after an input: every entry below a folder, by its path under it, as its
// kind ("dir", "link:<target>", "other" for a device, a socket or a pipe)
// or "file:" and its bytes. Links are read, never followed.
#pragma once

#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QString>

#include <sys/stat.h>

namespace fuzz {

inline QMap<QString, QByteArray> treeOf(const QString& folder)
{
    QMap<QString, QByteArray> tree;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info;
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            continue;
        QByteArray what;
        if (S_ISLNK(info.st_mode)) {
            what = "link:" + QFile::encodeName(QFile::symLinkTarget(path));
        } else if (S_ISDIR(info.st_mode)) {
            what = "dir";
        } else if (S_ISREG(info.st_mode)) {
            QFile file(path);
            what = "file:" + (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        } else {
            what = "other";
        }
        tree.insert(path.mid(folder.size()), what);
    }
    return tree;
}

} // namespace fuzz
