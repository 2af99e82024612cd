// The report of a visit of 100, 1 000 and 4 000 cows (PDF and CSV, no proof
// images) beside its floor: the same rows' texts drawn line by line onto a
// QPdfWriter of the same page set-up, nothing else. Time per report and per
// cow, and the peak resident memory of a child process that writes one
// report, for both: the report's time per cow over the floor's must not grow
// with the herd.
#include "BeefTestSupport.h"
#include "TestRoot.h"

#include "beef/BeefReportGenerator.h"
#include "beef/BeefWorkflowDb.h"
#include "core/RootPath.h"
#include "platform/DevicePaths.h"

#include <QDir>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <memory>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace BeefWorkflowTypes;

namespace {

// Each herd is a visit of its own in one store.
struct Visit {
    BeefReportGenerator::ReportData data;
    QVector<ScanDisplayRow> rows;
};

struct Fixture {
    Visit& visit(int cows)
    {
        auto found = visits.find(cows);
        if (found != visits.end())
            return *found->second;
        auto made = std::make_unique<Visit>();
        BeefWorkflowDb db(Quellmar::rootPath(quellmar::c_BeefDatabase));
        Herd herd;
        herd.make(db, QStringLiteral("Bench Ranch %1").arg(cows));
        for (int i = 1; i <= cows; ++i) {
            const Cow cow =
                herd.cow(db, QString::number(1000 + i), QStringLiteral("98200000%1").arg(i, 7, 10, QChar('0')));
            ScanResult result = herd.result(cow.id, i % 4 ? 30 + i % 130 : 0, i);
            result.CustomData = i % 10 ? QString() : QStringLiteral("checked twice, calm");
            db.upsertScanResult(result);
        }
        BeefReportGenerator::gatherReportData(db, herd.visit.id, made->data);
        made->rows = buildScanDisplayRows(made->data.scanResults, made->data.cows, made->data.groups);
        return *visits.emplace(cows, std::move(made)).first->second;
    }
    QString output(const QString& name) const { return root.file("/run/media/sda1/beef-reports/bench/" + name); }

    TestRoot root;
    std::map<int, std::unique_ptr<Visit>> visits;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// The floor: every row's texts as one line, page after page.
void writeFloor(const QString& path, const QVector<ScanDisplayRow>& rows)
{
    QPdfWriter writer(path);
    writer.setResolution(300);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setPageMargins(QMarginsF(15, 15, 15, 15));
    QPainter painter(&writer);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    const qreal line = QFontMetricsF(painter.font(), &writer).lineSpacing();
    const int height = writer.height();
    qreal y = line;
    for (const ScanDisplayRow& row : rows) {
        if (y > height) {
            writer.newPage();
            y = line;
        }
        painter.drawText(QPointF(0, y),
                         QStringList{row.seqText, row.vid, row.eid, row.pregState, row.daysText, row.groupsText,
                                     row.durationText, row.customData}
                             .join(QStringLiteral("  ")));
        y += line;
    }
}

// The peak resident memory, in MiB, of a child process that runs work once.
double childPeakMiB(const std::function<void()>& work)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        work();
        ::_exit(0);
    }
    int status = 0;
    struct rusage usage { };
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid)
        return -1;
    return double(usage.ru_maxrss) / 1024.0;
}

void BM_Report(benchmark::State& state)
{
    const int cows = int(state.range(0));
    Fixture& f = fixture();
    const Visit& visit = f.visit(cows);
    const QString path = f.output("beef_Bench.pdf");
    for (auto _ : state) {
        BeefReportGenerator generator(visit.data, path, BeefReportGenerator::SeqNo, Qt::AscendingOrder);
        if (!generator.renderReport())
            state.SkipWithError("report failed");
    }
    state.counters["per_cow"] = benchmark::Counter(double(cows) * double(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["peak_MiB"] = childPeakMiB([&] {
        BeefReportGenerator generator(visit.data, path, BeefReportGenerator::SeqNo, Qt::AscendingOrder);
        generator.renderReport();
    });
    state.counters["pdf_KiB"] = double(QFileInfo(path).size()) / 1024.0;
}
BENCHMARK(BM_Report)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Floor_PdfWriterText(benchmark::State& state)
{
    const int cows = int(state.range(0));
    Fixture& f = fixture();
    const Visit& visit = f.visit(cows);
    const QString path = f.output("floor.pdf");
    QDir().mkpath(QFileInfo(path).path());
    for (auto _ : state)
        writeFloor(path, visit.rows);
    state.counters["per_cow"] = benchmark::Counter(double(cows) * double(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["peak_MiB"] = childPeakMiB([&] { writeFloor(path, visit.rows); });
    state.counters["pdf_KiB"] = double(QFileInfo(path).size()) / 1024.0;
}
BENCHMARK(BM_Floor_PdfWriterText)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// A child that does nothing: the part of both peaks that is the process.
void BM_Floor_ProcessOnly(benchmark::State& state)
{
    fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(state.iterations());
    state.counters["peak_MiB"] = childPeakMiB([] {});
}
BENCHMARK(BM_Floor_ProcessOnly)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
