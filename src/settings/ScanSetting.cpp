/*
 * Carries a setting's value or option index to the probe. ScanSetting uses a set function or
 * setProbeParam, ScanOptionSetting hands the raw option to applyOption, and MBScanSetting applies
 * one of its MBOption objects. Those objects run in step with the option names, index for index.
 * MBScanSettingsInitializer parses them, either into a list of its own that the setting's
 * constructor fetches through getMBOptions, or, during setup, straight into the setting's list. In
 * both cases the setting ends up owning and deleting them.
 */
#include "settings/ScanSetting.h"

#include "core/Log.h"
#include "core/Quellmar.h"

#include <QJsonArray>

#include <memory>

ScanSetting::ScanSetting(SettingsObjectJsonInitializer* initializer, SetFunction setFunction)
    : SettingsObject(initializer, Quellmar::ScanSetting)
    , m_SetFunction(setFunction)
{
}

ScanSetting::ScanSetting(QString name, bool hasOptions, bool hasUnit)
    : SettingsObject(name, hasOptions, hasUnit, Quellmar::ScanSetting)
{
}

// A set function gets the value untranslated, an index where the setting has options. Without one,
// the index is first turned into the option's number: if getOption(1) is 20, setProbeParam
// receives 20, not 1.
bool ScanSetting::elaborateSet(int value)
{
    if (m_SetFunction)
        return m_SetFunction(this, value);
    if (hasOptions()) {
        const QVariant option = getOption(value);
        if (option.isNull() || !option.isValid())
            return false;
        bool ok = false;
        value = option.toInt(&ok);
        // An option that is not a number is refused; toInt would otherwise pass 0 to the probe.
        if (!ok)
            return false;
    }
    return setProbeParam(value);
}

// The base has no probe parameter, so a set that ends up here fails.
bool ScanSetting::setProbeParam(int value)
{
    Q_UNUSED(value);
    return false;
}

ScanOptionSetting::ScanOptionSetting(SettingsObjectJsonInitializer* initializer)
    : ScanSetting(initializer, nullptr)
{
}

bool ScanOptionSetting::elaborateSet(int index)
{
    if (!hasOptions())
        return false;
    const QVariant option = getOption(index);
    if (option.isNull() || !option.isValid())
        return false;
    // Passed on unconverted, so options need not be integers; applyOption does not see a null or
    // invalid one.
    return applyOption(option);
}

bool ScanOptionSetting::setProbeParam(int value)
{
    Q_UNUSED(value);
    return false;
}

MBOption::MBOption(QString name)
    : m_Name(name)
{
}

MBOption::~MBOption()
{
    LOGI << "delete " << m_Name;
}

MBOptionOff::MBOptionOff()
    : MBOption(QStringLiteral("off"))
{
}

bool MBOptionOff::apply()
{
    // Without a probe the option counts as not applied. The probe answers 0 for success, hence the
    // comparison.
    return m_Probe && m_Probe->setAngleCompounding(nullptr, 0) == 0;
}

// Takes ownership of angles, which must come from new float[] and hold count values, because the
// destructor frees it with delete[].
MBOptionAngleComp::MBOptionAngleComp(QString name, int count, float* angles)
    : MBOption(name)
    , m_Count(count)
    , m_Angles(angles)
{
}

MBOptionAngleComp::~MBOptionAngleComp()
{
    delete[] m_Angles;
}

bool MBOptionAngleComp::apply()
{
    return m_Probe && m_Probe->setAngleCompounding(m_Angles, m_Count) == 0;
}

MBScanSetting::MBScanSetting(SettingsObjectJsonInitializer* initializer, const int& category, ProbeControl* probe)
    : ScanSetting(initializer, nullptr)
    , m_Probe(probe)
{
    // A wrong category is only logged; the base was given ScanSetting regardless.
    if (category != Quellmar::ScanSetting) {
        LOGE << "Invalid category " << Quellmar::enumToString(static_cast<Quellmar::SettingsCategory>(category))
             << " requires "
             << "ScanSetting";
    }
    auto* mb = qobject_cast<MBScanSettingsInitializer*>(initializer);
    if (mb) {
        m_MBOptions = mb->getMBOptions();
    } else {
        LOGE << "Initializer of " << getName() << " is not a MBScanSettingsInitializer!";
    }
}

MBScanSetting::~MBScanSetting()
{
    qDeleteAll(m_MBOptions);
}

bool MBScanSetting::elaborateSet(int index)
{
    // With no options there is nothing to program, so any index is accepted without calling the
    // probe.
    if (m_MBOptions.isEmpty())
        return true;
    if (index < 0 || index >= m_MBOptions.size())
        return false;
    MBOption* option = m_MBOptions.at(index);
    // The parser creates options without a probe; they get it here, just before use.
    option->setProbe(m_Probe);
    return option->apply();
}

// Can only shrink the list: options whose names are gone are deleted, and the rest must match the
// names in number and order. From off, A, B the names off, B drop A and succeed, while B, off is
// refused, because an index would then select the wrong option.
bool MBScanSetting::elaborateOptions(const QVariantList& names)
{
    QStringList wanted;
    for (const QVariant& name : names)
        wanted << name.toString();

    if (wanted.isEmpty()) {
        if (!m_MBOptions.isEmpty()) {
            LOGI << "Remove all MB options";
            qDeleteAll(m_MBOptions);
            m_MBOptions.clear();
        }
        return SettingsObject::elaborateOptions(names);
    }

    // Runs backwards so that takeAt does not shift entries still to be visited.
    for (int i = m_MBOptions.size() - 1; i >= 0; --i) {
        if (!wanted.contains(m_MBOptions.at(i)->getName())) {
            LOGI << "Remove MB options " << m_MBOptions.at(i)->getName();
            delete m_MBOptions.takeAt(i);
        }
    }
    if (m_MBOptions.size() != wanted.size()) {
        LOGE << "number of MB options mismatch!";
        return false;
    }
    bool same = true;
    for (int i = 0; i < wanted.size(); ++i) {
        if (wanted.at(i) != m_MBOptions.at(i)->getName()) {
            LOGE << QStringLiteral("MB Options [%1] mismatch: is %2 expected %3")
                        .arg(i)
                        .arg(wanted.at(i), m_MBOptions.at(i)->getName());
            same = false;
        }
    }
    // The base keeps the maximum in step with the option count.
    return same && SettingsObject::elaborateOptions(names);
}

bool MBScanSetting::setProbeParam(int value)
{
    Q_UNUSED(value);
    return false;
}

int getType(QJsonObject& element)
{
    if (!element.contains(QStringLiteral("MBType")))
        return 2;
    const QString type = element.value(QStringLiteral("MBType")).toString();
    // Removed so that the parsers can treat every key they do not know as an error. The results
    // are 0 for off, 1 for angle compounding and 2 for a missing or unknown type.
    element.remove(QStringLiteral("MBType"));
    if (type == QLatin1String("AngleCompounding"))
        return 1;
    if (type == QLatin1String("off"))
        return 0;
    return 2;
}

MBScanSettingsInitializer::MBScanSettingsInitializer() = default;

MBScanSettingsInitializer::~MBScanSettingsInitializer()
{
    dropTarget();
}

void MBScanSettingsInitializer::dropTarget()
{
    // Options parsed and never handed on; those of a setting being set up
    // belong to that setting.
    if (m_Target && m_OwnsTarget) {
        qDeleteAll(*m_Target);
        delete m_Target;
    }
    m_Target = nullptr;
    m_OwnsTarget = false;
}

SettingsObject::SetResult MBScanSettingsInitializer::setup(SettingsObject* setting, QJsonValue value, JsonPlog* plog)
{
    auto* mb = qobject_cast<MBScanSetting*>(setting);
    if (!mb) {
        LOGE << "Setting " << (setting ? setting->getName() : QString()) << " is not a MBScanSetting!";
        return SettingsObject::SET_ERR_UNDEFINED;
    }
    // Frees a list left from an earlier parse, which would leak once m_Target points elsewhere,
    // and clears m_OwnsTarget so that the setting's list is not taken for the initializer's own.
    dropTarget();
    m_Target = &mb->m_MBOptions;
    const SettingsObject::SetResult result = SettingsObjectJsonInitializer::setup(setting, value, plog);
    // The list is only borrowed for this call; a pointer kept longer could outlive the setting.
    m_Target = nullptr;
    return result;
}

bool MBScanSettingsInitializer::parseOptions(QJsonValue value, JsonPlog* plog, bool* flags)
{
    if (!value.isArray()) {
        plog->pushTypeError(m_Key, value, QStringLiteral("Array"));
        return false;
    }
    if (m_Target) {
        qDeleteAll(*m_Target);
        m_Target->clear();
    } else {
        m_Target = new QList<MBOption*>();
        m_OwnsTarget = true;
    }

    QVariantList names;
    const QJsonArray array = value.toArray();
    if (!array.isEmpty()) {
        bool ok = true;
        int offCount = 0;
        for (int i = 0; i < array.size(); ++i) {
            m_Index = i;
            const QJsonValue element = array.at(i);
            if (!element.isObject()) {
                plog->pushTypeError(QStringLiteral("%1[%2]").arg(m_Key).arg(i), element, QStringLiteral("object"));
                continue;
            }
            QJsonObject object = element.toObject();
            MBOption* option = nullptr;
            bool built = false;
            switch (getType(object)) {
            case 0:
                // Only the first off entry is parsed; further ones are counted for the warning
                // below and add no option.
                if (offCount++ == 0) {
                    option = parseOff(object, plog);
                    built = true;
                }
                break;
            case 1:
                option = parseAngleComp(object, plog);
                built = true;
                break;
            default:
                plog->pushError(QStringLiteral("Invalid multi-beam option at (%1): '%2'")
                                    .arg(i)
                                    .arg(object.keys().join(QLatin1Char(','))));
                ok = false;
                break;
            }
            // built separates an entry that failed to parse, which spoils the list, from a
            // repeated off, which is merely skipped.
            if (option)
                m_Target->append(option);
            else if (built)
                ok = false;
        }
        if (offCount == 0)
            plog->pushWarning(QStringLiteral("Missing multi-beam off option!"));
        else if (offCount > 1)
            plog->pushWarning(QStringLiteral("Multiple multi-beam off options!"));

        // One bad option empties the whole list, so indexes never refer to a partial selection.
        // The function still returns true; false is kept for a value that is not an array.
        if (!ok) {
            qDeleteAll(*m_Target);
            m_Target->clear();
        } else {
            // Names are read from the finished list, which keeps names and options in step.
            for (const MBOption* option : *m_Target)
                names << option->getName();
        }
    }
    setOptions(names, flags);
    return true;
}

MBOption* MBScanSettingsInitializer::parseOff(QJsonObject& object, JsonPlog* plog)
{
    if (object.isEmpty())
        return new MBOptionOff();
    for (const QString& key : object.keys())
        plog->pushError(QStringLiteral("Invalid key for Multi-beam off ") + key);
    return nullptr;
}

MBOption* MBScanSettingsInitializer::parseAngleComp(QJsonObject& object, JsonPlog* plog)
{
    QString name;
    if (!getString(object, QStringLiteral("Name"), plog, name, false))
        return nullptr;
    object.remove(QStringLiteral("Name"));
    QJsonArray angles;
    if (!getArray(object, QStringLiteral("Angles"), plog, angles, false))
        return nullptr;
    object.remove(QStringLiteral("Angles"));

    // The unique_ptr frees the array on the early returns below; release then hands it to the
    // option. An empty angle list still allocates one float, but the count passed on stays 0.
    std::unique_ptr<float[]> values(new float[angles.size() > 0 ? angles.size() : 1]);
    for (int i = 0; i < angles.size(); ++i) {
        bool ok = false;
        // Going through QVariant also accepts numbers written as text, such as "5.5"; anything
        // else rejects the option.
        values[i] = angles.at(i).toVariant().toFloat(&ok);
        if (!ok)
            return nullptr;
    }
    if (!object.isEmpty()) {
        for (const QString& key : object.keys())
            plog->pushError(
                QStringLiteral("Invalid key for angle compounding option (%1): '%2' ").arg(m_Index).arg(key));
        return nullptr;
    }
    return new MBOptionAngleComp(name, angles.size(), values.release());
}

QList<MBOption*> MBScanSettingsInitializer::getMBOptions()
{
    parse();
    if (m_Target && m_OwnsTarget) {
        m_MBOptions.append(*m_Target);
        // The pointers now belong to the returned list. Without this clear, dropTarget would
        // delete the options just handed out.
        m_Target->clear();
        dropTarget();
    }
    // The destructor does not delete these options, so the caller must take them over.
    return m_MBOptions;
}
