/*
 * Keeps text in settings whose value is an index: the text is the single entry of the option list,
 * and the value stays 0. Changing the text therefore means replacing the list, through set() for
 * ordinary text and setText() for the version, whose elaborateSet() refuses every value. The
 * parser at the end brings JSON entries into the same form.
 */
#include "settings/StringSettingsObject.h"

#include "core/Quellmar.h"

#include <QJsonArray>

StringSettingsObject::StringSettingsObject(SettingsObjectJsonInitializer* initializer, int category)
    : SettingsObject(initializer, category)
{
}

StringSettingsObject::StringSettingsObject(const QString& name, const QString& value, int category,
                                           SettingsObject::TrackedByControl trackedBy,
                                           SettingsObject::MetadataControl metaControl)
    : SettingsObject(name, 0, 0, 0, 1, true, QList<QVariant>{value}, category)
{
    m_TrackedBy = trackedBy;
    m_MetaControl = metaControl;
}

SettingsObject::SetResult StringSettingsObject::set(const QVariant& text)
{
    // The new list goes in first because index 0 has to mean the new text while set(0) runs; any
    // result but SET_SUCC puts the old list back.
    const QVariantList previous = getOptions();
    setOptions(QVariantList{text});
    const SetResult result = SettingsObject::set(0);
    if (result != SET_SUCC)
        setOptions(previous);
    return result;
}

bool StringSettingsObject::elaborateSet(int index)
{
    return index == 0;
}

VersionSetting::VersionSetting(QString name, const QString& text)
    : SettingsObject(name, true, false, Quellmar::VersionSetting)
{
    m_Min = m_Max = m_Step = 0;
    m_Enabled = true;
    m_Value = m_Default = 0;
    m_TrackedBy = TRACKED_BY_NONE;
    m_MetaControl = META_ALWAYS;
    m_Options.append(text);
    // The reset baseline is the text itself, so a reset keeps it.
    setBaseline(0, 0, 0, 0, true, m_Options);
}

bool VersionSetting::elaborateSet(int)
{
    return false;
}

void VersionSetting::setText(const QString& text)
{
    m_Options = QVariantList{text};
    setBaseline(0, 0, 0, 0, true, m_Options);
    emit currentOptionChanged(m_Options.first());
}

bool StringSettingsObjectJsonInitializer::parse(QJsonValue entry, JsonPlog* plog)
{
    if (entry.isObject()) {
        QJsonObject object = entry.toObject();
        // A "default" of "abc" without options becomes the list ["abc"], so the base parse finds
        // it at index 0.
        if (!object.contains(QLatin1String("options")) && object.contains(QLatin1String("default")))
            object.insert(QStringLiteral("options"), QJsonArray{object.value(QLatin1String("default")).toString()});
        return SettingsObjectJsonInitializer::parse(QJsonValue(object), plog);
    }
    return SettingsObjectJsonInitializer::parse(entry, plog);
}
