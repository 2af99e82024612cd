/*
 * Keeps ranches, cows, visits, session settings and scan results in one SQLite file and turns rows
 * into the workflow's structs and back. The constructor opens the connection and then brings the
 * tables up to date; until both have succeeded the store counts as closed and its methods return
 * failure or an empty value. Ids, times, enums and groups pass through the converters at the top,
 * so a column's text form is decided in one place. The group columns found in the settings table
 * fix how many groups a configuration has. Large visits are read by several threads, each on its
 * own connection, while the caller waits. The counters are computed from the fetched results and
 * the visit's groups.
 */
#include "beef/BeefWorkflowDb.h"

#include "core/Log.h"
#include "core/RootPath.h"
#include "fileoperations/InterruptedWrites.h"
#include "platform/DevicePaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMetaEnum>
#include <QSqlError>
#include <QSqlRecord>
#include <QThread>
#include <QVariant>

#include <algorithm>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

using namespace BeefWorkflowTypes;

namespace {

using Threshold = SessionConfig::ThresholdType;

const char* const c_ClosedText = "Beef workflow database is not open!";
// The order is a contract. readScanResult takes the values by position and the INSERT in
// upsertScanResult lists its placeholders in the same order, so a column added or moved here has
// to be added or moved in both.
const char* const c_ScanColumns = "id, Vistid, Cow, PregState, DaysPreg, AgeDelta, AgeConfidence, CustomData, SeqNo, "
                                  "StartedAt, CommittedAt, MediaFiles";
// readCow reads these by position, 0 to 3; the queries that spell the cow columns out themselves
// keep the same order.
const char* const c_CowColumns = "id, dangleTag, eid, RanchId";
// readVisit reads these by position, 0 to 3.
const char* const c_VisitColumns = "id, RanchId, SessionConfig, Date";

// Run at each opening. IF NOT EXISTS leaves a table that is already there untouched, so a column
// added to a statement here reaches existing files only through an entry in c_Upgrades as well.
const QStringList& schemaStatements()
{
    // Visits may name SessionConfig before that table is created, because SQLite looks for a
    // foreign key's parent when rows are written, not when the table is made. UNIQUE(Vistid, Cow)
    // allows one result for each cow in a visit, but SQLite treats NULLs as distinct, so a visit
    // can hold many results without a cow.
    static const QStringList statements{
        QStringLiteral("CREATE TABLE IF NOT EXISTS Ranches (id TEXT PRIMARY KEY,name TEXT);"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS Cows (id TEXT PRIMARY KEY,dangleTag TEXT,eid TEXT,RanchId TEXT,"
                       "ModifiedAt TEXT,FOREIGN KEY(RanchId) REFERENCES Ranches(id));"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS IdxCowsEid ON Cows(eid, RanchId);"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS IdxCowsVid ON Cows(dangleTag, RanchId);"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS Visits (id TEXT PRIMARY KEY,RanchId TEXT,SessionConfig TEXT,"
                       "Date DATETIME,FOREIGN KEY(RanchId) REFERENCES Ranches(id),"
                       "FOREIGN KEY(SessionConfig) REFERENCES SessionConfig(id));"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS ScanResults (id TEXT PRIMARY KEY,Vistid TEXT,Cow TEXT,"
                       "PregState TEXT,DaysPreg INTEGER,AgeDelta REAL,AgeConfidence TEXT,CustomData TEXT,"
                       "SeqNo INTEGER DEFAULT 0,StartedAt TEXT,CommittedAt TEXT,MediaFiles TEXT,"
                       "FOREIGN KEY(Vistid) REFERENCES Visits(id),FOREIGN KEY(Cow) REFERENCES Cows(id),"
                       "UNIQUE(Vistid, Cow));"),
        // A visit's results in the order taken: within one Vistid the index
        // runs in rowid order, so they are read without a sort.
        QStringLiteral("CREATE INDEX IF NOT EXISTS IdxScanResultsVisit ON ScanResults(Vistid);"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS SessionConfig (id TEXT PRIMARY KEY,Description TEXT,"
                       "Confirmation TEXT DEFAULT 'Open',IdMode TEXT DEFAULT 'Both',TagEntry TEXT DEFAULT 'Osk',"
                       "AutoAdvance INTEGER DEFAULT 0,Group0 TEXT DEFAULT '1|C|G1|121..160',"
                       "Group1 TEXT DEFAULT '1|C|G2|81..120',Group2 TEXT DEFAULT '1|C|G3|41..80',"
                       "Group3 TEXT DEFAULT '1|C|G4|21..40',Group4 TEXT DEFAULT '1|F|O|<1',"
                       "Group5 TEXT DEFAULT '1|F|P|>20',NewCowAutoAcceptSec INTEGER DEFAULT 0,OverrideId TEXT,"
                       "AiDate TEXT,BullsOutDate TEXT,BullsPulledDate TEXT);"),
    };
    return statements;
}

// A column to add to a table that lacks it; the declaration is the type and default as they stand
// after the name in ALTER TABLE.
struct Upgrade {
    const char* table;
    const char* column;
    const char* declaration;
};

// Rows already stored take the default given here. It differs for Group5: a new table starts with
// '1|F|P|>20', while an existing one gets '0|C||', which parses to a disabled custom group of
// unknown type. shapeGroups leaves that one out and supplies the pregnant group itself, so the
// stored groups keep their places.
const Upgrade c_Upgrades[] = {
    {"SessionConfig", "IdMode", "TEXT DEFAULT 'Both'"},
    {"SessionConfig", "TagEntry", "TEXT DEFAULT 'Osk'"},
    {"SessionConfig", "AutoAdvance", "INTEGER DEFAULT 0"},
    {"SessionConfig", "Group5", "TEXT DEFAULT '0|C||'"},
    {"SessionConfig", "AiDate", "TEXT"},
    {"SessionConfig", "BullsOutDate", "TEXT"},
    {"SessionConfig", "BullsPulledDate", "TEXT"},
    {"ScanResults", "SeqNo", "INTEGER DEFAULT 0"},
    {"ScanResults", "StartedAt", "TEXT"},
    {"ScanResults", "CommittedAt", "TEXT"},
    {"ScanResults", "MediaFiles", "TEXT"},
    {"ScanResults", "AgeDelta", "REAL"},
    {"ScanResults", "AgeConfidence", "TEXT"},
    {"Cows", "ModifiedAt", "TEXT"},
};

// Each name pairs by position with its placeholder in the next list. A new setting needs an entry
// at the same place in both, a bindValue in addSessionConfig and a read in fetchSessionConfigs.
const QStringList c_ConfigColumns{"id",       "Description",  "Confirmation",        "IdMode",
                                  "TagEntry", "AutoAdvance",  "NewCowAutoAcceptSec", "OverrideId",
                                  "AiDate",   "BullsOutDate", "BullsPulledDate"};
const QStringList c_ConfigPlaceholders{":id",       ":description",  ":confirmation",   ":idMode",
                                       ":tagEntry", ":autoAdvance",  ":autoAcceptSec",  ":overrideId",
                                       ":aiDate",   ":bullsOutDate", ":bullsPulledDate"};

// Ids are compared as text in SQL, so they have to be written in one form: without braces, as
// QUuid gives it. A null id would come out as a text of zeros and not as NULL; where an id may be
// null, use convertToDbId.
QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}

// NULL, empty and malformed values all give a null id, and only the malformed one is logged. The
// callers therefore can't tell a damaged reference from a missing one except by the log. Both
// column forms are accepted: plain text, and the bytes that the CAST AS BLOB reads deliver.
QUuid convertFromDbId(const QVariant& value)
{
    if (value.type() == QVariant::ByteArray && !value.isNull()) {
        // An id read as its bytes (UTF-8), parsed without making a text.
        const QByteArray bytes = value.toByteArray();
        if (bytes.isEmpty())
            return QUuid();
        // A UUID's text is pure ASCII, so its UTF-8 bytes can be viewed as Latin-1 without a
        // conversion.
        const QUuid id = QUuid::fromString(QLatin1String(bytes));
        if (id.isNull())
            LOGW << "Malformed UUID in DB: '" << QString::fromUtf8(bytes) << "'";
        return id;
    }
    const QString text = value.isNull() ? QString() : value.toString();
    if (text.isEmpty())
        return QUuid();
    const QUuid id = QUuid::fromString(text);
    if (id.isNull())
        LOGW << "Malformed UUID in DB: '" << text << "'";
    return id;
}

// A text column read as its bytes (the store's UTF-8) or as a text: NULL
// gives a null text, an empty value an empty one.
QString readText(const QVariant& value)
{
    if (value.type() != QVariant::ByteArray)
        return value.toString();
    const QByteArray bytes = value.toByteArray();
    // The empty text is made explicitly because converting a null byte array would give a null
    // text. The two must stay apart, since a null QString is bound as NULL when the value is
    // written again.
    return bytes.isEmpty() ? QString(QLatin1String("")) : QString::fromUtf8(bytes);
}

// Gives SQL NULL for a null id. The foreign keys accept NULL as "no reference", but would refuse a
// text of zeros that names no row.
QVariant convertToDbId(const QUuid& id)
{
    return id.isNull() ? QVariant(QVariant::String) : QVariant(idText(id));
}

// UTC with milliseconds and a closing Z, always of one length, so that the texts sort in the order
// of the times; the ORDER BY ModifiedAt queries depend on that. It is also the form that parseUtc
// reads quickly. An invalid time becomes NULL.
QVariant toDbTimestamp(const QDateTime& time)
{
    return time.isValid() ? QVariant(time.toUTC().toString(Qt::ISODateWithMs)) : QVariant(QVariant::String);
}

// The store's time stamps are UTC; a visit's thousands are read in local
// time. Asked of the C library one by one (QDateTime's local time does so
// for each, and again for each comparison), 4 000 results cost 60 ms and
// more; the offset is one for all stamps between two of the zone's
// transitions, so it is asked once per quarter hour the stamps fall in
// (every transition lies on a quarter hour) and each stamp carries it as a
// fixed offset: the same wall time, comparisons without the C library.
class LocalTimestamps {
public:
    // Every readable form is first brought to milliseconds since the epoch, from which the offset
    // is looked up; NULL, empty and unreadable values give an invalid time. Reading changes the
    // offset table without a lock, so an object belongs to one thread: each slice of a visit makes
    // its own.
    QDateTime read(const QVariant& value)
    {
        // A stamp read as its bytes in the store's form is taken from them;
        // any other is read as text.
        if (value.type() == QVariant::ByteArray) {
            const QByteArray bytes = value.toByteArray();
            qint64 ms = 0;
            if (parseUtc(bytes, ms))
                return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, offsetAt(ms));
        }
        const QString text = value.toString().trimmed();
        if (text.isEmpty())
            return QDateTime();
        qint64 ms = 0;
        if (!parseUtc(text, ms)) {
            // Takes the other ISO forms, such as one without milliseconds or with an explicit
            // offset. Qt reads a text without any zone as local time.
            const QDateTime other = QDateTime::fromString(text, Qt::ISODateWithMs);
            if (!other.isValid())
                return QDateTime();
            ms = other.toMSecsSinceEpoch();
        }
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, offsetAt(ms));
    }

private:
    static constexpr qint64 c_QuarterMs = 15 * 60 * 1000;

    // The form the store writes, "yyyy-MM-ddTHH:mm:ss.zzzZ", read without
    // the general parser (2 us a stamp); any other form is left to it.
    static ushort codeAt(const QString& text, int i) { return text.at(i).unicode(); }
    // The cast keeps a byte above 127 in the range 128 to 255 instead of extending its sign, so
    // both overloads yield plain character codes.
    static ushort codeAt(const QByteArray& bytes, int i) { return uchar(bytes.at(i)); }
    template <typename Text>
    static bool parseUtc(const Text& text, qint64& ms)
    {
        // A '0' in the form stands for any digit; every other character has to match exactly. The
        // size is 24 characters, the array's 25 less its terminator. For example, a space in place
        // of the T, or two digits of milliseconds, is refused.
        static const char c_Form[] = "0000-00-00T00:00:00.000Z";
        if (text.size() != int(sizeof(c_Form)) - 1)
            return false;
        for (int i = 0; i < text.size(); ++i) {
            const ushort code = codeAt(text, i);
            if (c_Form[i] == '0' ? code < '0' || code > '9' : code != ushort(c_Form[i]))
                return false;
        }
        // No check is needed here: the loop above has established that each of these places holds
        // a digit.
        const auto number = [&text](int from, int digits) {
            int value = 0;
            for (int i = from; i < from + digits; ++i)
                value = value * 10 + (codeAt(text, i) - '0');
            return value;
        };
        const QDate date(number(0, 4), number(5, 2), number(8, 2));
        const QTime time(number(11, 2), number(14, 2), number(17, 2), number(20, 3));
        // The form alone lets a month 13 or a minute 75 through. Such a value is refused here and
        // goes to the general parser, which has the last word.
        if (!date.isValid() || !time.isValid())
            return false;
        // Whole days since the epoch times the milliseconds of a day, plus the time of day. One
        // day after the epoch at 00:00:01.500 gives 1 * 86400000 + 1500 = 86401500. The Julian day
        // is a 64-bit number, so the product does not overflow an int; days before the epoch come
        // out negative.
        ms = (date.toJulianDay() - c_EpochJulianDay) * 86400000 + time.msecsSinceStartOfDay();
        return true;
    }
    static constexpr qint64 c_EpochJulianDay = 2440588; // 1970-01-01

    int offsetAt(qint64 ms)
    {
        // Rounds down for negative times too, where plain division would round towards zero. For
        // ms = -1 it gives (-1 - 900000 + 1) / 900000 = -1, the quarter hour just before the
        // epoch; -1 / 900000 would give 0, the one after it, and a transition between them would
        // be missed.
        const qint64 quarter = ms >= 0 ? ms / c_QuarterMs : (ms - c_QuarterMs + 1) / c_QuarterMs;
        auto found = m_Offsets.constFind(quarter);
        if (found == m_Offsets.constEnd())
            found = m_Offsets.insert(
                quarter, QDateTime::fromMSecsSinceEpoch(quarter * c_QuarterMs, Qt::LocalTime).offsetFromUtc());
        return found.value();
    }

    QHash<qint64, int> m_Offsets; // UTC quarter hour since the epoch -> seconds east of UTC
};

// Accepts a time stamp with or without milliseconds and a plain date, which means midnight local
// time. The result is in local time, or invalid when the text is empty or none of the forms fits;
// fetchLatestVisit ranks such visits last.
QDateTime fromDbVisitDate(const QVariant& value)
{
    const QString text = value.toString().trimmed();
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid()) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (date.isValid())
            time = QDateTime(date, QTime(0, 0), Qt::LocalTime);
    }
    return time.isValid() ? time.toLocalTime() : QDateTime();
}

// A calendar day without time or zone, so it reads back as the same day wherever the device's
// clock is set.
QVariant toDbDate(const QDate& date)
{
    return date.isValid() ? QVariant(date.toString(Qt::ISODate)) : QVariant(QVariant::String);
}

QDate fromDbDate(const QVariant& value)
{
    return value.isNull() ? QDate() : QDate::fromString(value.toString().trimmed(), Qt::ISODate);
}

// Keeps "nothing" as NULL and not as an empty text. The delete queries pick out the results with
// an image by MediaFiles IS NOT NULL.
QVariant textOrNull(const QString& text)
{
    return text.isEmpty() ? QVariant(QVariant::String) : QVariant(text);
}

// Stores the key's name rather than its number, so the rows stay readable if the enum's values are
// renumbered; renaming a key, however, needs an alias in the matching reader. A value without a
// key is written as the fallback.
template <typename E>
QString enumKey(E value, const char* fallback)
{
    const char* key = QMetaEnum::fromType<E>().valueToKey(int(value));
    return QString::fromLatin1(key ? key : fallback);
}

// Empty text gives the fallback, then an alias, then a decimal value the
// enum has, then the exact key name; anything else the fallback.
template <typename E>
E readEnum(const QVariant& value, E fallback, const QHash<QString, E>& aliases)
{
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return fallback;
    // The aliases come before the numbers because an alias may itself be a number:
    // readConfirmation redirects "3" and "4", which the number branch would otherwise judge by the
    // enum's own values.
    const auto alias = aliases.constFind(text);
    if (alias != aliases.constEnd())
        return *alias;
    const QMetaEnum meta = QMetaEnum::fromType<E>();
    bool number = false;
    const int parsed = text.toInt(&number);
    // A number decides the matter either way. One that the enum doesn't have gives the fallback
    // and isn't tried as a name.
    if (number)
        return meta.valueToKey(parsed) ? E(parsed) : fallback;
    // keyToValue returns -1 for an unknown name, which could also be a real value, so the flag is
    // what counts.
    bool known = false;
    const int keyed = meta.keyToValue(text.toLatin1().constData(), &known);
    return known ? E(keyed) : fallback;
}

// Missing or unknown text means Open, the same as the column's default. The aliases map four
// further spellings to the two remaining meanings: "OutOfWindow" and "3" give None,
// "OpenOrOutOfWindow" and "4" give Open.
SessionConfig::ConfirmationRequest readConfirmation(const QVariant& value)
{
    using C = SessionConfig::ConfirmationRequest;
    static const QHash<QString, C> aliases{
        {"OutOfWindow", C::None}, {"OpenOrOutOfWindow", C::Open}, {"3", C::None}, {"4", C::Open}};
    return readEnum(value, C::Open, aliases);
}

// The lookup is case-sensitive: "Vid" is found among the aliases, while "VID" passes them by and
// is matched as the key's own name. Anything unknown gives Both.
SessionConfig::IdMode readIdMode(const QVariant& value)
{
    using M = SessionConfig::IdMode;
    static const QHash<QString, M> aliases{{"DangleTag", M::VID}, {"Vid", M::VID}, {"Rfid", M::EID}, {"Eid", M::EID}};
    return readEnum(value, M::Both, aliases);
}

// Has no other spellings to translate; the empty table only fills readEnum's parameter.
SessionConfig::TagEntry readTagEntry(const QVariant& value)
{
    static const QHash<QString, SessionConfig::TagEntry> aliases;
    return readEnum(value, SessionConfig::TagEntry::Osk, aliases);
}

// Names in the order of the table. A table that doesn't exist gives an empty list, which
// ensureSchema takes as a failure.
QStringList readTableColumns(const QSqlDatabase& database, const QString& table)
{
    QStringList columns;
    const QSqlRecord record = database.record(table);
    for (int i = 0; i < record.count(); ++i)
        columns << record.fieldName(i);
    return columns;
}

// The starting point of each parse: disabled, of unknown type and with the widest bounds. A
// one-sided range then sets only its own side; "<1" gives maxDays 1 and leaves minDays at the
// smallest int.
GroupConfig defaultParsedGroup()
{
    GroupConfig group;
    group.enabled = false;
    group.custom = false;
    group.type = Threshold::Unknown;
    group.minDays = std::numeric_limits<int>::min();
    group.maxDays = std::numeric_limits<int>::max();
    return group;
}

// Fills up the custom places. It is written out as "0|C||" and dropped again by shapeGroups at the
// next read, so the filling never displaces a real group.
GroupConfig emptyCustomSlot()
{
    GroupConfig group = defaultParsedGroup();
    group.custom = true;
    return group;
}

// Custom groups in column order (but the disabled Unknown ones), cut or
// filled to n - 2, then the open group and the pregnant group.
QVector<GroupConfig> shapeGroups(const QVector<GroupConfig>& parsed, int columns)
{
    // With fewer than two columns there is no room for both fixed groups, so the list stays as
    // parsed.
    if (columns <= 1)
        return parsed;
    QVector<GroupConfig> custom;
    // These point into the parsed list, which stays unchanged for as long as they are used. The
    // first fixed group of each kind wins; further ones, and fixed groups that are neither "less
    // than" nor "greater than", are left out.
    const GroupConfig* open = nullptr;
    const GroupConfig* pregnant = nullptr;
    for (const GroupConfig& group : parsed) {
        if (group.custom) {
            if (!group.enabled && group.type == Threshold::Unknown)
                continue;
            custom.append(group);
        } else if (group.type == Threshold::LessThan && !open) {
            open = &group;
        } else if (group.type == Threshold::GreaterThan && !pregnant) {
            pregnant = &group;
        }
    }
    GroupConfig openGroup;
    if (open) {
        openGroup = *open;
    } else {
        // Used when no open group was stored. It is written out as "1|F|O|<1", the text that a new
        // table has as the default of Group4.
        openGroup.enabled = true;
        openGroup.custom = false;
        openGroup.name = QStringLiteral("O");
        openGroup.type = Threshold::LessThan;
        openGroup.minDays = 0;
        openGroup.maxDays = 1;
    }
    GroupConfig pregnantGroup;
    if (pregnant) {
        pregnantGroup = *pregnant;
        // Only the copy is renamed, so the stored row keeps its old name; a configuration saved
        // from this one carries "P".
        if (pregnantGroup.name == QLatin1String("B") || pregnantGroup.name == QLatin1String("Bred"))
            pregnantGroup.name = QStringLiteral("P");
    } else {
        // Written out as "1|F|P|>20"; for this type formatGroupConfig uses the lower bound alone.
        pregnantGroup.enabled = true;
        pregnantGroup.custom = false;
        pregnantGroup.name = QStringLiteral("P");
        pregnantGroup.type = Threshold::GreaterThan;
        pregnantGroup.minDays = 20;
        pregnantGroup.maxDays = 0;
    }
    const int customSlots = columns - 2;
    // With six columns there are four custom places: of five custom groups the fifth is cut, and
    // two are followed by two empty ones. The result thus has exactly one group for each column,
    // the open one second to last and the pregnant one last.
    custom.resize(qMin(custom.size(), customSlots));
    while (custom.size() < customSlots)
        custom.append(emptyCustomSlot());
    custom.append(openGroup);
    custom.append(pregnantGroup);
    return custom;
}

// The query has to be on a row and select id, dangleTag, eid and RanchId in this order.
Cow readCow(const QSqlQuery& query)
{
    Cow cow;
    cow.id = convertFromDbId(query.value(0));
    cow.dangleTag = query.value(1).toString();
    cow.eid = query.value(2).toString();
    cow.RanchId = convertFromDbId(query.value(3));
    return cow;
}

Visit readVisit(const QSqlQuery& query)
{
    Visit visit;
    visit.id = convertFromDbId(query.value(0));
    visit.RanchId = convertFromDbId(query.value(1));
    visit.SessionConfig = convertFromDbId(query.value(2));
    visit.Date = fromDbVisitDate(query.value(3));
    return visit;
}

// A result from its row: the scan columns in their order, or, with the
// visit known (one visit's read), the same without the visit's id.
ScanResult readScanResult(const QSqlQuery& query, LocalTimestamps& timestamps, const QUuid& visit = QUuid())
{
    // With the visit known its column is missing from the row, so everything after the id moves
    // one place to the left. DaysPreg, for example, is column 4 of c_ScanColumns but column 3 in a
    // visit slice.
    const int offset = visit.isNull() ? 1 : 0;
    ScanResult result;
    result.id = convertFromDbId(query.value(0));
    result.Vistid = visit.isNull() ? convertFromDbId(query.value(1)) : visit;
    result.Cow = convertFromDbId(query.value(1 + offset));
    result.PregState = readText(query.value(2 + offset));
    // A NULL number reads as 0, here as in AgeDelta and SeqNo.
    result.DaysPreg = query.value(3 + offset).toInt();
    result.AgeDelta = query.value(4 + offset).toFloat();
    result.AgeConfidence = readText(query.value(5 + offset));
    result.CustomData = readText(query.value(6 + offset));
    result.SeqNo = query.value(7 + offset).toInt();
    result.StartedAt = timestamps.read(query.value(8 + offset));
    result.CommittedAt = timestamps.read(query.value(9 + offset));
    result.MediaFiles = readText(query.value(10 + offset));
    return result;
}

// A failed query, an unknown visit and a visit without a configuration all give a null id; only
// the failure is logged. It doesn't test whether the store is open, so its caller does that first.
QUuid fetchSessionConfigIdForVisit(const QSqlDatabase& database, const QUuid& visit)
{
    QSqlQuery query(database);
    query.prepare(QStringLiteral("SELECT SessionConfig FROM Visits WHERE id = :id;"));
    query.bindValue(QStringLiteral(":id"), convertToDbId(visit));
    if (!query.exec()) {
        LOGE << "Failed to select SessionConfig for visit " << idText(visit) << ": " << query.lastError().text();
        return QUuid();
    }
    return query.next() ? convertFromDbId(query.value(0)) : QUuid();
}

QString orAll(const QUuid& id)
{
    return id.isNull() ? QStringLiteral("all") : idText(id);
}

} // namespace

// Qt keeps connections in one list by name for the whole program; the object's address in the name
// lets several stores exist side by side. A failure leaves a usable but closed object, which
// isOpen reports.
BeefWorkflowDb::BeefWorkflowDb(const QString& path)
    : m_path(path)
    , m_connectionName(QStringLiteral("BeefWorkflowDb-%1").arg(quintptr(this)))
{
    if (open())
        m_ready = ensureSchema();
    else
        LOGE << "Failed to open Beef workflow database at " << path;
}

BeefWorkflowDb::~BeefWorkflowDb()
{
    close();
}

// m_ready is set only after the schema check, so a connection whose tables could not be brought up
// to date counts as closed. That is why ensureSchema asks the connection itself and not this
// method.
bool BeefWorkflowDb::isOpen() const
{
    return m_ready && m_database.isValid() && m_database.isOpen();
}

// Returns true when the store is closed, so that callers can leave at once with their own failure
// value.
bool BeefWorkflowDb::logClosed() const
{
    if (isOpen())
        return false;
    LOGE << c_ClosedText;
    return true;
}

// An id that the caller has set is kept, so a record can be given its id before it is stored.
QUuid BeefWorkflowDb::ensureId(const QUuid& id) const
{
    return id.isNull() ? QUuid::createUuid() : id;
}

// Runs a query already prepared and bound. The error stays in the query, so callers can log it
// again with the record's details. It touches no member, which lets the readers of fetchVisitScans
// call it for connections of their own.
bool BeefWorkflowDb::execQuery(QSqlQuery& query, const QString& context) const
{
    if (query.exec())
        return true;
    LOGE << context << " failed: " << query.lastError().text();
    return false;
}

// Ends with either a fully configured connection or none: each failure after the connection is
// registered closes it again. The tables are not touched here; ensureSchema has to follow before
// the store can be used.
bool BeefWorkflowDb::open()
{
    close();
    const QFileInfo file(m_path);
    const QString directory = file.absolutePath();
    // SQLite creates a missing file but not a missing directory.
    if (!QDir().mkpath(directory)) {
        LOGE << "Failed to create directory for database: " << directory;
        return false;
    }
    m_database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_database.setDatabaseName(file.absoluteFilePath());
    if (!m_database.open()) {
        LOGE << "Unable to open SQLite database " << file.absoluteFilePath() << ": " << m_database.lastError().text();
        close();
        return false;
    }
    // SQLite ignores the REFERENCES clauses unless this is switched on, and it forgets the setting
    // with the connection. Without it a result could be stored for a visit or a cow that doesn't
    // exist.
    QSqlQuery pragma(m_database);
    if (!pragma.exec(QStringLiteral("PRAGMA foreign_keys = ON;"))) {
        LOGE << "Unable to enable foreign keys: " << pragma.lastError().text();
        close();
        return false;
    }
    // A power cut anywhere leaves the old or the new rows: a rollback
    // journal synced before the file changes, its removal (the commit)
    // synced with the directory. Per connection, so at every open.
    if (!pragma.exec(QStringLiteral("PRAGMA journal_mode = DELETE;")) ||
        !pragma.exec(QStringLiteral("PRAGMA synchronous = EXTRA;"))) {
        LOGE << "Unable to set the journal: " << pragma.lastError().text();
        close();
        return false;
    }
    return true;
}

// Can be called in any state and repeatedly. The group columns are forgotten as well, because the
// next opening may find another table. m_ready is left as it is: without a valid connection isOpen
// is false anyway.
void BeefWorkflowDb::close()
{
    m_groupColumns.clear();
    if (!m_database.isValid())
        return;
    const QString name = m_database.connectionName();
    if (m_database.isOpen())
        m_database.close();
    // Qt requires that no QSqlDatabase object still refers to a connection when it is removed, so
    // the member is emptied before removeDatabase.
    m_database = QSqlDatabase();
    if (QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);
}

// Creates what is missing and then adds missing columns. Both steps look at what is there, so
// running it again changes no table, and a run that was cut short is completed at the next
// opening. The first failure ends it with false, and the store stays closed.
bool BeefWorkflowDb::ensureSchema()
{
    if (!m_database.isOpen())
        return false;
    for (const QString& statement : schemaStatements()) {
        QSqlQuery query(m_database);
        if (!query.exec(statement)) {
            LOGE << "Failed to execute schema statement: " << statement << " error: " << query.lastError().text();
            return false;
        }
    }
    // The columns of each table are read once, at the first upgrade that names it, and kept for
    // the others.
    QHash<QString, QStringList> columns;
    for (const Upgrade& upgrade : c_Upgrades) {
        const QString table = QString::fromLatin1(upgrade.table);
        if (!columns.contains(table))
            columns.insert(table, readTableColumns(m_database, table));
        QStringList& known = columns[table];
        if (known.isEmpty())
            return false;
        const QString column = QString::fromLatin1(upgrade.column);
        if (known.contains(column))
            continue;
        const QString statement = QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3;")
                                      .arg(table, column, QString::fromLatin1(upgrade.declaration));
        QSqlQuery query(m_database);
        if (!query.exec(statement)) {
            LOGE << "Failed to add column: " << statement << " error: " << query.lastError().text();
            return false;
        }
        // The reference leads into the kept list, so a later entry for the same table sees the
        // column just added.
        known << column;
    }
    // Comes last, so that a run that fails on a table or a column doesn't write the number.
    QSqlQuery stamp(m_database);
    if (!stamp.exec(QStringLiteral("PRAGMA user_version = 5;"))) {
        LOGE << "Failed to stamp user_version: " << stamp.lastError().text();
        return false;
    }
    return true;
}

// Read on first use and kept until close. Nothing is kept while the store is closed, so an early
// call doesn't fix an empty list for good. The number of these columns is the number of groups:
// Group0 to Group5 make six. The returned reference is to the member and empties with it.
const QStringList& BeefWorkflowDb::getSessionConfigGroupColumns() const
{
    if (m_groupColumns.isEmpty() && isOpen()) {
        for (const QString& column : readTableColumns(m_database, QStringLiteral("SessionConfig")))
            if (column.startsWith(QLatin1String("Group")))
                m_groupColumns << column;
    }
    return m_groupColumns;
}

// Reads "enabled|C or F|name|range"; "1|C|G1|121..160" gives an enabled custom group G1 of type
// Range from 121 to 160. Three fields leave out the kind and mean a custom group. Text that can't
// be read never fails the call: fewer than three fields give a disabled fixed group of unknown
// type, which shapeGroups leaves out.
GroupConfig BeefWorkflowDb::parseGroupConfig(const QString& text) const
{
    GroupConfig group = defaultParsedGroup();
    const QStringList fields = text.split(QLatin1Char('|'));
    if (fields.size() < 3)
        return group;
    group.enabled = fields.at(0).trimmed() == QLatin1String("1");
    QString range;
    if (fields.size() == 3) {
        group.custom = true;
        group.name = fields.at(1).trimmed();
        range = fields.at(2).trimmed();
    } else {
        group.custom = fields.at(1).trimmed().toUpper() == QLatin1String("C");
        // Everything between the kind and the last field is the name, so a name may itself contain
        // the separator: "1|C|A|B|41..80" has five fields, and the two in the middle are joined
        // again to "A|B".
        group.name = fields.mid(2, fields.size() - 3).join(QLatin1Char('|')).trimmed();
        range = fields.last().trimmed();
    }
    if (range.startsWith(QLatin1Char('<')) || range.startsWith(QLatin1Char('>'))) {
        const bool less = range.startsWith(QLatin1Char('<'));
        bool ok = false;
        const int bound = range.mid(1).toInt(&ok);
        // A bound that isn't a number becomes 0, but the type then turns Unknown, so the 0 isn't
        // taken for a threshold.
        if (less)
            group.maxDays = ok ? bound : 0;
        else
            group.minDays = ok ? bound : 0;
        group.type = ok ? (less ? Threshold::LessThan : Threshold::GreaterThan) : Threshold::Unknown;
    } else if (range.contains(QLatin1String(".."))) {
        const QStringList bounds = range.split(QStringLiteral(".."));
        bool minOk = false;
        bool maxOk = false;
        // Both ends have to be numbers and there must be exactly two; "41..", or "1..2..3", leaves
        // the type Unknown and the bounds at their widest.
        if (bounds.size() == 2) {
            const int low = bounds.at(0).trimmed().toInt(&minOk);
            const int high = bounds.at(1).trimmed().toInt(&maxOk);
            if (minOk && maxOk) {
                group.type = Threshold::Range;
                group.minDays = low;
                group.maxDays = high;
            }
        }
    }
    return group;
}

// The inverse of parseGroupConfig, always with four fields. A group of unknown type gets an empty
// range, which reads back as unknown.
QString BeefWorkflowDb::formatGroupConfig(const GroupConfig& group)
{
    QString range;
    switch (group.type) {
    case Threshold::LessThan:
        range = QStringLiteral("<%1").arg(group.maxDays);
        break;
    case Threshold::GreaterThan:
        range = QStringLiteral(">%1").arg(group.minDays);
        break;
    case Threshold::Range:
        range = QStringLiteral("%1..%2").arg(group.minDays).arg(group.maxDays);
        break;
    default:
        break;
    }
    // The form of arg with several texts fills all places in one pass, so a "%4" inside a group's
    // name remains plain text.
    return QStringLiteral("%1|%2|%3|%4")
        .arg(group.enabled ? QStringLiteral("1") : QStringLiteral("0"),
             group.custom ? QStringLiteral("C") : QStringLiteral("F"), group.name, range);
}

// Stores a configuration as a new row. With supersedes the prior row stays too and its OverrideId
// is pointed at the new one, so visits that refer to it keep their reference. The id is written
// back to config even if the insert fails. Without groups the table's defaults apply; otherwise
// there has to be one for each group column.
bool BeefWorkflowDb::addSessionConfig(SessionConfig& config, const QUuid& supersedes)
{
    if (logClosed())
        return false;
    config.id = ensureId(config.id);
    const QStringList& groupColumns = getSessionConfigGroupColumns();
    if (!config.groups.isEmpty() && config.groups.size() != groupColumns.size()) {
        LOGE << "SessionConfig group count mismatch: expected " << groupColumns.size() << ", got "
             << config.groups.size();
        return false;
    }
    QStringList columns = c_ConfigColumns;
    QStringList placeholders = c_ConfigPlaceholders;
    // The group columns are left out altogether and not bound as NULL, because SQLite uses a
    // column's default only when the INSERT doesn't name the column. Names and placeholders grow
    // in step, Group0 with :g0 and so on.
    if (!config.groups.isEmpty()) {
        for (int i = 0; i < groupColumns.size(); ++i) {
            columns << groupColumns.at(i);
            placeholders << QStringLiteral(":g%1").arg(i);
        }
    }
    const QString id = idText(config.id);
    QSqlQuery insert(m_database);
    insert.prepare(QStringLiteral("INSERT INTO SessionConfig(%1) VALUES (%2);")
                       .arg(columns.join(QStringLiteral(", ")), placeholders.join(QStringLiteral(", "))));
    insert.bindValue(QStringLiteral(":id"), id);
    insert.bindValue(QStringLiteral(":description"), config.Description);
    insert.bindValue(QStringLiteral(":confirmation"), enumKey(config.Confirmation, "Open"));
    insert.bindValue(QStringLiteral(":idMode"), enumKey(config.idMode, "Both"));
    insert.bindValue(QStringLiteral(":tagEntry"), enumKey(config.tagEntry, "Osk"));
    insert.bindValue(QStringLiteral(":autoAdvance"), config.AutoAdvance ? 1 : 0);
    insert.bindValue(QStringLiteral(":autoAcceptSec"), config.NewCowAutoAcceptSec);
    insert.bindValue(QStringLiteral(":overrideId"), convertToDbId(config.OverrideId));
    insert.bindValue(QStringLiteral(":aiDate"), toDbDate(config.AiDate));
    insert.bindValue(QStringLiteral(":bullsOutDate"), toDbDate(config.BullsOutDate));
    insert.bindValue(QStringLiteral(":bullsPulledDate"), toDbDate(config.BullsPulledDate));
    if (!config.groups.isEmpty())
        for (int i = 0; i < config.groups.size(); ++i)
            insert.bindValue(QStringLiteral(":g%1").arg(i), formatGroupConfig(config.groups.at(i)));

    // A single statement is atomic by itself and needs no transaction.
    if (supersedes.isNull()) {
        const bool ok = execQuery(insert, QStringLiteral("insert SessionConfig"));
        if (!ok)
            LOGE << "Failed to insert SessionConfig (" << id << "): " << insert.lastError().text();
        return ok;
    }

    const QString prior = idText(supersedes);
    const QString pair = QStringLiteral("(new=%1, supersedes=%2): ").arg(id, prior);
    // The new row and the pointer to it belong together: without the transaction a failure between
    // the two would leave two configurations that both look current.
    if (!m_database.transaction()) {
        LOGE << "Failed to begin SessionConfig overwrite transaction " << pair << m_database.lastError().text();
        return false;
    }
    auto rollback = [this, &pair] {
        if (!m_database.rollback())
            LOGE << "Failed to roll back aborted SessionConfig overwrite " << pair << m_database.lastError().text();
    };
    if (!execQuery(insert, QStringLiteral("insert SessionConfig"))) {
        LOGE << "Failed to insert SessionConfig (" << id << "): " << insert.lastError().text();
        rollback();
        return false;
    }
    QSqlQuery supersede(m_database);
    // Comes after the insert, so that the id it points to exists by then. An old id that isn't
    // stored changes no row and isn't an error.
    supersede.prepare(QStringLiteral("UPDATE SessionConfig SET OverrideId = :newId WHERE id = :oldId;"));
    supersede.bindValue(QStringLiteral(":newId"), id);
    supersede.bindValue(QStringLiteral(":oldId"), prior);
    if (!execQuery(supersede, QStringLiteral("supersede SessionConfig"))) {
        LOGE << "Failed to set OverrideId on prior SessionConfig (" << prior << "): " << supersede.lastError().text();
        rollback();
        return false;
    }
    if (!m_database.commit()) {
        LOGE << "Failed to commit SessionConfig overwrite " << pair << m_database.lastError().text();
        // SQLite can leave the transaction open when a commit fails, for example on a busy file;
        // rolling back ends it, so that the next one can begin.
        rollback();
        return false;
    }
    return true;
}

// A null id asks for all configurations, in no promised order. Superseded ones are included, so a
// caller that wants only current ones has to look at OverrideId. An empty list means a closed
// store, a failed query or no match.
QVector<SessionConfig> BeefWorkflowDb::fetchSessionConfigs(const QUuid& id) const
{
    if (logClosed())
        return {};
    const QStringList& groupColumns = getSessionConfigGroupColumns();
    const QString names = (c_ConfigColumns + groupColumns).join(QStringLiteral(", "));
    QSqlQuery query(m_database);
    if (id.isNull()) {
        query.prepare(QStringLiteral("SELECT %1 FROM SessionConfig;").arg(names));
    } else {
        query.prepare(QStringLiteral("SELECT %1 FROM SessionConfig WHERE id = :id;").arg(names));
        query.bindValue(QStringLiteral(":id"), idText(id));
    }
    if (!execQuery(query, QStringLiteral("select SessionConfig"))) {
        LOGE << "Failed to select SessionConfig for id " << orAll(id) << ": " << query.lastError().text();
        return {};
    }
    const QSqlRecord record = query.record();
    // The positions are looked up by name once before the loop, so the order of c_ConfigColumns
    // doesn't matter to this reader.
    auto at = [&record](const char* name) { return record.indexOf(QString::fromLatin1(name)); };
    const int idAt = at("id"), descriptionAt = at("Description"), confirmationAt = at("Confirmation"),
              idModeAt = at("IdMode"), tagEntryAt = at("TagEntry"), autoAdvanceAt = at("AutoAdvance"),
              acceptAt = at("NewCowAutoAcceptSec"), overrideAt = at("OverrideId"), aiAt = at("AiDate"),
              outAt = at("BullsOutDate"), pulledAt = at("BullsPulledDate");
    QVector<int> groupAt;
    for (const QString& column : groupColumns)
        groupAt << record.indexOf(column);
    QVector<SessionConfig> configs;
    while (query.next()) {
        SessionConfig config;
        config.id = convertFromDbId(query.value(idAt));
        config.OverrideId = convertFromDbId(query.value(overrideAt));
        config.Description = query.value(descriptionAt).toString();
        config.Confirmation = readConfirmation(query.value(confirmationAt));
        config.idMode = readIdMode(query.value(idModeAt));
        config.tagEntry = readTagEntry(query.value(tagEntryAt));
        config.AutoAdvance = query.value(autoAdvanceAt).toInt() != 0;
        config.NewCowAutoAcceptSec = query.value(acceptAt).toInt();
        config.AiDate = fromDbDate(query.value(aiAt));
        config.BullsOutDate = fromDbDate(query.value(outAt));
        config.BullsPulledDate = fromDbDate(query.value(pulledAt));
        QVector<GroupConfig> parsed;
        for (int index : groupAt)
            parsed << parseGroupConfig(query.value(index).toString());
        // Gives as many groups as there are columns, so a fetched configuration passes the count
        // check of addSessionConfig when it is saved again.
        config.groups = shapeGroups(parsed, groupColumns.size());
        configs << config;
    }
    return configs;
}

// The database file counts by its mere presence, even with no rows in it. Without it, proof images
// or remains of interrupted writes are enough.
bool BeefWorkflowDb::hasStoredData()
{
    if (QFileInfo::exists(Quellmar::rootPath(quellmar::c_BeefDatabase)))
        return true;
    const QDir proofs(Quellmar::rootPath(quellmar::c_ProofImageDir));
    return !proofs.entryList({QStringLiteral("beef-*.jpg"), QStringLiteral("beef-*.jpg.*")}, QDir::Files).isEmpty();
}

// Goes on after a failed removal, so that as much as possible is deleted, and then returns false.
// It works on the files alone and knows nothing of an open connection; purgeAndReopen closes its
// own before the call. A folder that doesn't exist simply lists no images.
bool BeefWorkflowDb::purgeAllData()
{
    bool ok = true;
    int removed = 0;
    for (const char* folder : {quellmar::c_ProofImageDir, quellmar::c_AiDataDir}) {
        const QDir dir(Quellmar::rootPath(folder));
        // The images and what a write of one cut short left ("beef-....jpg"
        // and a temporary name after it): a purge leaves no cow's data.
        for (const QFileInfo& image :
             dir.entryInfoList({QStringLiteral("beef-*.jpg"), QStringLiteral("beef-*.jpg.*")},
                               QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted)) {
            // The second pattern matches any name with something after ".jpg". Of those only the
            // ones that InterruptedWrites recognises as its remains are removed; "beef-1.jpg"
            // itself always is.
            if (!image.fileName().endsWith(QLatin1String(".jpg")) && !InterruptedWrites::isLeftover(image.fileName()))
                continue;
            if (QFile::remove(image.absoluteFilePath())) {
                ++removed;
            } else {
                LOGE << "failed to remove proof image " << image.absoluteFilePath();
                ok = false;
            }
        }
    }
    const QString database = Quellmar::rootPath(quellmar::c_BeefDatabase);
    // The side files go before the database, because SQLite finds them by name: a journal left
    // behind would be taken for that of the next database created at this path.
    for (const char* suffix : {"-wal", "-shm", "-journal", ""}) {
        const QString file = database + QLatin1String(suffix);
        if (QFileInfo::exists(file) && !QFile::remove(file)) {
            LOGE << "failed to remove beef database file " << file;
            ok = false;
        }
    }
    LOGI << "beef workflow purge: " << removed << " proof images and the database deleted";
    return ok;
}

bool BeefWorkflowDb::purgeAndReopen()
{
    // A connection left open would go on writing into the deleted file,
    // whose rows vanish with the last descriptor: it is closed first.
    close();
    // Set before the new opening, so that a failure there leaves the store closed and not marked
    // as ready from before.
    m_ready = false;
    const bool purged = purgeAllData();
    if (open())
        m_ready = ensureSchema();
    else
        LOGE << "Failed to open Beef workflow database at " << m_path;
    // False can also mean that a file could not be removed although the new store is open; isOpen
    // tells the two apart.
    return purged && m_ready;
}

// Writes the new id back into ranch. The table doesn't require unique names, so a second ranch of
// the same name is stored as well; a caller that wants to avoid that asks fetchRanchIdByName
// first.
bool BeefWorkflowDb::addRanch(Ranch& ranch)
{
    if (logClosed())
        return false;
    ranch.id = ensureId(ranch.id);
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("INSERT INTO Ranches(id, name) VALUES (:id, :name);"));
    query.bindValue(QStringLiteral(":id"), idText(ranch.id));
    query.bindValue(QStringLiteral(":name"), ranch.name);
    const bool ok = execQuery(query, QStringLiteral("insert Ranches"));
    if (!ok)
        LOGE << "Failed to insert Ranches (" << idText(ranch.id) << ", " << ranch.name
             << "): " << query.lastError().text();
    return ok;
}

// A null id or a closed store gives an empty ranch without a log entry, and so does an id that
// isn't stored; callers test the returned id.
Ranch BeefWorkflowDb::fetchRanchById(const QUuid& id) const
{
    if (id.isNull() || !isOpen())
        return {};
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("SELECT id, name FROM Ranches WHERE id = :id;"));
    query.bindValue(QStringLiteral(":id"), idText(id));
    if (!execQuery(query, QStringLiteral("select Ranch by id")) || !query.next())
        return {};
    return {convertFromDbId(query.value(0)), query.value(1).toString()};
}

// The comparison is exact, including upper and lower case. Among ranches of the same name the one
// with the lowest rowid is taken, so repeated calls agree on one.
QUuid BeefWorkflowDb::fetchRanchIdByName(const QString& name) const
{
    if (logClosed())
        return {};
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("SELECT id FROM Ranches WHERE name = :name ORDER BY rowid ASC LIMIT 1;"));
    query.bindValue(QStringLiteral(":name"), name);
    if (!execQuery(query, QStringLiteral("select Ranch by name")) || !query.next())
        return {};
    return convertFromDbId(query.value(0));
}

QVector<Ranch> BeefWorkflowDb::fetchRanches() const
{
    if (logClosed())
        return {};
    QSqlQuery query(m_database);
    if (!query.exec(QStringLiteral("SELECT id, name FROM Ranches;"))) {
        LOGE << "Failed to fetch Ranches rows: " << query.lastError().text();
        return {};
    }
    QVector<Ranch> ranches;
    while (query.next())
        ranches.append({convertFromDbId(query.value(0)), query.value(1).toString()});
    return ranches;
}

// Writes the new id back into cow and stamps the row with the present time, which puts it first
// among cows with the same tag. Tags aren't unique in the table; fetchCowsByTag finds the
// duplicates. The ranch has to be stored already, or the foreign key refuses the row.
bool BeefWorkflowDb::addCow(Cow& cow)
{
    if (logClosed())
        return false;
    if (!cow.isValid()) {
        LOGE << "Invalid cow record; ranch id and at least one tag are required";
        return false;
    }
    cow.id = ensureId(cow.id);
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("INSERT INTO Cows(id, dangleTag, eid, RanchId, ModifiedAt) VALUES (:id, :tag, :eid, "
                                 ":ranch, :modified);"));
    query.bindValue(QStringLiteral(":id"), idText(cow.id));
    query.bindValue(QStringLiteral(":tag"), cow.dangleTag);
    query.bindValue(QStringLiteral(":eid"), cow.eid);
    query.bindValue(QStringLiteral(":ranch"), convertToDbId(cow.RanchId));
    query.bindValue(QStringLiteral(":modified"), toDbTimestamp(QDateTime::currentDateTimeUtc()));
    const bool ok = execQuery(query, QStringLiteral("insert Cow"));
    if (!ok)
        LOGE << "Failed to insert Cow (" << idText(cow.id) << ", " << cow.dangleTag << ", ranch " << idText(cow.RanchId)
             << "): " << query.lastError().text();
    return ok;
}

// Replaces both tags and the ranch of a stored cow, so the caller passes the full record and not
// only what changed. The new ModifiedAt makes this cow the first choice in the lookups by tag.
bool BeefWorkflowDb::updateCow(const Cow& cow)
{
    if (logClosed())
        return false;
    // Refused here because an UPDATE that matches no row succeeds in SQL and would look like a
    // stored change.
    if (cow.id.isNull()) {
        LOGE << "Invalid cow record; an UPDATE needs the row id";
        return false;
    }
    if (!cow.isValid()) {
        LOGE << "Invalid cow record; ranch id and at least one tag are required";
        return false;
    }
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("UPDATE Cows SET dangleTag = :tag, eid = :eid, RanchId = :ranch, ModifiedAt = "
                                 ":modified WHERE id = :id;"));
    query.bindValue(QStringLiteral(":tag"), cow.dangleTag);
    query.bindValue(QStringLiteral(":eid"), cow.eid);
    query.bindValue(QStringLiteral(":ranch"), convertToDbId(cow.RanchId));
    query.bindValue(QStringLiteral(":modified"), toDbTimestamp(QDateTime::currentDateTimeUtc()));
    query.bindValue(QStringLiteral(":id"), idText(cow.id));
    const bool ok = execQuery(query, QStringLiteral("update Cow"));
    if (!ok)
        LOGE << "Failed to update Cow (" << idText(cow.id) << ", " << cow.dangleTag << ", ranch " << idText(cow.RanchId)
             << "): " << query.lastError().text();
    return ok;
}

Cow BeefWorkflowDb::fetchCowByEid(const QString& eid, const QUuid& ranch) const
{
    return fetchCowByColumn(QStringLiteral("eid"), eid, ranch);
}

Cow BeefWorkflowDb::fetchCowByVid(const QString& vid, const QUuid& ranch) const
{
    return fetchCowByColumn(QStringLiteral("dangleTag"), vid, ranch);
}

// Tags can occur twice in a ranch; the cow changed last is returned. The stamps sort correctly as
// text because toDbTimestamp writes them all in one form. Rows whose ModifiedAt is NULL, as in a
// table that has just received the column, come last, since SQLite ranks NULL lowest. No match
// gives a cow with a null id.
Cow BeefWorkflowDb::fetchCowByColumn(const QString& column, const QString& value, const QUuid& ranch) const
{
    if (logClosed())
        return {};
    // The column is one of the two names above, never outside input.
    QSqlQuery query(m_database);
    // A placeholder can stand only for a value and not for a column, so the name is put into the
    // text.
    query.prepare(QStringLiteral("SELECT id, dangleTag, eid, RanchId FROM Cows WHERE %1 = :value AND RanchId = :ranch "
                                 "ORDER BY ModifiedAt DESC LIMIT 1;")
                      .arg(column));
    query.bindValue(QStringLiteral(":value"), value);
    query.bindValue(QStringLiteral(":ranch"), convertToDbId(ranch));
    if (!execQuery(query, QStringLiteral("select Cow by %1").arg(column)) || !query.next())
        return {};
    return readCow(query);
}

QVector<Cow> BeefWorkflowDb::fetchCowsByTag(const QUuid& ranch, const QString& vid, const QString& eid,
                                            const QUuid& exclude) const
{
    if (logClosed())
        return {};
    // "id <> NULL" is never true: without the IS NULL test a cow not stored
    // yet would find no duplicate at all.
    QSqlQuery query(m_database);
    // The tests against '' switch off the half whose tag is empty. Without them a cow without an
    // EID would count as a duplicate of every other cow without one.
    query.prepare(QStringLiteral("SELECT id, dangleTag, eid, RanchId FROM Cows WHERE RanchId = :ranch AND ((:vid <> '' "
                                 "AND dangleTag = :vid) OR (:eid <> '' AND eid = :eid)) AND (:exclude IS NULL OR id <> "
                                 ":exclude) ORDER BY ModifiedAt DESC;"));
    query.bindValue(QStringLiteral(":ranch"), convertToDbId(ranch));
    query.bindValue(QStringLiteral(":vid"), vid.isNull() ? QString(QLatin1String("")) : vid);
    query.bindValue(QStringLiteral(":eid"), eid.isNull() ? QString(QLatin1String("")) : eid);
    query.bindValue(QStringLiteral(":exclude"), convertToDbId(exclude));
    QVector<Cow> cows;
    if (!execQuery(query, QStringLiteral("select Cows by tag")))
        return cows;
    while (query.next())
        cows << readCow(query);
    return cows;
}

// Finds the cows through the visit's results and not through its ranch. Results without a cow have
// nothing to join and add nothing to the list.
QVector<Cow> BeefWorkflowDb::fetchCowsForVisit(const QUuid& visit) const
{
    if (logClosed() || visit.isNull())
        return {};
    QSqlQuery query(m_database);
    // Read once front to back: no cache of the rows for going back.
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral("SELECT DISTINCT c.id, c.dangleTag, c.eid, c.RanchId FROM Cows c JOIN ScanResults s ON "
                       "s.Cow = c.id WHERE s.Vistid = :visitId;"));
    query.bindValue(QStringLiteral(":visitId"), idText(visit));
    if (!execQuery(query, QStringLiteral("select Cows for visit"))) {
        LOGE << "Failed to select Cows for visit " << idText(visit) << ": " << query.lastError().text();
        return {};
    }
    QVector<Cow> cows;
    while (query.next())
        cows << readCow(query);
    return cows;
}

// A null ranch asks for the cows of all ranches. The order isn't defined.
QVector<Cow> BeefWorkflowDb::fetchCows(const QUuid& ranch) const
{
    if (logClosed())
        return {};
    QSqlQuery query(m_database);
    if (ranch.isNull()) {
        query.prepare(QStringLiteral("SELECT %1 FROM Cows;").arg(QLatin1String(c_CowColumns)));
    } else {
        query.prepare(QStringLiteral("SELECT %1 FROM Cows WHERE RanchId = :ranchId;").arg(QLatin1String(c_CowColumns)));
        query.bindValue(QStringLiteral(":ranchId"), idText(ranch));
    }
    if (!execQuery(query, QStringLiteral("select Cows"))) {
        LOGE << "Failed to select Cows for ranch " << orAll(ranch) << ": " << query.lastError().text();
        return {};
    }
    QVector<Cow> cows;
    while (query.next())
        cows << readCow(query);
    return cows;
}

// Writes back the id and, if none was set, the present time as the visit's date. The row holds the
// date in UTC while the struct keeps the caller's value. A ranch or a configuration named here has
// to be stored first, as the foreign keys demand; null ones are stored as NULL.
bool BeefWorkflowDb::addVisit(Visit& visit)
{
    if (logClosed())
        return false;
    visit.id = ensureId(visit.id);
    if (!visit.Date.isValid())
        visit.Date = QDateTime::currentDateTime();
    const QVariant date = toDbTimestamp(visit.Date);
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("INSERT INTO Visits(id, RanchId, SessionConfig, Date) VALUES (:id, :ranch, "
                                 ":sessionConfig, :date);"));
    query.bindValue(QStringLiteral(":id"), idText(visit.id));
    query.bindValue(QStringLiteral(":ranch"), convertToDbId(visit.RanchId));
    query.bindValue(QStringLiteral(":sessionConfig"), convertToDbId(visit.SessionConfig));
    query.bindValue(QStringLiteral(":date"), date);
    const bool ok = execQuery(query, QStringLiteral("insert Visits"));
    if (!ok)
        LOGE << "Failed to insert Visits (" << idText(visit.id) << ", ranch " << idText(visit.RanchId) << ", session "
             << idText(visit.SessionConfig) << ", date " << date.toString() << "): " << query.lastError().text();
    return ok;
}

// Gives an empty visit both for an unknown id and for a failure; only the failed query is logged.
Visit BeefWorkflowDb::fetchVisit(const QUuid& id) const
{
    if (id.isNull() || !isOpen())
        return {};
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("SELECT %1 FROM Visits WHERE id = :id;").arg(QLatin1String(c_VisitColumns)));
    query.bindValue(QStringLiteral(":id"), idText(id));
    if (!execQuery(query, QStringLiteral("select Visit"))) {
        LOGE << "Failed to select Visit " << idText(id) << ": " << query.lastError().text();
        return {};
    }
    return query.next() ? readVisit(query) : Visit();
}

QVector<Visit> BeefWorkflowDb::fetchVisits(const QUuid& ranch) const
{
    if (logClosed())
        return {};
    QSqlQuery query(m_database);
    if (ranch.isNull()) {
        query.prepare(QStringLiteral("SELECT %1 FROM Visits;").arg(QLatin1String(c_VisitColumns)));
    } else {
        query.prepare(
            QStringLiteral("SELECT %1 FROM Visits WHERE RanchId = :ranch;").arg(QLatin1String(c_VisitColumns)));
        query.bindValue(QStringLiteral(":ranch"), idText(ranch));
    }
    if (!execQuery(query, QStringLiteral("select Visits"))) {
        LOGE << "Failed to select Visits for ranch " << orAll(ranch) << ": " << query.lastError().text();
        return {};
    }
    QVector<Visit> visits;
    while (query.next())
        visits << readVisit(query);
    return visits;
}

// The dates are compared after parsing and not by ORDER BY, because the text forms that
// fromDbVisitDate accepts don't all sort alike. A valid date beats a missing one, and of equal
// dates the first read is kept. If no visit has a valid date, the first row is returned.
Visit BeefWorkflowDb::fetchLatestVisit() const
{
    if (logClosed())
        return {};
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("SELECT %1 FROM Visits;").arg(QLatin1String(c_VisitColumns)));
    if (!execQuery(query, QStringLiteral("select latest Visit")))
        return {};
    Visit kept;
    bool first = true;
    while (query.next()) {
        const Visit visit = readVisit(query);
        if (first) {
            kept = visit;
            first = false;
        } else if (visit.Date.isValid() && (!kept.Date.isValid() || kept.Date < visit.Date)) {
            kept = visit;
        }
    }
    return kept;
}

// Each filter is optional, and with both ids null the whole table is read. The rows come in the
// order of their insertion; an update keeps a row's place, so a cow scanned again stays where it
// first was. An empty list can also mean that the query failed.
QVector<ScanResult> BeefWorkflowDb::fetchScanResults(const QUuid& visit, const QUuid& cow) const
{
    if (logClosed())
        return {};
    QString statement = QStringLiteral("SELECT %1 FROM ScanResults").arg(QLatin1String(c_ScanColumns));
    QStringList conditions;
    if (!visit.isNull())
        conditions << QStringLiteral("Vistid = :visitId");
    if (!cow.isNull())
        conditions << QStringLiteral("Cow = :cowId");
    if (!conditions.isEmpty())
        statement += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    statement += QStringLiteral(" ORDER BY rowid ASC;");
    QSqlQuery query(m_database);
    query.setForwardOnly(true);
    query.prepare(statement);
    if (!visit.isNull())
        query.bindValue(QStringLiteral(":visitId"), idText(visit));
    if (!cow.isNull())
        query.bindValue(QStringLiteral(":cowId"), idText(cow));
    if (!execQuery(query, QStringLiteral("select ScanResults"))) {
        LOGE << "Failed to select ScanResults for visit " << orAll(visit) << " cow " << orAll(cow) << ": "
             << query.lastError().text();
        return {};
    }
    QVector<ScanResult> results;
    LocalTimestamps timestamps;
    while (query.next())
        results << readScanResult(query, timestamps);
    return results;
}

namespace {

// A visit of under a thousand results is read on the store's connection
// alone; a larger one in slices of its rows, the first on the store's
// connection, each further one on a thread and read-only connection of its
// own, and the call returns when all are read. A reader's start (its connection, the schema read, a cold page
// cache) costs about as much as reading c_ReaderStartRows rows, so the GUI
// thread's own slice is larger by that many.
constexpr int c_RowsPerReader = 500;
// Counts the calling thread as well, so at most three further threads are started.
constexpr int c_MaxReaders = 4;
constexpr int c_ReaderStartRows = 400;

// The results of a visit with row ids from..to (both included) and their
// cows.
struct VisitSlice {
    // The bounds go into a BETWEEN, so neighbouring slices must not share a row id, or that result
    // would appear twice.
    qint64 from = 0;
    qint64 to = 0;
    QVector<ScanResult> results;
    QVector<Cow> cows;
    bool read = false;
};

// Runs on the calling thread or on a reader's, always with a connection made on that same thread.
// It writes only to its own slice, so the readers need no lock. slice.read is set at the very end;
// after a failed query it stays false and tells fetchVisitScans to read the slice again.
void readVisitSlice(const BeefWorkflowDb& db, const QSqlDatabase& database, const QUuid& visit, VisitSlice& slice)
{
    QSqlQuery query(database);
    query.setForwardOnly(true);
    // A visit holds a cow once (the table's unique pair), so each row
    // brings its own cow; the visit is the one asked for, and the cow's id
    // the result's, so neither is read again. Every text comes as its
    // bytes: SQLite would make UTF-16 of each in memory of its own, which
    // it hands out under one lock for all connections, so that readers on
    // several threads would queue for it.
    query.prepare(
        QStringLiteral("SELECT CAST(s.id AS BLOB), CAST(s.Cow AS BLOB), CAST(s.PregState AS BLOB), s.DaysPreg, "
                       "s.AgeDelta, CAST(s.AgeConfidence AS BLOB), CAST(s.CustomData AS BLOB), s.SeqNo, "
                       "CAST(s.StartedAt AS BLOB), CAST(s.CommittedAt AS BLOB), CAST(s.MediaFiles AS BLOB), "
                       "c.rowid, CAST(c.dangleTag AS BLOB), CAST(c.eid AS BLOB), CAST(c.RanchId AS BLOB) "
                       "FROM ScanResults s LEFT JOIN Cows c ON c.id = s.Cow "
                       "WHERE s.Vistid = :visitId AND s.rowid BETWEEN :from AND :to ORDER BY s.rowid ASC;"));
    query.bindValue(QStringLiteral(":visitId"), idText(visit));
    query.bindValue(QStringLiteral(":from"), slice.from);
    query.bindValue(QStringLiteral(":to"), slice.to);
    if (!db.execQuery(query, QStringLiteral("select ScanResults with Cows"))) {
        LOGE << "Failed to select ScanResults with Cows for visit " << idText(visit) << ": "
             << query.lastError().text();
        return;
    }
    LocalTimestamps timestamps;
    // The cows of a visit are mostly of one herd: its id is parsed once.
    QByteArray ranchText;
    QUuid ranch;
    while (query.next()) {
        ScanResult result = readScanResult(query, timestamps, visit);
        // The cow's rowid is NULL when the join found none, as for an anonymous result. The result
        // is kept all the same, so cows can be shorter than results and the two lists don't
        // correspond by index.
        if (!query.isNull(11)) {
            Cow cow;
            cow.id = result.Cow;
            cow.dangleTag = readText(query.value(12));
            cow.eid = readText(query.value(13));
            const QVariant value = query.value(14);
            const QByteArray text = value.isNull() ? QByteArray() : value.toByteArray();
            // The ranch is parsed only when its bytes differ from those of the row before. The
            // starting pair, an empty text and a null id, already agrees with what a cow without a
            // ranch gives.
            if (text != ranchText) {
                ranchText = text;
                ranch = convertFromDbId(value);
            }
            cow.RanchId = ranch;
            slice.cows.append(std::move(cow));
        }
        slice.results.append(std::move(result));
    }
    slice.read = true;
}

} // namespace

// Returns a visit's results in the order of their insertion and fills cows with the animals they
// name. First it finds the span of row ids, then it divides the span, reads the slices at once and
// joins them in order. cows is emptied first and filled only when everything has been read, so a
// failure leaves both lists empty.
QVector<ScanResult> BeefWorkflowDb::fetchVisitScans(const QUuid& visit, QVector<Cow>& cows) const
{
    cows.clear();
    if (logClosed() || visit.isNull())
        return {};
    // The first and the last row of the visit, each found in the index at
    // once (a count would walk it).
    QSqlQuery span(m_database);
    span.setForwardOnly(true);
    span.prepare(
        QStringLiteral("SELECT (SELECT rowid FROM ScanResults WHERE Vistid = :first ORDER BY rowid ASC LIMIT 1), "
                       "(SELECT rowid FROM ScanResults WHERE Vistid = :last ORDER BY rowid DESC LIMIT 1);"));
    span.bindValue(QStringLiteral(":first"), idText(visit));
    span.bindValue(QStringLiteral(":last"), idText(visit));
    if (!execQuery(span, QStringLiteral("select the span of ScanResults")) || !span.next()) {
        LOGE << "Failed to select the span of ScanResults for visit " << idText(visit) << ": "
             << span.lastError().text();
        return {};
    }
    // Without any result the inner query gives NULL, which is an empty visit and not an error.
    if (span.isNull(0))
        return {};
    const qint64 first = span.value(0).toLongLong();
    const qint64 last = span.value(1).toLongLong();
    // Ends the statement, so that it holds no read lock on the file while the slices are read.
    span.finish();

    // The slices split the span of row ids as they would split the rows,
    // which the visit's results fill about evenly (they are taken one
    // after another, another visit's rarely among them): the span stands
    // for the count. The last slice ends at the last row.
    const qint64 count = last - first + 1;
    // With 1800 row ids and eight cores this is min(4, 8, 3) = 3 slices. Under 1000 it is always
    // one, since 999 / 500 is 1. The outer max covers an empty quotient and an unknown number of
    // cores, which Qt reports as 1 or less.
    const int slices = int(
        std::max<qint64>(1, std::min<qint64>({c_MaxReaders, QThread::idealThreadCount(), count / c_RowsPerReader})));
    // The start allowance is taken off before dividing and falls to the first slice: for 1800 ids
    // in three slices the readers get (1800 - 400) / 3 = 466 each and the caller 1800 - 2 * 466 =
    // 868. More than one slice needs at least 1000 ids, so the share is always positive.
    const qint64 share = slices > 1 ? (count - c_ReaderStartRows) / slices : count;
    std::vector<VisitSlice> parts(slices);
    qint64 rows = 0;
    for (int i = 0; i < slices; ++i) {
        parts[i].from = i == 0 ? first : parts[i - 1].to + 1;
        // The remainder of the division also goes to the first slice, which makes the running sum
        // end exactly at count. Starting at row id 101, the 1800 ids become 101..968, 969..1434
        // and 1435..1900.
        rows += i == 0 ? count - share * (slices - 1) : share;
        parts[i].to = first + rows - 1;
    }
    const QString file = QFileInfo(m_path).absoluteFilePath();
    std::vector<std::thread> readers;
    // The threads hold references to the path, the visit and their own part, so parts must not
    // change its size and nothing may return before the joins. The name is held by value, because
    // it is made anew for each reader.
    for (int i = 1; i < slices; ++i)
        readers.emplace_back(
            [this, &file, &visit, &part = parts[i], name = m_connectionName + QStringLiteral("-reader-%1").arg(i)] {
                {
                    // A Qt database connection may be used only on the thread that created it, so
                    // each reader makes its own under a name of its own. The inner block destroys
                    // the handle before removeDatabase, which requires that none is left.
                    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                    database.setDatabaseName(file);
                    database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
                    if (database.open())
                        readVisitSlice(*this, database, visit, part);
                    else
                        LOGW << "Unable to open a reader of " << file << ": " << database.lastError().text();
                    database.close();
                }
                QSqlDatabase::removeDatabase(name);
            });
    // The calling thread reads the first slice on the store's connection while the others work. It
    // stays in this method until all are done, so it writes nothing through this store in the
    // meantime.
    readVisitSlice(*this, m_database, visit, parts[0]);
    for (std::thread& reader : readers)
        reader.join();

    for (VisitSlice& part : parts) {
        // A slice its reader could not read is read here.
        if (!part.read)
            readVisitSlice(*this, m_database, visit, part);
        // A slice that fails twice makes the whole read fail, rather than returning a list with a
        // gap that would look complete.
        if (!part.read)
            return {};
    }
    // The lists are moved out, since a member of a vector's element isn't moved by a plain return.
    if (slices == 1) {
        cows = std::move(parts[0].cows);
        return std::move(parts[0].results);
    }
    // Each slice has at most one cow for each result, so the same total is enough room for both
    // lists. Joining the slices in their order keeps the results in row order.
    int total = 0;
    for (const VisitSlice& part : parts)
        total += part.results.size();
    QVector<ScanResult> results;
    results.reserve(total);
    cows.reserve(total);
    for (VisitSlice& part : parts) {
        for (ScanResult& result : part.results)
            results.append(std::move(result));
        for (Cow& cow : part.cows)
            cows.append(std::move(cow));
    }
    return results;
}

// One more than the highest number of the visit, so gaps aren't filled: after 1, 2 and 5 comes 6.
// A visit without results starts at 1, and so does the answer when the store is closed or the
// query fails. The number identifies an animal without a cow in computeGroupCounts.
int BeefWorkflowDb::fetchNextSeqNo(const QUuid& visit) const
{
    if (visit.isNull() || !isOpen())
        return 1;
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("SELECT COALESCE(MAX(SeqNo), 0) + 1 FROM ScanResults WHERE Vistid = :visit;"));
    query.bindValue(QStringLiteral(":visit"), idText(visit));
    if (!query.exec() || !query.next()) {
        LOGE << "Failed to compute next SeqNo for visit " << idText(visit) << ": " << query.lastError().text();
        return 1;
    }
    return qMax(1, query.value(0).toInt());
}

// Finds the row by result.id and leaves SeqNo and StartedAt as they were stored, so a cow scanned
// again keeps its number and its first start. The caller's struct may hold other values for those
// two.
bool BeefWorkflowDb::updateScanResult(const ScanResult& result)
{
    if (logClosed())
        return false;
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("UPDATE ScanResults SET Vistid = :visit, Cow = :cow, PregState = :state, DaysPreg = "
                                 ":days, AgeDelta = :delta, AgeConfidence = :confidence, CustomData = :custom, "
                                 "CommittedAt = :committed, MediaFiles = :media WHERE id = :id;"));
    query.bindValue(QStringLiteral(":visit"), convertToDbId(result.Vistid));
    query.bindValue(QStringLiteral(":cow"), convertToDbId(result.Cow));
    query.bindValue(QStringLiteral(":state"), result.PregState);
    query.bindValue(QStringLiteral(":days"), result.DaysPreg);
    query.bindValue(QStringLiteral(":delta"), double(result.AgeDelta));
    query.bindValue(QStringLiteral(":confidence"), textOrNull(result.AgeConfidence));
    query.bindValue(QStringLiteral(":custom"), result.CustomData);
    query.bindValue(QStringLiteral(":committed"), toDbTimestamp(result.CommittedAt));
    query.bindValue(QStringLiteral(":media"), textOrNull(result.MediaFiles));
    query.bindValue(QStringLiteral(":id"), convertToDbId(result.id));
    const bool ok = execQuery(query, QStringLiteral("update ScanResults"));
    if (!ok)
        LOGE << "Failed to update ScanResults (" << idText(result.id) << ", visit " << idText(result.Vistid) << ", cow "
             << idText(result.Cow) << "): " << query.lastError().text();
    return ok;
}

// Decides between update and insert. A result with a cow belongs to the pair of visit and cow: a
// stored row is updated, otherwise one is inserted. Without a cow the id decides: set means
// update, null means a new row. replaced is cleared before anything can fail and then receives the
// old age and image, which the update is about to overwrite; the counters need them to take the
// old result back.
bool BeefWorkflowDb::upsertScanResult(ScanResult& result, ReplacedScan* replaced)
{
    if (replaced)
        *replaced = ReplacedScan();
    if (logClosed())
        return false;
    if (result.Cow.isNull()) {
        if (!result.id.isNull()) {
            // The old values are only information for the caller here, so a failed lookup doesn't
            // keep the update from running.
            if (replaced) {
                QSqlQuery lookup(m_database);
                lookup.prepare(QStringLiteral("SELECT DaysPreg, MediaFiles FROM ScanResults WHERE id = :id;"));
                lookup.bindValue(QStringLiteral(":id"), idText(result.id));
                if (execQuery(lookup, QStringLiteral("lookup ScanResults by id")) && lookup.next())
                    *replaced = {true, lookup.value(0).toInt(), lookup.value(1).toString()};
            }
            return updateScanResult(result);
        }
    } else {
        QSqlQuery lookup(m_database);
        lookup.prepare(QStringLiteral(
            "SELECT id, DaysPreg, MediaFiles FROM ScanResults WHERE Vistid = :visit AND Cow = :cow LIMIT 1;"));
        lookup.bindValue(QStringLiteral(":visit"), convertToDbId(result.Vistid));
        lookup.bindValue(QStringLiteral(":cow"), idText(result.Cow));
        // Here the lookup decides between update and insert, so a failure has to end the call: an
        // insert made blindly could violate the unique pair.
        if (!execQuery(lookup, QStringLiteral("lookup ScanResults")))
            return false;
        if (lookup.next()) {
            // The stored row's id replaces whatever the caller had set, so that the result goes on
            // referring to the row that exists.
            result.id = convertFromDbId(lookup.value(0));
            if (replaced)
                *replaced = {true, lookup.value(1).toInt(), lookup.value(2).toString()};
            return updateScanResult(result);
        }
    }
    result.id = ensureId(result.id);
    QSqlQuery insert(m_database);
    insert.prepare(QStringLiteral("INSERT INTO ScanResults(%1) VALUES (:id, :visit, :cow, :state, :days, :delta, "
                                  ":confidence, :custom, :seq, :started, :committed, :media);")
                       .arg(QLatin1String(c_ScanColumns)));
    insert.bindValue(QStringLiteral(":id"), idText(result.id));
    insert.bindValue(QStringLiteral(":visit"), convertToDbId(result.Vistid));
    insert.bindValue(QStringLiteral(":cow"), convertToDbId(result.Cow));
    insert.bindValue(QStringLiteral(":state"), result.PregState);
    insert.bindValue(QStringLiteral(":days"), result.DaysPreg);
    insert.bindValue(QStringLiteral(":delta"), double(result.AgeDelta));
    insert.bindValue(QStringLiteral(":confidence"), textOrNull(result.AgeConfidence));
    insert.bindValue(QStringLiteral(":custom"), result.CustomData);
    // The sequence number and the start time are written only here; updateScanResult doesn't touch
    // them.
    insert.bindValue(QStringLiteral(":seq"), result.SeqNo);
    insert.bindValue(QStringLiteral(":started"), toDbTimestamp(result.StartedAt));
    insert.bindValue(QStringLiteral(":committed"), toDbTimestamp(result.CommittedAt));
    insert.bindValue(QStringLiteral(":media"), textOrNull(result.MediaFiles));
    const bool ok = execQuery(insert, QStringLiteral("insert ScanResults"));
    if (!ok)
        LOGE << "Failed to insert ScanResults (" << idText(result.id) << ", visit " << idText(result.Vistid) << ", cow "
             << idText(result.Cow) << "): " << insert.lastError().text();
    return ok;
}

// The results go before the visit they refer to, as the foreign keys demand. The cows belong to
// the ranch and stay. Only the names of the images are handed back; removing the files is left to
// the caller.
bool BeefWorkflowDb::deleteVisitCascade(const QUuid& visit, QStringList& mediaFiles)
{
    if (logClosed())
        return false;
    if (visit.isNull()) {
        LOGE << "deleteVisitCascade: null visit id";
        return false;
    }
    return deleteCascade(
        QStringLiteral("SELECT MediaFiles FROM ScanResults WHERE Vistid = :visit AND MediaFiles IS NOT NULL;"),
        QStringLiteral("select visit MediaFiles"),
        {{QStringLiteral("DELETE FROM ScanResults WHERE Vistid = :visit;"), QStringLiteral("delete visit ScanResults")},
         {QStringLiteral("DELETE FROM Visits WHERE id = :visit;"), QStringLiteral("delete Visit")}},
        QStringLiteral(":visit"), visit, QStringLiteral("visit"), mediaFiles);
}

// The order follows the references. The results go first, because they name both visits and cows
// and are found through the visits, which therefore still have to exist; then the visits and the
// cows, and the ranch last. Session configurations aren't deleted.
bool BeefWorkflowDb::deleteRanchCascade(const QUuid& ranch, QStringList& mediaFiles)
{
    if (logClosed())
        return false;
    if (ranch.isNull()) {
        LOGE << "deleteRanchCascade: null ranch id";
        return false;
    }
    return deleteCascade(
        QStringLiteral("SELECT MediaFiles FROM ScanResults WHERE MediaFiles IS NOT NULL AND Vistid IN (SELECT id FROM "
                       "Visits WHERE RanchId = :ranch);"),
        QStringLiteral("select ranch MediaFiles"),
        {{QStringLiteral("DELETE FROM ScanResults WHERE Vistid IN (SELECT id FROM Visits WHERE RanchId = :ranch);"),
          QStringLiteral("delete ranch ScanResults")},
         {QStringLiteral("DELETE FROM Visits WHERE RanchId = :ranch;"), QStringLiteral("delete ranch Visits")},
         {QStringLiteral("DELETE FROM Cows WHERE RanchId = :ranch;"), QStringLiteral("delete ranch Cows")},
         {QStringLiteral("DELETE FROM Ranches WHERE id = :ranch;"), QStringLiteral("delete Ranch")}},
        QStringLiteral(":ranch"), ranch, QStringLiteral("ranch"), mediaFiles);
}

// Runs the steps in the given order within one transaction, so either all rows go or none. Every
// statement has the one placeholder bindName. The image names are read before the deletes, since
// the rows that hold them are gone afterwards. They are appended to mediaFiles even if a later
// step fails, so the caller may act on them only when the call returns true.
bool BeefWorkflowDb::deleteCascade(const QString& mediaSql, const QString& mediaContext,
                                   const QVector<QPair<QString, QString>>& steps, const QString& bindName,
                                   const QUuid& id, const QString& kind, QStringList& mediaFiles)
{
    const QString idString = idText(id);
    QSqlQuery media(m_database);
    media.prepare(mediaSql);
    media.bindValue(bindName, idString);
    if (!execQuery(media, mediaContext))
        return false;
    while (media.next()) {
        const QString file = media.value(0).toString().trimmed();
        if (!file.isEmpty())
            mediaFiles << file;
    }
    if (!m_database.transaction()) {
        LOGE << "Failed to begin " << kind << "-delete transaction (" << idString
             << "): " << m_database.lastError().text();
        return false;
    }
    for (const auto& step : steps) {
        QSqlQuery query(m_database);
        query.prepare(step.first);
        query.bindValue(bindName, idString);
        if (!execQuery(query, step.second)) {
            if (!m_database.rollback())
                LOGE << "Failed to roll back aborted " << kind << " delete (" << idString
                     << "): " << m_database.lastError().text();
            return false;
        }
    }
    if (!m_database.commit()) {
        LOGE << "Failed to commit " << kind << " delete (" << idString << "): " << m_database.lastError().text();
        m_database.rollback();
        return false;
    }
    return true;
}

// A null id, a closed store and a failed query all give 0, so a count of 0 doesn't prove that
// there are no rows.
int BeefWorkflowDb::countRows(const QString& table, const QString& column, const QUuid& id) const
{
    if (id.isNull() || !isOpen())
        return 0;
    // Table and column are the fixed names of the three counts.
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = :id;").arg(table, column));
    query.bindValue(QStringLiteral(":id"), idText(id));
    if (!query.exec() || !query.next()) {
        LOGE << "Failed to count " << table << " rows for " << idText(id) << ": " << query.lastError().text();
        return 0;
    }
    return query.value(0).toInt();
}

int BeefWorkflowDb::countCows(const QUuid& ranch) const
{
    return countRows(QStringLiteral("Cows"), QStringLiteral("RanchId"), ranch);
}

int BeefWorkflowDb::countVisits(const QUuid& ranch) const
{
    return countRows(QStringLiteral("Visits"), QStringLiteral("RanchId"), ranch);
}

int BeefWorkflowDb::countScanResults(const QUuid& visit) const
{
    return countRows(QStringLiteral("ScanResults"), QStringLiteral("Vistid"), visit);
}

// Expects the results in the order taken, because a later one replaces an earlier one of the same
// animal. Cow A at 50 days, cow B at 90 and cow A again at 130 make two animals, aged 130 and 90.
// An animal can fall into several groups or into none, so the counts need not add up to cowCount.
QVector<int> BeefWorkflowDb::computeGroupCounts(const QVector<ScanResult>& results, const QVector<GroupConfig>& groups,
                                                int& cowCount)
{
    // An animal is its cow, or without one its sequence number; its last
    // result counts. Its groups are found once for each age.
    QHash<QUuid, int> cows;
    QHash<int, int> unnamed;
    for (const ScanResult& result : results) {
        if (result.Cow.isNull())
            unnamed.insert(result.SeqNo, result.DaysPreg);
        else
            cows.insert(result.Cow, result.DaysPreg);
    }
    QHash<int, int> animalsByAge;
    for (int days : cows)
        ++animalsByAge[days];
    for (int days : unnamed)
        ++animalsByAge[days];
    QVector<int> counts(groups.size(), 0);
    for (auto age = animalsByAge.cbegin(); age != animalsByAge.cend(); ++age)
        for (int index : findMatchedGroupIndexes(groups, age.key()))
            counts[index] += age.value();
    cowCount = cows.size() + unnamed.size();
    return counts;
}

// Lists the enabled groups in their order and then the total. The total is the number of animals
// and not the sum of the groups, so an animal that matches none of them still counts. The display
// name gets the index in the full list, so a disabled group doesn't shift the ones after it.
QVector<Counter> BeefWorkflowDb::computeCounters(const QVector<ScanResult>& results, const QVector<GroupConfig>& groups)
{
    int total = 0;
    const QVector<int> counts = computeGroupCounts(results, groups, total);
    QVector<Counter> counters;
    for (int i = 0; i < groups.size(); ++i)
        if (groups.at(i).enabled)
            counters.append({getGroupDisplayName(groups.at(i), i), counts.at(i)});
    counters.append({QStringLiteral("Total"), total});
    return counters;
}

// Follows the visit to its configuration, takes the groups from there and counts the stored
// results. An empty list means that the store is closed or the configuration could not be found; a
// visit without results gives its counters with zeros.
QVector<Counter> BeefWorkflowDb::computeCounters(const QUuid& visit) const
{
    if (!isOpen() || visit.isNull())
        return {};
    const QUuid config = fetchSessionConfigIdForVisit(m_database, visit);
    if (config.isNull())
        return {};
    const QVector<SessionConfig> configs = fetchSessionConfigs(config);
    if (configs.isEmpty())
        return {};
    return computeCounters(fetchScanResults(visit), configs.first().groups);
}
