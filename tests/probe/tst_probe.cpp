// The probe's scan restart after a probe, user or exam-type change: the four
// steps in order; the first failure ends it with its own log line, puts a
// held sequencer back into Run and tells the operator.
#include "LogCapture.h"
#include "TestRoot.h"

#include "probe/Probe.h"

#include <QTest>

#include <unistd.h>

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
    QTest::addColumn<QStringList>("failing"); // of update, format, idle, run
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<QStringList>("told"); // the operator's texts

    const QStringList all{"setState 2 1", "applyFormat", "resetIdleDetection", "setState 3 1"};
    const QString exam = "The exam type could not be applied";
    const QString user = "The user's scan settings could not be applied";
    const QString goesOn = ": scanning goes on with the previous settings";
    QTest::newRow("all steps") << false << QStringList() << all << QString() << QStringList();
    // Nothing was held: scanning is as it was, and the operator knows the
    // settings did not take.
    QTest::newRow("update fails on user switch")
        << false << QStringList{"update"} << QStringList(all.mid(0, 1))
        << QString("Failed to set probe into Update state on user-switch") << QStringList{user};
    // Held in Update when a step fails: back to Run with the previous format.
    QTest::newRow("format fails on exam type")
        << true << QStringList{"format"} << (QStringList(all.mid(0, 2)) << all.last())
        << QString("Failed to apply format on exam-type change") << QStringList{exam + goesOn};
    // The reset comes after the format: the new settings scan, and the
    // operator is not told they did not take.
    QTest::newRow("idle reset fails on user switch")
        << false << QStringList{"idle"} << all
        << QString("resetIdleDetection failed on user-switch; restarting acquisition")
        << QStringList{"The user's scan settings are in use, but idle detection could not be reset"};
    QTest::newRow("idle reset fails on exam type")
        << true << QStringList{"idle"} << all
        << QString("resetIdleDetection failed on exam-type change; restarting acquisition")
        << QStringList{"The exam type is in use, but idle detection could not be reset"};
    // Run refused: the probe's own Run step tells why (not in this fake).
    QTest::newRow("run fails on exam type")
        << true << QStringList{"run"} << all << QString("Failed to restart acquisition on exam-type change")
        << QStringList();
    QTest::newRow("format fails and run is refused on user switch")
        << false << QStringList{"format", "run"} << (QStringList(all.mid(0, 2)) << all.last())
        << QString("Failed to restart acquisition on user-switch") << QStringList();
}

void TestProbe::restartSteps()
{
    QFETCH(bool, examType);
    QFETCH(QStringList, failing);
    QFETCH(QStringList, calls);
    QFETCH(QString, logged);
    QFETCH(QStringList, told);

    TestRoot root; // the probe prepares its scripts below the root
    StepProbe probe;
    probe.failUpdate = failing.contains("update");
    probe.failFormat = failing.contains("format");
    probe.failIdle = failing.contains("idle");
    probe.failRun = failing.contains("run");
    QStringList texts;
    QObject::connect(&probe, &Probe::acquisitionFailed, [&texts](const QString& text) { texts << text; });
    LogCapture log;
    const bool ok =
        probe.restartScan(examType ? ProbeControl::Restart::ExamTypeChange : ProbeControl::Restart::UserSwitch);
    QCOMPARE(ok, failing.isEmpty());
    QCOMPARE(probe.calls, calls);
    QCOMPARE(texts, told);
    if (logged.isEmpty()) {
        // The restart runs on this thread. The probe's scripts are
        // deciphered on a thread of their own from its construction, which
        // says so when it gets to it (here: no scripts below the root), at
        // times after the capture began.
        QStringList here;
        for (const qlog::Record& record : log.records())
            if (record.tid == unsigned(::gettid()))
                here << QString::fromStdString(record.message);
        QVERIFY2(here.isEmpty(), qPrintable(here.join('\n')));
    } else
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
