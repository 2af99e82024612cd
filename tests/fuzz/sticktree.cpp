// A tree of folders, files and links as a stick (or a user's folder) holds
// it, under Review's file model and the delete worker. The input is the
// tree, a line an entry:
//   f <path>           a file            d <path>   a folder
//   l <path> <target>  a link to target ("@out" the folder outside the
//                      tree, "@file" a file there; else the text itself)
//   t <path>           the folder reader lists that entry twice
//   r <path>           the entry removed (after the "-")
//   -                  the lines after it change the tree once it is listed
// The model lists no link and nothing outside its root, its rows follow the
// changed tree (Qt's model tester checks every change), and a delete of
// every file it stands for reaches nothing outside the tree and nothing
// through a link.
#include "TestRoot.h"

#include "fileoperations/DeleteFilesWorker.h"
#include "review/ReviewFileModel.h"
#include "settings/Settings.h"
#include "utilities/NoLinkPath.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

struct Place {
    TestRoot root;
    QString user;
    QString outside;
    Place()
    {
        user = Settings::Instance()->getCurrentUserDirPath();
        outside = root.path() + QStringLiteral("/outside");
    }
};

void fail(const char* what, const QString& path)
{
    std::fprintf(stderr, "%s: %s\n", what, qPrintable(path));
    std::abort();
}

// A path of the input as a path below the tree: plain names only, so the
// tree stays where the harness put it (what the model makes of it is the
// finding, not where the harness writes).
bool below(const QString& tree, const QString& relative, QString* path)
{
    const QStringList parts = relative.split(QLatin1Char('/'));
    if (parts.size() > 6)
        return false;
    for (const QString& part : parts)
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..") || part.size() > 64)
            return false;
    *path = tree + QLatin1Char('/') + relative;
    return true;
}

void build(const QList<QByteArray>& lines, const QString& tree, const QString& outside, QSet<QString>* twice)
{
    for (const QByteArray& raw : lines) {
        if (raw.size() < 3 || raw.at(1) != ' ')
            continue;
        const QString line = QString::fromUtf8(raw.mid(2));
        QString relative = line;
        QString target;
        if (raw.at(0) == 'l') {
            const int blank = line.indexOf(QLatin1Char(' '));
            if (blank < 0)
                continue;
            relative = line.left(blank);
            target = line.mid(blank + 1);
            if (target == QLatin1String("@out"))
                target = outside;
            else if (target == QLatin1String("@file"))
                target = outside + QStringLiteral("/keep.mp4");
        }
        QString path;
        if (!below(tree, relative, &path))
            continue;
        QDir().mkpath(QFileInfo(path).absolutePath());
        switch (raw.at(0)) {
        case 'f': {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write("x");
            break;
        }
        case 'd':
            QDir().mkpath(path);
            break;
        case 'l':
            QFile::link(target, path);
            break;
        case 't':
            twice->insert(path);
            break;
        case 'r':
            if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
                QDir(path).removeRecursively();
            else
                QFile::remove(path);
            break;
        default:
            break;
        }
    }
}

// Empties the tree without following a link in it.
void clear(const QString& tree)
{
    QDir(tree).removeRecursively();
    QDir().mkpath(tree);
}

// Lists every folder the model shows, down from the root, and checks each
// row; the paths of its files.
QStringList walk(ReviewFileModel& model, const QString& tree)
{
    QStringList files;
    QList<QModelIndex> folders{model.index(tree)};
    QElapsedTimer timer;
    timer.start();
    while (!folders.isEmpty()) {
        const QModelIndex folder = folders.takeFirst();
        while (model.canFetchMore(folder) && timer.elapsed() < 2000) {
            model.fetchMore(folder);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        for (int row = 0; row < model.rowCount(folder); ++row) {
            const QModelIndex index = model.index(row, 0, folder);
            const QFileInfo info = model.fileInfo(index);
            const QString path = info.absoluteFilePath();
            if (!path.startsWith(tree + QLatin1Char('/')))
                fail("a row outside the root", path);
            if (info.isSymLink())
                fail("a link listed", path);
            if (info.isDir())
                folders << index;
            else
                files << path;
        }
    }
    return files;
}

Place* g_Place = nullptr;

void run(const uint8_t* data, size_t size);

} // namespace

// Qt's platform, fonts and styles keep what they load on first use for the
// process: a first tree before the inputs loads them, so that no input is
// charged with them as a leak.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(*argc, *argv);
    qRegisterMetaType<QFileInfoList>("QFileInfoList");
    qRegisterMetaType<QList<QFileInfo>>("QList<QFileInfo>");
    g_Place = new Place;
    const QByteArray first = "f Unassigned/20260101/a.mp4\nt Unassigned/20260101/a.mp4\n-\nf Unassigned/b.jpg\n";
    run(reinterpret_cast<const uint8_t*>(first.constData()), size_t(first.size()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size <= 4096)
        run(data, size);
    return 0;
}

namespace {

void run(const uint8_t* data, size_t size)
{
    Place& place = *g_Place;
    const QString& tree = place.user;
    clear(tree);
    clear(place.outside);
    {
        QFile keep(place.outside + QStringLiteral("/keep.mp4"));
        if (!keep.open(QIODevice::WriteOnly) || keep.write("keep") != 4)
            std::abort();
    }
    const QList<QByteArray> all = QByteArray(reinterpret_cast<const char*>(data), int(size)).split('\n');
    const int cut = all.indexOf("-");
    QSet<QString> twice;
    build(cut < 0 ? all : all.mid(0, cut), tree, place.outside, &twice);
    {
        ReviewFileModel model;
        model.setFolderReader([twice](const QString& path) {
            QFileInfoList entries = QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            for (const QString& name : twice)
                if (QFileInfo(name).absolutePath() == path && QFileInfo::exists(name))
                    entries << QFileInfo(name);
            return entries;
        });
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setUserDir();
        (void)walk(model, tree);
        if (cut >= 0) {
            build(all.mid(cut + 1), tree, place.outside, &twice);
            // The folders' watchers hand the changes in.
            QElapsedTimer timer;
            timer.start();
            while (timer.elapsed() < 20)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            (void)walk(model, tree);
        }
        const QList<QFileInfo> files = model.getAllFiles();
        for (const QFileInfo& file : files) {
            if (!file.absoluteFilePath().startsWith(tree + QLatin1Char('/')))
                fail("a file outside the root", file.absoluteFilePath());
            if (!Quellmar::linkOnTheWay(tree, file.absoluteFilePath()).isNull())
                fail("a file through a link", file.absoluteFilePath());
        }
        // What Delete All does with them, on this thread.
        DeleteFilesWorker worker(files, tree);
        worker.deleteFiles();
    }
    if (!QFileInfo(place.outside + QStringLiteral("/keep.mp4")).isFile())
        fail("the delete reached outside the tree", place.outside + QStringLiteral("/keep.mp4"));
    if (!QFileInfo(tree).isDir())
        fail("the delete removed the root", tree);
}

} // namespace
