#include "settings/SettingsObject.h"

#include "core/Log.h"
#include "settings/Settings.h"
#include "settings/SettingsObjectJsonInitializer.h"

#include <limits>

SettingsObject::SettingsObject(SettingsObjectJsonInitializer* initializer, int category)
    : m_Name(initializer->getKey())
    , m_Category(category)
{
    // The first getter parses the entry.
    const int def = initializer->getDef();
    const int min = initializer->getMin();
    const int max = initializer->getMax();
    const int step = initializer->getStep();
    const bool enabled = initializer->getEnabled();
    const bool hasOptions = initializer->hasOptions();
    const QVariantList options = initializer->getOptions();
    const bool hasUnit = initializer->hasUnit();
    const QString unit = initializer->getUnit();
    int trackedBy = initializer->getTrackedBy();
    if (trackedBy > TRACKED_BY_SYSTEM || trackedBy < TRACKED_BY_NONE)
        trackedBy = TRACKED_BY_NONE;
    int metaControl = initializer->getMetaCtrl();
    if (metaControl > META_NEVER || metaControl < META_WHEN_ENABLED)
        metaControl = META_NEVER;
    init(def, min, max, step, enabled, hasOptions, options, hasUnit, unit, TrackedByControl(trackedBy),
         MetadataControl(metaControl));
}

SettingsObject::SettingsObject(QString name, int def, int min, int max, int step, bool enabled, int category)
    : m_Name(name)
    , m_Category(category)
{
    init(def, min, max, step, enabled, false, {}, false, QString(), TRACKED_BY_USER, META_NEVER);
}

SettingsObject::SettingsObject(QString name, int def, int min, int max, int step, bool enabled, QList<QVariant> options,
                               int category)
    : m_Name(name)
    , m_Category(category)
{
    init(def, min, max, step, enabled, true, options, false, QString(), TRACKED_BY_USER, META_NEVER);
}

SettingsObject::SettingsObject(QString name, int def, int min, int max, int step, bool enabled, QString unit,
                               int category)
    : m_Name(name)
    , m_Category(category)
{
    init(def, min, max, step, enabled, false, {}, true, unit, TRACKED_BY_USER, META_NEVER);
}

SettingsObject::SettingsObject(QString name, int def, int min, int max, int step, bool enabled, QList<QVariant> options,
                               QString unit, int category)
    : m_Name(name)
    , m_Category(category)
{
    init(def, min, max, step, enabled, true, options, true, unit, TRACKED_BY_USER, META_NEVER);
}

SettingsObject::SettingsObject(QString name, bool hasOptions, bool hasUnit, int category)
    : m_Name(name)
    , m_Category(category)
    , m_HasOptions(hasOptions)
    , m_HasUnit(hasUnit)
{
    m_Wrap = false;
}

SettingsObject::~SettingsObject() = default;

void SettingsObject::init(int def, int min, int max, int step, bool enabled, bool hasOptions, QList<QVariant> options,
                          bool hasUnit, QString unit, TrackedByControl trackedBy, MetadataControl metaControl)
{
    m_Phase = PHASE_LOADING;
    m_Wrap = false;
    m_TrackedBy = trackedBy;
    m_MetaControl = metaControl;
    m_HasOptions = hasOptions;
    m_HasUnit = hasUnit;
    m_BaseMin = min;
    m_BaseMax = max;
    m_BaseStep = step;
    m_BaseEnabled = enabled;
    m_BaseDefault = def;
    m_BaseOptions = hasOptions ? options : QVariantList();
    m_BaseUnit = hasUnit ? unit : QString();

    m_Min = m_BaseMin;
    m_Max = m_BaseMax;
    m_Step = m_BaseStep;
    m_Enabled = m_BaseEnabled;
    m_Value = def;
    m_Default = def;
    m_Options = m_BaseOptions;
    m_Unit = m_BaseUnit;
    m_Phase = PHASE_READY;
}

void SettingsObject::setBaseline(int def, int min, int max, int step, bool enabled, const QVariantList& options,
                                 const QString& unit)
{
    m_BaseDefault = def;
    m_BaseMin = min;
    m_BaseMax = max;
    m_BaseStep = step;
    m_BaseEnabled = enabled;
    m_BaseOptions = m_HasOptions ? options : QVariantList();
    m_BaseUnit = m_HasUnit ? unit : QString();
}

QString SettingsObject::getName() const
{
    return m_Name;
}
bool SettingsObject::isEnabled()
{
    return m_Enabled;
}
int SettingsObject::getMax()
{
    return m_Max;
}
int SettingsObject::getMin()
{
    return m_Min;
}
int SettingsObject::getStep()
{
    return m_Step;
}
int SettingsObject::getDefault()
{
    return m_Default;
}
int SettingsObject::get()
{
    return m_Value;
}
bool SettingsObject::hasOptions()
{
    return m_HasOptions;
}
QVariantList SettingsObject::getOptions()
{
    return m_HasOptions ? m_Options : QVariantList();
}
QString SettingsObject::getUnit()
{
    return m_HasUnit ? m_Unit : QString();
}
bool SettingsObject::useStringForTracker()
{
    return false;
}

bool SettingsObject::elaborateEnable(bool)
{
    return true;
}
bool SettingsObject::elaborateMax(int)
{
    return true;
}
bool SettingsObject::elaborateMin(int)
{
    return true;
}
bool SettingsObject::elaborateStep(int)
{
    return true;
}
bool SettingsObject::elaborateDefault(int)
{
    return true;
}
bool SettingsObject::elaborateUnit(const QString&)
{
    return true;
}
void SettingsObject::elaborateReset() { }

bool SettingsObject::elaborateOptions(const QVariantList& options)
{
    m_Max = options.size() - 1;
    return true;
}

SettingsObject::SetResult SettingsObject::set(int value)
{
    if (m_Phase != PHASE_RESETTING) {
        // The enabled check comes first: a disabled and locked setting
        // reports that it is disabled.
        if (!isEnabled())
            return SET_ERR_DISABLED;
        if (isLocked())
            return SET_ERR_LOCKED;
    }

    // Wrapping moves to the other end of the range; no modulo, no rounding
    // to the step.
    SetResult result = SET_SUCC;
    if (value < getMin()) {
        if (!m_Wrap)
            return SET_ERR_MIN;
        value = getMax();
        result = SET_INFO_WRAP_MAX;
    } else if (value > getMax()) {
        if (!m_Wrap)
            return SET_ERR_MAX;
        value = getMin();
        result = SET_INFO_WRAP_MIN;
    }

    if (!elaborateSet(value))
        return SET_ERR_UNDEFINED;

    m_Value = value;
    emit valueChanged(this);
    emit currentOptionChanged(getCurrentOption());
    return result;
}

SettingsObject::SetResult SettingsObject::set(const QVariant& value)
{
    if (!hasOptions()) {
        bool ok = false;
        const int number = value.toInt(&ok);
        if (!ok)
            return SET_ERR_NO_OPT;
        return set(number);
    }
    const int index = getOptions().indexOf(value);
    if (index < 0)
        return SET_ERR_INV_OPT;
    return set(index);
}

SettingsObject::SetResult SettingsObject::incr()
{
    return stepTo(qint64(m_Value) + m_Step);
}
SettingsObject::SetResult SettingsObject::decr()
{
    return stepTo(qint64(m_Value) - m_Step);
}

SettingsObject::SetResult SettingsObject::stepTo(qint64 next)
{
    // A catalogue range may reach the ends of int (2147483647 with a step
    // of 1000): one step from there leaves int. Such a value lies past the
    // maximum or the minimum and is treated as set() treats those.
    if (next >= std::numeric_limits<int>::min() && next <= std::numeric_limits<int>::max())
        return set(static_cast<int>(next));
    const bool up = next > 0;
    if (m_Phase != PHASE_RESETTING) {
        if (!isEnabled())
            return SET_ERR_DISABLED;
        if (isLocked())
            return SET_ERR_LOCKED;
    }
    if (!m_Wrap)
        return up ? SET_ERR_MAX : SET_ERR_MIN;
    const SetResult result = set(up ? getMin() : getMax());
    if (result != SET_SUCC)
        return result;
    return up ? SET_INFO_WRAP_MIN : SET_INFO_WRAP_MAX;
}

bool SettingsObject::setOptions(const QVariantList& options)
{
    if (!hasOptions()) {
        LOGE << "Setting " << m_Name << " does not have options";
        return false;
    }
    if (!elaborateOptions(options)) {
        LOGE << "Failed to elaborateOptions for " << m_Name << " setting";
        return false;
    }
    m_Options = options;
    emit optionsChanged(options, getOptionsAsStringList());
    return true;
}

bool SettingsObject::setMax(int max)
{
    if (max == getMax())
        return true;
    if (!elaborateMax(max))
        return false;
    m_Max = max;
    emit rangeChanged(getMin(), getMax(), getStep());
    return true;
}

bool SettingsObject::setMin(int min)
{
    if (min == getMin())
        return true;
    if (!elaborateMin(min))
        return false;
    m_Min = min;
    emit rangeChanged(getMin(), getMax(), getStep());
    return true;
}

bool SettingsObject::setStep(int step)
{
    if (step == getStep())
        return true;
    if (!elaborateStep(step))
        return false;
    m_Step = step;
    emit rangeChanged(getMin(), getMax(), getStep());
    return true;
}

bool SettingsObject::setDefault(int def)
{
    if (def == getDefault())
        return true;
    if (!elaborateDefault(def))
        return false;
    m_Default = def;
    emit defaultChanged(this);
    return true;
}

bool SettingsObject::setEnabled(bool enabled)
{
    if (enabled == isEnabled())
        return true;
    if (!elaborateEnable(enabled))
        return false;
    m_Enabled = enabled;
    emit enabledChanged(enabled);
    return true;
}

bool SettingsObject::setUnit(const QString& unit)
{
    if (!m_HasUnit)
        return false;
    if (!elaborateUnit(unit))
        return false;
    m_Unit = unit;
    emit unitChanged(this);
    return true;
}

void SettingsObject::reset()
{
    m_Phase = PHASE_RESETTING;
    setDefault(m_BaseDefault);
    setEnabled(m_BaseEnabled);
    setMin(m_BaseMin);
    setMax(m_BaseMax);
    setStep(m_BaseStep);

    m_Options.clear();
    m_Unit = QString();
    if (m_HasOptions)
        m_Options = m_BaseOptions;
    if (m_HasUnit)
        m_Unit = m_BaseUnit;

    elaborateReset();
    set(m_BaseDefault);
    m_Phase = PHASE_READY;
}

bool SettingsObject::reapply()
{
    m_Phase = PHASE_REAPPLYING;
    const bool applied = elaborateSet(get());
    if (applied) {
        emit valueChanged(this);
        emit currentOptionChanged(getCurrentOption());
    }
    m_Phase = PHASE_READY;
    return applied;
}

SettingsObject::SetResult SettingsObject::load(SettingsObjectJsonInitializer* initializer)
{
    m_Phase = PHASE_LOADING;
    if (m_HasOptions && initializer->hasOptions() && !initializer->getOptions().isEmpty())
        setOptions(initializer->getOptions());
    if (m_HasUnit && initializer->hasUnit() && !initializer->getUnit().isNull())
        setUnit(initializer->getUnit());
    setEnabled(initializer->getEnabled());
    setMax(initializer->getMax());
    setMin(initializer->getMin());
    setStep(initializer->getStep());
    setDefault(initializer->getDef());
    // Loading keeps the enabled and lock checks: a setting the entry
    // disabled, or a locked one, keeps its old value.
    const SetResult result = set(initializer->getDef());
    m_Phase = PHASE_READY;
    return result;
}

// --- options and texts

QVariant SettingsObject::getOption(int index)
{
    if (!hasOptions())
        return QVariant(get());
    const QVariantList options = getOptions();
    if (index < 0 || index >= options.size())
        return QVariant();
    return options.at(index);
}

QVariant SettingsObject::getCurrentOption()
{
    if (hasOptions())
        return getOption(get());
    return QVariant(get());
}

QVariant SettingsObject::getDefaultOption()
{
    if (hasOptions())
        return getOption(getDefault());
    return QVariant(getDefault());
}

int SettingsObject::getOptionIndex(const QVariant& value)
{
    if (!hasOptions())
        return -1;
    return getOptions().indexOf(value);
}

QString SettingsObject::convertOptionToString(const QVariant& option)
{
    return option.toString();
}

QString SettingsObject::getDefaultAsString()
{
    return convertOptionToString(getDefaultOption());
}

QString SettingsObject::toString()
{
    const QString text = convertOptionToString(getCurrentOption());
    const QString unit = getUnit();
    if (unit.isNull())
        return text;
    return QStringLiteral("%1 %2").arg(text, unit);
}

QStringList SettingsObject::getOptionsAsStringList()
{
    QStringList texts;
    if (!hasOptions())
        return texts;
    const QString unit = getUnit();
    for (const QVariant& option : getOptions()) {
        const QString text = convertOptionToString(option);
        texts.append(unit.isNull() ? text : QStringLiteral("%1 %2").arg(text, unit));
    }
    return texts;
}

QString SettingsObject::getOptionsAsString()
{
    if (!hasOptions())
        return QString();
    return getOptionsAsStringList().join(QLatin1Char(','));
}

// --- locks

void SettingsObject::setLocked(bool locked, QObject* source, const QString& reason)
{
    if (!source) {
        LOGE << m_Name << ": a lock needs a source to hold it!";
        return;
    }
    const bool wasLocked = isLocked();
    const QString oldReason = getLockReason();

    int index = -1;
    for (int i = 0; i < m_LockHolders.size(); ++i) {
        if (m_LockHolders.at(i).source == source) {
            index = i;
            break;
        }
    }

    if (locked) {
        if (index < 0) {
            LockHolder holder;
            holder.source = source;
            holder.reason = reason;
            holder.connection = connect(source, &QObject::destroyed, this,
                                        [this](QObject* gone) { setLocked(false, gone, QString()); });
            m_LockHolders.append(holder);
        } else {
            m_LockHolders[index].reason = reason;
        }
    } else if (index >= 0) {
        disconnect(m_LockHolders.at(index).connection);
        m_LockHolders.remove(index);
    }

    const bool nowLocked = isLocked();
    const QString newReason = getLockReason();
    if (nowLocked != wasLocked) {
        emit notifyLocked(nowLocked, newReason);
    } else if (nowLocked && newReason != oldReason) {
        emit notifyLocked(true, newReason);
    }
}

bool SettingsObject::isLocked() const
{
    return !m_LockHolders.isEmpty();
}

QString SettingsObject::getLockReason() const
{
    for (const LockHolder& holder : m_LockHolders) {
        if (!holder.reason.isEmpty())
            return holder.reason;
    }
    return QStringLiteral("");
}

// --- metadata, modification

bool SettingsObject::includeInMetadata()
{
    switch (m_MetaControl) {
    case META_WHEN_ENABLED:
        return isEnabled();
    case META_ALWAYS:
        return true;
    default:
        return false;
    }
}

bool SettingsObject::isModified()
{
    if (!m_Owner)
        return false;
    return m_Owner->isModified(this);
}

// --- JSON words

QString SettingsObject::getMetaControlKey()
{
    return QStringLiteral("includeInMeta");
}
QString SettingsObject::getTrackedByKey()
{
    return QStringLiteral("trackedBy");
}

const QMap<QString, SettingsObject::MetadataControl>& SettingsObject::metadataWords()
{
    static const QMap<QString, MetadataControl> words{
        {QStringLiteral("always"), META_ALWAYS},
        {QStringLiteral("never"), META_NEVER},
        {QStringLiteral("when enabled"), META_WHEN_ENABLED},
    };
    return words;
}

const QMap<QString, SettingsObject::TrackedByControl>& SettingsObject::trackedByWords()
{
    static const QMap<QString, TrackedByControl> words{
        {QStringLiteral("none"), TRACKED_BY_NONE},
        {QStringLiteral("system"), TRACKED_BY_SYSTEM},
        {QStringLiteral("user"), TRACKED_BY_USER},
    };
    return words;
}

SettingsObject::MetadataControl SettingsObject::toMetadataControlFromJson(const QString& word)
{
    return metadataWords().value(word, META_INVALID);
}

SettingsObject::TrackedByControl SettingsObject::toTrackedByControlFromJson(const QString& word)
{
    return trackedByWords().value(word, TRACKED_BY_INVALID);
}

QString SettingsObject::toStringFromMetadataControl(MetadataControl control)
{
    const auto& words = metadataWords();
    for (auto it = words.cbegin(); it != words.cend(); ++it) {
        if (it.value() == control)
            return it.key();
    }
    return QString();
}

QString SettingsObject::toStringFromTrackedByControl(TrackedByControl control)
{
    const auto& words = trackedByWords();
    for (auto it = words.cbegin(); it != words.cend(); ++it) {
        if (it.value() == control)
            return it.key();
    }
    return QString();
}

QStringList SettingsObject::getMetadataControlJsonOptions()
{
    return metadataWords().keys();
}
QStringList SettingsObject::getTrackedByControlJsonOptions()
{
    return trackedByWords().keys();
}

QString SettingsObject::setResultRemark(SetResult result)
{
    switch (result) {
    case SET_SUCC:
    case SET_INFO_WRAP_MIN:
    case SET_INFO_WRAP_MAX:
        return QString();
    case SET_ERR_MIN:
        return QStringLiteral("Min");
    case SET_ERR_MAX:
        return QStringLiteral("Max");
    case SET_ERR_NO_OPT:
        return QStringLiteral("no options!");
    case SET_ERR_INV_OPT:
        return QStringLiteral("Invalid index!");
    case SET_ERR_DISABLED:
        return QStringLiteral("setting is disabled!");
    default:
        return QStringLiteral("undefined error!");
    }
}
