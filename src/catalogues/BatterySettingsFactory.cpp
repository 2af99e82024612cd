/*
 * Registers the battery settings against the setters of one Battery and later checks that the
 * chosen values fit together. initFactory() only makes the names known; createDependencies()
 * relies on the values being read, fetches the chosen criteria with get() and looks for the
 * settings they call for. Problems go through report(), and the checks change no setting.
 */
#include "catalogues/BatterySettingsFactory.h"

#include "core/Quellmar.h"
#include "monitoring/Battery.h"

BatterySettingsFactory::BatterySettingsFactory(Battery* battery)
    : SettingsFactory(SettingsObject::TRACKED_BY_NONE, SettingsObject::META_NEVER, Quellmar::NormalSetting)
    , m_Battery(battery)
{
}

// Fills in the types and m_Battery for the base class template of the same name, which this
// overload hides; the qualified call is what keeps it from calling itself. location is passed on
// so that the base receives the caller's value and not a default of its own.
void BatterySettingsFactory::registerControlSetting(const QString& name, bool (Battery::*member)(int), bool optional,
                                                    const JsonSourceLocation& location)
{
    SettingsFactory::registerControlSetting<Battery, bool, int>(name, m_Battery, member, optional, -1, location);
}

void BatterySettingsFactory::registerStringControlSetting(const QString& name, bool (Battery::*member)(QString),
                                                          bool optional, const JsonSourceLocation& location)
{
    SettingsFactory::registerStringControlSetting<Battery>(name, m_Battery, member, optional, -1, location);
}

void BatterySettingsFactory::initFactory()
{
    // The one setting here that is registered as not optional.
    registerEnumSetting<Battery::ShutdownCriteria>(QStringLiteral("ShutdownCriterion"), &Battery::setShutdownCriterion,
                                                   false);
    registerControlSetting(QStringLiteral("ShutdownThreshold"), &Battery::setShutdownThreshold, true);

    // checkStage() builds these names again from "1st" or "2nd" plus a fixed ending, so a name
    // changed here must be changed there as well.
    registerEnumSetting<Battery::BatteryWarnCriteria>(QStringLiteral("1stWarningCriterion"),
                                                      &Battery::setLowWarn1stCriterion, true);
    registerControlSetting(QStringLiteral("1stWarnCapacityThreshold"), &Battery::setLowWarn1stCapacity, true);
    registerControlSetting(QStringLiteral("1stWarnCapacityHysteresis"), &Battery::setLowWarn1stCapacityHysteresis,
                           true);
    registerControlSetting(QStringLiteral("1stWarnRemainingThreshold"), &Battery::setLowWarn1stRemaining, true);
    registerControlSetting(QStringLiteral("1stWarnRemainingHysteresis"), &Battery::setLowWarn1stRemainingHysteresis,
                           true);
    registerStringControlSetting(QStringLiteral("1stWarnMessage"), &Battery::setLowWarn1stMessage, true);

    registerEnumSetting<Battery::BatteryWarnCriteria>(QStringLiteral("2ndWarningCriterion"),
                                                      &Battery::setLowWarn2ndCriterion, true);
    registerControlSetting(QStringLiteral("2ndWarnCapacityThreshold"), &Battery::setLowWarn2ndCapacity, true);
    registerControlSetting(QStringLiteral("2ndWarnCapacityHysteresis"), &Battery::setLowWarn2ndCapacityHysteresis,
                           true);
    registerControlSetting(QStringLiteral("2ndWarnRemainingThreshold"), &Battery::setLowWarn2ndRemaining, true);
    registerControlSetting(QStringLiteral("2ndWarnRemainingHysteresis"), &Battery::setLowWarn2ndRemainingHysteresis,
                           true);
    registerStringControlSetting(QStringLiteral("2ndWarnMessage"), &Battery::setLowWarn2ndMessage, true);

    registerControlSetting(QStringLiteral("DebugLog"), &Battery::enableDebugLog, true);
}

// plog may be null; the message then goes to the log, without its location.
void BatterySettingsFactory::report(JsonPlog* plog, const QString& message, const JsonSourceLocation& location)
{
    if (plog)
        plog->pushError(message, false, location);
    else
        LOGE << message;
}

void BatterySettingsFactory::createDependencies(JsonPlog* plog)
{
    Settings* settings = getSettings();
    Battery::ShutdownCriteria criterion = Battery::BatLow;
    QString key;
    // BatLow needs no threshold, while the other criteria do. The test of criterion counts only
    // after get() has succeeded, so the starting value never decides anything.
    if (get(SettingName::ShutdownCriterion.toString(), criterion, key) && criterion != Battery::BatLow &&
        (!settings || !settings->contains(SettingName::ShutdownThreshold))) {
        report(plog,
               QStringLiteral("Missing 'ShutdownThreshold' which is required for 'ShutdownCriterion' = '%1'").arg(key));
    }
    checkStage(QStringLiteral("1st"), plog);
    checkStage(QStringLiteral("2nd"), plog);
}

// Checks one warning stage, with prefix "1st" or "2nd": both settings of the chosen criterion must
// exist, and their values must be in order.
void BatterySettingsFactory::checkStage(const QString& prefix, JsonPlog* plog)
{
    const QString criterionName = QStringLiteral("%1WarningCriterion").arg(prefix);
    Battery::BatteryWarnCriteria criterion = Battery::TimeRemaining;
    QString key;
    // A stage without a usable criterion is passed over, even if its thresholds are set.
    if (!get(criterionName, criterion, key))
        return;

    // Only the pair that belongs to the criterion is looked at. Prefix "2nd" with Capacity gives
    // "2ndWarnCapacityThreshold" and "2ndWarnCapacityHysteresis"; the Remaining pair may then be
    // missing.
    QStringList pair;
    switch (criterion) {
    case Battery::TimeRemaining:
        pair << QStringLiteral("%1WarnRemainingThreshold").arg(prefix)
             << QStringLiteral("%1WarnRemainingHysteresis").arg(prefix);
        break;
    case Battery::Capacity:
        pair << QStringLiteral("%1WarnCapacityThreshold").arg(prefix)
             << QStringLiteral("%1WarnCapacityHysteresis").arg(prefix);
        break;
    default:
        LOGE << QStringLiteral("Unsupported option '%1' for '%2'").arg(key, criterionName);
        return;
    }

    Settings* settings = getSettings();
    bool haveThreshold = false;
    bool haveHysteresis = false;
    int threshold = 0;
    int hysteresis = 0;
    QString thresholdName;
    QString hysteresisName;
    for (const QString& name : pair) {
        SettingsObject* setting = settings && settings->contains(name) ? settings->getSetting(name) : nullptr;
        if (!setting) {
            report(plog,
                   QStringLiteral("Missing '%1' which is required for '%2' = '%3'").arg(name, criterionName, key));
            // Goes on to the second name, so that two missing settings are both reported in one
            // pass.
            continue;
        }
        // The ending tells the two apart, which works because each pair holds one name ending in
        // "Threshold" and one in "Hysteresis".
        if (name.endsWith(QLatin1String("Threshold"))) {
            haveThreshold = true;
            threshold = setting->get();
            thresholdName = name;
        } else {
            haveHysteresis = true;
            hysteresis = setting->get();
            hysteresisName = name;
        }
    }
    // The hysteresis is a level of its own, not a distance from the threshold. Threshold 20 with
    // hysteresis 15 is reported, 20 with 20 or 25 passes. Both flags are needed, since a missing
    // value would otherwise be compared as 0.
    if (haveThreshold && haveHysteresis && threshold > hysteresis) {
        report(plog,
               QStringLiteral("%1 = %2 needs to be greater than %3 = %4")
                   .arg(hysteresisName)
                   .arg(hysteresis)
                   .arg(thresholdName)
                   .arg(threshold));
    }
}
