// Two small settings pages: the video options of the settings menu (the
// goggle and display brightness, the image's chroma and, in debug mode,
// the NV12 colour conversion) and the patient-ID page that the tag key
// opens, whose keyboard is up as soon as the page shows.
#pragma once

#include "pages/SettingsBaseDialog.h"

class BaseKeyboard;

class VideoOptionsDialog : public SettingsBaseDialog {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "Video Options";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::BottomLeft;
    VideoOptionsDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent);
    VideoOptionsDialog(const QString& title, QWidget* parent);
    explicit VideoOptionsDialog(QWidget* parent);

protected:
    void createDebugModeSettings() override;
};

class RfidTagSettingDialog : public SettingsBaseDialog {
    Q_OBJECT

public:
    explicit RfidTagSettingDialog(QWidget* parent);

    BaseKeyboard* keyboard() const { return m_keyboard; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    BaseKeyboard* m_keyboard = nullptr;
};
