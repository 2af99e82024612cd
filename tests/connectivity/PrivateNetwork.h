// A network of the test's own: the process (its calling thread and every
// thread started after) moves into a new network namespace with loopback up
// and an interface of its own carrying an address, so remote peers, multicast and
// ping stay inside the test. Needs root (CI runs as root); callers skip when
// it cannot be made.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <sched.h>

namespace privatenet {

inline bool run(const QStringList& arguments, QString* why)
{
    QProcess ip;
    ip.start(QStringLiteral("ip"), arguments);
    if (!ip.waitForFinished(60000) || ip.exitStatus() != QProcess::NormalExit || ip.exitCode() != 0) {
        *why = QStringLiteral("ip %1: %2").arg(arguments.join(' '), QString::fromLocal8Bit(ip.readAllStandardError()));
        return false;
    }
    return true;
}

// Enters a fresh namespace with interface `name` up at `cidr`
// ("10.77.0.1/24"), multicast on and a route for 224.0.0.0/4 through it.
inline bool enter(const QString& name, const QString& cidr, QString* why)
{
    if (unshare(CLONE_NEWNET) != 0) {
        *why = QStringLiteral("unshare(CLONE_NEWNET): %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    // A veth pair, else a bridge without ports: whatever link type the
    // kernel offers without loading a module.
    QString ignored;
    const bool made = run({"link", "add", name, "type", "veth", "peer", "name", name + "p"}, &ignored) ||
        run({"link", "add", name, "type", "bridge"}, why);
    if (made && QProcess::execute("ip", {"link", "set", name + "p", "up"}) < 0)
        return false;
    return made && run({"link", "set", "lo", "up"}, why) && run({"link", "set", name, "multicast", "on"}, why) &&
        run({"addr", "add", cidr, "dev", name}, why) && run({"link", "set", name, "up"}, why) &&
        run({"route", "add", "224.0.0.0/4", "dev", name}, why);
}

} // namespace privatenet
