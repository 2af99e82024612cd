#include "catalogues/BluetoothSettingsFactory.h"

#include "core/Quellmar.h"
#include "graphicsItems/BluetoothIconItem.h"

const QString BluetoothSettingsFactory::SettingsFile = QStringLiteral("bluetoothSettings.jsonc");

BluetoothSettingsFactory::BluetoothSettingsFactory(BluetoothIconItem* icon)
    : SettingsFactory(SettingsObject::TRACKED_BY_USER, SettingsObject::META_NEVER, Quellmar::InternalSysSetting)
    , m_Icon(icon)
{
}

void BluetoothSettingsFactory::initFactory()
{
    for (const char* name : {"BluetoothTag", "RelayUpstreamAddress", "RelayUpstreamName"})
        registerSetting<StringSettingsObject>(QString::fromLatin1(name), false, -1);

    BluetoothIconItem* icon = m_Icon;
    registerControlSetting<BluetoothIconItem, bool, int>(
        QStringLiteral("BluetoothIconX"), icon, &BluetoothIconItem::setPositionX, false, Quellmar::NormalSetting);
    registerControlSetting<BluetoothIconItem, bool, int>(
        QStringLiteral("BluetoothIconY"), icon, &BluetoothIconItem::setPositionY, false, Quellmar::NormalSetting);
    registerControlSetting<BluetoothIconItem, bool, int>(QStringLiteral("BluetoothIconScale"), icon,
                                                         &BluetoothIconItem::setScale, false, Quellmar::NormalSetting);
}
