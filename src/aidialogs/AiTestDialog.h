// The engineers' AI panel: sliders for the overlay's place, its value mode,
// the statistics upload and the overlay's eight colour thresholds.
#pragma once

#include "pages/SettingsBaseDialog.h"

class AiTestDialog : public SettingsBaseDialog {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "AI Test";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::BottomLeft;
    AiTestDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent);
    AiTestDialog(const QString& title, QWidget* parent);
    explicit AiTestDialog(QWidget* parent);
};
