#include "settingsdialogs/VariantSettingsDialogs.h"

#include "settings/Settings.h"

VariantSettingsPage::VariantSettingsPage(const QString& title, BaseDialog::DialogType type, QWidget* parent,
                                         std::initializer_list<Row> rows)
    : SettingsBaseDialog(title, type, parent, true, nullptr)
{
    Settings* settings = Settings::Instance();
    for (const Row& row : rows) {
        const QString name = QString::fromLatin1(row.name);
        if (!settings || !settings->contains(name))
            continue;
        if (row.options)
            addSettingComboBox(name, QString::fromLatin1(row.label));
        else
            addSettingSlider(name, QString::fromLatin1(row.label));
    }
    finalize();
}

QyrLiteKeyboardSettingsDialog::QyrLiteKeyboardSettingsDialog(const QString& title, BaseDialog::DialogType type,
                                                             QWidget* parent)
    : VariantSettingsPage(title, type, parent,
                          {{"KeyFlipRightLeft", "Flip Left/Right", false},
                           {"KeyFlipUpDown", "Flip Up/Down", false},
                           {"TriangleKeyMap", "Triangle Key", true}})
{
}

QyrLiteAdvancedSettingsDialog::QyrLiteAdvancedSettingsDialog(const QString& title, BaseDialog::DialogType type,
                                                             QWidget* parent)
    : VariantSettingsPage(title, type, parent,
                          {{"TopInfo", "Top Info", false},
                           {"SideInfo", "Side Info", false},
                           {"LogoScale", "Logo Scale", false},
                           {"StateIconScale", "State Icon Scale", false},
                           {"IdleIconScale", "Idle Icon Scale", false},
                           {"BatteryIconScale", "Battery Icon Scale", false},
                           {"KeyLockIconScale", "Key Lock Icon Scale", false}})
{
}

QyrProKeyboardSettingsDialog::QyrProKeyboardSettingsDialog(const QString& title, BaseDialog::DialogType type,
                                                           QWidget* parent)
    : VariantSettingsPage(title, type, parent,
                          {{"TriangleUpKeyMap", "Triangle Up Key", true},
                           {"TriangleDnKeyMap", "Triangle Down Key", true},
                           {"OblongKeyMap", "Oblong Key", true}})
{
}

QyrProAdvancedSettingsDialog::QyrProAdvancedSettingsDialog(const QString& title, BaseDialog::DialogType type,
                                                           QWidget* parent)
    : VariantSettingsPage(title, type, parent,
                          {{"TopInfo", "Top Info", false},
                           {"SideInfo", "Side Info", false},
                           {"LogoScale", "Logo Scale", false},
                           {"StateIconScale", "State Icon Scale", false},
                           {"IdleIconScale", "Idle Icon Scale", false},
                           {"BatteryIconScale", "Battery Icon Scale", false},
                           {"CursorTimeout", "Cursor Timeout", true}})
{
}
