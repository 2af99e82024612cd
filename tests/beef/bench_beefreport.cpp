// The report of a visit of 100, 1 000 and 4 000 cows (PDF and CSV, no proof
// images) beside its floor: the same text drawn onto a QPdfWriter of the
// same page set-up without laying anything out, on as many pages, and the
// same rows written as CSV beside it, both files synced as the report
// syncs them. Time per report and per cow, the pages, and the peak resident
// memory of a child process that writes one report, for both: the report's
// time per cow over the floor's must not grow with the herd.
//
// The export's stall of the GUI thread at 100, 4 000 and 10 000 cows: the
// review's Export soft key pressed on the visit with a stick plugged in,
// the longest the GUI thread was kept from its events from the press until
// the report was written (the press itself, where the data are gathered,
// then each event pass until "Export Complete" comes up), beside its
// floor, the visit's rows and their cows read in one statement on the
// store's connection.
#include "BeefTestSupport.h"
#include "BoxAnswerer.h"
#include "TestRoot.h"

#include "beef/BeefReportGenerator.h"
#include "beef/BeefWorkflowDb.h"
#include "beef/BeefWorkflowReviewDialog.h"
#include "core/RootPath.h"
#include "dialogs/StaticMessageBox.h"
#include "platform/DevicePaths.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <memory>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace BeefWorkflowTypes;

namespace {

// Each herd is a visit of its own in one store.
struct Visit {
    Herd herd;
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
        BeefWorkflowDb& db = store();
        Herd& herd = made->herd;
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
    BeefWorkflowDb& store()
    {
        if (!db)
            db = std::make_unique<BeefWorkflowDb>(Quellmar::rootPath(quellmar::c_BeefDatabase));
        return *db;
    }
    QString output(const QString& name) const { return root.file("/run/media/sda1/beef-reports/bench/" + name); }
    // The stick as the mount table names it.
    void plugStick()
    {
        QDir().mkpath(root.file("/run/media/sda1"));
        root.writeFile(quellmar::c_MountsFile, "/dev/sda1 " + root.file("/run/media/sda1").toUtf8() + " vfat rw 0 0\n");
    }

    TestRoot root;
    std::unique_ptr<BeefWorkflowDb> db;
    std::map<int, std::unique_ptr<Visit>> visits;
};

// Made on first use, gone before the application: the dialogs' store.
std::unique_ptr<Fixture> g_Fixture;

Fixture& fixture()
{
    if (!g_Fixture)
        g_Fixture = std::make_unique<Fixture>();
    return *g_Fixture;
}

// The floor: the report's text drawn without laying anything out, on as
// many pages as the report fills. The page set-up and the fonts are the
// report's; the summary's lines on the first page; on every page the
// table's head, then row after row at the pitch of a two-line row (the
// report's rows, whose 15-digit tags wrap), each cell's text on one line
// at its column's place, the alternate rows' background and the grid.
int writeFloor(const QString& path, const BeefReportGenerator::ReportData& data, const QVector<ScanDisplayRow>& rows)
{
    QPdfWriter writer(path);
    writer.setResolution(300);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setPageMargins(QMarginsF(15, 15, 15, 15));
    QPainter painter(&writer);
    const QFont cellFont(QStringLiteral("Helvetica"), 10);
    QFont headFont = cellFont;
    headFont.setBold(true);
    QFont titleFont(QStringLiteral("Helvetica"), 24);
    titleFont.setBold(true);
    const QFont summaryFont(QStringLiteral("Helvetica"), 12);
    const qreal line = QFontMetricsF(cellFont, &writer).height();
    const qreal ascent = QFontMetricsF(cellFont, &writer).ascent();
    const qreal summaryLine = QFontMetricsF(summaryFont, &writer).height();
    // The report's documents count three device pixels to a CSS pixel at
    // 300 dpi: a page margin of 75, cell padding 6 and borders 1 wide.
    const int scale = writer.logicalDpiY() / 96;
    const qreal padding = 6 * scale;
    const qreal border = scale;
    const qreal margin = 75 * scale;
    const qreal width = writer.width() - 2 * margin;
    const qreal height = writer.height();
    const qreal pitch = 2 * line + 2 * padding + border;
    // Each column's share of the table, as the report's columns come out
    // for these rows.
    static const qreal c_Shares[] = {0.05, 0.07, 0.17, 0.11, 0.10, 0.07, 0.11, 0.18};
    QVector<qreal> x{margin};
    for (const qreal share : c_Shares)
        x << x.back() + share * width;
    const QColor grid(0xcc, 0xcc, 0xcc);
    const QColor odd(0xfa, 0xfa, 0xfa);
    const QColor head(0xf4, 0xf4, 0xf4);
    const QStringList heads{QStringLiteral("#"),          QStringLiteral("VID"),       QStringLiteral("EID"),
                            QStringLiteral("Preg State"), QStringLiteral("Days Preg"), QStringLiteral("Group"),
                            QStringLiteral("Chute Time"), QStringLiteral("Note")};

    qreal y = margin;
    painter.setFont(titleFont);
    painter.drawText(QPointF(margin, y + QFontMetricsF(titleFont, &writer).ascent()),
                     QStringLiteral("Dudav Visit Report"));
    y += QFontMetricsF(titleFont, &writer).height() * 1.5;
    painter.setFont(summaryFont);
    const Throughput throughput = computeThroughput(data.scanResults);
    QStringList summary{QStringLiteral("Herd: ") + data.herdName,
                        QStringLiteral("Visit Time: ") + QLocale().toString(data.visitTime, QLocale::LongFormat),
                        QStringLiteral("Generated: ") +
                            QLocale().toString(QDateTime::currentDateTime(), QLocale::LongFormat)};
    for (const Counter& counter : data.counters)
        summary << QStringLiteral("%1: %2").arg(counter.name).arg(counter.count);
    summary << QStringLiteral("Session Time: ") + formatDuration(throughput.sessionSecs)
            << QStringLiteral("Throughput: %1 cows/min").arg(QString::number(throughput.cowsPerMinute, 'f', 1));
    for (const QString& text : summary) {
        painter.drawText(QPointF(margin, y + summaryLine), text);
        y += summaryLine;
    }
    y += 2 * summaryLine;

    int pages = 1;
    int r = 0;
    while (r < rows.size()) {
        if (pages > 1 || r > 0) {
            writer.newPage();
            ++pages;
            y = margin;
        }
        const qreal top = y;
        painter.fillRect(QRectF(x.front(), y, width, pitch), head);
        painter.setFont(headFont);
        for (int c = 0; c < heads.size(); ++c)
            painter.drawText(QPointF(x.at(c) + padding, y + padding + ascent), heads.at(c));
        painter.fillRect(QRectF(x.front(), y, width, border), grid);
        y += pitch;
        painter.setFont(cellFont);
        for (; r < rows.size() && y + pitch <= height - margin; ++r) {
            const ScanDisplayRow& row = rows.at(r);
            if (r % 2)
                painter.fillRect(QRectF(x.front(), y, width, pitch), odd);
            painter.fillRect(QRectF(x.front(), y, width, border), grid);
            const QString cells[] = {row.seqText,  row.vid,        row.eid,          row.pregState,
                                     row.daysText, row.groupsText, row.durationText, row.customData};
            for (int c = 0; c < 8; ++c)
                painter.drawText(QPointF(x.at(c) + padding, y + padding + ascent), cells[c]);
            y += pitch;
        }
        painter.fillRect(QRectF(x.front(), y, width, border), grid);
        for (const qreal at : x)
            painter.fillRect(QRectF(at, top, border, y - top), grid);
    }
    return pages;
}

// Forces a file to disk, as the report does with both of its files.
void syncFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The floor's whole bundle: the PDF drawn as above, then the same rows as
// CSV (each field quoted, quotes doubled), each file synced.
int writeFloorBundle(const QString& pdf, const BeefReportGenerator::ReportData& data,
                     const QVector<ScanDisplayRow>& rows)
{
    const int pages = writeFloor(pdf, data, rows);
    syncFile(pdf);
    const auto line = [](const QStringList& fields) {
        QString text;
        for (const QString& field : fields) {
            if (!text.isEmpty())
                text += QLatin1Char(',');
            text +=
                QLatin1Char('"') + QString(field).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
        }
        return text + QLatin1String("\r\n");
    };
    QString csv = line({"#", "VID", "EID", "Preg State", "Days Preg", "Group", "Chute Time", "Note"});
    for (const ScanDisplayRow& row : rows)
        csv += line({row.seqText, row.vid, row.eid, row.pregState, row.daysText, row.groupsText, row.durationText,
                     row.customData});
    const QString csvPath = pdf.left(pdf.size() - 4) + QStringLiteral(".csv");
    QFile file(csvPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(csv.toUtf8());
        file.close();
    }
    syncFile(csvPath);
    return pages;
}

int pdfPages(const QString& path)
{
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {path});
    if (!info.waitForFinished(60000))
        return -1;
    for (const QString& line : QString::fromUtf8(info.readAllStandardOutput()).split('\n'))
        if (line.startsWith(QLatin1String("Pages:")))
            return line.mid(6).trimmed().toInt();
    return -1;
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
    state.counters["pages"] = pdfPages(path);
}
BENCHMARK(BM_Report)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Floor_PdfWriterText(benchmark::State& state)
{
    const int cows = int(state.range(0));
    Fixture& f = fixture();
    const Visit& visit = f.visit(cows);
    const QString path = f.output("floor.pdf");
    QDir().mkpath(QFileInfo(path).path());
    // (the CSV goes beside it, as floor.csv)
    for (auto _ : state)
        writeFloorBundle(path, visit.data, visit.rows);
    state.counters["per_cow"] = benchmark::Counter(double(cows) * double(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["peak_MiB"] = childPeakMiB([&] { writeFloorBundle(path, visit.data, visit.rows); });
    state.counters["pdf_KiB"] = double(QFileInfo(path).size()) / 1024.0;
    state.counters["pages"] = pdfPages(path);
}
BENCHMARK(BM_Floor_PdfWriterText)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// How far into the current event pass the export's closing box came up:
// its own loop, which answers it, is no stall.
class BoxWatch : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<StaticMessageBox*>(watched) && shownAt < 0)
            shownAt = pass.nsecsElapsed();
        return false;
    }
    QElapsedTimer pass;
    qint64 shownAt = -1;
};

QAction* softKey(QWidget* dialog, const QString& text)
{
    for (QAction* action : dialog->findChildren<QAction*>())
        if (action->text() == text)
            return action;
    return nullptr;
}

void BM_ExportStall(benchmark::State& state)
{
    const int cows = int(state.range(0));
    Fixture& f = fixture();
    Visit& visit = f.visit(cows);
    f.plugStick();
    QWidget window;
    window.resize(1024, 768);
    window.show();
    BeefWorkflowReviewDialog dialog(&f.store(), nullptr, &window);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    dialog.preselect(visit.herd.ranch.id, visit.herd.visit.id);
    dialog.show();
    QApplication::processEvents();
    QAction* exportKey = softKey(&dialog, QStringLiteral("Export"));
    BoxAnswerer boxes;
    BoxWatch watch;
    qApp->installEventFilter(&watch);
    double stall = 0;
    for (auto _ : state) {
        boxes.clear();
        watch.shownAt = -1;
        watch.pass.start();
        exportKey->trigger();
        stall = std::max(stall, watch.pass.nsecsElapsed() / 1e6);
        while (!boxes.saw(QStringLiteral("Export Complete")) && !boxes.saw(QStringLiteral("Export Failed"))) {
            // Without waiting for events: a pass is the GUI thread's work.
            watch.pass.restart();
            QApplication::processEvents();
            if (watch.shownAt < 0)
                stall = std::max(stall, watch.pass.nsecsElapsed() / 1e6);
            else
                stall = std::max(stall, watch.shownAt / 1e6);
        }
        if (!boxes.saw(QStringLiteral("Export Complete")))
            state.SkipWithError("export failed");
        state.PauseTiming();
        while (dialog.findChild<QThread*>())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.ResumeTiming();
    }
    qApp->removeEventFilter(&watch);
    state.counters["stall_ms"] = stall;
}
BENCHMARK(BM_ExportStall)->Arg(100)->Arg(4000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The floor of the export's stall: the visit's results and their cows in
// one statement on the store's connection, each value read.
void BM_Floor_ExportRead(benchmark::State& state)
{
    Fixture& f = fixture();
    Visit& visit = f.visit(int(state.range(0)));
    f.store();
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("floor"));
    database.setDatabaseName(Quellmar::rootPath(quellmar::c_BeefDatabase));
    if (!database.open())
        state.SkipWithError("no store");
    qint64 values = 0;
    double stall = 0;
    for (auto _ : state) {
        QElapsedTimer read;
        read.start();
        QSqlQuery query(database);
        query.setForwardOnly(true);
        query.prepare(QStringLiteral("SELECT s.*, c.* FROM ScanResults s LEFT JOIN Cows c ON c.id = s.Cow "
                                     "WHERE s.Vistid = :visit ORDER BY s.rowid;"));
        query.bindValue(QStringLiteral(":visit"), visit.herd.visit.id.toString(QUuid::WithoutBraces));
        if (!query.exec())
            state.SkipWithError("read failed");
        const int columns = query.record().count();
        while (query.next())
            for (int c = 0; c < columns; ++c)
                values += query.value(c).isValid();
        stall = std::max(stall, read.nsecsElapsed() / 1e6);
    }
    benchmark::DoNotOptimize(values);
    state.counters["stall_ms"] = stall;
    database = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("floor"));
}
BENCHMARK(BM_Floor_ExportRead)
    ->Arg(100)
    ->Arg(4000)
    ->Arg(10000)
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
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_Fixture.reset();
    return 0;
}
