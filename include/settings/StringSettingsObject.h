// Settings whose value is a text: the text is the single option of the
// option list, so the integer value is always 0 and every option-based text
// operation (getCurrentOption, toString, the trackers' persistence) yields
// the text.
#pragma once

#include "settings/SettingsObject.h"
#include "settings/SettingsObjectJsonInitializer.h"

// A free text (a path, a time-zone name, ...).
class StringSettingsObject : public SettingsObject {
    Q_OBJECT

public:
    StringSettingsObject(SettingsObjectJsonInitializer* initializer, int category);
    StringSettingsObject(const QString& name, const QString& value, int category,
                         SettingsObject::TrackedByControl trackedBy, SettingsObject::MetadataControl metaControl);

    using SettingsObject::set;
    // Any QVariant becomes the text; a refused set puts the old text back.
    SetResult set(const QVariant& text) override;
    // Only index 0 exists. Subclasses that apply the text call this first.
    bool elaborateSet(int index) override;
};

// A read-only information text (software version, build time stamp, ...):
// every set ends in SET_ERR_UNDEFINED, a reset keeps the text.
class VersionSetting : public SettingsObject {
    Q_OBJECT

public:
    VersionSetting(QString name, const QString& text);

    bool elaborateSet(int value) override;
    // A text known only after the registry was made (the probe scripts'
    // version, once they are deciphered): the one option and the reset
    // baseline, told with currentOptionChanged.
    void setText(const QString& text);
};

// A text-setting entry: a lone "default" becomes the one-element option list.
class StringSettingsObjectJsonInitializer : public SettingsObjectJsonInitializer {
    Q_OBJECT

public:
    StringSettingsObjectJsonInitializer() = default;

    using SettingsObjectJsonInitializer::parse;
    bool parse(QJsonValue entry, JsonPlog* plog) override;
};
