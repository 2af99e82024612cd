// The device seam: root prefixing, the POSIX side, and the simulated
// board's dispatch of opens, ioctls, mappings, register accesses and
// queued signals; one-shot faults on every simulated file, readiness of a
// simulated file for poll and QSocketNotifier, and the life of an open
// file's record.
#include "TestRoot.h"

#include "platform/DeviceIo.h"
#include "platform/RegisterAccess.h"
#include "platform/Root.h"
#include "simboard/SimBoard.h"
#include "simboard/SimQueueDevice.h"

#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTest>

#include <chrono>
#include <future>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quellmar;
using namespace quellmar::sim;

namespace {

// A register model: a write to 0x10 sets a "done" bit in 0x14 only when
// the model sees the write, and every read of 0x18 counts up.
class CountingDevice : public SimDevice {
public:
    CountingDevice()
        : SimDevice("/dev/sim_test", 4096)
    {
    }
    void onRegWrite(uint64_t offset, unsigned width, uint64_t value) override
    {
        SimDevice::onRegWrite(offset, width, value);
        writes++;
        if (offset == 0x10)
            poke32(0x14, static_cast<uint32_t>(value) | 0x80000000u);
    }
    void onRegRead(uint64_t offset, unsigned) override
    {
        if (offset == 0x18)
            poke32(0x18, ++reads);
    }
    int onIoctl(SimOpenFile&, unsigned long request, void* argument) override
    {
        if (request != 0x1234) {
            errno = ENOTTY;
            return -1;
        }
        *static_cast<int*>(argument) = 42;
        return 0;
    }
    void onRelease(SimOpenFile&) override { releases++; }

    uint32_t reads = 0;
    int writes = 0;
    int releases = 0;
};

} // namespace

class TestDeviceSeam : public QObject {
    Q_OBJECT

private slots:
    void rootPrefixing_data();
    void rootPrefixing();
    void posixOpensBelowTheRoot();
    void simBoardDispatchesToModels();
    void simBoardFaultsAndFallThrough();
    void mappingBoundsAreChecked();
    void modelLockSerialisesThreads();
    void queuedSignalCarriesItsValue();
    void oneShotFaults_data();
    void oneShotFaults();
    void shortReadAndWrite();
    void stallIsReleasedOrBounded();
    void readinessWakesPoll();
    void readinessWakesSocketNotifier();
    void closeWaitsForACallInProgress();
    void freshRootHoldsTheToolsFolders();
};

void TestDeviceSeam::rootPrefixing_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("default root") << "/"
                                  << "/dev/varnisk_pl"
                                  << "/dev/varnisk_pl";
    QTest::newRow("temporary root") << "/tmp/r"
                                    << "/dev/varnisk_pl"
                                    << "/tmp/r/dev/varnisk_pl";
    QTest::newRow("trailing slash") << "/tmp/r/"
                                    << "/sys/x"
                                    << "/tmp/r/sys/x";
    QTest::newRow("relative stays") << "/tmp/r"
                                    << "rel/file"
                                    << "rel/file";
}

void TestDeviceSeam::rootPrefixing()
{
    QFETCH(QString, root);
    QFETCH(QString, path);
    QFETCH(QString, expected);
    setRootDir(root.toStdString());
    QCOMPARE(QString::fromStdString(rootPath(path.toStdString())), expected);
    resetRootDir();
}

void TestDeviceSeam::posixOpensBelowTheRoot()
{
    TestRoot root;
    root.writeFile("/dev/plain", "abc");
    PosixDeviceIo io;
    const int fd = io.open("/dev/plain", O_RDONLY);
    QVERIFY(fd >= 0);
    char buf[4] = {};
    QCOMPARE(io.read(fd, buf, 3), ssize_t(3));
    QCOMPARE(QByteArray(buf), QByteArray("abc"));
    // A plain file in a node's place maps only within its size: past its
    // end the first access would fault the whole process.
    void* inside = io.mmap(nullptr, 3, PROT_READ, MAP_SHARED, fd, 0);
    QVERIFY(inside != MAP_FAILED);
    QCOMPARE(static_cast<const char*>(inside)[2], 'c');
    io.munmap(inside, 3);
    QCOMPARE(io.mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0x80050000), MAP_FAILED);
    QCOMPARE(errno, ENXIO);
    io.close(fd);
    QCOMPARE(io.open("/dev/missing", O_RDONLY), -1);
    QCOMPARE(errno, ENOENT);
}

void TestDeviceSeam::simBoardDispatchesToModels()
{
    TestRoot root;
    SimBoard board;
    auto model = std::make_shared<CountingDevice>();
    board.addDevice(model);
    board.install();
    board.prepareRoot();
    QVERIFY(QFile::exists(root.file("/dev/sim_test")));

    DeviceIo& io = deviceIo();
    QCOMPARE(&io, static_cast<DeviceIo*>(&board));
    const int fd = io.open("/dev/sim_test", O_RDWR);
    QVERIFY(fd >= 0);
    int out = 0;
    QCOMPARE(io.ioctl(fd, 0x1234, &out), 0);
    QCOMPARE(out, 42);
    QCOMPARE(io.ioctl(fd, 0x9999, &out), -1);
    QCOMPARE(errno, ENOTTY);

    void* mem = io.mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    QVERIFY(mem != MAP_FAILED);
    auto* regs = static_cast<uint8_t*>(mem);
    // A stale done bit in memory must not pass: the model sets it on the write.
    QCOMPARE(regRead32(regs + 0x14), 0u);
    regWrite32(regs + 0x10, 5);
    QCOMPARE(regRead32(regs + 0x14), 0x80000005u);
    QCOMPARE(model->writes, 1);
    QCOMPARE(regRead32(regs + 0x18), 1u);
    QCOMPARE(regRead32(regs + 0x18), 2u);
    // 16-bit accesses reach the same bytes.
    regWrite16(regs + 0x20, 0xBEEF);
    QCOMPARE(model->peek32(0x20), 0xBEEFu);

    QCOMPARE(io.munmap(mem, 4096), 0);
    QCOMPARE(io.close(fd), 0);
    QCOMPARE(model->releases, 1);
    QCOMPARE(board.openFileCount(), size_t(0));
    board.uninstall();
    QVERIFY(&deviceIo() != static_cast<DeviceIo*>(&board));
}

void TestDeviceSeam::simBoardFaultsAndFallThrough()
{
    TestRoot root;
    SimBoard board;
    auto model = std::make_shared<CountingDevice>();
    board.addDevice(model);

    model->failNextOpen(EBUSY);
    QCOMPARE(board.open("/dev/sim_test", O_RDWR), -1);
    QCOMPARE(errno, EBUSY);
    const int fd = board.open("/dev/sim_test", O_RDWR); // one-shot
    QVERIFY(fd >= 0);
    board.close(fd);

    // Paths the board does not simulate are plain files below the root.
    root.writeFile("/sys/class/thing/value", "7\n");
    const int plain = board.open("/sys/class/thing/value", O_RDONLY);
    QVERIFY(plain >= 0);
    char buf[3] = {};
    QCOMPARE(board.read(plain, buf, 2), ssize_t(2));
    QCOMPARE(buf[0], '7');
    board.close(plain);
    QCOMPARE(board.open("/dev/not_simulated", O_RDWR), -1);
    QCOMPARE(errno, ENOENT);
}

void TestDeviceSeam::mappingBoundsAreChecked()
{
    SimBoard board;
    board.addDevice(std::make_shared<CountingDevice>());
    const int fd = board.open("/dev/sim_test", O_RDWR);
    QVERIFY(fd >= 0);
    QCOMPARE(board.mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0), MAP_FAILED);
    QCOMPARE(board.mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 4096), MAP_FAILED);
    void* ok = board.mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
    QVERIFY(ok != MAP_FAILED);
    board.munmap(ok, 4096);
    board.close(fd);
}

// The model lock (SimDevice::mutex()) guards model state against register
// accesses of several threads at once, and its owner may take it again: a
// test hook that locks and then reads a register must not deadlock. The
// model counts its reads with a plain int, so a lock that lets two threads
// in at once loses counts.
void TestDeviceSeam::modelLockSerialisesThreads()
{
    SimBoard board;
    auto model = std::make_shared<CountingDevice>();
    board.addDevice(model);
    board.install();
    const int fd = board.open("/dev/sim_test", O_RDWR);
    QVERIFY(fd >= 0);
    void* mem = board.mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    QVERIFY(mem != MAP_FAILED);
    auto* counter = static_cast<uint8_t*>(mem) + 0x18;

    constexpr int c_Threads = 4;
    constexpr int c_Reads = 20000;
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < c_Threads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < c_Reads; ++i) {
                if ((i + t) % 64 == 0) {
                    // Nested: the hook's lock, then the access's own.
                    std::lock_guard<ModelMutex> hook(model->mutex());
                    regRead32(counter);
                } else {
                    regRead32(counter);
                }
            }
            finished++;
        });
    }
    // Watchdog: a deadlocked lock fails the test instead of hanging it.
    QTRY_COMPARE_WITH_TIMEOUT(finished.load(), c_Threads, 30000);
    for (auto& thread : threads)
        thread.join();
    QCOMPARE(model->reads, uint32_t(c_Threads * c_Reads));
    QVERIFY(model->mutex().try_lock());
    model->mutex().unlock();

    board.munmap(mem, 4096);
    board.close(fd);
    board.uninstall();
}

namespace {
std::atomic<int> g_SignalValue{0};
std::atomic<int> g_SignalCode{0};
std::atomic<bool> g_SignalSeen{false};

void recordSignal(int, siginfo_t* info, void*)
{
    g_SignalValue = info->si_value.sival_int;
    g_SignalCode = info->si_code;
    g_SignalSeen = true;
}
} // namespace

void TestDeviceSeam::queuedSignalCarriesItsValue()
{
    struct sigaction action { };
    struct sigaction old { };
    action.sa_sigaction = recordSignal;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    QCOMPARE(sigaction(SIGUSR2, &action, &old), 0);
    QCOMPARE(SimBoard::raiseSignal(SIGUSR2, int(0x80000001u)), 0);
    QTRY_VERIFY_WITH_TIMEOUT(g_SignalSeen.load(), 30000);
    QCOMPARE(g_SignalValue.load(), int(0x80000001u));
    QCOMPARE(g_SignalCode.load(), SI_QUEUE);
    sigaction(SIGUSR2, &old, nullptr);
}

namespace {

// One call of each kind on an open file of the counting model; the result
// is the call's return (0 for an mmap that worked) and errno is left as
// the call left it.
long callOnce(SimBoard& board, int fd, SimOp op)
{
    char byte = 0;
    int out = 0;
    switch (op) {
    case SimOp::Read:
        return board.read(fd, &byte, 1);
    case SimOp::Write:
        return board.write(fd, &byte, 1);
    case SimOp::Ioctl:
        return board.ioctl(fd, 0x1234, &out);
    case SimOp::Mmap: {
        void* mem = board.mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
        if (mem == MAP_FAILED)
            return -1;
        board.munmap(mem, 4096);
        return 0;
    }
    case SimOp::Poll: {
        struct pollfd p {
            fd, POLLIN, 0
        };
        return board.poll(&p, 1, 0);
    }
    }
    return -2;
}

// Reads and writes of one byte that the counting model answers.
class ByteDevice : public CountingDevice {
public:
    ssize_t onRead(SimOpenFile&, void* buffer, size_t count) override
    {
        std::memset(buffer, 'r', count);
        return static_cast<ssize_t>(count);
    }
    ssize_t onWrite(SimOpenFile&, const void*, size_t count) override { return static_cast<ssize_t>(count); }
};

} // namespace

void TestDeviceSeam::oneShotFaults_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<long>("normal");
    QTest::addColumn<int>("error");
    QTest::newRow("read") << int(SimOp::Read) << 1L << EIO;
    QTest::newRow("write") << int(SimOp::Write) << 1L << ENOSPC;
    QTest::newRow("ioctl") << int(SimOp::Ioctl) << 0L << ETIMEDOUT;
    QTest::newRow("mmap") << int(SimOp::Mmap) << 0L << ENOMEM;
    QTest::newRow("poll") << int(SimOp::Poll) << 0L << EINTR;
}

// Each kind of call fails once with the armed errno, on whichever open file
// of the device comes first, and works again at the next call; the other
// kinds are untouched by it.
void TestDeviceSeam::oneShotFaults()
{
    QFETCH(int, op);
    QFETCH(long, normal);
    QFETCH(int, error);
    SimBoard board;
    auto model = std::make_shared<ByteDevice>();
    board.addDevice(model);
    const int first = board.open("/dev/sim_test", O_RDWR);
    const int second = board.open("/dev/sim_test", O_RDWR);
    QVERIFY(first >= 0 && second >= 0);

    model->failNext(SimOp(op), error);
    for (int other = 0; other < c_SimOpCount; ++other)
        if (other != op)
            QCOMPARE(callOnce(board, first, SimOp(other)),
                     other == int(SimOp::Read) || other == int(SimOp::Write) ? 1L : 0L);
    errno = 0;
    QCOMPARE(callOnce(board, second, SimOp(op)), -1L);
    QCOMPARE(errno, error);
    QCOMPARE(callOnce(board, first, SimOp(op)), normal);
    QCOMPARE(callOnce(board, second, SimOp(op)), normal);
    board.close(first);
    board.close(second);
}

void TestDeviceSeam::shortReadAndWrite()
{
    SimBoard board;
    auto model = std::make_shared<ByteDevice>();
    board.addDevice(model);
    const int fd = board.open("/dev/sim_test", O_RDWR);
    QVERIFY(fd >= 0);
    char buffer[64] = {};
    model->shortenNext(SimOp::Read, 3);
    QCOMPARE(board.read(fd, buffer, sizeof buffer), ssize_t(3));
    QCOMPARE(board.read(fd, buffer, sizeof buffer), ssize_t(sizeof buffer));
    model->shortenNext(SimOp::Write, 0);
    QCOMPARE(board.write(fd, buffer, 10), ssize_t(0));
    QCOMPARE(board.write(fd, buffer, 10), ssize_t(10));
    // A limit above the request changes nothing; an ioctl has no length.
    model->shortenNext(SimOp::Read, 100);
    QCOMPARE(board.read(fd, buffer, 8), ssize_t(8));
    model->shortenNext(SimOp::Ioctl, 0);
    int out = 0;
    QCOMPARE(board.ioctl(fd, 0x1234, &out), 0);
    board.close(fd);
}

// A stalled call waits outside the model lock, so the test can still use
// the model, and goes on when released; one nobody releases ends at its
// bound.
void TestDeviceSeam::stallIsReleasedOrBounded()
{
    SimBoard board;
    auto model = std::make_shared<ByteDevice>();
    board.addDevice(model);
    const int fd = board.open("/dev/sim_test", O_RDWR);
    QVERIFY(fd >= 0);

    model->stallNext(SimOp::Ioctl, 20000);
    auto stalled = std::async(std::launch::async, [&] {
        int out = 0;
        return board.ioctl(fd, 0x1234, &out);
    });
    QTRY_COMPARE_WITH_TIMEOUT(model->stalledCalls(), 1, 30000);
    QVERIFY(model->mutex().try_lock());
    model->mutex().unlock();
    QVERIFY(stalled.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout);
    model->releaseStalls();
    QVERIFY(stalled.wait_for(std::chrono::seconds(5)) == std::future_status::ready);
    QCOMPARE(stalled.get(), 0);
    QCOMPARE(model->stalledCalls(), 0);

    model->stallNext(SimOp::Read, 100);
    QElapsedTimer timer;
    timer.start();
    char byte = 0;
    QCOMPARE(board.read(fd, &byte, 1), ssize_t(1));
    QVERIFY(timer.elapsed() >= 90);
    QVERIFY(timer.elapsed() < 5000);
    board.close(fd);
}

void TestDeviceSeam::readinessWakesPoll()
{
    TestRoot root;
    SimBoard board;
    auto queue = std::make_shared<SimQueueDevice>("/dev/sim_queue");
    board.addDevice(queue);
    board.install();
    DeviceIo& io = deviceIo();
    const int fd = io.open("/dev/sim_queue", O_RDONLY);
    QVERIFY(fd >= 0);

    struct pollfd idle {
        fd, POLLIN, 0
    };
    QCOMPARE(io.poll(&idle, 1, 0), 0);
    auto waiter = std::async(std::launch::async, [&] {
        struct pollfd p {
            fd, POLLIN | POLLPRI, 0
        };
        const int rc = io.poll(&p, 1, 10000);
        return rc == 1 ? p.revents : -1;
    });
    QVERIFY(waiter.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout);
    QCOMPARE(queue->push("abcdef"), 1);
    QVERIFY(waiter.wait_for(std::chrono::seconds(5)) == std::future_status::ready);
    QVERIFY(waiter.get() & POLLIN);

    // Readable until the queue is empty, not until the first read.
    char buffer[4] = {};
    QCOMPARE(io.read(fd, buffer, 4), ssize_t(4));
    struct pollfd p {
        fd, POLLIN, 0
    };
    QCOMPARE(io.poll(&p, 1, 0), 1);
    QCOMPARE(io.read(fd, buffer, 4), ssize_t(2));
    QCOMPARE(QByteArray(buffer, 2), QByteArray("ef"));
    QCOMPARE(io.poll(&p, 1, 0), 0);
    QCOMPARE(io.read(fd, buffer, 4), ssize_t(-1));
    QCOMPARE(errno, EAGAIN);
    io.close(fd);
    board.uninstall();
}

void TestDeviceSeam::readinessWakesSocketNotifier()
{
    SimBoard board;
    auto queue = std::make_shared<SimQueueDevice>("/dev/sim_queue");
    board.addDevice(queue);
    const int fd = board.open("/dev/sim_queue", O_RDONLY);
    QVERIFY(fd >= 0);
    QSocketNotifier notifier(fd, QSocketNotifier::Read);
    QSignalSpy activated(&notifier, &QSocketNotifier::activated);
    QByteArray received;
    connect(&notifier, &QSocketNotifier::activated, this, [&] {
        char buffer[16];
        const ssize_t n = board.read(fd, buffer, sizeof buffer);
        if (n > 0)
            received.append(buffer, int(n));
    });
    QVERIFY(!activated.wait(100));
    // Pushed from another thread, as a model's worker would.
    std::thread([&] { queue->push("event"); }).join();
    QVERIFY(activated.wait(30000));
    QCOMPARE(received, QByteArray("event"));
    // Drained: the notifier stays quiet.
    QVERIFY(!activated.wait(100));
    QCOMPARE(activated.count(), 1);
    notifier.setEnabled(false);
    board.close(fd);
}

// A close while another thread is inside a call on the same file: the call
// still has the record, and the file is released (onRelease) only when the
// call returns. Until then its descriptor number is not handed out again.
void TestDeviceSeam::closeWaitsForACallInProgress()
{
    SimBoard board;
    auto model = std::make_shared<ByteDevice>();
    board.addDevice(model);
    const int fd = board.open("/dev/sim_test", O_RDWR);
    QVERIFY(fd >= 0);
    model->stallNext(SimOp::Read, 20000);
    auto reader = std::async(std::launch::async, [&] {
        char buffer[8] = {};
        return board.read(fd, buffer, sizeof buffer);
    });
    QTRY_COMPARE_WITH_TIMEOUT(model->stalledCalls(), 1, 30000);

    QCOMPARE(board.close(fd), 0);
    QCOMPARE(board.openFileCount(), size_t(0));
    QCOMPARE(model->releases, 0);
    // The descriptor is closed for new calls at once.
    char byte;
    QCOMPARE(board.read(fd, &byte, 1), ssize_t(-1));
    QCOMPARE(errno, EBADF);
    const int other = board.open("/dev/sim_test", O_RDWR);
    QVERIFY(other >= 0);
    QVERIFY(other != fd);

    model->releaseStalls();
    QVERIFY(reader.wait_for(std::chrono::seconds(5)) == std::future_status::ready);
    QCOMPARE(reader.get(), ssize_t(8));
    QCOMPARE(model->releases, 1);
    board.close(other);
    QCOMPARE(model->releases, 2);
}

void TestDeviceSeam::freshRootHoldsTheToolsFolders()
{
    TestRoot root;
    SimBoard board;
    board.addDevice(std::make_shared<CountingDevice>());
    board.prepareRoot();
    struct stat st { };
    QCOMPARE(::stat(root.file("/tmp").toLocal8Bit().constData(), &st), 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(st.st_mode & 07777, mode_t(01777));
    // A second preparation keeps what is there.
    root.writeFile("/tmp/fe-probe-report.json", "{}");
    board.prepareRoot();
    QCOMPARE(root.readFile("/tmp/fe-probe-report.json"), QByteArray("{}"));
}

QTEST_GUILESS_MAIN(TestDeviceSeam)
#include "tst_deviceseam.moc"
