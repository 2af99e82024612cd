// The desktop run's launch (scripts/sim-launch.sh, the second half of
// scripts/run-sim.sh) with the fake Wi-Fi daemon, for a few seconds: the
// test itself sits in a network namespace of its own with an uplink and a
// default route, as a desktop's network would be. Whatever the run sends
// out of its own namespace would leave through that uplink or the test's
// loopback; neither counts a packet. Inside, quellmar has only loopback and
// the Wi-Fi veth pair, both ends at home, every socket bound to them, and the
// stand-in phone listening at the hotspot's gateway. SIGTERM then ends the
// whole run in order. A second run of the same root joins the first one's
// network and says that the remote-control port is taken.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sched.h>
#include <unistd.h>

#ifndef QUELLMAR_SOURCE_DIR
#error "QUELLMAR_SOURCE_DIR names the sources, whose scripts start the run"
#endif

namespace {

// Runs a program to its end: false when it failed (the reason in *why),
// its standard output in *out.
bool run(const QString& program, const QStringList& arguments, QString* why, QString* out = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *why = QStringLiteral("%1 %2: %3")
                   .arg(program, arguments.join(' '), QString::fromLocal8Bit(process.readAllStandardError()));
        return false;
    }
    if (out)
        *out = QString::fromLocal8Bit(process.readAllStandardOutput());
    return true;
}

// Bytes and packets sent by each interface of the calling thread's
// network namespace (its /proc/net; sysfs shows the namespace it was
// mounted in).
QMap<QString, QPair<qint64, qint64>> sentCounters()
{
    QMap<QString, QPair<qint64, qint64>> counters;
    QFile file(QStringLiteral("/proc/thread-self/net/dev"));
    if (!file.open(QIODevice::ReadOnly))
        return counters;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const int colon = line.indexOf(':');
        if (colon < 0)
            continue;
        // Eight receive fields, then the bytes and packets sent.
        const QList<QByteArray> fields = line.mid(colon + 1).simplified().split(' ');
        if (fields.size() >= 10)
            counters.insert(QString::fromLatin1(line.left(colon).trimmed()),
                            {fields.at(8).toLongLong(), fields.at(9).toLongLong()});
    }
    return counters;
}

bool insideTheRun(const QString& address)
{
    // Loopback, the Wi-Fi link's subnet, and any-address listeners.
    static const QRegularExpression local(
        QStringLiteral(R"(^(127\.\d+\.\d+\.\d+|\[::1\]|192\.168\.43\.\d+|\*|0\.0\.0\.0|\[::\]|\[::ffff:127\.[\d.]+\]))"
                       R"((%[\w.]+)?:(\d+|\*)$)"));
    return local.match(address).hasMatch();
}

} // namespace

class TestSimLaunch : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void nothingLeavesTheRunsNamespace();
    void cleanup();

private:
    QString log() const;
    bool waitForLog(const QString& text, int ms);
    // A command in the run's network namespace.
    bool insideRun(const QStringList& command, QString* why, QString* out = nullptr);

    QTemporaryDir m_Root;
    QProcess m_Launch;
    qint64 m_AppPid = 0;
};

void TestSimLaunch::initTestCase()
{
    for (const char* tool : {"unshare", "nsenter", "ip", "ss", "Xvfb", "mkenvimage", "fw_setenv", "dbus-run-session"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
    if (!QFileInfo(qEnvironmentVariable("QUELLMAR_TEST_BINARY_DIR") + "/tests/fakes/fake-wifi-daemon").isExecutable())
        QSKIP("the fake Wi-Fi daemon is not built");
    // The desktop's network, as far as the run could reach it: loopback and
    // an uplink whose default route leads away (its far end drops all).
    if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0)
        QSKIP(qPrintable(QStringLiteral("no network namespace of the test's own: %1").arg(strerror(errno))));
    QString why;
    // No address of IPv6's own making, whose announcements would count.
    for (const QStringList& step : QList<QStringList>{{"link", "set", "lo", "up"},
                                                      {"link", "add", "uplink", "type", "veth", "peer", "name", "far"},
                                                      {"link", "set", "uplink", "addrgenmode", "none"},
                                                      {"link", "set", "far", "addrgenmode", "none"},
                                                      {"addr", "add", "10.99.0.1/24", "dev", "uplink"},
                                                      {"link", "set", "far", "up"},
                                                      {"link", "set", "uplink", "up"},
                                                      {"route", "add", "default", "via", "10.99.0.2", "dev", "uplink"}})
        QVERIFY2(run("ip", step, &why), qPrintable(why));
    QVERIFY(m_Root.isValid());
}

void TestSimLaunch::cleanup()
{
    if (m_Launch.state() != QProcess::NotRunning) {
        m_Launch.terminate();
        if (!m_Launch.waitForFinished(20000)) {
            if (m_AppPid > 0)
                ::kill(pid_t(m_AppPid), SIGKILL);
            m_Launch.kill();
            m_Launch.waitForFinished(5000);
        }
    }
}

QString TestSimLaunch::log() const
{
    QFile file(m_Root.filePath("home/dunlith/logs/quellmar.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool TestSimLaunch::waitForLog(const QString& text, int ms)
{
    (void)QTest::qWaitFor([&] { return m_Launch.state() != QProcess::Running || log().contains(text); }, ms);
    return log().contains(text);
}

bool TestSimLaunch::insideRun(const QStringList& command, QString* why, QString* out)
{
    return run("nsenter", QStringList{"-t", QString::number(m_AppPid), "-n", "--"} + command, why, out);
}

void TestSimLaunch::nothingLeavesTheRunsNamespace()
{
    const auto before = sentCounters();
    QCOMPARE(before.keys(), (QStringList{"far", "lo", "uplink"}));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BUILD_DIR", qEnvironmentVariable("QUELLMAR_TEST_BINARY_DIR"));
    env.insert("QUELLMAR_ROOT", m_Root.path());
    env.insert("QUELLMAR_FAKE_WIFI", "1");
    env.insert("QUELLMAR_MODEL_ID", "PRO");
    // No display: the run brings its Xvfb, inside its namespace.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    m_Launch.setProcessEnvironment(env);
    m_Launch.setProcessChannelMode(QProcess::MergedChannels);
    m_Launch.start(QStringLiteral(QUELLMAR_SOURCE_DIR "/scripts/sim-launch.sh"), QStringList());
    QVERIFY(m_Launch.waitForStarted(10000));

    // Started, through the Wi-Fi start-up and into the Welcome state; then
    // a few seconds of the run, whose traffic has no last packet to wait
    // for: the counters below are read after this much of it.
    QVERIFY2(waitForLog("Current state: 'Welcome'", 60000),
             qPrintable(QString::fromLocal8Bit(m_Launch.readAll()) + log().right(2000)));
    QTest::qWait(4000);
    QVERIFY2(m_Launch.state() == QProcess::Running, m_Launch.readAll().constData());
    QFile pidFile(m_Root.filePath("tmp/sim-run/quellmar.pid"));
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    m_AppPid = pidFile.readAll().trimmed().toLongLong();
    QVERIFY(m_AppPid > 0);

    // quellmar's network is not the test's.
    const QString ownNet = QFileInfo(QStringLiteral("/proc/self/ns/net")).symLinkTarget();
    const QString appNet = QFileInfo(QStringLiteral("/proc/%1/ns/net").arg(m_AppPid)).symLinkTarget();
    QVERIFY(!appNet.isEmpty());
    QVERIFY2(appNet != ownNet, qPrintable(appNet));

    // Its interfaces: loopback and the Wi-Fi pair, whose ends are both in
    // it (a peer elsewhere shows as "@ifN").
    QString why;
    QString links;
    QVERIFY2(insideRun({"ip", "-o", "link"}, &why, &links), qPrintable(why));
    QStringList names;
    for (const QString& line : links.split('\n', Qt::SkipEmptyParts))
        names << line.section(':', 1, 1).trimmed();
    names.sort();
    QCOMPARE(names, (QStringList{"lo", "phone0@wlan0", "wlan0@phone0"}));

    // Every socket of the run is bound to those, and the stand-in phone
    // listens on the app's two ports at the gateway.
    QString sockets;
    QVERIFY2(insideRun({"ss", "-tuanH"}, &why, &sockets), qPrintable(why));
    QStringList listening;
    for (const QString& line : sockets.split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.simplified().split(' ');
        QVERIFY2(fields.size() >= 6, qPrintable(line));
        // Its own end only: a peer may lie outside (the update check asks
        // the desktop's name server), but the way there ends at the phone.
        QVERIFY2(insideTheRun(fields.at(4)), qPrintable(line));
        if (fields.at(1) == QLatin1String("LISTEN"))
            listening << fields.at(4);
    }
    QVERIFY2(listening.contains("192.168.43.1:8365") && listening.contains("192.168.43.1:8366"), qPrintable(sockets));
    // The hotspot's gateway answers on the app's port from the station.
    QVERIFY2(insideRun({"bash", "-c", "exec 3<>/dev/tcp/192.168.43.1/8365"}, &why), qPrintable(why));
    QTRY_VERIFY_WITH_TIMEOUT(QString::fromUtf8([&] {
                                 QFile phoneLog(m_Root.filePath("tmp/sim-run/phone.log"));
                                 return phoneLog.open(QIODevice::ReadOnly) ? phoneLog.readAll() : QByteArray();
                             }())
                                 .contains(R"({"ch":"cmd","event":"connected"})"),
                             30000);

    // The same unit started again joins the run's network, where its
    // remote-control port is taken, and says so.
    QProcess second;
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(QStringLiteral(QUELLMAR_SOURCE_DIR "/scripts/sim-launch.sh"), QStringList());
    QVERIFY(second.waitForStarted(10000));
    QVERIFY2(waitForLog("Remote control is off: port 49152 is taken (is quellmar running already?)", 60000),
             qPrintable(log().right(2000)));
    second.terminate();
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(second.readAll().contains("this one joins its network"));

    // Nothing of it reached the test's network.
    const auto during = sentCounters();
    for (auto it = during.cbegin(); it != during.cend(); ++it)
        QVERIFY2(it.value() == before.value(it.key()),
                 qPrintable(QStringLiteral("%1 sent %2 bytes in %3 packets")
                                .arg(it.key())
                                .arg(it.value().first - before.value(it.key()).first)
                                .arg(it.value().second - before.value(it.key()).second)));

    // SIGTERM to the launch ends quellmar in order, and the phone, the
    // bus and Xvfb with it.
    m_Launch.terminate();
    QVERIFY(m_Launch.waitForFinished(20000));
    QCOMPARE(m_Launch.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_Launch.exitCode(), 0);
    QVERIFY(log().contains("Received SIGTERM"));
    QVERIFY(log().contains("Quit Application"));
    // No process is left in the run's namespace.
    QStringList left;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList({"[0-9]*"}, QDir::Dirs))
        if (QFileInfo(QStringLiteral("/proc/%1/ns/net").arg(pid)).symLinkTarget() == appNet)
            left << pid;
    QVERIFY2(left.isEmpty(), qPrintable(left.join(' ')));
    QCOMPARE(sentCounters(), before);
}

QTEST_GUILESS_MAIN(TestSimLaunch)
#include "tst_simlaunch.moc"
