#include "utilities/SafeProcess.h"
#include "utilities/SpawnArguments.h"
#include "utilities/SpawnAttributes.h"

#include "core/Assert.h"
#include "core/Log.h"
#include "core/RootPath.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

void SafeProcess::setKilledWithStarter(bool on)
{
    m_KilledWithStarter = on;
    m_StarterPid = ::getpid();
}

// Runs in the child between fork and exec: only async-signal-safe calls.
void SafeProcess::setupChildProcess()
{
    if (!m_KilledWithStarter)
        return;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The starter may have gone before the request took hold.
    if (::getppid() != pid_t(m_StarterPid))
        ::_exit(127);
}

SafeProcess::SafeProcess(QObject* parent)
    : QProcess(parent)
{
    // Made before any connection of the owner, so the record is up to date
    // when the owner's own slots for the same notifications run.
    connect(this, &QProcess::stateChanged, this, [this](QProcess::ProcessState newState) {
        // Back to NotRunning is not an end: a program that failed to start
        // passes Starting -> NotRunning without a finished() report.
        if (newState == QProcess::Starting || newState == QProcess::Running)
            m_ExitResult.state = Running;
    });
    connect(this, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this](int exitCode, QProcess::ExitStatus exitStatus) {
                m_ExitResult.state = exitStatus == QProcess::CrashExit ? CrashExit : NormalExit;
                m_ExitResult.exitCode = exitCode;
            });
}

QString SafeProcess::resolveProgram(const QString& program)
{
    return Quellmar::rootPath(program); // names without a slash stay as they are
}

bool SafeProcess::startDetachedSafely(const QString& program, const QStringList& arguments, qint64* pid)
{
    const QString path = resolveProgram(program);
    const SpawnArguments argv(path, arguments);
    // The program starts with no signal blocked and every signal's default
    // action, whatever the starting thread blocks or the application
    // ignores.
    const SpawnAttributes attributes;
    pid_t child = 0;
    const int error = path.contains('/')
        ? ::posix_spawn(&child, argv.program(), nullptr, attributes.get(), argv.get(), environ)
        : ::posix_spawnp(&child, argv.program(), nullptr, attributes.get(), argv.get(), environ);
    if (error != 0)
        return false;
    if (pid)
        *pid = child;
    std::thread([child] {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) { }
    }).detach();
    return true;
}

bool SafeProcess::isAvailable(const QString& program)
{
    const QString path = resolveProgram(program);
    if (!path.contains('/'))
        return !QStandardPaths::findExecutable(path).isEmpty();
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

SafeProcess::ExecutionResult SafeProcess::execute(const QString& program, const QStringList& arguments, int timeoutMs,
                                                  int expectedExitCode, bool suppressFailureLog)
{
    return execute(program, arguments, nullptr, nullptr, timeoutMs, expectedExitCode, suppressFailureLog);
}

SafeProcess::ExecutionResult SafeProcess::execute(const QString& program, const QStringList& arguments,
                                                  QByteArray* stdOut, QByteArray* stdErr, int timeoutMs,
                                                  int expectedExitCode, bool suppressFailureLog)
{
    return run(program, arguments, stdOut, stdErr, -1, nullptr, timeoutMs, expectedExitCode, suppressFailureLog);
}

SafeProcess::ExecutionResult SafeProcess::executeBounded(const QString& program, const QStringList& arguments,
                                                         QByteArray* stdOut, qint64 maxStdOut, bool* overflow,
                                                         int timeoutMs, int expectedExitCode, bool suppressFailureLog)
{
    return run(program, arguments, stdOut, nullptr, qMax<qint64>(0, maxStdOut), overflow, timeoutMs, expectedExitCode,
               suppressFailureLog);
}

SafeProcess::ExecutionResult SafeProcess::run(const QString& program, const QStringList& arguments, QByteArray* stdOut,
                                              QByteArray* stdErr, qint64 maxStdOut, bool* overflow, int timeoutMs,
                                              int expectedExitCode, bool suppressFailureLog)
{
    if (overflow)
        *overflow = false;
    SafeProcess process;
    // A bounded run keeps nothing of the program's standard error: a
    // program that floods it must not grow the caller either.
    if (maxStdOut >= 0)
        process.setStandardErrorFile(QProcess::nullDevice());
    // Standard output and error stay apart. Nothing is ever written to the
    // program's standard input, so it is closed at once: a program that
    // reads it (a prompt, a tool falling back to stdin) sees end-of-file
    // instead of waiting until the time-out, or forever with -1 as the boot
    // environment tools run on the GUI thread.
    process.start(resolveProgram(program), arguments, QIODevice::ReadWrite);
    process.closeWriteChannel();
    if (!process.waitForStarted(-1) && process.error() == QProcess::FailedToStart) {
        // Not a time-out: the program is missing or not executable.
        const QString path = resolveProgram(program);
        const char* why = isAvailable(program)              ? "it failed to start"
            : path.contains('/') && QFileInfo::exists(path) ? "it is not executable"
                                                            : "it is missing";
        LOGE << "Cannot run '" << program << "': " << why;
        ExecutionResult notStarted;
        notStarted.state = NotStarted;
        return notStarted;
    }
    QByteArray kept;
    if (maxStdOut < 0) {
        process.waitForFinished(timeoutMs);
    } else {
        // Standard output is taken from the pipe as it comes, never more
        // than one byte past the bound: QProcess alone would keep all of
        // it until the end (a member of 16 GiB in a 10 KiB sparse archive
        // grows the caller by gigabytes within its time-out).
        const QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                    : QDeadlineTimer(timeoutMs));
        process.setReadChannel(QProcess::StandardOutput);
        for (;;) {
            kept += process.read(maxStdOut + 1 - kept.size());
            if (kept.size() > maxStdOut || process.state() == QProcess::NotRunning || deadline.hasExpired())
                break;
            process.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000)));
        }
        if (kept.size() > maxStdOut) {
            LOGE << "'" << program << "' wrote more than " << maxStdOut << " bytes and was stopped";
            if (process.state() != QProcess::NotRunning) {
                process.kill();
                process.waitForFinished(-1);
            }
            if (overflow)
                *overflow = true;
            ExecutionResult tooMuch;
            tooMuch.state = ErrorExit;
            return tooMuch;
        }
    }

    ExecutionResult result = process.getExitResult();
    switch (result.state) {
    case NormalExit:
        if (result.exitCode == expectedExitCode) {
            if (stdOut)
                *stdOut = maxStdOut < 0 ? process.readAllStandardOutput() : kept;
            if (stdErr)
                *stdErr = process.readAllStandardError();
            result.state = SuccessfulExit;
        } else {
            if (!suppressFailureLog) {
                QString command = program;
                for (const QString& argument : arguments)
                    command += ' ' + argument;
                LOGE << "Execution of '" << command << "' has failed with " << result.exitCode;
            }
            result.state = ErrorExit;
        }
        break;
    case CrashExit:
        LOGE << "'" << program << "' has crashed!";
        break;
    case Running:
        LOGE << "Execution of '" << program << "' has timed out and will be killed!";
        process.kill();
        result.state = TimedOutExit;
        // Reap the killed program here rather than in the destructor, which
        // would warn about a process destroyed while running. The end report
        // it brings is not part of this call's result.
        process.waitForFinished(-1);
        break;
    default:
        QM_UNREACHABLE("a run state outside its enumeration");
        LOGE << "Execution process for '" << program << "' returned unexpected state "
             << static_cast<int>(result.state);
        break;
    }
    return result;
}

SafeProcess::ExecutionResult SafeProcess::stop(int waitMs, bool killIfNeeded)
{
    if (m_ExitResult.state != Running)
        return m_ExitResult;

    m_ExitResult.state = TimedOutExit;
    terminate();
    const bool ended = waitForFinished(waitMs);
    if (killIfNeeded && !ended && m_ExitResult.state == TimedOutExit) {
        LOGE << "gracefully terminating '" << program() << "' failed and will be killed now!";
        kill();
    }
    return m_ExitResult;
}

void SafeProcess::logChunk(const QByteArray& chunk)
{
    const int nul = chunk.indexOf('\0');
    const QString text = QString::fromUtf8(nul < 0 ? chunk : chunk.left(nul));
    const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
    for (const QString& line : lines)
        LOGD << line;
}

void SafeProcess::logStdOut()
{
    connect(
        this, &QProcess::readyReadStandardOutput, this, [this] { logChunk(readAllStandardOutput()); },
        Qt::DirectConnection);
}

void SafeProcess::logStdErr()
{
    connect(
        this, &QProcess::readyReadStandardError, this, [this] { logChunk(readAllStandardError()); },
        Qt::DirectConnection);
}

void SafeProcess::logStdOutAndErr()
{
    logStdOut();
    logStdErr();
}

void SafeProcess::logFinished()
{
    connect(
        this, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
        [this](int exitCode, QProcess::ExitStatus exitStatus) {
            if (exitStatus == QProcess::NormalExit)
                LOGD << program() << " finished: " << exitCode;
            else
                LOGE << program() << " crashed!";
        },
        Qt::DirectConnection);
}
