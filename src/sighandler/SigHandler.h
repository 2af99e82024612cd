// Turns POSIX signals into work on the GUI thread (self-pipe pattern):
// SIGTERM and SIGINT queue the orderly shutdown, SIGUSR1 and SIGUSR2 with
// their queued values become sigUsr1(int) and sigUsr2(int), and SIGSEGV and
// SIGBUS write a backtrace and end the process. Registers the process with
// /dev/varnisk_pl for the IP's interrupt signal.
//
// Built as its own library (quellmar_sighandler) below the IP controller,
// which is its first caller; the shutdown it asks for reaches the main
// window through shutdownRequested, so it needs no link to the shell.
#pragma once

#include <thread>

#include "core/Singleton.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSocketDescriptor>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>

#include <csignal>

class ClockTimer;

// What a power operation needs of the application above the bridge: the
// message box (with the shutdown beep) shown while the system goes down,
// the orderly stop of the services, and the report of a command that could
// not be started. The main window provides it.
class PowerHost {
public:
    virtual ~PowerHost() = default;
    // Non-blocking; the box stays up while the system goes down.
    virtual void showPowerMessage(const QString& title, const QString& text) = 0;
    virtual void prepareForShutdown() = 0;
    // Non-blocking; the user learns that the unit did not go down.
    virtual void reportPowerFailure(const QString& title, const QString& text) = 0;
};

class SigHandler : public QObject, public quellmar::Singleton<SigHandler> {
    Q_OBJECT

public:
    // Instance(): built on first use, on the GUI thread.
    explicit SigHandler(QObject* parent);
    ~SigHandler() override;

    static void rebootMessage(QString reason, QString message);

    // Another device that signals SIGUSR1 (the idle detector's) and keeps
    // the OR of the words it signalled, handed out and cleared by request
    // on fd: a word lost when its signal merged with a pending one is
    // recovered from it, as the IP's is from /dev/varnisk_pl. Removed
    // before fd is closed.
    void addSignalWordSource(int fd, unsigned long request);
    void removeSignalWordSource(int fd);

    // The application side of the power operations; null (the default)
    // shows nothing and stops nothing.
    void setPowerHost(PowerHost* host) { m_PowerHost = host; }

    // The message (a null text: the default title or text) and the beep
    // that precede a power action.
    void showMessage(QString reason, QString message);
    // Power off, reboot, restart the application's service: the message,
    // the services stopped, then "sudo" with quellmar::c_PoweroffProgram,
    // "sudo" with quellmar::c_RebootProgram or "systemctl" "restart"
    // "quellmar", watched to its end. A command that is not there is
    // reported and nothing is stopped; one that cannot be started, or that
    // fails, after the services stopped is reported and the application
    // ends in order, so that it is not left half shut.
    void shutdown(QString reason, QString message);
    void reboot(QString reason, QString message);
    void restartQuellmar(QString reason, QString message);

    // A reboot into the maintenance image: "boot_maint" = "1" and vars in one
    // environment update; nothing happens when that fails.
    void doRebootMaint(const QList<QPair<QString, QString>>& vars);
    void rebootMaint();
    void rebootMaintWithUpdatePath(const QString& path, const QString& components);
    void rebootMaintWithReset();
    void rebootMaintWithTests(const QString& tests);

    // How long the failure report stays up before the application ends.
    void setFailureQuitDelay(int ms) { m_FailureQuitDelayMs = ms; }
    static constexpr int c_FailureQuitDelayMs = 5000;
    // How long a power command may run before it is ended and taken as
    // failed. A working one has the service manager's SIGTERM here well
    // before (poweroff and reboot return at once; systemctl gives up on the
    // bus after its own 25 s); one that hangs (sudo on a lock, a service
    // manager that does not answer) would leave the unit behind its
    // shutdown message for good.
    void setPowerCommandLimit(int ms) { m_PowerCommandLimitMs = ms; }
    static constexpr int c_PowerCommandLimitMs = 30000;

    static void termSigHandler(int);
    static void intSigHandler(int);
    static void usr1SigHandler(int, siginfo_t* info, void*);
    static void usr2SigHandler(int, siginfo_t* info, void*);
    static void segvSigHandler(int signo);
    static void dump_backtrace();

    // 2000 ms between SIGTERM and the shutdown, so a service stop lets a
    // running save finish; 1 ms once rebootMessage has cleared the reason.
    static constexpr int c_TermDelayMs = 2000;
    // A SIGTERM that the event loop has not taken after this long (the
    // thread held by a start that no bound ends: a driver call, a peer's
    // reply) ends the process anyway, by SIGTERM's own default action, with
    // a log line saying why: a service manager's stop never waits on a hang.
    // Real time, not the process clock: it watches the loop that would
    // turn the clock's timers.
    static constexpr int c_TermWatchdogMs = 5000;

signals:
    void sigUsr1(int irq);
    void sigUsr2(int id);
    // SIGTERM (after the delay) and SIGINT ask for the orderly shutdown; the
    // main window connects its shutdown() with a queued connection. With
    // nothing connected the event loop is asked to quit.
    void shutdownRequested();

public slots:
    void restartQuellmar();
    bool stopKerlind();
    bool startKerlind();

private slots:
    void handleSigTerm(QSocketDescriptor socket, QSocketNotifier::Type type);
    void handleSigInt(QSocketDescriptor socket, QSocketNotifier::Type type);
    void handleSigUsr1(QSocketDescriptor socket, QSocketNotifier::Type type);
    void handleSigUsr2(QSocketDescriptor socket, QSocketNotifier::Type type);
    void shutdownAfterTimeout();

private:
    friend class quellmar::Singleton<SigHandler>;
    static SigHandler* createInstance();
    void queueShutdown();
    enum class FailureLevel { Error, Fatal };
    // Runs the steps common to the power operations; see shutdown().
    void powerAction(const QString& reason, const QString& message, const QString& program,
                     const QStringList& arguments, const QString& failure, bool logRestart);
    void powerCommandFailed(const QString& failure, bool prepared);
    // Starts the command after the services stopped and watches it: one
    // that cannot start, ends with a code other than 0, or is still running
    // after the limit (it is then killed), is logged at level as failure
    // (with its code and last line of errors, or the limit) and reported as
    // "Power Error"; the application then ends in order. A SIGTERM before
    // the limit is the system going down: the limit no longer counts.
    void startPowerCommand(const QString& program, const QStringList& arguments, const QString& failure,
                           FailureLevel level);
    // The most of a command's error line that the report shows, and of its
    // latest errors that are kept to find that line.
    static constexpr int c_PowerErrorChars = 200;
    static constexpr int c_PowerErrorBytes = 4096;

    // The watchdog of a SIGTERM (c_TermWatchdogMs), on a thread of its own:
    // the handler writes 'T' to element 0 when the signal comes, the loop
    // 'L' when it has taken it, the destructor 'Q'.
    void watchTermSignal();
    static int m_TermWatchFd[2];
    std::thread m_TermWatchdog;
    static int m_SigTermFd[2];
    static int m_SigIntFd[2];
    static int m_SigUsr1Fd[2];
    static int m_SigUsr2Fd[2];
    static QString m_Reason;
    static QString m_Message;

    int m_IrqFd = -1;
    QList<QPair<int, unsigned long>> m_WordSources; // descriptor, request
    PowerHost* m_PowerHost = nullptr;
    int m_FailureQuitDelayMs = c_FailureQuitDelayMs;
    int m_PowerCommandLimitMs = c_PowerCommandLimitMs;
    QPointer<ClockTimer> m_PowerCommandLimit; // the running command's; a child of it
    QSocketNotifier* m_TermNotifier = nullptr;
    QSocketNotifier* m_IntNotifier = nullptr;
    QSocketNotifier* m_Usr1Notifier = nullptr;
    QSocketNotifier* m_Usr2Notifier = nullptr;
    ClockTimer* m_ShutdownTimer = nullptr; // on the process clock, so a test moves it on
    ClockTimer* m_FailureQuitTimer = nullptr; // the same
    // A power-off or reboot was started: the system is going down, and a
    // restart asked after it (a restore's, as it ends) would only stop the
    // services again and report a refusal over the power-off's message.
    bool m_GoingDown = false;
};
