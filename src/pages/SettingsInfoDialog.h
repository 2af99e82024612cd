// An engineering view of every setting of the registry in one read-only
// table, grouped and tinted by category. A snapshot: filled once.
#pragma once

#include "dialogs/BaseDialog.h"

#include <QColor>
#include <QMap>

class SettingsObject;

class SettingsInfoDialog : public BaseDialog {
    Q_OBJECT

public:
    struct CategoryDef {
        CategoryDef();
        CategoryDef(int r, QColor c)
            : rank(r)
            , colour(c)
        {
        }
        int rank;
        QColor colour; // invalid: no tint
    };

    static constexpr const char* c_Title = "Settings Info";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::ContentArea;
    SettingsInfoDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent = nullptr);
    SettingsInfoDialog(const QString& title, QWidget* parent);
    explicit SettingsInfoDialog(QWidget* parent = nullptr);

    static QMap<int, CategoryDef> categoryTable();
};
