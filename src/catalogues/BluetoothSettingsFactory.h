// The Bluetooth catalogue ("bluetoothSettings.jsonc"): the shared tag and
// relay texts, and the Bluetooth icon's place and scale.
#pragma once

#include "settings/SettingsFactory.h"

class BluetoothIconItem;

class BluetoothSettingsFactory : public SettingsFactory {
    Q_OBJECT

public:
    static const QString SettingsFile; // "bluetoothSettings.jsonc"

    // `icon` is the relay's status icon in the image area; null: its place
    // and scale stay unregistered.
    explicit BluetoothSettingsFactory(BluetoothIconItem* icon);
    void initFactory() override;

private:
    BluetoothIconItem* m_Icon; // not owned
};
