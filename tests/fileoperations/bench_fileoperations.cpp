// The patient database's live search over 100 000 patients (a name prefix,
// as the patient dialog types it, through the index on the names the
// manager keeps) beside its floor, the same query run by the sqlite3
// program on the same file and index; and an export of 256 MiB of media
// (64 files of 4 MiB in patient folders, written at run time) beside plain
// "cp -r" of the same tree followed by a sync of the destination's file
// system (the export ends with a sync), the two taking turns so that
// neither always finds the cache the other warmed.
#include "TestRoot.h"

#include "fileoperations/ExportFiles.h"
#include "patientdatabase/PatientDatabaseManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int c_Patients = 100000;
constexpr int c_Files = 64;
constexpr int c_FileBytes = 4 * 1024 * 1024;
constexpr int c_CliQueries = 200;
const char* const c_Prefix = "Cow0421";

// One root for the whole run: the database and the media tree.
struct Fixture {
    Fixture()
    {
        // The table as the manager makes it, then the patients in one
        // transaction by the sqlite3 program.
        {
            PatientDatabaseManager patients;
        }
        QProcess sqlite;
        sqlite.start("sqlite3",
                     {database(),
                      QString("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                              "INSERT INTO patients (Name, Owner, Rfid, Species, Gender, Neutered, "
                              "Birthdate, Weight) SELECT printf('Cow%07d', (i * 7919) % 10000000), "
                              "'Ranch ' || (i % 300), printf('982%012d', i), 'Bovine', 'Female', 'No', "
                              "'2020-01-15', 400 + i % 200 FROM n;")
                          .arg(c_Patients)});
        sqlite.waitForFinished(120000);
        const QByteArray block(c_FileBytes, 'm');
        for (int i = 0; i < c_Files; ++i)
            root.writeFile(QString("/home/dunlith/users/Vet/Patients/P%1/20260101/clip%2.mp4").arg(i % 8).arg(i),
                           block);
    }
    QString database() const { return root.file(PatientDatabaseManager::c_DatabaseFile); }
    QString media() const { return root.file("/home/dunlith/users/Vet"); }
    TestRoot root;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_PatientSearch(benchmark::State& state)
{
    fixture();
    PatientDatabaseManager patients;
    size_t found = 0;
    for (auto _ : state) {
        const auto rows = patients.search({{"Name", c_Prefix}}, SqlDatabase::Glob);
        found = size_t(rows.size());
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = double(found);
    state.counters["patients"] = c_Patients;
}
BENCHMARK(BM_PatientSearch)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The floor: the same statement, the same prefix, in one sqlite3 process
// run many times (its start-up shared among the queries).
void BM_Floor_SqliteCliSearch(benchmark::State& state)
{
    fixture();
    QByteArray script;
    for (int i = 0; i < c_CliQueries; ++i)
        script += QByteArray("SELECT * FROM \"patients\" WHERE \"Name\" GLOB '") + c_Prefix + "*';\n";
    for (auto _ : state) {
        QProcess sqlite;
        sqlite.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer timer;
        timer.start();
        sqlite.start("sqlite3", {fixture().database()});
        sqlite.write(script);
        sqlite.closeWriteChannel();
        sqlite.waitForFinished(120000);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9 / c_CliQueries);
    }
}
BENCHMARK(BM_Floor_SqliteCliSearch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Export256MiB(benchmark::State& state)
{
    fixture();
    QList<QFileInfo> files;
    QDirIterator it(fixture().media(), {"*.mp4"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QFileInfo(it.next());
    const QString target = fixture().root.file("/run/media/sda1/dunlithQYR/Vet");
    for (auto _ : state) {
        state.PauseTiming();
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        state.ResumeTiming();
        ExportFiles job(QDir(fixture().media()), files, QDir(target), static_cast<QWidget*>(nullptr));
        QString error;
        if (!job.start(error, ExportFiles::OverwriteExisting))
            state.SkipWithError(qPrintable(error));
    }
    state.counters["MiB"] = double(c_Files) * c_FileBytes / 1048576.0;
    state.SetBytesProcessed(int64_t(state.iterations()) * c_Files * c_FileBytes);
}

void BM_Floor_CpTree(benchmark::State& state)
{
    fixture();
    const QString target = fixture().root.file("/media/cp");
    for (auto _ : state) {
        state.PauseTiming();
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        state.ResumeTiming();
        QProcess::execute("cp", {"-r", fixture().media(), target});
        QProcess::execute("sync", {"-f", target});
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * c_Files * c_FileBytes);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Export and copy in turns, each round in the other order.
    using Run = std::pair<const char*, void (*)(benchmark::State&)>;
    const Run exportRun{"BM_Export256MiB", BM_Export256MiB};
    const Run copyRun{"BM_Floor_CpTree", BM_Floor_CpTree};
    for (int round = 0; round < 3; ++round) {
        const Run order[] = {round % 2 == 0 ? exportRun : copyRun, round % 2 == 0 ? copyRun : exportRun};
        for (const Run& run : order)
            benchmark::RegisterBenchmark(run.first, run.second)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1)
                ->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
