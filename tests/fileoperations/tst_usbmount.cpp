// What needs a real mount: the stick is a tmpfs named "/dev/sda1" in the
// test's own mount namespace (CTest starts it under "unshare -m"), seen
// through the kernel's mount tables and unmounted by the real umount; the
// backup space check, the log export's free-space floor and the export's
// full volume against its real size.
#include "FakeFileJobUi.h"
#include "LogCapture.h"
#include "MissingPeer.h"
#include "TestRoot.h"

#include "fileoperations/ExportFiles.h"
#include "fileoperations/UsbUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <unistd.h>

class TestUsbMount : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void unmount();
    void backupSpace_data();
    void backupSpace();
    void journalNeedsRoom();
    void exportStopsOnAFullStick();

private:
    bool mountStick(const QString& size);
    QString stick() const { return m_Root->path() + "/run/media/sda1"; }
    std::unique_ptr<TestRoot> m_Root;
};

void TestUsbMount::initTestCase()
{
    // Only in a namespace of its own: never the machine's mounts.
    QFile own("/proc/self/ns/mnt");
    QFile parent(QString("/proc/%1/ns/mnt").arg(::getppid()));
    QUELLMAR_REQUIRE_PEER(QFileInfo(own.fileName()).symLinkTarget() != QFileInfo(parent.fileName()).symLinkTarget(),
                          "not in a mount namespace of its own (run under unshare -m)");
}

void TestUsbMount::init()
{
    m_Root = std::make_unique<TestRoot>();
    QDir().mkpath(m_Root->file("/proc/self"));
    QVERIFY(QFile::link("/proc/self/mounts", m_Root->file("/proc/self/mounts")));
    QVERIFY(QFile::link("/proc/self/mountinfo", m_Root->file("/proc/self/mountinfo")));
    QDir().mkpath(m_Root->file("/bin"));
    QVERIFY(QFile::link(QStandardPaths::findExecutable("umount"), m_Root->file("/bin/umount")));
    QDir().mkpath(stick());
}

void TestUsbMount::cleanup()
{
    QProcess::execute("umount", {stick()});
    m_Root.reset();
}

bool TestUsbMount::mountStick(const QString& size)
{
    return QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=" + size, "/dev/sda1", stick()}) == 0;
}

void TestUsbMount::unmount()
{
    QVERIFY(!UsbUtil::isUsbAttached());
    QVERIFY(mountStick("8m"));
    QVERIFY(UsbUtil::isUsbAttached());
    QCOMPARE(UsbUtil::getUsbMountPoint(), stick());
    QVERIFY(UsbUtil::unmountUsb());
    QVERIFY(!UsbUtil::isUsbAttached());
    QVERIFY(UsbUtil::getUsbMountPoint().isNull());
    LogCapture log;
    QVERIFY(!UsbUtil::unmountUsb());
    QVERIFY(log.contains("Failed to unmount /dev/sda1"));
}

// 4 MiB to back up: it fits with its margin on 32 MiB, not on 8 MiB
// (where the bytes alone would).
void TestUsbMount::backupSpace_data()
{
    QTest::addColumn<QString>("size");
    QTest::addColumn<bool>("fits");
    QTest::newRow("8 MiB") << "8m" << false;
    QTest::newRow("32 MiB") << "32m" << true;
}

void TestUsbMount::backupSpace()
{
    QFETCH(QString, size);
    QFETCH(bool, fits);
    m_Root->writeFile("/home/dunlith/users/Vet/clip.mp4", QByteArray(4 * 1024 * 1024, 'x'));
    QVERIFY(!UsbUtil::checkBackupSpace());
    QVERIFY(mountStick(size));
    QCOMPARE(UsbUtil::checkBackupSpace(), fits);
}

void TestUsbMount::journalNeedsRoom()
{
    m_Root->writeFile("/home/dunlith/logs/quellmar.log", "line\n");
    QVERIFY(mountStick("401m"));
    LogCapture log;
    QVERIFY(!UsbUtil::exportLogs());
    QVERIFY2(log.mentions("Not enough free space on the USB drive for the journal capture (400 MiB free)"),
             qPrintable(log.all()));
    QVERIFY(QFileInfo(stick() + "/logs/quellmar.log").isFile());
    QVERIFY(!QFileInfo::exists(stick() + "/logs/journal"));
}

void TestUsbMount::exportStopsOnAFullStick()
{
    FakeFileJobUi ui;
    QVERIFY(mountStick("1m"));
    QVERIFY(QDir().mkpath(stick() + "/user"));
    QList<QFileInfo> files;
    for (const QString name : {"a.mp4", "b.mp4", "c.mp4"})
        files << QFileInfo(m_Root->writeFile("/home/rec/" + name, QByteArray(600 * 1024, 'x')));
    ExportFiles job(QDir(m_Root->file("/home/rec")), files, QDir(stick() + "/user"), static_cast<QWidget*>(nullptr));
    QString error;
    LogCapture log;
    QVERIFY(!job.start(error, ExportFiles::AskUser));
    QVERIFY2(error.startsWith("Failed to export Not enough space on " + stick() + "/user "), qPrintable(error));
    QVERIFY(error.endsWith("required 614400 bytes"));
    QVERIFY(QFileInfo::exists(stick() + "/user/a.mp4"));
    QVERIFY(!QFileInfo::exists(stick() + "/user/c.mp4"));
    // The second file's copy ran out of room: nothing of it is left, and
    // the log counts the first file only (600 KiB of 1800 KiB).
    QCOMPARE(QDir(stick() + "/user").entryList(QDir::Files | QDir::Hidden), QStringList({"a.mp4"}));
    bool said = false;
    for (const QString& line : log.messagesAt(qlog::info))
        said |= line.startsWith("Exported 0.585938 of 1.75781 MB in ");
    QVERIFY2(said, qPrintable(log.all()));
}

QUELLMAR_PEER_TEST_MAIN(TestUsbMount)
#include "tst_usbmount.moc"
