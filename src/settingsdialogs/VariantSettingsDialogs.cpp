#include "settingsdialogs/VariantSettingsDialogs.h"

#include <QGroupBox>

#include <initializer_list>
#include <utility>

namespace {

using Row = std::pair<const char*, const char*>; // setting name, row label

// The icons both variants place, before and after their own.
const Row c_IconRows[] = {{"LogoScale", "Company Logo"},
                          {"StateIconScale", "State Icon"},
                          {"IdleIconScale", "Standby Icon"},
                          {"BatteryIconScale", "Battery Icon"},
                          {"TagIdScale", "Tag ID Size"}};
const Row c_BluetoothRows[] = {{"BluetoothIconX", "Bluetooth Icon X"},
                               {"BluetoothIconY", "Bluetooth Icon Y"},
                               {"BluetoothIconScale", "Bluetooth Icon Scale"}};

template <class Rows>
void addSliders(SettingsBaseDialog* page, const Rows& rows)
{
    for (const Row& row : rows)
        page->addSettingSlider(QString::fromLatin1(row.first), QString::fromLatin1(row.second));
}

// The icon sliders of an advanced page in their own group, one page row:
// the shared icons, the variant's own, then the Bluetooth icon.
void addLogoGroup(SettingsBaseDialog* page, std::initializer_list<Row> ownRows)
{
    auto* group = new QGroupBox(QStringLiteral("Logo Scaling"), page);
    auto* form = new HidingFormLayout(nullptr);
    group->setLayout(form);
    page->setCurrentLayout(form);
    addSliders(page, c_IconRows);
    addSliders(page, ownRows);
    addSliders(page, c_BluetoothRows);
    page->setCurrentLayout(nullptr);
    page->addToLayout(group, QString());
}

} // namespace

void QyrLiteKeyboardSettingsDialog::addRows(SettingsBaseDialog* page)
{
    addSliders(page,
               std::initializer_list<Row>{{"KeyFlipRightLeft", "Flip Left/Right"}, {"KeyFlipUpDown", "Flip Up/Down"}});
    page->addSettingComboBox(QStringLiteral("TriangleKeyMap"), QStringLiteral("Triangle Key"));
}

void QyrLiteAdvancedSettingsDialog::addRows(SettingsBaseDialog* page)
{
    addLogoGroup(page, {{"TagIdDistance", "Tag ID Distance"}, {"KeyLockIconScale", "Key Lock Icon"}});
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
    addLogoGroup(page, {});
    page->addSettingSlider(QStringLiteral("TagIdDistance"), QStringLiteral("Tag ID Distance"));
}
