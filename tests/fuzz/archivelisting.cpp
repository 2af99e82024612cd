// A backup archive's listing as the restore reads it ("7z l -slt" of a zip
// or 7z on the stick) and the vetting of its entries against a home folder
// of the harness's own: a listing the vetting passes names nothing that
// leaves the folder it is restored into, no link, nothing through a link,
// nothing beside the users folder of a home backup, no name that is no
// UTF-8, and no place whose kind differs from what stands there.
#include "fileoperations/ArchiveListing.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Tree {
    QTemporaryDir dir;
    QString home;
    QString users;
    Tree()
    {
        home = dir.path() + QStringLiteral("/home");
        users = home + QStringLiteral("/users");
        if (!QDir().mkpath(users + QStringLiteral("/Unassigned/20260101")) ||
            !QDir().mkpath(dir.path() + QStringLiteral("/outside")))
            std::abort();
        QFile notes(users + QStringLiteral("/notes.txt"));
        if (!notes.open(QIODevice::WriteOnly) || notes.write("notes") != 5)
            std::abort();
        if (::symlink(QFile::encodeName(dir.path() + QStringLiteral("/outside")).constData(),
                      QFile::encodeName(users + QStringLiteral("/link")).constData()) != 0 ||
            ::symlink("../outside", QFile::encodeName(users + QStringLiteral("/Unassigned/up")).constData()) != 0)
            std::abort();
    }
};

void fail(const char* what, const QString& path)
{
    std::fprintf(stderr, "passed, but %s: %s\n", what, qPrintable(path));
    std::abort();
}

// What the vetting promised, checked on its own: each entry stays below the
// target, and every place on its way that exists is a folder (its last one
// of the entry's kind), none a link.
void checkPassed(const QVector<ArchiveListing::Entry>& entries, const QString& target, bool home)
{
    for (const ArchiveListing::Entry& entry : entries) {
        if (entry.link)
            fail("a link", entry.path);
        // A byte that was no UTF-8 stands as a low surrogate alone.
        for (int i = 0; i < entry.path.size(); ++i)
            if (entry.path.at(i).isLowSurrogate() && (i == 0 || !entry.path.at(i - 1).isHighSurrogate()))
                fail("a name that is no UTF-8", entry.path);
        const QString path = QString(entry.path).replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QString joined = QDir::cleanPath(target + QLatin1Char('/') + path);
        if (joined == target)
            continue; // "." (or "a/.."): the folder itself, which no file can replace
        if (!joined.startsWith(target + QLatin1Char('/')))
            fail("outside the folder", entry.path);
        if (home && !ArchiveListing::belowUsers(joined.mid(target.size() + 1)))
            fail("beside the users folder", entry.path);
        const QStringList parts = joined.mid(target.size() + 1).split(QLatin1Char('/'));
        QString place = target;
        for (int i = 0; i < parts.size(); ++i) {
            place += QLatin1Char('/') + parts[i];
            struct stat info;
            if (::lstat(QFile::encodeName(place).constData(), &info) != 0)
                break;
            if (S_ISLNK(info.st_mode))
                fail("through a link", place);
            const bool last = i == parts.size() - 1;
            if (!last && !S_ISDIR(info.st_mode))
                fail("below a file", place);
            if (last && !path.endsWith(QLatin1Char('/')) && !entry.folder && S_ISDIR(info.st_mode)) {
                // A file over a folder passes only when another entry names
                // the place as a folder, or a name below it makes it one.
                bool folderToo = false;
                for (const ArchiveListing::Entry& other : entries) {
                    QString o = QString(other.path).replace(QLatin1Char('\\'), QLatin1Char('/'));
                    while (o.endsWith(QLatin1Char('/')))
                        o.chop(1);
                    const QString mine = joined.mid(target.size() + 1);
                    if ((o == mine && other.folder) || o.startsWith(mine + QLatin1Char('/')))
                        folderToo = true;
                }
                if (!folderToo)
                    fail("a file over a folder", place + QStringLiteral(" <- ") + entry.path);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Tree tree;
    // As the restore reads 7z's output.
    const QStringList lines = ArchiveListing::linesOf(QByteArray(reinterpret_cast<const char*>(data), int(size)));
    const QVector<ArchiveListing::Entry> entries = ArchiveListing::entriesOf(lines);
    for (const bool home : {true, false}) {
        const QString target = home ? tree.home : tree.users;
        const QString refusal = ArchiveListing::refusal(entries, target, home);
        if (refusal.isNull())
            checkPassed(entries, target, home);
        else if (!refusal.endsWith(ArchiveListing::nothingRestored()))
            std::abort();
    }
    (void)ArchiveListing::holdsUsersFolder(entries);
    return 0;
}
