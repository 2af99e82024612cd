// Cost of the users file: loading a large "users.json" (10 users, 4 probes,
// 6 exam types, 60 scan settings each, plus 60 system-wide values per user),
// one tracked change through to the saved file, and a burst of 50 changes
// (a key held down) until the file holds the last, each beside its floor
// measured in the same run: parsing the same file with QJsonDocument alone,
// and one bare atomic write (temporary file, fsync, rename, directory
// fsync) of the same bytes.
//
// The saves end in fsync, so their wall time measures the disk and moves
// with the machine's load; the CPU column (the whole process's, writer
// thread included) is the steadier figure. The burst also reports the
// writes it made and the time the changing (GUI) thread spent in the 50
// changes ("gui_ms", wall, and "gui_cpu_ms").
#include "RegistryTestSupport.h"

#include "settings/Settings.h"
#include "settings/UserJson.h"
#include "settings/UserSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

constexpr int c_Users = 10;
constexpr int c_Probes = 4;
constexpr int c_ExamTypes = 6;
constexpr int c_Settings = 60;

class BenchSetting : public SettingsObject {
public:
    BenchSetting(const QString& name, int category)
        : SettingsObject(name, 0, 0, 1000, 1, true, category)
    {
    }
    bool elaborateSet(int) override { return true; }
};

QString probeName(int p)
{
    return QStringLiteral("Probe%1").arg(p);
}
QString examName(int e)
{
    return QStringLiteral("Exam%1").arg(e);
}
QString scanName(int s)
{
    return QStringLiteral("Scan%1").arg(s);
}
QString systemName(int s)
{
    return QStringLiteral("System%1").arg(s);
}

struct Fixture {
    Fixture()
        : settings(testEnvironment())
    {
        const QString probes = dir.path() + "/probes";
        QDir().mkpath(probes);
        for (int p = 0; p < c_Probes; ++p) {
            QJsonObject exams{{"default", examName(0)}};
            for (int e = 0; e < c_ExamTypes; ++e)
                exams.insert(examName(e), QJsonObject());
            QFile file(probes + "/" + probeName(p) + ".jsonc");
            file.open(QIODevice::WriteOnly);
            file.write(QJsonDocument(QJsonObject{{"Name", probeName(p)}, {"ExamTypes", exams}}).toJson());
        }
        settings.setProbeJsonDir(probes);
        for (int s = 0; s < c_Settings; ++s) {
            settings.addSetting(new BenchSetting(scanName(s), Quellmar::ScanSetting));
            settings.addSetting(new BenchSetting(systemName(s), Quellmar::NormalSetting));
        }

        QJsonObject json;
        QJsonArray names;
        for (int u = 0; u < c_Users; ++u) {
            const QString user = QStringLiteral("User%1").arg(u + 1);
            names.append(user);
            QJsonObject system;
            for (int s = 0; s < c_Settings; ++s)
                system.insert(systemName(s), (u * 7 + s) % 1000);
            QJsonObject scan;
            for (int p = 0; p < c_Probes; ++p) {
                QJsonObject probe{{"examType", examName(p % c_ExamTypes)}};
                for (int e = 0; e < c_ExamTypes; ++e) {
                    QJsonObject exam;
                    for (int s = 0; s < c_Settings; ++s)
                        exam.insert(scanName(s), (u + p + e + s) % 1000);
                    probe.insert(examName(e), exam);
                }
                scan.insert(probeName(p), probe);
            }
            json.insert(user, QJsonObject{{"systemSettings", system}, {"scanSettings", scan}});
        }
        json.insert("userNames", names);
        json.insert("currentUser", "User1");
        bytes = QJsonDocument(json).toJson(QJsonDocument::Indented);
        usersPath = dir.path() + "/users.json";
        QFile file(usersPath);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }

    QTemporaryDir dir;
    Settings settings;
    QByteArray bytes;
    QString usersPath;
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

void BM_LoadUsersFile(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        const bool ok = f.settings.loadUserSettings(f.usersPath);
        benchmark::DoNotOptimize(ok);
        if (!ok)
            state.SkipWithError("load failed");
    }
    state.counters["bytes"] = double(f.bytes.size());
}

void BM_LoadUsersFileFloor(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        QFile file(f.usersPath);
        file.open(QIODevice::ReadOnly);
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        benchmark::DoNotOptimize(document.object().size());
    }
}

int savedValue(const Fixture& f, const QString& name)
{
    QFile file(f.usersPath);
    file.open(QIODevice::ReadOnly);
    const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
    return saved["User1"].toObject()["systemSettings"].toObject()[name].toInt();
}

double threadCpuMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void BM_TrackedChangeSaved(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.settings.loadUserSettings(f.usersPath))
        state.SkipWithError("load failed");
    SettingsObject* setting = f.settings.getSetting(systemName(0));
    int value = 1;
    for (auto _ : state) {
        value = value == 1 ? 2 : 1;
        benchmark::DoNotOptimize(setting->set(value));
        // Through to the file: the write runs on the writer thread.
        f.settings.flushSaves();
    }
    if (savedValue(f, systemName(0)) != value)
        state.SkipWithError("change not saved");
}

void BM_BurstOf50Changes(benchmark::State& state)
{
    constexpr int c_Steps = 50;
    Fixture& f = fixture();
    if (!f.settings.loadUserSettings(f.usersPath))
        state.SkipWithError("load failed");
    UserJson* json = f.settings.getUserSetting()->getUserJson();
    SettingsObject* setting = f.settings.getSetting(systemName(1));
    int value = 0;
    double guiMs = 0;
    double guiCpuMs = 0;
    const int writesBefore = json->writesMade();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuMs();
        for (int step = 0; step < c_Steps; ++step)
            benchmark::DoNotOptimize(setting->set(value = (value + 1) % 1000));
        guiCpuMs += threadCpuMs() - cpuStart;
        guiMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        f.settings.flushSaves();
    }
    if (savedValue(f, systemName(1)) != value)
        state.SkipWithError("last change not saved");
    const double bursts = double(state.iterations());
    state.counters["writes"] = (json->writesMade() - writesBefore) / bursts;
    state.counters["gui_ms"] = guiMs / bursts;
    state.counters["gui_cpu_ms"] = guiCpuMs / bursts;
}

void BM_AtomicWriteFloor(benchmark::State& state)
{
    Fixture& f = fixture();
    const QString path = f.dir.path() + "/floor.json";
    for (auto _ : state) {
        QSaveFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(f.bytes);
        file.flush();
        ::fsync(file.handle());
        file.commit();
        const int fd = ::open(QFile::encodeName(f.dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

// Loads are CPU-bound: Google Benchmark's default (the main thread's CPU
// time beside wall time). Saves wait for the disk: iterations are decided by
// wall time, and the CPU column counts every thread of the process.
BENCHMARK(BM_LoadUsersFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadUsersFileFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrackedChangeSaved)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_BurstOf50Changes)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_AtomicWriteFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
