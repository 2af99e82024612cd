// The battery catalogue ("batterySettings.jsonc"): the shutdown criterion
// and the two low-battery warning stages of the Battery. After the file is
// read, each chosen criterion must have the settings it needs, and no
// re-arm level may lie below its threshold.
#pragma once

#include "core/Log.h"
#include "settings/Settings.h"
#include "settings/SettingsFactory.h"

class Battery;

class BatterySettingsFactory : public SettingsFactory {
    Q_OBJECT

public:
    explicit BatterySettingsFactory(Battery* battery);

    void initFactory() override;
    void createDependencies(JsonPlog* plog) override;

    // The enumerator and key of an enum setting's current option; false,
    // and nothing changed, when it has none.
    template <typename E>
    bool get(QString name, E& value, QString& key)
    {
        Settings* settings = getSettings();
        if (!settings || !settings->contains(name))
            return false;
        SettingsObject* setting = settings->getSetting(name);
        if (!setting) {
            LOGE << "No setting named '" << name << "' found!";
            return false;
        }
        const QVariant current = setting->getCurrentOption();
        if (current.userType() != qMetaTypeId<EnumOption>()) {
            LOGE << name << " current option did not return a value EnumOption!";
            return false;
        }
        const EnumOption option = current.value<EnumOption>();
        if (!option.isValid()) {
            LOGE << name << " current option is an invalid EnumOption!";
            return false;
        }
        value = static_cast<E>(option.getValue());
        key = option.getKey();
        return true;
    }

private:
    void registerControlSetting(const QString& name, bool (Battery::*member)(int), bool optional,
                                const JsonSourceLocation& location = JsonSourceLocation::current());
    void registerStringControlSetting(const QString& name, bool (Battery::*member)(QString), bool optional,
                                      const JsonSourceLocation& location = JsonSourceLocation::current());
    template <typename E>
    void registerEnumSetting(const QString& name, bool (Battery::*member)(E), bool optional,
                             const QStringList& labels = QStringList(),
                             const JsonSourceLocation& location = JsonSourceLocation::current())
    {
        if (labels.isEmpty())
            SettingsFactory::registerEnumSetting<E, Battery>(name, m_Battery, member, optional, -1, location);
        else
            SettingsFactory::registerEnumSetting<E, Battery>(name, labels, m_Battery, member, optional, -1, location);
    }

    void checkStage(const QString& prefix, JsonPlog* plog);
    void report(JsonPlog* plog, const QString& message,
                const JsonSourceLocation& location = JsonSourceLocation::current());

    Battery* m_Battery; // not owned
};
