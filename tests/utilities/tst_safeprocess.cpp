// The outside program runner against real short programs: exit codes,
// output hand-back, time-outs, missing programs, crashes, stop() and the
// output logging of the object form.
#include "LogCapture.h"
#include "TestRoot.h"

#include "core/Log.h"
#include "utilities/SafeProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace {

// Signal 0 sends nothing and only checks whether the pid can be signalled. A failure other than
// ESRCH, such as EPERM, still means that a process has this number. A zombie counts as existing
// too, so a false result proves that the process was reaped and not merely killed.
bool processExists(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// Running and not a zombie that nobody has reaped yet.
bool processRuns(pid_t pid)
{
    // The stat line reads like "42 (sleep) S 1 ...". The name in parentheses may itself hold
    // blanks and parentheses, so the search takes the last ')'. Here it is at index 9, and the
    // state letter follows two places later at 11. A file that cannot be opened or reads as empty
    // (end is -1) counts as not running.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const int end = text.lastIndexOf(')');
    return end > 0 && text.mid(end + 2, 1) != "Z";
}

// Names the environment variable by which the test executable, started a second time by the test,
// learns in main() that it is to play the starter. Its value "1" asks for the program to be killed
// with the starter, "0" does not.
const char* const c_StarterChild = "SAFEPROCESS_STARTER_CHILD";

// The child of programEndsWithItsStarterOnlyWhenAsked: starts "sleep 30",
// prints its pid and ends at once, without the destructors that would stop
// the program.
int runStarterChild(bool killedWithStarter)
{
    SafeProcess process;
    process.setKilledWithStarter(killedWithStarter);
    process.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    // The exit code 2 reaches the test as a failed comparison with 0, so a program that did not
    // start is not mistaken for one that ended early.
    if (!process.waitForStarted(10000))
        ::_exit(2);
    std::printf("%lld\n", process.processId());
    // _exit() does not flush stdio, and stdout is a pipe here and therefore buffered. Without this
    // flush the pid would never reach the test.
    std::fflush(stdout);
    ::_exit(0);
}

} // namespace

// Qt Test runs the private slots one by one. A slot whose name ends in _data is not a test: it
// fills the table for the slot of the same name without the suffix, which then runs once for each
// row and gets its columns by name through QFETCH.
class TestSafeProcess : public QObject {
    Q_OBJECT

private slots:
    void exitCodes_data();
    void exitCodes();
    void absoluteProgramLivesBelowRoot();
    void standardInputReadsAsEmpty();
    void outputWithNulBytesIsReturnedWhole();
    void timeOutKillsAndReaps_data();
    void timeOutKillsAndReaps();
    void noTimeOutWaitsForTheEnd();
    void boundedOutput_data();
    void boundedOutput();
    void programThatCannotStart_data();
    void programThatCannotStart();
    void crashByASignal();
    void stop_data();
    void stop();
    void stopWhenNotRunningChangesNothing();
    void logsOutputLinesAndEnd();
    void logsCrashedEnd();
    void detachedStartIsNotWaitedForAndIsReaped();
    void programEndsWithItsStarterOnlyWhenAsked_data();
    void programEndsWithItsStarterOnlyWhenAsked();
};

void TestSafeProcess::exitCodes_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("expectedExitCode");
    QTest::addColumn<bool>("suppress");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("errorLine"); // empty: nothing logged

    // Both streams are written without a line break, so the captured buffers must equal "out" and
    // "err" to the byte.
    const QStringList exit0{"-c", "printf out; printf err >&2; exit 0"};
    const QStringList exit1{"-c", "printf out; printf err >&2; exit 1"};
    const QStringList exit3{"-c", "printf out; printf err >&2; exit 3"};

    QTest::newRow("expected 0") << "sh" << exit0 << 0 << false << int(SafeProcess::SuccessfulExit) << 0 << "";
    QTest::newRow("unexpected 1 logged with its arguments")
        << "sh" << exit1 << 0 << false << int(SafeProcess::ErrorExit) << 1
        << "Execution of 'sh -c printf out; printf err >&2; exit 1' has failed with 1";
    QTest::newRow("unexpected 1 suppressed") << "sh" << exit1 << 0 << true << int(SafeProcess::ErrorExit) << 1 << "";
    // Success is measured against the expected code and not against 0: code 3 with 3 expected is a
    // SuccessfulExit, while code 0 with 3 expected, in the next row, is an ErrorExit.
    QTest::newRow("expected 3") << "sh" << exit3 << 3 << false << int(SafeProcess::SuccessfulExit) << 3 << "";
    QTest::newRow("0 when 3 is expected")
        << "sh" << exit0 << 3 << false << int(SafeProcess::ErrorExit) << 0
        << "Execution of 'sh -c printf out; printf err >&2; exit 0' has failed with 0";
    // The fake program lies first on PATH; no arguments, no blank after it.
    QTest::newRow("no arguments") << "quellmar-fake-fail" << QStringList() << 0 << false << int(SafeProcess::ErrorExit)
                                  << 1 << "Execution of 'quellmar-fake-fail' has failed with 1";
}

void TestSafeProcess::exitCodes()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, expectedExitCode);
    QFETCH(bool, suppress);
    QFETCH(int, state);
    QFETCH(int, exitCode);
    QFETCH(QString, errorLine);

    TestRoot root;
    QVERIFY(root.isValid());
    // Made for the row "no arguments"; the other rows run the real sh.
    root.addFakeProgram("quellmar-fake-fail", 1, "ignored");
    LogCapture log;

    // The buffers start with marker texts, so that the checks below can tell an untouched buffer
    // from one that was emptied.
    QByteArray out("kept out");
    QByteArray err("kept err");
    const SafeProcess::ExecutionResult result =
        SafeProcess::execute(program, arguments, &out, &err, 10000, expectedExitCode, suppress);

    QCOMPARE(int(result.state), state);
    QCOMPARE(result.exitCode, exitCode);
    // Output is handed back only for a SuccessfulExit. In the row "0 when 3 is expected" the shell
    // did write "out" and "err", yet both buffers must still hold their markers.
    if (state == SafeProcess::SuccessfulExit) {
        QCOMPARE(out, QByteArray("out"));
        QCOMPARE(err, QByteArray("err"));
    } else {
        QCOMPARE(out, QByteArray("kept out"));
        QCOMPARE(err, QByteArray("kept err"));
    }
    // The whole list is compared, so a second error line for the same failure would fail the test
    // as well.
    const QStringList errors = log.messagesAt(qlog::error);
    if (errorLine.isEmpty())
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(" | ")));
    else
        QCOMPARE(errors, QStringList{errorLine});
}

void TestSafeProcess::absoluteProgramLivesBelowRoot()
{
    TestRoot root;
    QVERIFY(root.isValid());
    // The script prints "0x0" followed by the number of its arguments. The call below passes four,
    // which gives "0x04"; this shows both that the file below the root was run and that the
    // arguments arrived separately.
    const QString tool = root.writeFile("/usr/sbin/i2cget", "#!/bin/sh\necho \"0x0$#\"\n");
    // The script must have its execute bit, or the start would be refused as in the row "not
    // executable" of programThatCannotStart.
    QVERIFY(QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    QByteArray out;
    const SafeProcess::ExecutionResult result =
        SafeProcess::execute("/usr/sbin/i2cget", {"-y", "0", "0x6a", "0x09"}, &out, nullptr, 10000, 0, false);
    QCOMPARE(result.state, SafeProcess::SuccessfulExit);
    // The line break of echo is part of the expected bytes: output is returned untrimmed.
    QCOMPARE(out, QByteArray("0x04\n"));
}

// Started detached, the program runs on while the caller goes on (it waits
// here on a pipe the test opens), and once it ends nothing of it is left: no
// process waiting to be reaped. A program that is not there is refused.
void TestSafeProcess::detachedStartIsNotWaitedForAndIsReaped()
{
    TestRoot root;
    QVERIFY(root.isValid());
    // Opening a FIFO for reading blocks until someone opens it for writing. The program therefore
    // hangs in its "read line" until the test opens the gate, which gives the checks on its /proc
    // entry a process that is sure to be alive.
    const QString gate = root.file("/tmp/gate");
    QVERIFY(QDir().mkpath(root.file("/tmp")));
    QVERIFY(::mkfifo(QFile::encodeName(gate).constData(), 0600) == 0);
    // With the gate as $1 and "-f" as $2, the line "go" read from the gate becomes "go -f" in the
    // file gate.done.
    const QString tool =
        root.writeFile("/usr/bin/beep", "#!/bin/sh\nread line < \"$1\"\necho \"$line $2\" > \"$1.done\"\n");
    QVERIFY(QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    // Started from a thread that blocks a signal and an application that
    // ignores one, it blocks and ignores none.
    sigset_t usr1;
    // Keeps the thread's mask as it was, to be put back right after the start.
    sigset_t before;
    ::sigemptyset(&usr1);
    ::sigaddset(&usr1, SIGUSR1);
    // A blocked signal and an ignored one both survive fork and exec. SIGUSR1 blocked here and
    // SIGHUP ignored below would show in the program's /proc status if the start did not reset
    // them.
    QVERIFY(::pthread_sigmask(SIG_BLOCK, &usr1, &before) == 0);
    struct sigaction ignore { };
    struct sigaction hup { };
    ignore.sa_handler = SIG_IGN;
    QVERIFY(::sigaction(SIGHUP, &ignore, &hup) == 0);
    qint64 pid = 0;
    const bool started = SafeProcess::startDetachedSafely("/usr/bin/beep", {gate, "-f"}, &pid);
    ::sigaction(SIGHUP, &hup, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    // Checked only after the mask and the SIGHUP handling are restored: a failing QVERIFY returns
    // from the function at once and would otherwise leave both changed for the tests that follow.
    QVERIFY(started);
    QVERIFY(pid > 0);
    // A check that fails before the gate opens leaves no program waiting.
    struct Stray {
        qint64 pid;
        ~Stray()
        {
            // The check matters because kill() with pid 0 signals the caller's whole process
            // group, the test itself included. Setting pid to 0 thus disarms the guard.
            if (pid > 0)
                ::kill(pid_t(pid), SIGKILL);
        }
    } stray{pid};
    const QString proc = QStringLiteral("/proc/%1").arg(pid);
    // The program cannot have ended yet, since nobody has opened the gate. A start that waited for
    // its end would not have come back to this line.
    QVERIFY(QFile::exists(proc));
    QFile status(proc + "/status");
    QVERIFY(status.open(QIODevice::ReadOnly));
    const QByteArray lines = status.readAll();
    QVERIFY2(lines.contains("SigBlk:\t0000000000000000"), lines.constData());
    // Unlike the blocked mask, which must be all zeros, the ignored mask is only tested for
    // SIGHUP, so its number has to be parsed.
    const int ignored = lines.indexOf("SigIgn:\t");
    QVERIFY(ignored >= 0);
    bool read = false;
    // "SigIgn:\t" is 8 characters long and is followed by 16 hexadecimal digits. Signal n is bit n
    // - 1 of that number, so SIGHUP, signal 1, is bit 0.
    const qulonglong ignoredMask = lines.mid(ignored + 8, 16).toULongLong(&read, 16);
    QVERIFY(read);
    QVERIFY2(!(ignoredMask & (1ULL << (SIGHUP - 1))), lines.constData());
    int writer = -1;
    // A non-blocking open for writing fails with ENXIO until the program has the FIFO open for
    // reading, hence the retries. A blocking open would hang the test if the program never got
    // that far.
    QTRY_VERIFY_WITH_TIMEOUT((writer = ::open(QFile::encodeName(gate).constData(), O_WRONLY | O_NONBLOCK)) >= 0, 30000);
    QCOMPARE(::write(writer, "go\n", 3), ssize_t(3));
    ::close(writer);
    // Retried because the file may be missing or still empty while the shell is writing it.
    QTRY_COMPARE_WITH_TIMEOUT(root.readFile("/tmp/gate.done"), QByteArray("go -f\n"), 30000);
    // Reaped: no zombie stays behind.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(proc), 30000);
    // The pid is free once the process is reaped and may be given to another one, so the guard
    // must not signal it any more.
    stray.pid = 0;

    // One name is an absolute path and the next is looked up on PATH; both kinds must be refused
    // by the return value itself.
    QVERIFY(!SafeProcess::startDetachedSafely("/usr/bin/no-such-tool", {}));
    QVERIFY(!SafeProcess::startDetachedSafely("no-such-tool-on-path", {}));
}

void TestSafeProcess::standardInputReadsAsEmpty()
{
    TestRoot root;
    QVERIFY(root.isValid());
    root.addFakeProgram("quellmar-fake-reader", 0, "read");
    QByteArray out;
    QElapsedTimer clock;
    // One clock covers both runs, so the 5 s checked at the end is the limit for their sum.
    clock.start();
    // Both read their standard input; neither may wait for the 20 s limit.
    QCOMPARE(SafeProcess::execute("quellmar-fake-reader", {"a", "b"}, &out, nullptr, 20000, 0, false).state,
             SafeProcess::SuccessfulExit);
    QCOMPARE(out, QByteArray("read"));
    QCOMPARE(root.fakeCalls("quellmar-fake-reader"), QStringList{"a b"});
    QCOMPARE(SafeProcess::execute("cat", {}, &out, nullptr, 20000, 0, false).state, SafeProcess::SuccessfulExit);
    // The buffer still held "read" from the run before. A successful program that prints nothing
    // must replace it with an empty one.
    QCOMPARE(out, QByteArray());
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
}

void TestSafeProcess::outputWithNulBytesIsReturnedWhole()
{
    TestRoot root;
    QByteArray out;
    QByteArray err;
    const SafeProcess::ExecutionResult result =
        SafeProcess::execute("sh", {"-c", "printf 'a\\000b\\n'; printf 'e\\000f' >&2"}, &out, &err, 10000, 0, false);
    QCOMPARE(result.state, SafeProcess::SuccessfulExit);
    // The length is given because a QByteArray made from the literal alone would end at its first
    // NUL and hold just "a".
    QCOMPARE(out, QByteArray("a\0b\n", 4));
    QCOMPARE(err, QByteArray("e\0f", 3));
}

void TestSafeProcess::timeOutKillsAndReaps_data()
{
    QTest::addColumn<int>("timeoutMs");
    QTest::newRow("300 ms") << 300;
    // 0 is a real limit that has passed at once; waiting without a limit is asked for with -1, as
    // in noTimeOutWaitsForTheEnd.
    QTest::newRow("0 ms") << 0;
}

void TestSafeProcess::timeOutKillsAndReaps()
{
    QFETCH(int, timeoutMs);
    TestRoot root;
    QVERIFY(root.isValid());
    LogCapture log;
    const QString pidFile = root.path() + "/sleeper.pid";

    QByteArray out("kept");
    QElapsedTimer clock;
    clock.start();
    // exec keeps the pid: the recorded pid is the program that gets killed.
    const SafeProcess::ExecutionResult result = SafeProcess::execute(
        "sh", {"-c", "echo $$ > '" + pidFile + "'; printf partial; exec sleep 30"}, &out, nullptr, timeoutMs, 0, false);
    // Read before the checks, so that it measures the call alone. The 5 s allowed below is far
    // under the program's 30 s sleep, so a call that waited for the natural end fails.
    const qint64 elapsed = clock.elapsed();

    QCOMPARE(result.state, SafeProcess::TimedOutExit);
    QVERIFY2(elapsed < 5000, qPrintable(QString::number(elapsed)));
    // The text "partial" may have been written before the kill, but a run that timed out hands
    // nothing back.
    QCOMPARE(out, QByteArray("kept"));
    QCOMPARE(log.messagesAt(qlog::error), QStringList{"Execution of 'sh' has timed out and will be killed!"});

    // With a 0 ms limit the shell may not have written its pid yet (the
    // file may not exist, or exist still empty); when it did, the program
    // must be gone (killed and reaped, not left running).
    QFile f(pidFile);
    // A missing file and an empty one both become an empty array here, and trimmed() drops the
    // line break of echo.
    const QByteArray written = f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
    if (!written.isEmpty()) {
        // toInt() gives 0 for text that is no number. The check that follows keeps 0 away from
        // processExists(), where it would stand for the test's own process group and look alive.
        const pid_t pid = written.toInt();
        QVERIFY(pid > 0);
        QVERIFY2(!processExists(pid), "the timed-out program still runs");
    } else {
        // A missing pid is accepted only in the 0 ms row. In 300 ms the shell must have got as far
        // as writing it, or the test would have proved nothing about the kill.
        QCOMPARE(timeoutMs, 0);
    }
}

void TestSafeProcess::noTimeOutWaitsForTheEnd()
{
    TestRoot root;
    QByteArray out;
    // The -1 means no limit: the call returns when the program ends after about 0.4 s, with what
    // it printed after the sleep.
    const SafeProcess::ExecutionResult result =
        SafeProcess::execute("sh", {"-c", "sleep 0.4; printf done"}, &out, nullptr, -1, 0, false);
    QCOMPARE(result.state, SafeProcess::SuccessfulExit);
    QCOMPARE(out, QByteArray("done"));
}

// Output up to the bound comes back whole; one byte more, or a program that
// never stops writing, is killed at once rather than kept until the
// time-out.
void TestSafeProcess::boundedOutput_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("overflow");
    QTest::addColumn<int>("returned"); // bytes handed back

    // The bound passed by boundedOutput() is 1000 bytes, so 1000 is still a success and 1001 is
    // the smallest overflow.
    QTest::newRow("at the bound") << "head -c 1000 /dev/zero" << int(SafeProcess::SuccessfulExit) << false << 1000;
    QTest::newRow("one byte over") << "head -c 1001 /dev/zero" << int(SafeProcess::ErrorExit) << true << 0;
    // With exec the shell becomes "yes", so the process that gets killed is the writer itself and
    // not a shell in front of it.
    QTest::newRow("without end") << "exec yes" << int(SafeProcess::ErrorExit) << true << 0;
    // An ErrorExit has two causes, too much output or an unexpected exit code. This row shows that
    // the overflow flag stays false for the second.
    QTest::newRow("exit code") << "printf ok; exit 3" << int(SafeProcess::ErrorExit) << false << 0;
}

void TestSafeProcess::boundedOutput()
{
    QFETCH(QString, script);
    TestRoot root;
    LogCapture log;
    QByteArray out("before");
    // Starts as true, so that a run within the bound passes only if the call itself sets the flag
    // to false.
    bool overflowed = true;
    const SafeProcess::ExecutionResult result =
        SafeProcess::executeBounded("sh", {"-c", script}, &out, 1000, &overflowed, 60000, 0, false);
    QFETCH(int, state);
    // For "exec yes" this also shows what ended the program: the bound gives ErrorExit, while the
    // 60 s limit would have given TimedOutExit.
    QCOMPARE(int(result.state), state);
    QFETCH(bool, overflow);
    QCOMPARE(overflowed, overflow);
    QFETCH(int, returned);
    if (state == SafeProcess::SuccessfulExit)
        QCOMPARE(out.size(), returned);
    else
        QCOMPARE(out, QByteArray("before"));
    QCOMPARE(log.mentions("wrote more than 1000 bytes and was stopped"), overflow);
}

void TestSafeProcess::programThatCannotStart_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("errorLine");

    // Reported as missing, not as a time-out.
    QTest::newRow("not on PATH") << "quellmar-no-such-program" << int(SafeProcess::NotStarted)
                                 << "Cannot run 'quellmar-no-such-program': it is missing";
    QTest::newRow("absolute, missing below root") << "/usr/bin/quellmar-missing" << int(SafeProcess::NotStarted)
                                                  << "Cannot run '/usr/bin/quellmar-missing': it is missing";
    QTest::newRow("empty name") << "" << int(SafeProcess::NotStarted) << "Cannot run '': it is missing";
    // There but not executable.
    QTest::newRow("not executable") << "/etc/quellmar-data" << int(SafeProcess::NotStarted)
                                    << "Cannot run '/etc/quellmar-data': it is not executable";
}

void TestSafeProcess::programThatCannotStart()
{
    QFETCH(QString, program);
    QFETCH(int, state);
    QFETCH(QString, errorLine);
    TestRoot root;
    // Written without an execute bit, unlike the script in absoluteProgramLivesBelowRoot, whose
    // permissions are set separately.
    root.writeFile("/etc/quellmar-data", "not a program\n");
    LogCapture log;

    QByteArray out("kept");
    QElapsedTimer clock;
    clock.start();
    const SafeProcess::ExecutionResult result = SafeProcess::execute(program, {}, &out, nullptr, 20000, 0, false);

    QCOMPARE(int(result.state), state);
    // Reported at once, not after the 20 s limit.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(out, QByteArray("kept"));
    QCOMPARE(log.messagesAt(qlog::error), QStringList{errorLine});
}

void TestSafeProcess::crashByASignal()
{
    TestRoot root;
    LogCapture log;
    QByteArray out("kept");
    // $$ is the shell's own pid, so the shell kills itself after it has written "x". That output
    // is dropped like that of a failed run.
    const SafeProcess::ExecutionResult result =
        SafeProcess::execute("sh", {"-c", "printf x; kill -KILL $$"}, &out, nullptr, 10000, 0, true);
    QCOMPARE(result.state, SafeProcess::CrashExit);
    QCOMPARE(out, QByteArray("kept"));
    // The suppress flag covers only the exit-code line.
    QCOMPARE(log.messagesAt(qlog::error), QStringList{"'sh' has crashed!"});
}

void TestSafeProcess::stop_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("killIfNeeded");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("stillRunning");
    QTest::addColumn<QString>("errorLine");

    // A shell runs a trap only after its current foreground command has ended. The short sleeps
    // let it answer SIGTERM well within the 300 ms that stop() is given; one long sleep would hold
    // the trap back.
    const QString polls = "while :; do sleep 0.05; done";
    QTest::newRow("ends on SIGTERM") << "trap 'exit 7' TERM; echo up; " + polls << false << int(SafeProcess::NormalExit)
                                     << 7 << false << "";
    // No exit code exists for a program that did not end in time, so -1 is expected. Leaving it
    // running is what the caller asked for and logs no error.
    QTest::newRow("ignores SIGTERM, left running")
        << "trap '' TERM; echo up; " + polls << false << int(SafeProcess::TimedOutExit) << -1 << true << "";
    QTest::newRow("ignores SIGTERM, killed")
        << "trap '' TERM; echo up; " + polls << true << int(SafeProcess::TimedOutExit) << -1 << false
        << "gracefully terminating 'sh' failed and will be killed now!";
}

void TestSafeProcess::stop()
{
    QFETCH(QString, script);
    QFETCH(bool, killIfNeeded);
    QFETCH(int, state);
    QFETCH(int, exitCode);
    QFETCH(bool, stillRunning);
    QFETCH(QString, errorLine);
    TestRoot root;
    LogCapture log;

    SafeProcess process;
    process.start("sh", {"-c", script});
    QVERIFY(process.waitForStarted(5000));
    QCOMPARE(process.getExitResult().state, SafeProcess::Running);
    // The trap is set once the script has printed.
    QVERIFY(process.waitForReadyRead(5000));

    // Waits at most 300 ms for the program to end by itself; killIfNeeded decides what happens to
    // it after that.
    const SafeProcess::ExecutionResult result = process.stop(300, killIfNeeded);
    QCOMPARE(int(result.state), state);
    QCOMPARE(result.exitCode, exitCode);
    // A program killed by the stop is reaped (waited for: a loaded
    // machine's reaping takes its time); one the stop left running is
    // running still after the moment a reaping takes.
    const bool running =
        process.state() != QProcess::NotRunning && !process.waitForFinished(stillRunning ? 500 : 60000);
    QCOMPARE(running, stillRunning);
    if (errorLine.isEmpty())
        QVERIFY(log.messagesAt(qlog::error).isEmpty());
    else
        QCOMPARE(log.messagesAt(qlog::error), QStringList{errorLine});

    // Reached with a running program in the row "left running". It is killed here, so that it does
    // not outlive the test and its end gets reported.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        QVERIFY(process.waitForFinished(60000));
    }
    // A later end report overwrites the stop's TimedOutExit.
    QVERIFY(process.getExitResult().state == SafeProcess::NormalExit ||
            process.getExitResult().state == SafeProcess::CrashExit);
}

void TestSafeProcess::stopWhenNotRunningChangesNothing()
{
    TestRoot root;
    SafeProcess idle;
    // Nothing was started, so stop() must return the initial state, even though a kill is allowed.
    QCOMPARE(idle.stop(100, true).state, SafeProcess::NotStarted);
    QCOMPARE(idle.getExitResult().state, SafeProcess::NotStarted);

    SafeProcess ended;
    ended.start("sh", {"-c", "exit 5"});
    QVERIFY(ended.waitForFinished(60000));
    // The program has already ended by itself, so stop() must hand back the recorded result with
    // its code 5 and not a TimedOutExit or a crash.
    const SafeProcess::ExecutionResult result = ended.stop(100, true);
    QCOMPARE(result.state, SafeProcess::NormalExit);
    QCOMPARE(result.exitCode, 5);
}

void TestSafeProcess::logsOutputLinesAndEnd()
{
    TestRoot root;
    LogCapture log;
    SafeProcess process;
    process.logStdOutAndErr();
    process.logFinished();
    // Empty lines are skipped; a line is cut at the first NUL byte of its
    // chunk, so "hidden" never reaches the log.
    process.start("sh", {"-c", "printf 'one\\n\\ntwo\\000hidden\\n'; sleep 0.2; printf 'e1\\n' >&2; exit 4"});
    QVERIFY(process.waitForFinished(60000));

    // The lines of standard output and standard error come through separate channels; the sleep in
    // the script puts "e1" after "two" and so makes this order certain. The exit code 4 is logged
    // as a plain debug line, since this form is given no expected code to compare it with.
    QCOMPARE(log.messagesAt(qlog::debug), (QStringList{"one", "two", "e1", "sh finished: 4"}));
    QVERIFY(log.messagesAt(qlog::error).isEmpty());
    QCOMPARE(process.getExitResult().state, SafeProcess::NormalExit);
    QCOMPARE(process.getExitResult().exitCode, 4);
}

void TestSafeProcess::logsCrashedEnd()
{
    TestRoot root;
    LogCapture log;
    SafeProcess process;
    process.logFinished();
    process.start("sh", {"-c", "kill -KILL $$"});
    QVERIFY(process.waitForFinished(60000));
    // The end by a signal goes to the error level, where a normal end is a debug line. The wording
    // also differs from the one execute() logs in crashByASignal.
    QCOMPARE(log.messagesAt(qlog::error), QStringList{"sh crashed!"});
    QCOMPARE(process.getExitResult().state, SafeProcess::CrashExit);
}

void TestSafeProcess::programEndsWithItsStarterOnlyWhenAsked_data()
{
    QTest::addColumn<bool>("killedWithStarter");
    QTest::newRow("asked: it goes with the starter") << true;
    QTest::newRow("not asked: it outlives the starter") << false;
}

void TestSafeProcess::programEndsWithItsStarterOnlyWhenAsked()
{
    QFETCH(bool, killedWithStarter);
    QProcess starter;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variable is set only in the environment of the new process, so the test's own process
    // does not turn into a starter.
    env.insert(c_StarterChild, killedWithStarter ? "1" : "0");
    starter.setProcessEnvironment(env);
    // Runs this same executable again; main() sees the variable and goes to runStarterChild()
    // instead of the tests.
    starter.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(starter.waitForFinished(60000));
    QCOMPARE(starter.exitCode(), 0);
    // The starter prints a single line with the pid. Text that is no number becomes 0, which the
    // next check refuses before the pid reaches kill().
    const pid_t program = pid_t(starter.readAllStandardOutput().trimmed().toLongLong());
    QVERIFY(program > 0);
    if (killedWithStarter) {
        // Retried because the program's end follows the starter's with some delay. processRuns()
        // is used and not processExists(): the orphan is reaped by another process, and until then
        // a dead one may remain as a zombie.
        QTRY_VERIFY_WITH_TIMEOUT(!processRuns(program), 30000);
    } else {
        // Its starter is gone, so nothing else would stop this program before its 30 s are over;
        // it is killed right after the check.
        QVERIFY(processRuns(program));
        ::kill(program, SIGKILL);
    }
}

int main(int argc, char** argv)
{
    // Decided before any test object exists, so that the second process runs none of the tests.
    // runStarterChild() ends the process with _exit() and does not come back here.
    if (qEnvironmentVariableIsSet(c_StarterChild)) {
        QCoreApplication app(argc, argv);
        return runStarterChild(qEnvironmentVariable(c_StarterChild) == QLatin1String("1"));
    }
    // Every test function fails after 30 s instead of hanging the run.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "30000");
    // The application object has to exist before the tests run, as they use QProcess and
    // applicationFilePath().
    QCoreApplication app(argc, argv);
    TestSafeProcess test;
    // qExec() returns the number of failed tests, so the exit code is 0 only when none failed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_safeprocess.moc"
