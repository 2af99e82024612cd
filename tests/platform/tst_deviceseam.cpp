// The device seam: root prefixing, the POSIX side, and the simulated
// board's dispatch of opens, ioctls, mappings, register accesses and
// queued signals.
#include "TestRoot.h"

#include "platform/DeviceIo.h"
#include "platform/RegisterAccess.h"
#include "platform/Root.h"
#include "simboard/SimBoard.h"

#include <QTest>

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
};

void TestDeviceSeam::rootPrefixing_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("default root") << "/" << "/dev/varnisk_pl" << "/dev/varnisk_pl";
    QTest::newRow("temporary root") << "/tmp/r" << "/dev/varnisk_pl" << "/tmp/r/dev/varnisk_pl";
    QTest::newRow("trailing slash") << "/tmp/r/" << "/sys/x" << "/tmp/r/sys/x";
    QTest::newRow("relative stays") << "/tmp/r" << "rel/file" << "rel/file";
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
    QTRY_COMPARE_WITH_TIMEOUT(finished.load(), c_Threads, 20000);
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
    struct sigaction action {};
    struct sigaction old {};
    action.sa_sigaction = recordSignal;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    QCOMPARE(sigaction(SIGUSR2, &action, &old), 0);
    QCOMPARE(SimBoard::raiseSignal(SIGUSR2, int(0x80000001u)), 0);
    QTRY_VERIFY_WITH_TIMEOUT(g_SignalSeen.load(), 5000);
    QCOMPARE(g_SignalValue.load(), int(0x80000001u));
    QCOMPARE(g_SignalCode.load(), SI_QUEUE);
    sigaction(SIGUSR2, &old, nullptr);
}

QTEST_GUILESS_MAIN(TestDeviceSeam)
#include "tst_deviceseam.moc"
