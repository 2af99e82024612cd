/*
 * Writes a bus configuration into a temporary directory, starts dbus-daemon on it and publishes
 * the printed address in DBUS_SYSTEM_BUS_ADDRESS. The constructor returns at the first step that
 * fails, which leaves m_Address empty, and isValid() reports just that. The destructor ends the
 * process first and then puts the variable back.
 */
#include "TestBus.h"

#include <QDeadlineTimer>
#include <QFile>

namespace {

// A system bus in all but its listening socket: everybody may own every
// name and send anything, since the only clients are the test's own.
const char* const c_Config = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%1/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
)";

} // namespace

TestBus::TestBus(int startTimeoutMs)
{
    // qgetenv reads an unset and an empty variable alike, so this flag tells the destructor
    // whether to restore or to unset. Both values are saved ahead of the early returns, because
    // the destructor runs after those too.
    m_HadAddress = qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS");
    m_OldAddress = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (!m_Dir.isValid())
        return;
    const QString configPath = m_Dir.filePath("bus.conf");
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly) || config.write(QString(c_Config).arg(m_Dir.path()).toUtf8()) < 0)
        return;
    config.close();

    // --nofork keeps the daemon our child, so the destructor can stop it.
    m_Daemon.start("dbus-daemon", {"--config-file=" + configPath, "--nofork", "--nopidfile", "--print-address=1"});
    if (!m_Daemon.waitForStarted(startTimeoutMs))
        return;
    QDeadlineTimer deadline(startTimeoutMs);
    QByteArray out;
    while (!out.contains('\n') && !deadline.hasExpired() && m_Daemon.state() == QProcess::Running) {
        // Output may come in pieces, so the loop gathers it until a whole line is there or the
        // daemon ends. The lower bound of 1 keeps the wait positive if the deadline passes after
        // the loop's check.
        m_Daemon.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        out += m_Daemon.readAllStandardOutput();
    }
    const QString address = QString::fromUtf8(out).section('\n', 0, 0).trimmed();
    if (!address.startsWith("unix:"))
        return;
    m_Address = address;
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_Address.toUtf8());
}

TestBus::~TestBus()
{
    if (m_Daemon.state() != QProcess::NotRunning) {
        m_Daemon.terminate();
        if (!m_Daemon.waitForFinished(5000)) {
            m_Daemon.kill();
            m_Daemon.waitForFinished(5000);
        }
    }
    if (m_HadAddress)
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_OldAddress);
    else
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

QByteArray TestBus::daemonErrors()
{
    return m_Daemon.readAllStandardError();
}
