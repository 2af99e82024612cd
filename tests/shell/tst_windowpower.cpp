// Power and the scanning it drives through the running window: the mains
// and deep power-down, idle mode and the way back to live scanning, the
// pulsers' and the scripts' failures told over the image, and the power
// button, the lid and the remote restart that end the run, with a clip
// under way.
#include "WindowBench.h"

#include <QRegularExpression>

using namespace quellmar::sim;
using namespace windowbench;

namespace {

// What the programmable logic scans with, read from its registers: the
// beam-axis step of scan profile 0 in half elements (2 at the low line
// density, 1 at the high one) and the THI switch of beam-former profile 0.
struct ScanParameters {
    uint32_t beamAxisStep;
    uint32_t thi;
    bool operator==(const ScanParameters& o) const { return beamAxisStep == o.beamAxisStep && thi == o.thi; }
};

uint32_t plRegister(uint32_t offset)
{
    quellmar::DeviceIo& io = quellmar::deviceIo();
    const int fd = io.open(quellmar::c_VarniskPlNode, O_RDWR);
    if (fd < 0)
        return ~0u;
    void* base = io.mmap(nullptr, 16u << 20, PROT_READ, MAP_SHARED, fd, 0);
    const uint32_t value =
        base == MAP_FAILED ? ~0u : quellmar::regRead32(static_cast<volatile uint8_t*>(base) + offset);
    if (base != MAP_FAILED)
        io.munmap(base, 16u << 20);
    io.close(fd);
    return value;
}

ScanParameters scanParameters()
{
    namespace scan = quellmar::pl::scan;
    const uint32_t axis = plRegister(scan::c_Offset + scan::profile(0) + scan::c_ProfileBeamAxis);
    return {(axis >> scan::c_IncrementShift) & scan::c_IncrementMask, plRegister(0x104000 + 12 * 4)};
}

} // namespace

namespace QTest {
template <>
char* toString(const ScanParameters& p)
{
    return qstrdup(qPrintable(QString("beam-axis step %1, THI %2").arg(p.beamAxisStep).arg(p.thi)));
}
} // namespace QTest

namespace {

// The side bar's frame-rate label ("30Hz", "IDLE").
QString sideBarRate(MainWindow* window)
{
    for (const QLabel* label : window->getSideInfo()->findChildren<QLabel*>())
        if (label->text().endsWith(QLatin1String("Hz")) || label->text() == QLatin1String("IDLE"))
            return label->text();
    return QString();
}

} // namespace

class TestWindowPower : public QObject {
    Q_OBJECT

private slots:
    void statesHearTheMains();
    void deepPowerDownSoundsItsPatterns();
    void wakeFromIdleRunsTheOperatorsParameters_data();
    void wakeFromIdleRunsTheOperatorsParameters();
    void pulserFaultIsToldOnTheWayBackToLive();
    void failedRestartAfterAnExamTypeChangeScansOn();
    void failureToastOutlastsTheExamTypeAfterIt();
    void failedIdleSwitchScansOnAndSaysSo();
    void powerButtonAndLidEndTheRun_data();
    void powerButtonAndLidEndTheRun();
    void powerOffOverTheColourMenu();
    void bottomToastsStandAboveTheTagLine();
    void batteryWarningOutlastsTheImageSavedAfterIt_data();
    void batteryWarningOutlastsTheImageSavedAfterIt();
    void clipUnderWayAtTheOrderlyEndTakesItsFinalTags_data();
    void clipUnderWayAtTheOrderlyEndTakesItsFinalTags();
};

void TestWindowPower::statesHearTheMains()
{
    // Deep power-down asks the host for the battery's mains reports.
    WindowBench bench("echo model_id=LITE");
    QVERIFY2(bench.start(WindowBench::Until::Applied), bench.failure());
    MainWindow* window = bench.window();
    Battery* battery = window->getServices()->getBattery();
    // The board's battery runs on its own: that first status is told at once.
    QTRY_VERIFY(battery->hasStatus());
    QObject context;
    QList<bool> heard;
    QVERIFY(window->getStateMachine()->getHost()->onAcStatusChanged(&context, [&heard](bool ac) { heard << ac; }));
    QCOMPARE(heard, QList<bool>{false});
    emit battery->acStatusChanged(true);
    QCOMPARE(heard, (QList<bool>{false, true}));
}

// The window's deep power-down plays the sounder's entry pattern and, at the
// key that ends it, the exit pattern, through the beep program below the
// root; with "SystemSounds" off it stays silent.
void TestWindowPower::deepPowerDownSoundsItsPatterns()
{
    WindowBench bench(setUpOnThisVersion("LITE"));
    bench.skipWelcome();
    const QString calls = bench.root.file(QStringLiteral("/tmp/beep.calls"));
    const QString beep =
        bench.root.writeFile(QStringLiteral("/usr/bin/beep"), "#!/bin/sh\necho \"$*\" >> '" + calls.toUtf8() + "'\n");
    QVERIFY(QFile::setPermissions(beep, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY2(bench.start(), bench.failure());
    MainWindow* window = bench.window();
    SystemStateMachine* fsm = bench.fsm();
    auto* normal = qobject_cast<NormalState*>(fsm->getState(Quellmar::Normal));
    QVERIFY(normal);
    qRegisterMetaType<SystemSound::Pattern>();
    QSignalSpy played(SystemSound::Instance(), &SystemSound::played);
    auto patterns = [&played] {
        QList<SystemSound::Pattern> list;
        for (const QList<QVariant>& arguments : played)
            list << arguments.at(0).value<SystemSound::Pattern>();
        return list;
    };
    const QString enter = SystemSound::arguments(SystemSound::EnterDeepPowerDown).join(' ');
    const QString exit = SystemSound::arguments(SystemSound::ExitDeepPowerDown).join(' ');
    // What the start played is not this case's, and may still be on its
    // way to the file: the two patterns of the state are picked out.
    auto heard = [&calls, &enter, &exit] {
        QFile file(calls);
        QStringList ours;
        if (file.open(QIODevice::ReadOnly))
            for (const QString& line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts))
                if (line == enter || line == exit)
                    ours << line;
        return ours;
    };

    const int earlier = heard().size();
    QCOMPARE(earlier, 0);
    emit normal->activateDeepPowerDown();
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::DeepPwrDn);
    QCOMPARE(patterns(), QList<SystemSound::Pattern>{SystemSound::EnterDeepPowerDown});
    QTRY_COMPARE(heard().mid(earlier), QStringList{enter});
    QTest::keyClick(window, Qt::Key_A);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Normal);
    QCOMPARE(patterns(),
             (QList<SystemSound::Pattern>{SystemSound::EnterDeepPowerDown, SystemSound::ExitDeepPowerDown}));
    QTRY_COMPARE(heard().mid(earlier), (QStringList{enter, exit}));

    // Sounds off: the state comes and goes without a tone.
    QCOMPARE(Settings::Instance()->set(QStringLiteral("SystemSounds"), 0), Settings::SUCCESS);
    played.clear();
    emit normal->activateDeepPowerDown();
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::DeepPwrDn);
    QTest::keyClick(window, Qt::Key_A);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Normal);
    QVERIFY(patterns().isEmpty());
    QCOMPARE(heard().size(), earlier + 2);
}

void TestWindowPower::wakeFromIdleRunsTheOperatorsParameters_data()
{
    // Review freezes the probe as Freeze does.
    QTest::addColumn<QString>("stop");
    QTest::newRow("deep power-down") << "deep power-down";
    QTest::newRow("freeze") << "freeze";
    QTest::newRow("review") << "review";
}

// Idle mode, a stop of the live-scanning state, live again and the R5's
// anatomy report: the probe runs at the operator's parameters, and the side
// bar shows their rate.
void TestWindowPower::wakeFromIdleRunsTheOperatorsParameters()
{
    QFETCH(QString, stop);
    // Review is the Pro's key.
    const QByteArray model = stop == "review" ? "PRO" : "LITE";
    WindowBench bench(setUpOnThisVersion(model), Lid::Open, true);
    bench.chain->start(30);
    bench.skipWelcome();
    QVERIFY(bench.plugAScanningProbe());
    QVERIFY2(bench.start(), bench.failure());
    MainWindow* window = bench.window();
    SystemStateMachine* fsm = bench.fsm();
    Probe* probe = Probe::Instance();
    QTRY_COMPARE(probe->getState(), Probe::Run);
    // The operator's parameters: THI on, the high line density, 20 Hz at most.
    QVERIFY(probe->setTHI(1));
    QVERIFY(probe->setLineDensity(Probe::High));
    QVERIFY(probe->setMaxFrate(20));
    QTRY_COMPARE(sideBarRate(window), QString("20Hz"));
    const QString liveRate = sideBarRate(window);
    const ScanParameters operators = scanParameters();
    QCOMPARE(operators, ScanParameters({1, 1}));

    emit CtrlVarnisk::Instance()->notifyIdleStatusChanged(true);
    QCOMPARE(probe->getState(), Probe::RunIdle);
    QTRY_COMPARE(sideBarRate(window), QString("IDLE"));
    QCOMPARE(scanParameters(), ScanParameters({2, 0}));
    if (stop == "review") {
        QVERIFY(showForTheKeys(window));
        press(Quellmar::Key_Review);
        QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Review);
        QTRY_VERIFY(shown<ReviewDialog>());
        QCOMPARE(probe->getState(), Probe::Freeze);
        press(Quellmar::Key_Freeze);
    } else if (stop == "deep power-down") {
        emit qobject_cast<NormalState*>(fsm->getState(Quellmar::Normal))->activateDeepPowerDown();
        QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::DeepPwrDn);
        QTest::keyClick(window, Qt::Key_A);
    } else {
        QTest::keyClick(window, Qt::Key(Quellmar::Key_Freeze));
        QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Cineloop);
        QTest::keyClick(window, Qt::Key(Quellmar::Key_Freeze));
    }
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Normal);
    QCOMPARE(probe->getState(), Probe::Run);
    QTRY_COMPARE(sideBarRate(window), liveRate);
    QVERIFY(!probe->getIdleParamsApplied());
    QCOMPARE(scanParameters(), operators);
    emit CtrlVarnisk::Instance()->notifyIdleStatusChanged(false);
    QCOMPARE(probe->getState(), Probe::Run);
    QTRY_COMPARE(sideBarRate(window), liveRate);
    QCOMPARE(scanParameters(), operators);
    QCOMPARE(probe->getFormat().frameRate, 20.0);
}

// A pulser in thermal shutdown when live scanning comes back: no Run, and
// the operator reads why over the still image.
void TestWindowPower::pulserFaultIsToldOnTheWayBackToLive()
{
    WindowBench bench(setUpOnThisVersion("LITE"));
    bench.skipWelcome();
    QVERIFY(bench.plugAScanningProbe());
    QVERIFY2(bench.start(), bench.failure());
    MainWindow* window = bench.window();
    SystemStateMachine* fsm = bench.fsm();
    QTRY_COMPARE(Probe::Instance()->getState(), Probe::Run);
    QTest::keyClick(window, Qt::Key(Quellmar::Key_Freeze));
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Cineloop);
    auto* pl = bench.board.deviceAs<VarniskPlDevice>(quellmar::c_VarniskPlNode);
    QVERIFY(pl);
    pl->modelAs<TxBlockModel>()->injectThermalShutdown(true);
    QTest::keyClick(window, Qt::Key(Quellmar::Key_Freeze));
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Normal);
    QCOMPARE(Probe::Instance()->getState(), Probe::Freeze);
    QTRY_VERIFY2(shownToasts(window).contains("Scanning could not start: the pulsers are in thermal shutdown"),
                 qPrintable(shownToasts(window).join(", ")));
}

// The R5 not answering while the exam type changes: its detector reset
// fails after the format was applied, and the probe scans on (not held in
// Update) with the new exam type, which the operator is told.
void TestWindowPower::failedRestartAfterAnExamTypeChangeScansOn()
{
    WindowBench bench(setUpOnThisVersion("LITE"));
    bench.skipWelcome();
    QVERIFY(bench.plugAScanningProbe());
    QVERIFY2(bench.start(), bench.failure());
    LogCapture& log = bench.log;
    MainWindow* window = bench.window();
    SystemStateMachine* fsm = bench.fsm();
    Probe* probe = Probe::Instance();
    QTRY_COMPARE(probe->getState(), Probe::Run);
    bench.board.deviceAs<SennicTelemetryDevice>(quellmar::c_SennicTelemetryNode)->model().setSilent(true);
    QSignalSpy states(probe, &Probe::scanStateChanged);
    // The exam-type step of live scanning (the Exam key).
    qobject_cast<NormalState*>(fsm->getState(Quellmar::Normal))->changeExamType(false);
    QVERIFY2(log.contains(QStringLiteral("resetIdleDetection failed on exam-type change; restarting acquisition")),
             qPrintable(log.messages().mid(log.messages().size() - 8).join(" | ")));
    QCOMPARE(probe->getState(), Probe::Run);
    QCOMPARE(states.last().first().value<Probe::ScanState>(), Probe::Run);
    QTRY_VERIFY2(shownToasts(window).contains("The exam type is in use, but idle detection could not be reset"),
                 qPrintable(shownToasts(window).join(", ")));
}

// The pulsers gone into thermal shutdown during live scanning, and Up (the
// exam type's step) on the shown window, the key through the X server as
// the keypad's: the restart after the change fails and says why, and the
// exam type's name shown at once does not wipe it: both are read, apart,
// and the failure stays its 5 s after the name's 2 s are over. On an X
// server without a window manager, as the unit has none (the xvfb test of
// CMakeLists.txt); a window never shown replaces nothing and proves nothing.
void TestWindowPower::failureToastOutlastsTheExamTypeAfterIt()
{
    if (!windowkeys::onXcb())
        QFAIL("runs on the X server only: tst_windowpower_xvfb.failureToastOutlastsTheExamTypeAfterIt");
    QUELLMAR_REQUIRE_PEER(windowkeys::available(), "xdotool is not installed");
    WindowBench bench(setUpOnThisVersion("LITE"));
    bench.skipWelcome();
    QVERIFY(bench.plugAScanningProbe());
    QVERIFY2(bench.start(), bench.failure());
    LogCapture& log = bench.log;
    MainWindow* window = bench.window();
    Probe* probe = Probe::Instance();
    QTRY_COMPARE(probe->getState(), Probe::Run);
    QVERIFY(showForTheKeys(window));
    // The X server's input focus on the window, as after the operator's
    // first key: without a window manager nobody else gives it.
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {"windowfocus", "--sync", QString::number(window->winId())}),
             0);
    QVERIFY(QTest::qWaitForWindowActive(window));
    drainQueuedEvents();
    QVERIFY2(shownToasts(window).isEmpty(), qPrintable(shownToasts(window).join(", ")));
    const QString before = Settings::Instance()->getExamTypeName();
    auto* pl = bench.board.deviceAs<VarniskPlDevice>(quellmar::c_VarniskPlNode);
    QVERIFY(pl);
    pl->modelAs<TxBlockModel>()->injectThermalShutdown(true);
    windowkeys::press(Qt::Key_Up);
    QTRY_VERIFY(log.contains(QStringLiteral("Failed to restart acquisition on exam-type change")));
    const QString examType = Settings::Instance()->getExamTypeName();
    QVERIFY2(examType != before, qPrintable(examType));
    const QString failure = "Scanning could not start: the pulsers are in thermal shutdown";
    const auto toastOf = [window](const QString& text) -> BaseNotifier* {
        for (BaseNotifier* toast : window->findChildren<BaseNotifier*>())
            if (toast->isVisible() && toast->label()->text() == text)
                return toast;
        return nullptr;
    };
    QTRY_VERIFY2(toastOf(failure) && toastOf(examType), qPrintable(shownToasts(window).join(", ")));
    const QPointer<BaseNotifier> red = toastOf(failure);
    const QPointer<BaseNotifier> name = toastOf(examType);
    QCOMPARE(red->backgroundColor(), QColor(Qt::red));
    QVERIFY2(!red->geometry().intersects(name->geometry()),
             qPrintable(QString("the name at y %1, the failure at y %2").arg(name->y()).arg(red->y())));
    QVERIFY(window->rect().contains(red->geometry()) && window->rect().contains(name->geometry()));
    // The name's time is over; the failure's is not.
    QTRY_VERIFY_WITH_TIMEOUT(!name, 30000);
    QVERIFY2(red && red->isVisible(), qPrintable(shownToasts(window).join(", ")));
    QTRY_VERIFY_WITH_TIMEOUT(!red, 30000);
}

// The R5's idle report in live scanning while the scripts refuse the
// format (a minimum frame rate the probe cannot reach, set with the format
// held back): the image does not stand still in Update; it scans on at the
// operator's rate, and the operator reads why idle mode did not come.
void TestWindowPower::failedIdleSwitchScansOnAndSaysSo()
{
    WindowBench bench(setUpOnThisVersion("LITE"));
    bench.skipWelcome();
    QVERIFY(bench.plugAScanningProbe());
    QVERIFY2(bench.start(), bench.failure());
    LogCapture& log = bench.log;
    MainWindow* window = bench.window();
    Probe* probe = Probe::Instance();
    QTRY_COMPARE(probe->getState(), Probe::Run);
    QTRY_VERIFY(sideBarRate(window).endsWith("Hz"));
    const QString liveRate = sideBarRate(window);
    probe->setAutoApplyFormat(false);
    QVERIFY(probe->setMinFrate(200));
    probe->setAutoApplyFormat(true);
    emit CtrlVarnisk::Instance()->notifyIdleStatusChanged(true);
    QVERIFY(log.contains(QStringLiteral("Failed to apply format")));
    QCOMPARE(probe->getState(), Probe::Run);
    // The state the probe asked the sequencer for: Run, not Update.
    namespace scan = quellmar::pl::scan;
    QCOMPARE(plRegister(scan::c_Offset + scan::c_ScanCtrl) & scan::c_RequestMask, scan::c_StateRun);
    QTRY_VERIFY2(shownToasts(window).contains("Idle mode could not be entered: scanning goes on with the previous "
                                              "settings"),
                 qPrintable(shownToasts(window).join(", ")));
    QCOMPARE(sideBarRate(window), liveRate);
}

void TestWindowPower::powerButtonAndLidEndTheRun_data()
{
    QTest::addColumn<QByteArray>("modelLine");
    QTest::addColumn<int>("lid");
    QTest::addColumn<QString>("slot"); // "power", "lid opened", "lid closed"
    QTest::addColumn<QString>("program"); // the power command, empty: none runs
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<int>("exitCode"); // the power command's
    QTest::addColumn<QString>("failure"); // the report, empty: none
    QTest::newRow("power button") << QByteArray("echo model_id=LITE") << int(Lid::Open) << "power"
                                  << "sudo"
                                  << "/sbin/poweroff"
                                  << "Power button monitor stopped" << 0 << QString();
    QTest::newRow("lid closed on a Pro") << QByteArray("echo model_id=PRO") << int(Lid::Open) << "lid closed"
                                         << "systemctl"
                                         << "restart quellmar"
                                         << "Restart quellmar" << 0 << QString();
    QTest::newRow("lid opened on a Pro") << QByteArray("echo model_id=PRO") << int(Lid::Closed) << "lid opened"
                                         << "systemctl"
                                         << "restart quellmar"
                                         << "Restart quellmar" << 0 << QString();
    // No lid line, no monitor: the restart is refused.
    QTest::newRow("lid without a monitor") << QByteArray("echo model_id=PRO") << int(Lid::None) << "lid closed"
                                           << QString() << QString() << "LidSensorMonitor nullptr" << 0 << QString();
    // sudo refusing once the services stopped: the unit says so and ends.
    QTest::newRow("power button, sudo refuses") << QByteArray("echo model_id=LITE") << int(Lid::Open) << "power"
                                                << "sudo"
                                                << "/sbin/poweroff"
                                                << "Failed to power off the unit! ('sudo' exited with code 1)" << 1
                                                << "Failed to power off the unit!\n'sudo' exited with code 1";
    // sudo that never ends (-1 here): ended after the limit, a fifth of a
    // second here, as a command that failed.
    QTest::newRow("power button, sudo never ends")
        << QByteArray("echo model_id=LITE") << int(Lid::Open) << "power"
        << "sudo"
        << "/sbin/poweroff"
        << "Failed to power off the unit! ('sudo' did not end within 200 ms)" << -1
        << "Failed to power off the unit!\n'sudo' did not end within 200 ms";
}

void TestWindowPower::powerButtonAndLidEndTheRun()
{
    QFETCH(QByteArray, modelLine);
    QFETCH(int, lid);
    QFETCH(QString, slot);
    QFETCH(QString, program);
    QFETCH(QString, arguments);
    QFETCH(QString, logged);
    QFETCH(int, exitCode);
    QFETCH(QString, failure);
    WindowBench bench(modelLine, Lid(lid));
    for (const char* name : {"sudo", "systemctl"}) {
        if (exitCode < 0)
            bench.root.addFakeScript(QLatin1String(name),
                                     "echo \"$*\" >> '" + bench.root.file("/fake-calls/").toLocal8Bit() + name +
                                         ".args'\nexec sleep 600\n");
        else
            bench.root.addFakeProgram(QLatin1String(name), exitCode);
    }
    QVERIFY2(bench.start(WindowBench::Until::Made), bench.failure());
    LogCapture& log = bench.log;
    MainWindow* window = bench.window();
    // The report stays up for a tenth of a second here, not five, and a
    // command that never ends is given a fifth of a second, not thirty.
    SigHandler::Instance()->setFailureQuitDelay(100);
    if (exitCode < 0)
        SigHandler::Instance()->setPowerCommandLimit(200);
    QTRY_VERIFY(log.contains(QStringLiteral("Reapply settings done")));
    QPointer<PowerButtonMonitor> button = window->getServices()->getPowerButtonMonitor();
    QPointer<LidSensorMonitor> lidMonitor = window->getServices()->getLidSensorMonitor();
    QVERIFY(slot == QLatin1String("power") ? bool(button) : bool(lidMonitor) == !program.isEmpty());

    if (slot == QLatin1String("power"))
        window->handlePowerButton();
    else
        window->handleLidRestart(slot == QLatin1String("lid opened"));
    QTRY_VERIFY2(log.contains(logged), qPrintable(log.all()));
    if (program.isEmpty()) {
        // Nothing was stopped and nothing runs.
        QVERIFY(window->getStateMachine());
        // A detached program would leave no event to wait for: its call
        // file is looked at after the time the fake takes to write one.
        QTest::qWait(200);
        QVERIFY(bench.root.fakeCalls(QStringLiteral("sudo")).isEmpty());
        QVERIFY(bench.root.fakeCalls(QStringLiteral("systemctl")).isEmpty());
    } else {
        // The monitor that reported stopped, the system prepared for the
        // end, then the command.
        QVERIFY(!window->getStateMachine());
        QTRY_COMPARE(bench.root.fakeCalls(program), QStringList{arguments});
        QTRY_VERIFY(!button && !lidMonitor);
    }
    if (!failure.isEmpty()) {
        // "Power Error" with the reason in place of the shutdown message
        // over the stopped unit, then the orderly end.
        auto* box = window->findChild<BaseMessageBox*>(QStringLiteral("PowerFailure"));
        QVERIFY(box && box->isVisible());
        QStringList texts;
        for (const QLabel* label : box->findChildren<QLabel*>())
            texts << label->text();
        QVERIFY2(texts.contains("Power Error"), qPrintable(texts.join('|')));
        QVERIFY2(texts.contains(failure), qPrintable(texts.join('|')));
        // The unit no longer says it is going down.
        for (const BaseMessageBox* shown : window->findChildren<BaseMessageBox*>()) {
            for (const QLabel* label : shown->findChildren<QLabel*>())
                QVERIFY2(!shown->isVisible() || label->text() != QLatin1String("The system is shutting down"),
                         qPrintable(shown->objectName()));
        }
        QTRY_VERIFY(log.contains(QStringLiteral("Quit Application")));
    }
}

// The power button held while the measuring mode's colour menu is open: the
// preparation for the shutdown runs inside the menu's loop, which runs inside
// the release of the key that opened it, in the machine's own transition.
// The machine is stopped and no longer the services', but it is there until
// that loop has returned and the transition has ended; then it goes.
void TestWindowPower::powerOffOverTheColourMenu()
{
    ProScanning pro;
    QVERIFY2(pro.startIn({Quellmar::Key_Caliper}), pro.failure());
    MainWindow* window = pro.window();
    QTRY_COMPARE(pro.fsm()->getCurrentStateId(), Quellmar::Caliper);
    const QPointer<SystemStateMachine> machine = pro.fsm();
    bool prepared = false;
    bool aliveInTheLoop = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* menu = QApplication::activePopupWidget();
        if (!menu || prepared)
            return;
        prepared = true;
        window->prepareForShutdown();
        aliveInTheLoop = machine && !window->getStateMachine();
        menu->close();
    });
    poll.start(20);
    tap(window->windowHandle(), Quellmar::Key_TriangleUp);
    QTRY_VERIFY(prepared);
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QVERIFY(aliveInTheLoop);
    QTRY_VERIFY(machine.isNull());
}

// The patient tag line shown at the foot of the image, and the toasts at the
// bottom that the keys give, the gain's and the still's: each stands above
// the line, where it would otherwise cover it.
void TestWindowPower::bottomToastsStandAboveTheTagLine()
{
    ProScanning pro;
    QVERIFY2(pro.startScanningShown(), pro.failure());
    MainWindow* window = pro.window();
    QCOMPARE(Settings::Instance()->set(QStringLiteral("ShowTagId"), 1), Settings::SUCCESS);
    // The wand's last tag: the line shows it.
    QCOMPARE(Settings::Instance()->set(QStringLiteral("BluetoothTag"), QStringLiteral("982000123456789"), false),
             Settings::SUCCESS);
    RfidTagItem* tag = window->getRfidTagItem();
    QVERIFY(tag);
    QTRY_VERIFY(tag->isVisible());
    QGraphicsView* view = tag->scene() ? tag->scene()->views().value(0) : nullptr;
    QVERIFY(view);
    const auto tagOnTheWindow = [tag, view, window] {
        const QRect inView = view->mapFromScene(tag->sceneBoundingRect()).boundingRect();
        return QRect(view->viewport()->mapTo(window, inView.topLeft()), inView.size());
    };
    const std::pair<int, QRegularExpression> keys[] = {
        {Quellmar::Key_GainPlus, QRegularExpression("^[0-9]+dB")},
        {Quellmar::Key_Save, QRegularExpression("^Image saved$")},
    };
    for (const auto& [key, text] : keys) {
        xPress(key);
        BaseNotifier* toast = nullptr;
        QTRY_VERIFY2_WITH_TIMEOUT(
            [&] {
                for (BaseNotifier* shown : window->findChildren<BaseNotifier*>())
                    if (!shown->isHidden() && text.match(shown->label()->text()).hasMatch())
                        toast = shown;
                return toast != nullptr;
            }(),
            qPrintable(shownToasts(window).join(", ")), 10000);
        const QRect at = toast->geometry();
        const QRect line = tagOnTheWindow();
        // Its place without the tag line: over it.
        QVERIFY(QRect(at.x(), window->height() - at.height() - 30, at.width(), at.height()).intersects(line));
        QVERIFY2(!at.intersects(line),
                 qPrintable(QString("%1 at y %2..%3 over the tag line at y %4..%5")
                                .arg(toast->label()->text())
                                .arg(at.top())
                                .arg(at.bottom())
                                .arg(line.top())
                                .arg(line.bottom())));
    }
}

void TestWindowPower::batteryWarningOutlastsTheImageSavedAfterIt_data()
{
    QTest::addColumn<int>("secondsLeft");
    QTest::addColumn<QString>("warning");
    QTest::newRow("five minutes") << 200 << "Less than 5 minutes remaining";
    QTest::newRow("one minute") << 50 << "Less than 1 minute remaining";
}

// The battery's warnings, told as the gauge reads the time left, are
// warnings: the "Image saved" of a Save right after stands beside one and
// does not wipe it.
void TestWindowPower::batteryWarningOutlastsTheImageSavedAfterIt()
{
    QFETCH(int, secondsLeft);
    QFETCH(QString, warning);
    ProScanning pro;
    QVERIFY2(pro.startScanningShown(), pro.failure());
    MainWindow* window = pro.window();
    Battery* battery = pro.services()->getBattery();
    QTRY_VERIFY(battery->hasStatus());
    BatteryStatus status;
    status.batteryPresent = true;
    status.capacity = 20;
    status.timeToEmpty = secondsLeft;
    emit pro.services()->getSystemMonitor()->notifyBatteryStatusUpdated(status);
    // Its text in its colour: the label holds it as rich text.
    const auto warned = [window, &warning] { return !shownToasts(window).filter(warning).isEmpty(); };
    QTRY_VERIFY2(warned(), qPrintable(shownToasts(window).join(", ")));
    xPress(Quellmar::Key_Save);
    QTRY_VERIFY_WITH_TIMEOUT(shownToasts(window).contains("Image saved"), 10000);
    QVERIFY2(warned(), qPrintable(shownToasts(window).join(", ")));
}

void TestWindowPower::clipUnderWayAtTheOrderlyEndTakesItsFinalTags_data()
{
    QTest::addColumn<QByteArray>("model");
    QTest::addColumn<QString>("end"); // "power", "lid closed", "remote restart", "SIGTERM"
    QTest::addColumn<QString>("program"); // the power command, empty: none
    QTest::newRow("power button") << QByteArray("LITE") << "power"
                                  << "sudo";
    QTest::newRow("lid closed on a Pro") << QByteArray("PRO") << "lid closed"
                                         << "systemctl";
    QTest::newRow("remote restart") << QByteArray("LITE") << "remote restart"
                                    << "systemctl";
    // The service manager's stop: no power command, and the window goes
    // once the event loop has ended, as the program's main lets it go.
    QTest::newRow("SIGTERM from outside") << QByteArray("LITE") << "SIGTERM" << QString();
}

// A clip being recorded with the ageing model on when the program ends in
// order: the file plays and carries the tags the clip's own end writes, the
// maker and the text of its start with the AI's last ageing result, which
// the AI's switch-off on the way down forgets.
void TestWindowPower::clipUnderWayAtTheOrderlyEndTakesItsFinalTags()
{
    QFETCH(QByteArray, model);
    QFETCH(QString, end);
    QFETCH(QString, program);
    WindowBench bench(setUpOnThisVersion(model), Lid::Open, true);
    bench.root.writeFile("/home/dunlith/users/systemSettings.json",
                         "{\"ShowWelcomeDialog\": 0, \"ShowKelbryDisclaimer\": 0}\n");
    QVERIFY(bench.addAiModels());
    if (!program.isEmpty())
        bench.root.addFakeProgram(program, 0);
    bench.chain->start(30);
    QVERIFY2(bench.start(), bench.failure());
    MainWindow* window = bench.window();
    QVERIFY(showForTheKeys(window));
    QVERIFY(window->setAIDetectorEnabled(Quellmar::KelbryModel::Aging));
    QTRY_VERIFY_WITH_TIMEOUT(!window->getKelbryManager()->isModelInitializing(), 20000);
    QCOMPARE(Settings::Instance()->set(QStringLiteral("RecordLength"), 0), Settings::SUCCESS); // Start/Stop
    Recording* recording = window->getServices()->getRecording();
    QSignalSpy progress(recording, &Recording::updateRecProg);
    press(Quellmar::Key_Record);
    QTRY_COMPARE_WITH_TIMEOUT(recording->state(), Recording::ManualRunning, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last()[0].toFloat() >= 1.5f, 20000);
    const QString clip = recording->currentFile();
    AgingProgress settled;
    settled.showAge = true;
    settled.age = 40.f;
    settled.delta = 4.f;
    settled.status = AgingDiagnosticResult::HighConfidence;
    emit window->getKelbryManager()->aiResult(QVariant::fromValue(settled));

    if (end == QLatin1String("SIGTERM")) {
        ::raise(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(bench.log.contains(QStringLiteral("Quit Application")), 20000);
        MainWindow::setInstance(nullptr);
    } else {
        if (end == QLatin1String("power"))
            window->handlePowerButton();
        else if (end == QLatin1String("lid closed"))
            window->handleLidRestart(false);
        else
            SigHandler::Instance()->restartQuellmar(); // what the remote "restart" calls
        QTRY_VERIFY_WITH_TIMEOUT(!bench.root.fakeCalls(program).isEmpty(), 20000);
        QVERIFY(!window->getServices()->getRecording());
    }
    const Probed p = ffprobe(clip);
    QVERIFY2(p.ok, qPrintable(clip));
    QVERIFY2(p.frames >= 30, qPrintable(QString::number(p.frames)));
    QVERIFY(qtdemuxPlays(clip));
    const QString description = p.tags["description"].toString();
    QVERIFY2(description.startsWith("MetadataCURRENT_TIME="), qPrintable(description));
    // The model goes on with results of its own on the chain's frames: the
    // last one the recorder had is the section's, whichever it was.
    QVERIFY2(QRegularExpression("`Age=[^`]+`AgeDelta=[^`]+`AgeConfidence=[^`]+$").match(description).hasMatch(),
             qPrintable(description));
    QCOMPARE(p.tags["encoder"].toString(), QString("Trevanne"));
}

QUELLMAR_WINDOW_TEST_MAIN(TestWindowPower)

#include "tst_windowpower.moc"
