// The file workers over fixture trees in the test's root: the transfer
// worker's copy and move on a thread (interrupted, onto itself, with a
// source that cannot go), the export job with its questions, a cancel at
// any point and the stick's folder going away mid-export, the files whole
// and written out when it is done, its progress once a frame, the delete
// worker's folder walk and the copy thread's two forms.
#include "FakeFileJobUi.h"
#include "LogCapture.h"
#include "TestRoot.h"

#include "fileoperations/CopyFiles.h"
#include "fileoperations/DeleteFilesWorker.h"
#include "fileoperations/ExportFiles.h"
#include "fileoperations/TransferFilesWorker.h"
#include "simboard/SimClock.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <vector>

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Report {
    int total, file;
    QString message;
};

// Runs a transfer on a thread of its own, as the progress dialog does; an
// interruption is requested when interruptAt(report) says so.
struct TransferRun {
    QList<Report> reports;
    bool success = false;

    TransferRun(TransferFilesWorker* worker, std::function<bool(const Report&)> interruptAt = {})
    {
        QThread thread;
        worker->moveToThread(&thread);
        QObject::connect(&thread, &QThread::started, worker, &TransferFilesWorker::run);
        QObject::connect(
            worker, &TransferFilesWorker::progress, worker,
            [this, interruptAt, &thread](const int& total, const int& file, const QString& message) {
                reports.append({total, file, message});
                if (interruptAt && interruptAt(reports.last()))
                    thread.requestInterruption();
            },
            Qt::DirectConnection);
        QObject::connect(
            worker, &TransferFilesWorker::finished, worker,
            [this, &thread](const bool& ok) {
                success = ok;
                thread.quit();
            },
            Qt::DirectConnection);
        thread.start();
        if (!thread.wait(30000))
            qFatal("transfer did not end");
        delete worker;
    }
    QStringList messages() const
    {
        QStringList list;
        for (const Report& r : reports)
            list << QString("%1/%2 %3").arg(r.total).arg(r.file).arg(r.message);
        return list;
    }
};

QByteArray content(int bytes, char fill)
{
    return QByteArray(bytes, fill);
}

// Whether some of the file's data is still only in memory: an extent the
// file system has not given a place on the disk yet (delayed allocation,
// as ext4 and XFS do until the data is written out). -1 when the file
// system cannot tell (tmpfs, or a file system without delayed allocation).
int dataInMemory(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return -1;
    constexpr unsigned c_Extents = 32;
    std::vector<char> request(sizeof(struct fiemap) + c_Extents * sizeof(struct fiemap_extent), 0);
    auto* map = reinterpret_cast<struct fiemap*>(request.data());
    map->fm_length = FIEMAP_MAX_OFFSET;
    map->fm_extent_count = c_Extents; // no FIEMAP_FLAG_SYNC: as it stands
    const int result = ::ioctl(fd, FS_IOC_FIEMAP, map);
    ::close(fd);
    if (result != 0)
        return -1;
    for (unsigned i = 0; i < map->fm_mapped_extents; ++i)
        if (map->fm_extents[i].fe_flags & (FIEMAP_EXTENT_DELALLOC | FIEMAP_EXTENT_UNKNOWN))
            return 1;
    return 0;
}

// The process clock replaced for one test.
struct ClockInstalled {
    explicit ClockInstalled(quellmar::Clock* clock) { quellmar::setClock(clock); }
    ~ClockInstalled() { quellmar::setClock(nullptr); }
};

} // namespace

class TestFileWorkers : public QObject {
    Q_OBJECT

private slots:
    void init() { m_Root = std::make_unique<TestRoot>(); }
    void cleanup() { m_Root.reset(); }
    void transferReports();
    void transferInterrupted();
    void moveOntoItselfKeepsTheFile();
    void exportAnswers_data();
    void exportAnswers();
    void exportCancelledNeverHangs_data();
    void exportCancelledNeverHangs();
    void exportStopsWhenTheStickGoes();
    void exportFollowsNoLinkOnTheStick();
    void exportIsWholeAndOnTheStickWhenDone();
    void exportReportsOncePerFrame();
    void deleteRemovesEmptiedFolders();
    void workersFollowNoLink();
    void copyThreadForms();

private:
    QString path(const QString& relative) const { return m_Root->path() + "/" + relative; }
    QString write(const QString& relative, const QByteArray& bytes) { return m_Root->writeFile("/" + relative, bytes); }
    std::unique_ptr<TestRoot> m_Root;
};

void TestFileWorkers::transferReports()
{
    const QString a = write("src/a.mp4", content(150000, 'a'));
    const QString c = write("src/c.jpg", QByteArray());
    write("dst/c.jpg", "old");
    QDir().mkpath(path("dst"));
    TransferRun run(new TransferFilesWorker({a, path("src/missing.mp4"), c}, path("dst"), TransferFilesWorker::Copy));
    QVERIFY(run.success);
    // Three chunks of the first file, then its report; the empty file has
    // no chunk report.
    QCOMPARE(run.messages(),
             QStringList({"0/0 Initializing transfer", "21/43 Transferring a.mp4", "43/87 Transferring a.mp4",
                          "50/100 Transferring a.mp4", "50/100 Transferred a.mp4", "100/100 Transferred c.jpg",
                          "100/100 Transfer complete"}));
    QCOMPARE(m_Root->readFile("/dst/a.mp4"), content(150000, 'a'));
    QCOMPARE(m_Root->readFile("/dst/c.jpg"), QByteArray());
    QVERIFY(QFileInfo::exists(a));

    // A move into a folder that is not there yet: made with its parents.
    TransferRun move(new TransferFilesWorker({a}, {path("new/deep/renamed.mp4")}, TransferFilesWorker::Move));
    QVERIFY(move.success);
    QVERIFY(!QFileInfo::exists(a));
    QCOMPARE(QFileInfo(path("new/deep/renamed.mp4")).size(), 150000);

    TransferRun none(new TransferFilesWorker(QStringList(), path("dst"), TransferFilesWorker::Copy));
    QVERIFY(none.success);
    TransferRun invalid(new TransferFilesWorker({path("nope")}, path("dst"), TransferFilesWorker::Copy));
    QVERIFY(!invalid.success);
    QCOMPARE(invalid.messages().last(), QString("100/100 No files to transfer"));
    TransferRun odd(new TransferFilesWorker({c}, path("dst"), TransferFilesWorker::Operation(7)));
    QVERIFY(!odd.success);
    QCOMPARE(odd.messages().last(), QString("100/100 Transfer completed with errors"));
}

// An interruption while the second of four files is copied discards its
// partial target and leaves the one already there as it was.
void TestFileWorkers::transferInterrupted()
{
    QStringList sources;
    for (int i = 0; i < 4; ++i)
        sources << write(QString("src/%1.mp4").arg(i), content(300000, char('0' + i)));
    write("dst/1.mp4", "kept");
    TransferRun run(new TransferFilesWorker(sources, path("dst"), TransferFilesWorker::Copy),
                    [](const Report& r) { return r.message == "Transferring 1.mp4"; });
    QVERIFY(!run.success);
    QCOMPARE(run.messages().last(), QString("50/0 Transfer canceled"));
    QCOMPARE(QFileInfo(path("dst/0.mp4")).size(), 300000);
    QCOMPARE(m_Root->readFile("/dst/1.mp4"), QByteArray("kept"));
    QVERIFY(!QFileInfo::exists(path("dst/2.mp4")));
    QCOMPARE(QDir(path("dst")).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// The file is its own target (the folder it is in, or its own path): a
// move must not remove the only copy.
void TestFileWorkers::moveOntoItselfKeepsTheFile()
{
    const QString clip = write("Patients/Bella/20260101/clip.mp4", content(1000, 'x'));
    TransferRun intoFolder(new TransferFilesWorker({clip}, path("Patients/Bella/20260101"), TransferFilesWorker::Move));
    QVERIFY(intoFolder.success);
    TransferRun samePath(new TransferFilesWorker({clip}, {path("Patients/Bella/../Bella/20260101/clip.mp4")},
                                                 TransferFilesWorker::Move));
    QVERIFY(samePath.success);
    QCOMPARE(m_Root->readFile("/Patients/Bella/20260101/clip.mp4"), content(1000, 'x'));
}

// Every destination exists; the answers decide, question by question.
void TestFileWorkers::exportAnswers_data()
{
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<int>("questions");
    QTest::addColumn<QString>("replaced"); // which of the three files got the new content
    QTest::newRow("yes to all at once") << QList<int>{FileJobUi::YesToAll} << 1 << "abc";
    QTest::newRow("no, then yes, then no") << QList<int>{FileJobUi::No, FileJobUi::Yes, FileJobUi::No} << 3 << "b";
    QTest::newRow("no to all") << QList<int>{FileJobUi::NoToAll} << 1 << "";
    QTest::newRow("cancel at the first") << QList<int>{FileJobUi::Cancel} << 1 << "";
}

void TestFileWorkers::exportAnswers()
{
    QFETCH(QList<int>, answers);
    QFETCH(int, questions);
    QFETCH(QString, replaced);
    FakeFileJobUi ui;
    for (int a : answers)
        ui.answers << FileJobUi::Answer(a);
    QList<QFileInfo> files;
    for (const QString name : {"a", "b", "c"}) {
        files << QFileInfo(write("home/rec/" + name + "/clip.mp4", "new"));
        write("stick/user/" + name + "/clip.mp4", "old");
    }
    ExportFiles job(QDir(path("home/rec")), files, QDir(path("stick/user")), static_cast<QWidget*>(nullptr));
    QString error = "untouched";
    QVERIFY(job.start(error, ExportFiles::AskUser));
    QCOMPARE(error, QString("untouched"));
    QCOMPARE(ui.questions.size(), questions);
    QCOMPARE(ui.questions.first(), QString("The file clip.mp4 already exists, do you want to overwrite it?"));
    for (const QString name : {"a", "b", "c"})
        QCOMPARE(m_Root->readFile("/stick/user/" + name + "/clip.mp4"),
                 QByteArray(replaced.contains(name) ? "new" : "old"));
}

// The user closes the progress dialog: mid-copy, or while a question
// waits for its answer (the answer comes after the close). The job comes
// back, the files after the one in hand are not touched, no thread is left.
void TestFileWorkers::exportCancelledNeverHangs_data()
{
    QTest::addColumn<bool>("atQuestion");
    QTest::newRow("mid-copy") << false;
    QTest::newRow("question pending") << true;
}

void TestFileWorkers::exportCancelledNeverHangs()
{
    QFETCH(bool, atQuestion);
    FakeFileJobUi ui;
    QList<QFileInfo> files;
    for (int i = 0; i < 20; ++i)
        files << QFileInfo(write(QString("home/rec/%1.mp4").arg(i), content(200000, 'n')));
    write("stick/user/0.mp4", "old");
    if (atQuestion) {
        ui.answers << FileJobUi::YesToAll;
        ui.onQuestion = [&ui] { ui.current->close(); };
    } else {
        // The first report closes the dialog, as Freeze would.
        ui.onProgress = [](FakeJobProgress* progress) {
            progress->onMessage = [progress](const QString&) { progress->close(); };
        };
    }
    ExportFiles job(QDir(path("home/rec")), files, QDir(path("stick/user")), static_cast<QWidget*>(nullptr));
    QString error;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(job.start(error, ExportFiles::AskUser));
    QVERIFY(timer.elapsed() < 20000);
    const int exported = QDir(path("stick/user")).entryList({"*.mp4"}, QDir::Files).size();
    QVERIFY2(exported < 20, qPrintable(QString::number(exported)));
    // The close wins over the answer that came after it.
    QCOMPARE(m_Root->readFile("/stick/user/0.mp4"), QByteArray("old"));
}

// The stick's user folder goes away while the first file is copied (a
// pipe, so that the copy waits for the test): nothing is made in its place
// and the export says why it stopped.
void TestFileWorkers::exportStopsWhenTheStickGoes()
{
    FakeFileJobUi ui;
    QDir().mkpath(path("home/rec/Bella/1"));
    const QString pipe = path("home/rec/Bella/1/a.mp4");
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QList<QFileInfo> files{QFileInfo(pipe), QFileInfo(write("home/rec/Max/2/b.mp4", "x"))};
    QDir().mkpath(path("stick/dunlithQYR/user"));
    ui.onProgress = [this, pipe](FakeJobProgress* progress) {
        progress->onMessage = [this, pipe](const QString& message) {
            if (message != "a.mp4")
                return;
            // A pulled stick goes at once, whatever the copy is doing below
            // it at this moment: a rename, not a removal file by file.
            QVERIFY(QDir().rename(path("stick/dunlithQYR"), path("pulled")));
            // Let the copy read its end (the reader may not be there yet).
            for (int i = 0; i < 500; ++i) {
                const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    ::close(fd);
                    return;
                }
                QThread::msleep(10);
            }
        };
    };
    ExportFiles job(QDir(path("home/rec")), files, QDir(path("stick/dunlithQYR/user")), static_cast<QWidget*>(nullptr));
    QString error;
    QVERIFY(!job.start(error, ExportFiles::AskUser));
    QCOMPARE(error,
             QString("Failed to export:\nThe destination %1 is gone\nNo file was completed on it")
                 .arg(path("stick/dunlithQYR/user")));
    QVERIFY(!QFileInfo::exists(path("stick/dunlithQYR")));
}

// A stick whose tree holds links: a folder that leads back to the
// scanner's own day folder, a file that leads to a file of the scanner.
// Answered "Yes to all", the export removes nothing through them, refuses
// those two files saying why, and exports the rest.
void TestFileWorkers::exportFollowsNoLinkOnTheStick()
{
    FakeFileJobUi ui;
    ui.answers << FileJobUi::YesToAll;
    const QList<QFileInfo> files{QFileInfo(write("home/rec/Bella/20260101/clip.mp4", "recording")),
                                 QFileInfo(write("home/rec/Max/20260102/still.jpg", "still")),
                                 QFileInfo(write("home/rec/Daisy/20260103/a.mp4", "new"))};
    const QString settings = write("home/users.json", "{}");
    QDir().mkpath(path("stick/user/Max/20260102"));
    write("stick/user/Daisy/20260103/a.mp4", "old");
    QVERIFY(QFile::link(path("home/rec/Bella"), path("stick/user/Bella")));
    QVERIFY(QFile::link(settings, path("stick/user/Max/20260102/still.jpg")));
    ExportFiles job(QDir(path("home/rec")), files, QDir(path("stick/user")), static_cast<QWidget*>(nullptr));
    QString error;
    QVERIFY(!job.start(error, ExportFiles::AskUser));
    QCOMPARE(error,
             QString("Failed to export:\n"
                     "clip.mp4: %1 on the USB drive is a link; it was not followed\n"
                     "still.jpg: %2 on the USB drive is a link; it was not followed")
                 .arg(path("stick/user/Bella"), path("stick/user/Max/20260102/still.jpg")));
    QCOMPARE(m_Root->readFile("/home/rec/Bella/20260101/clip.mp4"), QByteArray("recording"));
    QCOMPARE(m_Root->readFile("/home/users.json"), QByteArray("{}"));
    QVERIFY(QFileInfo(path("stick/user/Bella")).isSymLink());
    QVERIFY(QFileInfo(path("stick/user/Max/20260102/still.jpg")).isSymLink());
    QCOMPARE(m_Root->readFile("/stick/user/Daisy/20260103/a.mp4"), QByteArray("new"));
}

// When the job reports done, every file is on the stick whole, under its
// own name only, and written out of memory onto the disk: a stick pulled
// at that moment holds them all. (A file written just before shows that the
// file system can tell data in memory from data on the disk.)
void TestFileWorkers::exportIsWholeAndOnTheStickWhenDone()
{
    FakeFileJobUi ui;
    const QString control = write("stick/user/control.bin", content(65536, 'c'));
    if (dataInMemory(control) != 1)
        QSKIP("the test root's file system does not show data still in memory");
    QList<QFileInfo> files;
    QStringList relative;
    for (int i = 0; i < 12; ++i) {
        relative << QString("%1/2026010%2/clip%3.mp4").arg(i % 2 ? "Bella" : "Max").arg(i % 3).arg(i);
        files << QFileInfo(write("home/rec/" + relative.last(), content(96 * 1024 + i, char('a' + i))));
    }
    ExportFiles job(QDir(path("home/rec")), files, QDir(path("stick/user")), static_cast<QWidget*>(nullptr));
    QString error;
    QVERIFY2(job.start(error, ExportFiles::AskUser), qPrintable(error));
    QStringList found;
    QDirIterator it(path("stick/user"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(path("stick/user")).relativeFilePath(it.next());
    found.sort();
    QStringList expected = relative;
    expected << "control.bin";
    expected.sort();
    QCOMPARE(found, expected);
    for (int i = 0; i < files.size(); ++i) {
        const QString exported = path("stick/user/" + relative.at(i));
        QCOMPARE(m_Root->readFile("/stick/user/" + relative.at(i)), content(96 * 1024 + i, char('a' + i)));
        QVERIFY2(dataInMemory(exported) == 0, qPrintable(exported));
        QCOMPARE(QFileInfo(exported).permissions(), files.at(i).permissions());
    }
}

// A season of small files reports its progress once a frame, not once a
// file: on a clock that stands still, the first file only, and the file
// that asked whether to overwrite once more when the answer resumes it.
void TestFileWorkers::exportReportsOncePerFrame()
{
    quellmar::sim::SimClock clock;
    ClockInstalled installed(&clock);
    FakeFileJobUi ui;
    ui.answers << FileJobUi::Yes;
    QStringList reported;
    ui.onProgress = [&reported](FakeJobProgress* shown) {
        shown->onMessage = [&reported](const QString& message) { reported << message; };
    };
    QList<QFileInfo> files;
    for (int i = 0; i < 30; ++i)
        files << QFileInfo(write(QString("home/rec/f%1.jpg").arg(i, 2, 10, QLatin1Char('0')), "new"));
    write("stick/user/f10.jpg", "old");
    ExportFiles job(QDir(path("home/rec")), files, QDir(path("stick/user")), static_cast<QWidget*>(nullptr));
    QString error;
    QVERIFY(job.start(error, ExportFiles::AskUser));
    QCOMPARE(reported, QStringList({"f00.jpg", "f10.jpg"}));
    QCOMPARE(QDir(path("stick/user")).entryList(QDir::Files).size(), 30);
    QCOMPARE(m_Root->readFile("/stick/user/f10.jpg"), QByteArray("new"));
}

void TestFileWorkers::deleteRemovesEmptiedFolders()
{
    QList<QFileInfo> files{QFileInfo(write("root/A/B/1.mp4", "x")), QFileInfo(write("root/A/B/2.mp4", "x")),
                           QFileInfo(write("root/top.jpg", "x")),   QFileInfo(write("root/C/keep/3.mp4", "x")),
                           QFileInfo(path("root/C/missing.mp4")),   QFileInfo(path("root/gone.mp4"))};
    write("root/C/keep/other.mp4", "stays");
    auto* worker = new DeleteFilesWorker(files, path("root"));
    QSignalSpy progress(worker, &DeleteFilesWorker::progress);
    QSignalSpy errors(worker, &DeleteFilesWorker::error);
    // The worker emits on its own thread, maybe before a spy's wait() would
    // start: a queued flag on this thread sees the end however early it comes.
    bool finished = false;
    connect(
        worker, &DeleteFilesWorker::finished, this, [&finished] { finished = true; }, Qt::QueuedConnection);
    worker->run();
    QTRY_VERIFY_WITH_TIMEOUT(finished, 30000);
    QCOMPARE(progress.size(), 6);
    QCOMPARE(progress.at(1).at(0).toInt(), 16);
    QCOMPARE(progress.at(1).at(1).toString(), QString("Delete: 2.mp4"));
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.at(0).at(0).toStringList(), QStringList({"missing.mp4", "gone.mp4"}));
    QVERIFY(!QFileInfo::exists(path("root/A")));
    QVERIFY(QFileInfo(path("root")).isDir());
    QVERIFY(QFileInfo::exists(path("root/C/keep/other.mp4")));

    // No root: files go, folders stay.
    auto* plain = new DeleteFilesWorker({QFileInfo(write("x/y/z.mp4", "x"))}, QString());
    bool done = false;
    connect(
        plain, &DeleteFilesWorker::finished, this, [&done] { done = true; }, Qt::QueuedConnection);
    plain->run();
    QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
    QVERIFY(QFileInfo(path("x/y")).isDir());
}

// A stick that holds a link to the scanner's own day folder and one to a
// recording of it, and a scanner folder that links out: Delete, Move and
// Export refuse what they would reach through a link and touch nothing on
// the far side; the links themselves stay.
void TestFileWorkers::workersFollowNoLink()
{
    const QString day = "home/users/Bella/20260101";
    const QStringList own{write(day + "/a.mp4", "a"), write(day + "/b.mp4", "b")};
    write("home/secrets/key.mp4", "secret");
    const QString real = write("stick/real/c.mp4", "c");
    QVERIFY(QFile::link(path(day), path("stick/day")));
    QVERIFY(QFile::link(own.first(), path("stick/clip.mp4")));
    QVERIFY(QFile::link(path("home/secrets"), path("home/users/Bella/linked")));
    auto stillThere = [&] {
        int kept = 0;
        for (const QString& file : own)
            kept += QFileInfo(file).isFile() ? 1 : 0;
        return kept;
    };

    auto* worker = new DeleteFilesWorker(
        {QFileInfo(path("stick/day/a.mp4")), QFileInfo(path("stick/day/b.mp4")), QFileInfo(path("stick/clip.mp4"))},
        path("stick"));
    QSignalSpy errors(worker, &DeleteFilesWorker::error);
    bool finished = false;
    connect(
        worker, &DeleteFilesWorker::finished, this, [&finished] { finished = true; }, Qt::QueuedConnection);
    worker->run();
    QTRY_VERIFY_WITH_TIMEOUT(finished, 30000);
    QCOMPARE(stillThere(), 2);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.at(0).at(0).toStringList(), QStringList({"a.mp4", "b.mp4", "clip.mp4"}));
    QVERIFY(QFileInfo(path("stick/day")).isSymLink());
    QVERIFY(QFileInfo(path("stick/clip.mp4")).isSymLink());

    // Out through the link, and in through it.
    TransferRun out(new TransferFilesWorker({path("stick/day/a.mp4")}, path("stick/real"), TransferFilesWorker::Move));
    QVERIFY(!out.success);
    TransferRun in(new TransferFilesWorker({real}, path("stick/day"), TransferFilesWorker::Move));
    QVERIFY(!in.success);
    TransferRun linked(
        new TransferFilesWorker({path("stick/clip.mp4")}, path("stick/real"), TransferFilesWorker::Move));
    QVERIFY(!linked.success);
    QCOMPARE(stillThere(), 2);
    QCOMPARE(m_Root->readFile("/stick/real/c.mp4"), QByteArray("c"));
    QVERIFY(!QFileInfo::exists(path(day + "/c.mp4")));
    QVERIFY(!QFileInfo::exists(path("stick/real/a.mp4")));

    // Export reads no source through a link of the scanner's folder.
    FakeFileJobUi ui;
    QVERIFY(QDir().mkpath(path("stick/user")));
    const QList<QFileInfo> files{QFileInfo(path("home/users/Bella/linked/key.mp4")), QFileInfo(own.last())};
    ExportFiles job(QDir(path("home/users/Bella")), files, QDir(path("stick/user")), static_cast<QWidget*>(nullptr));
    QString error;
    QVERIFY(!job.start(error, ExportFiles::AskUser));
    QCOMPARE(
        error,
        QString("Failed to export key.mp4: %1 is a link; it was not followed").arg(path("home/users/Bella/linked")));
    QVERIFY(!QFileInfo::exists(path("stick/user/linked")));
    QCOMPARE(m_Root->readFile("/stick/user/20260101/b.mp4"), QByteArray("b"));
    QCOMPARE(m_Root->readFile("/home/secrets/key.mp4"), QByteArray("secret"));
}

void TestFileWorkers::copyThreadForms()
{
    // The folder form: files of two folders named X meet below the destination's X.
    write("src/one/X/a.jpg", "a");
    write("src/two/X/b.jpg", "b");
    write("src/two/X/skip.txt", "t");
    QDir().mkpath(path("dst"));
    {
        CopyFiles copy(path("src"), path("dst"), {"*.jpg"});
        QSignalSpy progress(&copy, &CopyFiles::progress);
        QSignalSpy failed(&copy, &CopyFiles::failed);
        QCOMPARE(copy.getFileCount(), 2);
        copy.start();
        QVERIFY(copy.wait(30000));
        QCOMPARE(failed.size(), 0);
        QCOMPARE(progress.last().at(0).toInt(), 100);
        QCOMPARE(m_Root->readFile("/dst/X/a.jpg"), QByteArray("a"));
        QCOMPARE(m_Root->readFile("/dst/X/b.jpg"), QByteArray("b"));
    }
    // The list form, overwrite off: the existing destination is listed and left.
    write("dst/X/b.jpg", "old");
    {
        CopyFiles copy({QFileInfo(path("src/two/X/b.jpg"))}, {QFileInfo(path("dst/X/b.jpg"))});
        QSignalSpy left(&copy, &CopyFiles::overwritten);
        copy.start();
        QVERIFY(copy.wait(30000));
        QCOMPARE(left.size(), 1);
        const auto pair = left.at(0).at(0).value<FileInfoListPair>();
        QCOMPARE(pair.second.size(), 1);
        QCOMPARE(m_Root->readFile("/dst/X/b.jpg"), QByteArray("old"));
    }
    // Overwrite on replaces it; fewer destinations than sources copies nothing.
    {
        CopyFiles copy({QFileInfo(path("src/two/X/b.jpg"))}, {QFileInfo(path("dst/X/b.jpg"))});
        copy.setOverwrite(true);
        copy.start();
        QVERIFY(copy.wait(30000));
        QCOMPARE(m_Root->readFile("/dst/X/b.jpg"), QByteArray("b"));
        CopyFiles mismatch({QFileInfo(path("src/one/X/a.jpg"))}, {});
        QSignalSpy failed(&mismatch, &CopyFiles::failed);
        mismatch.start();
        QVERIFY(mismatch.wait(30000));
        QCOMPARE(failed.at(0).at(0).toString(), QString("Source file count does not match Destination File count."));
    }
}

QTEST_MAIN(TestFileWorkers)
#include "tst_fileworkers.moc"
