// The patient dialog at the sizes a practice reaches (1 000, 10 000 and
// 100 000 patients): opening it, a name's beginning typed key by key as the
// operator types it (each key's search until its matches show, the first
// and widest included), and Clear, each beside its floor: the same
// statements on the same connection through a QSqlQueryModel on a shown
// QTreeView, key by key as well. BM_OpenAndFiveLetters gives the process's
// CPU for opening the dialog and typing a five-letter name. The typed
// beginning also at 1 000 000 patients, and one whose last key matches
// nobody; their "key_ms" counter is the longest one key kept the GUI thread.
//
// Run a case and its floor interleaved on a shared machine:
//     bench_patientdialog --benchmark_enable_random_interleaving=true
#include "KitFixture.h"
#include "TestRoot.h"
#include "widgets/KitResources.h"

#include "input/BaseLineEdit.h"
#include "models/QyrLiteModel.h"
#include "patientdatabase/PatientDatabaseManager.h"
#include "patientdialogs/PatientDatabaseDialog.h"
#include "patientdialogs/PatientDialogServices.h"
#include "settings/Settings.h"
#include "settings/StringSettingsObject.h"
#include "widgets/KeypadButtons.h"
#include "widgets/TreeViews.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <ctime>
#include <map>
#include <memory>

namespace {

// Names as a herd has them: a word and a number, the words in turn, so
// that a typed beginning matches one patient in 26.
const char* const c_Words[] = {"Abby", "Bella", "Clover", "Daisy",  "Elsie",  "Fern",  "Ginger", "Hazel",   "Ivy",
                               "Juno", "Kiki",  "Lulu",   "Maple",  "Nell",   "Olive", "Poppy",  "Queenie", "Rosie",
                               "Sage", "Tilly", "Ursa",   "Violet", "Willow", "Xena",  "Yara",   "Zelda"};
const QString c_Typed = QStringLiteral("Bel");
// A beginning whose last key matches nobody: the search reads to the end.
const QString c_Missed = QStringLiteral("Bex");
const QString c_FiveLetters = QStringLiteral("Bella");

struct Herd {
    explicit Herd(int count)
    {
        if (!Settings::Instance()->getSetting("BluetoothTag"))
            Settings::Instance()->addSetting(new StringSettingsObject(
                "BluetoothTag", QString(), 0, SettingsObject::TRACKED_BY_NONE, SettingsObject::META_NEVER));
        patients = std::make_unique<PatientDatabaseManager>();
        QSqlDatabase db = QSqlDatabase::database(PatientDatabaseManager::c_ConnectionName);
        db.transaction();
        QSqlQuery query(db);
        query.prepare("INSERT INTO patients (Name, Owner, Rfid, Species, Gender, Neutered, Birthdate, Weight) "
                      "VALUES (?, ?, ?, 'Bovine', 'F', 'N', '2020-01-15', '450')");
        for (int i = 0; i < count; ++i) {
            query.addBindValue(QStringLiteral("%1%2").arg(QLatin1String(c_Words[i % 26])).arg(i));
            query.addBindValue(QStringLiteral("Ranch%1").arg(i % 40));
            query.addBindValue(QStringLiteral("982%1").arg(i, 12, 10, QLatin1Char('0')));
            query.exec();
        }
        db.commit();
        PatientDialogServices::Instance()->setModel(&model);
        PatientDialogServices::Instance()->setPatientDatabase(patients.get());
        kit.show();
    }
    ~Herd()
    {
        PatientDialogServices::Instance()->setModel(nullptr);
        PatientDialogServices::Instance()->setPatientDatabase(nullptr);
    }
    QString file() const { return root.file(PatientDatabaseManager::c_DatabaseFile); }

    TestRoot root;
    KitFixture kit;
    QyrLiteModel model;
    std::unique_ptr<PatientDatabaseManager> patients;
};

// One herd at a time: each has its own root and connection.
// Released before the application goes: its widgets need it.
std::unique_ptr<Herd> g_Herd;
int g_HerdSize = -1;

Herd& herd(int count)
{
    if (g_HerdSize != count) {
        g_Herd.reset();
        g_Herd = std::make_unique<Herd>(count);
        g_HerdSize = count;
    }
    return *g_Herd;
}

PatientDatabaseDialog* openDialog(Herd& h)
{
    auto* dialog = new PatientDatabaseDialog(&h.kit.window);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->show();
    QApplication::processEvents();
    return dialog;
}

int shownRows(PatientDatabaseDialog* dialog)
{
    return dialog->table()->getTreeView()->model()->rowCount();
}

void BM_Open(benchmark::State& state)
{
    Herd& h = herd(int(state.range(0)));
    int rows = 0;
    for (auto _ : state) {
        PatientDatabaseDialog* dialog = openDialog(h);
        rows = shownRows(dialog);
        state.PauseTiming();
        delete dialog;
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
}

void typeKeys(benchmark::State& state, const QString& typed)
{
    Herd& h = herd(int(state.range(0)));
    PatientDatabaseDialog* dialog = openDialog(h);
    auto* name = dialog->findChild<BaseLineEdit*>(QStringLiteral("m_Patient"));
    int rows = 0;
    double longest = 0;
    for (auto _ : state) {
        for (int keys = 1; keys <= typed.size(); ++keys) {
            QElapsedTimer key;
            key.start();
            name->setText(typed.left(keys));
            QApplication::processEvents();
            longest = std::max(longest, key.nsecsElapsed() / 1e6);
        }
        rows = shownRows(dialog);
        state.PauseTiming();
        name->setText(QString());
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    state.counters["key_ms"] = longest;
    delete dialog;
}

void BM_TypedPrefix(benchmark::State& state)
{
    typeKeys(state, c_Typed);
}

void BM_TypedMiss(benchmark::State& state)
{
    typeKeys(state, c_Missed);
}

void BM_Clear(benchmark::State& state)
{
    Herd& h = herd(int(state.range(0)));
    PatientDatabaseDialog* dialog = openDialog(h);
    auto* name = dialog->findChild<BaseLineEdit*>(QStringLiteral("m_Patient"));
    BasePushButton* clear = nullptr;
    for (BasePushButton* button : dialog->findChildren<BasePushButton*>())
        if (button->text() == QLatin1String("Clear"))
            clear = button;
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        name->setText(c_Typed);
        QApplication::processEvents();
        state.ResumeTiming();
        clear->click();
        QApplication::processEvents();
        rows = shownRows(dialog);
    }
    state.counters["rows"] = rows;
    delete dialog;
}

int64_t processCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Opening the dialog and typing a five-letter name key by key: the CPU of
// the process over it, in ms.
void BM_OpenAndFiveLetters(benchmark::State& state)
{
    Herd& h = herd(int(state.range(0)));
    int64_t cpuNs = 0;
    for (auto _ : state) {
        const int64_t before = processCpuNs();
        PatientDatabaseDialog* dialog = openDialog(h);
        auto* name = dialog->findChild<BaseLineEdit*>(QStringLiteral("m_Patient"));
        for (int keys = 1; keys <= c_FiveLetters.size(); ++keys) {
            name->setText(c_FiveLetters.left(keys));
            QApplication::processEvents();
        }
        cpuNs += processCpuNs() - before;
        state.PauseTiming();
        delete dialog;
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["cpu_ms"] = double(cpuNs) / 1e6 / double(state.iterations());
}

// The floors: the statements the list runs, on the same connection,
// through a QSqlQueryModel on a shown tree view of the dialog's place,
// each until its rows are shown.
const QString c_FirstWindow =
    QStringLiteral("SELECT * FROM \"patients\" WHERE \"keyId\" > -9223372036854775808 ORDER BY \"keyId\" LIMIT 200");

QString prefixWindow(const QString& typed)
{
    return QStringLiteral("SELECT * FROM \"patients\" WHERE \"Name\" GLOB '%1*' AND \"keyId\" > "
                          "-9223372036854775808 ORDER BY \"keyId\" LIMIT 200")
        .arg(typed);
}

struct BareList {
    explicit BareList(Herd& h)
        : view(&h.kit.window)
    {
        view.setModel(&model);
        view.resize(h.kit.window.size());
        view.show();
        QApplication::processEvents();
    }
    int run(const QString& statement)
    {
        model.setQuery(statement, QSqlDatabase::database(PatientDatabaseManager::c_ConnectionName));
        QApplication::processEvents();
        return model.rowCount();
    }
    QSqlQueryModel model;
    QTreeView view;
};

void BM_Floor_QueryModelOpen(benchmark::State& state)
{
    Herd& h = herd(int(state.range(0)));
    int rows = 0;
    for (auto _ : state) {
        BareList list(h);
        rows = list.run(c_FirstWindow);
        state.PauseTiming();
        list.view.hide();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
}

void floorKeys(benchmark::State& state, const QString& typed)
{
    Herd& h = herd(int(state.range(0)));
    BareList list(h);
    list.run(c_FirstWindow);
    int rows = 0;
    double longest = 0;
    for (auto _ : state) {
        for (int keys = 1; keys <= typed.size(); ++keys) {
            QElapsedTimer key;
            key.start();
            rows = list.run(prefixWindow(typed.left(keys)));
            longest = std::max(longest, key.nsecsElapsed() / 1e6);
        }
        state.PauseTiming();
        list.run(c_FirstWindow);
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    state.counters["key_ms"] = longest;
}

void BM_Floor_QueryModelTypedPrefix(benchmark::State& state)
{
    floorKeys(state, c_Typed);
}

void BM_Floor_QueryModelTypedMiss(benchmark::State& state)
{
    floorKeys(state, c_Missed);
}

void BM_Floor_QueryModelClear(benchmark::State& state)
{
    Herd& h = herd(int(state.range(0)));
    BareList list(h);
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        list.run(prefixWindow(c_Typed));
        state.ResumeTiming();
        rows = list.run(c_FirstWindow);
    }
    state.counters["rows"] = rows;
}

// The floor of the five letters: the first window, then each key's search.
void BM_Floor_QueryModelOpenAndFiveLetters(benchmark::State& state)
{
    Herd& h = herd(int(state.range(0)));
    int64_t cpuNs = 0;
    for (auto _ : state) {
        const int64_t before = processCpuNs();
        BareList list(h);
        list.run(c_FirstWindow);
        for (int keys = 1; keys <= c_FiveLetters.size(); ++keys)
            list.run(prefixWindow(c_FiveLetters.left(keys)));
        cpuNs += processCpuNs() - before;
    }
    state.counters["cpu_ms"] = double(cpuNs) / 1e6 / double(state.iterations());
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    initKitResources();
    benchmark::Initialize(&argc, argv);
    // Sizes outermost, so that each herd is built once.
    for (int size : {1000, 10000, 100000, 1000000}) {
        const std::pair<const char*, void (*)(benchmark::State&)> runs[] = {
            {"BM_Open", BM_Open},
            {"BM_Floor_QueryModelOpen", BM_Floor_QueryModelOpen},
            {"BM_TypedPrefix", BM_TypedPrefix},
            {"BM_Floor_QueryModelTypedPrefix", BM_Floor_QueryModelTypedPrefix},
            {"BM_TypedMiss", BM_TypedMiss},
            {"BM_Floor_QueryModelTypedMiss", BM_Floor_QueryModelTypedMiss},
            {"BM_Clear", BM_Clear},
            {"BM_Floor_QueryModelClear", BM_Floor_QueryModelClear},
            {"BM_OpenAndFiveLetters", BM_OpenAndFiveLetters},
            {"BM_Floor_QueryModelOpenAndFiveLetters", BM_Floor_QueryModelOpenAndFiveLetters}};
        for (const auto& run : runs) {
            // A million patients for the typed beginnings alone.
            if (size > 100000 && !QByteArray(run.first).contains("Typed"))
                continue;
            benchmark::RegisterBenchmark(run.first, run.second)
                ->Arg(size)
                ->Iterations(20)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    g_Herd.reset();
    return 0;
}
