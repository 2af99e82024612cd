// The page of everything without a page of its own: clinic name, depth
// grid, caliper units and quick measure, time-outs, recording length and
// reserve, the Save key's action, the information bars, the shutdown after
// an upload and, in debug mode, a few engineering options.
#pragma once

#include "pages/SettingsBaseDialog.h"

class MiscOptionsDialog : public SettingsBaseDialog {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "Miscellaneous";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::BottomLeft;

    MiscOptionsDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent);
    MiscOptionsDialog(const QString& title, QWidget* parent);
    explicit MiscOptionsDialog(QWidget* parent);

    void createDebugModeSettings() override;
};
