// Boot environment access against Debian's fw_printenv/fw_setenv on a
// file-backed environment made with mkenvimage; fakes stand in for
// flash_unlock and for the failures of the tools.
#include "LogCapture.h"
#include "TestRoot.h"

#include "core/Log.h"
#include "utilities/UbootEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <sys/types.h>
#include <thread>

namespace {

using Vars = QList<QPair<QString, QString>>;

// A test root with a 16 KiB environment image, the tools' configuration at
// /etc/fw_env.config below the root, a fake flash_unlock and a temporary
// directory of its own for the script files.
class Env {
public:
    explicit Env(const QByteArray& initial = "serial=QYR-0001\nmodel_id=PRO\n")
    {
        m_HadTmp = qEnvironmentVariableIsSet("TMPDIR");
        m_OldTmp = qgetenv("TMPDIR");
        if (!m_Root.isValid())
            return;
        QDir().mkpath(tmpDir());
        qputenv("TMPDIR", tmpDir().toLocal8Bit());
        m_Image = m_Root.file("/flash/uboot-env.img");
        QDir().mkpath(QFileInfo(m_Image).absolutePath());
        const QString text = m_Root.writeFile("/flash/initial.txt", initial);
        m_Ok = QProcess::execute("mkenvimage", {"-s", "0x4000", "-o", m_Image, text}) == 0;
        m_Root.writeFile("/etc/fw_env.config", m_Image.toLocal8Bit() + " 0x0 0x4000\n");
        m_Root.addFakeProgram("flash_unlock");
    }
    ~Env()
    {
        if (m_HadTmp)
            qputenv("TMPDIR", m_OldTmp);
        else
            qunsetenv("TMPDIR");
    }

    bool isValid() const { return m_Root.isValid() && m_Ok; }
    TestRoot& root() { return m_Root; }
    QString tmpDir() const { return m_Root.path() + "/tmp"; }
    QString config() const { return m_Root.file("/etc/fw_env.config"); }
    QByteArray image() const
    {
        QFile f(m_Image);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Every variable as the real tool prints it, one "name=value" per line,
    // read past any fake fw_printenv.
    QStringList dump() const
    {
        QProcess p;
        p.start("/usr/bin/fw_printenv", {"-c", config()});
        p.waitForFinished(60000);
        QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        lines.sort();
        return lines;
    }
    QStringList leftoverScripts() const { return QDir(tmpDir()).entryList(QDir::Files | QDir::Hidden); }

private:
    TestRoot m_Root;
    QByteArray m_OldTmp;
    bool m_HadTmp = false;
    QString m_Image;
    bool m_Ok = false;
};

bool sigTermBlockedHere()
{
    sigset_t current;
    pthread_sigmask(SIG_BLOCK, nullptr, &current);
    return sigismember(&current, SIGTERM) == 1;
}

// SigBlk of /proc/<pid>/status as a mask; SIGTERM (15) is bit 14.
bool sigTermInMask(const QString& sigBlkLine)
{
    bool ok = false;
    const qulonglong mask = sigBlkLine.section(':', 1).trimmed().toULongLong(&ok, 16);
    return ok && (mask & (1ull << (SIGTERM - 1)));
}

} // namespace

class TestUbootEnv : public QObject {
    Q_OBJECT

private slots:
    void readsValues_data();
    void readsValues();
    void readsThroughAFakeTool_data();
    void readsThroughAFakeTool();
    void readAheadIsBounded_data();
    void readAheadIsBounded();
    void readAheadIsKeptOnlyForWhatItRead();
    void keepsTheEnvironmentUntilItChanges();
    void keepsAFailedListing();
    void writesAndReadsBack();
    void removesAndClears();
    void refusesUnrepresentablePairs_data();
    void refusesUnrepresentablePairs();
    void emptyListRunsNothing();
    void scriptFileAndToolFailures_data();
    void scriptFileAndToolFailures();
    void noTemporaryFileNoWrite();
    void unusableTmpdirFallsBackToTmp();
    void sigTermIsHeldOffDuringTheWrite();
    void concurrentWritesFollowOneAnother();
};

void TestUbootEnv::readsValues_data()
{
    QTest::addColumn<QByteArray>("initial");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << QByteArray("serial=QYR-0042\n") << "serial"
                           << "QYR-0042";
    QTest::newRow("undefined") << QByteArray("serial=QYR-0042\n") << "model_id"
                               << "fallback";
    QTest::newRow("option pairs with '='")
        << QByteArray("quellmar_args=log-level=debug;logging=color\n") << "quellmar_args"
        << "log-level=debug;logging=color";
    // Everything after the first "=" is the value: nothing of it is lost.
    QTest::newRow("'==' and a trailing '='") << QByteArray("v=a==b=\n") << "v"
                                             << "a==b=";
    QTest::newRow("value of only '='") << QByteArray("v==\n") << "v"
                                       << "=";
    QTest::newRow("white space: leading kept, trailing lost") << QByteArray("v= lead  \n") << "v"
                                                              << " lead";
    QTest::newRow("UTF-8") << QByteArray("owner=M\xc3\xbcller\n") << "owner" << QString::fromUtf8("M\xc3\xbcller");
}

void TestUbootEnv::readsValues()
{
    QFETCH(QByteArray, initial);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    Env env(initial);
    QVERIFY(env.isValid());
    QCOMPARE(UbootEnv::getVar(name, "fallback"), expected);
}

void TestUbootEnv::readsThroughAFakeTool_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("runs"); // the arguments after "-c <config>" of each run
    QTest::addColumn<bool>("ahead"); // the listing begun by readAhead before the read

    const QStringList listing{""};
    const QStringList listingThenName{"", "lcd_en"};
    // A listing read ahead gives what the read's own would have.
    for (const bool ahead : {false, true}) {
        auto row = [ahead](const char* name) {
            return &QTest::newRow(qPrintable(QString::fromLatin1(name) + (ahead ? " (read ahead)" : "")));
        };
        *row("empty value") << QByteArray("printf 'lcd_en=\\n'") << "fallback" << listing << ahead;
        // A name the listing lacks is unset: not asked for again.
        *row("no output") << QByteArray("true") << "fallback" << listing << ahead;
        *row("name not listed") << QByteArray("printf 'serial=7\\n'") << "fallback" << listing << ahead;
        *row("cut at NUL") << QByteArray("printf 'lcd_en=ab\\000cd\\n'") << "ab" << listing << ahead;
        *row("tool fails") << QByteArray("echo 'Cannot read environment' >&2; exit 1") << "fallback" << listingThenName
                           << ahead;
        *row("tool crashes") << QByteArray("printf 'lcd_en=1\\n'; kill -KILL $$") << "fallback" << listingThenName
                             << ahead;
        // A reader that lists nothing without a name is asked for the name.
        *row("only named reads") << QByteArray("[ $# -gt 2 ] || exit 1; printf 'lcd_en=5\\n'") << "5" << listingThenName
                                 << ahead;
        // The printed name of a read of the name alone is not compared with
        // the one asked for.
        *row("other name printed") << QByteArray("[ $# -gt 2 ] || exit 1; printf 'serial=7\\n'") << "7"
                                   << listingThenName << ahead;
    }
}

void TestUbootEnv::readsThroughAFakeTool()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    QFETCH(QStringList, runs);
    QFETCH(bool, ahead);
    Env env;
    QVERIFY(env.isValid());
    env.root().addFakeScript(
        "fw_printenv", "echo \"$*\" >> \"" + env.root().path().toLocal8Bit() + "/printenv.args\"\n" + body + "\n");
    LogCapture log;
    if (ahead)
        UbootEnv::readAhead();
    QCOMPARE(UbootEnv::getVar("lcd_en", "fallback"), expected);
    QFile args(env.root().path() + "/printenv.args");
    QVERIFY(args.open(QIODevice::ReadOnly));
    QByteArray expectedArgs;
    for (const QString& run : runs)
        expectedArgs += ("-c " + env.config() + (run.isEmpty() ? QString() : " " + run) + "\n").toLocal8Bit();
    QCOMPARE(args.readAll(), expectedArgs);
}

void TestUbootEnv::readAheadIsBounded_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    // A reader that never ends is stopped at the read's time-out of 2 s from
    // its start, and the read takes the default.
    QTest::newRow("hangs") << QByteArray("[ $# -gt 2 ] && exit 1; exec sleep 600") << "fallback";
    // A listing far above the environment's 16 KiB is not one: the reader
    // is stopped, and the name is asked for alone.
    QTest::newRow("endless listing") << QByteArray(
                                            "[ $# -gt 2 ] && { printf 'lcd_en=3\\n'; exit 0; }; exec yes lcd_en=1")
                                     << "3";
}

void TestUbootEnv::readAheadIsBounded()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    Env env;
    QVERIFY(env.isValid());
    const QString pidFile = env.root().path() + "/printenv.pid";
    env.root().addFakeScript("fw_printenv",
                             "[ $# -gt 2 ] || echo $$ > \"" + pidFile.toLocal8Bit() + "\"\n" + body + "\n");
    LogCapture log;
    UbootEnv::readAhead();
    QCOMPARE(UbootEnv::getVar("lcd_en", "fallback"), expected);
    QFile file(pidFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const pid_t pid = pid_t(file.readAll().trimmed().toLong());
    QVERIFY(pid > 0);
    // Killed and reaped: no process of that number is left.
    QCOMPARE(::kill(pid, 0), -1);
}

// A listing begun before a change of the tool or the storage is not kept:
// the read runs the changed tool, and a write's value reads back.
void TestUbootEnv::readAheadIsKeptOnlyForWhatItRead()
{
    Env env("serial=QYR-0001\nmodel_id=PRO\n");
    QVERIFY(env.isValid());
    const QString ran = env.root().path() + "/printenv.ran";
    env.root().addFakeScript("fw_printenv", "printf 'lcd_en=1\\n'; : > \"" + ran.toLocal8Bit() + "\"");
    UbootEnv::readAhead();
    // The first tool has listed before it is replaced.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ran), 30000);
    env.root().addFakeScript("fw_printenv", "printf 'lcd_en=22\\n'");
    QCOMPARE(UbootEnv::getVar("lcd_en", "fallback"), QString("22"));

    // The real tool: a write after the listing began.
    env.root().addFakeScript("fw_printenv", "exec /usr/bin/fw_printenv \"$@\"");
    UbootEnv::readAhead();
    QVERIFY(UbootEnv::setVar("serial", "QYR-0002"));
    QCOMPARE(UbootEnv::getVar("serial", "fallback"), QString("QYR-0002"));
    QCOMPARE(UbootEnv::getVar("model_id", "fallback"), QString("PRO"));
}

void TestUbootEnv::keepsTheEnvironmentUntilItChanges()
{
    Env env("serial=QYR-0001\nmodel_id=PRO\n");
    QVERIFY(env.isValid());
    // The real reader behind a fake that counts its runs.
    const QString runsFile = env.root().path() + "/printenv.runs";
    env.root().addFakeScript("fw_printenv",
                             "echo \"$*\" >> \"" + runsFile.toLocal8Bit() + "\"\nexec /usr/bin/fw_printenv \"$@\"\n");
    auto runs = [&runsFile] {
        QFile file(runsFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
    };
    QCOMPARE(UbootEnv::getVar("serial", "fallback"), QString("QYR-0001"));
    QCOMPARE(UbootEnv::getVar("model_id", "fallback"), QString("PRO"));
    QCOMPARE(UbootEnv::getVar("lcd_en", "fallback"), QString("fallback"));
    QCOMPARE(UbootEnv::getVar("lcd_en", "fallback"), QString("fallback"));
    QCOMPARE(UbootEnv::getVar("serial", "fallback"), QString("QYR-0001"));
    QCOMPARE(runs(), 1); // the listing alone: the undefined name is not in it

    // A write of its own is read back, without another listing; so is a
    // removal.
    QVERIFY(UbootEnv::setVar("serial", "QYR-0002"));
    QCOMPARE(UbootEnv::getVar("serial", "fallback"), QString("QYR-0002"));
    QCOMPARE(UbootEnv::getVar("model_id", "fallback"), QString("PRO"));
    QVERIFY(UbootEnv::setVars({{"lcd_en", "1"}, {"model_id", QString()}}));
    QCOMPARE(UbootEnv::getVar("lcd_en", "fallback"), QString("1"));
    QCOMPARE(UbootEnv::getVar("model_id", "fallback"), QString("fallback"));
    QCOMPARE(runs(), 1);
    // What the tool stored is what is kept.
    QCOMPARE(env.dump(), (QStringList{"lcd_en=1", "serial=QYR-0002"}));
    // A value a listing would not give back as written is read again.
    QVERIFY(UbootEnv::setVar("static_ip", "  10.0.0.7"));
    QCOMPARE(UbootEnv::getVar("static_ip", "fallback"), QString("  10.0.0.7"));
    QCOMPARE(runs(), 2);
    QVERIFY(UbootEnv::setVars({{"model_id", "PRO"}, {"static_ip", QString()}}));

    // So is a storage another writer replaced, even at the same size.
    const QString text = env.root().writeFile("/flash/other.txt", "serial=QYR-0003\nmodel_id=PRO\nlcd_en=1\n");
    QCOMPARE(QProcess::execute("mkenvimage", {"-s", "0x4000", "-o", env.root().file("/flash/uboot-env.img"), text}), 0);
    QCOMPARE(UbootEnv::getVar("serial", "fallback"), QString("QYR-0003"));
    QCOMPARE(UbootEnv::getVar("lcd_en", "fallback"), QString("1"));
    QCOMPARE(runs(), 3);

    // A write over a storage another writer replaced keeps nothing of the
    // listing before: the next read lists again.
    const QString newer = env.root().writeFile("/flash/other.txt", "serial=QYR-0003\nmodel_id=PRO\nlcd_en=5\n");
    QCOMPARE(QProcess::execute("mkenvimage", {"-s", "0x4000", "-o", env.root().file("/flash/uboot-env.img"), newer}),
             0);
    QVERIFY(UbootEnv::setVar("boot_maint", "1"));
    QCOMPARE(UbootEnv::getVar("lcd_en", "fallback"), QString("5"));
    QCOMPARE(UbootEnv::getVar("boot_maint", "fallback"), QString("1"));
    QCOMPARE(runs(), 4);

    // And a failed write forgets what was kept.
    env.root().addFakeProgram("fw_setenv", 1);
    QVERIFY(!UbootEnv::setVar("serial", "QYR-0004"));
    QCOMPARE(UbootEnv::getVar("serial", "fallback"), QString("QYR-0003"));
    QCOMPARE(runs(), 5);
}

// A reader that lists nothing is asked for the listing once, then for each
// name at each read.
void TestUbootEnv::keepsAFailedListing()
{
    Env env;
    QVERIFY(env.isValid());
    const QString argsFile = env.root().path() + "/printenv.args";
    env.root().addFakeScript("fw_printenv",
                             "echo \"$*\" >> \"" + argsFile.toLocal8Bit() +
                                 "\"\n[ $# -gt 2 ] || exit 1\ncase \"$3\" in\nmodel_id) echo "
                                 "model_id=LITE ;;\n*) exit 1 ;;\nesac\n");
    QCOMPARE(UbootEnv::getVar("model_id", "fallback"), QString("LITE"));
    QCOMPARE(UbootEnv::getVar("lcd_en", "fallback"), QString("fallback"));
    QCOMPARE(UbootEnv::getVar("model_id", "fallback"), QString("LITE"));
    QCOMPARE(UbootEnv::getVar("lcd_en", "fallback"), QString("fallback"));
    QFile args(argsFile);
    QVERIFY(args.open(QIODevice::ReadOnly));
    const QString config = "-c " + env.config();
    QCOMPARE(QString::fromLocal8Bit(args.readAll()).split('\n', Qt::SkipEmptyParts),
             QStringList({config, config + " model_id", config + " lcd_en", config + " model_id", config + " lcd_en"}));
}

void TestUbootEnv::writesAndReadsBack()
{
    Env env;
    QVERIFY(env.isValid());
    const Vars vars{{"boot_maint", "1"},
                    {"update_path", "/media/usb/dunlithQYR/qyr-2.8.2.tar"},
                    {"update_components", "app firmware=3.1 bitstream"},
                    {"static_ip", "  10.0.0.7"},
                    {"serial", "QYR-0099"}};
    QVERIFY(UbootEnv::setVars(vars));
    for (const auto& var : vars)
        QCOMPARE(UbootEnv::getVar(var.first, "fallback"), var.second);
    QCOMPARE(UbootEnv::getVar("model_id", "fallback"), QString("PRO"));
    QCOMPARE(env.root().fakeCalls("flash_unlock"), QStringList{env.root().file("/dev/mtd3")});
    QVERIFY2(env.leftoverScripts().isEmpty(), qPrintable(env.leftoverScripts().join(' ')));

    QVERIFY(UbootEnv::setVar("quellmar_version", "2.8.1"));
    QCOMPARE(UbootEnv::getVar("quellmar_version", ""), QString("2.8.1"));
    QCOMPARE(env.root().fakeCalls("flash_unlock").size(), 2);
}

void TestUbootEnv::removesAndClears()
{
    Env env("serial=QYR-0001\nmodel_id=PRO\nrun_tests=wifi bt\nservice_test_error=17\n");
    QVERIFY(env.isValid());

    // A null value removes the variable from the environment itself, not
    // only from what a read returns.
    QVERIFY(UbootEnv::setVar("run_tests", QString()));
    QCOMPARE(env.dump(), (QStringList{"model_id=PRO", "serial=QYR-0001", "service_test_error=17"}));
    QCOMPARE(UbootEnv::getVar("run_tests", "none"), QString("none"));

    // Removal and setting in one write; an empty value clears as well.
    QVERIFY(UbootEnv::setVars({{"service_test_error", QString()}, {"boot_maint", "1"}, {"serial", ""}}));
    QCOMPARE(env.dump(), (QStringList{"boot_maint=1", "model_id=PRO"}));
    QCOMPARE(UbootEnv::getVar("serial", "N/A"), QString("N/A"));

    // Removing what is not there is no failure.
    QVERIFY(UbootEnv::setVar("sys_reset", QString()));
    QCOMPARE(env.dump(), (QStringList{"boot_maint=1", "model_id=PRO"}));
}

void TestUbootEnv::refusesUnrepresentablePairs_data()
{
    // The script's name ends at the first blank or "=", a line starting
    // with "#" is a comment and one with "-" an option, a line break starts
    // another variable, a NUL ends the text the tool reads.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("why");
    const QString lineBreak = "the value holds a line break";
    const QString blank = "the name holds white space";
    QTest::newRow("line feed smuggling a variable") << "static_ip"
                                                    << "10.0.0.7\nboot_maint=1" << lineBreak;
    QTest::newRow("carriage return") << "serial"
                                     << "QYR\r1" << lineBreak;
    QTest::newRow("trailing line feed") << "serial"
                                        << "QYR-1\n"
                                        << lineBreak;
    QTest::newRow("line feed in the name") << "serial\nsys_reset"
                                           << "1" << blank;
    QTest::newRow("'=' in the name") << "serial=x"
                                     << "1"
                                     << "the name holds '='";
    QTest::newRow("empty name") << ""
                                << "1"
                                << "the name is empty";
    QTest::newRow("comment") << "#serial"
                             << "1"
                             << "the name starts with '#'";
    QTest::newRow("option") << "-f"
                            << "1"
                            << "the name starts with '-'";
    QTest::newRow("blank in the name") << "serial sys_reset"
                                       << "1" << blank;
    QTest::newRow("tab in the name") << "serial\t"
                                     << "1" << blank;
    QTest::newRow("NUL in the value") << "serial" << QString("QYR") + QChar(0) + "1"
                                      << "the value holds a NUL character";
    QTest::newRow("NUL in the name") << QString("serial") + QChar(0) << "1"
                                     << "the name holds a NUL character";
}

void TestUbootEnv::refusesUnrepresentablePairs()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(QString, why);
    Env env;
    QVERIFY(env.isValid());
    const QByteArray before = env.image();
    LogCapture log;

    // The good pair before the bad one is not written either.
    QVERIFY(!UbootEnv::setVars({{"model_id", "LITE"}, {name, value}}));
    QCOMPARE(env.image(), before);
    QVERIFY(env.root().fakeCalls("flash_unlock").isEmpty());
    QVERIFY(env.leftoverScripts().isEmpty());
    const QStringList errors = log.messagesAt(qlog::error);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith("Refusing to write the boot environment: variable '"),
             qPrintable(errors.first()));
    QVERIFY2(errors.first().endsWith("': " + why), qPrintable(errors.first()));
    QCOMPARE(UbootEnv::getVar("boot_maint", "0"), QString("0"));
    QCOMPARE(UbootEnv::getVar("model_id", ""), QString("PRO"));
}

void TestUbootEnv::emptyListRunsNothing()
{
    Env env;
    QVERIFY(env.isValid());
    env.root().addFakeProgram("fw_setenv");
    QVERIFY(UbootEnv::setVars({}));
    QVERIFY(env.root().fakeCalls("fw_setenv").isEmpty());
    QVERIFY(env.root().fakeCalls("flash_unlock").isEmpty());
    QVERIFY(env.leftoverScripts().isEmpty());
}

void TestUbootEnv::scriptFileAndToolFailures_data()
{
    QTest::addColumn<int>("setenvExit");
    QTest::addColumn<int>("unlockExit");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("unlockRuns");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<QStringList>("warnings");

    QTest::newRow("both succeed") << 0 << 0 << true << true << QStringList() << QStringList();
    QTest::newRow("fw_setenv fails") << 1 << 0 << false << false
                                     << QStringList{"Execution of 'fw_setenv -c CONFIG -s SCRIPT' has failed with 1",
                                                    "fw_setenv -s failed"}
                                     << QStringList();
    QTest::newRow("flash_unlock fails") << 0 << 2 << true << true
                                        << QStringList{"Execution of 'flash_unlock MTD' has failed with 2"}
                                        << QStringList{"flash_unlock /dev/mtd3 failed after fw_setenv"};
}

void TestUbootEnv::scriptFileAndToolFailures()
{
    QFETCH(int, setenvExit);
    QFETCH(int, unlockExit);
    QFETCH(bool, result);
    QFETCH(bool, unlockRuns);
    QFETCH(QStringList, errors);
    QFETCH(QStringList, warnings);
    Env env;
    QVERIFY(env.isValid());
    const QByteArray calls = env.root().path().toLocal8Bit();
    // Keeps a copy of the script and its permissions; the script itself
    // must be gone after the write.
    env.root().addFakeScript("fw_setenv",
                             "echo \"$*\" >> '" + calls +
                                 "/setenv.args'\n"
                                 "for last; do :; done\n"
                                 "cp \"$last\" '" +
                                 calls +
                                 "/script.copy'\n"
                                 "stat -c %a \"$last\" > '" +
                                 calls +
                                 "/script.mode'\n"
                                 "exit " +
                                 QByteArray::number(setenvExit) + "\n");
    env.root().addFakeProgram("flash_unlock", unlockExit);
    LogCapture log;

    const Vars vars{{"boot_maint", "1"},
                    {"update_path", "/media/usb/a b.tar"},
                    {"sys_reset", QString()},
                    {"lcd_en", ""},
                    {"owner", QString::fromUtf8("M\xc3\xbcller")}};
    QCOMPARE(UbootEnv::setVars(vars), result);

    QCOMPARE(env.root().readFile("/script.copy"),
             QByteArray("boot_maint=1\nupdate_path=/media/usb/a b.tar\nsys_reset=\nlcd_en=\nowner=M\xc3\xbcller\n"));
    QCOMPARE(env.root().readFile("/script.mode").trimmed(), QByteArray("600"));
    const QString args = QString::fromUtf8(env.root().readFile("/setenv.args")).trimmed();
    QVERIFY2(args.startsWith("-c " + env.config() + " -s " + env.tmpDir() + "/"), qPrintable(args));
    const QString script = args.section(' ', 3);
    QVERIFY(!QFile::exists(script));
    QVERIFY(env.leftoverScripts().isEmpty());

    QCOMPARE(env.root().fakeCalls("flash_unlock").size(), unlockRuns ? 1 : 0);
    errors.replaceInStrings("CONFIG", env.config());
    errors.replaceInStrings("SCRIPT", script);
    errors.replaceInStrings("MTD", env.root().file("/dev/mtd3"));
    QCOMPARE(log.messagesAt(qlog::error), errors);
    QCOMPARE(log.messagesAt(qlog::warning), warnings);
}

void TestUbootEnv::noTemporaryFileNoWrite()
{
    Env env;
    QVERIFY(env.isValid());
    env.root().addFakeProgram("fw_setenv");
    // Root may create files anywhere but in a kernel file system.
    qputenv("TMPDIR", "/proc");
    LogCapture log;
    QVERIFY(!UbootEnv::setVar("boot_maint", "1"));
    QCOMPARE(log.messagesAt(qlog::error), QStringList{"Failed to create temporary file for fw_setenv -s"});
    QVERIFY(env.root().fakeCalls("fw_setenv").isEmpty());
    QVERIFY(env.root().fakeCalls("flash_unlock").isEmpty());
}

void TestUbootEnv::unusableTmpdirFallsBackToTmp()
{
    Env env;
    QVERIFY(env.isValid());
    env.root().addFakeProgram("fw_setenv");
    // Qt then names no temporary directory; the script must not be made in "/".
    qputenv("TMPDIR", (env.root().path() + "/no-such-dir").toLocal8Bit());
    QVERIFY(UbootEnv::setVar("boot_maint", "1"));
    const QStringList calls = env.root().fakeCalls("fw_setenv");
    QCOMPARE(calls.size(), 1);
    QVERIFY2(calls.first().section(' ', 3).startsWith("/tmp/fw_setenv-"), qPrintable(calls.first()));
}

void TestUbootEnv::sigTermIsHeldOffDuringTheWrite()
{
    Env env;
    QVERIFY(env.isValid());
    const QByteArray dir = env.root().path().toLocal8Bit();
    // Perl, not sh: dash resets its signal mask, so a shell fake could not
    // show what the tool inherits. The tool records its own mask and that
    // of the calling (main) thread, sends itself SIGTERM and goes on to the
    // real write: with SIGTERM blocked it survives and the write happens.
    const QByteArray mask = "sub mask { open(my $s, '<', \"/proc/$_[0]/status\") or return '';"
                            " my @l = grep(/^SigBlk/, <$s>); return $l[0]; }\n";
    const QString setenv = env.root().writeFile("/fake-bin/fw_setenv",
                                                "#!/usr/bin/perl\n" + mask + "open(my $t, '>', '" + dir +
                                                    "/tool.mask'); print $t mask('self'); close($t);\n"
                                                    "open(my $c, '>', '" +
                                                    dir +
                                                    "/caller.mask'); print $c mask(getppid()); close($c);\n"
                                                    "kill 'TERM', $$; select(undef, undef, undef, 0.1);\n"
                                                    "exec '/usr/bin/fw_setenv', @ARGV;\n");
    const QString unlock = env.root().writeFile("/fake-bin/flash_unlock",
                                                "#!/usr/bin/perl\n" + mask + "open(my $t, '>', '" + dir +
                                                    "/unlock.mask'); print $t mask('self'); close($t);\n");
    for (const QString& tool : {setenv, unlock})
        QVERIFY(QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    // A mask the caller had before is in force again afterwards, SIGUSR2
    // blocked and SIGTERM not.
    sigset_t usr2;
    sigemptyset(&usr2);
    sigaddset(&usr2, SIGUSR2);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &usr2, &previous);
    QVERIFY(!sigTermBlockedHere());
    LogCapture log;

    const bool ok = UbootEnv::setVar("boot_maint", "1");

    sigset_t after;
    pthread_sigmask(SIG_SETMASK, &previous, &after);
    QVERIFY2(ok, qPrintable(log.messagesAt(qlog::error).join(" | ")));
    QCOMPARE(sigismember(&after, SIGTERM), 0);
    QCOMPARE(sigismember(&after, SIGUSR2), 1);
    QVERIFY(sigTermInMask(QString::fromLatin1(env.root().readFile("/tool.mask"))));
    QVERIFY(sigTermInMask(QString::fromLatin1(env.root().readFile("/caller.mask"))));
    QVERIFY(sigTermInMask(QString::fromLatin1(env.root().readFile("/unlock.mask"))));
    QCOMPARE(UbootEnv::getVar("boot_maint", "0"), QString("1"));
}

void TestUbootEnv::concurrentWritesFollowOneAnother()
{
    Env env;
    QVERIFY(env.isValid());
    const QByteArray busy = env.root().path().toLocal8Bit() + "/busy";
    // Fails when another write is still inside the tool.
    env.root().addFakeScript("fw_setenv",
                             "mkdir '" + busy +
                                 "' || exit 9\n"
                                 "sleep 0.3\n"
                                 "/usr/bin/fw_setenv \"$@\"; rc=$?\n"
                                 "rmdir '" +
                                 busy +
                                 "'\n"
                                 "exit $rc\n");
    std::atomic<bool> otherOk{false};
    std::thread other([&otherOk] { otherOk = UbootEnv::setVar("static_gateway", "10.0.0.1"); });
    const bool ok = UbootEnv::setVar("static_ip", "10.0.0.7");
    other.join();
    QVERIFY(ok);
    QVERIFY(otherOk);
    QCOMPARE(UbootEnv::getVar("static_ip", ""), QString("10.0.0.7"));
    QCOMPARE(UbootEnv::getVar("static_gateway", ""), QString("10.0.0.1"));
}

int main(int argc, char** argv)
{
    // Every test function fails after 30 s instead of hanging the run: the
    // boot environment calls have no time-out of their own.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "30000");
    QCoreApplication app(argc, argv);
    TestUbootEnv test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ubootenv.moc"
