// Small setting kinds: an on/off setting made in code, a setting that
// switches an object on or off through one of its slots, and a setting that
// applies its value through a plain function.
#pragma once

#include "settings/SettingsObject.h"

class SettingsObjectJsonInitializer;

class BoolSettingsObject : public SettingsObject {
    Q_OBJECT

public:
    // 0..1, step 1, wrapping on: stepping past either end toggles.
    BoolSettingsObject(const QString& name, bool defaultValue, int category, SettingsObject::TrackedByControl trackedBy,
                       SettingsObject::MetadataControl metadataControl);
    bool elaborateSet(int value) override;
};

class EnableCtrlSetting : public SettingsObject {
    Q_OBJECT

public:
    // `slot` as Qt's SLOT() macro makes it, a method taking one bool.
    EnableCtrlSetting(SettingsObjectJsonInitializer* initializer, const QObject* target, const char* slot,
                      Qt::ConnectionType type, int category);
    bool isConnected() const { return m_Connected; }
    bool elaborateSet(int value) override;

signals:
    void setEnable(bool enable);

private:
    bool m_Connected = false;
};

class GenericSetting : public SettingsObject {
    Q_OBJECT

public:
    using ApplyFunction = bool (*)(SettingsObject* setting, int value);

    // Without a function every set fails.
    GenericSetting(SettingsObjectJsonInitializer* initializer, ApplyFunction apply, int category);
    bool elaborateSet(int value) override;

private:
    ApplyFunction m_Apply = nullptr;
};
