// A backup archive on the stick, restored by the real restore (7z lists,
// tests and extracts it into the staging folder, the staged tree is put in
// place): the input is the archive. Whatever it holds, nothing outside the
// home folder changes, no link stands in the home folder afterwards, no
// staging is left behind, and a restore that fails leaves the home folder
// exactly as it was.
#include "FuzzTree.h"
#include "TestRoot.h"

#include "fileoperations/Restore.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace {

constexpr size_t c_MaxArchive = 1 << 16;

struct Bench {
    TestRoot root;
    QString stick;
    QString home;
    Bench()
    {
        stick = root.path() + QStringLiteral("/run/media/sda1");
        home = root.file(Restore::c_HomeDir);
        QDir().mkpath(stick);
        root.writeFile(QStringLiteral("/proc/self/mounts"), "/dev/sda1 " + stick.toUtf8() + " vfat rw 0 0\n");
    }
    // The home folder a restore starts from, and a folder beside it.
    void reset()
    {
        QDir(home).removeRecursively();
        root.writeFile(Restore::c_UsersDir + QStringLiteral("/Vet/Patients/Bella/20260101/clip-1.mp4"), "clip");
        root.writeFile(Restore::c_UsersDir + QStringLiteral("/Vet/Unassigned/20260102/still.jpg"), "jpeg");
        root.writeFile(Restore::c_UsersDir + QStringLiteral("/kerlind/kerlind.json"), "{}");
        root.writeFile(QStringLiteral("/home/outside/keep.txt"), "keep");
    }
};

Bench* g_Bench = nullptr;

void fail(const char* what, const QString& detail = QString())
{
    std::fprintf(stderr, "%s %s\n", what, qPrintable(detail));
    std::abort();
}

using fuzz::treeOf;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    g_Bench = new Bench;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > c_MaxArchive)
        return 0;
    Bench& bench = *g_Bench;
    bench.reset();
    const QString archive = bench.stick + QStringLiteral("/backup_20260101.zip");
    {
        QFile file(archive);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            fail("cannot write the archive");
    }
    const QString outside = bench.root.path() + QStringLiteral("/home/outside");
    const QMap<QString, QByteArray> outsideBefore = treeOf(outside);
    const QMap<QString, QByteArray> stickBefore = treeOf(bench.stick);
    const QMap<QString, QByteArray> homeBefore = treeOf(bench.home);

    QString error;
    const QString target = Restore::detectExtractDir(archive);
    const Restore::Results result = Restore::execute(archive, target.isNull() ? Restore::c_UsersDir : target, error);

    if (treeOf(outside) != outsideBefore)
        fail("the restore changed a folder beside the home folder");
    if (treeOf(bench.stick) != stickBefore)
        fail("the restore changed the stick");
    const QMap<QString, QByteArray> homeAfter = treeOf(bench.home);
    for (auto it = homeAfter.cbegin(); it != homeAfter.cend(); ++it) {
        if (it.value() == "other" || it.value().startsWith("link:"))
            fail("a link or device in the home folder:", it.key());
        if (it.key().contains(Restore::c_StagingDir.section(QLatin1Char('/'), -1)))
            fail("staging left behind:", it.key());
    }
    if (result != Restore::Success && homeAfter != homeBefore)
        fail("a failed restore changed the home folder:", error);
    return 0;
}
