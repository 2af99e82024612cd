// The USB stick as the application sees it on the simulated board: mount
// tables below the root (as the kernel writes them, escapes included),
// the partition's uevents through the netlink seam, the watcher's waits and
// indicators, the eject through the umount stand-in, the user folder on a
// stick that goes away, an export the stick is pulled from and what it
// leaves there until the stick is plugged in again, and the log export
// with the real journalctl.
#include "FakeFileJobUi.h"
#include "LogCapture.h"
#include "TestRoot.h"
#include "WaitMarks.h"

#include "fileoperations/ExportFiles.h"
#include "fileoperations/UsbUtil.h"
#include "fileoperations/UsbWatcher.h"
#include "platform/FileSystem.h"
#include "settings/Settings.h"
#include "simboard/SimBoard.h"
#include "simboard/SimClock.h"
#include "simboard/UsbStick.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QSvgWidget>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace quellmar::sim;

class TestUsbStick : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void mountTables_data();
    void mountTables();
    void tablesReadWholeWhileRewritten();
    void userFolderOnlyOnTheStick();
    void mountedAtStart();
    void mountedAfterItsEvent();
    void removedWhileWaiting();
    void startupTicks();
    void eject();
    void pulledStickFailsItsFiles();
    void readOnlyAndFullSticks_data();
    void readOnlyAndFullSticks();
    void exportWithTheStickPulled_data();
    void exportWithTheStickPulled();
    void exportPulledWhileItsFilesTakeTheirNames_data();
    void exportPulledWhileItsFilesTakeTheirNames();
    void exportCutShortLeavesNothingOnceReplugged_data();
    void exportCutShortLeavesNothingOnceReplugged();
    void exportLeftoversGoWhenTheStickIsFound_data();
    void exportLeftoversGoWhenTheStickIsFound();
    void logExport();

private:
    void tables(const QByteArray& mounts, const QByteArray& mountInfo)
    {
        m_Root->writeFile("/proc/self/mounts", mounts);
        m_Root->writeFile("/proc/self/mountinfo", mountInfo);
    }
    // Not where the device mounts it (run/media/sda1): the stick is found
    // through the mount table wherever it is, and the blank in the name
    // goes through the table's escape.
    QString stick() const { return m_Root->path() + "/media/usb stick"; }
    // Every file below the stick, as paths below it, hidden ones too.
    QStringList onStick() const
    {
        QStringList found;
        QDirIterator it(stick(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QDir(stick()).relativeFilePath(it.next());
        found.sort();
        return found;
    }
    std::unique_ptr<TestRoot> m_Root;
    std::unique_ptr<SimBoard> m_Board;
    QAction* m_Eject = nullptr;
    QSvgWidget* m_Icon = nullptr;
};

void TestUsbStick::init()
{
    m_Root = std::make_unique<TestRoot>();
    m_Board = std::make_unique<SimBoard>();
    m_Board->install();
    tables("", "");
    m_Eject = new QAction("Eject", this);
    m_Eject->setVisible(false);
    m_Eject->setEnabled(false);
    m_Icon = new QSvgWidget();
    m_Icon->hide();
    // The desktop's umount: the partition leaves the tables.
    QDir().mkpath(m_Root->file("/bin"));
    QVERIFY(QFile::link(qEnvironmentVariable("QUELLMAR_TEST_SOURCE_DIR") + "/../scripts/sim-root/bin/umount",
                        m_Root->file("/bin/umount")));
}

void TestUsbStick::cleanup()
{
    delete m_Eject;
    delete m_Icon;
    m_Board->uninstall();
    m_Board.reset();
    m_Root.reset();
}

void TestUsbStick::mountTables_data()
{
    QTest::addColumn<QByteArray>("mounts");
    QTest::addColumn<QByteArray>("mountInfo");
    QTest::addColumn<bool>("attached");
    QTest::addColumn<QString>("mountPoint");
    const QByteArray sdaInfo = "97 29 8:1 / /media/usb rw - vfat /dev/sda1 rw\n";
    QTest::newRow("sda1") << QByteArray("/dev/sda1 /media/usb vfat rw 0 0\n") << sdaInfo << true << "/media/usb";
    QTest::newRow("blank escaped") << QByteArray("/dev/sda1 /media/my\\040stick vfat rw 0 0\n")
                                   << QByteArray("97 29 8:1 / /media/my\\040stick rw - vfat /dev/sda1 rw\n") << true
                                   << "/media/my stick";
    QTest::newRow("only sdb1") << QByteArray("/dev/sdb1 /media/b vfat rw 0 0\n")
                               << QByteArray("97 29 8:17 / /media/b rw - vfat /dev/sdb1 rw\n") << false << QString();
    QTest::newRow("sda2 but not sda1") << QByteArray("/dev/sda2 /media/2 vfat rw 0 0\n")
                                       << QByteArray("97 29 8:2 / /media/2 rw - vfat /dev/sda2 rw\n") << true
                                       << QString();
    // A folder named after the partition is no partition; /dev/sda10 is not sda1.
    QTest::newRow("names holding sda1")
        << QByteArray("/dev/sda10 /media/x vfat rw 0 0\n/dev/mmcblk0p2 /data/sda1 ext4 rw 0 0\n")
        << QByteArray("97 29 179:2 / /data/sda1 rw - ext4 /dev/mmcblk0p2 rw\n") << false << QString();
    QTest::newRow("double blank, then well formed")
        << QByteArray("/dev/sda1  /media/bad vfat rw 0 0\n/dev/sda1 /media/good vfat rw 0 0\n") << sdaInfo << true
        << "/media/good";
}

void TestUsbStick::mountTables()
{
    QFETCH(QByteArray, mounts);
    QFETCH(QByteArray, mountInfo);
    QFETCH(bool, attached);
    QFETCH(QString, mountPoint);
    tables(mounts, mountInfo);
    QCOMPARE(UsbUtil::isUsbAttached(), attached);
    QCOMPARE(UsbUtil::getUsbMountPoint(), mountPoint);
    QCOMPARE(UsbUtil::getUsbMountPoint().isNull(), mountPoint.isNull());
    QString error;
    if (attached && mountPoint.isNull()) {
        QVERIFY(UsbUtil::getUsbUserDirPath(&error).isNull());
        QCOMPARE(error, QString("USB is not mounted"));
    }
}

// The board rewrites its tables while the unit reads them (the start's
// clean-up of a backup cut short reads them while the board is built on a
// thread beside it): a reader sees the old table or the new one, never an
// emptied file that says no stick is in.
void TestUsbStick::tablesReadWholeWhileRewritten()
{
    const std::string mountPoint = stick().toStdString();
    QVERIFY(plugUsbStick(*m_Board, mountPoint, false));
    std::atomic<bool> done{false};
    std::thread board([&] {
        for (int i = 0; i < 1000; ++i)
            plugUsbStick(*m_Board, mountPoint, false);
        done = true;
    });
    QStringList seen;
    while (!done) {
        const QString found = UsbUtil::getUsbMountPoint();
        if (found != stick() && seen.size() < 5)
            seen << (found.isNull() ? QStringLiteral("no stick") : found);
    }
    board.join();
    QVERIFY2(seen.isEmpty(), qPrintable(seen.join(", ")));
}

// The user folder is made on the stick, and never once the stick is gone:
// its mount folder stays behind on internal storage, empty.
void TestUsbStick::userFolderOnlyOnTheStick()
{
    QVERIFY(plugUsbStick(*m_Board, stick().toStdString(), false));
    QString error;
    const QString user = UsbUtil::getUsbUserDirPath(&error);
    QCOMPARE(user, stick() + "/dunlithQYR/" + Settings::Instance()->getCurrentUserName());
    QVERIFY(QFileInfo(user).isDir());
    QVERIFY(QDir(stick() + "/dunlithQYR").removeRecursively());
    unplugUsbStick(*m_Board, false);
    QVERIFY(UsbUtil::getUsbUserDirPath(&error).isNull());
    QCOMPARE(error, QString("No USB"));
    // Pulled between the check and the folder: nothing below the old mount point.
    QVERIFY(!UsbUtil::makeDirectoryOnStick(stick(), stick() + "/dunlithQYR/user"));
    QVERIFY(QDir(stick()).isEmpty());
    QVERIFY(!UsbUtil::exportLogs());
    QVERIFY(QDir(stick()).isEmpty());
}

void TestUsbStick::mountedAtStart()
{
    QVERIFY(plugUsbStick(*m_Board, stick().toStdString(), false));
    UsbWatcher watcher(m_Eject, m_Icon, nullptr);
    QSignalSpy state(&watcher, &UsbWatcher::stateChanged);
    QVERIFY(!m_Icon->isHidden());
    QVERIFY(m_Eject->isVisible());
    QVERIFY(m_Eject->isEnabled());
    QVERIFY(!watcher.isStartupTimerActive());
    drainQueuedEvents();
    QCOMPARE(state.size(), 0);
}

// The "add" event comes first, the mount about 0.6 s later: found by a
// later poll and shown; the whole disk's event is not the partition's.
void TestUsbStick::mountedAfterItsEvent()
{
    SimClock clock;
    SimClock::Scope useClock(clock);
    UsbWatcher watcher(m_Eject, m_Icon, nullptr);
    QVERIFY(watcher.isStartupTimerActive());
    QSignalSpy state(&watcher, &UsbWatcher::stateChanged);
    LogCapture log;
    m_Board->netlink().sendUevent("add", "/devices/platform/usb/1-1/1-1.4/host0/block/sda", "block");
    m_Board->netlink().sendUevent("add", c_UsbPartitionDevPath, "block");
    QTRY_VERIFY(log.contains("USB drive added, waiting for mount"));
    // Two polls find nothing; the mount comes at 0.6 s, the third finds it.
    for (int poll = 0; poll < 2; ++poll) {
        clock.advanceUs(UsbWatcher::c_MountPollMs * 1000);
        QVERIFY(clockTimersHaveLooked());
    }
    clock.advanceUs(100 * 1000);
    QVERIFY(plugUsbStick(*m_Board, stick().toStdString(), false));
    QVERIFY(clockTimersHaveLooked());
    QCOMPARE(state.size(), 0);
    clock.advanceUs(150 * 1000);
    QTRY_COMPARE_WITH_TIMEOUT(state.size(), 1, 30000);
    QCOMPARE(state[0][0].toBool(), true);
    QVERIFY(!m_Icon->isHidden());
    QVERIFY(m_Eject->isVisible() && m_Eject->isEnabled());
    QVERIFY(!watcher.isStartupTimerActive());
    QCOMPARE(log.count("USB drive added, waiting for mount"), 1);
    bool polled = false;
    for (const QString& line : log.messages())
        polled |= line.startsWith("USB drive mounted after ") && !line.startsWith("USB drive mounted after 0 ") &&
            !line.startsWith("USB drive mounted after 1 ");
    QVERIFY2(polled, qPrintable(log.all()));
}

void TestUsbStick::removedWhileWaiting()
{
    SimClock clock;
    SimClock::Scope useClock(clock);
    UsbWatcher watcher(m_Eject, m_Icon, nullptr);
    QSignalSpy state(&watcher, &UsbWatcher::stateChanged);
    LogCapture log;
    m_Board->netlink().sendUevent("add", c_UsbPartitionDevPath, "block");
    QTRY_VERIFY(log.contains("USB drive added, waiting for mount"));
    clock.advanceUs(300 * 1000);
    QVERIFY(clockTimersHaveLooked());
    m_Board->netlink().sendUevent("remove", c_UsbPartitionDevPath, "block");
    QTRY_COMPARE(state.size(), 1);
    QCOMPARE(state[0][0].toBool(), false);
    // The pending poll finds the wait over: a mount now shows nothing.
    QVERIFY(plugUsbStick(*m_Board, stick().toStdString(), false));
    // The polls of the wait would have come in this time; the start-up
    // tick at 1 s has not.
    clock.advanceUs(600 * 1000);
    QVERIFY(clockTimersHaveLooked());
    QCOMPARE(state.size(), 1);
}

// A stick mounted without any event shows at the next start-up tick; after
// 31 ticks the timer stops.
void TestUsbStick::startupTicks()
{
    {
        SimClock clock;
        SimClock::Scope useClock(clock);
        UsbWatcher watcher(m_Eject, m_Icon, nullptr);
        QSignalSpy state(&watcher, &UsbWatcher::stateChanged);
        QVERIFY(plugUsbStick(*m_Board, stick().toStdString(), false));
        clock.advanceUs(UsbWatcher::c_StartupTickMs * 1000 - 1000);
        QVERIFY(clockTimersHaveLooked());
        QCOMPARE(state.size(), 0);
        clock.advanceUs(1000);
        QVERIFY(state.wait(30000));
        QCOMPARE(state[0][0].toBool(), true);
        QVERIFY(!watcher.isStartupTimerActive());
    }
    unplugUsbStick(*m_Board, false);
    UsbWatcher watcher(m_Eject, m_Icon, nullptr);
    for (int tick = 0; tick < UsbWatcher::c_StartupTicks; ++tick)
        watcher.handleUsbTimeout();
    QVERIFY(watcher.isStartupTimerActive());
    watcher.handleUsbTimeout();
    QVERIFY(!watcher.isStartupTimerActive());
}

void TestUsbStick::eject()
{
    FakeFileJobUi ui;
    UsbWatcher watcher(m_Eject, m_Icon, nullptr);
    QSignalSpy state(&watcher, &UsbWatcher::stateChanged);
    m_Eject->trigger();
    QCOMPARE(ui.boxes,
             QStringList({"warning USB Not Mounted: The USB drive is not plugged in or has already been "
                          "ejected"}));
    QVERIFY(plugUsbStick(*m_Board, stick().toStdString(), false));
    watcher.setUsbVisible(true);
    m_Eject->trigger();
    QCOMPARE(ui.toasts,
             QStringList({"Ejecting the USB drive... (-1)", "The USB drive can now be safely removed (2000)"}));
    QCOMPARE(ui.closed, QList<int>({0}));
    QCOMPARE(state.last()[0].toBool(), false);
    QVERIFY(m_Icon->isHidden());
    QVERIFY(!m_Eject->isVisible());
    QVERIFY(!UsbUtil::isUsbAttached());
    QVERIFY(UsbUtil::getUsbMountPoint().isNull());

    // An unmount that fails: the box, and the indicators stay.
    QVERIFY(plugUsbStick(*m_Board, stick().toStdString(), false));
    watcher.setUsbVisible(true);
    QVERIFY(QFile::remove(m_Root->file("/bin/umount")));
    m_Root->writeFile("/bin/umount", "#!/bin/sh\necho busy >&2\nexit 32\n");
    QFile::setPermissions(m_Root->file("/bin/umount"), QFile::ReadOwner | QFile::ExeOwner);
    m_Eject->trigger();
    QCOMPARE(ui.boxes.last(),
             QString("critical USB Not Ejected: Failed to eject the USB drive. Please power off the unit to remove."));
    QVERIFY(m_Eject->isVisible());
    QVERIFY(UsbUtil::isUsbAttached());
}

// What was open on the stick fails from the pull on (EIO, then ENODEV once
// the device is removed) and so does every path below it; a stick plugged
// in again works, while the descriptor of the old one keeps failing.
// Nothing outside the stick is touched.
void TestUsbStick::pulledStickFailsItsFiles()
{
    quellmar::FileSystem& files = quellmar::fileSystem();
    QCOMPARE(&files, static_cast<quellmar::FileSystem*>(&m_Board->fileSystem()));
    QVERIFY(plugUsbStick(*m_Board, stick().toStdString(), false));
    const QByteArray onStick = QFile::encodeName(stick() + "/a.bin");
    const QByteArray inside = QFile::encodeName(m_Root->file("/home/b.bin"));
    QVERIFY(QDir().mkpath(m_Root->file("/home")));
    const int before = files.open(onStick.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const int internal = files.open(inside.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    QVERIFY(before >= 0 && internal >= 0);
    QCOMPARE(files.write(before, "x", 1), ssize_t(1));

    unplugUsbStick(*m_Board, false);
    QCOMPARE(files.write(before, "x", 1), ssize_t(-1));
    QCOMPARE(errno, EIO);
    QCOMPARE(files.mkdir(QFile::encodeName(stick() + "/dir").constData(), 0777), -1);
    QCOMPARE(errno, EIO);
    m_Board->netlink().sendUevent("remove", c_UsbPartitionDevPath, "block");
    m_Board->fileSystem().remove();
    QCOMPARE(files.fsync(before), -1);
    QCOMPARE(errno, ENODEV);
    QCOMPARE(files.open(onStick.constData(), O_RDONLY | O_CLOEXEC, 0), -1);
    QCOMPARE(errno, ENODEV);
    QCOMPARE(files.write(internal, "y", 1), ssize_t(1));

    QVERIFY(plugUsbStick(*m_Board, stick().toStdString(), false));
    QCOMPARE(files.write(before, "x", 1), ssize_t(-1));
    QCOMPARE(errno, ENODEV);
    const int after = files.open(onStick.constData(), O_WRONLY | O_CLOEXEC, 0);
    QVERIFY(after >= 0);
    QCOMPARE(files.write(after, "z", 1), ssize_t(1));
    QCOMPARE(files.close(after), 0);
    // The old descriptor is let go even so.
    QCOMPARE(files.close(before), -1);
    QCOMPARE(::fcntl(before, F_GETFD), -1);
    QCOMPARE(files.close(internal), 0);
}

void TestUsbStick::readOnlyAndFullSticks_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<int>("sizeKb");
    QTest::newRow("read-only") << true << 0;
    QTest::newRow("full past 8 KiB") << false << 8;
}

// A stick mounted read-only fails every change with EROFS and says "ro" in
// the mount table; a full one cuts the write that reaches its size short
// and fails the next with ENOSPC; both for the application's own calls and
// for a program it starts (the preloaded library), reads and the unit's
// own disk unharmed.
void TestUsbStick::readOnlyAndFullSticks()
{
    QFETCH(bool, readOnly);
    QFETCH(int, sizeKb);
    quellmar::FileSystem& files = quellmar::fileSystem();
    QVERIFY(QDir().mkpath(stick()));
    m_Root->writeFile("/media/usb stick/old.bin", QByteArray(1024, 'o'));
    m_Board->stickKind() = MediumKind{readOnly, uint64_t(sizeKb) * 1024};
    QVERIFY(plugUsbStick(*m_Board, stick().toStdString(), false));
    QCOMPARE(QString::fromLatin1(m_Root->readFile("/proc/self/mounts")).split(' ').value(3).left(3),
             QString(readOnly ? "ro," : "rw,"));
    QCOMPARE(UsbUtil::getUsbMountPoint(), stick());
    const QByteArray old = QFile::encodeName(stick() + "/old.bin");
    const QByteArray made = QFile::encodeName(stick() + "/new.bin");
    const int reader = files.open(old.constData(), O_RDONLY | O_CLOEXEC, 0);
    QVERIFY(reader >= 0);
    QCOMPARE(files.close(reader), 0);
    const QByteArray chunk(4096, 'x');
    if (readOnly) {
        QCOMPARE(files.open(made.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644), -1);
        QCOMPARE(errno, EROFS);
        QCOMPARE(files.open(old.constData(), O_RDWR | O_CLOEXEC, 0), -1);
        QCOMPARE(errno, EROFS);
        QCOMPARE(files.mkdir(QFile::encodeName(stick() + "/dir").constData(), 0777), -1);
        QCOMPARE(errno, EROFS);
        QCOMPARE(files.rename(old.constData(), made.constData()), -1);
        QCOMPARE(errno, EROFS);
        QCOMPARE(files.unlink(old.constData()), -1);
        QCOMPARE(errno, EROFS);
        QByteArray pattern = QFile::encodeName(stick() + "/.tmpXXXXXX");
        QCOMPARE(files.makeTemporary(pattern.data(), O_CLOEXEC), -1);
        QCOMPARE(errno, EROFS);
    } else {
        // 1 KiB on it already: 4 KiB fits, the next 4 KiB only in part,
        // then nothing.
        const int fd = files.open(made.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(files.write(fd, chunk.constData(), size_t(chunk.size())), ssize_t(4096));
        QCOMPARE(files.write(fd, chunk.constData(), size_t(chunk.size())), ssize_t(8192 - 1024 - 4096));
        QCOMPARE(files.write(fd, chunk.constData(), 1), ssize_t(-1));
        QCOMPARE(errno, ENOSPC);
        QCOMPARE(files.close(fd), 0);
        QVERIFY(QFile::remove(QFile::decodeName(made)));
    }
    // The unit's own disk takes whatever the stick does not.
    const QByteArray inside = QFile::encodeName(m_Root->file("/home/b.bin"));
    QVERIFY(QDir().mkpath(m_Root->file("/home")));
    const int internal = files.open(inside.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    QVERIFY(internal >= 0);
    QCOMPARE(files.write(internal, chunk.constData(), size_t(chunk.size())), ssize_t(4096));
    QCOMPARE(files.close(internal), 0);

    // A program the application starts: the same answers, by the list
    // (dd writes with write(); stdio's own buffered writes bypass the
    // preloaded library).
    const ProgramRun copied =
        m_Root->runProgram("/bin/sh", {"-c", "dd if=/dev/zero of=\"$1/new.bin\" bs=4096 count=3", "sh", stick()});
    QVERIFY2(copied.exitCode != 0, copied.err.constData());
    QVERIFY2(copied.err.contains(readOnly ? "Read-only file system" : "No space left on device"),
             copied.err.constData());
    const ProgramRun read = m_Root->runProgram("/bin/sh", {"-c", "cat \"$1/old.bin\" | wc -c", "sh", stick()});
    QCOMPARE(read.exitCode, 0);
    QCOMPARE(read.out.trimmed(), QByteArray("1024"));
    if (!readOnly)
        QCOMPARE(QFileInfo(stick() + "/new.bin").size(), qint64(8192 - 1024));
    const ProgramRun made2 = m_Root->runProgram("/bin/mkdir", {stick() + "/dir"});
    QCOMPARE(made2.exitCode == 0, !readOnly);
    // Unplugged and a stick of the ordinary kind plugged in: writable again.
    unplugUsbStick(*m_Board, false);
    m_Board->stickKind() = MediumKind{};
    QVERIFY(plugUsbStick(*m_Board, stick().toStdString(), false));
    const int again = files.open(made.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    QVERIFY(again >= 0);
    QCOMPARE(files.write(again, chunk.constData(), size_t(chunk.size())), ssize_t(4096));
    QCOMPARE(files.close(again), 0);
}

void TestUsbStick::exportWithTheStickPulled_data()
{
    // What befalls the stick after the first file: nothing, pulled (EIO),
    // pulled and removed (ENODEV), or its medium failing while it stays
    // mounted (EIO); and what the export says of it.
    QTest::addColumn<QString>("befalls");
    QTest::addColumn<QString>("said");
    QTest::newRow("left in: every file whole") << "nothing" << QString();
    QTest::newRow("pulled after the first file (EIO)") << "pulled"
                                                       << "The destination %1 is gone";
    QTest::newRow("pulled and removed after the first file (ENODEV)") << "removed"
                                                                      << "The destination %1 is gone";
    QTest::newRow("failing in its socket after the first file (EIO)")
        << "failing"
        << "The destination %1 could not be written; the drive may be faulty";
}

// The real export onto the simulated stick: 3 MiB, a clip still being fed
// (a pipe, so the stick is pulled while it is copied, after the first
// file), 1 MiB. A pull ends it with the sentence, says no file is complete
// (none was synced), and no file is there under its name.
void TestUsbStick::exportWithTheStickPulled()
{
    QFETCH(QString, befalls);
    QFETCH(QString, said);
    QVERIFY(plugUsbStick(*m_Board, stick().toStdString(), false));
    const QString user = stick() + "/user";
    QVERIFY(QDir().mkpath(user));
    QByteArray first(3 << 20, '\0');
    for (int i = 0; i < first.size(); ++i)
        first[i] = char(i * 7 + i / 4096);
    const QByteArray last(1 << 20, 'L');
    m_Root->writeFile("/home/rec/Bella/1/a.mp4", first);
    const QString pipe = m_Root->file("/home/rec/Bella/1/b.mp4");
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    m_Root->writeFile("/home/rec/Max/2/c.jpg", last);
    const QList<QFileInfo> files{QFileInfo(m_Root->file("/home/rec/Bella/1/a.mp4")), QFileInfo(pipe),
                                 QFileInfo(m_Root->file("/home/rec/Max/2/c.jpg"))};

    FakeFileJobUi ui;
    bool fed = false;
    ui.onProgress = [&](FakeJobProgress* progress) {
        progress->onMessage = [&](const QString&) {
            if (fed)
                return;
            fed = true;
            // The worker opens the pipe once the first file is copied: the
            // stick goes then, before the clip's bytes come.
            int fd = -1;
            for (int i = 0; i < 1000 && fd < 0; ++i) {
                fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd < 0)
                    QThread::msleep(5);
            }
            QVERIFY2(fd >= 0, "the export never opened the clip");
            if (befalls == "pulled" || befalls == "removed")
                unplugUsbStick(*m_Board, befalls == "removed");
            else if (befalls == "failing")
                m_Board->fileSystem().pull();
            ::fcntl(fd, F_SETFL, 0);
            // Pulled, the export may have let the pipe go already (EPIPE,
            // not the signal).
            std::signal(SIGPIPE, SIG_IGN);
            const ssize_t written = ::write(fd, "clip", 4);
            QVERIFY(written == 4 || (!said.isNull() && errno == EPIPE));
            ::close(fd);
        };
    };
    ExportFiles job(QDir(m_Root->file("/home/rec")), files, QDir(user), static_cast<QWidget*>(nullptr));
    QString error;
    const bool exported = job.start(error, ExportFiles::AskUser);
    QVERIFY(fed);
    QCOMPARE(exported, said.isNull());
    if (said.isNull()) {
        QCOMPARE(error, QString());
        const auto read = [&user](const QString& name) {
            QFile file(user + name);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        QCOMPARE(read("/Bella/1/a.mp4"), first);
        QCOMPARE(read("/Bella/1/b.mp4"), QByteArray("clip"));
        QCOMPARE(read("/Max/2/c.jpg"), last);
        return;
    }
    QCOMPARE(error, QString("Failed to export:\n" + said + "\nNo file was completed on it").arg(user));
    for (const QString name : {"/Bella/1/a.mp4", "/Bella/1/b.mp4", "/Max/2/c.jpg"})
        QVERIFY2(!QFileInfo::exists(user + name), qPrintable(name));
}

void TestUsbStick::exportPulledWhileItsFilesTakeTheirNames_data()
{
    QTest::addColumn<int>("renamed");
    QTest::addColumn<QString>("said");
    QTest::newRow("after the first") << 1 << "Complete on it: 1.jpg";
    QTest::newRow("after four, three named") << 4 << "Complete on it: 1.jpg, 2.jpg, 3.jpg and 1 more";
}

// Six stills onto the simulated stick, pulled once some of them have taken
// their names: those are whole on the stick and said to be, the rest are
// not there under their names.
void TestUsbStick::exportPulledWhileItsFilesTakeTheirNames()
{
    QFETCH(int, renamed);
    QFETCH(QString, said);
    QVERIFY(plugUsbStick(*m_Board, stick().toStdString(), false));
    const QString user = stick() + "/user";
    QVERIFY(QDir().mkpath(user));
    QList<QFileInfo> files;
    for (int i = 1; i <= 6; ++i) {
        m_Root->writeFile(QString("/home/rec/Bella/1/%1.jpg").arg(i), QByteArray(1000 * i, char('a' + i)));
        files << QFileInfo(m_Root->file(QString("/home/rec/Bella/1/%1.jpg").arg(i)));
    }
    m_Board->fileSystem().after(SimFileSystem::Step::Rename, renamed, [this] { unplugUsbStick(*m_Board, false); });
    FakeFileJobUi ui;
    ExportFiles job(QDir(m_Root->file("/home/rec")), files, QDir(user), static_cast<QWidget*>(nullptr));
    QString error;
    QVERIFY(!job.start(error, ExportFiles::AskUser));
    QCOMPARE(error, QString("Failed to export:\nThe destination %1 is gone\n%2").arg(user, said));
    for (int i = 1; i <= 6; ++i) {
        QFile file(QString("%1/Bella/1/%2.jpg").arg(user).arg(i));
        QCOMPARE(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(),
                 i <= renamed ? QByteArray(1000 * i, char('a' + i)) : QByteArray());
    }
}

void TestUsbStick::exportCutShortLeavesNothingOnceReplugged_data()
{
    QTest::addColumn<int>("pullAt"); // the copy made under its hidden name
    QTest::addColumn<int>("named"); // or the files that took their names
    QTest::addColumn<QString>("exported");
    QTest::newRow("pulled while the third file is copied") << 3 << 0 << "Exported 0 of 6 MB in ";
    QTest::newRow("pulled once two files took their names") << 0 << 2 << "Exported 2 of 6 MB in ";
}

// Six files of 1 MiB onto the simulated stick, pulled part-way: the log
// says what is on the stick under its names, not what was chosen. The
// hidden copies stay on the pulled medium (nothing reaches it any more);
// the stick plugged in again loses them and keeps all else.
void TestUsbStick::exportCutShortLeavesNothingOnceReplugged()
{
    QFETCH(int, pullAt);
    QFETCH(int, named);
    QFETCH(QString, exported);
    QVERIFY(plugUsbStick(*m_Board, stick().toStdString(), false));
    UsbWatcher watcher(m_Eject, m_Icon, nullptr);
    QSignalSpy state(&watcher, &UsbWatcher::stateChanged);
    const QString user = stick() + "/dunlithQYR/Vet";
    QVERIFY(QDir().mkpath(user));
    m_Root->writeFile("/media/usb stick/dunlithQYR/Vet/Bella/1/old.jpg", "an earlier export");
    QList<QFileInfo> files;
    for (int i = 1; i <= 6; ++i)
        files << QFileInfo(
            m_Root->writeFile(QString("/home/rec/Bella/1/%1.jpg").arg(i), QByteArray(1 << 20, char('a' + i))));
    if (pullAt > 0)
        m_Board->fileSystem().after(SimFileSystem::Step::MakeTemporary, pullAt,
                                    [this] { unplugUsbStick(*m_Board, false); });
    else
        m_Board->fileSystem().after(SimFileSystem::Step::Rename, named, [this] { unplugUsbStick(*m_Board, false); });
    FakeFileJobUi ui;
    LogCapture log;
    ExportFiles job(QDir(m_Root->file("/home/rec")), files, QDir(user), static_cast<QWidget*>(nullptr));
    QString error;
    QVERIFY(!job.start(error, ExportFiles::AskUser));
    QVERIFY2(error.contains(QString("The destination %1 is gone").arg(user)), qPrintable(error));
    bool said = false;
    for (const QString& line : log.messagesAt(qlog::info))
        said |= line.startsWith(exported);
    QVERIFY2(said, qPrintable(log.all()));
    QStringList namedFiles;
    for (int i = 1; i <= named; ++i)
        namedFiles << QString("dunlithQYR/Vet/Bella/1/%1.jpg").arg(i);
    QStringList kept = QStringList{"dunlithQYR/Vet/Bella/1/old.jpg"} + namedFiles;
    kept.sort();
    // What the pull left: the copies that never took their names.
    QStringList left = onStick();
    for (const QString& file : kept)
        QVERIFY2(left.removeOne(file), qPrintable(file));
    QVERIFY2(!left.isEmpty(), "the pull left no copy behind: the row shows nothing");
    for (const QString& file : qAsConst(left))
        QVERIFY2(QFileInfo(file).fileName().startsWith(".export."), qPrintable(file));

    m_Board->netlink().sendUevent("remove", c_UsbPartitionDevPath, "block");
    QTRY_COMPARE(state.size(), 1);
    QVERIFY(plugUsbStick(*m_Board, stick().toStdString()));
    QTRY_COMPARE(state.size(), 2);
    QCOMPARE(state.last()[0].toBool(), true);
    QCOMPARE(onStick(), kept);
    for (int i = 1; i <= named; ++i)
        QCOMPARE(m_Root->readFile(QString("/media/usb stick/dunlithQYR/Vet/Bella/1/%1.jpg").arg(i)),
                 QByteArray(1 << 20, char('a' + i)));
}

void TestUsbStick::exportLeftoversGoWhenTheStickIsFound_data()
{
    QTest::addColumn<bool>("atStart");
    QTest::newRow("mounted when the scanner starts (a power cut)") << true;
    QTest::newRow("plugged in") << false;
}

// A stick holding what exports cut short left, among names and places
// that only look like it: the hidden copies in the folders the export
// writes go, and only they; nothing is reached through a link, nothing
// outside "dunlithQYR" or deeper than an export writes is touched.
void TestUsbStick::exportLeftoversGoWhenTheStickIsFound()
{
    QFETCH(bool, atStart);
    const QString outside = m_Root->file("/elsewhere");
    const QStringList gone{"dunlithQYR/Vet/.export.Ab12Cd", "dunlithQYR/Vet/Bella/20260101/.export.x9Y8z7",
                           "dunlithQYR/Max/Unassigned/20260102/.export.000000"};
    const QStringList kept{".export.Qq11Ww",
                           "dunlithQYR/Vet/.export.abc",
                           "dunlithQYR/Vet/.export.Ab12Cd.jpg",
                           "dunlithQYR/Vet/export.Ab12Cd",
                           "dunlithQYR/Vet/Bella/20260101/clip.mp4",
                           "dunlithQYR/Vet/a/b/c/d/e/f/g/h/.export.Zz00Zz"};
    for (const QString& file : gone + kept)
        m_Root->writeFile("/media/usb stick/" + file, "bytes");
    QVERIFY(QDir().mkpath(stick() + "/dunlithQYR/Vet/.export.Dd44Ee"));
    m_Root->writeFile("/elsewhere/.export.Ll22Kk", "the scanner's own");
    QVERIFY(QFile::link(outside, stick() + "/dunlithQYR/Vet/linked"));
    QVERIFY(QFile::link(outside + "/.export.Ll22Kk", stick() + "/dunlithQYR/Vet/.export.Mm33Nn"));
    QStringList expected = kept;
    expected << "dunlithQYR/Vet/.export.Mm33Nn";
    expected.sort();

    std::unique_ptr<UsbWatcher> watcher;
    if (atStart) {
        QVERIFY(plugUsbStick(*m_Board, stick().toStdString(), false));
        watcher = std::make_unique<UsbWatcher>(m_Eject, m_Icon, nullptr);
    } else {
        watcher = std::make_unique<UsbWatcher>(m_Eject, m_Icon, nullptr);
        QSignalSpy state(watcher.get(), &UsbWatcher::stateChanged);
        QVERIFY(plugUsbStick(*m_Board, stick().toStdString()));
        QTRY_COMPARE(state.size(), 1);
    }
    QCOMPARE(onStick(), expected);
    QVERIFY(QFileInfo(stick() + "/dunlithQYR/Vet/.export.Dd44Ee").isDir());
    QCOMPARE(m_Root->readFile("/elsewhere/.export.Ll22Kk"), QByteArray("the scanner's own"));

    // While an export runs, its own hidden copies are no leftovers.
    m_Root->writeFile("/home/rec/a.jpg", "new");
    m_Root->writeFile("/media/usb stick/dunlithQYR/Vet/.export.Rr55Tt", "left by a cut");
    FakeFileJobUi ui;
    int during = -1;
    ui.onProgress = [&during](FakeJobProgress* progress) {
        progress->onMessage = [&during](const QString&) { during = UsbUtil::removeExportLeftovers(); };
    };
    ExportFiles job(QDir(m_Root->file("/home/rec")), {QFileInfo(m_Root->file("/home/rec/a.jpg"))},
                    QDir(stick() + "/dunlithQYR/Vet"), static_cast<QWidget*>(nullptr));
    QString error;
    QVERIFY2(job.start(error, ExportFiles::AskUser), qPrintable(error));
    QCOMPARE(during, 0);
    QVERIFY(QFileInfo::exists(stick() + "/dunlithQYR/Vet/.export.Rr55Tt"));
    QCOMPARE(UsbUtil::removeExportLeftovers(), 1);
}

// Logs and four extracts by the real journalctl onto the stick (a folder
// on the test's disk, which has the 512 MiB the extracts ask for); a
// second export replaces them and keeps what is no longer on the scanner.
void TestUsbStick::logExport()
{
    if (QStorageInfo(m_Root->path()).bytesFree() < 600 * 1024 * 1024)
        QSKIP("the test's disk has less than 600 MiB free");
    m_Root->writeFile("/home/dunlith/logs/quellmar.log", "line 1\n");
    m_Root->writeFile("/home/dunlith/logs/old.log", "old\n");
    QVERIFY(!UsbUtil::exportLogs());
    QVERIFY(plugUsbStick(*m_Board, stick().toStdString(), false));
    QVERIFY(UsbUtil::exportLogs());
    QCOMPARE(QFile(stick() + "/logs/quellmar.log").size(), 7);
    for (const QString name : {"kerlind.log", "networkd.log", "wpa_supplicant.log", "kernel.log"})
        QVERIFY2(QFileInfo(stick() + "/logs/journal/" + name).isFile(), qPrintable(name));
    QVERIFY(QFile::remove(m_Root->file("/home/dunlith/logs/old.log")));
    m_Root->writeFile("/home/dunlith/logs/quellmar.log", "line 1\nline 2\n");
    QVERIFY(UsbUtil::exportLogs());
    QCOMPARE(QFile(stick() + "/logs/quellmar.log").size(), 14);
    QVERIFY(QFileInfo::exists(stick() + "/logs/old.log"));

    // No journalctl at all: four lines, the copy stays, false.
    LogCapture log;
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", m_Root->fakeBinDir().toUtf8());
    m_Root->addFakeProgram("cp", 0);
    m_Root->addFakeProgram("sync", 0);
    const bool exported = UsbUtil::exportLogs();
    qputenv("PATH", path);
    QVERIFY(!exported);
    QCOMPARE(log.count("Could not start journalctl for kernel.log"), 1);
    QVERIFY(log.contains("Could not start journalctl for kerlind.log"));
}

QTEST_MAIN(TestUsbStick)
#include "tst_usbstick.moc"
