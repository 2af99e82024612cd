// The sounds page: the click of each key press and the system sounds.
#pragma once

#include "pages/SettingsBaseDialog.h"

class AudioOptionsDialog : public SettingsBaseDialog {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "Audio Options";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::BottomLeft;

    AudioOptionsDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent);
    AudioOptionsDialog(const QString& title, QWidget* parent);
    explicit AudioOptionsDialog(QWidget* parent);
};
