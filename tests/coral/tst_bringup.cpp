// Bringing up the accelerator through the sysfs of the simulated board:
// power-off, off the bus, power-on, on the bus, listed by the runtime,
// opened; the three attempts and the reason given after them; the GPIO
// roll-back; and a stop in the middle of a wait. The waits run on virtual
// time but for the stop, which must land inside one.
#include "CoralBench.h"
#include "LogCapture.h"

#include "coral/CoralManagerBase.h"
#include "simboard/SimClock.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

namespace {

// A manager whose thread only opens the accelerator.
class OpenOnly : public CoralManagerBase {
public:
    explicit OpenOnly(AiFrameRings* rings)
        : CoralManagerBase("Test", {2, 2, 2, 2, 2}, 1, 1, 1, 1, nullptr, rings)
    {
    }
    std::atomic<int> opened{-1};

protected:
    void run() override { opened.store(openDevice() ? 1 : 0); }
    CoralDetectorInterpreter* createDetectorInterpreter() override { return nullptr; }
    CoralEncoderInterpreter* createEncoderInterpreter() override { return nullptr; }
    CoralBaseInterpreter* createDiagnosticInterpreter() override { return nullptr; }
    void processFrame(const CoralDetectorResult&, int) override { }
    AiDisplayItemBase* createDisplayItem() override { return nullptr; }
};

QString value(const CoralBench& bench, int line)
{
    QFile file(bench.root.file(QString("/sys/class/gpio/gpio%1/value").arg(line)));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed() : QString();
}

bool exported(const CoralBench& bench, int line)
{
    return QDir(bench.root.file(QString("/sys/class/gpio/gpio%1").arg(line))).exists();
}

// Virtual time for the waits of one test.
struct VirtualTime {
    VirtualTime()
        : scope(clock)
    {
    }
    quellmar::sim::SimClock clock;
    quellmar::sim::SimClock::Scope scope;
};

// Runs one bring-up to its end; the time it took in ms of the process clock.
qint64 bringUp(OpenOnly& manager)
{
    const int64_t startNs = quellmar::monotonicNs();
    manager.start();
    if (!manager.wait(20000))
        return -1;
    return (quellmar::monotonicNs() - startNs) / 1000000;
}

} // namespace

class TestBringUp : public QObject {
    Q_OBJECT

private slots:
    void opensAndStaysPowered()
    {
        VirtualTime time;
        CoralBench bench(false);
        OpenOnly manager(&bench.rings);
        LogCapture log;
        QVERIFY(bringUp(manager) >= 0);
        QCOMPARE(manager.opened.load(), 1);
        QVERIFY(manager.context() && manager.context()->IsReady());
        QVERIFY(bench.zerad.powered());
        QCOMPARE(value(bench, 418), QString("1"));
        QCOMPARE(value(bench, 420), QString("1"));
        QVERIFY(log.mentions("Zerad on the USB bus (1a6e:089a) after ") ||
                log.mentions("Zerad on the USB bus (18d1:9302) after "));
        QVERIFY(log.contains("Device is ready!"));
        QVERIFY(!log.mentions("Retrying"));
    }

    void reasonsAfterThreeAttempts_data()
    {
        QTest::addColumn<bool>("stuck");
        QTest::addColumn<bool>("hub");
        QTest::addColumn<int>("minMs");
        QTest::addColumn<int>("maxMs");
        QTest::addColumn<QString>("reason");
        // Three waits of 1500 ms for the accelerator to appear, or of 750 ms
        // for it to leave, each ending at the first 20 ms poll past it.
        QTest::newRow("never appears, hub there")
            << false << true << 4500 << 4560 << "the Zerad never appeared on the USB bus";
        QTest::newRow("never appears, no hub")
            << false << false << 4500 << 4560
            << "the Zerad never appeared on the USB bus, and neither did the on-board USB hub (the USB bus itself is "
               "likely down)";
        QTest::newRow("stays on the bus")
            << true << true << 2250 << 2310
            << "the Zerad did not leave the USB bus after power down (check the AI_POR_B/AI_EN GPIOs and the Zerad "
               "power rail)";
    }

    void reasonsAfterThreeAttempts()
    {
        VirtualTime time;
        QFETCH(bool, stuck);
        QFETCH(bool, hub);
        QFETCH(QString, reason);
        CoralBench bench(false);
        bench.zerad.setNeverAppears(!stuck);
        bench.zerad.setStuckOnBus(stuck);
        bench.zerad.setHubPresent(hub);
        OpenOnly manager(&bench.rings);
        LogCapture log;
        const qint64 ms = bringUp(manager);
        QCOMPARE(manager.opened.load(), 0);
        QFETCH(int, minMs);
        QFETCH(int, maxMs);
        QVERIFY2(ms >= minMs && ms <= maxMs, qPrintable(QString::number(ms)));
        QVERIFY(log.contains("Retrying Zerad open, attempt 2 of 3"));
        QVERIFY(log.contains("Retrying Zerad open, attempt 3 of 3"));
        QVERIFY2(log.contains("Zerad failed to open after 3 attempts: " + reason), qPrintable(log.all()));
        QVERIFY(!manager.context());
    }

    void notListedByTheRuntime()
    {
        VirtualTime time;
        CoralBench bench(false);
        quellmar::sim::SimZerad::Timing slowFirmware;
        slowFirmware.appearMs = 20;
        slowFirmware.firmwareMs = 5000;
        bench.zerad.setTiming(slowFirmware);
        OpenOnly manager(&bench.rings);
        LogCapture log;
        QVERIFY(bringUp(manager) >= 0);
        QCOMPARE(manager.opened.load(), 0);
        QCOMPARE(log.count("Zerad failed to enumerate within 500 ms"), 3);
        QVERIFY(log.mentions("the Zerad is on the USB bus but could not be opened"));
    }

    void exportOf420Fails()
    {
        VirtualTime time;
        CoralBench bench(false);
        bench.zerad.failExport(420);
        OpenOnly manager(&bench.rings);
        LogCapture log;
        QVERIFY(bringUp(manager) >= 0);
        QCOMPARE(manager.opened.load(), 0);
        QVERIFY(log.contains("Failed to export GPIO 420"));
        QVERIFY(log.contains("Failed to enable device"));
        QVERIFY(!log.mentions("Retrying"));
        // 418 went to 0 and was released again.
        QVERIFY(!exported(bench, 418));
        QVERIFY(!exported(bench, 420));
    }

    void linesAlreadyExported()
    {
        VirtualTime time;
        CoralBench bench(false);
        for (int line : {418, 420}) {
            bench.root.writeFile(QString("/sys/class/gpio/gpio%1/direction").arg(line), "in\n");
            bench.root.writeFile(QString("/sys/class/gpio/gpio%1/value").arg(line), "0\n");
        }
        OpenOnly manager(nullptr);
        LogCapture log;
        QVERIFY(manager.enableDevice(true));
        QVERIFY(log.contains("GPIO 418 already exported"));
        QVERIFY(log.contains("GPIO 420 already exported"));
        QCOMPARE(bench.zerad.exportCount(), 0);
        QCOMPARE(value(bench, 418), QString("1"));
        QCOMPARE(value(bench, 420), QString("1"));
        // Off again: both at 0 and released.
        QVERIFY(manager.enableDevice(false));
        QVERIFY(!exported(bench, 418) && !exported(bench, 420));
        log.clear();
        QVERIFY(manager.enableDevice(false));
        QVERIFY(log.contains("GPIO 418 not exported, nothing to disable"));
    }

    void writeGpioChecks()
    {
        VirtualTime time;
        CoralBench bench(false);
        LogCapture log;
        const QDir missing(bench.root.file("/sys/class/gpio/gpio7"));
        QVERIFY(!CoralManagerBase::writeGpio(missing, "1"));
        QVERIFY(log.contains("GPIO Dir " + missing.absolutePath() + " does not exist"));
        bench.root.writeFile("/sys/class/gpio/gpio7/value", "0");
        QVERIFY(!CoralManagerBase::writeGpio(missing, "2"));
        QVERIFY(log.contains("Invalid value, must be either 0 or 1"));
    }

    // On the real clock: the stop must come while a wait is running.
    void stopDuringTheWait()
    {
        CoralBench bench(false);
        bench.zerad.setNeverAppears(true);
        OpenOnly manager(&bench.rings);
        LogCapture log;
        manager.start();
        // The accelerator is switched on: the wait for it to enumerate follows.
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("Enable Zerad"), 30000);
        QElapsedTimer timer;
        timer.start();
        manager.quit();
        QVERIFY(manager.wait(30000));
        QVERIFY2(timer.elapsed() < 600, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(manager.opened.load(), 0);
        QVERIFY(log.contains("Stop requested while waiting for the Zerad to enumerate"));
        QVERIFY(log.contains("Stop requested, abandoning Zerad open"));
        QVERIFY(!log.mentions("Zerad failed to open"));
    }
};

QTEST_GUILESS_MAIN(TestBringUp)
#include "tst_bringup.moc"
