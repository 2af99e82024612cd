// The radio test dialog against the fake Wi-Fi daemon on a private system
// bus (through the real Wi-Fi manager and its diagnostic hold), a fake
// calibrator first on PATH that answers like the production test tool, a
// fake module loader at the root's /sbin/modprobe, and the real iperf3
// against an iperf3 server on the loopback of a network namespace of the
// test's own.
#include "BoxAnswerer.h"
#include "KitFixture.h"
#include "LogCapture.h"
#include "MissingPeer.h"
#include "TestBus.h"
#include "TestRoot.h"
#include "WaitMarks.h"
#include "WifiDaemonFixture.h"

#include "connectivity/ConnectivityServices.h"
#include "connectivity/WifiManager.h"
#include "dialogs/BaseMessageBox.h"
#include "input/BaseComboBox.h"
#include "input/BaseLineEdit.h"
#include "servicetests/WifiTestDialog.h"
#include "simboard/SimClock.h"
#include "widgets/KeypadButtons.h"
#include "widgets/KitResources.h"

#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>

#include <climits>

#include <sched.h>

namespace {

// Answers like the tool: 0 and nothing for the commands, the counters for
// get_rx_stats. A command word listed in calibrator-fail exits 1, one in
// calibrator-hang does not return.
QByteArray calibratorBody(const QString& root)
{
    // The root path is pasted between single quotes into the script, so it must not contain a
    // single quote itself. Local 8-bit encoding matches what the shell sees as file names.
    const QByteArray r = root.toLocal8Bit();
    // The arguments are logged before anything can fail or hang, so such calls show up in the
    // test's list too. The command word is the third argument, except for plt calls: "wlan0 plt
    // power_mode on" becomes power_mode_on, while "wlan0 wl18xx_plt tune_channel 01 0 0" stays
    // tune_channel. grep -x wants the whole line to match, and a control file that does not exist
    // simply matches nothing. The rx-count file goes up only after the hang and fail checks, so it
    // numbers the successful reads alone.
    return "echo \"$*\" >> '" + r +
        "/fake-calls/calibrator.args'\n"
        "cmd=\"$3\"; [ \"$2\" = plt ] && cmd=\"power_mode_$4\"\n"
        "if grep -qx \"$cmd\" '" +
        r +
        "/calibrator-hang' 2>/dev/null; then sleep 30; fi\n"
        "if grep -qx \"$cmd\" '" +
        r +
        "/calibrator-fail' 2>/dev/null; then echo \"$cmd failed\" >&2; exit 1; fi\n"
        "if [ \"$cmd\" = get_rx_stats ]; then\n"
        "  n=$(cat '" +
        r + "/rx-count' 2>/dev/null || echo 0); n=$((n+1)); echo $n > '" + r +
        "/rx-count'\n"
        "  printf 'RX statistics:\\n\\tgood packets %s\\n\\tfcs errors 0\\n' $n\n"
        "fi\n"
        "exit 0\n";
}

QButtonGroup* groupOf(QWidget* dialog, const QString& name)
{
    // The object name belongs to the wrapper; the QButtonGroup is a child of it. Callers use the
    // result unchecked, and the numbers they pass to button() are button ids, not positions.
    auto* group = dialog->findChild<BaseButtonGroup*>(name);
    return group ? group->findChild<QButtonGroup*>() : nullptr;
}

} // namespace

// Qt Test runs init() and cleanup() around each test function and each data row, so every row gets
// its own root, daemon and window, while the bus from initTestCase() is shared by them all.
class TestWifiTestDialog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void freeRadioIsTakenAtOnceAndGivenBack();
    void upAndDownFollowThePageRows();
    void busyRadioWaitsForTheDaemon();
    void failedReleaseOrModuleCloses_data();
    void failedReleaseOrModuleCloses();
    void transmitCommands_data();
    void transmitCommands();
    void failedOrHangingCommandStopsTheStart();
    void receiveStatisticsWithoutTerminal();
    void throughputAgainstLoopbackServer();
    void throughputRefusesOtherAddresses();

private:
    // The dialog on a free radio (Wi-Fi off), pages enabled.
    WifiTestDialog* openReady();
    QStringList calibratorCalls() const { return m_Root->fakeCalls("calibrator"); }
    // Replaces the whole control file under the root; the name is given without its leading slash.
    // Each line must be one command word as the script forms it, for example "set_tx_power".
    void setCalibrator(const char* file, const QByteArray& words) { m_Root->writeFile(QString("/") + file, words); }

    // Members are destroyed from the last to the first, so the bus outlives the Wi-Fi fixture that
    // was given its address.
    std::unique_ptr<TestBus> m_Bus;
    std::unique_ptr<TestRoot> m_Root;
    std::unique_ptr<WifiDaemonFixture> m_Wifi;
    std::unique_ptr<KitFixture> m_Kit;
    // Stays false when the namespace or its loopback could not be set up; only the throughput run
    // against the server depends on it.
    bool m_Network = false;
};

// unshare() moves just the calling thread into the new namespace; threads and child processes
// started from it later inherit that. A new namespace has its loopback down, hence the ip call,
// and m_Network is true only if both steps succeed.
void TestWifiTestDialog::initTestCase()
{
    initKitResources();
    qlog::init(qlog::c_MainInstance, qlog::verbose).setMaxSeverity(qlog::verbose);
    // Before any thread: iperf3's traffic stays on a loopback of our own.
    m_Network = unshare(CLONE_NEWNET) == 0 && QProcess::execute("ip", {"link", "set", "lo", "up"}) == 0;
    m_Bus = std::make_unique<TestBus>();
}

// A check that fails here keeps the test function from running, so the tests can use the members
// without testing them for null.
void TestWifiTestDialog::init()
{
    m_Root = std::make_unique<TestRoot>();
    // The fake programs append to their logs with >>, which creates a file but not its directory.
    QDir().mkpath(m_Root->path() + "/fake-calls");
    m_Root->addFakeScript("calibrator", calibratorBody(m_Root->path()));
    // Logs its arguments first, then exits 1 if a modprobe-fail file exists in the root, so a test
    // can switch the failure on by writing that file.
    m_Root->writeFile("/sbin/modprobe",
                      "#!/bin/sh\necho \"$*\" >> '" + m_Root->path().toLocal8Bit() +
                          "/fake-calls/modprobe.args'\n[ -f '" + m_Root->path().toLocal8Bit() +
                          "/modprobe-fail' ] && exit 1\nexit 0\n");
    // A script needs read permission besides execute, because the interpreter opens it by name.
    QFile(m_Root->file("/sbin/modprobe")).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    m_Wifi = std::make_unique<WifiDaemonFixture>(m_Bus->address());
    QVERIFY(m_Wifi->isValid());
    QVERIFY(m_Wifi->waitReady());
    m_Kit = std::make_unique<KitFixture>();
    m_Kit->show();
}

// The window goes first and takes with it any dialog a failed test left open, while the Wi-Fi
// manager such a dialog works with still exists.
void TestWifiTestDialog::cleanup()
{
    m_Kit.reset();
    m_Wifi.reset();
    m_Root.reset();
}

// Waits until the manager itself has seen the mode change, not just the daemon, because the dialog
// looks at the radio as it opens. Returns null if that takes more than 10 seconds, so callers
// check the pointer.
WifiTestDialog* TestWifiTestDialog::openReady()
{
    m_Wifi->daemon.setDaemonProperty("Mode", "Off");
    if (!QTest::qWaitFor([&] { return m_Wifi->manager->getWifiState() == WifiCommon::Off; }, 10000))
        return nullptr;
    auto* dialog = new WifiTestDialog(&m_Kit->window);
    dialog->show();
    return dialog;
}

void TestWifiTestDialog::freeRadioIsTakenAtOnceAndGivenBack()
{
    // A QPointer turns null when its object is destroyed, which is how the test sees that close()
    // also deletes the dialog.
    QPointer<WifiTestDialog> dialog = openReady();
    QVERIFY(dialog);
    // Checked without waiting: with the radio off, the pages must be usable by the time show()
    // returns.
    QVERIFY(dialog->tabs()->isEnabled());
    QCOMPARE(dialog->tabs()->count(), 5);
    QCOMPARE(dialog->tabs()->tabText(4), QString("iperf3 Test"));
    // It opens on its first control, the tabs, not on Back: the first
    // Select does not close it.
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    QCOMPARE(QApplication::focusWidget(), dialog->tabs()->tabBar());
    QCOMPARE(m_Root->fakeCalls("modprobe"), QStringList{"wl18xx"});
    // The hold travels over the bus, so both the daemon's record of the call and the manager's
    // state are polled.
    QTRY_VERIFY(m_Wifi->calls().contains("SetDiagnosticHold true"));
    QTRY_VERIFY(m_Wifi->manager->isDiagnosticHoldActive());
    dialog->close();
    QTRY_VERIFY(!dialog);
    // Transmission stopped, PLT off, the driver removed, the hold released.
    QCOMPARE(calibratorCalls(), (QStringList{"wlan0 wl18xx_plt stop_tx", "wlan0 plt power_mode off"}));
    // The full list is compared, so a second load or removal would fail here as well as a missing
    // one.
    QCOMPARE(m_Root->fakeCalls("modprobe"), (QStringList{"wl18xx", "-r wl18xx"}));
    QTRY_VERIFY(m_Wifi->calls().contains("SetDiagnosticHold false"));
}

void TestWifiTestDialog::upAndDownFollowThePageRows()
{
    // Gloved keys only: Up from the last row climbs the rows one by one to
    // the tab bar (the address fields included), Down comes back the same way.
    for (int tab : {0, 1, 4}) {
        QPointer<WifiTestDialog> dialog = openReady();
        QVERIFY(dialog);
        dialog->tabs()->setCurrentIndex(tab);
        QWidget* page = dialog->tabs()->currentWidget();
        QList<QPushButton*> starts;
        // The Start button is found by its label, and there must be exactly one on the page; it is
        // the bottom row where the climb begins.
        for (QPushButton* button : page->findChildren<QPushButton*>())
            if (button->text() == "Start Test")
                starts << button;
        QCOMPARE(starts.size(), 1);
        starts.first()->setFocus();
        QList<QWidget*> climbed{starts.first()};
        // The limit of 40 ends the loop if focus runs in a circle without reaching the tab bar;
        // the comparison after it then fails.
        while (climbed.size() < 40 && climbed.last() != dialog->tabs()->tabBar()) {
            QTest::keyClick(climbed.last(), Qt::Key_Up);
            QWidget* now = dialog->focusWidget();
            QVERIFY2(now && now != climbed.last(), qPrintable(QString("Up is stuck on tab %1").arg(tab)));
            climbed << now;
        }
        QCOMPARE(climbed.last(), dialog->tabs()->tabBar());
        // Starts at the largest int so that the first widget passes whatever its position.
        int lastY = INT_MAX;
        // The tab bar is left out because it does not lie inside the page, and mapTo() needs an
        // ancestor of the widget. Equal heights are allowed, since one row may hold several
        // controls.
        for (QWidget* widget : climbed.mid(0, climbed.size() - 1)) {
            const int y = widget->mapTo(page, QPoint(0, 0)).y();
            QVERIFY2(
                y <= lastY,
                qPrintable(QString("Up went down to %1 on tab %2").arg(widget->metaObject()->className()).arg(tab)));
            lastY = y;
        }
        // Moving upwards is not enough: a climb that jumped over an address field would pass the
        // height check but leave the field out of reach of the keypad.
        for (BaseLineEdit* field : page->findChildren<BaseLineEdit*>())
            QVERIFY2(climbed.contains(field), qPrintable(field->text()));
        // Walks the recorded path backwards. With climbed = {Start, A, tab bar}, Down on the tab
        // bar (i = 2) must focus A and Down on A (i = 1) must focus Start.
        for (int i = climbed.size() - 1; i > 0; --i) {
            QTest::keyClick(climbed.at(i), Qt::Key_Down);
            QCOMPARE(dialog->focusWidget(), climbed.at(i - 1));
        }
        dialog->close();
        QTRY_VERIFY(!dialog);
    }
}

void TestWifiTestDialog::busyRadioWaitsForTheDaemon()
{
    // The manager must report the lock before the dialog is built, or the dialog could still find
    // the radio free.
    m_Wifi->daemon.setDaemonProperty("TransitionInProgress", true);
    QTRY_VERIFY(m_Wifi->manager->isGuiLocked());
    QPointer<WifiTestDialog> dialog = new WifiTestDialog(&m_Kit->window);
    dialog->show();
    QVERIFY(!dialog->tabs()->isEnabled());
    // The dialog asks for the hold even while the radio is busy; what has to wait is loading the
    // driver and enabling the pages.
    QTRY_VERIFY(m_Wifi->manager->isDiagnosticHoldActive());
    // The hold alone, with the radio still in access-point mode and locked,
    // changes nothing: the dialog has heard of it, directly or queued.
    QVERIFY(postedEventsHandled());
    QVERIFY(!dialog->tabs()->isEnabled());
    QVERIFY(m_Root->fakeCalls("modprobe").isEmpty());
    // The daemon has given the hardware up.
    m_Wifi->daemon.setDaemonProperties({{"Mode", "Off"}, {"TransitionInProgress", false}});
    QTRY_VERIFY(dialog->tabs()->isEnabled());
    QCOMPARE(m_Root->fakeCalls("modprobe"), QStringList{"wl18xx"});
    // Dropping and regaining the hold sends the dialog a second "active" after it has already set
    // itself up. The spy proves that both changes were delivered before the module calls are
    // counted again.
    QSignalSpy hold(m_Wifi->manager.get(), &WifiManager::notifyDiagnosticHoldChanged);
    m_Wifi->daemon.setDaemonProperty("DiagnosticHold", false);
    m_Wifi->daemon.setDaemonProperty("DiagnosticHold", true);
    QTRY_COMPARE(hold.count(), 2);
    QCOMPARE(hold.at(1).at(0).toBool(), true);
    QVERIFY(postedEventsHandled());
    QCOMPARE(m_Root->fakeCalls("modprobe"), QStringList{"wl18xx"}); // loaded once
    delete dialog;
}

void TestWifiTestDialog::failedReleaseOrModuleCloses_data()
{
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("text");
    // The last line of the text, "radio stuck", is the second argument of the daemon's Error
    // signal sent by the test.
    QTest::newRow("release fails") << true << "Wi-Fi hardware could not be released for the calibrator:\nradio stuck";
    QTest::newRow("module fails") << false << "Failed to load needed modules for calibrator";
}

void TestWifiTestDialog::failedReleaseOrModuleCloses()
{
    QFETCH(bool, busy);
    QFETCH(QString, text);
    Watchdog watchdog(30000);
    // Has to exist before the dialog does, because a module failure comes up while openReady() is
    // still showing it.
    BoxAnswerer boxes;
    QPointer<WifiTestDialog> dialog;
    // In this row the daemon is never switched off, so the dialog is still waiting for the radio
    // when the error arrives. The hold is awaited first, so that the error falls into that wait.
    if (busy) {
        dialog = new WifiTestDialog(&m_Kit->window);
        dialog->show();
        QTRY_VERIFY(m_Wifi->manager->isDiagnosticHoldActive());
        m_Wifi->daemon.emitDaemonSignal("Error", {"hardware", "radio stuck"});
    } else {
        m_Root->writeFile("/modprobe-fail", "");
        dialog = openReady();
    }
    QTRY_VERIFY(!dialog);
    // Compares the whole list, so the failure has to be reported exactly once.
    QCOMPARE(boxes.messages, QStringList{text});
}

// The numbers are combo box indexes and button ids, not the values sent. Bandwidth index 1 ends
// tune_channel with 0, index 0 with 3 and index 2 with 2. Type 0 sends start_tx; types 1 to 3 send
// tx_tone_start with the type less one as first argument.
void TestWifiTestDialog::transmitCommands_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("bandwidth");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("antenna");
    QTest::addColumn<int>("preset");
    QTest::addColumn<QString>("override");
    QTest::addColumn<QStringList>("calls");
    const QString plt = "wlan0 wl18xx_plt ";
    QTest::newRow("defaults") << 0 << 1 << 0 << 0 << 0 << ""
                              << QStringList{"wlan0 plt power_mode on", plt + "tune_channel 01 0 0",
                                             plt + "set_tx_power 17300 0 0 01 0 0 1 0 0 0 0 0",
                                             plt +
                                                 "start_tx 500 0 1024 0 0 1 0 0 00:11:22:33:44:55 01:02:03:04:05:06 0"};
    // Channel index 17 is 36. Bandwidth index 0 shows up twice, as 3 at the end of tune_channel
    // and as -1 after the channel in set_tx_power.
    QTest::newRow("36 lower primary, maximum")
        << 17 << 0 << 0 << 0 << 1 << ""
        << QStringList{"wlan0 plt power_mode on", plt + "tune_channel 36 1 3",
                       plt + "set_tx_power 18800 0 1 36 -1 0 1 0 0 0 0 0",
                       plt + "start_tx 500 0 1024 0 0 1 0 0 00:11:22:33:44:55 01:02:03:04:05:06 1"};
    // The override of 25000 goes out as 20000. Antenna index 2 is the 2 after the bandwidth value
    // in set_tx_power, and type 2 gives tx_tone_start 1.
    QTest::newRow("tone carrier, capped override")
        << 13 << 2 << 2 << 2 << 0 << "25000"
        << QStringList{"wlan0 plt power_mode on", plt + "tune_channel 14 0 2",
                       plt + "set_tx_power 20000 0 0 14 1 2 1 0 0 0 0 0", plt + "tx_tone_start 1 0 2 0"};
    // Index 13 is channel 14 and index 14 is channel 08, yet they are tuned with 0 and 1 as the
    // second number. The band therefore cannot be worked out from the channel number alone. The
    // override "0" is a real value: it is sent as 0 and does not fall back to the preset.
    QTest::newRow("08 is 5 GHz, zero override wins")
        << 14 << 1 << 1 << 0 << 1 << "0"
        << QStringList{"wlan0 plt power_mode on", plt + "tune_channel 08 1 0",
                       plt + "set_tx_power 0 0 1 08 0 0 1 0 0 0 0 0", plt + "tx_tone_start 0 0 0 0"};
    // Text that is not a number is ignored like an empty field, so the power is 17300 again; type
    // 3 gives tx_tone_start 2.
    QTest::newRow("unusable override") << 0 << 1 << 3 << 0 << 1 << "abc"
                                       << QStringList{"wlan0 plt power_mode on", plt + "tune_channel 01 0 0",
                                                      plt + "set_tx_power 17300 0 0 01 0 0 1 0 0 0 0 0",
                                                      plt + "tx_tone_start 2 0 0 0"};
}

void TestWifiTestDialog::transmitCommands()
{
    QFETCH(int, channel);
    QFETCH(int, bandwidth);
    QFETCH(int, type);
    QFETCH(int, antenna);
    QFETCH(int, preset);
    QFETCH(QString, override);
    QFETCH(QStringList, calls);
    std::unique_ptr<WifiTestDialog> dialog(openReady());
    QVERIFY(dialog);
    // The unique_ptr owns the dialog here, so closing it must not delete it as well.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->findChild<BaseComboBox*>("m_WlChannel")->setCurrentIndex(channel);
    dialog->findChild<BaseComboBox*>("m_WlTxChannelLocationBox")->setCurrentIndex(bandwidth);
    dialog->findChild<BaseComboBox*>("m_WlTxAntennaBox")->setCurrentIndex(antenna);
    groupOf(dialog.get(), "m_TestTypeGroup")->button(type)->setChecked(true);
    groupOf(dialog.get(), "m_TransmitPowerGroup")->button(preset)->setChecked(true);
    m_Kit->window.findChild<BaseLineEdit*>("m_WlTxManualPowerLineEdit")->setText(override);
    // The start goes through the focused button and the Return key, the way the keypad does it.
    dialog->txStartButton()->setFocus();
    QTest::keyClick(dialog->txStartButton(), Qt::Key_Return);
    // No wait is needed, since the start commands have all run by the time the key event returns.
    QCOMPARE(calibratorCalls(), calls);
    QVERIFY(dialog->isTxRunning());
    QCOMPARE(dialog->txStartButton()->text(), QString("Stop"));
    // Stopping follows the type checked now.
    groupOf(dialog.get(), "m_TestTypeGroup")->button(type == 0 ? 3 : 0)->setChecked(true);
    // Clears the log so that the next comparison sees the stop commands alone; the script creates
    // the file again on its next call.
    QFile::remove(m_Root->path() + "/fake-calls/calibrator.args");
    dialog->txStartButton()->click();
    // For the row started with type 0, type 3 is checked by now, so tx_tone_stop is expected; a
    // tone row was switched to type 0 and expects stop_tx.
    QCOMPARE(calibratorCalls(),
             (QStringList{type == 0 ? "wlan0 wl18xx_plt tx_tone_stop" : "wlan0 wl18xx_plt stop_tx",
                          "wlan0 plt power_mode off"}));
    QCOMPARE(dialog->txStartButton()->text(), QString("Start Test"));
}

// A step that fails, or does not answer within its time-out, ends the start
// there: the transmission stop and PLT off follow, nothing after it runs.
void TestWifiTestDialog::failedOrHangingCommandStopsTheStart()
{
    std::unique_ptr<WifiTestDialog> dialog(openReady());
    QVERIFY(dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    setCalibrator("calibrator-fail", "set_tx_power\n");
    dialog->txStartButton()->click();
    // mid(2) skips the two steps that succeeded, power_mode on and tune_channel. The failing
    // command is logged itself, and start_tx must not follow it.
    QCOMPARE(calibratorCalls().mid(2),
             (QStringList{"wlan0 wl18xx_plt set_tx_power 17300 0 0 01 0 0 1 0 0 0 0 0", "wlan0 wl18xx_plt stop_tx",
                          "wlan0 plt power_mode off"}));
    QVERIFY(!dialog->isTxRunning());
    QCOMPARE(dialog->txStartButton()->text(), QString("Start Test"));

    // Created after the first failure, so it holds only what the hanging start logs.
    LogCapture log;
    QFile::remove(m_Root->path() + "/fake-calls/calibrator.args");
    // The fail list has to go, so that the hang is the only thing that can stop the second start.
    QFile::remove(m_Root->file("/calibrator-fail"));
    setCalibrator("calibrator-hang", "tune_channel\n");
    // Far below the script's 30 second sleep, so it is the time-out that ends the command.
    dialog->setCommandTimeout(500);
    dialog->txStartButton()->click();
    const QStringList calls = calibratorCalls();
    QCOMPARE(
        calls.mid(1),
        (QStringList{"wlan0 wl18xx_plt tune_channel 01 0 0", "wlan0 wl18xx_plt stop_tx", "wlan0 plt power_mode off"}));
    QVERIFY(!dialog->isTxRunning());
    QVERIFY(log.mentions("did not finish within 500 ms; killed"));
    QVERIFY(log.contains("Failed to tune channel!"));
    // A tool that is not there at all is no success either.
    QFile::remove(m_Root->fakeBinDir() + "/calibrator");
    // With the script deleted the program cannot be started at all, a different path from one that
    // exits with an error or hangs.
    QCOMPARE(dialog->startPLT(), -1);
}

// The statistics come from the tool itself once a second, without a
// terminal program; a read that fails says so on the page.
void TestWifiTestDialog::receiveStatisticsWithoutTerminal()
{
    std::unique_ptr<WifiTestDialog> dialog(openReady());
    QVERIFY(dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    // The period and a read's time-out run on the process clock: the test
    // moves it on, and each period starts one read of the real (fake) tool.
    quellmar::sim::SimClock clock;
    // Puts the clock in force until the end of the test. Being declared after the clock, the scope
    // ends before the clock is destroyed.
    const quellmar::sim::SimClock::Scope clockScope(clock);
    // Moves the clock on by whole periods, in microseconds; the cast comes first so that the
    // product is computed in 64 bits. The result tells whether the timers have looked at the new
    // time, so callers must check it before they judge the page.
    const auto periodsPass = [&clock](int periods) {
        clock.advanceUs(int64_t(periods) * WifiTestDialog::c_RxStatsPeriodMs * 1000);
        return clockTimersHaveLooked();
    };
    const auto shown = [&dialog] { return dialog->rxBrowser()->toPlainText(); };
    dialog->tabs()->setCurrentIndex(1);
    // Index 44 is channel 165. Bandwidth index 2 gives 3 at the end of tune_channel here, while on
    // the transmit page the same index gives 2, so the two lists must not share one mapping.
    dialog->findChild<BaseComboBox*>("m_WlRxChannelBox")->setCurrentIndex(44);
    dialog->findChild<BaseComboBox*>("m_WlRxBandwidthBox")->setCurrentIndex(2);
    dialog->rxStartButton()->click();
    QCOMPARE(dialog->rxStartButton()->text(), QString("Stop Test"));
    // Only the first three calls are compared, because the first statistics read may already be in
    // the log behind them.
    QCOMPARE(calibratorCalls().mid(0, 3),
             (QStringList{"wlan0 plt power_mode on", "wlan0 wl18xx_plt tune_channel 165 1 3",
                          "wlan0 wl18xx_plt start_rx aa:bb:cc:dd:ee:ff dd:ee:aa:dd:bb:ee"}));
    // The first read at once, the next a period later, each in place of the last.
    QTRY_VERIFY(shown().contains("good packets 1"));
    QVERIFY(calibratorCalls().contains("wlan0 wl18xx_plt get_rx_stats"));
    QVERIFY(periodsPass(1));
    QTRY_VERIFY(shown().contains("good packets 2"));
    QVERIFY(!shown().contains("good packets 1"));
    setCalibrator("calibrator-fail", "get_rx_stats\n");
    QVERIFY(periodsPass(1));
    // The message joins the exit code with what the script wrote to its error output.
    QTRY_COMPARE(shown(),
                 QString("Receive statistics could not be read: calibrator exited with 1\nget_rx_stats failed"));
    QFile::remove(m_Root->file("/calibrator-fail"));
    QVERIFY(periodsPass(1));
    // The failed read left before the counter, so this fourth read is the third to count. It also
    // shows that one failure does not stop the later reads.
    QTRY_VERIFY(shown().contains("good packets 3"));
    // A read that hangs is killed after the time-out, and the page keeps
    // saying so once the killed program has ended.
    dialog->setCommandTimeout(500);
    setCalibrator("calibrator-hang", "get_rx_stats\n");
    QVERIFY(periodsPass(1));
    // The fifth read is the hanging one, after two good reads, a failed one and another good one.
    // The log entry proves that the script has started before the clock moves on.
    QTRY_VERIFY(calibratorCalls().count("wlan0 wl18xx_plt get_rx_stats") == 5);
    // The dialog has other QProcess children, such as the iperf3 client, and may keep finished
    // reads, so both the argument and the running state are checked.
    QProcess* read = nullptr;
    for (QProcess* process : dialog->findChildren<QProcess*>())
        if (process->arguments().contains("get_rx_stats") && process->state() != QProcess::NotRunning)
            read = process;
    QVERIFY(read);
    const QString hung =
        QStringLiteral("Receive statistics could not be read: calibrator did not answer within 500 ms");
    // One period is longer than the 500 ms time-out, so this step makes the read expire.
    QVERIFY(periodsPass(1));
    QCOMPARE(shown(), hung);
    // Waits in real time for the killed process to end, since its finish is a second event that
    // could overwrite the time-out message.
    QTRY_COMPARE_WITH_TIMEOUT(read->state(), QProcess::NotRunning, 30000);
    QCOMPARE(shown(), hung);
    QFile::remove(m_Root->file("/calibrator-hang"));
    QVERIFY(periodsPass(1));
    QTRY_VERIFY_WITH_TIMEOUT(shown().contains("good packets"), 30000);
    QFile::remove(m_Root->path() + "/fake-calls/calibrator.args");
    dialog->rxStartButton()->click();
    QCOMPARE(calibratorCalls().mid(0, 2), (QStringList{"wlan0 wl18xx_plt stop_rx", "wlan0 plt power_mode off"}));
    QCOMPARE(dialog->rxStartButton()->text(), QString("Start Test"));
    // Two further periods would start reads if the timer had outlived the stop; the log was
    // cleared before stopping, so any entry would be new.
    QVERIFY(periodsPass(2));
    QVERIFY(!calibratorCalls().contains("wlan0 wl18xx_plt get_rx_stats"));

    // A start that fails leaves no reads running.
    setCalibrator("calibrator-fail", "start_rx\n");
    QFile::remove(m_Root->path() + "/fake-calls/calibrator.args");
    dialog->rxStartButton()->click();
    QVERIFY(!dialog->isRxRunning());
    QVERIFY(periodsPass(2));
    QVERIFY(!calibratorCalls().contains("wlan0 wl18xx_plt get_rx_stats"));
}

void TestWifiTestDialog::throughputAgainstLoopbackServer()
{
    QUELLMAR_REQUIRE_PEER(m_Network, "no network namespace");
    QUELLMAR_REQUIRE_PEER(!QStandardPaths::findExecutable("iperf3").isEmpty(), "iperf3 is not installed");
    QProcess server;
    // Merges the error output into the standard output, so one readAll() catches the banner and
    // any complaint of the server.
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start("iperf3", {"-s", "-B", "127.0.0.1", "--forceflush"});
    QVERIFY(server.waitForStarted());
    QByteArray banner;
    // The client must not start before the server listens, or its connection would be refused. The
    // output is collected because the banner may arrive in pieces.
    QVERIFY(QTest::qWaitFor(
        [&] {
            banner += server.readAll();
            return banner.contains("Server listening");
        },
        10000));
    // The button's text as each client run starts and as it ends: a short
    // run can be over before a poll of the button would see it running.
    QStringList shown;
    std::unique_ptr<WifiTestDialog> dialog(openReady());
    QVERIFY(dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    // The client process object exists before the first run, so the test can connect to it in
    // advance and miss no signal.
    auto* client = dialog->findChild<QProcess*>("m_IperfProcess");
    QVERIFY(client);
    // Qt calls slots in the order they were connected, so the dialog's own earlier connections
    // have run when the text is taken.
    connect(client, &QProcess::started, dialog.get(),
            [&] { shown << "started: " + dialog->iperfStartButton()->text(); });
    connect(client, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), dialog.get(),
            [&] { shown << "finished: " + dialog->iperfStartButton()->text(); });
    m_Kit->window.findChild<BaseLineEdit*>("m_IperfServerIP")->setText("127.0.0.1");
    m_Kit->window.findChild<BaseLineEdit*>("m_IperfRuntime")->setText("1");
    dialog->iperfStartButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 2, 30000);
    // After a run the button reads "Start", not the "Start Test" it shows before the first one.
    QCOMPARE(shown, QStringList({"started: Stop", "finished: Start"}));
    // Kept for the end of the test, where the log must still begin with exactly this text: the
    // second run adds to it and does not replace it.
    const QString log = dialog->iperfLog()->toPlainText();
    QVERIFY2(log.startsWith("Not Running\nStarting iperf3 with IP 127.0.0.1\niperf3 -c127.0.0.1 --forceflush -t 1\n"
                            "Connecting to host 127.0.0.1, port 5201\n"),
             qPrintable(log));
    QVERIFY2(log.contains("iperf Done."), qPrintable(log));
    QVERIFY(log.contains("receiver"));
    // A UDP run that is stopped from the keypad: killed, its output kept.
    groupOf(dialog.get(), "m_TcpUdpGroup")->button(1)->setChecked(true);
    // Long enough that the client is still running when the test stops it.
    m_Kit->window.findChild<BaseLineEdit*>("m_IperfRuntime")->setText("30");
    dialog->iperfStartButton()->click();
    // The list goes on from the first run: the third entry is this start, the fourth its end.
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 3, 30000);
    QCOMPARE(shown.last(), QString("started: Stop"));
    QVERIFY(dialog->iperfLog()->toPlainText().contains("iperf3 -c127.0.0.1 --forceflush -u -b 100M -t 30"));
    // Stopped once the client has said something of its own.
    QTRY_VERIFY_WITH_TIMEOUT(dialog->iperfLog()->toPlainText().count("Connecting to host") == 2, 30000);
    dialog->iperfStartButton()->setFocus();
    QTest::keyClick(dialog->iperfStartButton(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 4, 30000);
    QCOMPARE(shown.last(), QString("finished: Start"));
    QVERIFY(dialog->iperfLog()->toPlainText().startsWith(log));
    // Ended and waited for here, so the server does not outlast the test that started it.
    server.kill();
    server.waitForFinished(5000);
}

void TestWifiTestDialog::throughputRefusesOtherAddresses()
{
    std::unique_ptr<WifiTestDialog> dialog(openReady());
    QVERIFY(dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* server = m_Kit->window.findChild<BaseLineEdit*>("m_IperfServerIP");
    // An IPv6 address, an empty field and a host name: only IPv4 addresses in figures are taken.
    for (const char* text : {"fe80::1", "", "iperf.example"}) {
        server->setText(text);
        dialog->iperfStartButton()->click();
    }
    // Each refusal adds one line and no iperf3 command line appears. The host name is reported
    // like the empty field, with nothing in place of the address.
    QCOMPARE(dialog->iperfLog()->toPlainText(),
             QString("Not Running\nInvalid IP Address: fe80::1.\nInvalid IP Address: .\nInvalid IP Address: ."));
    QCOMPARE(dialog->iperfStartButton()->text(), QString("Start Test"));
}

QUELLMAR_PEER_TEST_MAIN(TestWifiTestDialog)
#include "tst_wifitestdialog.moc"
