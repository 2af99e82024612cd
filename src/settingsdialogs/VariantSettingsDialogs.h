// The device variants' own settings pages: the advanced page (sizes and
// places of the icons over the image) at the end of the development menu,
// and the keyboard page (the Lite's key flips and triangle key, the Pro's
// three programmable keys) in the settings menu. Each edits its variant's
// catalogue settings by name; a setting the registry does not hold leaves
// its row out.
#pragma once

#include "pages/SettingsBaseDialog.h"

// A page that is only its rows, at the bottom left: Page says its title
// (c_Title) and adds its rows (addRows), between the page's naming and its
// finalize().
template <class Page>
class RowsSettingsDialog : public SettingsBaseDialog {
public:
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::BottomLeft;

    RowsSettingsDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent)
        : SettingsBaseDialog(title, type, parent, true, nullptr)
    {
        setObjectName(title);
        Page::addRows(this);
        finalize();
    }
    RowsSettingsDialog(const QString& title, QWidget* parent)
        : RowsSettingsDialog(title, Page::c_Type, parent)
    {
    }
    explicit RowsSettingsDialog(QWidget* parent)
        : RowsSettingsDialog(QString::fromUtf8(Page::c_Title), Page::c_Type, parent)
    {
    }
};

class QyrLiteKeyboardSettingsDialog : public RowsSettingsDialog<QyrLiteKeyboardSettingsDialog> {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "Keyboard Settings";
    using RowsSettingsDialog::RowsSettingsDialog;
    static void addRows(SettingsBaseDialog* page);
};

class QyrLiteAdvancedSettingsDialog : public RowsSettingsDialog<QyrLiteAdvancedSettingsDialog> {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "QYR Lite Settings";
    using RowsSettingsDialog::RowsSettingsDialog;
    static void addRows(SettingsBaseDialog* page);
};

class QyrProKeyboardSettingsDialog : public RowsSettingsDialog<QyrProKeyboardSettingsDialog> {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "Keyboard Settings";
    static constexpr int c_Width = 384;
    using RowsSettingsDialog::RowsSettingsDialog;
    static void addRows(SettingsBaseDialog* page);
};

class QyrProAdvancedSettingsDialog : public RowsSettingsDialog<QyrProAdvancedSettingsDialog> {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "QYR Pro Settings";
    using RowsSettingsDialog::RowsSettingsDialog;
    static void addRows(SettingsBaseDialog* page);
};
