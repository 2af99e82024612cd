// The device variants' own settings pages: the keyboard page (the Lite's
// key flips and triangle key, the Pro's three programmable keys) in the
// settings menu, and the advanced page (information bars, icon sizes, the
// Pro's pointer time-out) at the end of the development menu. Each edits
// its variant's catalogue settings by name; a setting the registry does not
// hold leaves its row out.
#pragma once

#include "pages/SettingsBaseDialog.h"

#include <initializer_list>

class VariantSettingsPage : public SettingsBaseDialog {
    Q_OBJECT

public:
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::BottomLeft;

protected:
    struct Row {
        const char* name;
        const char* label;
        bool options; // a combo box of the setting's options; else a slider
    };

    // Builds the page from rows, then finalizes it.
    VariantSettingsPage(const QString& title, BaseDialog::DialogType type, QWidget* parent,
                        std::initializer_list<Row> rows);
};

class QyrLiteKeyboardSettingsDialog : public VariantSettingsPage {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "Keyboard Settings";
    QyrLiteKeyboardSettingsDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent);
};

class QyrLiteAdvancedSettingsDialog : public VariantSettingsPage {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "QYR Lite Settings";
    QyrLiteAdvancedSettingsDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent);
};

class QyrProKeyboardSettingsDialog : public VariantSettingsPage {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "Keyboard Settings";
    QyrProKeyboardSettingsDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent);
};

class QyrProAdvancedSettingsDialog : public VariantSettingsPage {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "QYR Pro Settings";
    QyrProAdvancedSettingsDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent);
};
