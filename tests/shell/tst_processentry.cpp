// The quellmar program itself: help and version, a start on the simulated
// board that writes its start banner into the root's log (with the
// libraries it loads to get there), a SIGTERM to a start that a probe
// script holds, and a start that changes its environment only while it is
// the one thread.
#include "ScriptPackage.h"
#include "TestRoot.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class TestProcessEntry : public QObject {
    Q_OBJECT

private slots:
    void helpAndVersion_data();
    void helpAndVersion();
    void startLogsBannerBelowRoot();
    void bootArgsSelectJournalConsole();
    void invalidLoggingType();
    void sigtermEndsAStartHeldInAProbeScript();
    void environmentSetBeforeAnyThread();

private:
    // Starts quellmar in root with extra arguments, waits for the banner in
    // the log file, then ends it. Returns the log text; maps, when given,
    // gets the process's memory map at the banner.
    QByteArray startAndStop(TestRoot& root, const QStringList& args, QByteArray* out = nullptr,
                            QByteArray* err = nullptr, const QString& logDir = "/home/dunlith/logs",
                            QByteArray* maps = nullptr);
    bool makeBootEnv(TestRoot& root, const QByteArray& variables);
    // Starts quellmar on the simulated board in root, off screen, with the
    // extra variables; false when it did not start.
    static bool startInRoot(QProcess& p, const TestRoot& root, const QStringList& args,
                            const QProcessEnvironment& extra = QProcessEnvironment());
    // The log file's text once it holds text, or once the process ended or
    // timeoutMs passed.
    static QByteArray logOnceItSays(const QProcess& p, const QString& logFile, const QByteArray& text, int timeoutMs);
};

void TestProcessEntry::helpAndVersion_data()
{
    QTest::addColumn<bool>("simulated");
    QTest::newRow("device") << false;
    // The simulated hardware and GStreamer are being built beside the start
    // when the parser ends the process: the end waits for both.
    QTest::newRow("simulated board") << true;
}

void TestProcessEntry::helpAndVersion()
{
    QFETCH(bool, simulated);
    TestRoot root;
    QProcess p;
    if (simulated) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUELLMAR_BOARD", "sim");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
    }
    const auto ends = [&p](int* code) {
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
            return false;
        *code = p.exitCode();
        return true;
    };
    int code = -1;
    p.start(QUELLMAR_BINARY, {"--help"});
    QVERIFY2(ends(&code), p.readAllStandardError().constData());
    QCOMPARE(code, 0);
    const QByteArray help = p.readAllStandardOutput();
    QVERIFY(help.contains("Quellmar Portable Ultrasound Application"));
    QVERIFY(help.contains("-p, --log-path </path/to/dir>"));
    QVERIFY(help.contains("-l, --logging <none, color, journalctl>"));
    // The help text wraps the long value name.
    QVERIFY(help.contains("-s, --log-level <debug, error, fatal, info, none,"));
    QVERIFY(help.contains("verbose, warning>"));
    // Nothing is logged before the parser ends the process.
    QVERIFY(!QFile::exists(root.file("/home/dunlith/logs")));
    // The board was built all the same.
    QCOMPARE(QFile::exists(root.file("/sys/bus/i2c/devices/0-0050/eeprom")), simulated);

    p.start(QUELLMAR_BINARY, {"--version"});
    QVERIFY2(ends(&code), p.readAllStandardError().constData());
    QCOMPARE(code, 0);
    QCOMPARE(p.readAllStandardOutput().trimmed(), QByteArray("quellmar 2.8.1"));

    p.start(QUELLMAR_BINARY, {"--no-such-option"});
    QVERIFY2(ends(&code), p.readAllStandardError().constData());
    QVERIFY(code != 0);
}

QByteArray TestProcessEntry::startAndStop(TestRoot& root, const QStringList& args, QByteArray* out, QByteArray* err,
                                          const QString& logDir, QByteArray* maps)
{
    QProcess p;
    if (!startInRoot(p, root, args))
        return QByteArray();
    const QByteArray log = logOnceItSays(p, root.file(logDir + "/quellmar.log"), "Starting quellmar version", 20000);
    if (maps) {
        QFile f(QStringLiteral("/proc/%1/maps").arg(p.processId()));
        if (f.open(QIODevice::ReadOnly))
            *maps = f.readAll();
    }
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(5000);
    }
    if (out)
        *out = p.readAllStandardOutput();
    if (err)
        *err = p.readAllStandardError();
    return log;
}

QByteArray TestProcessEntry::logOnceItSays(const QProcess& p, const QString& logFile, const QByteArray& text,
                                           int timeoutMs)
{
    QByteArray log;
    (void)QTest::qWaitFor(
        [&] {
            QFile f(logFile);
            if (f.open(QIODevice::ReadOnly))
                log = f.readAll();
            return p.state() != QProcess::Running || log.contains(text);
        },
        timeoutMs);
    return log;
}

bool TestProcessEntry::startInRoot(QProcess& p, const TestRoot& root, const QStringList& args,
                                   const QProcessEnvironment& extra)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUELLMAR_ROOT", root.path());
    env.insert("QUELLMAR_BOARD", "sim");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert(extra);
    p.setProcessEnvironment(env);
    p.start(QUELLMAR_BINARY, args);
    return p.waitForStarted(10000);
}

bool TestProcessEntry::makeBootEnv(TestRoot& root, const QByteArray& variables)
{
    const QString text = root.writeFile("/tmp/env.txt", variables);
    const QString image = root.file("/boot-env.bin");
    if (QProcess::execute("mkenvimage", {"-s", "0x4000", "-o", image, text}) != 0)
        return false;
    root.writeFile("/etc/fw_env.config", image.toLocal8Bit() + " 0x0 0x4000\n");
    return true;
}

void TestProcessEntry::startLogsBannerBelowRoot()
{
    TestRoot root;
    QByteArray maps;
    const QByteArray log = startAndStop(root, {}, nullptr, nullptr, "/home/dunlith/logs", &maps);
    const QRegularExpression re(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} INFO  \[\d+\] \[main@\d+\] )"
                                R"(Starting quellmar version 2\.8\.1$)",
                                QRegularExpression::MultilineOption);
    QVERIFY2(re.match(QString::fromUtf8(log)).hasMatch(), log.constData());
    QVERIFY(QFile::exists(root.file("/home/dunlith/logs/backtrace.log")));
    // What a start does not use is not loaded by it: libcurl (and the TLS,
    // Kerberos and LDAP libraries it brings) waits for the first upload.
    QVERIFY2(maps.contains("libQt5Core"), "no memory map read at the banner");
    QVERIFY2(!maps.contains("libcurl"), "libcurl is mapped at the banner");
}

void TestProcessEntry::bootArgsSelectJournalConsole()
{
    TestRoot root;
    QVERIFY(makeBootEnv(root, "quellmar_args=l=journalctl;p=/data/logs\n"));
    QByteArray out;
    // The command line still overrides the level the variable leaves alone.
    const QByteArray log = startAndStop(root, {"-s", "info"}, &out, nullptr, "/data/logs");
    QVERIFY2(log.contains("Starting quellmar version 2.8.1"), log.constData());
    // Standard output is a pipe: plain text-format lines, no colours.
    QVERIFY2(out.contains(" INFO  ["), out.constData());
    QVERIFY(!out.contains('\x1B'));
    QVERIFY(!log.contains("DEBUG"));
}

void TestProcessEntry::invalidLoggingType()
{
    TestRoot root;
    QByteArray out;
    QByteArray err;
    const QByteArray log = startAndStop(root, {"-l", "fancy"}, &out, &err);
    QVERIFY(err.contains("Invalid log type: fancy\n"));
    QVERIFY(log.contains("Starting quellmar version"));
    QVERIFY(!out.contains("Starting quellmar version"));
}

namespace {

bool installScripts(TestRoot& root, const QByteArray& firstLine)
{
    return writeScriptPackage(root.file("/usr/share/quellmar/resources/lua.tare"), firstLine);
}

} // namespace

// A probe script that waits in a C call which no stop request ends (a read
// of a pipe nobody writes) holds the start on the GUI thread: the event
// loop never takes the SIGTERM, and the process ends anyway a few seconds
// later, saying why.
void TestProcessEntry::sigtermEndsAStartHeldInAProbeScript()
{
    TestRoot root;
    const QString fifo = root.file("/tmp/hold.fifo");
    QVERIFY(QDir().mkpath(QFileInfo(fifo).absolutePath()));
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QVERIFY(installScripts(root, "loadfile('" + fifo.toUtf8() + "')"));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUELLMAR_ROOT", root.path());
    env.insert("QUELLMAR_BOARD", "sim");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(QUELLMAR_BINARY, QStringList());
    QVERIFY(p.waitForStarted(10000));
    // The script has opened the pipe once a writer's open finds a reader;
    // the writer stays open and silent, so the read goes on.
    int writer = -1;
    QVERIFY(QTest::qWaitFor(
        [&] {
            writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            return writer >= 0 || p.state() != QProcess::Running;
        },
        60000));
    QVERIFY2(writer >= 0, p.readAllStandardError().constData());
    QElapsedTimer sent;
    sent.start();
    p.terminate();
    const bool ended = p.waitForFinished(20000);
    const qint64 took = sent.elapsed();
    ::close(writer);
    if (!ended) {
        p.kill();
        p.waitForFinished(5000);
    }
    const QByteArray err = p.readAllStandardError();
    QVERIFY2(ended, qPrintable(QString("still running %1 ms after the SIGTERM").arg(took)));
    QVERIFY2(took >= 4500, qPrintable(QString("ended after %1 ms").arg(took)));
    QCOMPARE(p.exitStatus(), QProcess::CrashExit);
    QCOMPARE(p.exitCode(), SIGTERM);
    const QByteArray why = "SIGTERM was not taken by the event loop within 5000 ms (the thread is held); ending "
                           "the process";
    QVERIFY2(err.contains("quellmar: " + why), err.constData());
    QFile log(root.file("/home/dunlith/logs/quellmar.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains(why));
}

// glibc's getenv reads the environment's array without a lock, and a new
// variable makes setenv give that array up for a larger one: a variable set
// while the start's other threads read theirs (GStreamer's set-up, the
// simulated board's, the font configuration's) crashed the program in
// getenv now and then. The start runs to its settings with a
// library preloaded that notes each change of the environment made beside
// another thread.
void TestProcessEntry::environmentSetBeforeAnyThread()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("The address sanitizer's runtime must be the first library of the program");
#endif
    TestRoot root;
    const QString changes = root.file("/tmp/environment-changes");
    QVERIFY(QDir().mkpath(QFileInfo(changes).absolutePath()));
    QProcess p;
    QProcessEnvironment watched;
    watched.insert("LD_PRELOAD", QUELLMAR_ENVIRONMENT_WATCH);
    watched.insert("ENVIRONMENT_WATCH_FILE", changes);
    QVERIFY(startInRoot(p, root, QStringList(), watched));
    // The settings are reapplied once the window and the state machine run,
    // long after every thread of the start began.
    const QByteArray log =
        logOnceItSays(p, root.file("/home/dunlith/logs/quellmar.log"), "Reapply settings done", 120000);
    const qint64 pid = p.processId();
    p.terminate();
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(5000);
    }
    QVERIFY2(log.contains("Reapply settings done"), log.right(2000).constData());
    QFile noted(changes);
    QStringList own;
    if (noted.open(QIODevice::ReadOnly))
        for (const QByteArray& line : noted.readAll().split('\n'))
            if (line.startsWith(QByteArray::number(pid) + ' '))
                own << QString::fromUtf8(line);
    QVERIFY2(own.isEmpty(), qPrintable(own.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestProcessEntry)
#include "tst_processentry.moc"
