#include "settings/UserJson.h"

#include "core/Log.h"
#include "core/Quellmar.h"
#include "settings/SafeName.h"
#include "settings/Settings.h"
#include "settings/SettingsFiles.h"
#include "settings/UserSettings.h"
#include "utilities/AtomicFile.h"
#include "utilities/BackgroundSaver.h"
#include "utilities/JsonFile.h"
#include "utilities/JsonPlog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace {

const QString c_UserNames = QStringLiteral("userNames");
const QString c_CurrentUser = QStringLiteral("currentUser");
const QString c_SystemSettings = QStringLiteral("systemSettings");
const QString c_ScanSettings = QStringLiteral("scanSettings");
const QString c_ExamType = QStringLiteral("examType");

QJsonObject objectAt(const QJsonObject& parent, const QString& key)
{
    const QJsonValue value = parent.value(key);
    return value.isObject() ? value.toObject() : QJsonObject();
}

// Looks a level up without creating it.
bool findObject(const QJsonObject& parent, const QString& key, QJsonObject& out)
{
    const QJsonValue value = parent.value(key);
    if (!value.isObject())
        return false;
    out = value.toObject();
    return true;
}

// The user's object, its scan settings and the probe's object in them;
// the first level that is missing is logged.
bool findProbeScan(const QJsonObject& users, const QString& user, const QString& probe, QJsonObject& userObject,
                   QJsonObject& scan, QJsonObject& probeObject)
{
    if (!findObject(users, user, userObject)) {
        LOGE << "User " << user << " does not exist!";
        return false;
    }
    if (!findObject(userObject, c_ScanSettings, scan)) {
        LOGE << "No scan settings found for user '" << user << "'!";
        return false;
    }
    if (!findObject(scan, probe, probeObject)) {
        LOGE << "No scan settings found for user '" << user << "', probe '" << probe << "'";
        return false;
    }
    return true;
}

QMap<QString, QVariant> toMap(const QJsonObject& object)
{
    QMap<QString, QVariant> map;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        map.insert(it.key(), it.value().toVariant());
    return map;
}

QString typeName(const QJsonValue& value)
{
    return QString::fromLatin1(JsonPlog::jsonType(value));
}

QString categoryName(int category)
{
    return Quellmar::enumToString(static_cast<Quellmar::SettingsCategory>(category));
}

bool isProbeOrScanCategory(int category)
{
    return category == Quellmar::ExamTypeSetting || category == Quellmar::ScanSetting ||
        category == Quellmar::ProbeSetting;
}

// The clean-up of a freshly read users document, one level per step. Every
// step reports what it removes into the collector, sets the changed flag,
// and answers whether the object it was handed changed: a level is written
// back into its parent only then, so on a clean file (the normal case)
// nothing is copied.
class ObsoleteCleaner {
public:
    ObsoleteCleaner(Settings& settings, JsonPlog& plog, bool& changed)
        : m_Settings(settings)
        , m_Plog(plog)
        , m_Changed(changed)
        , m_ProbeDir(settings.getProbeJsonDir().absolutePath())
    {
    }

    bool cleanUser(const QString& user, QJsonObject& userObject)
    {
        const QStringList members = userObject.keys();
        bool dirty = cleanSystemSection(user, userObject);
        if (cleanScanSection(user, userObject))
            dirty = true;
        if (removeStrayMembers(user, members, userObject))
            dirty = true;
        return dirty;
    }

private:
    enum class ProbeState { Missing, Unreadable, Loaded };
    struct ProbeInfo {
        ProbeState state = ProbeState::Missing;
        QString path;
        QStringList examTypes;
    };

    bool removed()
    {
        m_Changed = true;
        return true;
    }

    // A section of the user that must be an object and is not: the whole
    // member goes.
    bool removeMistyped(const QString& user, const QString& section, QJsonObject& userObject)
    {
        m_Plog.pushError(QStringLiteral("Remove '") + section + QStringLiteral("' from user '") + user +
                         QStringLiteral("' due to invalid type '") + typeName(userObject.value(section)) +
                         QStringLiteral("' required is 'object'"));
        userObject.remove(section);
        return removed();
    }

    // "systemSettings" keeps the registered settings that are not a probe's
    // or an exam type's.
    bool cleanSystemSection(const QString& user, QJsonObject& userObject)
    {
        if (!userObject.contains(c_SystemSettings))
            return false;
        const QJsonValue value = userObject.value(c_SystemSettings);
        if (!value.isObject())
            return removeMistyped(user, c_SystemSettings, userObject);
        QJsonObject system = value.toObject();
        bool dirty = false;
        for (const QString& name : system.keys()) {
            int category = 0;
            if (categoryOf(name, category)) {
                if (!isProbeOrScanCategory(category))
                    continue;
                m_Plog.pushWarning(QStringLiteral("Remove obsolete system setting '%1' from user '%2' (invalid "
                                                  "category %3 needs to be in probe/exam type section)")
                                       .arg(name, user, categoryName(category)));
            } else {
                m_Plog.pushWarning(QStringLiteral("Remove obsolete system setting '") + name +
                                   QStringLiteral("' from user '") + user + QStringLiteral("'"));
            }
            system.remove(name);
            dirty = removed();
        }
        if (dirty)
            userObject.insert(c_SystemSettings, system);
        return dirty;
    }

    bool cleanScanSection(const QString& user, QJsonObject& userObject)
    {
        if (!userObject.contains(c_ScanSettings))
            return false;
        const QJsonValue value = userObject.value(c_ScanSettings);
        if (!value.isObject())
            return removeMistyped(user, c_ScanSettings, userObject);
        QJsonObject scan = value.toObject();
        bool dirty = false;
        for (const QString& probe : scan.keys()) {
            if (cleanProbe(user, probe, scan))
                dirty = true;
        }
        if (dirty)
            userObject.insert(c_ScanSettings, scan);
        return dirty;
    }

    bool cleanProbe(const QString& user, const QString& probe, QJsonObject& scan)
    {
        const QJsonValue probeValue = scan.value(probe);
        if (!probeValue.isObject()) {
            m_Plog.pushError(QStringLiteral("Remove probe '") + probe + QStringLiteral("' from user '") + user +
                             QStringLiteral("' due to invalid type '") + typeName(probeValue) +
                             QStringLiteral("' required is 'object'"));
            scan.remove(probe);
            return removed();
        }
        // The name is a key of the users file and becomes a file name in the
        // probe folder: only a plain name is looked up.
        QString why;
        if (!Quellmar::isSafeFileName(probe, &why)) {
            m_Plog.pushError(
                QStringLiteral("Remove probe '%1' from user '%2': not a probe name (%3)").arg(probe, user, why));
            scan.remove(probe);
            return removed();
        }
        // A missing description file or folder (a probe not installed on
        // this unit, an unmounted resource folder) is no reason to throw away
        // what the user set up for that probe, and neither is a file that
        // fails to read now.
        const ProbeInfo& info = probeInfo(probe);
        if (info.state == ProbeState::Missing) {
            m_Plog.pushWarning(QStringLiteral("Keep probe '%1' of user '%2' unchecked: no description file %3")
                                   .arg(probe, user, info.path));
            return false;
        }
        if (info.state == ProbeState::Unreadable) {
            m_Plog.pushWarning(QStringLiteral("Keep probe '%1' of user '%2' unchecked: its description cannot be read")
                                   .arg(probe, user));
            return false;
        }
        QJsonObject probeObject = probeValue.toObject();
        bool dirty = false;
        for (const QString& key : probeObject.keys()) {
            if (key != c_ExamType && cleanProbeMember(user, probe, key, info.examTypes, probeObject))
                dirty = true;
        }
        if (dirty)
            scan.insert(probe, probeObject);
        return dirty;
    }

    // A member of a probe's object: an exam type's section the probe offers,
    // or a probe setting's value.
    bool cleanProbeMember(const QString& user, const QString& probe, const QString& key, const QStringList& examTypes,
                          QJsonObject& probeObject)
    {
        const QJsonValue member = probeObject.value(key);
        if (member.isObject() && examTypes.contains(key)) {
            QJsonObject exam = member.toObject();
            if (!cleanExamSection(user, probe, key, exam))
                return false;
            probeObject.insert(key, exam);
            return true;
        }
        if (member.isObject()) {
            m_Plog.pushError(QStringLiteral("Remove obsolete exam type '") + key + QStringLiteral("' from probe '") +
                             probe + QStringLiteral("' from user '") + user + QStringLiteral("'"));
        } else {
            // The registry's look-up logs its own error for a name it does
            // not hold.
            SettingsObject* setting = m_Settings.getSetting(key);
            if (setting && setting->getCategory() == Quellmar::ProbeSetting)
                return false;
            m_Plog.pushError(QStringLiteral("Remove exam type '") + key + QStringLiteral("' from probe '") + probe +
                             QStringLiteral("' from user '") + user + QStringLiteral("' due to invalid type '") +
                             typeName(member) + QStringLiteral("' required is 'object'"));
        }
        probeObject.remove(key);
        return removed();
    }

    // An exam type's section keeps the registered probe, scan and exam-type
    // settings.
    bool cleanExamSection(const QString& user, const QString& probe, const QString& examType, QJsonObject& exam)
    {
        bool dirty = false;
        for (const QString& name : exam.keys()) {
            int category = 0;
            const bool registered = categoryOf(name, category);
            if (registered && isProbeOrScanCategory(category))
                continue;
            if (registered) {
                m_Plog.pushWarning(QStringLiteral("Remove obsolete system setting '%1' from user '%2' (invalid "
                                                  "category %3 needs to be in systemSettings section)")
                                       .arg(name, user, categoryName(category)));
            } else {
                m_Plog.pushWarning(QStringLiteral("%1(%2): ").arg(QLatin1String(__FILE__)).arg(__LINE__) +
                                   QStringLiteral("Remove obsolete scan setting '") + name +
                                   QStringLiteral("' from user '") + user + QStringLiteral("' probe '") + probe +
                                   QStringLiteral("' exam type '") + examType + QStringLiteral("'"));
            }
            exam.remove(name);
            dirty = removed();
        }
        return dirty;
    }

    // Anything beside the two sections in a user's object.
    bool removeStrayMembers(const QString& user, const QStringList& members, QJsonObject& userObject)
    {
        bool dirty = false;
        for (const QString& key : members) {
            if (key == c_SystemSettings || key == c_ScanSettings)
                continue;
            m_Plog.pushWarning(QLatin1String(__FILE__) + QStringLiteral("(%1) ").arg(__LINE__) +
                               QStringLiteral("Remove obsolete settings '") + key + QStringLiteral("' from user '") +
                               user + QStringLiteral("'"));
            userObject.remove(key);
            dirty = removed();
        }
        return dirty;
    }

    // What a probe offers, read once per clean-up: every user of a unit
    // normally names the same few probes. Only the exam types are needed:
    // they are read from the file itself, so that the check neither applies
    // anything nor re-initialises the live exam-type setting (whose options
    // must stay those of the attached probe). The exam types are the object
    // members of "ExamTypes" ("default" and "wrap" are not).
    const ProbeInfo& probeInfo(const QString& probe)
    {
        auto it = m_Probes.find(probe);
        if (it != m_Probes.end())
            return it.value();
        ProbeInfo info;
        info.path = m_ProbeDir.absolutePath() + QLatin1Char('/') + probe + QStringLiteral(".jsonc");
        if (m_ProbeDir.exists() && QFileInfo(info.path).isFile()) {
            QJsonObject description;
            QJsonParseError error;
            error.error = QJsonParseError::NoError;
            if (JsonFile::readJsonFile(info.path, description, &error)) {
                info.state = ProbeState::Loaded;
                const QJsonObject examTypes = description.value(QLatin1String("ExamTypes")).toObject();
                for (auto type = examTypes.constBegin(); type != examTypes.constEnd(); ++type) {
                    if (type.value().isObject() && type.key() != QLatin1String("default") &&
                        type.key() != QLatin1String("wrap"))
                        info.examTypes.append(type.key());
                }
            } else {
                info.state = ProbeState::Unreadable;
            }
        }
        return m_Probes.insert(probe, info).value();
    }

    // The category of a registered name, looked up once per clean-up (a
    // users file holds the same few hundred names thousands of times);
    // false for a name the registry does not hold.
    bool categoryOf(const QString& name, int& category)
    {
        auto it = m_Categories.constFind(name);
        if (it == m_Categories.constEnd()) {
            const int found = m_Settings.contains(name) ? m_Settings.getSetting(name)->getCategory() : -1;
            it = m_Categories.insert(name, found);
        }
        category = it.value();
        return category >= 0;
    }

    Settings& m_Settings;
    JsonPlog& m_Plog;
    bool& m_Changed;
    const QDir m_ProbeDir;
    QMap<QString, ProbeInfo> m_Probes;
    QHash<QString, int> m_Categories; // -1: not registered
};

} // namespace

UserJson::UserJson() = default;
UserJson::~UserJson() = default;

JsonPlog* UserJson::createLogger()
{
    return new JsonPlog(m_Filename, false);
}

QJsonObject UserJson::createJsonTemplate()
{
    QJsonObject json;
    QJsonArray names;
    if (m_UserSettings) {
        for (const QVariant& name : m_UserSettings->getOptions())
            names.append(name.toString());
        json.insert(c_CurrentUser, m_UserSettings->getCurrentOption().toString());
    }
    json.insert(c_UserNames, names);
    return json;
}

UserJson::LoadResult UserJson::load(UserSettings* userSettings, const QString& path)
{
    m_UserSettings = userSettings;
    m_Filename = path;
    QJsonObject local;
    JsonPlog plog(path, false);
    LoadResult result = LOAD_SUCC;

    AtomicFile::removeStrayTemporaries(path);
    QString problem;
    switch (JsonFile::readObjectFile(path, local, &problem)) {
    case JsonFile::ObjectRead::Missing:
        local = createJsonTemplate();
        result = LOAD_CHANGED;
        break;
    case JsonFile::ObjectRead::Read:
        result = LOAD_SUCC;
        break;
    case JsonFile::ObjectRead::Unparsable:
    case JsonFile::ObjectRead::Unreadable:
        // The rebuilt file will be saved at once: keep the old one where it
        // can still be recovered, and refuse to go on when it cannot be
        // moved out of the way. A file holding an array or a number is no
        // more usable than one that does not parse, and one that is there
        // but cannot be read (a folder in its place) would otherwise lose
        // every change of the run: without a users file none is stored.
        plog.pushError(problem);
        if (SettingsFiles::keepAside(path).isNull()) {
            plog.print();
            return LOAD_ERR;
        }
        local = QJsonObject();
        result = LOAD_CHANGED;
        break;
    }
    m_Json = local;
    touchedAll();

    // User names become folder names: a name that is not one plain path
    // component is refused.
    if (m_Json.contains(c_UserNames)) {
        QVariantList names;
        bool refused = false;
        for (const QVariant& name : m_Json.value(c_UserNames).toArray().toVariantList()) {
            QString why;
            if (!Quellmar::isSafeUserName(name.toString(), &why)) {
                plog.pushError(QStringLiteral("Refused user name '%1': %2").arg(name.toString(), why));
                refused = true;
                continue;
            }
            names.append(name.toString());
        }
        if (names.isEmpty())
            names = userSettings->getOptions();
        userSettings->setOptions(names);
        if (refused) {
            QJsonArray array;
            for (const QVariant& name : names)
                array.append(name.toString());
            m_Json.insert(c_UserNames, array);
            result = LOAD_CHANGED;
        }
    } else {
        plog.pushMissingKeyError(c_UserNames, QStringLiteral("array"));
        QJsonArray array;
        for (const QVariant& name : userSettings->getOptions())
            array.append(name.toString());
        m_Json.insert(c_UserNames, array);
    }

    if (!m_Json.contains(c_CurrentUser)) {
        plog.pushMissingKeyError(c_CurrentUser, QStringLiteral("string"));
        m_Json.insert(c_CurrentUser, userSettings->getCurrentOption().toString());
    } else {
        const QString stored = m_Json.value(c_CurrentUser).toString();
        if (stored != userSettings->getCurrentOption().toString()) {
            const int index = userSettings->getOptionIndex(stored);
            if (index >= 0 && !userSettings->getUserJson()) {
                // First load at start-up: no users file is in use yet, so a
                // switch would be refused and the stored choice lost at every
                // start. Select it directly; loadJson applies this user's
                // values next and the probe's exam type follows on attach.
                userSettings->remapValue(index);
            } else {
                bool rewrite = true;
                switch (userSettings->set(QVariant(stored))) {
                case SettingsObject::SET_SUCC:
                    rewrite = false;
                    break;
                case SettingsObject::SET_INFO_WRAP_MIN:
                case SettingsObject::SET_INFO_WRAP_MAX:
                    LOGE << "User setting wraparound received!";
                    break;
                case SettingsObject::SET_ERR_NO_OPT:
                    LOGE << "User setting object has no options!";
                    break;
                case SettingsObject::SET_ERR_INV_OPT:
                    plog.pushError(QStringLiteral("Invalid user name '") + stored + QStringLiteral("'"));
                    break;
                case SettingsObject::SET_ERR_DISABLED:
                    LOGE << "User setting object is disabled!";
                    break;
                default:
                    LOGE << "User setting object set undefined error received!";
                    break;
                }
                if (rewrite)
                    m_Json.insert(c_CurrentUser, userSettings->getCurrentOption().toString());
            }
        }
    }

    bool changed = false;
    m_Json = removeObsoletes(m_Json, plog, changed);
    touchedAll();
    plog.print();
    return changed ? LOAD_CHANGED : result;
}

bool UserJson::save()
{
    // Atomic replace (temporary file, sync, rename): a failed or interrupted
    // save leaves the previous users file whole. Waits for the write, after
    // any that is under way.
    BackgroundSaver* writer = saver();
    return writer && writer->saveNow(toJson());
}

void UserJson::saveSoon()
{
    // The text is made on the writer thread when its write starts, from
    // copies of the document and of the kept member texts (both implicitly
    // shared: O(1) here, and this thread's next change detaches only the
    // levels it touches). A change while a write is under way replaces the
    // waiting copy: a burst costs this thread almost nothing and the disk
    // two writes. The writer serializes what changed since the copy's
    // pieces were kept, once per write.
    BackgroundSaver* writer = saver();
    if (!writer)
        return;
    adoptWrittenPieces();
    const QJsonObject json = m_Json;
    const quint64 generation = m_Generation;
    std::shared_ptr<WrittenPieces> written = m_Written;
    writer->submit([json, pieces = m_Pieces, generation, written]() mutable {
        QByteArray text = textOf(json, pieces);
        std::lock_guard<std::mutex> lock(written->mutex);
        if (generation >= written->generation) {
            written->generation = generation;
            written->pieces = std::move(pieces);
        }
        return text;
    });
}

void UserJson::adoptWrittenPieces()
{
    quint64 generation = 0;
    QHash<QString, QByteArray> pieces;
    {
        std::lock_guard<std::mutex> lock(m_Written->mutex);
        generation = m_Written->generation;
        pieces.swap(m_Written->pieces);
    }
    if (pieces.isEmpty() || generation < m_AllTouchedAt)
        return;
    for (auto it = pieces.constBegin(); it != pieces.constEnd(); ++it) {
        if (!m_Pieces.contains(it.key()) && m_TouchedAt.value(it.key(), 0) <= generation)
            m_Pieces.insert(it.key(), it.value());
    }
}

bool UserJson::flush()
{
    return !m_Saver || m_Saver->flush();
}

int UserJson::writesMade() const
{
    return m_Saver ? m_Saver->writesMade() : 0;
}

BackgroundSaver* UserJson::saver()
{
    if (m_Filename.isEmpty()) {
        LOGE << "No users file to save to: UserJson::load was not called";
        return nullptr;
    }
    if (!m_Saver || m_Saver->path() != m_Filename) {
        m_Saver = std::make_unique<BackgroundSaver>(m_Filename);
        m_Saver->setOnFailure(m_OnSaveFailure);
    }
    return m_Saver.get();
}

QByteArray UserJson::toJson()
{
    adoptWrittenPieces();
    return textOf(m_Json, m_Pieces);
}

QByteArray UserJson::textOf(const QJsonObject& json, QHash<QString, QByteArray>& pieces)
{
    // Qt writes a member of the top-level object as four blanks, the quoted
    // key, ": " and the value indented one level; a one-member document
    // "{\n<member>\n}\n" therefore holds exactly the text of that member.
    QByteArray text("{\n");
    bool first = true;
    for (auto it = json.constBegin(); it != json.constEnd(); ++it) {
        auto piece = pieces.constFind(it.key());
        if (piece == pieces.constEnd()) {
            const QByteArray one = QJsonDocument(QJsonObject{{it.key(), it.value()}}).toJson(QJsonDocument::Indented);
            piece = pieces.insert(it.key(), one.mid(2, one.size() - 5));
        }
        if (!first)
            text += ",\n";
        text += piece.value();
        first = false;
    }
    text += first ? "}\n" : "\n}\n";
    return text;
}

bool UserJson::clear()
{
    if (!m_UserSettings) {
        LOGE << "Unable to clear user json cache. UserSettings is null!";
        return false;
    }
    m_Json = createJsonTemplate();
    touchedAll();
    return true;
}

void UserJson::setCurrentUser(const QString& user)
{
    m_Json.insert(c_CurrentUser, user);
    touched(c_CurrentUser);
}

void UserJson::setUserNames(const QStringList& names)
{
    m_Json.insert(c_UserNames, QJsonArray::fromStringList(names));
    touched(c_UserNames);
}

// --- set and get

void UserJson::setSystemSetting(const QString& user, const QString& name, const QVariant& value)
{
    QJsonObject userObject = objectAt(m_Json, user);
    QJsonObject system = objectAt(userObject, c_SystemSettings);
    system.insert(name, QJsonValue::fromVariant(value));
    userObject.insert(c_SystemSettings, system);
    m_Json.insert(user, userObject);
    touched(user);
}

QMap<QString, QVariant> UserJson::getSystemSettings(const QString& user)
{
    QJsonObject userObject, system;
    if (!findObject(m_Json, user, userObject) || !findObject(userObject, c_SystemSettings, system))
        return {};
    return toMap(system);
}

QVariant UserJson::getSystemSetting(const QString& user, const QString& name)
{
    QJsonObject userObject, system;
    if (!findObject(m_Json, user, userObject) || !findObject(userObject, c_SystemSettings, system) ||
        !system.contains(name))
        return QVariant();
    return system.value(name).toVariant();
}

void UserJson::setProbeSetting(const QString& user, const QString& probe, const QString& name, const QVariant& value)
{
    QJsonObject userObject = objectAt(m_Json, user);
    QJsonObject scan = objectAt(userObject, c_ScanSettings);
    QJsonObject probeObject = objectAt(scan, probe);
    probeObject.insert(name, QJsonValue::fromVariant(value));
    scan.insert(probe, probeObject);
    userObject.insert(c_ScanSettings, scan);
    m_Json.insert(user, userObject);
    touched(user);
}

QVariant UserJson::getProbeSetting(const QString& user, const QString& probe, const QString& name)
{
    QJsonObject userObject, scan, probeObject;
    if (!findObject(m_Json, user, userObject) || !findObject(userObject, c_ScanSettings, scan) ||
        !findObject(scan, probe, probeObject) || !probeObject.contains(name))
        return QVariant();
    return probeObject.value(name).toVariant();
}

QMap<QString, QVariant> UserJson::getProbeSettings(const QString& user, const QString& probe)
{
    QJsonObject userObject, scan, probeObject;
    if (!findObject(m_Json, user, userObject) || !findObject(userObject, c_ScanSettings, scan) ||
        !findObject(scan, probe, probeObject))
        return {};
    QMap<QString, QVariant> map;
    for (auto it = probeObject.constBegin(); it != probeObject.constEnd(); ++it) {
        if (it.key() == c_ExamType || it.value().isObject())
            continue;
        map.insert(it.key(), it.value().toVariant());
    }
    return map;
}

void UserJson::setScanSetting(const QString& user, const QString& probe, const QString& examType, const QString& name,
                              const QVariant& value)
{
    QJsonObject userObject = objectAt(m_Json, user);
    QJsonObject scan = objectAt(userObject, c_ScanSettings);
    QJsonObject probeObject = objectAt(scan, probe);
    QJsonObject exam = objectAt(probeObject, examType);
    exam.insert(name, QJsonValue::fromVariant(value));
    probeObject.insert(examType, exam);
    scan.insert(probe, probeObject);
    userObject.insert(c_ScanSettings, scan);
    m_Json.insert(user, userObject);
    touched(user);
}

QMap<QString, QVariant> UserJson::getScanSettings(const QString& user, const QString& probe, const QString& examType)
{
    QJsonObject userObject, scan, probeObject, exam;
    if (!findObject(m_Json, user, userObject) || !findObject(userObject, c_ScanSettings, scan) ||
        !findObject(scan, probe, probeObject) || !findObject(probeObject, examType, exam))
        return {};
    return toMap(exam);
}

QVariant UserJson::getScanSetting(const QString& user, const QString& probe, const QString& examType,
                                  const QString& name)
{
    QJsonObject userObject, scan, probeObject, exam;
    if (!findObject(m_Json, user, userObject) || !findObject(userObject, c_ScanSettings, scan) ||
        !findObject(scan, probe, probeObject) || !findObject(probeObject, examType, exam) || !exam.contains(name))
        return QVariant();
    return exam.value(name).toVariant();
}

void UserJson::setExamType(const QString& user, const QString& probe, const QString& examType)
{
    setProbeSetting(user, probe, c_ExamType, QVariant(examType));
}

QString UserJson::getExamType(const QString& user, const QString& probe)
{
    const QVariant value = getProbeSetting(user, probe, c_ExamType);
    return value.isValid() ? value.toString() : QString();
}

bool UserJson::isChangedByUser(const QString& user, const QString& name)
{
    QJsonObject userObject;
    if (!findObject(m_Json, user, userObject))
        return false;
    QJsonObject section;
    if (findObject(userObject, c_SystemSettings, section) && section.contains(name))
        return true;
    QJsonObject scan;
    if (!findObject(userObject, c_ScanSettings, scan))
        return false;
    for (auto probe = scan.constBegin(); probe != scan.constEnd(); ++probe) {
        if (!probe.value().isObject())
            continue;
        const QJsonObject probeObject = probe.value().toObject();
        for (auto it = probeObject.constBegin(); it != probeObject.constEnd(); ++it) {
            if (it.key() == c_ExamType)
                continue;
            if (it.value().isObject()) {
                if (it.value().toObject().contains(name))
                    return true;
            } else if (it.key() == name) {
                return true;
            }
        }
    }
    return false;
}

// --- removals

bool UserJson::removeUser(const QString& user)
{
    if (!m_Json.contains(user)) {
        LOGE << QStringLiteral("User %1 does not exist!").arg(user);
        return false;
    }
    m_Json.remove(user);
    touched(user);
    // A removal that did not reach the file is not reported as done.
    return save();
}

bool UserJson::removeSystemSetting(const QString& user, const QString& name)
{
    QJsonObject userObject, system;
    if (!findObject(m_Json, user, userObject) || !findObject(userObject, c_SystemSettings, system) ||
        !system.contains(name)) {
        LOGE << "System setting '" << name << "' for user '" << user << "' does not exists!";
        return false;
    }
    system.remove(name);
    userObject.insert(c_SystemSettings, system);
    m_Json.insert(user, userObject);
    touched(user);
    return true;
}

bool UserJson::removeScanSettings(const QString& user)
{
    QJsonObject userObject;
    if (!m_Json.contains(user))
        return true;
    userObject = objectAt(m_Json, user);
    if (!userObject.contains(c_ScanSettings))
        return true;
    userObject.remove(c_ScanSettings);
    m_Json.insert(user, userObject);
    touched(user);
    LOGI << "Scan settings for user '" << user << "' removed!";
    return save();
}

bool UserJson::removeProbeSetting(const QString& user, const QString& probe, const QString& name)
{
    QJsonObject userObject;
    QJsonObject scan;
    QJsonObject probeObject;
    if (!findProbeScan(m_Json, user, probe, userObject, scan, probeObject))
        return false;
    if (!probeObject.contains(name)) {
        LOGE << "Scan settings '" << name << "' for user '" << user << "', probe '" << probe << "' not found!";
        return false;
    }
    probeObject.remove(name);
    scan.insert(probe, probeObject);
    userObject.insert(c_ScanSettings, scan);
    m_Json.insert(user, userObject);
    touched(user);
    LOGI << "Scan settings '" << name << "' for user '" << user << "', probe '" << probe << "' removed!";
    return true;
}

bool UserJson::removeScanSetting(const QString& user, const QString& probe, const QString& examType,
                                 const QString& name)
{
    QJsonObject userObject;
    QJsonObject scan;
    QJsonObject probeObject;
    if (!findProbeScan(m_Json, user, probe, userObject, scan, probeObject))
        return false;
    QJsonObject exam;
    if (!findObject(probeObject, examType, exam)) {
        LOGE << "No scan settings found for user '" << user << "', probe '" << probe << "', exam type " << examType
             << "'";
        return false;
    }
    if (!exam.contains(name)) {
        LOGE << "Scan settings '" << name << "' for user '" << user << "', probe '" << probe << "', exam type "
             << examType << "' not found!";
        return false;
    }
    exam.remove(name);
    probeObject.insert(examType, exam);
    scan.insert(probe, probeObject);
    userObject.insert(c_ScanSettings, scan);
    m_Json.insert(user, userObject);
    touched(user);
    LOGI << "Scan settings '" << name << "' for user '" << user << "', probe '" << probe << "', exam type " << examType
         << "' removed!";
    return true;
}

QJsonObject UserJson::removeObsoletes(const QJsonObject& json, JsonPlog& plog, bool& changed)
{
    QJsonObject copy = json;
    Settings* settings = m_UserSettings ? m_UserSettings->getOwner() : nullptr;
    if (!settings)
        return copy;
    ObsoleteCleaner cleaner(*settings, plog, changed);
    for (const QString& user : copy.keys()) {
        if (user == c_UserNames || user == c_CurrentUser)
            continue;
        // A user whose value is no object becomes an empty one, unreported.
        bool dirty = !copy.value(user).isObject();
        QJsonObject userObject = objectAt(copy, user);
        if (cleaner.cleanUser(user, userObject))
            dirty = true;
        if (dirty)
            copy.insert(user, userObject);
    }
    return copy;
}
