// Opening the beef visit's review at 100, 1 000 and 4 000 cows as the
// running program opens it, beside its floor in the same process. The case:
// the main window on the simulated board as the window tests build it and
// main finishes it (the application's style sheet set over the made window,
// 1 024 x 768, the simulated display painting the live image under it at
// the acquisition rate, a probe scanning, the AI's models loaded), the beef
// workflow active with no session and the visit in its own store, and the
// keypad's Triangle sent to the window as the platform hands it over, timed
// until the review's table has painted on the screen. The floor: a bare
// QTableWidget of the same eight columns filled with the same rows (the
// display texts as the store gives them), shown as a window of the screen's
// size beside the running window, until painted. Both pay what the process
// pays for any table (the style sheet's polish, the frames painted beside
// it, the threads of a scanning unit). Counter: the longest time the GUI
// thread was kept from its events (the key's handling or the floor's fill,
// then each event pass until the paint).
//
// The dialog opened alone on a plain window of the screen's size under the
// style sheet took 1.1-1.2 times its floor, where the running window paid
// 2-3 times its floor here: the simulated display rendered the review into
// the graphics before its first paint (which the screen waited for) and
// again a frame later. Of what the review pays at 100 cows now: its
// making, a third (the two combo boxes with their popups, the two tables,
// the visit's read and fill), the show's polish, its paint on the screen,
// the simulated display's one rendering of it, the frames' repaint of it,
// and the image area under it painted again.
//
// Run a case and its floor interleaved on a shared machine:
//     bench_beefreview --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true
// Offscreen unless QT_QPA_PLATFORM says otherwise (xcb under Xvfb).
#include "WindowBench.h"

#include "BeefTestSupport.h"

#include "beef/BeefWorkflowReviewDialog.h"

#include <QBackingStore>
#include <QTableWidget>

#include <benchmark/benchmark.h>

#include <map>

using namespace windowbench;
using namespace BeefWorkflowTypes;

namespace {

// The window scanning live with the beef workflow active, and in the
// workflow's own store the one herd and visit of the case's size: the
// review opens on the newest visit of the first herd, so the store is
// emptied and filled again when the size changes (outside the timing).
class Fixture {
public:
    Fixture()
        : m_Bench(setUpOnThisVersion("PRO"), Lid::Open, true)
    {
        m_Bench.root.writeFile("/home/dunlith/users/systemSettings.json",
                               "{\"ShowWelcomeDialog\": 0, \"ShowKelbryDisclaimer\": 0}\n");
        m_Bench.root.writeFile("/home/dunlith/users/users.json",
                               "{\"User1\": {\"systemSettings\": {\"Workflow\": \"Dudav Workflow\"}}, "
                               "\"currentUser\": \"User1\", \"userNames\": [\"User1\"]}\n");
        m_Ready = setUp();
    }

    // The store holds one herd with one visit of that many cows (every
    // fourth open, every tenth with a note).
    bool fill(int cows);

    bool ready() const { return m_Ready; }
    const char* failure() const { return m_Failure.constData(); }
    MainWindow* window() const { return m_Bench.window(); }
    BeefWorkflow* beef() const { return m_Beef; }

    QVector<ScanDisplayRow> rows;

private:
    bool setUp()
    {
        m_Bench.chain->start(30);
        // The workflow's ageing model runs on the live image, as on the
        // unit; without it the window stops on the AI's error box.
        if (!m_Bench.addAiModels() || !m_Bench.plugAScanningProbe())
            return fail("no AI models or no probe plugged in");
        if (!m_Bench.start())
            return fail(m_Bench.failure());
        MainWindow* window = m_Bench.window();
        // As main does once the window is made.
        qApp->setStyleSheet(window->getModelStyleSheet());
        window->resize(1024, 768);
        if (!quellmar::sim::showSimulatedDisplay(window, m_Bench.board, m_Bench.chain.get()))
            return fail("no simulated display");
        if (!QTest::qWaitFor([] { return Probe::Instance()->getState() == Probe::Run; }, 20000))
            return fail("the probe does not scan");
        if (!showForTheKeys(window))
            return fail("the window was not shown");
        WorkflowManager* workflows = window->getWorkflowManager();
        if (!QTest::qWaitFor(
                [workflows] { return workflows->getActiveWorkflowId() == Quellmar::WorkflowId::BeefWorkflow; }, 30000))
            return fail("the beef workflow did not become active");
        m_Beef = qobject_cast<BeefWorkflow*>(workflows->getActiveWorkflow());
        if (!m_Beef || m_Beef->getSessionState() != BeefWorkflow::SessionState::NoSession)
            return fail("the beef workflow is not idle");
        return true;
    }

    bool fail(const QByteArray& why)
    {
        m_Failure = why;
        return false;
    }

    WindowBench m_Bench;
    BeefWorkflow* m_Beef = nullptr;
    bool m_Ready = false;
    int m_Filled = -1;
    QByteArray m_Failure;
};

bool Fixture::fill(int cows)
{
    if (!m_Ready)
        return false;
    if (m_Filled == cows)
        return true;
    BeefWorkflowDb& db = *m_Beef->getDb();
    for (const Ranch& ranch : db.fetchRanches()) {
        QStringList files;
        if (!db.deleteRanchCascade(ranch.id, files))
            return false;
    }
    Herd herd;
    if (!herd.make(db, QStringLiteral("Bench Ranch")))
        return false;
    rows.clear();
    for (int i = 1; i <= cows; ++i) {
        const Cow cow = herd.cow(db, QString::number(1000 + i), QStringLiteral("98200000%1").arg(i, 7, 10, QChar('0')));
        ScanResult result = herd.result(cow.id, i % 4 ? 30 + i % 130 : 0, i);
        result.CustomData = i % 10 ? QString() : QStringLiteral("checked twice, calm");
        if (!db.upsertScanResult(result))
            return false;
    }
    const QVector<SessionConfig> configs = db.fetchSessionConfigs(herd.config.id);
    rows = buildScanDisplayRows(db.fetchScanResults(herd.visit.id, QUuid()), db.fetchCowsForVisit(herd.visit.id),
                                configs.isEmpty() ? QVector<GroupConfig>() : configs.first().groups);
    m_Filled = cows;
    return true;
}

// Made on first use, gone before the application.
std::unique_ptr<Fixture> g_Fixture;

Fixture& fixture()
{
    if (!g_Fixture)
        g_Fixture = std::make_unique<Fixture>();
    return *g_Fixture;
}

// The first paint of the table's viewport on the screen: into its window's
// backing store, not the simulated display's rendering of the graphics
// aside (which paints the same widgets into an image of its own).
class PaintWatch : public QObject {
    // The device a widget's paint goes to while it paints (a protected
    // member of QWidget, reached through its own pointer).
    struct Redirection : QWidget {
        static QPaintDevice* of(const QWidget* widget) { return (widget->*(&Redirection::redirected))(nullptr); }
    };
    static QPaintDevice* paintsInto(const QWidget* widget) { return Redirection::of(widget); }

public:
    explicit PaintWatch(std::function<QTableWidget*()> table)
        : m_Table(std::move(table))
    {
        qApp->installEventFilter(this);
    }
    ~PaintWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (painted || event->type() != QEvent::Paint)
            return false;
        QTableWidget* table = m_Table();
        if (!table || watched != table->viewport())
            return false;
        // Both paint through the widget's redirection: to its window's
        // backing store for the screen, to the target of QWidget::render().
        QBackingStore* store = table->window()->backingStore();
        painted = store && paintsInto(table->viewport()) == store->paintDevice();
        return false;
    }
    bool painted = false;

private:
    std::function<QTableWidget*()> m_Table;
};

// Runs open, then the event passes until table (what open showed) has
// painted on the screen, watched from before open (a key's handling may
// paint); gives the longest of them in ms, or a negative figure when it did
// not paint within a minute.
double openUntilPainted(const std::function<void()>& open, const std::function<QTableWidget*()>& table)
{
    PaintWatch watch(table);
    QElapsedTimer step;
    step.start();
    open();
    double longest = step.nsecsElapsed() / 1e6;
    QElapsedTimer all;
    all.start();
    while (!watch.painted && all.elapsed() < 60000) {
        step.restart();
        QApplication::processEvents();
        longest = std::max(longest, step.nsecsElapsed() / 1e6);
    }
    return watch.painted ? longest : -1;
}

// The event passes of a quarter of a second: the live image's frames go on
// between the rounds as they do between the operator's keys.
void settle()
{
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 250)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Triangle on the keypad, as the window gets it from the platform, with the
// workflow idle: the review opens.
void BM_ReviewDialogOpen(benchmark::State& state)
{
    Fixture& bench = fixture();
    if (!bench.fill(int(state.range(0))))
        return state.SkipWithError(bench.ready() ? "the store was not filled" : bench.failure());
    QWindow* handle = bench.window()->windowHandle();
    double stall = 0;
    for (auto _ : state) {
        const double longest =
            openUntilPainted([handle] { QTest::keyClick(handle, Qt::Key(Quellmar::Key_TriangleUp)); },
                             [beef = bench.beef()]() -> QTableWidget* {
                                 BeefWorkflowReviewDialog* review = beef->getReviewDialog();
                                 return review ? review->findChildren<QTableWidget*>().last() : nullptr;
                             });
        if (longest < 0)
            return state.SkipWithError("Triangle opened no review, or its table did not paint");
        stall = std::max(stall, longest);
        state.PauseTiming();
        // Back, as the operator leaves it; the review deletes itself.
        QPointer<BeefWorkflowReviewDialog> review = bench.beef()->getReviewDialog();
        review->reject();
        const bool gone = QTest::qWaitFor([&] { return review.isNull(); }, 30000);
        settle();
        state.ResumeTiming();
        if (!gone)
            return state.SkipWithError("the review did not go");
    }
    state.counters["stall_ms"] = stall;
}
BENCHMARK(BM_ReviewDialogOpen)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same rows' texts into a bare table of eight columns, shown
// as a window of the screen's size beside the running window.
void BM_Floor_BareTableWidget(benchmark::State& state)
{
    Fixture& bench = fixture();
    if (!bench.fill(int(state.range(0))))
        return state.SkipWithError(bench.ready() ? "the store was not filled" : bench.failure());
    const QVector<ScanDisplayRow>& rows = bench.rows;
    double stall = 0;
    for (auto _ : state) {
        std::unique_ptr<QTableWidget> table;
        const double longest = openUntilPainted(
            [&] {
                table = std::make_unique<QTableWidget>(0, 8);
                table->setWindowFlags(Qt::Dialog);
                table->resize(1024, 768);
                table->setRowCount(rows.size());
                for (int i = 0; i < rows.size(); ++i) {
                    const ScanDisplayRow& row = rows.at(i);
                    const QString texts[] = {row.seqText,  row.vid,        row.eid,          row.pregState,
                                             row.daysText, row.groupsText, row.durationText, row.customData};
                    for (int c = 0; c < 8; ++c)
                        table->setItem(i, c, new QTableWidgetItem(texts[c]));
                }
                table->show();
            },
            [&] { return table.get(); });
        if (longest < 0)
            return state.SkipWithError("the bare table did not paint");
        stall = std::max(stall, longest);
        state.PauseTiming();
        table.reset();
        settle();
        state.ResumeTiming();
    }
    state.counters["stall_ms"] = stall;
}
BENCHMARK(BM_Floor_BareTableWidget)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    prepareTheProcess(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    g_Fixture.reset();
    return 0;
}
