// The desktop keys that stand for the keypad keys a desktop keyboard lacks
// reach the variant as those keypad keys; End is the board's power button,
// whose press and release are the line's edges that the power button
// monitor turns into the hold's shutdown request; Pause pulls the USB
// stick out and plugs it in, as the application's watcher sees it; Scroll
// Lock closes and opens the lid, as the lid monitor sees it, and Print
// plugs the charger in and pulls it out, as the charger's attributes and
// uevents tell it.
#include "FakeModelHost.h"
#include "TestRoot.h"
#include "WaitMarks.h"

#include "core/Quellmar.h"
#include "fileoperations/UsbUtil.h"
#include "fileoperations/UsbWatcher.h"
#include "models/QyrLiteModel.h"
#include "monitoring/LidSensorMonitor.h"
#include "monitoring/PowerButtonMonitor.h"
#include "platform/Gpio.h"
#include "platform/SysfsAttribute.h"
#include "simboard/SimBoard.h"
#include "simboard/SimClock.h"
#include "simboard/SimGauge.h"
#include "simboard/UsbStick.h"
#include "simdisplay/DesktopKeypad.h"

#include <QAction>
#include <QKeyEvent>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSvgWidget>
#include <QTest>

#include <ctime>
#include <linux/netlink.h>
#include <sys/socket.h>

namespace {

void sendKey(QObject* receiver, QEvent::Type type, int key, bool autoRepeat = false)
{
    QKeyEvent event(type, key, Qt::NoModifier, QString(), autoRepeat);
    QCoreApplication::sendEvent(receiver, &event);
}

} // namespace

class TestDesktopKeypad : public QObject {
    Q_OBJECT

private slots:
    void desktopKeysBecomeKeypadKeys_data()
    {
        QTest::addColumn<int>("desktop");
        QTest::addColumn<int>("keypad");
        QTest::newRow("Insert is Record") << int(Qt::Key_Insert) << int(Quellmar::Key_Record);
        QTest::newRow("Home is Caliper") << int(Qt::Key_Home) << int(Quellmar::Key_Caliper);
        QTest::newRow("Escape stays Freeze") << int(Qt::Key_Escape) << int(Quellmar::Key_Freeze);
        QTest::newRow("F12 stays Save") << int(Qt::Key_F12) << int(Quellmar::Key_Save);
    }
    void desktopKeysBecomeKeypadKeys()
    {
        QFETCH(int, desktop);
        QFETCH(int, keypad);
        FakeModelHost host;
        QyrLiteModel model(&host);
        // Installed after the variant, as on the desktop: it sees keys first.
        quellmar::sim::DesktopKeypad keypadFilter(nullptr, nullptr);
        QKeyEvent press(QEvent::KeyPress, desktop, Qt::NoModifier);
        QCoreApplication::sendEvent(&host.window, &press);
        QCOMPARE(host.window.keys, QList<int>{keypad});
    }
    void recordReachesTheMainWindowFromElsewhere()
    {
        // The Lite variant hands Record on to the main window: the desktop's
        // Insert pressed on another widget arrives there as Record.
        FakeModelHost host;
        QyrLiteModel model(&host);
        quellmar::sim::DesktopKeypad keypadFilter(nullptr, nullptr);
        KeyLogWidget other;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Insert, Qt::NoModifier);
        QCoreApplication::sendEvent(&other, &press);
        QVERIFY(other.keys.isEmpty());
        QCOMPARE(host.window.keys, QList<int>{Quellmar::Key_Record});
    }
    void endIsThePowerButton()
    {
        using quellmar::sim::SimGpioChip;
        quellmar::sim::SimBoard board;
        SimGpioChip& chip = board.gpio().addChip(quellmar::c_GpioChip1Node);
        board.install();
        // The hold is timed on the process clock: the test moves it on. It
        // starts at the system's time, so the edges it stamps read as the
        // kernel's would.
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        quellmar::sim::SimClock clock(int64_t(now.tv_sec) * 1000000000 + now.tv_nsec);
        const quellmar::sim::SimClock::Scope clockScope(clock);
        const auto pass = [&clock](int ms) {
            clock.advanceUs(int64_t(ms) * 1000);
            return clockTimersHaveLooked();
        };
        PowerButtonMonitor monitor(1, nullptr);
        QSignalSpy shutdowns(&monitor, &PowerButtonMonitor::shutdown);
        // The monitor's word to the hold timer, queued to it: once a spy has
        // it and the posted events are handled, the timer has heard it.
        QSignalSpy starts(&monitor, &PowerButtonMonitor::startTimer);
        QSignalSpy stops(&monitor, &PowerButtonMonitor::stopTimer);
        const auto heard = [&](int started, int stopped) {
            return QTest::qWaitFor([&] { return starts.count() == started && stops.count() == stopped; }, 5000) &&
                postedEventsHandled();
        };
        monitor.start();
        QTRY_VERIFY(chip.consumer(PowerButtonMonitor::c_Line) == "power-button");
        FakeModelHost host;
        QyrLiteModel model(&host);
        quellmar::sim::DesktopKeypad keypadFilter(nullptr, &board);
        // A short press: the line goes low and high again, and nothing
        // follows; the variant never sees the key.
        sendKey(&host.window, QEvent::KeyPress, Qt::Key_End);
        QCOMPARE(chip.level(PowerButtonMonitor::c_Line), 0);
        sendKey(&host.window, QEvent::KeyRelease, Qt::Key_End);
        QTRY_COMPARE(chip.level(PowerButtonMonitor::c_Line), 1);
        QVERIFY(heard(1, 1));
        QVERIFY(pass(1300));
        QVERIFY(shutdowns.isEmpty());
        // Held: the window system repeats the key as release and press
        // pairs, flagged as repeats or, from a busy event loop, not: either
        // way the line stays low, and the hold time ends in one shutdown
        // request before the key is let go. Three presses within a second
        // would have toggled the key lock.
        QSignalSpy locks(&monitor, &PowerButtonMonitor::toggleKeyLock);
        sendKey(&host.window, QEvent::KeyPress, Qt::Key_End);
        QVERIFY(heard(2, 1));
        for (int repeat = 0; repeat < 10; ++repeat) {
            const bool flagged = repeat % 2 == 0;
            sendKey(&host.window, QEvent::KeyRelease, Qt::Key_End, flagged);
            sendKey(&host.window, QEvent::KeyPress, Qt::Key_End, flagged);
            // The monitor has read whatever edges the keys made.
            QTRY_COMPARE(chip.pendingEdges(PowerButtonMonitor::c_Line), 0);
            QVERIFY(postedEventsHandled());
            QCOMPARE(chip.level(PowerButtonMonitor::c_Line), 0);
            QVERIFY(pass(40));
        }
        QCOMPARE(starts.count(), 2);
        QCOMPARE(stops.count(), 1);
        QVERIFY(shutdowns.isEmpty());
        QVERIFY(pass(600));
        QCOMPARE(shutdowns.size(), 1);
        sendKey(&host.window, QEvent::KeyRelease, Qt::Key_End);
        QTRY_COMPARE(chip.level(PowerButtonMonitor::c_Line), 1);
        QVERIFY(locks.isEmpty());
        QCOMPARE(shutdowns.size(), 1);
        QVERIFY(host.window.keys.isEmpty());
        QVERIFY(monitor.stop());
        board.uninstall();
    }
    void scrollLockIsTheLidAndPrintTheCharger()
    {
        using quellmar::sim::SimGpioChip;
        TestRoot root;
        quellmar::sim::SimBoard board;
        SimGpioChip& chip = board.gpio().addChip(quellmar::c_GpioChip1Node);
        chip.setLevel(quellmar::c_LidSensorLine, 0);
        quellmar::sim::SimGauge gauge;
        gauge.addTo(board);
        board.install();
        // The lid: its monitor, watching, sees the key's close and open,
        // and the board keeps the lid as it was for the next start.
        std::unique_ptr<LidSensorMonitor> lid(LidSensorMonitor::create(nullptr));
        QVERIFY(lid);
        // A failed check returns early: the thread ends before it is deleted.
        const auto stopLid = qScopeGuard([&lid] { lid->stop(); });
        QVERIFY(lid->isLidOpen());
        QSignalSpy changes(lid.get(), &LidSensorMonitor::changeLidStatus);
        lid->start();
        QTRY_COMPARE(chip.consumer(LidSensorMonitor::c_Line), std::string("lid-sensor"));
        FakeModelHost host;
        QyrLiteModel model(&host);
        quellmar::sim::DesktopKeypad keypadFilter(nullptr, &board);
        sendKey(&host.window, QEvent::KeyPress, Qt::Key_ScrollLock);
        sendKey(&host.window, QEvent::KeyRelease, Qt::Key_ScrollLock);
        QCOMPARE(chip.level(LidSensorMonitor::c_Line), 1);
        QTRY_COMPARE_WITH_TIMEOUT(changes.size(), 1, 30000);
        QCOMPARE(changes[0][0].toBool(), false);
        QVERIFY(quellmar::sim::lidKeptClosed());
        // A held key moves the lid once.
        sendKey(&host.window, QEvent::KeyPress, Qt::Key_ScrollLock, true);
        QCOMPARE(chip.level(LidSensorMonitor::c_Line), 1);
        sendKey(&host.window, QEvent::KeyPress, Qt::Key_ScrollLock);
        QTRY_COMPARE_WITH_TIMEOUT(changes.size(), 2, 30000);
        QCOMPARE(changes[1][0].toBool(), true);
        QVERIFY(!quellmar::sim::lidKeptClosed());
        QVERIFY(lid->stop());

        // The charger: its attributes, the gauge's charge rising instead of
        // draining, and its "change" uevent to a socket listening as the
        // system monitor's watcher does.
        quellmar::NetlinkSource& netlink = board.netlink();
        const int socket = netlink.socket(NETLINK_KOBJECT_UEVENT);
        QVERIFY(socket >= 0);
        QCOMPARE(netlink.bind(socket, 1), 0);
        const auto uevent = [&netlink, socket] {
            char buffer[2048] = {};
            const ssize_t n = netlink.receive(socket, buffer, sizeof buffer - 1, MSG_DONTWAIT);
            return n > 0 ? QByteArray(buffer, int(n)) : QByteArray();
        };
        const auto attribute = [](const char* name) {
            return quellmar::readAttribute(std::string(quellmar::c_ChargerSupplyDir) + "/" + name).value;
        };
        gauge.setDrainSeconds(1);
        QCOMPARE(attribute("online"), std::string("0"));
        QCOMPARE(attribute("status"), std::string("Discharging"));
        sendKey(&host.window, QEvent::KeyPress, Qt::Key_Print);
        QCOMPARE(attribute("online"), std::string("1"));
        QCOMPARE(attribute("status"), std::string("Charging"));
        QVERIFY(gauge.charging());
        QVERIFY(gauge.timeToFull() > 0);
        QVERIFY(quellmar::sim::chargerKeptOnline());
        QByteArray event = uevent();
        QVERIFY2(event.startsWith("change@") && event.contains("fennsk_ac") &&
                     event.contains(QByteArray("SUBSYSTEM=power_supply\0", 23)),
                 event.constData());
        sendKey(&host.window, QEvent::KeyPress, Qt::Key_Print, true);
        QVERIFY(gauge.charging());
        sendKey(&host.window, QEvent::KeyPress, Qt::Key_Print);
        QCOMPARE(attribute("online"), std::string("0"));
        QCOMPARE(attribute("status"), std::string("Discharging"));
        QVERIFY(!quellmar::sim::chargerKeptOnline());
        QVERIFY(uevent().startsWith("change@"));
        QVERIFY(uevent().isEmpty());
        QCOMPARE(netlink.close(socket), 0);
        QVERIFY(host.window.keys.isEmpty());
        board.uninstall();
    }
    void boardKeysAreOrdinaryWithoutTheBoard()
    {
        FakeModelHost host;
        QyrLiteModel model(&host);
        quellmar::sim::DesktopKeypad keypadFilter(nullptr, nullptr);
        sendKey(&host.window, QEvent::KeyPress, Qt::Key_End);
        sendKey(&host.window, QEvent::KeyPress, Qt::Key_Pause);
        sendKey(&host.window, QEvent::KeyPress, Qt::Key_ScrollLock);
        sendKey(&host.window, QEvent::KeyPress, Qt::Key_Print);
        QCOMPARE(host.window.keys, (QList<int>{Qt::Key_End, Qt::Key_Pause, Qt::Key_ScrollLock, Qt::Key_Print}));
    }
    void pausePullsAndPlugsTheStick_data()
    {
        QTest::addColumn<QString>("named");
        QTest::addColumn<QString>("mountPoint");
        QTest::newRow("where the run names it") << "/media/usb"
                                                << "/media/usb";
        QTest::newRow("where the device mounts it") << QString() << "/run/media/sda1";
    }
    void pausePullsAndPlugsTheStick()
    {
        QFETCH(QString, named);
        QFETCH(QString, mountPoint);
        TestRoot root;
        root.writeFile("/proc/self/mounts", "");
        root.writeFile("/proc/self/mountinfo", "");
        qputenv(quellmar::sim::c_SimUsbStickVariable, named.isNull() ? QByteArray() : root.file(named).toLocal8Bit());
        quellmar::sim::SimBoard board;
        board.install();
        QAction eject(QStringLiteral("Eject"));
        QSvgWidget icon;
        UsbWatcher watcher(&eject, &icon, nullptr);
        QSignalSpy state(&watcher, &UsbWatcher::stateChanged);
        FakeModelHost host;
        QyrLiteModel model(&host);
        quellmar::sim::DesktopKeypad keypadFilter(nullptr, &board);
        // In: the watcher finds it mounted after the partition's event.
        sendKey(&host.window, QEvent::KeyPress, Qt::Key_Pause);
        sendKey(&host.window, QEvent::KeyRelease, Qt::Key_Pause);
        QTRY_COMPARE_WITH_TIMEOUT(state.size(), 1, 30000);
        QCOMPARE(state[0][0].toBool(), true);
        QCOMPARE(UsbUtil::getUsbMountPoint(), root.file(mountPoint));
        // A held key moves it once.
        sendKey(&host.window, QEvent::KeyPress, Qt::Key_Pause, true);
        // Out: the removal's event.
        sendKey(&host.window, QEvent::KeyPress, Qt::Key_Pause);
        QTRY_COMPARE_WITH_TIMEOUT(state.size(), 2, 30000);
        QCOMPARE(state[1][0].toBool(), false);
        QVERIFY(!UsbUtil::isUsbAttached());
        QVERIFY(host.window.keys.isEmpty());
        board.uninstall();
        qunsetenv(quellmar::sim::c_SimUsbStickVariable);
    }
};

QTEST_MAIN(TestDesktopKeypad)
#include "tst_desktopkeypad.moc"
