// Export onto a stick whose user folder already holds a tree of its own:
// the input is that tree, a line an entry:
//   f <path>           a file            d <path>   a folder
//   l <path> <target>  a link to target ("@out" a folder beside the stick,
//                      "@src" the first recording; else the text itself)
// and a first line "skip" makes the export skip what exists (else it
// overwrites). Three recordings are exported into the folder. Whatever
// the tree, nothing outside the stick changes (no write through a link),
// the recordings stay as they are, no hidden copy is left behind, and a
// recording the export does not report as failed stands on the stick as a
// file with its own bytes (or, skipped, as the stick had it).
#include "FakeFileJobUi.h"
#include "FuzzTree.h"
#include "TestRoot.h"

#include "fileoperations/ExportFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const c_Recordings[] = {"a/clip-1.mp4", "a/deep/clip-2.mp4", "b/still-3.jpg"};

struct Bench {
    TestRoot root;
    FakeFileJobUi ui;
    QString source;
    QString stick;
    QString user;
    QString outside;
    Bench()
    {
        source = root.path() + QStringLiteral("/home/rec");
        stick = root.path() + QStringLiteral("/stick");
        user = stick + QStringLiteral("/user");
        outside = root.path() + QStringLiteral("/outside");
        for (const char* name : c_Recordings)
            root.writeFile(QStringLiteral("/home/rec/") + QLatin1String(name), QByteArray("bytes of ") + name);
    }
};

Bench* g_Bench = nullptr;

void fail(const char* what, const QString& path = QString())
{
    std::fprintf(stderr, "%s %s\n", what, qPrintable(path));
    std::abort();
}

using fuzz::treeOf;

// Plain names only, at most five deep: the tree stays where it is put.
bool below(const QString& relative)
{
    const QStringList parts = relative.split(QLatin1Char('/'));
    if (parts.size() > 5)
        return false;
    for (const QString& part : parts)
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..") || part.size() > 64)
            return false;
    return true;
}

void build(const QList<QByteArray>& lines, Bench& bench)
{
    for (const QByteArray& raw : lines) {
        if (raw.size() < 3 || raw.at(1) != ' ')
            continue;
        QString relative = QString::fromUtf8(raw.mid(2));
        QString target;
        if (raw.at(0) == 'l') {
            const int blank = relative.indexOf(QLatin1Char(' '));
            if (blank < 0)
                continue;
            target = relative.mid(blank + 1);
            relative = relative.left(blank);
        }
        if (!below(relative))
            continue;
        const QString path = bench.user + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        switch (raw.at(0)) {
        case 'f': {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write("stick's own");
            break;
        }
        case 'd':
            QDir().mkpath(path);
            break;
        case 'l':
            if (target == QLatin1String("@out"))
                target = bench.outside;
            else if (target == QLatin1String("@src"))
                target = bench.source + QLatin1Char('/') + QLatin1String(c_Recordings[0]);
            ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData());
            break;
        default:
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    g_Bench = new Bench;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    Bench& bench = *g_Bench;
    QDir(bench.stick).removeRecursively();
    QDir(bench.outside).removeRecursively();
    QDir().mkpath(bench.user);
    bench.root.writeFile(QStringLiteral("/outside/keep.txt"), "keep");
    QList<QByteArray> lines = QByteArray(reinterpret_cast<const char*>(data), int(size)).split('\n');
    const bool skip = !lines.isEmpty() && lines.first() == "skip";
    build(lines.mid(0, 64), bench);

    const QMap<QString, QByteArray> outsideBefore = treeOf(bench.outside);
    const QMap<QString, QByteArray> sourceBefore = treeOf(bench.source);
    const QMap<QString, QByteArray> stickBefore = treeOf(bench.stick);
    QList<QFileInfo> files;
    for (const char* name : c_Recordings)
        files << QFileInfo(bench.source + QLatin1Char('/') + QLatin1String(name));
    QString error;
    QStringList errors;
    {
        ExportFiles job(QDir(bench.source), files, QDir(bench.user), static_cast<QObject*>(nullptr));
        job.start(error, skip ? ExportFiles::SkipExisting : ExportFiles::OverwriteExisting);
        errors = job.getErrors();
    }
    if (treeOf(bench.outside) != outsideBefore)
        fail("the export wrote beside the stick");
    if (treeOf(bench.source) != sourceBefore)
        fail("the export changed a recording");
    const QMap<QString, QByteArray> stickAfter = treeOf(bench.stick);
    for (auto it = stickAfter.cbegin(); it != stickAfter.cend(); ++it)
        if (!stickBefore.contains(it.key()) && it.key().section(QLatin1Char('/'), -1).startsWith(QLatin1Char('.')))
            fail("a hidden copy left on the stick:", it.key());
    const QString joined = errors.join(QLatin1Char('\n'));
    for (const char* name : c_Recordings) {
        const QString key = QStringLiteral("/user/") + QLatin1String(name);
        if (joined.contains(QString::fromLatin1(name).section(QLatin1Char('/'), -1)))
            continue;
        const QByteArray expected = "file:bytes of " + QByteArray(name);
        const QByteArray stood = stickBefore.value(key);
        if (stickAfter.value(key) != expected && !(skip && !stood.isEmpty() && stickAfter.value(key) == stood))
            fail("an export not reported as failed is not on the stick:", key + QStringLiteral(" | ") + joined);
    }
    return 0;
}
