// The settings dialogs the settings menu opens: clock, audio, miscellaneous
// options and gain.
//
// Partial: each is a BaseDialog with its own title and kind (over the
// content area, Back on the last soft key, as the menu's other pages), which is what the menu relies on; their pages of
// settings come with the settings and help dialogs. The clock's applyDateTime only refreshes the top information bar's
// clock.
#pragma once

#include "dialogs/BaseDialog.h"

class ClockSettingsDialog : public BaseDialog {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "Clock Settings";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::ButtonBarArea;
    ClockSettingsDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent, bool showBack = true);

    // After the system date and time are set: the top bar's clock again.
    void applyDateTime();
};

class AudioOptionsDialog : public BaseDialog {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "Audio Options";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::ButtonBarArea;
    AudioOptionsDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent);
};

class MiscOptionsDialog : public BaseDialog {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "Miscellaneous";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::ButtonBarArea;
    MiscOptionsDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent);
};

class GainSettingsDialog : public BaseDialog {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "Gain Settings";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::ButtonBarArea;
    GainSettingsDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent);
};
