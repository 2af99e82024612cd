// The probe's scan restart after a probe, user or exam-type change: the four
// steps in order, and the first failure ends it with its own log line.
#include "LogCapture.h"
#include "TestRoot.h"

#include "probe/Probe.h"

#include <QTest>

namespace {

// Records the steps and fails the one it is told to.
class StepProbe : public Probe {
public:
    bool setState(ScanState state, bool announce) override
    {
        calls << QStringLiteral("setState %1 %2").arg(state).arg(announce);
        return !(state == Update ? failUpdate : failRun);
    }
    bool applyFormat() override
    {
        calls << "applyFormat";
        return !failFormat;
    }
    bool resetIdleDetection() override
    {
        calls << "resetIdleDetection";
        return !failIdle;
    }

    bool failUpdate = false;
    bool failFormat = false;
    bool failIdle = false;
    bool failRun = false;
    QStringList calls;
};

} // namespace

class TestProbe : public QObject {
    Q_OBJECT

private slots:
    void restartSteps_data();
    void restartSteps();
    void scriptLogLinesNameTheirFile_data();
    void scriptLogLinesNameTheirFile();
};

void TestProbe::restartSteps_data()
{
    QTest::addColumn<bool>("examType");
    QTest::addColumn<int>("failing"); // 0 none, 1 Update, 2 format, 3 idle, 4 Run
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("logged");

    const QStringList all{"setState 2 1", "applyFormat", "resetIdleDetection", "setState 3 1"};
    QTest::newRow("all steps") << false << 0 << all << QString();
    QTest::newRow("update fails on user switch")
        << false << 1 << QStringList(all.mid(0, 1)) << QString("Failed to set probe into Update state on user-switch");
    QTest::newRow("format fails on exam type")
        << true << 2 << QStringList(all.mid(0, 2)) << QString("Failed to apply format on exam-type change");
    QTest::newRow("idle reset fails on user switch")
        << false << 3 << QStringList(all.mid(0, 3))
        << QString("resetIdleDetection failed on user-switch; leaving in Update state");
    QTest::newRow("idle reset fails on exam type")
        << true << 3 << QStringList(all.mid(0, 3))
        << QString("resetIdleDetection failed on exam-type change; leaving in Update");
    QTest::newRow("run fails on exam type")
        << true << 4 << all << QString("Failed to restart acquisition on exam-type change");
}

void TestProbe::restartSteps()
{
    QFETCH(bool, examType);
    QFETCH(int, failing);
    QFETCH(QStringList, calls);
    QFETCH(QString, logged);

    TestRoot root; // the probe prepares its scripts below the root
    StepProbe probe;
    probe.failUpdate = failing == 1;
    probe.failFormat = failing == 2;
    probe.failIdle = failing == 3;
    probe.failRun = failing == 4;
    LogCapture log;
    const bool ok =
        probe.restartScan(examType ? ProbeControl::Restart::ExamTypeChange : ProbeControl::Restart::UserSwitch);
    QCOMPARE(ok, failing == 0);
    QCOMPARE(probe.calls, calls);
    if (logged.isEmpty())
        QVERIFY(log.messages().isEmpty());
    else
        QVERIFY2(log.contains(logged), qPrintable(log.messages().join('\n')));
}

void TestProbe::scriptLogLinesNameTheirFile_data()
{
    QTest::addColumn<QString>("source"); // the file as the script's debug information names it
    QTest::addColumn<QString>("named");
    // The scripts run from the directory below the device root.
    QTest::newRow("below the root") << "<root>/tmp/lua/probe.lua"
                                    << "probe.lua";
    QTest::newRow("a generated chunk") << "<root>/tmp/lua/probes/probeL38.lua"
                                       << "probes/probeL38.lua";
    QTest::newRow("without a root") << "/tmp/lua/init.lua"
                                    << "init.lua";
    // Lua shortens a long name at its start.
    QTest::newRow("shortened") << "...t/sim-root/tmp/lua/probe.lua"
                               << "probe.lua";
    QTest::newRow("elsewhere") << "/usr/share/x.lua"
                               << "/usr/share/x.lua";
}

void TestProbe::scriptLogLinesNameTheirFile()
{
    QFETCH(QString, source);
    QFETCH(QString, named);
    TestRoot root;
    source.replace(QStringLiteral("<root>"), root.path());
    LogCapture log;
    Probe::plogLua(3, source, QStringLiteral("attach"), 12,
                   QStringLiteral("Cannot load %1/tmp/lua/probes/x.lua").arg(root.path()), true);
    const std::vector<qlog::Record> records = log.records();
    QCOMPARE(records.size(), size_t(1));
    QCOMPARE(QString::fromUtf8(records.front().file), named);
    QCOMPARE(QString::fromStdString(records.front().func), named + QStringLiteral("::attach"));
    QCOMPARE(QString::fromStdString(records.front().message), QStringLiteral("Cannot load probes/x.lua"));
}

QTEST_GUILESS_MAIN(TestProbe)
#include "tst_probe.moc"
