// The signal bridge: real signals to this process, their timing on the GUI
// thread (the SIGTERM delay on virtual time), the registration with the
// simulated /dev/varnisk_pl, and the crash handler in a child process.
#include "LogCapture.h"
#include "TestRoot.h"
#include "WaitMarks.h"
#include "platform/DevicePaths.h"

#include "core/Log.h"
#include "core/LogSetup.h"
#include "sighandler/SigHandler.h"
#include "simboard/SimBoard.h"
#include "simboard/SimClock.h"
#include "simboard/VarniskBoard.h"
#include "simboard/VarniskPlDevice.h"
#include "utilities/LuaSandbox.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <chrono>
#include <csignal>
#include <lua.hpp>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace quellmar::sim;

namespace {

// Stands in for the main window: records when each shutdown runs, in ms
// of the virtual clock.
class ShutdownTarget : public QObject {
    Q_OBJECT
public:
    QList<qint64> calls;
    quellmar::sim::SimClock* clock = nullptr;
public slots:
    void shutdown() { calls << clock->nowNs() / 1000000; }
};

struct Bridge {
    explicit Bridge(bool withBoard = true)
        : clockScope(clock)
    {
        if (withBoard) {
            addVarniskDevices(board);
            board.install();
            board.prepareRoot();
        }
        qlog::init(qlog::c_MainInstance, qlog::verbose).setMaxSeverity(qlog::verbose);
        handler = SigHandler::Instance();
        QObject::connect(handler, &SigHandler::shutdownRequested, &target, &ShutdownTarget::shutdown,
                         Qt::QueuedConnection);
        target.clock = &clock;
    }
    ~Bridge()
    {
        quellmar::lua::clearStopRequest();
        SigHandler::setInstance(nullptr);
        SigHandler::rebootMessage("Shutdown", "The system is shutting down");
        board.uninstall();
    }

    qint64 nowMs() { return clock.nowNs() / 1000000; }
    void advanceMs(int ms) { clock.advanceUs(int64_t(ms) * 1000); }
    int received(const char* what) const { return capture.messages().filter(what).size(); }

    quellmar::sim::SimClock clock;
    quellmar::sim::SimClock::Scope clockScope;
    TestRoot root;
    SimBoard board;
    LogCapture capture;
    ShutdownTarget target;
    SigHandler* handler = nullptr;
};

// Runs body in a child that is expected to crash; returns its wait status.
template <typename Body>
int crashInChild(Body body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(10); // watchdog: a hung handler ends the child
        body();
        ::_exit(0);
    }
    int status = 0;
    // The child's end, or the watchdog's 10 s.
    const int exited = int(::syscall(SYS_pidfd_open, child, 0));
    if (exited < 0) // a kernel before 5.3: the child's own alarm ends it
        return ::waitpid(child, &status, 0) == child ? status : -1;
    pollfd ended{exited, POLLIN, 0};
    (void)::poll(&ended, 1, 10000);
    ::close(exited);
    if (::waitpid(child, &status, WNOHANG) == child)
        return status;
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return -1;
}

int g_Depth = 0;

// The store through a null pointer is the point: the sanitizers are not to
// catch it before the crash handler does.
[[gnu::noinline, gnu::no_sanitize("undefined", "address")]] int recurseThenCrash(int depth)
{
    if (depth == 0) {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
        return 0;
    }
    return recurseThenCrash(depth - 1) + (g_Depth++ & 1);
}

volatile int g_Bottom = -1;

// Recurses until the stack is used up (the child's limit is set low).
[[gnu::noinline, gnu::no_sanitize("undefined", "address")]] int overflowTheStack(int depth)
{
    volatile char frame[512];
    frame[0] = char(depth);
    if (depth == g_Bottom)
        return 0;
    return overflowTheStack(depth + 1) + frame[0];
}

} // namespace

class TestSigHandler : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void registersWithTheRegisterDevice();
    void missingRegisterDevice();
    void sigtermWaitsAndRestarts();
    void sigtermAfterNullReason();
    void sigtermEndsAScriptThatHoldsTheThread();
    void sigtermEndsAHeldStartAfterAFewSeconds();
    void sigintQueuesAtOnce();
    void usrSignalsCarryTheirValues();
    void crashWritesBacktrace_data();
    void crashWritesBacktrace();
    void deepStackKeeps256Frames();

private:
    QString m_LogDir;
    QTemporaryDir m_Logs;
};

void TestSigHandler::initTestCase()
{
    // The crash handler writes to the descriptors the opened logs provide.
    m_LogDir = m_Logs.path();
    qlog::openLogs(m_LogDir, qlog::verbose, "none");
}

void TestSigHandler::registersWithTheRegisterDevice()
{
    Bridge bridge;
    auto* pl = bridge.board.deviceAs<VarniskPlDevice>(quellmar::c_VarniskPlNode);
    QCOMPARE(pl->registeredPid(), ::getpid());
    QVERIFY(bridge.capture.messages().contains("Registering task with varnisk to receive SIGUSR1"));
    SigHandler::setInstance(nullptr); // closing the device ends the registration
    QCOMPARE(pl->registeredPid(), 0);
    QVERIFY(bridge.capture.messages().contains("SigHandler destroyed"));

    pl->failNextRegister(EPERM);
    SigHandler::Instance();
    QVERIFY(bridge.capture.messages().contains("Failed to register task with varnisk module"));
}

void TestSigHandler::missingRegisterDevice()
{
    Bridge bridge(false);
    QVERIFY(bridge.capture.messages().contains("Failed to open /dev/varnisk_pl"));
    // The other signals are still bridged.
    ::raise(SIGINT);
    QTRY_COMPARE_WITH_TIMEOUT(bridge.target.calls.size(), 1, 30000);
}

void TestSigHandler::sigtermWaitsAndRestarts()
{
    Bridge bridge;
    ::raise(SIGTERM);
    QTRY_COMPARE_WITH_TIMEOUT(bridge.received("Received SIGTERM"), 1, 30000);
    bridge.advanceMs(1000);
    ::raise(SIGTERM); // restarts the 2000 ms
    QTRY_COMPARE_WITH_TIMEOUT(bridge.received("Received SIGTERM"), 2, 30000);
    const qint64 second = bridge.nowMs();
    bridge.advanceMs(1999);
    QVERIFY(clockTimersHaveLooked());
    QVERIFY(bridge.target.calls.isEmpty());
    bridge.advanceMs(1);
    QTRY_COMPARE_WITH_TIMEOUT(bridge.target.calls.size(), 1, 30000);
    QCOMPARE(bridge.target.calls.first() - second, 2000);
    bridge.advanceMs(5000);
    QVERIFY(clockTimersHaveLooked());
    QCOMPARE(bridge.target.calls.size(), 1);
    QCOMPARE(bridge.received("Shutdown timer expired, closing"), 1);
}

// A script that holds the GUI thread (as a probe's start can) ends at a
// SIGTERM, and the shutdown follows once the thread is free again.
void TestSigHandler::sigtermEndsAScriptThatHoldsTheThread()
{
    Bridge bridge;
    lua_State* L = quellmar::lua::newState();
    quellmar::lua::openLibraries(L);
    QCOMPARE(luaL_loadstring(L, "while true do end"), LUA_OK);
    std::thread sender([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::kill(::getpid(), SIGTERM);
    });
    QElapsedTimer timer;
    timer.start();
    const int status = quellmar::lua::protectedCall(L, 0, 0, 1'000'000'000'000, 3600);
    sender.join();
    QCOMPARE(status, LUA_ERRRUN);
    QVERIFY(QString::fromUtf8(lua_tostring(L, -1)).endsWith("the script was stopped: the application is ending"));
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    quellmar::lua::closeState(L);
    QTRY_COMPARE_WITH_TIMEOUT(bridge.received("Received SIGTERM"), 1, 30000);
    bridge.advanceMs(2000);
    QTRY_COMPARE_WITH_TIMEOUT(bridge.target.calls.size(), 1, 30000);
}

// A start held where no bound reaches (a script in a call of the library
// that waits on a driver): the loop never takes the SIGTERM, and the
// process ends anyway a few seconds later, by SIGTERM, saying why.
void TestSigHandler::sigtermEndsAHeldStartAfterAFewSeconds()
{
    int ready[2];
    int errors[2];
    QCOMPARE(::pipe(ready), 0);
    QCOMPARE(::pipe(errors), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(30); // watchdog of the test: a child that is never ended
        ::dup2(errors[1], STDERR_FILENO);
        SigHandler::setInstance(nullptr);
        SigHandler::Instance();
        lua_State* L = quellmar::lua::newState();
        quellmar::lua::openLibraries(L);
        static int s_Ready = ready[1];
        lua_pushcfunction(L, [](lua_State*) {
            const char byte = 'r';
            [[maybe_unused]] ssize_t n = ::write(s_Ready, &byte, 1);
            for (;;)
                ::pause(); // a wait that no stop request ends
            return 0;
        });
        lua_setglobal(L, "holdInTheDriver");
        luaL_loadstring(L, "holdInTheDriver()");
        quellmar::lua::protectedCall(L, 0, 0);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(errors[1]);
    char byte = 0;
    QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));
    QElapsedTimer timer;
    timer.start();
    ::kill(child, SIGTERM);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    const qint64 took = timer.elapsed();
    QByteArray said;
    char buffer[512];
    for (ssize_t n; (n = ::read(errors[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, int(n));
    ::close(ready[0]);
    ::close(errors[0]);
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM, qPrintable(QString::number(status)));
    QVERIFY2(took >= SigHandler::c_TermWatchdogMs - 100 && took < SigHandler::c_TermWatchdogMs + 3000,
             qPrintable(QString::number(took)));
    QVERIFY2(said.contains("quellmar: SIGTERM was not taken by the event loop within 5000 ms (the thread is held); "
                           "ending the process"),
             said.constData());
}

void TestSigHandler::sigtermAfterNullReason()
{
    Bridge bridge;
    SigHandler::rebootMessage(QString(), "Restarting");
    const qint64 sent = bridge.nowMs();
    ::raise(SIGTERM);
    QTRY_COMPARE_WITH_TIMEOUT(bridge.received("Received SIGTERM"), 1, 30000);
    bridge.advanceMs(1);
    QTRY_COMPARE_WITH_TIMEOUT(bridge.target.calls.size(), 1, 30000);
    QCOMPARE(bridge.target.calls.first() - sent, 1);

    // An empty but not null reason keeps the full delay.
    SigHandler::rebootMessage("", "Restarting");
    ::raise(SIGTERM);
    QTRY_COMPARE_WITH_TIMEOUT(bridge.received("Received SIGTERM"), 2, 30000);
    const qint64 again = bridge.nowMs();
    bridge.advanceMs(1999);
    QVERIFY(clockTimersHaveLooked());
    QCOMPARE(bridge.target.calls.size(), 1);
    bridge.advanceMs(1);
    QTRY_COMPARE_WITH_TIMEOUT(bridge.target.calls.size(), 2, 30000);
    QCOMPARE(bridge.target.calls.last() - again, 2000);
}

void TestSigHandler::sigintQueuesAtOnce()
{
    Bridge bridge;
    const qint64 sent = bridge.nowMs();
    ::raise(SIGINT);
    ::raise(SIGINT);
    QTRY_COMPARE_WITH_TIMEOUT(bridge.target.calls.size(), 2, 30000);
    QCOMPARE(bridge.target.calls.last(), sent); // no time-out in between
    QCOMPARE(bridge.capture.messages().filter("Received SIGINT").size(), 2);
}

void TestSigHandler::usrSignalsCarryTheirValues()
{
    Bridge bridge;
    QList<int> usr1;
    QList<int> usr2;
    connect(bridge.handler, &SigHandler::sigUsr1, this, [&](int v) { usr1 << v; });
    connect(bridge.handler, &SigHandler::sigUsr2, this, [&](int v) { usr2 << v; });

    QCOMPARE(SimBoard::raiseSignal(SIGUSR1, int(0x80000001u)), 0);
    QTRY_COMPARE_WITH_TIMEOUT(usr1.size(), 1, 30000);
    QCOMPARE(usr1.first(), -2147483647);
    QVERIFY(bridge.capture.messages().contains("Received SIGUSR1, IRQ: 0x80000001"));

    QCOMPARE(SimBoard::raiseSignal(SIGUSR2, 1), 0);
    QTRY_COMPARE_WITH_TIMEOUT(usr2, QList<int>{1}, 30000);
    QCOMPARE(usr1.size(), 1);

    // Records stay in order, one emission each, when they pile up before
    // the event loop runs (different values, so none is merged).
    for (int v = 1; v <= 5; ++v)
        SimBoard::raiseSignal(SIGUSR2, v * 10);
    QTRY_COMPARE_WITH_TIMEOUT(usr2.size(), 6, 30000);
    QCOMPARE(usr2.mid(1), (QList<int>{10, 20, 30, 40, 50}));
}

void TestSigHandler::crashWritesBacktrace_data()
{
    QTest::addColumn<int>("signo");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("overflow");
    QTest::newRow("segmentation fault") << int(SIGSEGV) << "SIGSEGV" << false;
    QTest::newRow("bus error") << int(SIGBUS) << "SIGBUS" << false;
    // The fault comes with no stack left for a handler to run on.
    QTest::newRow("stack overflow") << int(SIGSEGV) << "SIGSEGV" << true;
}

void TestSigHandler::crashWritesBacktrace()
{
    QFETCH(int, signo);
    QFETCH(QString, name);
    QFETCH(bool, overflow);
    Bridge bridge;
    const QString backtrace = m_LogDir + "/backtrace.log";
    const QString mainLog = m_LogDir + "/quellmar.log";
    const auto contents = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray mainBefore = contents(mainLog);
    const QByteArray traceBefore = contents(backtrace);

    const int status = crashInChild([&] {
        if (overflow) {
            // 1 MiB whatever the runner's limit: an unlimited stack would
            // take all memory first.
            const rlimit stack{1 << 20, 1 << 20};
            ::setrlimit(RLIMIT_STACK, &stack);
            overflowTheStack(0);
        } else if (signo == SIGSEGV)
            recurseThenCrash(3);
        else
            ::raise(SIGBUS);
    });
    QVERIFY(status != -1);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 255);

    const QString added = QString::fromUtf8(contents(mainLog).mid(mainBefore.size()));
    const QRegularExpression line(QString(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} ERROR \[\d+\] )"
                                          R"(\[SigHandler::segvSigHandler@\d+\] %1$)")
                                      .arg(name),
                                  QRegularExpression::MultilineOption);
    QVERIFY2(line.match(added).hasMatch(), qPrintable(added));

    const QStringList trace =
        QString::fromUtf8(contents(backtrace).mid(traceBefore.size())).split('\n', Qt::SkipEmptyParts);
    QVERIFY(trace.size() > 2);
    QVERIFY(QRegularExpression(R"(^---- \d{4}-\d\d-\d\d \d\d:\d\d:\d\d -{80}$)").match(trace.first()).hasMatch());
    if (overflow)
        QCOMPARE(trace.size(), 1 + 256); // the innermost frames of the recursion
}

void TestSigHandler::deepStackKeeps256Frames()
{
    Bridge bridge;
    // The backtrace descriptor appends to the file opened with the logs.
    const QString backtrace = m_LogDir + "/backtrace.log";
    QFile before(backtrace);
    QVERIFY(before.open(QIODevice::ReadOnly));
    const qint64 start = before.size();
    before.close();

    const int status = crashInChild([] { recurseThenCrash(400); });
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 255);
    const int second = crashInChild([] { recurseThenCrash(2); });
    QCOMPARE(WEXITSTATUS(second), 255);

    QFile file(backtrace);
    QVERIFY(file.open(QIODevice::ReadOnly));
    file.seek(start);
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    const QRegularExpression header(QString(R"(^---- \d{4}-\d\d-\d\d \d\d:\d\d:\d\d -{80}$)"));
    QList<int> headers;
    for (int i = 0; i < lines.size(); ++i)
        if (header.match(lines.at(i)).hasMatch())
            headers << i;
    QCOMPARE(headers.size(), 2); // one block per crash, each with its date line
    QCOMPARE(headers.at(1) - headers.at(0) - 1, 256);
    QVERIFY(lines.at(1).contains("(")); // a frame text as the C library writes it
    QVERIFY(lines.size() - headers.at(1) - 1 > 3); // the shallow crash's frames
    QVERIFY(lines.size() - headers.at(1) - 1 < 256);
}

QTEST_GUILESS_MAIN(TestSigHandler)
#include "tst_sighandler.moc"
