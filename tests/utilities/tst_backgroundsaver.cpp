// The users file's writer thread: a burst of changes costs the write under
// way and one more, the file ends with the newest text, nothing handed over
// is lost at destruction, and a failed write is reported to the one who
// waits for it. A gate holds the first write on the disk so that the
// changes of a burst arrive while it is under way, as on the device's flash.
#include "LogCapture.h"

#include "utilities/AtomicFile.h"
#include "utilities/BackgroundSaver.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Records every text written; while closed, a write waits at the disk.
// The wait is bounded (5 s), so a test that forgets to open the gate is
// slow, not hung.
class GatedFile : public AtomicFile {
public:
    explicit GatedFile(const QString& path)
        : AtomicFile(path)
    {
    }
    void close()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Open = false;
    }
    // Notifies under the lock: the writer it wakes may end the saver, and
    // this object with it, as soon as it runs.
    void open()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Open = true;
        m_Changed.notify_all();
    }
    // Waits until a write is held at the gate.
    bool waitForHeldWrite()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::seconds(5), [this]() { return m_Held > 0; });
    }
    QList<QByteArray> written() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Written;
    }
    int failRenames = 0; // set before the writes start

protected:
    ssize_t writeSome(int fd, const char* data, size_t size) override
    {
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            m_Written << QByteArray(data, int(size));
            ++m_Held;
            m_Changed.notify_all();
            m_Changed.wait_for(lock, std::chrono::seconds(5), [this]() { return m_Open; });
            --m_Held;
        }
        return AtomicFile::writeSome(fd, data, size);
    }
    int renameOver(const char* from, const char* to) override
    {
        if (failRenames > 0) {
            --failRenames;
            errno = EROFS;
            return -1;
        }
        return AtomicFile::renameOver(from, to);
    }

private:
    mutable std::mutex m_Mutex; // guards the members below
    std::condition_variable m_Changed;
    bool m_Open = true;
    int m_Held = 0;
    QList<QByteArray> m_Written;
};

} // namespace

class TestBackgroundSaver : public QObject {
    Q_OBJECT

private slots:
    void burstCostsTwoWrites();
    void destructionWritesWhatWaits();
    void failedWriteIsReported();
    void idleSaverStartsNoThread();
};

void TestBackgroundSaver::burstCostsTwoWrites()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("users.json");
    auto* file = new GatedFile(path);
    BackgroundSaver saver{std::unique_ptr<AtomicFile>(file)};

    file->close();
    saver.submit("step 1");
    QVERIFY(file->waitForHeldWrite());
    for (int step = 2; step <= 50; ++step)
        saver.submit(QByteArray("step ") + QByteArray::number(step));
    QCOMPARE(saver.writesMade(), 0);
    file->open();
    QVERIFY(saver.flush());

    QCOMPARE(saver.writesMade(), 2);
    QCOMPARE(file->written(), (QList<QByteArray>{"step 1", "step 50"}));
    QCOMPARE(readBytes(path), QByteArray("step 50"));

    // Idle again: the next change is written at once, on its own.
    saver.submit("step 51");
    QVERIFY(saver.flush());
    QCOMPARE(saver.writesMade(), 3);
    QCOMPARE(readBytes(path), QByteArray("step 51"));
}

void TestBackgroundSaver::destructionWritesWhatWaits()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("users.json");
    auto* file = new GatedFile(path);
    std::thread opener;
    {
        BackgroundSaver saver{std::unique_ptr<AtomicFile>(file)};
        file->close();
        saver.submit("first");
        QVERIFY(file->waitForHeldWrite());
        saver.submit("second");
        saver.submit("last");
        // The gate opens while the destructor waits: once this thread sits
        // in a futex wait, as the kernel names the call a blocked thread is in.
        const pid_t waiter = pid_t(::syscall(SYS_gettid));
        opener = std::thread([file, waiter]() {
            const auto blocked = [waiter] {
                QFile call(QStringLiteral("/proc/self/task/%1/syscall").arg(waiter));
                return call.open(QIODevice::ReadOnly) && call.readAll().split(' ').value(0).toLong() == SYS_futex;
            };
            for (int look = 0; look < 50000 && !blocked(); ++look)
                std::this_thread::yield();
            file->open();
        });
    }
    opener.join();
    QCOMPARE(readBytes(path), QByteArray("last"));
}

void TestBackgroundSaver::failedWriteIsReported()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("systemSettings.json");
    auto* file = new GatedFile(path);
    file->failRenames = 2;
    BackgroundSaver saver{std::unique_ptr<AtomicFile>(file)};
    // The handler hears of each failed write with its cause, whether the
    // text was waited for or handed over in passing.
    std::mutex mutex;
    QList<int> failures;
    saver.setOnFailure([&](int error) {
        std::lock_guard<std::mutex> lock(mutex);
        failures << error;
    });
    const auto heard = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return failures;
    };
    LogCapture log;
    QVERIFY(!saver.saveNow("lost"));
    QCOMPARE(log.messagesAt(qlog::error),
             QStringList{QString("Could not replace %1: Read-only file system").arg(path)});
    QCOMPARE(readBytes(path), QByteArray("<missing>"));
    QCOMPARE(heard(), QList<int>{EROFS});
    saver.submit("lost too");
    QVERIFY(!saver.flush());
    QCOMPARE(heard(), (QList<int>{EROFS, EROFS}));
    // The next write starts afresh.
    QVERIFY(saver.saveNow("kept"));
    QCOMPARE(readBytes(path), QByteArray("kept"));
    QCOMPARE(saver.writesMade(), 3);
    QCOMPARE(heard(), (QList<int>{EROFS, EROFS}));
}

void TestBackgroundSaver::idleSaverStartsNoThread()
{
    QTemporaryDir dir;
    BackgroundSaver saver(dir.filePath("users.json"));
    QVERIFY(saver.flush());
    QCOMPARE(saver.writesMade(), 0);
    QVERIFY(!QFile::exists(dir.filePath("users.json")));
}

QTEST_GUILESS_MAIN(TestBackgroundSaver)
#include "tst_backgroundsaver.moc"
