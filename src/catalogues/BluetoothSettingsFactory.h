// The Bluetooth catalogue ("bluetoothSettings.jsonc"): the shared tag and
// relay texts, and the Bluetooth icon's place and scale.
#pragma once

#include "settings/SettingsFactory.h"

class CatalogueHost;

class BluetoothSettingsFactory : public SettingsFactory {
    Q_OBJECT

public:
    static const QString SettingsFile; // "bluetoothSettings.jsonc"

    explicit BluetoothSettingsFactory(CatalogueHost* host);
    void initFactory() override;

private:
    CatalogueHost* m_Host; // not owned
};
