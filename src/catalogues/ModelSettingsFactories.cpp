/*
 * Binds the setting names of the two device variants to setters of their model objects. Each
 * initFactory() goes through the wrappers of the ModelSettingsFactory base, which add the model
 * pointer and pass everything on to SettingsFactory. The wrapper chosen follows from the setter's
 * signature: bool(int) for control settings, bool(Quellmar::ProgKeyFunc) for keys and void(const
 * int&) for the simple option.
 */
#include "catalogues/ModelSettingsFactories.h"

const QString ModelSettingsFactoryQyrLite::SettingsFile = QStringLiteral("modelSettingsQyrLite.jsonc");
const QString ModelSettingsFactoryQyrPro::SettingsFile = QStringLiteral("modelSettingsQyrPro.jsonc");

ModelSettingsFactoryQyrLite::ModelSettingsFactoryQyrLite(QyrLiteModel* model)
    : ModelSettingsFactory<QyrLiteModel>(model)
{
}

ModelSettingsFactoryQyrLite::~ModelSettingsFactoryQyrLite() = default;

void ModelSettingsFactoryQyrLite::initFactory()
{
    // The two flips are registered for the Lite alone. The closing false is the wrapper's
    // `optional` argument.
    registerControlSetting(QStringLiteral("KeyFlipRightLeft"), &QyrLiteModel::setLeftRightFlipped, false);
    registerControlSetting(QStringLiteral("KeyFlipUpDown"), &QyrLiteModel::setUpDownFlipped, false);
    registerControlSetting(QStringLiteral("TopInfo"), &QyrLiteModel::setTopInfoVisible, false);
    registerControlSetting(QStringLiteral("SideInfo"), &QyrLiteModel::setSideInfoVisible, false);
    registerControlSetting(QStringLiteral("LogoScale"), &QyrLiteModel::setCompanyIconScale, false);
    registerControlSetting(QStringLiteral("StateIconScale"), &QyrLiteModel::setStateIconScale, false);
    registerControlSetting(QStringLiteral("IdleIconScale"), &QyrLiteModel::setIdleIconScale, false);
    registerControlSetting(QStringLiteral("BatteryIconScale"), &QyrLiteModel::setBatteryIconScale, false);
    registerControlSetting(QStringLiteral("KeyLockIconScale"), &QyrLiteModel::setKeyLockIconScale, false);
    // One triangle key here, where the Pro has an up and a down key under names of their own.
    registerProgKeySetting(QStringLiteral("TriangleKeyMap"), &QyrLiteModel::setTriKeyAction);
}

ModelSettingsFactoryQyrPro::ModelSettingsFactoryQyrPro(QyrProModel* model)
    : ModelSettingsFactory<QyrProModel>(model)
{
}

ModelSettingsFactoryQyrPro::~ModelSettingsFactoryQyrPro() = default;

void ModelSettingsFactoryQyrPro::initFactory()
{
    registerControlSetting(QStringLiteral("TopInfo"), &QyrProModel::setTopInfoVisible, false);
    registerControlSetting(QStringLiteral("SideInfo"), &QyrProModel::setSideInfoVisible, false);
    registerControlSetting(QStringLiteral("LogoScale"), &QyrProModel::setCompanyIconScale, false);
    registerControlSetting(QStringLiteral("StateIconScale"), &QyrProModel::setStateIconScale, false);
    registerControlSetting(QStringLiteral("IdleIconScale"), &QyrProModel::setIdleIconScale, false);
    registerControlSetting(QStringLiteral("BatteryIconScale"), &QyrProModel::setBatteryIconScale, false);
    // Each key is a setting of its own, but all three rebuild their options from the same
    // getSupportedProgKeyFuncs() of the model.
    registerProgKeySetting(QStringLiteral("TriangleUpKeyMap"), &QyrProModel::setTriUpKeyAction);
    registerProgKeySetting(QStringLiteral("TriangleDnKeyMap"), &QyrProModel::setTriDnKeyAction);
    registerProgKeySetting(QStringLiteral("OblongKeyMap"), &QyrProModel::setOblongKeyAction);
    // This setter returns void, so unlike the bool setters above it cannot report that a value was
    // refused.
    registerSimpleOptionControlSetting<int>(QStringLiteral("CursorTimeout"), &QyrProModel::setCursorTimeout);
}
