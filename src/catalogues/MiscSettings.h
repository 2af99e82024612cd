// The setting classes of the miscellaneous catalogue that apply themselves:
// debug mode, key clicks, menu time-out, recording length, system sounds and
// time format. Each is built from its catalogue entry and category.
#pragma once

#include "settings/ControlSetting.h"
#include "settings/SettingsObject.h"

class CatalogueHost;
class Recording;

class DebugModeSetting : public SettingsObject {
    Q_OBJECT

public:
    DebugModeSetting(SettingsObjectJsonInitializer* initializer, int category);
    bool elaborateSet(int value) override;

    using SettingsObject::set;

public slots:
    // The service menu's checkable "Debug Mode" entry; a refusal is logged.
    void set(bool enabled);
};

// Writes the key-click enable of the key-switch controller.
class KeyClicksMiscSetting : public SettingsObject {
    Q_OBJECT

public:
    static const char* const c_Attribute; // quellmar::c_KeyClickAttribute

    KeyClicksMiscSetting(SettingsObjectJsonInitializer* initializer, int category);
    bool elaborateSet(int value) override;
};

// Seconds after which the menu mode returns by itself; the option 0 is "Off".
class MenuTimeoutMiscSetting : public SettingsObject {
    Q_OBJECT

public:
    static const QString Identifier; // "MenuTimeout"

    MenuTimeoutMiscSetting(SettingsObjectJsonInitializer* initializer, int category);
    bool elaborateSet(int index) override;
    QStringList getOptionsAsStringList() override;
    QString toString() override;
};

// The length of the next recordings in seconds; the option 0 ("Start/Stop")
// records until stopped.
class RecordingLengthMiscSetting : public ControlSetting<Recording> {
public:
    RecordingLengthMiscSetting(SettingsObjectJsonInitializer* initializer, Recording* recording,
                               bool (Recording::*member)(int), int category);
    bool elaborateSet(int index) override;
    QStringList getOptionsAsStringList() override;
};

// Switches the system sounds: off, only forced beeps play.
class SystemSoundsMiscSetting : public SettingsObject {
    Q_OBJECT

public:
    SystemSoundsMiscSetting(SettingsObjectJsonInitializer* initializer, int category);
    bool elaborateSet(int value) override;
};

// 24-hour (non-zero) or 12-hour clock of the top information bar.
class TimeFormatMiscSetting : public SettingsObject {
    Q_OBJECT

public:
    TimeFormatMiscSetting(SettingsObjectJsonInitializer* initializer, int category, CatalogueHost* host);
    using SettingsObject::set;
    // "12h" or "24h"; a number, as files written before the options hold
    // it, is the option's index (0 12-hour, 1 24-hour).
    SetResult set(const QVariant& value) override;
    bool elaborateSet(int value) override;

private:
    CatalogueHost* m_Host; // not owned; null: nothing to tell
};
