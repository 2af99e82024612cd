// The settings dialogs the settings menu opens: clock, audio, miscellaneous
// options and gain.
//
// Partial: each is a BaseDialog with the menu's three constructors and its
// default title, which is what the menu relies on; their pages of settings
// come with the settings and help dialogs. The clock's applyDateTime only
// refreshes the top information bar's clock.
#pragma once

#include "dialogs/BaseDialog.h"

class ClockSettingsDialog : public BaseDialog {
    Q_OBJECT

public:
    explicit ClockSettingsDialog(QWidget* parent = nullptr);
    ClockSettingsDialog(const QString& title, QWidget* parent);
    ClockSettingsDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent, bool showBack = true);

    // After the system date and time are set: the top bar's clock again.
    void applyDateTime();
};

class AudioOptionsDialog : public BaseDialog {
    Q_OBJECT

public:
    explicit AudioOptionsDialog(QWidget* parent = nullptr);
    AudioOptionsDialog(const QString& title, QWidget* parent);
    AudioOptionsDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent);
};

class MiscOptionsDialog : public BaseDialog {
    Q_OBJECT

public:
    explicit MiscOptionsDialog(QWidget* parent = nullptr);
    MiscOptionsDialog(const QString& title, QWidget* parent);
    MiscOptionsDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent);
};

class GainSettingsDialog : public BaseDialog {
    Q_OBJECT

public:
    explicit GainSettingsDialog(QWidget* parent = nullptr);
    GainSettingsDialog(const QString& title, QWidget* parent);
    GainSettingsDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent);
};
