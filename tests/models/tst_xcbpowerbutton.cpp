// End on an X server of its own (Xvfb), pressed through XTest as a hand
// holds the power button, while a modal box stands over the window (Qt
// drops a key for the window it blocks) and the GUI thread is held up for
// the whole hold, as a restore's sync of what it unpacked holds it: the
// power button's line of the simulated board shows one press and one
// release, the X server's repeats of the held key none, and the edges carry
// the times the key went down and up, not the time the GUI thread read
// them. The line is read as the power-button monitor reads it.
#include "MissingPeer.h"

#include "platform/Clock.h"
#include "platform/DevicePaths.h"
#include "platform/Gpio.h"
#include "simboard/SimBoard.h"
#include "simboard/SimGpio.h"
#include "simdisplay/DesktopKeypad.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <poll.h>
#include <thread>
#include <vector>
#include <xcb/xcb.h>

namespace {

// The key events the X server sends the application, seen before the
// power button's own filter (installed later, called first) and passed on.
class KeyEventsSeen : public QAbstractNativeEventFilter {
public:
    KeyEventsSeen() { QAbstractEventDispatcher::instance()->installNativeEventFilter(this); }
    ~KeyEventsSeen() override { QAbstractEventDispatcher::instance()->removeNativeEventFilter(this); }
    KeyEventsSeen(const KeyEventsSeen&) = delete;
    KeyEventsSeen& operator=(const KeyEventsSeen&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, long*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const uint8_t type = event->response_type & 0x7F;
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
            return false;
        const uint8_t keycode = static_cast<const xcb_key_press_event_t*>(message)->detail;
        // End is the first key the test presses; the key after it, the
        // sentinel: once its release is read, so is every event of End.
        if (m_EndKeycode == 0)
            m_EndKeycode = keycode;
        if (keycode == m_EndKeycode)
            ++(type == XCB_KEY_PRESS ? endPresses : endReleases);
        else if (type == XCB_KEY_RELEASE)
            sentinelReleased = true;
        return false;
    }

    int endPresses = 0;
    int endReleases = 0;
    bool sentinelReleased = false;

private:
    uint8_t m_EndKeycode = 0;
};

bool xdotoolAnswers()
{
    QProcess probe;
    probe.start(QStringLiteral("xdotool"), {QStringLiteral("version")});
    return probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

// Every edge waiting on the line's event descriptor.
std::vector<quellmar::GpioEvent> readEdges(quellmar::GpioLine& line)
{
    std::vector<quellmar::GpioEvent> edges;
    pollfd waiting{line.eventFd(), POLLIN, 0};
    while (::poll(&waiting, 1, 0) == 1 && (waiting.revents & POLLIN)) {
        quellmar::GpioEvent event;
        if (!line.readEvent(event))
            break;
        edges.push_back(event);
    }
    return edges;
}

} // namespace

class TestXcbPowerButton : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QUELLMAR_REQUIRE_PEER(xdotoolAnswers(), QStringLiteral("xdotool is not installed"));
    }

    void endOverABlockedGuiIsOnePress_data()
    {
        QTest::addColumn<QString>("hold"); // xdotool's seconds between keydown and keyup
        QTest::addColumn<int>("shortestMs");
        QTest::addColumn<int>("longestMs");
        // Past the monitor's 1 s hold time: the power-off. X repeats the key
        // from 660 ms on, 25 times a second.
        QTest::newRow("held 1.6 s") << "1.6" << 1500 << 1800;
        // A tap: well short of the hold time, as xdotool's keyup follows
        // its keydown after 0.1 s on the busiest machine.
        QTest::newRow("tapped 0.1 s") << "0.1" << 80 << 600;
    }
    void endOverABlockedGuiIsOnePress()
    {
        QFETCH(QString, hold);
        QFETCH(int, shortestMs);
        QFETCH(int, longestMs);
        quellmar::sim::SimBoard board;
        quellmar::sim::SimGpioChip& chip = board.gpio().addChip(quellmar::c_GpioChip1Node);
        board.install();
        // The monitor's request of the line, in its place.
        const std::unique_ptr<quellmar::GpioChip> gpioChip = board.gpio().openChip(quellmar::c_GpioChip1Node);
        QVERIFY(gpioChip);
        const std::unique_ptr<quellmar::GpioLine> line = gpioChip->line(quellmar::c_PowerButtonLine);
        QVERIFY(line && line->requestBothEdgesEvents("power-button"));

        // The main window with a job's box over it; the X input focus stays
        // with the window, as it does with a restore's progress box.
        QWidget window;
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QDialog box(&window);
        box.setModal(true);
        QLabel text(QStringLiteral("Restoring..."), &box);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QCOMPARE(QApplication::activeModalWidget(), &box);
        QProcess focus;
        focus.start(QStringLiteral("xdotool"),
                    {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window.winId())});
        QVERIFY(QTest::qWaitFor([&] { return focus.state() == QProcess::NotRunning; }, 10000));
        QCOMPARE(focus.exitCode(), 0);

        quellmar::sim::DesktopKeypad keypad(nullptr, &board);
        KeyEventsSeen seen;
        // The GUI thread held up for 2.5 s, End pressed and let go within
        // them; the sentinel key (x) after End's release tells when every
        // event of End has been read.
        QProcess xdotool;
        bool blocked = false;
        bool keyWithinTheBlock = false;
        QElapsedTimer block;
        int64_t blockedAtNs = 0;
        QTimer::singleShot(0, &window, [&] {
            block.start();
            blockedAtNs = quellmar::monotonicNs();
            xdotool.start(QStringLiteral("xdotool"), {"keydown", "End", "sleep", hold, "keyup", "End", "key", "x"});
            keyWithinTheBlock = xdotool.waitForFinished(15000);
            std::this_thread::sleep_until(std::chrono::steady_clock::now() +
                                          std::chrono::milliseconds(std::max<qint64>(0, 2500 - block.elapsed())));
            blocked = true;
        });
        QVERIFY(QTest::qWaitFor([&] { return blocked; }, 30000));
        QVERIFY2(keyWithinTheBlock, "xdotool did not end while the GUI thread was held up");
        QCOMPARE(xdotool.exitStatus(), QProcess::NormalExit);
        QCOMPARE(xdotool.exitCode(), 0);
        QVERIFY2(QTest::qWaitFor([&] { return seen.sentinelReleased; }, 10000), "the sentinel key was never read");
        // Held past X's repeat delay, the key came as repeats too.
        if (hold == QLatin1String("1.6"))
            QVERIFY2(seen.endPresses > 2, qPrintable(QStringLiteral("%1 presses of End").arg(seen.endPresses)));
        // A release waits for the repeat gap before the line goes high.
        const unsigned button = quellmar::c_PowerButtonLine;
        QVERIFY2(QTest::qWaitFor([&] { return chip.pendingEdges(button) >= 2; }, 5000),
                 qPrintable(QStringLiteral("%1 edges on the line").arg(chip.pendingEdges(button))));
        QTRY_COMPARE(chip.level(button), 1);

        const std::vector<quellmar::GpioEvent> edges = readEdges(*line);
        QCOMPARE(int(edges.size()), 2);
        QCOMPARE(edges[0].edge, quellmar::GpioEdge::Falling);
        QCOMPARE(edges[1].edge, quellmar::GpioEdge::Rising);
        // The press is stamped when the key went down, early in the block,
        // not when the GUI thread read it after the block.
        const int64_t pressedMs = (edges[0].timestampNs - blockedAtNs) / 1000000;
        QVERIFY2(pressedMs >= -50 && pressedMs <= 600,
                 qPrintable(QStringLiteral("the press is stamped %1 ms into the block").arg(pressedMs)));
        const int64_t heldMs = (edges[1].timestampNs - edges[0].timestampNs) / 1000000;
        QVERIFY2(heldMs >= shortestMs && heldMs <= longestMs,
                 qPrintable(QStringLiteral("the line was low for %1 ms").arg(heldMs)));
        line->release();
        board.uninstall();
    }
};

QUELLMAR_PEER_TEST_MAIN(TestXcbPowerButton)
#include "tst_xcbpowerbutton.moc"
