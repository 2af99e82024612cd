#include "settings/EnumSettingsObjectJsonInitializer.h"

#include <QJsonArray>
#include <QJsonObject>

#include <memory>

EnumSettingsObjectJsonInitializer::EnumSettingsObjectJsonInitializer(const QMetaEnum& metaEnum,
                                                                     const QStringList& labels)
    : m_MetaEnum(metaEnum)
    , m_Labels(labels)
    , m_CustomLabels(!labels.isEmpty())
{
    if (!m_CustomLabels) {
        for (int i = 0; i < m_MetaEnum.keyCount(); ++i)
            m_Labels << QString::fromLatin1(m_MetaEnum.key(i));
    }
}

EnumSettingsObjectJsonInitializer::~EnumSettingsObjectJsonInitializer() = default;

bool EnumSettingsObjectJsonInitializer::parse(QJsonValue value, JsonPlog* plog)
{
    std::unique_ptr<JsonPlog> own;
    if (!plog) {
        own.reset(new JsonPlog(true));
        plog = own.get();
    }
    if (m_Labels.size() != m_MetaEnum.keyCount()) {
        plog->pushError(
            QStringLiteral("Invalid number of custom labels specified to create the '%1' enum settings object!")
                .arg(m_Key));
        return false;
    }
    if (!value.isObject()) {
        plog->pushTypeError(m_Key, value, QStringLiteral("object"));
        return false;
    }
    QJsonObject entry = value.toObject();
    if (!entry.contains(QStringLiteral("options")))
        entry.insert(QStringLiteral("options"), QJsonArray::fromStringList(m_Labels));
    return SettingsObjectJsonInitializer::parse(entry, plog);
}

bool EnumSettingsObjectJsonInitializer::parseOptions(QJsonValue value, JsonPlog* plog, bool* flags)
{
    if (!value.isArray()) {
        plog->pushTypeError(QStringLiteral("options"), value, QStringLiteral("Array"));
        return false;
    }
    const QJsonArray array = value.toArray();
    const int keys = m_MetaEnum.keyCount();
    m_Subset = array.size() < keys;
    m_OptionsSubset.clear();

    QVariantList options;
    if (m_Subset) {
        // A subset setting still knows every option, so a stored or scripted
        // value outside the offered ones keeps its meaning.
        for (int j = 0; j < keys; ++j)
            options << QVariant::fromValue(EnumOption(m_MetaEnum, j, m_Labels.at(j)));
    }
    for (int i = 0; i < array.size(); ++i) {
        const QJsonValue element = array.at(i);
        const QString name = QStringLiteral("options[%1]").arg(i);
        if (!element.isString()) {
            plog->pushTypeError(name, element, QStringLiteral("string"));
            return false;
        }
        // Entries name an enumerator by its key; a label is taken as well.
        int j = -1;
        for (int k = 0; k < keys && j < 0; ++k) {
            if (element.toString() == QLatin1String(m_MetaEnum.key(k)))
                j = k;
        }
        if (j < 0)
            j = m_Labels.indexOf(element.toString());
        if (j < 0) {
            plog->pushInvalidOption(QStringLiteral("Invalid enum"), name, element, m_Labels);
            return false;
        }
        if (m_Subset)
            m_OptionsSubset << QVariant(m_Labels.at(j));
        else
            options << QVariant::fromValue(EnumOption(m_MetaEnum, j, m_Labels.at(j)));
    }
    setOptions(options, flags);
    return true;
}

QStringList EnumSettingsObjectJsonInitializer::getAvailableOptions() const
{
    QStringList labels;
    for (const QVariant& option : m_Options)
        labels << option.value<EnumOption>().getLabel();
    return labels;
}

int EnumSettingsObjectJsonInitializer::getOptionIndex(const QJsonValue& value) const
{
    if (value.isString()) {
        const QString text = value.toString();
        for (int i = 0; i < m_Options.size(); ++i) {
            if (m_Options.at(i).value<EnumOption>().getKey() == text)
                return i;
        }
        return getAvailableOptions().indexOf(text);
    }
    if (!value.isDouble())
        return -1;
    const int index = value.toInt(-1);
    return index < m_Options.size() ? index : -1;
}
