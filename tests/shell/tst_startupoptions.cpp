// Option defaults from the boot variable quellmar_args and their precedence
// under the command line.
#include "StartupOptions.h"

#include <QCommandLineParser>
#include <QTest>

// Checks that boot arguments act only as the default values of the command line options. Each row
// of precedence_data() goes through precedence(), which builds the options from the boot string,
// parses a command line with them and compares the three resulting values. levelValueName() covers
// the names and help texts instead, with no boot string.
class TestStartupOptions : public QObject {
    Q_OBJECT

private slots:
    void precedence_data();
    void precedence();
    void levelValueName();
};

void TestStartupOptions::precedence_data()
{
    QTest::addColumn<QString>("bootArgs"); // null: variable absent
    QTest::addColumn<QStringList>("commandLine");
    QTest::addColumn<QString>("logPath");
    QTest::addColumn<QString>("logging");
    QTest::addColumn<int>("severity");

    const QString defPath = "/home/dunlith/logs";
    // A null and an empty boot string must both leave the built-in defaults.
    QTest::newRow("absent") << QString() << QStringList() << defPath << "none" << int(qlog::debug);
    QTest::newRow("empty") << QString("") << QStringList() << defPath << "none" << int(qlog::debug);
    QTest::newRow("boot sets both") << "s=verbose;logging=color" << QStringList() << defPath << "color"
                                    << int(qlog::verbose);
    // Precedence is per option: --log-level replaces verbose with info, while color from the boot
    // string stays.
    QTest::newRow("command line wins") << "s=verbose;logging=color" << QStringList{"--log-level", "info"} << defPath
                                       << "color" << int(qlog::info);
    QTest::newRow("short option wins") << "p=/boot/logs" << QStringList{"-p", "/cli/logs"} << "/cli/logs"
                                       << "none" << int(qlog::debug);
    QTest::newRow("empty parts dropped") << "l=color;;" << QStringList() << defPath << "color" << int(qlog::debug);
    // An entry counts only with exactly two non-empty fields around its equals signs: "s=" has one
    // and "p=/data=logs" has three, so both leave the defaults, but "s==info" still gives s and
    // info.
    QTest::newRow("one field s=") << "s=" << QStringList() << defPath << "none" << int(qlog::debug);
    QTest::newRow("one field =info") << "=info" << QStringList() << defPath << "none" << int(qlog::debug);
    QTest::newRow("three fields") << "p=/data=logs" << QStringList() << defPath << "none" << int(qlog::debug);
    QTest::newRow("double equals") << "s==info" << QStringList() << defPath << "none" << int(qlog::info);
    QTest::newRow("names are case-sensitive")
        << "Log-Level=info" << QStringList() << defPath << "none" << int(qlog::debug);
    QTest::newRow("unknown severity is debug")
        << "log-level=INFO" << QStringList() << defPath << "none" << int(qlog::debug);
    // Differs from the debug fallback, so this shows that none is a level name of its own.
    QTest::newRow("none") << "log-level=none" << QStringList() << defPath << "none" << int(qlog::none);
    QTest::newRow("unknown name ignored, rest applies") << "x=1;log-path=/var/l" << QStringList() << "/var/l"
                                                        << "none" << int(qlog::debug);
}

void TestStartupOptions::precedence()
{
    QFETCH(QString, bootArgs);
    QFETCH(QStringList, commandLine);
    QFETCH(QString, logPath);
    QFETCH(QString, logging);
    QFETCH(int, severity);

    const QList<QCommandLineOption> options = StartupOptions::buildOptions(bootArgs);
    // Guards the at() calls below, which need indexes 0 to 2: path, logging, severity.
    QCOMPARE(options.size(), 3);
    QCommandLineParser parser;
    parser.addOptions(options);
    // parse() skips the first element as the program name, and reports an error by returning false
    // where process() would end the test program.
    QVERIFY2(parser.parse(QStringList{"quellmar"} + commandLine), qPrintable(parser.errorText()));
    // value() gives the command line's value if the option was set there, otherwise the option's
    // default, which is where the boot value comes through.
    QCOMPARE(parser.value(options.at(0)), logPath);
    QCOMPARE(parser.value(options.at(1)), logging);
    QCOMPARE(int(StartupOptions::severityFromName(parser.value(options.at(2)))), severity);
}

void TestStartupOptions::levelValueName()
{
    const QList<QCommandLineOption> options = StartupOptions::buildOptions(QString());
    QCOMPARE(options.at(0).names(), (QStringList{"p", "log-path"}));
    QCOMPARE(options.at(1).valueName(), QString("none, color, journalctl"));
    // The levels are expected in alphabetical order, so a new level changes this text.
    QCOMPARE(options.at(2).valueName(), QString("debug, error, fatal, info, none, verbose, warning"));
    QCOMPARE(options.at(2).description(), QString("Set the logging level"));
}

QTEST_GUILESS_MAIN(TestStartupOptions)
#include "tst_startupoptions.moc"
