// The power operations of the signal bridge with fake programs first on
// PATH (never the real sudo or systemctl): the message, the orderly stop
// and the command, in that order; a command that is not there is reported
// and stops nothing, one that fails after the stop is reported and ends the
// application in order; a maintenance reboot writes its boot
// variables in one update, and nothing at all happens when that fails; a
// restart asked once a power-off or reboot has begun is not run.
#include "LogCapture.h"
#include "TestRoot.h"
#include "WaitMarks.h"

#include "sighandler/SigHandler.h"
#include "simboard/SimClock.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <csignal>

namespace {

// Stands in for the main window: records each step in order.
class RecordingHost : public PowerHost {
public:
    void showPowerMessage(const QString& title, const QString& text) override
    {
        steps << QStringLiteral("message");
        titles << title;
        texts << text;
    }
    void prepareForShutdown() override { steps << QStringLiteral("prepare"); }
    void reportPowerFailure(const QString&, const QString& text) override
    {
        steps << QStringLiteral("failure: ") + text;
    }

    QStringList steps;
    QStringList titles;
    QStringList texts;
};

// The shutdown the bridge asks for after a failure, recorded.
class Quitter : public QObject {
    Q_OBJECT
public:
    int calls = 0;
public slots:
    void shutdown() { ++calls; }
};

struct Bench {
    Bench()
    {
        bridge = SigHandler::Instance();
        bridge->setPowerHost(&host);
        QObject::connect(bridge, &SigHandler::shutdownRequested, &quitter, &Quitter::shutdown);
    }
    ~Bench() { SigHandler::setInstance(nullptr); }
    // The fake program's calls, once the detached child has written them.
    QStringList callsOf(const QString& name, int count = 1)
    {
        (void)QTest::qWaitFor([&] { return root.fakeCalls(name).size() >= count; }, 5000);
        return root.fakeCalls(name);
    }
    // Past the time after which a failed power command ends the application.
    bool pastTheFailureQuit()
    {
        clock.advanceUs(int64_t(SigHandler::c_FailureQuitDelayMs + 1) * 1000);
        return clockTimersHaveLooked();
    }

    quellmar::sim::SimClock clock;
    quellmar::sim::SimClock::Scope clockScope{clock};

    TestRoot root;
    RecordingHost host;
    Quitter quitter;
    SigHandler* bridge = nullptr;
};

} // namespace

class TestPowerOperations : public QObject {
    Q_OBJECT

private slots:
    void powerCommands_data();
    void powerCommands();
    void missingCommandStopsNothing();
    void commandFailingAfterTheStopEndsInOrder_data();
    void commandFailingAfterTheStopEndsInOrder();
    void commandThatNeverEndsIsEndedAsFailed_data();
    void commandThatNeverEndsIsEndedAsFailed();
    void sigtermBeforeTheLimitIsTheSystemGoingDown();
    void maintenanceRebootWritesOneUpdate_data();
    void maintenanceRebootWritesOneUpdate();
    void failedEnvironmentUpdateChangesNothing();
    void kerlindService();
    void restartAfterThePowerOffHasBegunIsDropped_data();
    void restartAfterThePowerOffHasBegunIsDropped();
};

void TestPowerOperations::powerCommands_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("power off, defaults") << "shutdown" << QString() << QString() << "sudo"
                                         << "/sbin/poweroff"
                                         << "Shutdown"
                                         << "The system is shutting down";
    // Empty but not null texts are shown as they are.
    QTest::newRow("power off, empty") << "shutdown"
                                      << ""
                                      << ""
                                      << "sudo"
                                      << "/sbin/poweroff"
                                      << ""
                                      << "";
    QTest::newRow("reboot") << "reboot"
                            << "Update"
                            << "Rebooting"
                            << "sudo"
                            << "/sbin/reboot"
                            << "Update"
                            << "Rebooting";
    QTest::newRow("restart") << "restart"
                             << "Lid opened"
                             << "restart application"
                             << "systemctl"
                             << "restart quellmar"
                             << "Lid opened"
                             << "restart application";
}

void TestPowerOperations::powerCommands()
{
    QFETCH(QString, operation);
    QFETCH(QString, reason);
    QFETCH(QString, message);
    QFETCH(QString, program);
    QFETCH(QString, arguments);
    QFETCH(QString, title);
    QFETCH(QString, text);
    Bench bench;
    bench.root.addFakeProgram(program);
    LogCapture log;

    if (operation == "shutdown")
        bench.bridge->shutdown(reason, message);
    else if (operation == "reboot")
        bench.bridge->reboot(reason, message);
    else
        bench.bridge->restartQuellmar(reason, message);

    // The message first, then the services stopped, then the command.
    QCOMPARE(bench.host.steps, (QStringList{"message", "prepare"}));
    QCOMPARE(bench.host.titles.value(0), title);
    QCOMPARE(bench.host.texts.value(0), text);
    QCOMPARE(bench.callsOf(program), QStringList{arguments});
    QCOMPARE(log.messagesAt(qlog::error), QStringList());
    // Started: the application waits for the service manager's SIGTERM.
    QVERIFY(bench.pastTheFailureQuit());
    QCOMPARE(bench.quitter.calls, 0);
}

void TestPowerOperations::missingCommandStopsNothing()
{
    Bench bench;
    // Only the fake directory on PATH, and no sudo in it.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bench.root.fakeBinDir().toLocal8Bit());
    LogCapture log;
    bench.bridge->shutdown(QString(), QString());
    qputenv("PATH", path);

    // Reported, logged as an error, and the unit stays as it was: no
    // "shutting down" message over stopped services.
    QCOMPARE(bench.host.steps, QStringList{"failure: Failed to power off the unit!"});
    QCOMPARE(log.messagesAt(qlog::error), QStringList{"Failed to power off the unit! ('sudo' is missing)"});
    QVERIFY(bench.pastTheFailureQuit());
    QCOMPARE(bench.quitter.calls, 0);
}

void TestPowerOperations::commandFailingAfterTheStopEndsInOrder_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QByteArray>("body"); // the fake's shell body
    QTest::addColumn<QString>("reported"); // empty: nothing to report
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("logged");
    QTest::newRow("sudo refuses the power-off")
        << "shutdown"
        << "sudo" << QByteArray("echo 'sudo: a terminal is required to read the password' >&2\nexit 1\n")
        << "Failed to power off the unit!\n'sudo' exited with code 1: sudo: a terminal is required to read the "
           "password"
        << int(qlog::fatal)
        << "Failed to power off the unit! ('sudo' exited with code 1: sudo: a terminal is required to read the "
           "password)";
    // Only the last line of errors, and without it the code alone.
    QTest::newRow("reboot fails without a word")
        << "reboot"
        << "sudo" << QByteArray("exit 1\n") << "Failed to reboot the unit!\n'sudo' exited with code 1"
        << int(qlog::fatal) << "Failed to reboot the unit! ('sudo' exited with code 1)";
    QTest::newRow("the service manager refuses the restart")
        << "restart"
        << "systemctl"
        << QByteArray("echo starting\necho 'Failed to restart quellmar.service: Access denied' >&2\n"
                      "echo >&2\nexit 4\n")
        << "Failed to restart quellmar\n'systemctl' exited with code 4: Failed to restart quellmar.service: Access "
           "denied"
        << int(qlog::error)
        << "Failed to restart quellmar ('systemctl' exited with code 4: Failed to restart quellmar.service: Access "
           "denied)";
    QTest::newRow("maintenance reboot refused")
        << "maintenance"
        << "sudo" << QByteArray("exit 1\n") << "Failed to reboot into maintenance!\n'sudo' exited with code 1"
        << int(qlog::fatal) << "Failed to reboot into maintenance! ('sudo' exited with code 1)";
    // The system going down ends the command with the application: that
    // is how a power-off succeeds, not a failure.
    QTest::newRow("ended by the system's stop")
        << "shutdown"
        << "sudo" << QByteArray("kill -TERM $$\n") << QString() << int(qlog::warning) << "'sudo' ended by a signal";
}

void TestPowerOperations::commandFailingAfterTheStopEndsInOrder()
{
    QFETCH(QString, operation);
    QFETCH(QString, program);
    QFETCH(QByteArray, body);
    QFETCH(QString, reported);
    QFETCH(int, level);
    QFETCH(QString, logged);
    Bench bench;
    bench.root.addFakeProgram("fw_setenv");
    bench.root.addFakeProgram("flash_unlock");
    bench.root.addFakeScript(program, body);
    LogCapture log;

    if (operation == "shutdown")
        bench.bridge->shutdown(QString(), QString());
    else if (operation == "reboot")
        bench.bridge->reboot(QString(), QString());
    else if (operation == "restart")
        bench.bridge->restartQuellmar(QString(), QString());
    else
        bench.bridge->rebootMaint();

    QTRY_VERIFY2(log.messagesAt(qlog::Severity(level)).contains(logged), qPrintable(log.all()));
    QStringList steps = bench.host.steps.mid(0, 2);
    std::sort(steps.begin(), steps.end()); // the maintenance reboot stops first
    QCOMPARE(steps, (QStringList{"message", "prepare"}));
    if (reported.isEmpty()) {
        QCOMPARE(bench.host.steps.size(), 2);
        QVERIFY(bench.pastTheFailureQuit());
        QCOMPARE(bench.quitter.calls, 0);
        return;
    }
    // The services are stopped and cannot come back: the unit says so,
    // then the application ends in order for the service manager to start
    // it again.
    QCOMPARE(bench.host.steps.mid(2), QStringList{"failure: " + reported});
    QCOMPARE(bench.quitter.calls, 0);
    QVERIFY(bench.pastTheFailureQuit());
    QTRY_COMPARE(bench.quitter.calls, 1);
}

void TestPowerOperations::commandThatNeverEndsIsEndedAsFailed_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("reported");
    QTest::addColumn<int>("level");
    QTest::newRow("power-off") << "shutdown"
                               << "sudo"
                               << "Failed to power off the unit!" << int(qlog::fatal);
    QTest::newRow("restart") << "restart"
                             << "systemctl"
                             << "Failed to restart quellmar" << int(qlog::error);
    QTest::newRow("maintenance reboot") << "maintenance"
                                        << "sudo"
                                        << "Failed to reboot into maintenance!" << int(qlog::fatal);
}

void TestPowerOperations::commandThatNeverEndsIsEndedAsFailed()
{
    QFETCH(QString, operation);
    QFETCH(QString, program);
    QFETCH(QString, reported);
    QFETCH(int, level);
    Bench bench;
    bench.root.addFakeProgram("fw_setenv");
    bench.root.addFakeProgram("flash_unlock");
    // Says it started and which process it is, then waits for ever (sleep
    // in its place, so the kill ends the wait itself).
    const QByteArray pidFile = bench.root.file("/command.pid").toLocal8Bit();
    bench.root.addFakeScript(program, "echo $$ > '" + pidFile + "'\nexec sleep 600\n");
    LogCapture log;

    if (operation == "shutdown")
        bench.bridge->shutdown(QString(), QString());
    else if (operation == "restart")
        bench.bridge->restartQuellmar(QString(), QString());
    else
        bench.bridge->rebootMaint();
    QTRY_VERIFY(!bench.root.readFile("/command.pid").trimmed().isEmpty());
    const pid_t pid = pid_t(bench.root.readFile("/command.pid").trimmed().toInt());
    QVERIFY(pid > 0);

    // Just short of the limit the unit is still going down.
    bench.clock.advanceUs(int64_t(SigHandler::c_PowerCommandLimitMs - 1) * 1000);
    QVERIFY(clockTimersHaveLooked());
    QCOMPARE(bench.host.steps.size(), 2);
    QCOMPARE(::kill(pid, 0), 0);

    // Past it: ended, logged, reported, and the application ends in order.
    bench.clock.advanceUs(2000);
    const QString detail =
        QStringLiteral("'%1' did not end within %2 ms").arg(program).arg(SigHandler::c_PowerCommandLimitMs);
    QTRY_COMPARE(bench.host.steps.mid(2), QStringList{"failure: " + reported + "\n" + detail});
    QVERIFY2(log.messagesAt(qlog::Severity(level)).contains(reported + " (" + detail + ")"), qPrintable(log.all()));
    QTRY_VERIFY(::kill(pid, 0) != 0);
    QCOMPARE(bench.quitter.calls, 0);
    QVERIFY(bench.pastTheFailureQuit());
    QTRY_COMPARE(bench.quitter.calls, 1);
    // The kill is not reported a second time as the command's end.
    QCOMPARE(bench.host.steps.size(), 3);
    QVERIFY(!log.mentions("ended by a signal"));
}

void TestPowerOperations::sigtermBeforeTheLimitIsTheSystemGoingDown()
{
    Bench bench;
    bench.root.addFakeScript("sudo",
                             "echo started > '" + bench.root.file("/started").toLocal8Bit() + "'\nexec sleep 600\n");
    LogCapture log;
    bench.bridge->shutdown(QString(), QString());
    QTRY_VERIFY(!bench.root.readFile("/started").isEmpty());
    // The service manager stops the application while the command runs.
    ::raise(SIGTERM);
    QTRY_VERIFY(log.contains("Received SIGTERM"));
    bench.clock.advanceUs(int64_t(SigHandler::c_PowerCommandLimitMs + 1) * 1000);
    QVERIFY(clockTimersHaveLooked());
    QTRY_COMPARE(bench.quitter.calls, 1);
    QCOMPARE(bench.host.steps, (QStringList{"message", "prepare"}));
    QVERIFY2(!log.mentions("did not end"), qPrintable(log.all()));
}

void TestPowerOperations::maintenanceRebootWritesOneUpdate_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("script");
    QTest::newRow("maintenance") << "plain" << QByteArray("boot_maint=1\n");
    QTest::newRow("update") << "update"
                            << QByteArray("boot_maint=1\nupdate_path=/media/usb/x.swu\n"
                                          "update_components=app,fpga\n");
    QTest::newRow("reset") << "reset" << QByteArray("boot_maint=1\nsys_reset=1\n");
    // The tests' text goes in unchanged, blanks and all.
    QTest::newRow("tests") << "tests" << QByteArray("boot_maint=1\nrun_tests=keys lcd  beep\n");
}

void TestPowerOperations::maintenanceRebootWritesOneUpdate()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, script);
    Bench bench;
    // fw_setenv keeps the script it is given.
    bench.root.addFakeScript("fw_setenv",
                             "while [ $# -gt 0 ]; do [ \"$1\" = -s ] && cat \"$2\" >> \"" +
                                 bench.root.file("/env-script").toLocal8Bit() + "\"; shift; done\necho call >> \"" +
                                 bench.root.file("/env-calls").toLocal8Bit() + "\"\n");
    bench.root.addFakeProgram("flash_unlock");
    bench.root.addFakeProgram("sudo");

    if (operation == "plain")
        bench.bridge->rebootMaint();
    else if (operation == "update")
        bench.bridge->rebootMaintWithUpdatePath("/media/usb/x.swu", "app,fpga");
    else if (operation == "reset")
        bench.bridge->rebootMaintWithReset();
    else
        bench.bridge->rebootMaintWithTests("keys lcd  beep");

    QCOMPARE(bench.root.readFile("/env-script"), script);
    QCOMPARE(bench.root.readFile("/env-calls"), QByteArray("call\n"));
    // The services stop before the message; then the reboot.
    QCOMPARE(bench.host.steps, (QStringList{"prepare", "message"}));
    QCOMPARE(bench.host.titles, QStringList{"Reboot"});
    QCOMPARE(bench.host.texts, QStringList{"Rebooting into Maintenance"});
    QCOMPARE(bench.callsOf("sudo"), QStringList{"/sbin/reboot"});
}

void TestPowerOperations::failedEnvironmentUpdateChangesNothing()
{
    Bench bench;
    bench.root.addFakeProgram("fw_setenv", 1);
    bench.root.addFakeProgram("sudo");
    LogCapture log;
    bench.bridge->rebootMaintWithTests("keys");
    QCOMPARE(bench.host.steps, QStringList());
    QVERIFY(log.messagesAt(qlog::fatal)
                .contains("Failed to set u-boot environment for maintenance reboot; aborting reboot"));
    // A detached program would leave no event to wait for: its call file
    // is looked at after the time the fake takes to write one.
    QTest::qWait(200);
    QCOMPARE(bench.root.fakeCalls("sudo"), QStringList());
}

void TestPowerOperations::kerlindService()
{
    Bench bench;
    bench.root.addFakeScript("systemctl", "[ \"$1\" = stop ] && exit 3\nexit 0\n");
    LogCapture log;
    QVERIFY(!bench.bridge->stopKerlind());
    QCOMPARE(log.messagesAt(qlog::error).last(), QString("Failed to stop kerlind (state 3, exit code 3)"));
    // Started is enough: whether the service then runs is not waited for.
    QVERIFY(bench.bridge->startKerlind());
    bench.root.addFakeProgram("systemctl");
    QVERIFY(bench.bridge->stopKerlind());
}

QTEST_MAIN(TestPowerOperations)
#include "tst_poweroperations.moc"

void TestPowerOperations::restartAfterThePowerOffHasBegunIsDropped_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QStringList>("sudo"); // the calls of each fake
    QTest::addColumn<QStringList>("systemctl");
    // A restore ends with its restart; the power button held over it can
    // have begun the power-off before that, or not yet.
    QTest::newRow("restart, then power off")
        << "restart"
        << "shutdown" << QStringList{"/sbin/poweroff"} << QStringList{"restart quellmar"};
    QTest::newRow("power off, then restart") << "shutdown"
                                             << "restart" << QStringList{"/sbin/poweroff"} << QStringList();
    QTest::newRow("reboot, then restart") << "reboot"
                                          << "restart" << QStringList{"/sbin/reboot"} << QStringList();
}

void TestPowerOperations::restartAfterThePowerOffHasBegunIsDropped()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QStringList, sudo);
    QFETCH(QStringList, systemctl);
    Bench bench;
    bench.root.addFakeProgram("sudo");
    bench.root.addFakeProgram("systemctl");
    LogCapture log;
    for (const QString& operation : {first, second}) {
        if (operation == "shutdown")
            bench.bridge->shutdown(QString(), QString());
        else if (operation == "reboot")
            bench.bridge->reboot(QString(), QString());
        else
            bench.bridge->restartQuellmar(QString(), QString());
    }
    // Every command the bridge started has ended: each fake's calls are
    // all written.
    QVERIFY(QTest::qWaitFor([&] { return bench.bridge->findChildren<QProcess*>().isEmpty(); }, 10000));
    QCOMPARE(bench.root.fakeCalls("sudo"), sudo);
    QCOMPARE(bench.root.fakeCalls("systemctl"), systemctl);
    const QString dropped = QStringLiteral("The unit is powering off: quellmar is not restarted");
    if (systemctl.isEmpty()) {
        // The power-off's message stays; nothing is stopped again.
        QCOMPARE(bench.host.steps, (QStringList{"message", "prepare"}));
        QCOMPARE(log.messagesAt(qlog::warning), QStringList{dropped});
    } else {
        QCOMPARE(bench.host.steps, (QStringList{"message", "prepare", "message", "prepare"}));
        QVERIFY(!log.mentions(dropped));
    }
    QCOMPARE(log.messagesAt(qlog::error), QStringList());
}
