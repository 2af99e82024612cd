#include "sighandler/SigHandler.h"
#include "platform/DevicePaths.h"

#include "core/ClockTimer.h"
#include "core/Log.h"
#include "core/LogSetup.h"
#include "platform/DeviceIo.h"
#include "platform/VarniskIoctl.h"
#include "utilities/LuaSandbox.h"
#include "utilities/SafeProcess.h"
#include "utilities/UbootEnv.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QProcess>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

int SigHandler::m_TermWatchFd[2] = {-1, -1};
int SigHandler::m_SigTermFd[2] = {-1, -1};
int SigHandler::m_SigIntFd[2] = {-1, -1};
int SigHandler::m_SigUsr1Fd[2] = {-1, -1};
int SigHandler::m_SigUsr2Fd[2] = {-1, -1};
QString SigHandler::m_Reason = "Shutdown";
QString SigHandler::m_Message = "The system is shutting down";

namespace {

// What the crash handler needs, prepared while it is still safe to
// allocate: the local time offset, so the handler formats its lines with
// nothing but arithmetic and write (the logs' descriptors come from the
// logging module).
std::atomic<long> g_UtcOffset{0};

constexpr int c_MaxFrames = 256;

// A stack overflow faults with the thread's stack used up, where the crash
// handler could not run: it runs on this stack instead. 64 KiB: the
// unwinder behind backtrace() takes a few KiB, the handler's frame array
// 2 KiB and its two lines 1 KiB.
alignas(16) char g_CrashStack[64 * 1024];

// The pair is created once per process; the handlers write element 0
// non-blocking, so a flood of signals drops records instead of hanging a
// thread inside the handler.
bool makePair(int fds[2])
{
    if (fds[0] >= 0)
        return true;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        fds[0] = fds[1] = -1;
        return false;
    }
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    return true;
}

bool install(int signo, void (*handler)(int), int flags)
{
    struct sigaction action { };
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    return ::sigaction(signo, &action, nullptr) == 0;
}

bool installInfo(int signo, void (*handler)(int, siginfo_t*, void*))
{
    struct sigaction action { };
    action.sa_sigaction = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    return ::sigaction(signo, &action, nullptr) == 0;
}

bool readRecord(int fd, void* buffer, size_t size)
{
    auto* bytes = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// --- async-signal-safe text -------------------------------------------------

struct Line {
    char text[512];
    size_t size = 0;
    void add(const char* s)
    {
        while (*s && size < sizeof text)
            text[size++] = *s++;
    }
    void add(char c)
    {
        if (size < sizeof text)
            text[size++] = c;
    }
    void number(unsigned long value, int digits)
    {
        char buf[24];
        int n = 0;
        do {
            buf[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value && n < 24);
        while (n < digits && n < 24)
            buf[n++] = '0';
        while (n)
            add(buf[--n]);
    }
};

// "yyyy-MM-dd hh:mm:ss" of the local time (offset taken at start-up).
void addLocalTime(Line& line, long* millis)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (millis)
        *millis = now.tv_nsec / 1000000;
    const long long t = static_cast<long long>(now.tv_sec) + g_UtcOffset.load();
    long long days = t / 86400;
    long long rest = t % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yoe + era * 400 + (month <= 2);
    line.number(static_cast<unsigned long>(year), 4);
    line.add('-');
    line.number(static_cast<unsigned long>(month), 2);
    line.add('-');
    line.number(static_cast<unsigned long>(day), 2);
    line.add(' ');
    line.number(static_cast<unsigned long>(rest / 3600), 2);
    line.add(':');
    line.number(static_cast<unsigned long>(rest % 3600 / 60), 2);
    line.add(':');
    line.number(static_cast<unsigned long>(rest % 60), 2);
}

void writeLine(int fd, const Line& line)
{
    size_t done = 0;
    while (done < line.size) {
        const ssize_t n = ::write(fd, line.text + done, line.size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

void prepareCrashHandler()
{
    // backtrace() loads the unwinder on its first call, which allocates:
    // do that now, not inside the handler.
    void* frames[4];
    ::backtrace(frames, 4);

    const time_t now = ::time(nullptr);
    tm local{};
    ::localtime_r(&now, &local);
    g_UtcOffset.store(local.tm_gmtoff);
}

} // namespace

SigHandler* SigHandler::createInstance()
{
    return new SigHandler(nullptr);
}

SigHandler::SigHandler(QObject* parent)
    : QObject(parent)
{
    // A child forked from a process with a handler makes pairs of its own:
    // the parent's would carry the child's signals to the parent's loop.
    static pid_t s_PairsOwner = 0;
    if (s_PairsOwner != ::getpid()) {
        for (int* fds : {m_TermWatchFd, m_SigTermFd, m_SigIntFd, m_SigUsr1Fd, m_SigUsr2Fd}) {
            for (int i = 0; i < 2; ++i) {
                if (fds[i] >= 0)
                    ::close(fds[i]);
                fds[i] = -1;
            }
        }
        s_PairsOwner = ::getpid();
    }
    if (makePair(m_TermWatchFd)) {
        // The watchdog takes no signal: it inherits a mask that blocks them
        // all, so SIGUSR1's interrupt words and SIGTERM itself still reach
        // the threads that handle them, never this one.
        sigset_t all;
        sigset_t previous;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &previous);
        m_TermWatchdog = std::thread([this] { watchTermSignal(); });
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    } else
        LOGE << "Failed to create the SIGTERM watchdog's socketpair";
    if (!makePair(m_SigTermFd)) {
        LOGE << "Failed to create SIGTERM socketpair";
    } else {
        m_TermNotifier = new QSocketNotifier(m_SigTermFd[1], QSocketNotifier::Read, this);
        connect(m_TermNotifier, &QSocketNotifier::activated, this, &SigHandler::handleSigTerm);
        if (!install(SIGTERM, termSigHandler, SA_RESTART))
            LOGE << "Failed to register SIGTERM handler";
    }

    if (!makePair(m_SigIntFd)) {
        LOGE << "Failed to create SIGINT socketpair";
    } else {
        m_IntNotifier = new QSocketNotifier(m_SigIntFd[1], QSocketNotifier::Read, this);
        connect(m_IntNotifier, &QSocketNotifier::activated, this, &SigHandler::handleSigInt);
        if (!install(SIGINT, intSigHandler, SA_RESTART))
            LOGE << "Failed to register SIGINT handler";
    }

    if (!makePair(m_SigUsr1Fd)) {
        LOGE << "Failed to create SIGUSR1 socketpair";
    } else {
        m_Usr1Notifier = new QSocketNotifier(m_SigUsr1Fd[1], QSocketNotifier::Read, this);
        connect(m_Usr1Notifier, &QSocketNotifier::activated, this, &SigHandler::handleSigUsr1);
        // The handler is in place before the registration, so no interrupt
        // signal can arrive without one.
        installInfo(SIGUSR1, usr1SigHandler);
        m_IrqFd = quellmar::deviceIo().open(quellmar::c_VarniskPlNode, O_RDWR);
        if (m_IrqFd < 0) {
            LOGE << "Failed to open " << quellmar::c_VarniskPlNode;
        } else {
            LOGI << "Registering task with varnisk to receive SIGUSR1";
            if (quellmar::deviceIo().ioctl(m_IrqFd, quellmar::c_RegisterTaskIoctl, nullptr) != 0)
                LOGE << "Failed to register task with varnisk module";
        }
    }

    if (!makePair(m_SigUsr2Fd)) {
        LOGE << "Failed to create SIGUSR2 socketpair";
    } else {
        m_Usr2Notifier = new QSocketNotifier(m_SigUsr2Fd[1], QSocketNotifier::Read, this);
        connect(m_Usr2Notifier, &QSocketNotifier::activated, this, &SigHandler::handleSigUsr2);
        installInfo(SIGUSR2, usr2SigHandler);
    }

    prepareCrashHandler();
    // The alternate stack is the calling thread's, the GUI thread's, where
    // the deep recursions are (JSON, the probe scripts, the kit's walks).
    stack_t crashStack{};
    crashStack.ss_sp = g_CrashStack;
    crashStack.ss_size = sizeof g_CrashStack;
    if (::sigaltstack(&crashStack, nullptr) != 0)
        LOGE << "Failed to set the crash handler's stack";
    if (!install(SIGSEGV, segvSigHandler, SA_RESTART | SA_ONSTACK))
        LOGE << "Failed to register SIGSEGV handler";
    if (!install(SIGBUS, segvSigHandler, SA_RESTART | SA_ONSTACK))
        LOGE << "Failed to register SIGBUS handler";

    m_ShutdownTimer = new ClockTimer(this);
    m_ShutdownTimer->setSingleShot(true);
    connect(m_ShutdownTimer, &ClockTimer::timeout, this, &SigHandler::shutdownAfterTimeout);
    m_FailureQuitTimer = new ClockTimer(this);
    m_FailureQuitTimer->setSingleShot(true);
    connect(m_FailureQuitTimer, &ClockTimer::timeout, this, &SigHandler::queueShutdown);
}

SigHandler::~SigHandler()
{
    LOGI << "SigHandler destroyed";
    if (m_TermWatchdog.joinable()) {
        const char quit = 'Q';
        [[maybe_unused]] ssize_t n = ::write(m_TermWatchFd[0], &quit, 1);
        m_TermWatchdog.join();
    }
    if (m_IrqFd >= 0)
        quellmar::deviceIo().close(m_IrqFd);
}

void SigHandler::addSignalWordSource(int fd, unsigned long request)
{
    removeSignalWordSource(fd);
    if (fd >= 0)
        m_WordSources.append(qMakePair(fd, request));
}

void SigHandler::removeSignalWordSource(int fd)
{
    for (int i = m_WordSources.size() - 1; i >= 0; --i)
        if (m_WordSources.at(i).first == fd)
            m_WordSources.removeAt(i);
}

void SigHandler::rebootMessage(QString reason, QString message)
{
    m_Reason = reason;
    m_Message = message;
}

void SigHandler::termSigHandler(int)
{
    // A script may hold the GUI thread (a probe's start): it stops at its
    // next instruction count, and the event loop then sees the request.
    quellmar::lua::requestStop();
    const char arm = 'T';
    [[maybe_unused]] ssize_t armed = ::write(m_TermWatchFd[0], &arm, 1);
    const char zero = 0;
    [[maybe_unused]] ssize_t n = ::write(m_SigTermFd[0], &zero, 1);
}

void SigHandler::watchTermSignal()
{
    using Clock = std::chrono::steady_clock;
    bool armed = false;
    Clock::time_point deadline;
    for (;;) {
        int timeoutMs = -1;
        if (armed) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            timeoutMs = int(std::max<long long>(0, left));
        }
        pollfd watched{m_TermWatchFd[1], POLLIN, 0};
        const int ready = ::poll(&watched, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0 && armed) {
            const QString why = QStringLiteral("SIGTERM was not taken by the event loop within %1 ms (the thread "
                                               "is held); ending the process")
                                    .arg(c_TermWatchdogMs);
            LOGE << why;
            const QByteArray line = "quellmar: " + why.toUtf8() + '\n';
            [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line.constData(), size_t(line.size()));
            ::signal(SIGTERM, SIG_DFL);
            ::kill(::getpid(), SIGTERM);
            // Should SIGTERM be blocked in every thread.
            std::this_thread::sleep_for(std::chrono::seconds(1));
            ::_exit(128 + SIGTERM);
        }
        char byte = 0;
        if (ready > 0 && ::read(m_TermWatchFd[1], &byte, 1) == 1) {
            if (byte == 'Q')
                return;
            if (byte == 'T' && !armed) {
                armed = true;
                deadline = Clock::now() + std::chrono::milliseconds(c_TermWatchdogMs);
            } else if (byte == 'L') {
                armed = false;
            }
        }
    }
}

void SigHandler::intSigHandler(int)
{
    const char zero = 0;
    [[maybe_unused]] ssize_t n = ::write(m_SigIntFd[0], &zero, 1);
}

void SigHandler::usr1SigHandler(int, siginfo_t* info, void*)
{
    const int value = info ? info->si_value.sival_int : 0;
    [[maybe_unused]] ssize_t n = ::write(m_SigUsr1Fd[0], &value, sizeof value);
}

void SigHandler::usr2SigHandler(int, siginfo_t* info, void*)
{
    const int value = info ? info->si_value.sival_int : 0;
    [[maybe_unused]] ssize_t n = ::write(m_SigUsr2Fd[0], &value, sizeof value);
}

void SigHandler::handleSigTerm(QSocketDescriptor, QSocketNotifier::Type)
{
    m_TermNotifier->setEnabled(false);
    char byte = 0;
    readRecord(m_SigTermFd[1], &byte, 1);
    LOGI << "Received SIGTERM";
    const char taken = 'L';
    [[maybe_unused]] ssize_t n = ::write(m_TermWatchFd[0], &taken, 1);
    if (m_PowerCommandLimit)
        m_PowerCommandLimit->stop();
    m_ShutdownTimer->start(m_Reason.isNull() ? 1 : c_TermDelayMs);
    m_TermNotifier->setEnabled(true);
}

void SigHandler::shutdownAfterTimeout()
{
    LOGI << "Shutdown timer expired, closing";
    queueShutdown();
}

void SigHandler::handleSigInt(QSocketDescriptor, QSocketNotifier::Type)
{
    m_IntNotifier->setEnabled(false);
    char byte = 0;
    readRecord(m_SigIntFd[1], &byte, 1);
    LOGI << "Received SIGINT";
    queueShutdown();
    m_IntNotifier->setEnabled(true);
}

void SigHandler::queueShutdown()
{
    if (isSignalConnected(QMetaMethod::fromSignal(&SigHandler::shutdownRequested)))
        emit shutdownRequested();
    else
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

void SigHandler::handleSigUsr1(QSocketDescriptor, QSocketNotifier::Type)
{
    m_Usr1Notifier->setEnabled(false);
    int value = 0;
    readRecord(m_SigUsr1Fd[1], &value, sizeof value);
    LOGI << "Received SIGUSR1, IRQ: 0x" << QString::number(static_cast<uint>(value), 16);
    // A standard signal is pending at most once: a second interrupt raised
    // before the first signal was taken is dropped by the kernel with its
    // word. The driver ORs every word it signals until asked; adding that
    // back recovers the dropped bits (a bit may then be handled twice,
    // which the receivers tolerate: they re-read levels or drain queues).
    // The idle detector's module keeps its words the same way: a signal of
    // either sender that merged with the other's lost its word too.
    uint32_t accumulated = 0;
    if (m_IrqFd >= 0 && quellmar::deviceIo().ioctl(m_IrqFd, quellmar::c_IrqAccumulatedIoctl, &accumulated) == 0)
        value |= static_cast<int>(accumulated);
    for (const auto& source : qAsConst(m_WordSources)) {
        uint32_t word = 0;
        if (quellmar::deviceIo().ioctl(source.first, source.second, &word) == 0)
            value |= static_cast<int>(word);
    }
    emit sigUsr1(value);
    m_Usr1Notifier->setEnabled(true);
}

void SigHandler::handleSigUsr2(QSocketDescriptor, QSocketNotifier::Type)
{
    m_Usr2Notifier->setEnabled(false);
    int value = 0;
    readRecord(m_SigUsr2Fd[1], &value, sizeof value);
    emit sigUsr2(value);
    m_Usr2Notifier->setEnabled(true);
}

void SigHandler::showMessage(QString reason, QString message)
{
    if (reason.isNull())
        reason = m_Reason;
    if (message.isNull())
        message = m_Message;
    if (m_PowerHost)
        m_PowerHost->showPowerMessage(reason, message);
}

void SigHandler::powerCommandFailed(const QString& failure, bool prepared)
{
    if (m_PowerHost)
        m_PowerHost->reportPowerFailure(QStringLiteral("Power Error"), failure);
    if (!prepared)
        return;
    // The services are stopped and cannot be brought back: the application
    // ends in order rather than stay up half shut. The service manager
    // starts it again.
    m_FailureQuitTimer->start(m_FailureQuitDelayMs);
}

void SigHandler::powerAction(const QString& reason, const QString& message, const QString& program,
                             const QStringList& arguments, const QString& failure, bool logRestart)
{
    // A command that is not installed is found before anything is stopped.
    if (!SafeProcess::isAvailable(program)) {
        LOGE << failure << " ('" << program << "' is missing)";
        powerCommandFailed(failure, false);
        return;
    }
    if (logRestart && m_GoingDown) {
        LOGW << "The unit is powering off: quellmar is not restarted";
        return;
    }
    showMessage(reason, message);
    if (m_PowerHost)
        m_PowerHost->prepareForShutdown();
    if (logRestart)
        LOGD << "Restart quellmar";
    else
        m_GoingDown = true;
    startPowerCommand(program, arguments, failure, logRestart ? FailureLevel::Error : FailureLevel::Fatal);
}

void SigHandler::startPowerCommand(const QString& program, const QStringList& arguments, const QString& failure,
                                   FailureLevel level)
{
    auto log = [level](const QString& text) {
        if (level == FailureLevel::Error)
            LOGE << text;
        else
            LOGF << text;
    };
    // Watched, not detached: sudo or the command behind it can refuse
    // after the services stopped (a password asked for, no bus to the
    // service manager), and a unit that then looks alive is not.
    auto* command = new QProcess(this);
    command->setProgram(SafeProcess::resolveProgram(program));
    command->setArguments(arguments);
    command->setStandardInputFile(QProcess::nullDevice());
    // Its output goes where a detached command's would (the journal); its
    // errors too, and the last of them are kept for the report.
    command->setProcessChannelMode(QProcess::ForwardedOutputChannel);
    auto errors = std::make_shared<QByteArray>();
    auto timedOut = std::make_shared<bool>(false);
    auto* limit = new ClockTimer(command);
    limit->setSingleShot(true);
    m_PowerCommandLimit = limit;
    connect(limit, &ClockTimer::timeout, this, [this, command, timedOut, program, failure, log] {
        *timedOut = true;
        const QString detail = QStringLiteral("'%1' did not end within %2 ms").arg(program).arg(m_PowerCommandLimitMs);
        log(failure + QStringLiteral(" (") + detail + QStringLiteral(")"));
        // Its end, which the kill brings, is no report of its own.
        command->kill();
        powerCommandFailed(failure + QLatin1Char('\n') + detail, true);
    });
    connect(command, &QProcess::readyReadStandardError, command, [command, errors] {
        const QByteArray bytes = command->readAllStandardError();
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, bytes.constData(), size_t(bytes.size()));
        errors->append(bytes);
        if (errors->size() > c_PowerErrorBytes)
            errors->remove(0, errors->size() - c_PowerErrorBytes);
    });
    connect(command, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this, command, limit, errors, timedOut, program, failure, log](int exitCode, QProcess::ExitStatus status) {
                limit->stop();
                command->deleteLater();
                if (*timedOut)
                    return;
                if (status == QProcess::CrashExit) {
                    // The service manager's stop of the system ends the
                    // command with the application: no failure of its own.
                    LOGW << "'" << program << "' ended by a signal";
                    return;
                }
                if (exitCode == 0)
                    return;
                // Its last line of errors says why, as plain text of a line.
                errors->append(command->readAllStandardError());
                QString why;
                const QList<QByteArray> lines = errors->split('\n');
                for (auto line = lines.crbegin(); line != lines.crend() && why.isEmpty(); ++line) {
                    for (const QChar c : QString::fromUtf8(*line))
                        if (c.isPrint())
                            why += c;
                    why = why.trimmed().left(c_PowerErrorChars);
                }
                const QString detail = why.isEmpty()
                    ? QStringLiteral("'%1' exited with code %2").arg(program).arg(exitCode)
                    : QStringLiteral("'%1' exited with code %2: %3").arg(program).arg(exitCode).arg(why);
                log(failure + QStringLiteral(" (") + detail + QStringLiteral(")"));
                powerCommandFailed(failure + QLatin1Char('\n') + detail, true);
            });
    command->start();
    if (!command->waitForStarted()) {
        log(failure);
        command->deleteLater(); // a command that did not start sends no finished()
        powerCommandFailed(failure, true);
        return;
    }
    limit->start(m_PowerCommandLimitMs);
}

void SigHandler::shutdown(QString reason, QString message)
{
    powerAction(reason, message, QStringLiteral("sudo"), {QString::fromLatin1(quellmar::c_PoweroffProgram)},
                QStringLiteral("Failed to power off the unit!"), false);
}

void SigHandler::reboot(QString reason, QString message)
{
    powerAction(reason, message, QStringLiteral("sudo"), {QString::fromLatin1(quellmar::c_RebootProgram)},
                QStringLiteral("Failed to reboot the unit!"), false);
}

void SigHandler::restartQuellmar(QString reason, QString message)
{
    powerAction(reason, message, QStringLiteral("systemctl"), {QStringLiteral("restart"), QStringLiteral("quellmar")},
                QStringLiteral("Failed to restart quellmar"), true);
}

void SigHandler::restartQuellmar()
{
    restartQuellmar(QString(), QString());
}

bool SigHandler::stopKerlind()
{
    LOGD << "Stop kerlind";
    const SafeProcess::ExecutionResult result = SafeProcess::execute(
        QStringLiteral("systemctl"), {QStringLiteral("stop"), QStringLiteral("kerlind")}, 35000, 0, false);
    if (result.state == SafeProcess::SuccessfulExit)
        return true;
    LOGE << "Failed to stop kerlind (state " << static_cast<int>(result.state) << ", exit code " << result.exitCode
         << ")";
    return false;
}

bool SigHandler::startKerlind()
{
    LOGD << "Start kerlind";
    const bool started = SafeProcess::startDetachedSafely(QStringLiteral("systemctl"),
                                                          {QStringLiteral("start"), QStringLiteral("kerlind")});
    if (!started)
        LOGE << "Failed to start kerlind";
    return started;
}

void SigHandler::doRebootMaint(const QList<QPair<QString, QString>>& vars)
{
    QList<QPair<QString, QString>> all;
    all.append(qMakePair(QStringLiteral("boot_maint"), QStringLiteral("1")));
    all.append(vars);
    LOGW << "Rebooting into maintenance";
    if (!UbootEnv::setVars(all)) {
        LOGF << "Failed to set u-boot environment for maintenance reboot; aborting reboot";
        return;
    }
    if (m_PowerHost)
        m_PowerHost->prepareForShutdown();
    showMessage(QStringLiteral("Reboot"), QStringLiteral("Rebooting into Maintenance"));
    ::sync();
    startPowerCommand(QStringLiteral("sudo"), {QString::fromLatin1(quellmar::c_RebootProgram)},
                      QStringLiteral("Failed to reboot into maintenance!"), FailureLevel::Fatal);
}

void SigHandler::rebootMaint()
{
    doRebootMaint({});
}

void SigHandler::rebootMaintWithUpdatePath(const QString& path, const QString& components)
{
    doRebootMaint(
        {qMakePair(QStringLiteral("update_path"), path), qMakePair(QStringLiteral("update_components"), components)});
}

void SigHandler::rebootMaintWithReset()
{
    doRebootMaint({qMakePair(QStringLiteral("sys_reset"), QStringLiteral("1"))});
}

void SigHandler::rebootMaintWithTests(const QString& tests)
{
    doRebootMaint({qMakePair(QStringLiteral("run_tests"), tests)});
}

// Runs in signal context: no logger, no locks, no allocation, no exit().
void SigHandler::segvSigHandler(int signo)
{
    const int mainFd = qlog::mainLogFd();
    if (mainFd >= 0 && qlog::isEnabled(qlog::c_MainInstance, qlog::error)) {
        // The main file's text format, written by hand.
        Line line;
        long millis = 0;
        addLocalTime(line, &millis);
        line.add('.');
        line.number(static_cast<unsigned long>(millis), 3);
        line.add(" ERROR [");
        line.number(static_cast<unsigned long>(::syscall(SYS_gettid)), 1);
        line.add("] [SigHandler::segvSigHandler@");
        line.number(__LINE__, 1);
        line.add("] ");
        line.add(signo == SIGBUS ? "SIGBUS" : "SIGSEGV");
        line.add('\n');
        writeLine(mainFd, line);
    }
    dump_backtrace();
    ::_exit(255);
}

void SigHandler::dump_backtrace()
{
    void* frames[c_MaxFrames];
    const int count = ::backtrace(frames, c_MaxFrames);
    const int fd = qlog::backtraceFd();
    if (fd < 0 || !qlog::isEnabled(qlog::c_BacktraceInstance, qlog::error))
        return;
    Line header;
    header.add("---- ");
    addLocalTime(header, nullptr);
    header.add(' ');
    for (int i = 0; i < 80; ++i)
        header.add('-');
    header.add('\n');
    writeLine(fd, header);
    // One line per frame, innermost first, straight to the descriptor.
    ::backtrace_symbols_fd(frames, count, fd);
}
