// The SQLite stores the program opens from a file that a restore (or a
// stick, or a power cut) may have left in any state: the patients, the beef
// workflow's herds and visits, the scan statistics. The input's first byte
// picks the store, the rest is its file. Each store is opened as at start
// and read as its dialogs read it, and one row is written on top; none may
// crash or hang, whatever the file's schema, pages or triggers hold.
#include "TestRoot.h"

#include "beef/BeefWorkflowDb.h"
#include "cloud/StatisticsCollector.h"
#include "patientdatabase/PatientDatabaseManager.h"
#include "platform/DevicePaths.h"
#include "settings/Settings.h"
#include "settings/StringSettingsObject.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Counts the selector byte too, so the largest store file is 131071 bytes.
constexpr size_t c_MaxFile = 1 << 17;

struct Bench {
    // Both members are built before this body runs, root ahead of settings, so the registry is
    // filled and made the instance before any store is opened.
    Bench()
        : settings(Settings::Environment())
    {
        settings.addSetting(new StringSettingsObject(QStringLiteral("BluetoothTag"), QStringLiteral("DE 01 234"), 0,
                                                     SettingsObject::TRACKED_BY_NONE, SettingsObject::META_NEVER));
        Settings::setInstance(&settings);
    }
    TestRoot root;
    Settings settings;
};

Bench* g_Bench = nullptr;

// Puts the input in place as a store's database file, creating its folder first. It has to run
// before the store is opened, and it replaces whatever the previous input left there.
void put(const QString& path, const char* data, size_t size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // SQLite would take a journal or write-ahead log left by an earlier input for this file's own
    // and could replay it into the new pages, so the result would depend on more than the current
    // input.
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    QFile file(path);
    // A short write counts as a failure as well, since the store would otherwise be tried on a
    // truncated input.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data, qint64(size)) != qint64(size)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::abort();
    }
}

// A file the manager finds invalid is an accepted outcome and ends the run early.
void patients(const char* data, size_t size)
{
    put(g_Bench->root.file(PatientDatabaseManager::c_DatabaseFile), data, size);
    PatientDatabaseManager manager;
    if (!manager.isValid())
        return;
    manager.listAllItems(QStringLiteral("Name"));
    manager.searchPage({}, SqlDatabase::Exact, 0, 50);
    manager.searchPage({{QStringLiteral("Name"), QStringLiteral("B")}}, SqlDatabase::Glob, 0, 50);
    manager.ownersPage(0, 50);
    const PatientDatabaseManager::Record cow{{QStringLiteral("Name"), QStringLiteral("Bella")},
                                             {QStringLiteral("Owner"), QStringLiteral("Ranch")},
                                             {QStringLiteral("Rfid"), QStringLiteral("982000123")},
                                             {QStringLiteral("Species"), QStringLiteral("Bovine")},
                                             {QStringLiteral("Gender"), QStringLiteral("Female")},
                                             {QStringLiteral("Neutered"), QStringLiteral("No")},
                                             {QStringLiteral("Birthdate"), QStringLiteral("2020-01-15")},
                                             {QStringLiteral("Weight"), 12.5}};
    // The file's own constraints or triggers may refuse the row; the last key is used only after
    // an insert that succeeded.
    if (manager.insertPatient(cow)) {
        const QString key = manager.getLastIdKey().toString();
        QString error;
        manager.getMetaDataForPatient(key, error);
        if (manager.startExam(key))
            manager.endExam();
    }
}

void beef(const char* data, size_t size)
{
    const QString path = g_Bench->root.file(QString::fromLatin1(quellmar::c_BeefDatabase));
    put(path, data, size);
    BeefWorkflowDb db(path);
    if (!db.isOpen())
        return;
    db.fetchSessionConfigs();
    for (const BeefWorkflowTypes::Ranch& ranch : db.fetchRanches()) {
        db.fetchCows(ranch.id);
        db.countCows(ranch.id);
        db.countVisits(ranch.id);
    }
    for (const BeefWorkflowTypes::Visit& visit : db.fetchVisits()) {
        QVector<BeefWorkflowTypes::Cow> cows;
        db.fetchVisitScans(visit.id, cows);
        db.computeCounters(visit.id);
        db.fetchNextSeqNo(visit.id);
    }
    db.fetchLatestVisit();
    // Added after the reads, so that they meet the file's content without this row.
    BeefWorkflowTypes::Ranch ranch;
    ranch.name = QStringLiteral("North pasture");
    db.addRanch(ranch);
}

void statistics(const char* data, size_t size)
{
    const QString path = g_Bench->root.file(StatisticsCollector::DatabaseFilePath);
    put(path, data, size);
    bool hadTable = false;
    {
        // The probe runs before the collector exists, to learn what the file itself held, and
        // opens read-only so that it adds nothing. A file that cannot be opened counts as having
        // no table.
        QSqlDatabase probe = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
        probe.setDatabaseName(path);
        probe.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        hadTable = probe.open() && probe.tables().contains(StatisticsCollector::TableName);
        probe.close();
    }
    // Qt wants no QSqlDatabase handle alive when its connection is removed, hence the block that
    // ends probe's life first.
    QSqlDatabase::removeDatabase(QStringLiteral("probe"));
    StatisticsCollector collector;
    if (!collector.isValid())
        return;
    const QSqlDatabase db = QSqlDatabase::database(collector.getDatabaseConnection());
    // Taken once the collector has opened the file, so the difference covers just the entry made
    // below: 0 before must give 1 after.
    const int before = StatisticsCollector::queryRecords(db).size();
    collector.setEnabled(true);
    collector.createDBEntry();
    // A file without the table gets it, and the scan its row.
    if (!hadTable && StatisticsCollector::queryRecords(db).size() != before + 1) {
        std::fprintf(stderr, "a file without the table lost the scan's row\n");
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    g_Bench = new Bench;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An empty input has no selector byte, and size - 1 would wrap around.
    if (size < 1 || size > c_MaxFile)
        return 0;
    const char* file = reinterpret_cast<const char*>(data) + 1;
    // The remainder maps every byte to a store: 3 goes to patients, 4 to beef, 5 to statistics. A
    // one-byte input gives an empty file, which SQLite opens as a new database.
    switch (data[0] % 3) {
    case 0:
        patients(file, size - 1);
        break;
    case 1:
        beef(file, size - 1);
        break;
    default:
        statistics(file, size - 1);
        break;
    }
    return 0;
}
