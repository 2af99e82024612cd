// pexor run as a program on the simulated board: the command line, the
// read, write and modify commands, and the key reader under a terminal.
#include "TestRoot.h"

#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

namespace {

using Run = ProgramRun;

// Runs with the simulated board switched on (the `true`). sizeRequestOrMappingFailure calls
// runProgram itself because it needs that flag off.
Run runPexor(const TestRoot& root, const QStringList& args)
{
    return root.runProgram(PEXOR_BINARY, args, true, 20000);
}

// pexor on a pseudo-terminal: keys are typed one by one, the output is
// collected until the program ends.
struct PtyRun {
    // -2 means no exit status was collected: the terminal or the fork failed, or the program had
    // to be killed. -3 stands for an end by signal; other values are the program's own exit code.
    int exitCode = -2;
    QByteArray out;
    bool terminalRestored = false;
};

// Forks pexor onto the slave side, waits for its key help, types the keys through the master and
// collects the output until the child is reaped. One timer covers the whole run: up to 10 s for
// the key help, and the wait for the end stops at 15 s from the start.
PtyRun runOnTerminal(const TestRoot& root, const QStringList& args, const QByteArray& keys)
{
    PtyRun result;
    int master = -1;
    // The terminal's modes are read before pexor exists: read after the
    // fork, they may already be pexor's own (no echo, no line editing).
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return result;
    struct termios before { };
    tcgetattr(slave, &before);
    const pid_t pid = fork();
    if (pid < 0) {
        close(slave);
        close(master);
        return result;
    }
    if (pid == 0) {
        close(master);
        // Starts a new session with the slave as controlling terminal and as standard input,
        // output and error. Without a controlling terminal, a typed Ctrl-C would raise no signal
        // in pexor.
        if (login_tty(slave) != 0)
            _exit(126);
        // Set after the fork, so the test process keeps its own environment.
        setenv("QUELLMAR_ROOT", root.path().toLocal8Bit().constData(), 1);
        setenv("QUELLMAR_BOARD", "sim", 1);
        // Owns the bytes that argv points into, so it has to be complete before the pointers are
        // taken and must live until execv.
        std::vector<QByteArray> storage;
        storage.push_back(PEXOR_BINARY);
        for (const QString& a : args)
            storage.push_back(a.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& s : storage)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        // execv returns only on failure; 127 then tells a program that could not be started from
        // pexor's own codes 0, 1 and 255.
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The child holds its own copies. An open slave here would keep the terminal from hanging up
    // when pexor ends.
    close(slave);
    QElapsedTimer timer;
    timer.start();
    // Collects output for about waitMs, in polls of at most 20 ms, and returns early when a read
    // brings nothing. Besides gathering text it serves as the pause between keys, and it keeps
    // pexor from blocking on a full terminal buffer.
    auto drain = [&](int waitMs) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < waitMs) {
            char buf[512];
            struct pollfd fd {
                master, POLLIN, 0
            };
            // Reading only after POLLIN keeps read() from blocking past waitMs.
            if (poll(&fd, 1, 20) > 0 && (fd.revents & POLLIN)) {
                const ssize_t n = read(master, buf, sizeof buf);
                if (n > 0)
                    result.out.append(buf, int(n));
                else
                    return;
            }
        }
    };
    // Wait for the key lines before typing.
    while (timer.elapsed() < 10000 && !result.out.contains("q: quite and restore values"))
        drain(50);
    // One key at a time with 150 ms between them, so pexor can act on a key and redraw before the
    // next arrives.
    for (char key : keys) {
        if (write(master, &key, 1) != 1)
            break;
        drain(150);
    }
    int status = 0;
    while (timer.elapsed() < 15000) {
        drain(50);
        // WNOHANG lets the loop go on draining while pexor still runs. The drain after a
        // successful wait picks up what was written just before the exit.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            drain(50);
            result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -3;
            break;
        }
    }
    // Still running at the deadline: kill and reap it so no process is left behind. exitCode stays
    // -2, which fails the caller's comparison.
    if (result.exitCode == -2) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    struct termios after { };
    // The slave is closed here, so the modes are read through the master, which on Linux reports
    // those of the same terminal. That has to happen before the master is closed.
    tcgetattr(master, &after);
    // Only line editing and echo are compared; a change to other modes goes unnoticed.
    result.terminalRestored = (after.c_lflag & (ICANON | ECHO)) == (before.c_lflag & (ICANON | ECHO));
    close(master);
    return result;
}

// Reads one word in a fresh pexor run and returns the value column: "0x100: 0x00000005" gives
// "0x00000005". A run that prints nothing gives an empty array, so a failed read shows up as a
// mismatch.
QByteArray word(const TestRoot& root, const QString& device, const QString& addr)
{
    const Run run = runPexor(root, {"-r" + device, addr});
    return run.out.trimmed().split(' ').value(1);
}

} // namespace

// Each test, and each data row, makes its own TestRoot, so registers start at zero. Within one
// root the values outlive a pexor run, which lets one run check what another wrote.
class TestPexor : public QObject {
    Q_OBJECT

private slots:
    void commandLine_data();
    void commandLine();
    void writeThenRead();
    void readRangeAndAlignment();
    void writeOutsideWindowWritesNothing();
    void sizeRequestOrMappingFailure();
    void modifyWithoutTerminalFailsCleanly();
    void modifyKeys_data();
    void modifyKeys();
    void numberParsing();
    void ctrlCRestoresTerminal();
};

void TestPexor::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<bool>("help");
    // The rows expect 255 with the help text for wrong usage, 0 for a request for help, and 1
    // without help for an option the parser does not know.
    QTest::newRow("nothing") << QStringList() << 255 << QByteArray("Missing option!") << true;
    QTest::newRow("no device") << QStringList{"-r", "0x10"} << 255 << QByteArray("Missing device!") << true;
    QTest::newRow("two commands") << QStringList{"-r", "-w", "-v", "0x10"} << 255
                                  << QByteArray("Multiple options specified!") << true;
    QTest::newRow("two devices") << QStringList{"-r", "-z", "-v", "0x10"} << 255
                                 << QByteArray("Multiple devices specified!") << true;
    QTest::newRow("help wins") << QStringList{"-h", "-rv", "0x10"} << 0 << QByteArray() << true;
    QTest::newRow("read: three args") << QStringList{"-rv", "1", "2", "3"} << 255
                                      << QByteArray("Invalid number of arguments 3") << true;
    QTest::newRow("read: bad addr") << QStringList{"-rv", "zz"} << 255 << QByteArray("Invalid argument for addr 'zz'")
                                    << true;
    // The leading "]: " pins the message to the end of a bracketed prefix, which the read and
    // modify rows do not ask for.
    QTest::newRow("write: addr only") << QStringList{"-wv", "0x100"} << 255
                                      << QByteArray("]: Invalid number of arguments 1") << true;
    QTest::newRow("write: bad data") << QStringList{"-wv", "0x100", "1", "x"} << 255 << QByteArray("]: Invalid data x")
                                     << true;
    QTest::newRow("modify: bad bits") << QStringList{"-mv", "0x100", "1", "0xG"} << 255
                                      << QByteArray("Invalid argument for bits '0xG'") << true;
    QTest::newRow("modify: bad step") << QStringList{"-mv", "0x100", "s"} << 255
                                      << QByteArray("Invalid argument for step 's'") << true;
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 1 << QByteArray("Unknown option") << false;
}

void TestPexor::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, err);
    QFETCH(bool, help);
    TestRoot root;
    const Run run = runPexor(root, args);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(err), run.err.constData());
    if (!err.isEmpty() && exitCode == 255) {
        // Usage errors are printed in red, then the colour is reset and the rest of the line
        // erased. The unknown option ends with 1 and is left out of this check.
        QVERIFY(run.err.startsWith("\x1B[31m"));
        QVERIFY(run.err.contains("\x1B[0m\x1B[0K\n"));
    }
    if (help) {
        QVERIFY(run.out.contains("Access PL memory"));
        QVERIFY(run.out.contains("arg1 arg2 ..."));
        QVERIFY(!run.out.contains("Arguments:"));
        const int read = run.out.indexOf("Arguments for read: pexor -r<z|v|f> addr [cnt]");
        const int write = run.out.indexOf("Arguments for write: pexor -w<z|v|f> addr value [value1 [value2 ...]]");
        const int modify = run.out.indexOf("Arguments for modify: pexor -m<z|v|f> addr step [bits]");
        // indexOf gives -1 for a missing text, so this chain proves that all three sections are
        // present as well as in order.
        QVERIFY(read > 0 && write > read && modify > write);
        // Argument rows line up with the option table's description column.
        const QList<QByteArray> lines = run.out.split('\n');
        int helpColumn = -1;
        int addrColumn = -1;
        for (const QByteArray& line : lines) {
            if (line.contains("--help") && helpColumn < 0)
                helpColumn = line.indexOf("Displays");
            if (line.contains("The memory address with the PL IP") && addrColumn < 0)
                addrColumn = line.indexOf("The memory");
        }
        // Needed before the comparison: if neither text were found, both columns would be -1 and
        // compare equal.
        QVERIFY(helpColumn > 0);
        QCOMPARE(addrColumn, helpColumn);
    }
}

void TestPexor::writeThenRead()
{
    TestRoot root;
    Run run = runPexor(root, {"-wv", "0x100", "1", "2", "3"});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.isEmpty());
    run = runPexor(root, {"-rv", "0x100", "4"});
    QCOMPARE(run.exitCode, 0);
    // Values are padded to eight digits, addresses are not. The fourth word was never written and
    // reads as zero.
    QCOMPARE(run.out, QByteArray("0x100: 0x00000001\n0x104: 0x00000002\n0x108: 0x00000003\n0x10C: 0x00000000\n"));
    // The frame-buffer compositor's window is a device of its own.
    QCOMPARE(runPexor(root, {"-rf", "0x100"}).out, QByteArray("0x100: 0x00000000\n"));
    // Long options and decimal numbers: 420 is 0x1A4 and 171 is 0xAB. Reading back with -rf shows
    // that --yselt and -f name the same device.
    run = runPexor(root, {"--write", "--yselt", "420", "171"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(runPexor(root, {"-rf", "420"}).out, QByteArray("0x1A4: 0x000000AB\n"));
}

void TestPexor::readRangeAndAlignment()
{
    TestRoot root;
    QCOMPARE(runPexor(root, {"-wv", "0x100", "0x11", "0x22"}).exitCode, 0);
    // An unaligned address prints itself and reads the word containing it.
    QCOMPARE(runPexor(root, {"-rv", "0x102", "2"}).out, QByteArray("0x102: 0x00000011\n0x106: 0x00000022\n"));
    QCOMPARE(runPexor(root, {"-rv", "0x13"}).out, QByteArray("0x13: 0x00000000\n"));
    Run zero = runPexor(root, {"-rv", "0x100", "0"});
    QCOMPARE(zero.exitCode, 0);
    QVERIFY(zero.out.isEmpty());
    // The last word of the 64 KiB window, and one past it.
    QCOMPARE(runPexor(root, {"-rv", "0xFFFC"}).exitCode, 0);
    const Run past = runPexor(root, {"-rv", "0x10000"});
    QCOMPARE(past.exitCode, 1);
    QVERIFY2(past.err.contains("Failed to get pointer for 0x00010000..0x00010004 out of range 0x00000000..0x0000FFFF"),
             past.err.constData());
    QVERIFY(past.err.contains("Failed to get IP pointer"));
    // The first word is inside the window, the second would start at 0x10000; the whole read is
    // refused.
    QCOMPARE(runPexor(root, {"-rv", "0xFFFC", "2"}).exitCode, 1);
    // The end, 0xFFFFFFFC plus 4 * 0x7FFFFFFF bytes, does not fit in 32 bits. It must be refused,
    // not wrapped round to an address inside the window.
    QCOMPARE(runPexor(root, {"-rv", "0xFFFFFFFC", "0x7FFFFFFF"}).exitCode, 1);
}

void TestPexor::writeOutsideWindowWritesNothing()
{
    TestRoot root;
    // Words at 0xFFF8 and 0xFFFC would fit, the third at 0x10000 does not. Both must still read
    // zero afterwards, so the full range has to be checked before the first store.
    const Run run = runPexor(root, {"-wv", "0xFFF8", "1", "2", "3"});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(word(root, "v", "0xFFF8"), QByteArray("0x00000000"));
    QCOMPARE(word(root, "v", "0xFFFC"), QByteArray("0x00000000"));
}

void TestPexor::sizeRequestOrMappingFailure()
{
    TestRoot root;
    // Without the simulated board the nodes do not exist.
    Run run = root.runProgram(PEXOR_BINARY, {"-rv", "0"}, false, 20000);
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.err.contains("]: Failed to open /dev/qyr_video"));
    QVERIFY(run.err.contains("]: Failed to map ip memory"));

    // A plain file in place of the node answers no size request.
    root.writeFile("/dev/qyr_video", QByteArray(64, '\0'));
    // The board stays off here too, so pexor opens the plain file; the open now succeeds and the
    // size request is what fails.
    run = root.runProgram(PEXOR_BINARY, {"-rv", "0"}, false, 20000);
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.err.contains("Failed to fetch IP memory size!"));
}

void TestPexor::modifyWithoutTerminalFailsCleanly()
{
    TestRoot root;
    QCOMPARE(runPexor(root, {"-wv", "0x100", "5"}).exitCode, 0);
    QElapsedTimer timer;
    timer.start();
    const Run run = runPexor(root, {"-mv", "0x100"});
    QCOMPARE(run.exitCode, 1);
    // Without a terminal pexor has to give up at once instead of waiting for keys that cannot
    // come.
    QVERIFY(timer.elapsed() < 10000);
    QVERIFY(run.err.contains("Standard input is not a terminal"));
    QCOMPARE(word(root, "v", "0x100"), QByteArray("0x00000005"));
}

void TestPexor::modifyKeys_data()
{
    QTest::addColumn<QStringList>("writes"); // pexor -wv arguments before the run
    QTest::addColumn<QStringList>("args"); // modify arguments
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QStringList>("expected"); // addr=value after the run
    // Key e ends the run and keeps the new value, while q and Q put the old one back.
    QTest::newRow("whole word wraps up") << QStringList{"0x100", "0xFFFFFFFF"} << QStringList{"0x100"}
                                         << QByteArray("+e")
                                         << QByteArray("Modify memory location: 0x100 +/-0x00000001")
                                         << QStringList{"0x100=0x00000000"};
    QTest::newRow("and back down") << QStringList{"0x100", "0"} << QStringList{"0x100"} << QByteArray("-E")
                                   << QByteArray("+/-0x00000001") << QStringList{"0x100=0xFFFFFFFF"};
    // Both addresses travel in one argument, separated by a space. The step counts from the mask's
    // lowest bit, so 1 becomes 0x10. In 0xF5 the field F wraps to 0 and the 5 outside the mask
    // stays, giving 0x05; the untouched second word goes from 0 to 0x10.
    QTest::newRow("field wraps, two words")
        << QStringList{"0x100", "0x123456F5"} << QStringList{"0x100 0x104", "1", "0xF0"} << QByteArray("+e")
        << QByteArray("Modify memory locations: 0x100, 0x104 bits 0x000000F0 +/-0x00000010")
        << QStringList{"0x100=0x12345605", "0x104=0x00000010"};
    QTest::newRow("plus then minus") << QStringList{"0x100", "0xF5"} << QStringList{"0x100", "1", "0xF0"}
                                     << QByteArray("+-e") << QByteArray("bits 0x000000F0")
                                     << QStringList{"0x100=0x000000F5"};
    // The mask's lowest bit is 2, so step 2 adds 4: 0x6 + 0x4 = 0xA, and masked with 0x6 that
    // leaves 0x2.
    QTest::newRow("step in units of the mask")
        << QStringList{"0x100", "0x6"} << QStringList{"0x100", "2", "0x6"} << QByteArray("+e")
        << QByteArray("+/-0x00000004") << QStringList{"0x100=0x00000002"};
    // With no bits selected the step is shown as zero, and two increments leave the word alone.
    QTest::newRow("mask of zero") << QStringList{"0x100", "0x77"} << QStringList{"0x100", "1", "0"} << QByteArray("++e")
                                  << QByteArray("+/-0x00000000") << QStringList{"0x100=0x00000077"};
    // x has no function and must be ignored. After three increments q brings back both words, each
    // to its own old value.
    QTest::newRow("q restores") << QStringList{"0x100", "0xA0", "0xB0"} << QStringList{"0x100 0x104"}
                                << QByteArray("+++xq") << QByteArray("s: 0x100, 0x104")
                                << QStringList{"0x100=0x000000A0", "0x104=0x000000B0"};
    QTest::newRow("Q restores") << QStringList{"0x100", "0xA0"} << QStringList{"0x100"} << QByteArray("+Q")
                                << QByteArray(": 0x100") << QStringList{"0x100=0x000000A0"};
}

void TestPexor::modifyKeys()
{
    QFETCH(QStringList, writes);
    QFETCH(QStringList, args);
    QFETCH(QByteArray, keys);
    QFETCH(QByteArray, header);
    QFETCH(QStringList, expected);
    TestRoot root;
    QCOMPARE(runPexor(root, QStringList{"-wv"} + writes).exitCode, 0);
    // Returns after pexor has ended, so the word() reads below see the final register state, not
    // one in the middle of the key sequence.
    const PtyRun run = runOnTerminal(root, QStringList{"-mv"} + args, keys);
    QVERIFY2(run.out.contains(header), run.out.constData());
    QVERIFY(run.out.contains("   +: increment"));
    QVERIFY(run.out.contains("   q: quite and restore values"));
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.terminalRestored);
    // Erases to the end of the line and then of the screen; expected once a step key has been
    // typed.
    if (keys.contains('+') || keys.contains('-'))
        QVERIFY(run.out.contains("\x1B[0K\x1B[0J"));
    for (const QString& e : expected) {
        const QStringList pair = e.split('=');
        QCOMPARE(word(root, "v", pair.at(0)), pair.at(1).toLatin1());
    }
}

void TestPexor::numberParsing()
{
    TestRoot root;
    QCOMPARE(runPexor(root, {"-wv", "0x1f", "7"}).exitCode, 0);
    // Decimal 31 reaches the word written through 0x1f, and the address is printed in upper-case
    // hex whichever way it was typed.
    QCOMPARE(runPexor(root, {"-rv", "31"}).out, QByteArray("0x31: 0x00000007\n").replace("0x31", "0x1F"));
    // Refused as usage errors: an upper-case prefix, hex digits without a prefix, a prefix without
    // digits, a leading space, a value one past 32 bits, and a trailing letter.
    for (const char* bad : {"0X1F", "1f", "0x", "", " 5", "0x100000000", "12h"})
        QCOMPARE(runPexor(root, {"-rv", bad}).exitCode, 255);
    // A leading "-" reads as an option, which the parser itself refuses.
    QCOMPARE(runPexor(root, {"-rv", "-1"}).exitCode, 1);
    // The count is signed: a negative count prints nothing.
    const Run negative = runPexor(root, {"-rv", "0x1f", "--", "-3"});
    // The "--" ends the options, so -3 arrives as the count instead of being refused like -1
    // above.
    QCOMPARE(negative.exitCode, 0);
    QVERIFY(negative.out.isEmpty());
    // This is 0xFFFFFFFC, which still fits 32 bits, hence the range failure's 1 and not the usage
    // error's 255.
    QCOMPARE(runPexor(root, {"-rv", "4294967292"}).exitCode, 1); // parses, but lies outside
}

void TestPexor::ctrlCRestoresTerminal()
{
    TestRoot root;
    QCOMPARE(runPexor(root, {"-wv", "0x100", "9"}).exitCode, 0);
    // Ctrl-C on the terminal interrupts the program in raw mode.
    const PtyRun run = runOnTerminal(root, {"-mv", "0x100"}, QByteArray("+\x03"));
    QVERIFY(run.out.contains("Modify memory location"));
    QCOMPARE(run.exitCode, -3); // ended by the signal
    QVERIFY(run.terminalRestored);
    // The increment from 9 to 0xA stays: an interrupt puts the terminal back but, unlike q, not
    // the register.
    QCOMPARE(word(root, "v", "0x100"), QByteArray("0x0000000A"));
}

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestPexor)
#include "tst_pexor.moc"
