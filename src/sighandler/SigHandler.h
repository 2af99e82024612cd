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

#include "core/Singleton.h"

#include <QObject>
#include <QSocketDescriptor>
#include <QSocketNotifier>
#include <QString>

#include <csignal>

class QTimer;

class SigHandler : public QObject, public quellmar::Singleton<SigHandler> {
    Q_OBJECT

public:
    // Instance(): built on first use, on the GUI thread.
    explicit SigHandler(QObject* parent);
    ~SigHandler() override;

    static void rebootMessage(QString reason, QString message);

    static void termSigHandler(int);
    static void intSigHandler(int);
    static void usr1SigHandler(int, siginfo_t* info, void*);
    static void usr2SigHandler(int, siginfo_t* info, void*);
    static void segvSigHandler(int signo);
    static void dump_backtrace();

    // 2000 ms between SIGTERM and the shutdown, so a service stop lets a
    // running save finish; 1 ms once rebootMessage has cleared the reason.
    static constexpr int c_TermDelayMs = 2000;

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

    static int m_SigTermFd[2];
    static int m_SigIntFd[2];
    static int m_SigUsr1Fd[2];
    static int m_SigUsr2Fd[2];
    static QString m_Reason;
    static QString m_Message;

    int m_IrqFd = -1;
    QSocketNotifier* m_TermNotifier = nullptr;
    QSocketNotifier* m_IntNotifier = nullptr;
    QSocketNotifier* m_Usr1Notifier = nullptr;
    QSocketNotifier* m_Usr2Notifier = nullptr;
    QTimer* m_ShutdownTimer = nullptr;
};
