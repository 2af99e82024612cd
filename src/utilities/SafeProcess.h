// The application's one way to run an outside program: a QProcess that
// records how the run ended, plus a blocking execute() with a time-out and an
// expected exit code. Programs never run through a shell.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdint>

class SafeProcess : public QProcess {
    Q_OBJECT

public:
    // The numbers are logged by callers; keep them stable. A program that
    // is not there, or cannot be run, ends as NotStarted.
    enum State : int32_t {
        NotStarted = -3,
        Running = -2,
        NormalExit = -1,
        SuccessfulExit = 0,
        TimedOutExit = 1,
        CrashExit = 2,
        ErrorExit = 3
    };
    Q_ENUM(State)

    struct ExecutionResult {
        State state = NotStarted;
        // No end report sets it while the program has not ended (NotStarted,
        // Running, a time-out of execute()): it then stays -1.
        int32_t exitCode = -1;
    };

    explicit SafeProcess(QObject* parent = nullptr);

    ExecutionResult getExitResult() const { return m_ExitResult; }

    // Runs program with arguments and waits at most timeoutMs (-1: no limit).
    // The output arrays are filled only when the program ends by itself with
    // expectedExitCode; either pointer may be null.
    static ExecutionResult execute(const QString& program, const QStringList& arguments, QByteArray* stdOut,
                                   QByteArray* stdErr, int timeoutMs, int expectedExitCode, bool suppressFailureLog);
    static ExecutionResult execute(const QString& program, const QStringList& arguments, int timeoutMs,
                                   int expectedExitCode, bool suppressFailureLog);
    // As execute, for output from outside (an archive's member): standard
    // output is read while the program runs and at most maxStdOut bytes of
    // it are kept; a program that writes more is killed at once and the
    // run ends as ErrorExit with *overflow (when given) set and nothing
    // returned. Standard error is discarded.
    static ExecutionResult executeBounded(const QString& program, const QStringList& arguments, QByteArray* stdOut,
                                          qint64 maxStdOut, bool* overflow, int timeoutMs, int expectedExitCode,
                                          bool suppressFailureLog);

    // The path the platform starts for program: an absolute path lies below
    // the device root (QUELLMAR_ROOT), a bare name is looked up on PATH.
    // Users of the object form pass their program through this too.
    static QString resolveProgram(const QString& program);
    // Whether resolveProgram(program) names an executable file.
    static bool isAvailable(const QString& program);

    // Starts resolveProgram(program) with arguments and does not wait for
    // it, as QProcess::startDetached does, but with nothing run between the
    // fork and the exec (posix_spawn): startDetached's child allocates and
    // looks the program up on PATH after the fork, where a lock another
    // thread held at that moment is never released, and its caller then
    // waits for the child for ever. A thread of its own reaps the program.
    // False when it could not be started; pid, when given, gets its id.
    static bool startDetachedSafely(const QString& program, const QStringList& arguments, qint64* pid = nullptr);

    // SIGTERM, then wait up to waitMs; with killIfNeeded SIGKILL if the
    // program is still there.
    ExecutionResult stop(int waitMs, bool killIfNeeded);

    // With on, the program started next is killed when the thread that
    // started it ends, with it the application (a crash, a kill): a program
    // that writes where the application will look at its next start (an
    // archive program unpacking) must not go on writing after it. Not for a
    // program that must outlive the application (a power-off).
    void setKilledWithStarter(bool on);

    // Each call adds one more connection: calling one twice logs twice.
    void logStdOut();
    void logStdErr();
    void logStdOutAndErr();
    void logFinished();

protected:
    void setupChildProcess() override;

private:
    // maxStdOut below 0: no bound.
    static ExecutionResult run(const QString& program, const QStringList& arguments, QByteArray* stdOut,
                               QByteArray* stdErr, qint64 maxStdOut, bool* overflow, int timeoutMs,
                               int expectedExitCode, bool suppressFailureLog);
    void logChunk(const QByteArray& chunk);

    ExecutionResult m_ExitResult;
    bool m_KilledWithStarter = false;
    qint64 m_StarterPid = 0;
};

Q_DECLARE_METATYPE(SafeProcess::ExecutionResult)
