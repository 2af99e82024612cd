#include "catalogues/MiscSettings.h"
#include "platform/DevicePaths.h"

#include "catalogues/CatalogueHost.h"
#include "core/Log.h"
#include "fileoperations/Recording.h"
#include "monitoring/SystemSound.h"
#include "platform/SysfsAttribute.h"
#include "settings/SettingName.h"

namespace {

// Puts `replacement` for the first entry that reads as a zero option.
QStringList replaceZeroOption(QStringList list, const QString& unit, const QString& replacement)
{
    const QString zero = QStringLiteral("0 %1").arg(unit).trimmed();
    const int index = list.indexOf(zero);
    if (index >= 0)
        list[index] = replacement;
    return list;
}

} // namespace

DebugModeSetting::DebugModeSetting(SettingsObjectJsonInitializer* initializer, int category)
    : SettingsObject(initializer, category)
{
}

bool DebugModeSetting::elaborateSet(int)
{
    return true;
}

void DebugModeSetting::set(bool enabled)
{
    const int value = enabled ? 1 : 0;
    const QString text = setResultRemark(SettingsObject::set(value));
    if (!text.isNull())
        LOGE << QStringLiteral("Failed to set %1 to %2: %3").arg(getName()).arg(value).arg(text);
}

const char* const KeyClicksMiscSetting::c_Attribute = quellmar::c_KeyClickAttribute;

KeyClicksMiscSetting::KeyClicksMiscSetting(SettingsObjectJsonInitializer* initializer, int category)
    : SettingsObject(initializer, category)
{
}

bool KeyClicksMiscSetting::elaborateSet(int value)
{
    // The driver refuses anything but 0 and 1 in the write itself, so the
    // write's result is the answer, not the open's.
    const quellmar::AttributeResult result = quellmar::writeAttribute(c_Attribute, std::to_string(value));
    return result.ok();
}

const QString MenuTimeoutMiscSetting::Identifier = SettingName::MenuTimeout.toString();

MenuTimeoutMiscSetting::MenuTimeoutMiscSetting(SettingsObjectJsonInitializer* initializer, int category)
    : SettingsObject(initializer, category)
{
}

bool MenuTimeoutMiscSetting::elaborateSet(int index)
{
    if (!hasOptions() || getOptions().isEmpty()) {
        LOGE << "Something went totally wrong, the MenuTimeout has no options!";
        return false;
    }
    const QVariant option = getOption(index);
    if (option.isNull()) {
        LOGE << "There is no options for index " << index;
        return false;
    }
    bool ok = false;
    option.toInt(&ok);
    if (!ok) {
        LOGE << QStringLiteral("Cannot convert %1 to int").arg(option.toString());
        return false;
    }
    return true;
}

QStringList MenuTimeoutMiscSetting::getOptionsAsStringList()
{
    return replaceZeroOption(SettingsObject::getOptionsAsStringList(), getUnit(), QStringLiteral("Off"));
}

QString MenuTimeoutMiscSetting::toString()
{
    bool ok = false;
    const int seconds = getCurrentOption().toInt(&ok);
    if (ok && seconds == 0)
        return QStringLiteral("Off");
    return SettingsObject::toString();
}

RecordingLengthMiscSetting::RecordingLengthMiscSetting(SettingsObjectJsonInitializer* initializer, Recording* recording,
                                                       bool (Recording::*member)(int), int category)
    : ControlSetting<Recording>(initializer, category, BOOL_INT, recording)
{
    if (!recording)
        LOGE << getName() << ": controllable object is a nullptr!";
    m_BoolInt = member;
}

bool RecordingLengthMiscSetting::elaborateSet(int index)
{
    // An entry (or a probe file) may leave the list empty: never index it.
    if (!hasOptions() || getOptions().isEmpty()) {
        LOGE << "Something went totally wrong, the RecordLength has no options!";
        return false;
    }
    const QVariant option = getOption(index);
    if (option.isNull()) {
        LOGE << "There is no options for index " << index;
        return false;
    }
    return ControlSetting<Recording>::elaborateSet(option.toInt());
}

QStringList RecordingLengthMiscSetting::getOptionsAsStringList()
{
    return replaceZeroOption(SettingsObject::getOptionsAsStringList(), getUnit(), QStringLiteral("Start/Stop"));
}

SystemSoundsMiscSetting::SystemSoundsMiscSetting(SettingsObjectJsonInitializer* initializer, int category)
    : SettingsObject(initializer, category)
{
}

bool SystemSoundsMiscSetting::elaborateSet(int value)
{
    return SystemSound::Instance()->setEnabled(value);
}

TimeFormatMiscSetting::TimeFormatMiscSetting(SettingsObjectJsonInitializer* initializer, int category,
                                             CatalogueHost* host)
    : SettingsObject(initializer, category)
    , m_Host(host)
{
}

SettingsObject::SetResult TimeFormatMiscSetting::set(const QVariant& value)
{
    if (hasOptions() && value.userType() != QMetaType::QString) {
        bool number = false;
        const int index = value.toInt(&number);
        if (number)
            return set(index);
    }
    return SettingsObject::set(value);
}

bool TimeFormatMiscSetting::elaborateSet(int value)
{
    if (m_Host)
        m_Host->setFormat24h(value != 0);
    return true;
}
