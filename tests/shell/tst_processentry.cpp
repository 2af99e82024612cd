// The quellmar program itself: help and version, and a start on the
// simulated board that writes its start banner into the root's log.
#include "TestRoot.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>

class TestProcessEntry : public QObject {
    Q_OBJECT

private slots:
    void helpAndVersion();
    void startLogsBannerBelowRoot();
    void bootArgsSelectJournalConsole();
    void invalidLoggingType();

private:
    // Starts quellmar in root with extra arguments, waits for the banner in
    // the log file, then ends it. Returns the log text.
    QByteArray startAndStop(TestRoot& root, const QStringList& args, QByteArray* out = nullptr,
                            QByteArray* err = nullptr, const QString& logDir = "/home/dunlith/logs");
    bool makeBootEnv(TestRoot& root, const QByteArray& variables);
};

void TestProcessEntry::helpAndVersion()
{
    TestRoot root;
    QProcess p;
    p.start(QUELLMAR_BINARY, {"--help"});
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitCode(), 0);
    const QByteArray help = p.readAllStandardOutput();
    QVERIFY(help.contains("Quellmar Portable Ultrasound Application"));
    QVERIFY(help.contains("-p, --log-path </path/to/dir>"));
    QVERIFY(help.contains("-l, --logging <none, color, journalctl>"));
    // The help text wraps the long value name.
    QVERIFY(help.contains("-s, --log-level <debug, error, fatal, info, none,"));
    QVERIFY(help.contains("verbose, warning>"));
    // Nothing is logged before the parser ends the process.
    QVERIFY(!QFile::exists(root.file("/home/dunlith/logs")));

    p.start(QUELLMAR_BINARY, {"--version"});
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(p.readAllStandardOutput().trimmed(), QByteArray("quellmar 2.8.1"));

    p.start(QUELLMAR_BINARY, {"--no-such-option"});
    QVERIFY(p.waitForFinished(20000));
    QVERIFY(p.exitCode() != 0);
}

QByteArray TestProcessEntry::startAndStop(TestRoot& root, const QStringList& args, QByteArray* out, QByteArray* err,
                                          const QString& logDir)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUELLMAR_ROOT", root.path());
    env.insert("QUELLMAR_BOARD", "sim");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(QUELLMAR_BINARY, args);
    if (!p.waitForStarted(10000))
        return QByteArray();
    const QString logFile = root.file(logDir + "/quellmar.log");
    QByteArray log;
    (void)QTest::qWaitFor(
        [&] {
            QFile f(logFile);
            if (f.open(QIODevice::ReadOnly))
                log = f.readAll();
            return p.state() != QProcess::Running || log.contains("Starting quellmar version");
        },
        20000);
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
    const QByteArray log = startAndStop(root, {});
    const QRegularExpression re(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} INFO  \[\d+\] \[main@\d+\] )"
                                R"(Starting quellmar version 2\.8\.1$)",
                                QRegularExpression::MultilineOption);
    QVERIFY2(re.match(QString::fromUtf8(log)).hasMatch(), log.constData());
    QVERIFY(QFile::exists(root.file("/home/dunlith/logs/backtrace.log")));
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

QTEST_GUILESS_MAIN(TestProcessEntry)
#include "tst_processentry.moc"
