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

QyrLiteKeyboardSettingsDialog::QyrLiteKeyboardSettingsDialog(const QString& title, BaseDialog::DialogType type,
                                                             QWidget* parent)
    : SettingsBaseDialog(title, type, parent, true, nullptr)
{
    setObjectName(title);
    addSettingSlider(QStringLiteral("KeyFlipRightLeft"), QStringLiteral("Flip Left/Right"));
    addSettingSlider(QStringLiteral("KeyFlipUpDown"), QStringLiteral("Flip Up/Down"));
    addSettingComboBox(QStringLiteral("TriangleKeyMap"), QStringLiteral("Triangle Key"));
    finalize();
}

QyrLiteKeyboardSettingsDialog::QyrLiteKeyboardSettingsDialog(const QString& title, QWidget* parent)
    : QyrLiteKeyboardSettingsDialog(title, c_Type, parent)
{
}

QyrLiteKeyboardSettingsDialog::QyrLiteKeyboardSettingsDialog(QWidget* parent)
    : QyrLiteKeyboardSettingsDialog(QString::fromUtf8(c_Title), c_Type, parent)
{
}

QyrLiteAdvancedSettingsDialog::QyrLiteAdvancedSettingsDialog(const QString& title, BaseDialog::DialogType type,
                                                             QWidget* parent)
    : SettingsBaseDialog(title, type, parent, true, nullptr)
{
    setObjectName(title);
    addLogoGroup(this,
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
    finalize();
}

QyrLiteAdvancedSettingsDialog::QyrLiteAdvancedSettingsDialog(const QString& title, QWidget* parent)
    : QyrLiteAdvancedSettingsDialog(title, c_Type, parent)
{
}

QyrLiteAdvancedSettingsDialog::QyrLiteAdvancedSettingsDialog(QWidget* parent)
    : QyrLiteAdvancedSettingsDialog(QString::fromUtf8(c_Title), c_Type, parent)
{
}

QyrProKeyboardSettingsDialog::QyrProKeyboardSettingsDialog(const QString& title, BaseDialog::DialogType type,
                                                           QWidget* parent)
    : SettingsBaseDialog(title, type, parent, true, nullptr)
{
    setObjectName(title);
    setFixedWidth(c_Width);
    addSettingComboBox(QStringLiteral("TriangleUpKeyMap"), QStringLiteral("Triangle Up Key"));
    addSettingComboBox(QStringLiteral("TriangleDnKeyMap"), QStringLiteral("Triangle Dn Key"));
    addSettingComboBox(QStringLiteral("OblongKeyMap"), QStringLiteral("Oblong Key"));
    finalize();
}

QyrProKeyboardSettingsDialog::QyrProKeyboardSettingsDialog(const QString& title, QWidget* parent)
    : QyrProKeyboardSettingsDialog(title, c_Type, parent)
{
}

QyrProKeyboardSettingsDialog::QyrProKeyboardSettingsDialog(QWidget* parent)
    : QyrProKeyboardSettingsDialog(QString::fromUtf8(c_Title), c_Type, parent)
{
}

QyrProAdvancedSettingsDialog::QyrProAdvancedSettingsDialog(const QString& title, BaseDialog::DialogType type,
                                                           QWidget* parent)
    : SettingsBaseDialog(title, type, parent, true, nullptr)
{
    setObjectName(title);
    addLogoGroup(this,
                 {{"LogoScale", "Company Logo"},
                  {"StateIconScale", "State Icon"},
                  {"IdleIconScale", "Standby Icon"},
                  {"BatteryIconScale", "Battery Icon"},
                  {"TagIdScale", "Tag ID Size"},
                  {"BluetoothIconX", "Bluetooth Icon X"},
                  {"BluetoothIconY", "Bluetooth Icon Y"},
                  {"BluetoothIconScale", "Bluetooth Icon Scale"}});
    addSettingSlider(QStringLiteral("TagIdDistance"), QStringLiteral("Tag ID Distance"));
    finalize();
}

QyrProAdvancedSettingsDialog::QyrProAdvancedSettingsDialog(const QString& title, QWidget* parent)
    : QyrProAdvancedSettingsDialog(title, c_Type, parent)
{
}

QyrProAdvancedSettingsDialog::QyrProAdvancedSettingsDialog(QWidget* parent)
    : QyrProAdvancedSettingsDialog(QString::fromUtf8(c_Title), c_Type, parent)
{
}
