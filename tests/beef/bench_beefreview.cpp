// Opening the beef visit's review at 100, 1 000 and 4 000 cows beside its
// floor, a bare QTableWidget of the same eight columns filled with the same
// rows (the display texts as the store gives them), each shown until its
// table has painted, both under the application's style sheet as main sets
// it (without it the floor skipped the style sheet's polish that every
// table of the running program pays, a quarter of its open). Counters: the longest time the GUI thread was kept
// from its events (the open itself, then each event pass until the paint).
//
// Run a case and its floor interleaved on a shared machine:
//     bench_beefreview --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true
#include "BeefTestSupport.h"
#include "TestRoot.h"

#include "beef/BeefWorkflowDb.h"
#include "beef/BeefWorkflowReviewDialog.h"
#include "widgets/KitResources.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QHeaderView>
#include <QTableWidget>

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <memory>

using namespace BeefWorkflowTypes;

namespace {

// Each herd has a store of its own with one visit, so that the dialog
// opens on it.
struct Store {
    std::unique_ptr<BeefWorkflowDb> db;
    QVector<ScanDisplayRow> rows;
};

struct Fixture {
    Store& store(int cows)
    {
        auto found = stores.find(cows);
        if (found != stores.end())
            return *found->second;
        auto made = std::make_unique<Store>();
        made->db = std::make_unique<BeefWorkflowDb>(root.file(QStringLiteral("/data/beef-%1.db").arg(cows)));
        Herd herd;
        herd.make(*made->db, QStringLiteral("Bench Ranch"));
        QVector<ScanResult> results;
        for (int i = 1; i <= cows; ++i) {
            const Cow cow =
                herd.cow(*made->db, QString::number(1000 + i), QStringLiteral("98200000%1").arg(i, 7, 10, QChar('0')));
            ScanResult result = herd.result(cow.id, i % 4 ? 30 + i % 130 : 0, i);
            result.CustomData = i % 10 ? QString() : QStringLiteral("checked twice, calm");
            made->db->upsertScanResult(result);
        }
        const QVector<SessionConfig> configs = made->db->fetchSessionConfigs(herd.config.id);
        made->rows = buildScanDisplayRows(made->db->fetchScanResults(herd.visit.id, QUuid()),
                                          made->db->fetchCowsForVisit(herd.visit.id),
                                          configs.isEmpty() ? QVector<GroupConfig>() : configs.first().groups);
        return *stores.emplace(cows, std::move(made)).first->second;
    }

    TestRoot root;
    std::map<int, std::unique_ptr<Store>> stores;
};

// Made on first use, gone before the application.
std::unique_ptr<Fixture> g_Fixture;

Fixture& fixture()
{
    if (!g_Fixture)
        g_Fixture = std::make_unique<Fixture>();
    return *g_Fixture;
}

class PaintWatch : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
    bool painted = false;
};

// Runs open (which shows a table), then the event passes until the table's
// viewport has painted; gives the longest of them in ms.
double openUntilPainted(const std::function<QTableWidget*()>& open)
{
    QElapsedTimer step;
    step.start();
    QTableWidget* table = open();
    double longest = step.nsecsElapsed() / 1e6;
    PaintWatch watch;
    table->viewport()->installEventFilter(&watch);
    while (!watch.painted) {
        step.restart();
        QApplication::processEvents();
        longest = std::max(longest, step.nsecsElapsed() / 1e6);
    }
    table->viewport()->removeEventFilter(&watch);
    return longest;
}

// Each round opens what make builds over a window of the screen's size
// until its table (make's second result) is painted; the longest stall of
// the GUI thread is the "stall_ms" counter. The case and its floor differ
// only in what they open.
template <typename Make>
void timeOpening(benchmark::State& state, Make make)
{
    QWidget window;
    window.resize(1024, 768);
    window.show();
    QApplication::processEvents();
    double stall = 0;
    for (auto _ : state) {
        std::unique_ptr<QWidget> opened;
        stall = std::max(stall, openUntilPainted([&] {
                             QTableWidget* table = nullptr;
                             opened = make(window, table);
                             return table;
                         }));
        state.PauseTiming();
        opened.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["stall_ms"] = stall;
}

void BM_ReviewDialogOpen(benchmark::State& state)
{
    Store& store = fixture().store(int(state.range(0)));
    timeOpening(state, [&](QWidget& window, QTableWidget*& table) {
        auto dialog = std::make_unique<BeefWorkflowReviewDialog>(store.db.get(), nullptr, &window);
        dialog->show();
        table = dialog->findChildren<QTableWidget*>().last();
        return std::unique_ptr<QWidget>(std::move(dialog));
    });
}
BENCHMARK(BM_ReviewDialogOpen)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same rows' texts into a bare table of eight columns,
// shown at the dialog's size.
void BM_Floor_BareTableWidget(benchmark::State& state)
{
    Store& store = fixture().store(int(state.range(0)));
    timeOpening(state, [&](QWidget& window, QTableWidget*& shown) {
        auto table = std::make_unique<QTableWidget>(0, 8, &window);
        table->setWindowFlags(Qt::Dialog);
        table->resize(1024, 768);
        table->setRowCount(store.rows.size());
        for (int i = 0; i < store.rows.size(); ++i) {
            const ScanDisplayRow& row = store.rows.at(i);
            const QString texts[] = {row.seqText,  row.vid,        row.eid,          row.pregState,
                                     row.daysText, row.groupsText, row.durationText, row.customData};
            for (int c = 0; c < 8; ++c)
                table->setItem(i, c, new QTableWidgetItem(texts[c]));
        }
        table->show();
        shown = table.get();
        return std::unique_ptr<QWidget>(std::move(table));
    });
}
BENCHMARK(BM_Floor_BareTableWidget)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The application's style sheet, as main sets it over every widget:
    // under it each widget is polished by the style sheet's style, which is
    // most of what a table costs to open.
    initKitResources();
    QFile sheet(QStringLiteral(":/qss/base_style.qss"));
    if (!sheet.open(QIODevice::ReadOnly))
        return 1;
    app.setStyleSheet(QString::fromUtf8(sheet.readAll()));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    g_Fixture.reset();
    return 0;
}
