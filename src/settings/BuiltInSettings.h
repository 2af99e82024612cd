// The built-in settings of the catalogue subsystems that the registry makes
// in code: the welcome and AI-disclaimer flags, data-policy acceptance, the
// country and the time zone.
// The time zone is applied through the system's time-date service
// (systemd-timedated) on the system bus.
#pragma once

#include "settings/SettingsObject.h"
#include "settings/StringSettingsObject.h"

#include <QString>

// Flags that go from 1 (still to be shown) to 0 once.
class ShowWelcomeDialogSetting : public SettingsObject {
    Q_OBJECT

public:
    static const QString Identifier; // "ShowWelcomeDialog"
    ShowWelcomeDialogSetting();
    bool elaborateSet(int value) override;
};

class ShowKelbryDisclaimerSetting : public SettingsObject {
    Q_OBJECT

public:
    static const QString Identifier; // "ShowKelbryDisclaimer"
    ShowKelbryDisclaimerSetting();
    bool elaborateSet(int value) override;
};

class DataPolicySetting : public SettingsObject {
    Q_OBJECT

public:
    static const QString Identifier; // "DataPolicy"
    DataPolicySetting();
    bool elaborateSet(int value) override;
};

class CountrySetting : public SettingsObject {
    Q_OBJECT

public:
    static const QString Identifier; // "Country"
    CountrySetting();
    bool elaborateSet(int index) override;

private:
    explicit CountrySetting(const QVariantList& countries);
};

class TimeZoneSetting : public StringSettingsObject {
    Q_OBJECT

public:
    static const QString Identifier; // "TimeZone"
    // timedated answers at once; one that hangs must not hold the GUI thread
    // for D-Bus's default 25 s.
    static const int c_TimeDateTimeoutMs = 5000;
    TimeZoneSetting();
    bool elaborateSet(int index) override;
};
