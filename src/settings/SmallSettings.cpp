/*
 * Handles a new value in elaborateSet() in three ways: one class only checks it, one emits it as a
 * signal to a connected slot, and one hands it to a plain function. The returned bool tells
 * whether the value was accepted.
 */
#include "settings/SmallSettings.h"

#include "core/Log.h"
#include "settings/SettingsObjectJsonInitializer.h"

BoolSettingsObject::BoolSettingsObject(const QString& name, bool defaultValue, int category,
                                       SettingsObject::TrackedByControl trackedBy,
                                       SettingsObject::MetadataControl metadataControl)
    : SettingsObject(name, defaultValue ? 1 : 0, 0, 1, 1, true, category)
{
    setWrapEnabled(true);
    setTrackedBy(trackedBy);
    setMetaControl(metadataControl);
}

bool BoolSettingsObject::elaborateSet(int value)
{
    return value == 0 || value == 1;
}

EnableCtrlSetting::EnableCtrlSetting(SettingsObjectJsonInitializer* initializer, const QObject* target,
                                     const char* slot, Qt::ConnectionType type, int category)
    : SettingsObject(initializer, category)
{
    // target and slot are tested first, so connect() never receives a null; after a failure every
    // later elaborateSet() is refused.
    m_Connected = target && slot && connect(this, SIGNAL(setEnable(bool)), target, slot, type);
    if (!m_Connected) {
        LOGE << QStringLiteral("Failed to connect setting %1 to %2::%3")
                    .arg(getName(), target ? QString::fromLatin1(target->metaObject()->className()) : QString(),
                         QString::fromLatin1(slot ? slot : ""));
    }
}

bool EnableCtrlSetting::elaborateSet(int value)
{
    if (!m_Connected || (value != 0 && value != 1))
        return false;
    // True means the signal went out; with a queued connection the slot runs later.
    emit setEnable(value == 1);
    return true;
}

GenericSetting::GenericSetting(SettingsObjectJsonInitializer* initializer, ApplyFunction apply, int category)
    : SettingsObject(initializer, category)
    , m_Apply(apply)
{
}

bool GenericSetting::elaborateSet(int value)
{
    return m_Apply ? m_Apply(this, value) : false;
}
