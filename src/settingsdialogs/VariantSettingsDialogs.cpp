#include "settingsdialogs/VariantSettingsDialogs.h"

#include <QGroupBox>

#include <initializer_list>
#include <utility>

namespace {

using Row = std::pair<const char*, const char*>; // setting name, row label

void addSliders(SettingsBaseDialog* page, std::initializer_list<Row> rows)
{
    for (const Row& row : rows)
        page->addSettingSlider(QString::fromLatin1(row.first), QString::fromLatin1(row.second));
}

// The icon sliders of an advanced page in their own group, one page row.
void addLogoGroup(SettingsBaseDialog* page, std::initializer_list<Row> rows)
{
    auto* group = new QGroupBox(QStringLiteral("Logo Scaling"), page);
    auto* form = new HidingFormLayout(nullptr);
    group->setLayout(form);
    page->setCurrentLayout(form);
    addSliders(page, rows);
    page->setCurrentLayout(nullptr);
    page->addToLayout(group, QString());
}

} // namespace

void QyrLiteKeyboardSettingsDialog::addRows(SettingsBaseDialog* page)
{
    addSliders(page, {{"KeyFlipRightLeft", "Flip Left/Right"}, {"KeyFlipUpDown", "Flip Up/Down"}});
    page->addSettingComboBox(QStringLiteral("TriangleKeyMap"), QStringLiteral("Triangle Key"));
}

void QyrLiteAdvancedSettingsDialog::addRows(SettingsBaseDialog* page)
{
    addLogoGroup(page,
                 {{"LogoScale", "Company Logo"},
                  {"StateIconScale", "State Icon"},
                  {"IdleIconScale", "Standby Icon"},
                  {"BatteryIconScale", "Battery Icon"},
                  {"TagIdScale", "Tag ID Size"},
                  {"TagIdDistance", "Tag ID Distance"},
                  {"KeyLockIconScale", "Key Lock Icon"},
                  {"BluetoothIconX", "Bluetooth Icon X"},
                  {"BluetoothIconY", "Bluetooth Icon Y"},
                  {"BluetoothIconScale", "Bluetooth Icon Scale"}});
}

void QyrProKeyboardSettingsDialog::addRows(SettingsBaseDialog* page)
{
    page->setFixedWidth(c_Width);
    page->addSettingComboBox(QStringLiteral("TriangleUpKeyMap"), QStringLiteral("Triangle Up Key"));
    page->addSettingComboBox(QStringLiteral("TriangleDnKeyMap"), QStringLiteral("Triangle Dn Key"));
    page->addSettingComboBox(QStringLiteral("OblongKeyMap"), QStringLiteral("Oblong Key"));
}

void QyrProAdvancedSettingsDialog::addRows(SettingsBaseDialog* page)
{
    addLogoGroup(page,
                 {{"LogoScale", "Company Logo"},
                  {"StateIconScale", "State Icon"},
                  {"IdleIconScale", "Standby Icon"},
                  {"BatteryIconScale", "Battery Icon"},
                  {"TagIdScale", "Tag ID Size"},
                  {"BluetoothIconX", "Bluetooth Icon X"},
                  {"BluetoothIconY", "Bluetooth Icon Y"},
                  {"BluetoothIconScale", "Bluetooth Icon Scale"}});
    addSliders(page, {{"TagIdDistance", "Tag ID Distance"}});
}
