#include "settings/BuiltInSettings.h"

#include "core/Log.h"
#include "core/Quellmar.h"
#include "settings/SettingName.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QLocale>
#include <QTimeZone>

#include <algorithm>

namespace {

// The country of every locale the locale library knows, each name once, in
// code-unit order. Locales come by the hundred and a country has many:
// the duplicates go in one pass over the names, not a search of the list
// for each.
QVariantList countryList()
{
    QStringList names;
    for (const QLocale& locale :
         QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyCountry))
        names << QLocale::countryToString(locale.country());
    names.removeDuplicates();
    std::sort(names.begin(), names.end());
    QVariantList options;
    for (const QString& name : names)
        options << QVariant(name);
    return options;
}

int indexOfUnitedStates(const QVariantList& options)
{
    const int index = options.indexOf(QVariant(QStringLiteral("United States")));
    return index < 0 ? 0 : index;
}

} // namespace

const QString ShowWelcomeDialogSetting::Identifier = SettingName::ShowWelcomeDialog.toString();
const QString ShowKelbryDisclaimerSetting::Identifier = SettingName::ShowKelbryDisclaimer.toString();
const QString DataPolicySetting::Identifier = SettingName::DataPolicy.toString();
const QString CountrySetting::Identifier = SettingName::Country.toString();
const QString TimeZoneSetting::Identifier = SettingName::TimeZone.toString();

ShowWelcomeDialogSetting::ShowWelcomeDialogSetting()
    : SettingsObject(Identifier, 1, 0, 1, 1, true, Quellmar::InternalSysSetting)
{
    setTrackedBy(TRACKED_BY_SYSTEM);
    setMetaControl(META_NEVER);
}

bool ShowWelcomeDialogSetting::elaborateSet(int value)
{
    return value == 0;
}

ShowKelbryDisclaimerSetting::ShowKelbryDisclaimerSetting()
    : SettingsObject(Identifier, 1, 0, 1, 1, true, Quellmar::InternalSysSetting)
{
    setTrackedBy(TRACKED_BY_SYSTEM);
    setMetaControl(META_NEVER);
}

bool ShowKelbryDisclaimerSetting::elaborateSet(int value)
{
    return value == 0;
}

DataPolicySetting::DataPolicySetting()
    : SettingsObject(Identifier, 0, 0, 1, 1, true, Quellmar::InternalSysSetting)
{
    setTrackedBy(TRACKED_BY_SYSTEM);
    setMetaControl(META_ALWAYS);
}

bool DataPolicySetting::elaborateSet(int value)
{
    return value == 0 || value == 1;
}

// The list is made once for the default, the range and the options alike.
CountrySetting::CountrySetting()
    : CountrySetting(countryList())
{
}

CountrySetting::CountrySetting(const QVariantList& countries)
    : SettingsObject(Identifier, indexOfUnitedStates(countries), 0, countries.size() - 1, 1, true, countries,
                     Quellmar::InternalSysSetting)
{
    setTrackedBy(TRACKED_BY_SYSTEM);
    setMetaControl(META_NEVER);
}

bool CountrySetting::elaborateSet(int index)
{
    return index >= 0 && index < m_Options.size();
}

TimeZoneSetting::TimeZoneSetting()
    : StringSettingsObject(Identifier, QString::fromUtf8(QTimeZone::systemTimeZoneId()), Quellmar::InternalSysSetting,
                           TRACKED_BY_SYSTEM, META_NEVER)
{
}

bool TimeZoneSetting::elaborateSet(int index)
{
    if (index != 0) {
        LOGE << "Invalid option index " << index << " required 0!";
        return false;
    }
    const QString zone = getOption(0).toString();
    // A plain method call: a QDBusInterface would first ask the service for
    // its introspection data, with D-Bus's default 25 s on a stalled one.
    // The call runs on the GUI thread: a service that does not answer costs
    // at most c_TimeDateTimeoutMs, then the zone counts as refused.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.timedate1"), QStringLiteral("/org/freedesktop/timedate1"),
        QStringLiteral("org.freedesktop.timedate1"), QStringLiteral("SetTimezone"));
    call << zone << false;
    const QDBusReply<void> reply = QDBusConnection::systemBus().call(call, QDBus::Block, c_TimeDateTimeoutMs);
    if (!reply.isValid()) {
        LOGE << "Failed to set time zone to '" << zone << "': " << reply.error().message();
        return false;
    }
    return true;
}
