// What the benchmarks that start programs of their own on a display share:
// the run's X server (Xvfb, 1024 x 768, 24 bits, as the desktop run has
// it), started once and ended with the run, and a network namespace of the
// run's own. The server picks a free display number itself and writes it
// out (-displayfd), so runs side by side never race for one. The programs
// reach it through its socket file in /tmp/.X11-unix; in the run's own
// network their remote-control servers listen on a loopback no other run
// shares, and the update check's name lookup goes nowhere beyond it.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <sched.h>
#include <unistd.h>

namespace benchdisplay {

struct XServer {
    XServer()
    {
        server.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        QByteArray out;
        while (!out.contains('\n') && server.waitForReadyRead(10000))
            out += server.readAllStandardOutput();
        display = out.trimmed();
    }
    ~XServer()
    {
        server.terminate();
        if (!server.waitForFinished(5000))
            server.kill();
        server.waitForFinished(5000);
    }
    QProcess server;
    QByteArray display; // empty: no server
};

inline XServer& xServer()
{
    static XServer server;
    return server;
}

// The environment of a program drawing on the run's server.
inline QProcessEnvironment onDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", ":" + QString::fromLatin1(xServer().display));
    return env;
}

// Whether the run moved into a network of its own (ownNetwork).
inline bool& inOwnNetwork()
{
    static bool own = false;
    return own;
}

// Moves the run into a network of its own with loopback up, which every
// program it starts inherits; needs root. Called from main, before any
// thread is started.
inline bool ownNetwork()
{
    inOwnNetwork() = geteuid() == 0 && unshare(CLONE_NEWNET) == 0 &&
        QProcess::execute(QStringLiteral("ip"), {"link", "set", "lo", "up"}) == 0;
    return inOwnNetwork();
}

// False, with the case skipped and why, without a network of the run's own
// or without the X server.
inline bool hasDisplay(benchmark::State& state)
{
    if (!inOwnNetwork()) {
        state.SkipWithError("no network namespace of the run's own (needs root): the program's checks would reach "
                            "the network");
        return false;
    }
    if (!xServer().display.isEmpty())
        return true;
    state.SkipWithError("no X server (Xvfb)");
    return false;
}

} // namespace benchdisplay
