/*
 * Turns one JSON settings entry into the range, default, options, unit and control values that a
 * SettingsObject loads. Constructing an object stores the entry, with a setting's present values
 * as fallbacks where one is given; the first getter call runs the parse and later calls reuse its
 * result. The parse works in layers, later ones overriding earlier ones: enabled state, options,
 * boolean default, fixed value, explicit keys. Problems go to a JsonPlog, and a refused entry
 * shows as isValid() being false.
 */
#include "settings/SettingsObjectJsonInitializer.h"

#include "core/Log.h"

#include <QVariant>

#include <memory>

SettingsObjectJsonInitializer::SettingsObjectJsonInitializer() = default;

SettingsObjectJsonInitializer::SettingsObjectJsonInitializer(QString key, QJsonValue entry, int trackedBy,
                                                             int metaControl, JsonPlog* plog)
{
    setup(key, entry, trackedBy, metaControl, plog);
}

SettingsObjectJsonInitializer::SettingsObjectJsonInitializer(SettingsObject* setting, QJsonValue entry, JsonPlog* plog)
{
    setup(setting->getName(), entry, setting->getTrackedBy(), setting->getMetaControl(), plog);
    copyFrom(setting);
}

SettingsObjectJsonInitializer::~SettingsObjectJsonInitializer() = default;

// The plog pointer is stored without taking ownership. Since parsing waits for the first getter, a
// non-null collector has to live at least until then.
void SettingsObjectJsonInitializer::setup(QString key, QJsonValue entry, int trackedBy, int metaControl, JsonPlog* plog)
{
    m_Key = key;
    m_Entry = entry;
    m_TrackedBy = trackedBy;
    m_MetaCtrl = metaControl;
    m_Plog = plog;
    m_SetUp = true;
}

// Seeds the members with the setting's values, so an optional key that the entry omits, such as
// "unit" or "wrap", keeps what the setting has.
void SettingsObjectJsonInitializer::copyFrom(SettingsObject* setting)
{
    m_Min = setting->getMin();
    m_Max = setting->getMax();
    m_Step = setting->getStep();
    m_Default = setting->getDefault();
    m_Enabled = setting->isEnabled();
    m_HasOptions = setting->hasOptions();
    m_Wrap = setting->isWrapEnabled();
    m_Options = setting->getOptions();
    m_Unit = setting->getUnit();
}

// Everything is stored before isValid(), because that call may run the parse on these members. A
// refused entry returns SET_ERR_UNDEFINED before load() is reached; otherwise the result of load()
// is passed on.
SettingsObject::SetResult SettingsObjectJsonInitializer::setup(SettingsObject* setting, QJsonValue entry,
                                                               JsonPlog* plog)
{
    m_SetUp = true;
    m_Key = setting->getName();
    m_TrackedBy = setting->getTrackedBy();
    m_MetaCtrl = setting->getMetaControl();
    copyFrom(setting);
    m_Entry = entry;
    m_Plog = plog;
    if (!isValid())
        return SettingsObject::SET_ERR_UNDEFINED;
    return setting->load(this);
}

void SettingsObjectJsonInitializer::parse()
{
    if (!m_SetUp) {
        LOGE << "try to use SettingsObjectJsonInitializer before it is setup";
        return;
    }
    if (m_Parsed)
        return;
    // m_Parsed turns true only after this call returns, so code inside the parse must use the
    // members directly: a public getter would call parse() again and recurse without end.
    m_Valid = parse(QJsonValue(m_Entry), m_Plog);
    m_Parsed = true;
}

// Returns false at the first problem that makes the entry unusable, while doubtful values only
// give warnings. Enabled state, options and some ranges are written to members along the way, so
// after a failure the getters can return a mix of old and new values; check isValid() first.
bool SettingsObjectJsonInitializer::parse(QJsonValue entry, JsonPlog* plog)
{
    // Without a collector every problem is printed the moment it is found.
    std::unique_ptr<JsonPlog> own;
    if (!plog) {
        own.reset(new JsonPlog(true));
        plog = own.get();
    }
    const QString& name = m_Key;
    // provided, working and keys share one index order (min, max, step, default), which has to
    // agree with the PROVIDED_ constants.
    bool provided[4] = {false, false, false, false};

    if (!entry.isObject()) {
        plog->pushTypeError(name, entry, QStringLiteral("object"));
        return false;
    }
    const QJsonObject object = entry.toObject();

    if (!getBool(object, QStringLiteral("enabled"), plog, m_Enabled, false))
        return false;
    // A disabled entry needs no range: zeros pass the checks below, and the flags suppress the
    // missing-key warnings. Range keys that are present still override these zeros.
    if (!m_Enabled) {
        m_Min = m_Max = m_Step = m_Default = 0;
        for (bool& flag : provided)
            flag = true;
    }

    // Options come before the range keys because those are then looked up as list entries. With
    // ["a", "b", "c"] the range becomes 0..2 with step 1, and "default": "b" is stored as 1.
    if (object.contains(QLatin1String("options"))) {
        if (!parseOptions(object.value(QLatin1String("options")), plog, provided))
            return false;
    }

    // A JSON boolean as default marks the entry as on/off: the range is 0..1 with step 1, and true
    // is stored as 1.
    bool isBool = false;
    if (object.contains(QLatin1String("default")) && object.value(QLatin1String("default")).isBool()) {
        isBool = true;
        m_Min = 0;
        m_Max = 1;
        m_Step = 1;
        m_Default = object.value(QLatin1String("default")).toBool() ? 1 : 0;
        for (bool& flag : provided)
            flag = true;
    }

    int working[4] = {m_Min, m_Max, m_Step, m_Default};
    const bool hasValue = object.contains(QLatin1String("value"));
    // A fixed value pins the range: "value": 7 gives min = max = default = 7 and step 0. The
    // explicit keys are read afterwards and win over it.
    if (hasValue) {
        const int value = object.value(QLatin1String("value")).toInt(0);
        working[PROVIDED_MIN] = value;
        working[PROVIDED_MAX] = value;
        working[PROVIDED_DEFAULT] = value;
        working[PROVIDED_STEP] = 0;
    }

    static const char* const keys[4] = {"min", "max", "step", "default"};
    for (int i = 0; i < 4; ++i) {
        const QString key = QLatin1String(keys[i]);
        if (!object.contains(key))
            continue;
        const QJsonValue value = object.value(key);
        if (m_HasOptions) {
            const int index = getOptionIndex(value);
            if (index < 0) {
                plog->pushInvalidOption(QStringLiteral("Invalid %1 value for").arg(key), name, value,
                                        getAvailableOptions());
                return false;
            }
            working[i] = index;
        } else if (isBool) {
            working[i] = value.toBool() ? 1 : 0;
        } else {
            if (!value.isDouble()) {
                plog->pushTypeError(name, value, QStringLiteral("int"));
                return false;
            }
            working[i] = value.toInt(0);
        }
        provided[i] = true;
    }

    int& min = working[PROVIDED_MIN];
    int& max = working[PROVIDED_MAX];
    int& step = working[PROVIDED_STEP];
    int& def = working[PROVIDED_DEFAULT];
    if (isBool) {
        if (min != 0) {
            plog->pushError(QStringLiteral("Invalid json setting %1 is 'bool' with min = %2 != 0").arg(name).arg(min));
            return false;
        }
        if (max != 1) {
            plog->pushError(QStringLiteral("Invalid json setting %1 is 'bool' with max = %2 != 1").arg(name).arg(max));
            return false;
        }
        if (step != 1) {
            plog->pushError(
                QStringLiteral("Invalid json setting %1 is 'bool' with step = %2 != 1").arg(name).arg(step));
            return false;
        }
    } else if (max < min) {
        // Only a reversed range is refused; equal ends have to pass, since a fixed value or a
        // one-entry option list produces them.
        plog->pushError(QStringLiteral("Invalid json setting %1 max = %2 < min = %3").arg(name).arg(max).arg(min));
        return false;
    }

    // A default outside the range is moved to the nearer end with a warning, not refused: 15 in
    // 0..10 becomes 10.
    if (def < min) {
        plog->pushWarning(QStringLiteral("Invalid json setting %1 def = %2 < min = %3").arg(name).arg(def).arg(min));
        def = min;
    }
    if (def > max) {
        plog->pushWarning(QStringLiteral("Invalid json setting %1 def = %2 > max = %3").arg(name).arg(def).arg(max));
        def = max;
    }

    // A range with room to move gets a usable step. With "value": 5 and "max": 9 the fixed value
    // left step 0 over 5..9, so it becomes 1; an explicit step of 0 is kept.
    if (!provided[PROVIDED_STEP] && min < max && step == 0)
        step = 1;

    m_Min = min;
    m_Max = max;
    m_Step = step;
    m_Default = def;

    for (int i = 0; i < 4; ++i) {
        if (provided[i])
            continue;
        // With an empty option list there is no default to choose; it is the last index, so the
        // break skips nothing else.
        if (i == PROVIDED_DEFAULT && m_HasOptions && m_Options.isEmpty())
            break;
        if (m_HasOptions)
            LOGI << name << " size " << m_Options.size();
        if (!hasValue)
            plog->pushWarning(
                QStringLiteral("'%1' missing '%2' defaults to '%3'").arg(name, QLatin1String(keys[i])).arg(working[i]));
    }

    if (!getString(object, QStringLiteral("unit"), plog, m_Unit, true))
        return false;

    const QString trackedKey = SettingsObject::getTrackedByKey();
    if (object.contains(trackedKey)) {
        const QJsonValue value = object.value(trackedKey);
        const int trackedBy = SettingsObject::toTrackedByControlFromJson(value.toString());
        // Results above TRACKED_BY_SYSTEM are treated as unknown names, so a control numbered
        // after it would be refused here. The value from setup() stays when the key is absent.
        if (trackedBy > SettingsObject::TRACKED_BY_SYSTEM) {
            plog->pushInvalidOption(QStringLiteral("Invalid value for "), name, value,
                                    SettingsObject::getTrackedByControlJsonOptions());
            return false;
        }
        m_TrackedBy = trackedBy;
    }

    const QString metaKey = SettingsObject::getMetaControlKey();
    if (object.contains(metaKey)) {
        const QJsonValue value = object.value(metaKey);
        const int meta = SettingsObject::toMetadataControlFromJson(value.toString());
        if (meta > SettingsObject::META_NEVER) {
            plog->pushInvalidOption(QStringLiteral("Invalid value for "), name, value,
                                    SettingsObject::getMetadataControlJsonOptions());
            return false;
        }
        m_MetaCtrl = meta;
    }

    // A missing "wrap" passes, but one of the wrong type still refuses the whole entry at this
    // last step.
    return getBool(object, QStringLiteral("wrap"), plog, m_Wrap, true);
}

bool SettingsObjectJsonInitializer::parseOptions(QJsonValue value, JsonPlog* plog, bool* provided)
{
    if (!value.isArray()) {
        if (plog)
            plog->pushTypeError(m_Key, value, QStringLiteral("Array"));
        return false;
    }
    setOptions(value.toArray().toVariantList(), provided);
    return true;
}

// provided has to point to four flags. For a filled list the default flag stays unset, so an entry
// without "default" falls back to index 0 and can be warned about; an empty list marks all four as
// given.
void SettingsObjectJsonInitializer::setOptions(const QList<QVariant>& list, bool* provided)
{
    m_Options = list;
    m_HasOptions = true;
    if (!list.isEmpty()) {
        m_Min = 0;
        m_Max = list.size() - 1;
        m_Step = 1;
        m_Default = 0;
        provided[PROVIDED_MIN] = provided[PROVIDED_MAX] = provided[PROVIDED_STEP] = true;
    } else {
        m_Min = m_Max = m_Step = m_Default = 0;
        for (int i = 0; i < 4; ++i)
            provided[i] = true;
    }
}

// Gives -1 for an unknown option and the first position if the list has duplicates. The value goes
// through toVariant() because the list holds variants.
int SettingsObjectJsonInitializer::getOptionIndex(const QJsonValue& value) const
{
    return m_Options.indexOf(value.toVariant());
}

QStringList SettingsObjectJsonInitializer::getAvailableOptions() const
{
    return QVariant(m_Options).toStringList();
}

// --- typed getters

namespace {

QString missing(const QString& name, const QString& key, const char* type)
{
    return QStringLiteral("%1 is missing key '%2' of type %3").arg(name, key, QLatin1String(type));
}

// Takes key before name, the reverse of missing(); both are strings, so swapped arguments would
// still compile.
QString wrongType(const QString& key, const QString& name, const QJsonValue& value, const char* type)
{
    return QStringLiteral("Wrong type of '%1' of %2: is %3 expected %4")
        .arg(key, name, QLatin1String(JsonPlog::jsonType(value)), QLatin1String(type));
}

} // namespace

// The pattern of every typed getter: a missing optional key leaves `out`
// alone; a missing required key or an unusable value is reported.
#define QUELLMAR_LOOKUP(TYPE)                                                                                          \
    if (!object.contains(key)) {                                                                                       \
        if (optional)                                                                                                  \
            return true;                                                                                               \
        if (plog)                                                                                                      \
            plog->pushError(missing(m_Key, key, TYPE));                                                                \
        return false;                                                                                                  \
    }                                                                                                                  \
    const QJsonValue value = object.value(key);

bool SettingsObjectJsonInitializer::getObject(QJsonObject object, QString key, JsonPlog* plog, QJsonObject& out,
                                              bool optional)
{
    QUELLMAR_LOOKUP("QJsonObject")
    if (!value.isObject()) {
        if (plog)
            plog->pushError(wrongType(key, m_Key, value, "QJsonObject"));
        return false;
    }
    out = value.toObject();
    return true;
}

bool SettingsObjectJsonInitializer::getString(QJsonObject object, QString key, JsonPlog* plog, QString& out,
                                              bool optional)
{
    QUELLMAR_LOOKUP("QString")
    if (!value.isString()) {
        if (plog)
            plog->pushError(wrongType(key, m_Key, value, "QString"));
        return false;
    }
    out = value.toString();
    return true;
}

// Converts through QVariant, so a numeric string such as "12" is accepted as 12. out is assigned
// before ok is tested and holds 0 after a failed conversion.
bool SettingsObjectJsonInitializer::getInt(QJsonObject object, QString key, JsonPlog* plog, int& out, bool optional)
{
    QUELLMAR_LOOKUP("int")
    bool ok = false;
    out = value.toVariant().toInt(&ok);
    if (!ok) {
        if (plog)
            plog->pushError(wrongType(key, m_Key, value, "int"));
        return false;
    }
    return true;
}

bool SettingsObjectJsonInitializer::getFloat(QJsonObject object, QString key, JsonPlog* plog, float& out, bool optional)
{
    QUELLMAR_LOOKUP("float")
    bool ok = false;
    out = value.toVariant().toFloat(&ok);
    if (!ok) {
        if (plog)
            plog->pushError(wrongType(key, m_Key, value, "float"));
        return false;
    }
    return true;
}

// Stricter than getFloat(): only a JSON number passes, and out keeps its value on a wrong type.
bool SettingsObjectJsonInitializer::getDouble(QJsonObject object, QString key, JsonPlog* plog, double& out,
                                              bool optional)
{
    QUELLMAR_LOOKUP("double")
    if (!value.isDouble()) {
        if (plog)
            plog->pushError(wrongType(key, m_Key, value, "double"));
        return false;
    }
    out = value.toDouble();
    return true;
}

bool SettingsObjectJsonInitializer::getBool(QJsonObject object, QString key, JsonPlog* plog, bool& out, bool optional)
{
    QUELLMAR_LOOKUP("bool")
    if (!value.isBool()) {
        if (plog)
            plog->pushError(wrongType(key, m_Key, value, "bool"));
        return false;
    }
    out = value.toBool();
    return true;
}

bool SettingsObjectJsonInitializer::getArray(QJsonObject object, QString key, JsonPlog* plog, QJsonArray& out,
                                             bool optional)
{
    QUELLMAR_LOOKUP("QJsonArray")
    if (!value.isArray()) {
        if (plog)
            plog->pushError(wrongType(key, m_Key, value, "QJsonArray"));
        return false;
    }
    out = value.toArray();
    return true;
}

#undef QUELLMAR_LOOKUP

// --- getters (each parses first)

bool SettingsObjectJsonInitializer::isValid()
{
    // The other getters return members without saying whether the entry was refused, so this is
    // the check to make first.
    parse();
    return m_Valid;
}

QString SettingsObjectJsonInitializer::getKey()
{
    parse();
    return m_Key;
}

int SettingsObjectJsonInitializer::getMin()
{
    parse();
    return m_Min;
}

int SettingsObjectJsonInitializer::getMax()
{
    parse();
    return m_Max;
}

int SettingsObjectJsonInitializer::getStep()
{
    parse();
    return m_Step;
}

// With options this is an index into getOptions(), not the option itself.
int SettingsObjectJsonInitializer::getDef()
{
    parse();
    return m_Default;
}

bool SettingsObjectJsonInitializer::getEnabled()
{
    parse();
    return m_Enabled;
}

bool SettingsObjectJsonInitializer::hasOptions()
{
    parse();
    return m_HasOptions;
}

QVariantList SettingsObjectJsonInitializer::getOptions()
{
    parse();
    return m_Options;
}

// m_Unit stays null until a setting or the entry supplies a unit.
bool SettingsObjectJsonInitializer::hasUnit()
{
    parse();
    return !m_Unit.isNull();
}

QString SettingsObjectJsonInitializer::getUnit()
{
    parse();
    return m_Unit;
}

int SettingsObjectJsonInitializer::getTrackedBy()
{
    parse();
    return m_TrackedBy;
}

int SettingsObjectJsonInitializer::getMetaCtrl()
{
    parse();
    return m_MetaCtrl;
}

bool SettingsObjectJsonInitializer::getWrap()
{
    parse();
    return m_Wrap;
}
