#include "settings/ExamTypeSetting.h"

#include "core/Log.h"
#include "core/Quellmar.h"
#include "settings/ProbeSettingsLoader.h"
#include "settings/Settings.h"

#include <algorithm>
#include <cmath>

const QString ExamTypeSetting::ExamTypeId = SettingName::ExamType.toString();

ExamTypeCompare::ExamTypeCompare(const QJsonObject& examTypes)
    : m_ExamTypes(examTypes)
{
}

int ExamTypeCompare::indexOf(const QString& name) const
{
    const QJsonValue index = m_ExamTypes.value(name).toObject().value(QStringLiteral("index"));
    if (!index.isDouble())
        return -1;
    const double number = index.toDouble();
    // Only a whole number in int range counts; 1.5, 1e300 or "1" are no
    // index. The range is checked before any cast: converting a double
    // beyond the target's range is undefined.
    if (!(number >= -2147483648.0 && number <= 2147483647.0) || number != std::trunc(number))
        return -1;
    return static_cast<int>(number);
}

bool ExamTypeCompare::compare(const QString& a, const QString& b) const
{
    const int ia = indexOf(a);
    const int ib = indexOf(b);
    if (ia < 0 && ib < 0)
        return a < b;
    if (ia < 0)
        return false;
    if (ib < 0)
        return true;
    if (ia != ib)
        return ia < ib;
    return a < b;
}

ExamTypeSetting::ExamTypeSetting(Settings* settings, ProbeSettingsLoader* loader)
    : SettingsObject(ExamTypeId, true, false, Quellmar::ExamTypeSetting)
    , m_Settings(settings)
    , m_Loader(loader)
{
    m_Min = 0;
    m_Max = 0;
    m_Step = 0;
    m_Value = 0;
    m_Default = 0;
    m_Wrap = false;
    m_Enabled = true;
    setTrackedBy(TRACKED_BY_USER);
    setMetaControl(META_ALWAYS);
}

QMap<QString, QJsonObject> ExamTypeSetting::initializeFromJson(QJsonObject examTypes)
{
    QString defaultName;
    if (examTypes.contains(QStringLiteral("default"))) {
        defaultName = examTypes.value(QStringLiteral("default")).toString();
        LOGI << "Default Exam type " << defaultName;
        examTypes.remove(QStringLiteral("default"));
    }
    if (examTypes.contains(QStringLiteral("wrap"))) {
        const QJsonValue wrap = examTypes.value(QStringLiteral("wrap"));
        if (wrap.isBool()) {
            m_Wrap = wrap.toBool();
            if (m_Wrap)
                LOGI << "Enable wraparound for exam type changes";
        } else {
            LOGE << "Wrap is not a boolean!";
        }
        examTypes.remove(QStringLiteral("wrap"));
    }

    QMap<QString, QJsonObject> table;
    for (const QString& key : examTypes.keys()) {
        const QJsonValue value = examTypes.value(key);
        if (value.isObject()) {
            table.insert(key, value.toObject());
        } else {
            LOGE << "Remove invalid Exam type " << key;
            examTypes.remove(key);
        }
    }

    QStringList names = table.keys();
    std::stable_sort(names.begin(), names.end(), ExamTypeCompare(examTypes));

    QVariantList options;
    for (const QString& name : names)
        options << QVariant(name);
    m_Options = options;

    for (const QString& name : names) {
        QJsonObject values = table.value(name);
        for (const QString& key : values.keys()) {
            if (m_Settings && m_Settings->contains(key))
                continue;
            values.remove(key);
            if (key != QLatin1String("index"))
                LOGW << "Remove non-setting '" << key << "' from Exam type '" << name << "'";
        }
        table.insert(name, values);
    }

    const int position = defaultName.isEmpty() ? -1 : names.indexOf(defaultName);
    m_Default = position < 0 ? 0 : position;
    m_Min = 0;
    m_Max = names.size() - 1;
    m_Step = m_Max > m_Min ? 1 : 0;
    return table;
}

bool ExamTypeSetting::isEnabled()
{
    return !m_Options.isEmpty();
}

void ExamTypeSetting::reset() { }

bool ExamTypeSetting::elaborateSet(int index)
{
    if (index < getMin() || index > getMax()) {
        LOGE << "index " << index << " is out of range " << getMin() << ".." << getMax();
        return false;
    }
    if (m_Options.isEmpty()) {
        LOGE << "No exam types exists!";
        return false;
    }
    if (!m_Loader)
        return false;
    return m_Loader->applyExamType(m_Options.at(index).toString(), m_Reset);
}

SettingsObject::SetResult ExamTypeSetting::setNoReset(QString name)
{
    m_Reset = false;
    const SetResult result = SettingsObject::set(QVariant(name));
    m_Reset = true;
    return result;
}

QString ExamTypeSetting::getDefaultExamType()
{
    const QVariant option = getDefaultOption();
    return option.isValid() ? option.toString() : QString();
}

QString ExamTypeSetting::getCurrentExamType()
{
    const QVariant option = getCurrentOption();
    return option.isValid() ? option.toString() : QString();
}
