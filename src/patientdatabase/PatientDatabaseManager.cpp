/*
 * Keeps the patients table and the running exam together, giving forms, lists and recordings their
 * patient data. Construction opens the database file and makes or checks the table, and the
 * outcome decides whether later patient queries and stores run or refuse. Stores pass a check of
 * name and owner, then run in a transaction, and the patient's folder is made only after the
 * commit. An exam copies one patient's row into memory, so its readers need the lock but not the
 * database. Rows from the searches and the full list get an age computed from the birthdate.
 */
#include "patientdatabase/PatientDatabaseManager.h"

#include "core/Log.h"
#include "core/Resources.h"
#include "core/RootPath.h"
#include "platform/DevicePaths.h"
#include "settings/RecordingDirs.h"
#include "settings/SafeName.h"
#include "settings/Settings.h"
#include "utilities/JsonFile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>

namespace ExamInfoTable {
// These texts serve at once as column names, catalogue keys, record keys and the endings of the
// metadata keys. Changing one would part the code from the tables already on disk as well as from
// the catalogue.
const QString PATIENT_NAME_STRING = QStringLiteral("Name");
const QString PATIENT_OWNER_STRING = QStringLiteral("Owner");
const QString PATIENT_RFID_STRING = QStringLiteral("Rfid");
const QString PATIENT_SPECIES_STRING = QStringLiteral("Species");
const QString PATIENT_GENDER_STRING = QStringLiteral("Gender");
const QString PATIENT_NEUTERED_STRING = QStringLiteral("Neutered");
const QString PATIENT_BIRTHDATE_STRING = QStringLiteral("Birthdate");
const QString PATIENT_WEIGHT_STRING = QStringLiteral("Weight");
// Filled in by injectComputedAge after a query, so it is left out of describedColumns and has no
// type to look up in the catalogue.
const QString PATIENT_AGE_STRING = QStringLiteral("Age");
} // namespace ExamInfoTable

using namespace ExamInfoTable;

const QString PatientDatabaseManager::c_KeyColumn = QStringLiteral("keyId"); // SqlDatabase::KEYID_STRING
const QString PatientDatabaseManager::c_TableName = QStringLiteral("patients");
const QString PatientDatabaseManager::c_ConnectionName = QStringLiteral("DunlithQYR");
const QString PatientDatabaseManager::c_DatabaseFile = QLatin1String(quellmar::c_PatientDatabase);
const QString PatientDatabaseManager::c_CatalogueFile = QStringLiteral("/json/sqlMetadataTable.jsonc");

namespace {

// The tag reader's last read. The code here only reads this setting or empties it; a patient's
// RFID travels by changePatientRfid instead.
constexpr SettingKey c_BluetoothTag = SettingName::BluetoothTag;

// The stored columns, in the order in which assignTable describes them. A column added here also
// needs its SQL type under "patients" in the catalogue, as a missing entry yields an empty type
// text.
const QStringList& describedColumns()
{
    static const QStringList columns{PATIENT_NAME_STRING,      PATIENT_OWNER_STRING,  PATIENT_RFID_STRING,
                                     PATIENT_SPECIES_STRING,   PATIENT_GENDER_STRING, PATIENT_NEUTERED_STRING,
                                     PATIENT_BIRTHDATE_STRING, PATIENT_WEIGHT_STRING};
    return columns;
}

// The text is logged even when the caller passed no errorText, so a refusal leaves a trace either
// way.
void setError(QString* errorText, const QString& text)
{
    LOGE << text;
    if (errorText)
        *errorText = text;
}

} // namespace

PatientDatabaseManager::PatientDatabaseManager(QObject* parent)
    : QObject(parent)
    , m_TableName(c_TableName)
    , m_Database(c_ConnectionName, Quellmar::rootPath(c_DatabaseFile))
{
    // Both steps run and keep their own result, so that the log line below can tell which of them
    // failed. The object exists even after a failure; m_Valid is what makes the later calls
    // refuse.
    const bool connected = connectDatabase();
    const bool assigned = assignTable();
    m_Valid = connected && assigned;
    if (!m_Valid)
        LOGE << "initialization failed "
             << "(connected=" << int(connected) << " tableAssigned=" << int(assigned) << ")";
}

PatientDatabaseManager::~PatientDatabaseManager()
{
    m_Database.disconnectDatabase();
}

// mkpath gets only the folder part of the path: given the whole path, it would make a folder in
// the place of the database file.
bool PatientDatabaseManager::connectDatabase()
{
    // The users directory may not exist yet on a fresh device.
    QDir().mkpath(QFileInfo(m_Database.databasePath()).absolutePath());
    return m_Database.connectDatabase();
}

// Describes the table from the catalogue, then makes or checks it. The catalogue is read before
// the database is touched, so a bad one leaves nothing to undo. A transaction is open only when
// the table was missing, hence the tests of "fresh" on the later exits.
bool PatientDatabaseManager::assignTable()
{
    QJsonObject catalogue;
    QJsonParseError error{};
    if (!JsonFile::readJsonFile(Quellmar::resourcePath(c_CatalogueFile), catalogue, &error)) {
        LOGE << "Invalid sqlMetadataTable.jsonc";
        return false;
    }
    // The table's name is also its key in the catalogue.
    const QJsonObject patients = catalogue.value(m_TableName).toObject();
    SqlDatabase::Columns description;
    for (const QString& column : describedColumns())
        description.append({column, patients.value(column).toString()});
    // A new file's table and its indexes in one transaction: one synced
    // commit (the journal, the file and the folder) where each statement
    // was a commit of its own (fifteen syncs, 10-20 ms of a first start on
    // the desktop's disk). A cut before the commit leaves no table, which
    // the next start makes again. An existing file's table and indexes are
    // there: their statements write nothing.
    const bool fresh = !m_Database.hasTable(m_TableName);
    if (fresh && !m_Database.beginTransaction()) {
        LOGE << "Cannot begin making the " << m_TableName << " table";
        return false;
    }
    if (!m_Database.assignTable(m_TableName, description)) {
        // Leaving without this would keep the transaction open on the connection, and the next
        // beginTransaction would fail, since SQLite does not nest them.
        if (fresh)
            m_Database.rollbackTransaction();
        return false;
    }
    // The live search matches names by their beginning; without the index
    // each typed letter reads the whole table. Older readers ignore it.
    m_Database.ensureIndex(m_TableName, PATIENT_NAME_STRING);
    // The owners and an owner's patients (Add Files) are read through it.
    m_Database.ensureIndex(m_TableName, PATIENT_OWNER_STRING);
    if (fresh && !m_Database.commitTransaction()) {
        LOGE << "Cannot make the " << m_TableName << " table";
        m_Database.rollbackTransaction();
        return false;
    }
    return true;
}

void PatientDatabaseManager::closeDatabase()
{
    m_Database.disconnectDatabase();
}

// The table is looked at only once the file is open. The result replaces m_Valid, so a failed
// reopening makes later queries and stores refuse, and a good one puts a manager back to work
// whose earlier opening had failed.
bool PatientDatabaseManager::reopenDatabase()
{
    const bool connected = connectDatabase();
    const bool assigned = connected && assignTable();
    if (!assigned)
        LOGE << "The patient database could not be opened again";
    m_Valid = assigned;
    return assigned;
}

// With needsAll, as for an insert, a missing name or owner counts as blank. Without it, as for an
// update, only the fields present are checked: a record holding just "Weight" passes as an update
// but is refused as an insert.
bool PatientDatabaseManager::checkRecord(const Record& record, bool needsAll, QString* errorText) const
{
    if (!m_Valid) {
        setError(errorText, QStringLiteral("Database is not valid"));
        return false;
    }
    const bool hasName = needsAll || record.contains(PATIENT_NAME_STRING);
    const QString name = record.value(PATIENT_NAME_STRING).toString().trimmed();
    if (hasName && name.isEmpty()) {
        setError(errorText, QStringLiteral("Patient name is required"));
        return false;
    }
    if ((needsAll || record.contains(PATIENT_OWNER_STRING)) &&
        record.value(PATIENT_OWNER_STRING).toString().trimmed().isEmpty()) {
        setError(errorText, QStringLiteral("Patient owner is required"));
        return false;
    }
    // The name becomes the patient's folder: refused before anything is
    // stored, never after.
    QString why;
    // The trimmed name is what gets tested, and a blank one has already been turned away above. An
    // update that carries no name skips this test.
    if (hasName && !Quellmar::isSafeFileName(name, &why)) {
        setError(errorText, QStringLiteral("The patient name cannot be used: %1").arg(why));
        return false;
    }
    return true;
}

// The duplicate check and the insert share one transaction, so each way out after the begin has to
// end it: the duplicate branch by its own rollback, the rest through endStore. The folder comes
// after the commit because a rollback could not take it back.
bool PatientDatabaseManager::insertPatient(const Record& record, QString* errorText)
{
    if (!checkRecord(record, true, errorText))
        return false;
    if (!m_Database.beginTransaction()) {
        setError(errorText, QStringLiteral("Failed to begin transaction"));
        return false;
    }
    if (m_Database.hasDuplicate(m_TableName, record)) {
        m_Database.rollbackTransaction();
        LOGW << "Duplicate patient detected";
        if (errorText)
            *errorText = QStringLiteral("Duplicate patient detected");
        return false;
    }
    // The insert runs first, as the argument; endStore then commits or rolls back according to its
    // result.
    if (!endStore(m_Database.insert(m_TableName, record), errorText))
        return false;
    if (!ensurePatientDir(record.value(PATIENT_NAME_STRING).toString().trimmed()))
        LOGE << "Patient directory could not be created";
    return true;
}

// Needs a transaction begun by the caller, and none is meant to be open when it returns, whatever
// the result.
bool PatientDatabaseManager::endStore(bool stored, QString* errorText)
{
    if (!stored) {
        m_Database.rollbackTransaction();
        if (errorText)
            *errorText = QStringLiteral("Failed to store the patient");
        return false;
    }
    if (!m_Database.commitTransaction()) {
        setError(errorText, QStringLiteral("Failed to commit transaction"));
        // SQLite can leave the transaction open when a commit fails, for example while another
        // connection holds the file locked. The rollback ends it, so that the next store can begin
        // its own.
        m_Database.rollbackTransaction();
        return false;
    }
    return true;
}

// The record may hold only the fields to change. The folder is looked after only when a name is
// among them.
bool PatientDatabaseManager::updatePatient(const Record& record, const QString& idKey, QString* errorText)
{
    if (!checkRecord(record, false, errorText))
        return false;
    if (!m_Database.beginTransaction()) {
        setError(errorText, QStringLiteral("Failed to begin transaction"));
        return false;
    }
    if (!endStore(m_Database.update(m_TableName, record, idKey), errorText))
        return false;
    if (record.contains(PATIENT_NAME_STRING) && !ensurePatientDir(record.value(PATIENT_NAME_STRING).toString()))
        LOGE << "Patient directory could not be created";
    return true;
}

// Removes the patient chosen through setSelectedIdKey, not one passed in, so the selection must be
// set first. This method does not touch the patient's folder.
bool PatientDatabaseManager::deletePatient()
{
    if (!m_Valid) {
        LOGE << "database is not valid";
        return false;
    }
    const QString key = getSelectedIdKey();
    if (key.isEmpty()) {
        LOGE << "No selected idKey available for removal.";
        return false;
    }
    return m_Database.remove(m_TableName, key);
}

// False can also mean that the database is not valid, so it does not prove a record new.
// insertPatient makes its own check inside its transaction.
bool PatientDatabaseManager::hasDuplicate(const Record& record)
{
    if (!m_Valid) {
        LOGE << "database is not valid";
        return false;
    }
    return m_Database.hasDuplicate(m_TableName, record);
}

// No rows come back both for no match and for an invalid database; the log tells the second case.
PatientDatabaseManager::Rows PatientDatabaseManager::search(const Record& criteria, const SqlDatabase::QueryType& type)
{
    if (!m_Valid) {
        LOGE << "search: database is not valid";
        return {};
    }
    QString error;
    Rows rows = m_Database.searchMetadata(m_TableName, criteria, type, &error);
    injectComputedAges(rows);
    return rows;
}

// "Age" cannot serve as the order: it is added only after the rows have come back sorted.
PatientDatabaseManager::Rows PatientDatabaseManager::listAllItems(const QString& orderBy)
{
    if (!m_Valid) {
        LOGE << "database is not valid";
        return {};
    }
    Rows rows = m_Database.listAllItems(m_TableName, orderBy);
    injectComputedAges(rows);
    return rows;
}

// Paging goes by key and not by row count, so a patient deleted between two calls does not shift
// the next page. With the keys 2, 5, 9 and 12 and a limit of 3, afterKey 0 gives 2, 5 and 9, and
// afterKey 9 then gives 12.
PatientDatabaseManager::Rows PatientDatabaseManager::searchPage(const Record& criteria,
                                                                const SqlDatabase::QueryType& type, qint64 afterKey,
                                                                int limit)
{
    if (!m_Valid) {
        LOGE << "search: database is not valid";
        return {};
    }
    Rows rows = m_Database.searchPage(m_TableName, criteria, type, afterKey, limit);
    injectComputedAges(rows);
    return rows;
}

// The rows stand for owners and not for patients, so no age is added.
PatientDatabaseManager::Rows PatientDatabaseManager::ownersPage(qint64 afterKey, int limit)
{
    if (!m_Valid) {
        LOGE << "search: database is not valid";
        return {};
    }
    return m_Database.firstOfEachPage(m_TableName, ExamInfoTable::PATIENT_OWNER_STRING, afterKey, limit);
}

void PatientDatabaseManager::setSelectedIdKey(const QString& idKey)
{
    QWriteLocker lock(&m_Lock);
    m_SelectedKey = idKey;
}

// Returns a copy made under the lock, which stays good when another thread changes the selection
// afterwards.
QString PatientDatabaseManager::getSelectedIdKey() const
{
    QReadLocker lock(&m_Lock);
    return m_SelectedKey;
}

void PatientDatabaseManager::clearSelectedIdKey()
{
    QWriteLocker lock(&m_Lock);
    m_SelectedKey.clear();
}

// Looks the patient up before changing anything, so an empty or unknown key leaves a running exam
// as it was. A found patient replaces that exam directly, without the signals of endExam.
bool PatientDatabaseManager::startExam(const QString& idKey)
{
    if (!m_Valid) {
        LOGE << "database is not valid";
        return false;
    }
    if (idKey.isEmpty()) {
        LOGW << "selected idKey is empty";
        return false;
    }
    // Going through search adds the computed age, so the exam carries "Age" as it was on the day
    // of the start.
    const Rows rows = search({{c_KeyColumn, idKey}}, SqlDatabase::Exact);
    if (rows.isEmpty()) {
        LOGW << "selected patient not found for idKey " << idKey;
        return false;
    }
    QString name;
    QString owner;
    QString rfid;
    {
        // Clearing and refilling under one write lock keeps readers on other threads from seeing a
        // half-filled exam. The three texts are copied out here for the signals below.
        QWriteLocker lock(&m_Lock);
        m_Exam.clear();
        const Record& row = rows.first();
        for (auto it = row.cbegin(); it != row.cend(); ++it) {
            if (it.key() != c_KeyColumn)
                m_Exam.insert(it.key(), it.value().isNull() ? QString(QLatin1String("")) : it.value().toString());
        }
        // isExamActive looks for this entry, so it is what marks the exam as running.
        m_Exam.insert(c_KeyColumn, idKey);
        name = m_Exam.value(PATIENT_NAME_STRING);
        owner = m_Exam.value(PATIENT_OWNER_STRING);
        rfid = m_Exam.value(PATIENT_RFID_STRING);
    }
    // Emitted after the lock is released: a directly connected slot that calls getPatientName
    // would otherwise wait forever for the lock its own thread holds. The active signal comes
    // last, when the name, owner and RFID have been announced.
    emit changePatientName(name);
    emit changePatientOwner(owner);
    // The patient's RFID goes to the tag label (and the scan statistics) by
    // this signal, never into "BluetoothTag": that setting is the tag
    // reader's last read, and the beef workflow and its cow dialogs take
    // every change of it for one. Written there, an exam started during a
    // beef session made a cow with the patient's RFID the current cow,
    // resolving the outgoing cow's result on the way, and stored it among
    // the herd's animals, where the visit's report listed it.
    emit changePatientRfid(rfid);
    emit changeExamActive(true);
    // A missing folder is only logged, as the exam is already running and announced.
    if (!ensurePatientDir(name))
        LOGE << "patient directory could not be created";
    return true;
}

// The exam ends in any case; false means only that the reader's tag could not be cleared. Without
// a running exam the signals still go out, but the setting is left alone because the RFID is
// empty.
bool PatientDatabaseManager::endExam()
{
    QString rfid;
    {
        QWriteLocker lock(&m_Lock);
        // Read before the clear, which would lose the RFID needed for the comparison below.
        rfid = m_Exam.value(PATIENT_RFID_STRING).trimmed();
        m_Exam.clear();
    }
    emit changePatientName(QString());
    emit changePatientOwner(QString());
    // Before the exam is announced over, so that the label drops the
    // patient's RFID with it.
    emit changePatientRfid(QString());
    // The reader's read that named this patient goes with the exam, or the
    // next patient form would start with the same RFID. Any other read is
    // not the exam's: a cow's EID of a beef session stays (a clear there
    // would empty an open cow dialog's EID field).
    bool cleared = true;
    Settings* settings = Settings::Instance();
    // Both sides are compared trimmed, so blanks around a read do not hide a match. The test for
    // an empty RFID keeps an exam without one from matching an already empty setting.
    if (!rfid.isEmpty() && settings->contains(c_BluetoothTag) &&
        settings->get(c_BluetoothTag).toString().trimmed() == rfid) {
        cleared = settings->set(c_BluetoothTag, QString(QLatin1String("")), false) == Settings::SUCCESS;
        if (!cleared)
            LOGE << "failed to clear BluetoothTag setting";
    }
    // Comes after the clearing, so that a slot which opens a new form on this signal does not find
    // the ended exam's tag.
    emit changeExamActive(false);
    return cleared;
}

void PatientDatabaseManager::clearTagLeftByExam()
{
    // During an exam the tag may be the patient's own read, which endExam deals with.
    if (isExamActive())
        return;
    Settings* settings = Settings::Instance();
    if (!settings->contains(c_BluetoothTag) || settings->get(c_BluetoothTag).toString().isEmpty())
        return;
    LOGI << "No exam runs: clearing the tag " << settings->get(c_BluetoothTag).toString() << " left by an exam";
    if (settings->set(c_BluetoothTag, QString(QLatin1String("")), false) != Settings::SUCCESS)
        LOGE << "failed to clear BluetoothTag setting";
}

// There is no separate flag: the key stored by startExam decides, and it goes when endExam empties
// the map.
bool PatientDatabaseManager::isExamActive() const
{
    QReadLocker lock(&m_Lock);
    return !m_Exam.value(c_KeyColumn).isEmpty();
}

QString PatientDatabaseManager::getActiveExamKeyId() const
{
    QReadLocker lock(&m_Lock);
    return m_Exam.value(c_KeyColumn);
}

QString PatientDatabaseManager::getPatientName() const
{
    QReadLocker lock(&m_Lock);
    return m_Exam.value(PATIENT_NAME_STRING);
}

QString PatientDatabaseManager::getPatientOwner() const
{
    QReadLocker lock(&m_Lock);
    return m_Exam.value(PATIENT_OWNER_STRING);
}

// The values are texts, whatever type the database gave, since the exam is kept as strings. The
// key and the age are included, and the record is empty when no exam runs.
PatientDatabaseManager::Record PatientDatabaseManager::getExam() const
{
    QReadLocker lock(&m_Lock);
    Record exam;
    for (auto it = m_Exam.cbegin(); it != m_Exam.cend(); ++it)
        exam.insert(it.key(), it.value());
    return exam;
}

// With ";" as the delimiter, a name "Rex;2" and a weight "12" give
// "PatientName=Rex'2;PatientWeight=12" for those two columns. The key column is left out, and
// without an exam the text is empty.
QString PatientDatabaseManager::getMetaDataString(const QChar& delimiter) const
{
    QReadLocker lock(&m_Lock);
    QStringList pairs;
    for (auto it = m_Exam.cbegin(); it != m_Exam.cend(); ++it) {
        if (it.key() == c_KeyColumn)
            continue;
        // A delimiter inside a field would start a pair of its own; in a
        // key it would do the same, and an "=" would end the key early.
        QString value = it.value();
        // An "=" in a value may stay: a reader that splits each pair at its first "=" still gets
        // the value whole.
        value.replace(delimiter, QLatin1Char('\''));
        QString key = changeColumnToMetaKey(it.key());
        key.replace(delimiter, QLatin1Char('_'));
        key.replace(QLatin1Char('='), QLatin1Char('_'));
        pairs << key + QLatin1Char('=') + value;
    }
    return pairs.join(delimiter);
}

// An empty idKey stands for the selected patient. The text is emptied at the start, so an empty
// errorText on return means success. The stored row is read directly and not through search, so no
// "PatientAge" is among the entries, unlike in the running exam's metadata.
QMap<QString, QString> PatientDatabaseManager::getMetaDataForPatient(const QString& idKey, QString& errorText)
{
    errorText.clear();
    if (!m_Valid) {
        errorText = QStringLiteral("database is not valid");
        LOGE << errorText;
        return {};
    }
    const QString key = idKey.isEmpty() ? getSelectedIdKey() : idKey;
    if (key.isEmpty()) {
        errorText = QStringLiteral("idKey is empty");
        LOGE << errorText;
        return {};
    }
    const SqlDatabase::Rows rows =
        m_Database.searchMetadata(m_TableName, {{c_KeyColumn, key}}, SqlDatabase::Exact, &errorText);
    // The text, not the empty result, tells a failed query from a patient who was not found.
    if (!errorText.isEmpty()) {
        LOGE << errorText << "idKey:" << key;
        return {};
    }
    if (rows.isEmpty()) {
        errorText = QStringLiteral("patient metadata not found for idKey: ") + key;
        LOGE << errorText;
        return {};
    }
    QMap<QString, QString> metadata;
    const Record& row = rows.first();
    for (auto it = row.cbegin(); it != row.cend(); ++it) {
        if (it.key() != c_KeyColumn)
            metadata.insert(changeColumnToMetaKey(it.key()), it.value().toString());
    }
    return metadata;
}

// Succeeds at once when the folder exists, so inserts, updates and exam starts can each call it.
// The name is checked again here because startExam passes one read from the database, which has
// not gone through checkRecord on that path.
bool PatientDatabaseManager::ensurePatientDir(const QString& name) const
{
    QString why;
    if (!Quellmar::isSafeFileName(name, &why)) {
        LOGE << "invalid patient name: " << name;
        return false;
    }
    const QDir dir = Quellmar::getPatientDir(name);
    if (dir.exists())
        return true;
    if (QDir().mkpath(dir.absolutePath())) {
        LOGI << "Created patient directory " << dir.absolutePath();
        return true;
    }
    LOGE << "Failed to create patient directory " << dir.absolutePath();
    return false;
}

void PatientDatabaseManager::showPatients(const Record& record)
{
    LOGD << "All patient list";
    for (auto it = record.cbegin(); it != record.cend(); ++it)
        LOGD << it.key() << ":" << it.value().toString();
}

// Gives the age in years with one decimal, counted in full months, or an empty text for an invalid
// or future birthdate. From 2020-05-20 to 2023-02-10 the line below counts 36 - 3 = 33 months; day
// 10 comes before day 20, so 32 remain, and 2 + 8/12 is shown as "2.7".
QString PatientDatabaseManager::formatAgeFromBirthdate(const QDate& birthDate, const QDate& referenceDate)
{
    if (!birthDate.isValid() || birthDate > referenceDate)
        return QString();
    int months = 12 * (referenceDate.year() - birthDate.year()) + (referenceDate.month() - birthDate.month());
    if (referenceDate.day() < birthDate.day())
        --months;
    // The first division is of integers and gives the whole years; the second needs 12.0, or the
    // months left over would vanish.
    const double age = double(months / 12) + double(months % 12) / 12.0;
    return QString::number(age, 'f', 1);
}

// A missing or unreadable birthdate gives an invalid date and so an empty age; the entry is set
// either way, replacing one already in the record.
void PatientDatabaseManager::injectComputedAge(Record& record)
{
    const QDate birth = QDate::fromString(record.value(PATIENT_BIRTHDATE_STRING).toString(), Qt::ISODate);
    record.insert(PATIENT_AGE_STRING, formatAgeFromBirthdate(birth, QDate::currentDate()));
}

void PatientDatabaseManager::injectComputedAges(Rows& records)
{
    for (Record& record : records)
        injectComputedAge(record);
}

// Works on the record it is given, so "PatientAge" appears only if the record already holds an
// age. Values are taken as they are, without the replacements of getMetaDataString.
QHash<QString, QString> PatientDatabaseManager::buildMetadataTagHash(const Record& record)
{
    QHash<QString, QString> tags;
    for (auto it = record.cbegin(); it != record.cend(); ++it) {
        if (it.key() != c_KeyColumn)
            tags.insert(changeColumnToMetaKey(it.key()), it.value().toString());
    }
    return tags;
}

// "Name" becomes "PatientName". The three metadata builders share this, so that their keys agree.
QString PatientDatabaseManager::changeColumnToMetaKey(const QString& column)
{
    return QStringLiteral("Patient") + column;
}
