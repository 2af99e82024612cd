// A setting changed through the registry survives a restart of the
// process: the test runs itself twice as a child on the simulated board
// and a shared temporary root, once to change values, once to read them.
#include "RegistryTestSupport.h"

#include "simboard/SimBoard.h"

#include <QTest>

#include <cstdio>

namespace {

QString systemFile()
{
    return Settings::usersDirPath() + "systemSettings.json";
}

// The child's work: the process's own registry, a catalogue, the stored
// system values; then either change them or print them.
int runChild(const QString& mode)
{
    quellmar::sim::registerDefaultBoard();
    Settings* settings = Settings::Instance();
    if (!settings->loadSettings(fixture("catalogue-tracked.jsonc"), std::make_unique<TestFactory>()))
        return 2;
    settings->loadSystemSettings(systemFile());
    if (mode == "set") {
        const bool ok = settings->set("Brightness", 8) == Settings::SUCCESS &&
            settings->set("Contrast", 3) == Settings::SUCCESS && settings->set("DataPolicy", 1) == Settings::SUCCESS;
        return ok ? 0 : 3;
    }
    std::printf("Brightness=%s Contrast=%s DataPolicy=%s\n", qPrintable(settings->get("Brightness").toString()),
                qPrintable(settings->get("Contrast").toString()), qPrintable(settings->get("DataPolicy").toString()));
    return 0;
}

} // namespace

class TestRestart : public QObject {
    Q_OBJECT

private slots:
    void valuesSurviveAProcessRestart();

private:
    QByteArray child(const TestRoot& root, const QString& mode, int* exitCode);
};

QByteArray TestRestart::child(const TestRoot& root, const QString& mode, int* exitCode)
{
    const ProgramRun run = root.runProgram(QCoreApplication::applicationFilePath(), {"--child", mode}, true, 30000);
    *exitCode = run.exitCode;
    return run.out;
}

void TestRestart::valuesSurviveAProcessRestart()
{
    TestRoot root;
    int code = -1;
    QCOMPARE(child(root, "get", &code).trimmed(), QByteArray("Brightness=5 Contrast=1 DataPolicy=0"));
    QCOMPARE(code, 0);
    child(root, "set", &code);
    QCOMPARE(code, 0);
    QVERIFY(QFile::exists(root.file("/home/dunlith/users/systemSettings.json")));
    // Brightness and the built-in DataPolicy are tracked by the system;
    // Contrast is tracked by nobody and comes back at its default.
    QCOMPARE(child(root, "get", &code).trimmed(), QByteArray("Brightness=8 Contrast=1 DataPolicy=1"));
    QCOMPARE(code, 0);
}

int main(int argc, char* argv[])
{
    if (argc == 3 && QByteArray(argv[1]) == "--child") {
        QCoreApplication app(argc, argv);
        return runChild(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestRestart test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_restart.moc"
