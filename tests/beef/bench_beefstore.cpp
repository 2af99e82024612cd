// The beef store at a chute: a herd of 2000 cows, each commit of a result
// (the lookup of the cow's row in the visit and the insert, each its own
// transaction on disk) and the duplicate-tag check of a typed tag, each
// beside its floor, the same statements on the same file run by the sqlite3
// program in one process (its start-up shared among the statements).
#include "BeefTestSupport.h"
#include "TestRoot.h"

#include "beef/BeefWorkflowDb.h"
#include "platform/DevicePaths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace BeefWorkflowTypes;

constexpr int c_Cows = 2000;
constexpr int c_CliStatements = 200;

struct Fixture {
    Fixture()
    {
        db = std::make_unique<BeefWorkflowDb>(file());
        herd.make(*db, QStringLiteral("Hill"));
        for (int i = 0; i < c_Cows; ++i)
            cows << herd.cow(*db, QString::number(i + 1), QStringLiteral("982%1").arg(i + 1, 12, 10, QChar('0')));
    }
    QString file() const { return root.file(quellmar::c_BeefDatabase); }
    // A fresh visit of the herd: every cow's first result is an insert.
    void newVisit()
    {
        Visit visit;
        visit.RanchId = herd.ranch.id;
        visit.SessionConfig = herd.config.id;
        db->addVisit(visit);
        herd.visit = visit;
        next = 0;
    }
    TestRoot root;
    std::unique_ptr<BeefWorkflowDb> db;
    Herd herd;
    QVector<Cow> cows;
    int next = c_Cows;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// Runs the script through one sqlite3 process and gives the seconds per
// statement group.
double cliSeconds(const QByteArray& script, int groups)
{
    QProcess sqlite;
    sqlite.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    sqlite.start(QStringLiteral("sqlite3"), {fixture().file()});
    sqlite.write(script);
    sqlite.closeWriteChannel();
    sqlite.waitForFinished(300000);
    return double(timer.nsecsElapsed()) / 1e9 / groups;
}

void BM_CommitResult(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        if (f.next == c_Cows) {
            state.PauseTiming();
            f.newVisit();
            state.ResumeTiming();
        }
        ScanResult r = f.herd.result(f.cows.at(f.next).id, 90, f.next + 1);
        ++f.next;
        if (!f.db->upsertScanResult(r))
            state.SkipWithError("commit failed");
    }
}
BENCHMARK(BM_CommitResult)->Unit(benchmark::kMicrosecond)->Iterations(1000);

// The floor: the lookup and the insert of each result, as the store runs
// them, one transaction each.
void BM_Floor_SqliteCliCommit(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        f.newVisit();
        const QString visit = dbId(f.herd.visit.id);
        const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        QByteArray script = "PRAGMA foreign_keys = ON;\n";
        for (int i = 0; i < c_CliStatements; ++i) {
            const QString cow = dbId(f.cows.at(i).id);
            script +=
                QStringLiteral("SELECT id, DaysPreg, MediaFiles FROM ScanResults WHERE Vistid = '%1' AND Cow = "
                               "'%2' LIMIT 1;\nINSERT INTO ScanResults(id, Vistid, Cow, PregState, DaysPreg, "
                               "AgeDelta, AgeConfidence, CustomData, SeqNo, StartedAt, CommittedAt, MediaFiles) "
                               "VALUES ('%3', '%1', '%2', 'pregnant', 90, 0.0, NULL, '', %4, '%5', '%5', NULL);\n")
                    .arg(visit, cow, dbId(QUuid::createUuid()))
                    .arg(i + 1)
                    .arg(now)
                    .toUtf8();
        }
        state.ResumeTiming();
        state.SetIterationTime(cliSeconds(script, c_CliStatements));
    }
}
BENCHMARK(BM_Floor_SqliteCliCommit)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5);

void BM_DuplicateTagCheck(benchmark::State& state)
{
    Fixture& f = fixture();
    int i = 0;
    size_t found = 0;
    for (auto _ : state) {
        const Cow& cow = f.cows.at((i++ * 7919) % c_Cows);
        const auto cows = f.db->fetchCowsByTag(f.herd.ranch.id, cow.dangleTag, cow.eid, QUuid());
        found = size_t(cows.size());
        benchmark::DoNotOptimize(cows);
    }
    state.counters["rows"] = double(found);
    state.counters["cows"] = c_Cows;
}
BENCHMARK(BM_DuplicateTagCheck)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_Floor_SqliteCliDuplicateTagCheck(benchmark::State& state)
{
    Fixture& f = fixture();
    QByteArray script;
    const QString ranch = dbId(f.herd.ranch.id);
    for (int i = 0; i < c_CliStatements; ++i) {
        const Cow& cow = f.cows.at((i * 7919) % c_Cows);
        script += QStringLiteral("SELECT id, dangleTag, eid, RanchId FROM Cows WHERE RanchId = '%1' AND (('%2' <> '' "
                                 "AND dangleTag = '%2') OR ('%3' <> '' AND eid = '%3')) AND (NULL IS NULL OR id <> "
                                 "NULL) ORDER BY ModifiedAt DESC;\n")
                      .arg(ranch, cow.dangleTag, cow.eid)
                      .toUtf8();
    }
    for (auto _ : state)
        state.SetIterationTime(cliSeconds(script, c_CliStatements));
}
BENCHMARK(BM_Floor_SqliteCliDuplicateTagCheck)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
