// The host block over the simulated board: the AES word protocol with its
// ready timing, the decryption queue, LED, high voltage and temperature.
#include "VarniskBench.h"
#include "platform/DevicePaths.h"

#include "platform/DeviceIo.h"
#include "varnisk/DecryptWorker.h"
#include "varnisk/Host.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <fcntl.h>
#include <memory>
#include <thread>

using namespace quellmar::sim;

namespace {

struct HostBench : VarniskBench {
    HostBench()
    {
        fd = quellmar::deviceIo().open(quellmar::c_VarniskPlNode, O_RDWR);
        block.reset(Host::create(fd, nullptr));
    }
    ~HostBench()
    {
        block.reset();
        quellmar::deviceIo().close(fd);
    }
    uint32_t reg(uint64_t offset) const { return pl->peek32(offset); }

    int fd = -1;
    std::unique_ptr<Host> block;
};

std::vector<uint8_t> bytes(int count, uint8_t seed)
{
    std::vector<uint8_t> out(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        out[static_cast<size_t>(i)] = static_cast<uint8_t>(seed + i * 7);
    return out;
}

QByteArray cipherOf(const std::vector<uint8_t>& plain)
{
    const std::vector<uint8_t> out = HostBlockModel::aesEncrypt(bytes(16, 0xA0), plain);
    return QByteArray(reinterpret_cast<const char*>(out.data()), static_cast<int>(out.size()));
}

} // namespace

class TestHost : public QObject {
    Q_OBJECT

private slots:
    void decrypt_data();
    void decrypt();
    void decryptQueueRunsJobsInTurn();
    void destroyingHostInterruptsRunningJob();
    void highVoltage_data();
    void highVoltage();
    void wifiLed();
    void temperatureAndDna();
};

void TestHost::decrypt_data()
{
    QTest::addColumn<int>("inputSize");
    QTest::addColumn<int>("readyAfter"); // reads of AesCtrl until ready; -1 never
    QTest::addColumn<int>("stallAtBlock"); // -1: none
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("error");
    QTest::newRow("one block") << 32 << 1 << -1 << true << QString();
    QTest::newRow("two blocks, slow engine") << 48 << 999 << -1 << true << QString();
    QTest::newRow("many blocks") << 16 + 16 * 40 << 3 << -1 << true << QString();
    QTest::newRow("too short") << 16 << 1 << -1 << false
                               << "Invalid AES input size: 16 (must be >= 32 and a multiple of 16)";
    QTest::newRow("not a multiple") << 31 << 1 << -1 << false
                                    << "Invalid AES input size: 31 (must be >= 32 and a multiple of 16)";
    QTest::newRow("never ready") << 48 << -1 << -1 << false << "AES decryption timeout at block 0 of 2";
    QTest::newRow("ready one read too late") << 32 << 1001 << -1 << false << "AES decryption timeout at block 0 of 1";
    QTest::newRow("stalls at the second block") << 64 << 2 << 1 << false << "AES decryption timeout at block 1 of 3";
}

void TestHost::decrypt()
{
    QFETCH(int, inputSize);
    QFETCH(int, readyAfter);
    QFETCH(int, stallAtBlock);
    QFETCH(bool, ok);
    QFETCH(QString, error);
    HostBench bench;
    QVERIFY(bench.block);
    bench.host->setAesReadyAfterReads(readyAfter);
    bench.host->setAesStallAtBlock(stallAtBlock);

    const std::vector<uint8_t> plain = bytes(inputSize > 16 ? inputSize - 16 : 0, 0x11);
    QByteArray in = inputSize % 16 == 0 ? cipherOf(plain) : QByteArray(inputSize, 'x');
    QByteArray out("untouched");
    QCOMPARE(bench.block->decrypt(in, out), ok);
    if (ok) {
        QCOMPARE(out, QByteArray(reinterpret_cast<const char*>(plain.data()), static_cast<int>(plain.size())));
        QVERIFY(bench.logged(qlog::error).isEmpty());
    } else {
        QCOMPARE(bench.logged(qlog::error), QStringList{error});
        QCOMPARE(out.isEmpty(), error.startsWith("AES decryption timeout"));
    }
    if (error.startsWith("AES decryption timeout") || ok) {
        // The engine is left stopped: bit 3 set by the final write.
        QVERIFY(bench.reg(HostBlockModel::c_AesCtrl) & 0x8);
        QCOMPARE(bench.host->aesStartWrites(), 1);
    } else {
        QCOMPARE(bench.host->aesStartWrites(), 0);
    }
}

void TestHost::decryptQueueRunsJobsInTurn()
{
    HostBench bench;
    bench.host->setAesReadyAfterReads(50);
    const std::vector<uint8_t> first = bytes(16 * 200, 1);
    const std::vector<uint8_t> second = bytes(16 * 3, 99);

    QStringList order;
    QList<QByteArray> outputs;
    QStringList threadNames;
    // The first job starts as it is queued: its handler is attached before
    // that, or a quick job's result is gone before a later connect (as the
    // start-up's own decryption attaches it). The handler runs on the job's
    // thread and hands the result to this one.
    DecryptWorker* a = nullptr;
    const auto record = [&](DecryptWorker* w, bool ok, const QByteArray& plain) {
        QMetaObject::invokeMethod(
            this,
            [&, w, ok, plain] {
                order << (w == a ? "a" : "b") + QString(ok ? "+" : "-");
                outputs << plain;
            },
            Qt::QueuedConnection);
    };
    a = bench.block->createDecryptWorker(cipherOf(first), record);
    DecryptWorker* b = bench.block->createDecryptWorker(cipherOf(second), record);
    // The second job's thread has not started while the first runs.
    QVERIFY(!b->thread()->isRunning());
    for (DecryptWorker* w : {a, b})
        threadNames << w->thread()->objectName();
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), 2, 30000);
    QCOMPARE(order, (QStringList{"a+", "b+"}));
    QCOMPARE(threadNames, (QStringList{"DecryptThread", "DecryptThread"}));
    QCOMPARE(outputs.at(0), QByteArray(reinterpret_cast<const char*>(first.data()), int(first.size())));
    QCOMPARE(outputs.at(1), QByteArray(reinterpret_cast<const char*>(second.data()), int(second.size())));
    QByteArray result;
    QVERIFY(b->waitForResult(result));
    QCOMPARE(result, outputs.at(1));
    const QPointer<QThread> threadA = a->thread(), threadB = b->thread();
    delete a;
    delete b;
    QTRY_VERIFY(!threadA && !threadB); // the threads' deleteLater
}

void TestHost::destroyingHostInterruptsRunningJob()
{
    HostBench bench;
    // The job must still be running when the host goes, however the threads
    // are scheduled: a thread of the test holds the register space before
    // the job starts, so the job waits at its first access, and lets it go
    // only once the host's destruction has asked the job's thread to stop.
    // (Timed against the job's progress, a loaded machine let the whole job
    // finish before the host went, and nothing was interrupted.)
    std::atomic<QThread*> jobThread{nullptr};
    std::atomic<bool> holding{false};
    std::thread holder([&] {
        auto registers = bench.pl->lockModel();
        holding = true;
        QElapsedTimer limit;
        limit.start();
        while (limit.elapsed() < 10000) {
            QThread* thread = jobThread.load();
            if (thread && thread->isInterruptionRequested())
                break;
            std::this_thread::yield();
        }
    });
    QTRY_VERIFY_WITH_TIMEOUT(holding.load(), 30000);
    DecryptWorker* worker = bench.block->createDecryptWorker(cipherOf(bytes(16 * 4000, 3)));
    QThread* thread = worker->thread();
    const QPointer<QThread> threadGone = thread;
    jobThread = thread;
    QTRY_VERIFY_WITH_TIMEOUT(thread->isRunning(), 30000);
    bench.block.reset(); // asks the job to stop and waits for its thread
    holder.join();
    QVERIFY(bench.logged(qlog::warning).join('|').contains("AES decryption interrupted at block 0 of 4000"));
    QTRY_VERIFY(!threadGone); // the thread's deleteLater
}

void TestHost::highVoltage_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("systemOn");
    QTest::addColumn<bool>("fault");
    QTest::addColumn<uint>("control");
    QTest::addColumn<int>("readBack");
    QTest::newRow("off") << int(Host::HvState::Off) << false << false << 0u << int(Host::HvState::Off);
    QTest::newRow("on") << int(Host::HvState::On) << false << false << 1u << int(Host::HvState::On);
    QTest::newRow("on refused by the supply")
        << int(Host::HvState::On) << false << true << 1u << int(Host::HvState::Off);
    QTest::newRow("system control, off") << int(Host::HvState::SysCtrlOff) << false << false << 2u
                                         << int(Host::HvState::SysCtrlOff);
    QTest::newRow("system control, on") << int(Host::HvState::SysCtrlOn) << true << false << 2u
                                        << int(Host::HvState::SysCtrlOn);
}

void TestHost::highVoltage()
{
    QFETCH(int, state);
    QFETCH(bool, systemOn);
    QFETCH(bool, fault);
    QFETCH(uint, control);
    QFETCH(int, readBack);
    HostBench bench;
    bench.host->setSystemHvOn(systemOn);
    bench.host->setHvFault(fault);
    bench.pl->poke32(HostBlockModel::c_HvCtrl, 0x00F0); // other bits are kept
    bench.block->setHighVoltageState(static_cast<Host::HvState>(state));
    QCOMPARE(bench.reg(HostBlockModel::c_HvCtrl) & 0xFF, 0xF0u | control);
    QCOMPARE(int(bench.block->getHighVoltageState()), readBack);
    QCOMPARE(bench.block->isHighVoltageEnabled(), readBack != 0 || control == 2);

    const uint32_t before = bench.reg(HostBlockModel::c_HvCtrl);
    bench.block->setHighVoltageState(static_cast<Host::HvState>(7));
    QCOMPARE(bench.reg(HostBlockModel::c_HvCtrl), before);
    // A fault of the code: the check's line (fatal in a debug build), then the
    // fallback's.
    QCOMPARE(bench.logged(qlog::error),
             (QStringList{"Check failed: a high-voltage state outside its enumeration", "Invalid HV control state "}));
}

void TestHost::wifiLed()
{
    HostBench bench;
    bench.block->blinkWifiLed(0x7FF, 0x3535);
    QCOMPARE(bench.reg(HostBlockModel::c_RadLedCtrl), (0x3535u << 16) | (0x3FFu << 4) | 0x4);
    bench.block->switchWifiLed(true);
    QCOMPARE(bench.reg(HostBlockModel::c_RadLedCtrl), (0x3535u << 16) | (0x3FFu << 4) | 0x8);
    bench.block->switchWifiLedOff();
    QCOMPARE(bench.reg(HostBlockModel::c_RadLedCtrl), (0x3535u << 16) | (0x3FFu << 4));
}

void TestHost::temperatureAndDna()
{
    HostBench bench;
    bench.host->setSysMonRaw(0);
    QVERIFY(qAbs(bench.block->getCTemperature() - -279.4265768f) < 1e-4f);
    bench.host->setSysMonRaw(0x3FF);
    QVERIFY(qAbs(bench.block->getCTemperature() - 227.67f) < 0.01f);
    bench.host->setDna(0x1, 0xABCDEF, 0xFEEDBEEF);
    QCOMPARE(bench.block->getDna(), QString("FEEDBEEF00ABCDEF00000001"));

    bench.block->enableIRQ(0x7100F);
    bench.block->disableIRQ(0x1000);
    QCOMPARE(bench.host->enabled(), 0x7000Fu);
}

QTEST_GUILESS_MAIN(TestHost)
#include "tst_host.moc"
