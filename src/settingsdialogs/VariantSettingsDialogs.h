// The device variants' own settings pages: the advanced page (sizes and
// places of the icons over the image) at the end of the development menu,
// and the keyboard page (the Lite's key flips and triangle key, the Pro's
// three programmable keys) in the settings menu. Each edits its variant's
// catalogue settings by name; a setting the registry does not hold leaves
// its row out.
#pragma once

#include "pages/SettingsBaseDialog.h"

class QyrLiteKeyboardSettingsDialog : public SettingsBaseDialog {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "Keyboard Settings";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::BottomLeft;
    QyrLiteKeyboardSettingsDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent);
    QyrLiteKeyboardSettingsDialog(const QString& title, QWidget* parent);
    explicit QyrLiteKeyboardSettingsDialog(QWidget* parent);
};

class QyrLiteAdvancedSettingsDialog : public SettingsBaseDialog {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "QYR Lite Settings";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::BottomLeft;
    QyrLiteAdvancedSettingsDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent);
    QyrLiteAdvancedSettingsDialog(const QString& title, QWidget* parent);
    explicit QyrLiteAdvancedSettingsDialog(QWidget* parent);
};

class QyrProKeyboardSettingsDialog : public SettingsBaseDialog {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "Keyboard Settings";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::BottomLeft;
    static constexpr int c_Width = 384;
    QyrProKeyboardSettingsDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent);
    QyrProKeyboardSettingsDialog(const QString& title, QWidget* parent);
    explicit QyrProKeyboardSettingsDialog(QWidget* parent);
};

class QyrProAdvancedSettingsDialog : public SettingsBaseDialog {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "QYR Pro Settings";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::BottomLeft;
    QyrProAdvancedSettingsDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent);
    QyrProAdvancedSettingsDialog(const QString& title, QWidget* parent);
    explicit QyrProAdvancedSettingsDialog(QWidget* parent);
};
