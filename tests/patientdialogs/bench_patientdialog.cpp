// The patient dialog at the sizes a practice reaches (1 000, 10 000 and
// 100 000 patients): opening it, a typed name's beginning until its matches
// show, and Clear, each beside its floor, the same statement on the same
// file run by the sqlite3 program (one run, its start-up included, as the
// operator would type it).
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

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

// Names as a herd has them: a word and a number, the words in turn, so
// that a typed beginning matches one patient in 26.
const char* const c_Words[] = {"Abby", "Bella", "Clover", "Daisy",  "Elsie",  "Fern",  "Ginger", "Hazel",   "Ivy",
                               "Juno", "Kiki",  "Lulu",   "Maple",  "Nell",   "Olive", "Poppy",  "Queenie", "Rosie",
                               "Sage", "Tilly", "Ursa",   "Violet", "Willow", "Xena",  "Yara",   "Zelda"};
const QString c_Typed = QStringLiteral("Bel");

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

void BM_TypedPrefix(benchmark::State& state)
{
    Herd& h = herd(int(state.range(0)));
    PatientDatabaseDialog* dialog = openDialog(h);
    auto* name = dialog->findChild<BaseLineEdit*>(QStringLiteral("m_Patient"));
    int rows = 0;
    for (auto _ : state) {
        name->setText(c_Typed);
        QApplication::processEvents();
        rows = shownRows(dialog);
        state.PauseTiming();
        name->setText(QString());
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    delete dialog;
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

// The floor: the statement the list runs, in one run of the sqlite3 program.
void cliFloor(benchmark::State& state, const QString& statement)
{
    Herd& h = herd(int(state.range(0)));
    for (auto _ : state) {
        QProcess sqlite;
        sqlite.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer timer;
        timer.start();
        sqlite.start(QStringLiteral("sqlite3"), {h.file(), statement});
        sqlite.waitForFinished(60000);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

const QString c_FirstWindow =
    QStringLiteral("SELECT * FROM \"patients\" WHERE \"keyId\" > -9223372036854775808 ORDER BY \"keyId\" LIMIT 200");

void BM_Floor_SqliteCliOpen(benchmark::State& state)
{
    cliFloor(state, c_FirstWindow);
}

void BM_Floor_SqliteCliTypedPrefix(benchmark::State& state)
{
    cliFloor(state,
             QStringLiteral("SELECT * FROM \"patients\" WHERE \"Name\" GLOB '%1*' AND \"keyId\" > "
                            "-9223372036854775808 ORDER BY \"keyId\" LIMIT 200")
                 .arg(c_Typed));
}

void BM_Floor_SqliteCliClear(benchmark::State& state)
{
    cliFloor(state, c_FirstWindow);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    initKitResources();
    benchmark::Initialize(&argc, argv);
    // Sizes outermost, so that each herd is built once.
    for (int size : {1000, 10000, 100000}) {
        const std::pair<const char*, void (*)(benchmark::State&)> runs[] = {
            {"BM_Open", BM_Open},
            {"BM_Floor_SqliteCliOpen", BM_Floor_SqliteCliOpen},
            {"BM_TypedPrefix", BM_TypedPrefix},
            {"BM_Floor_SqliteCliTypedPrefix", BM_Floor_SqliteCliTypedPrefix},
            {"BM_Clear", BM_Clear},
            {"BM_Floor_SqliteCliClear", BM_Floor_SqliteCliClear}};
        for (const auto& run : runs) {
            auto* bench = benchmark::RegisterBenchmark(run.first, run.second)
                              ->Arg(size)
                              ->Iterations(20)
                              ->Unit(benchmark::kMillisecond);
            if (QByteArray(run.first).contains("Floor"))
                bench->UseManualTime();
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    g_Herd.reset();
    return 0;
}
