/*
 * Two pages built on SettingsBaseDialog: a set of video sliders with an extra row for debug mode,
 * and a single-field page for the patient ID that works with its editor's keyboard. Both add their
 * rows first and call finalize() last.
 */
#include "pages/VideoOptionsDialog.h"

#include "input/BaseKeyboard.h"
#include "input/SettingsEditors.h"

VideoOptionsDialog::VideoOptionsDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent)
    : SettingsBaseDialog(title, type, parent, true, nullptr)
{
    addSettingSlider(QStringLiteral("GoggleBrightness"), QStringLiteral("Goggle Brightness"), QString());
    addSettingSlider(QStringLiteral("LCDBrightness"), QStringLiteral("LCD Brightness"), QString());
    addSettingSlider(QStringLiteral("ChromaBlue"), QStringLiteral("Chroma Blue"), QString());
    addSettingSlider(QStringLiteral("ChromaRed"), QStringLiteral("Chroma Red"), QString());
    // Called from this constructor's body, where virtual calls already reach the override below;
    // during the base constructor they would still reach the empty one.
    addDebugSettings();
    finalize();
}

void VideoOptionsDialog::createDebugModeSettings()
{
    // The editor can be null, so the size policy is set only on a real one.
    if (SettingsComboBox* conversion =
            addSettingComboBox(QStringLiteral("NV12ColorConversion"), QStringLiteral("NV12 Config")))
        conversion->setSizeAdjustPolicy(QComboBox::AdjustToContents);
}

RfidTagSettingDialog::RfidTagSettingDialog(QWidget* parent)
    : SettingsBaseDialog(QStringLiteral("Patient ID Setting"), BaseDialog::BottomLeft, parent, true, nullptr)
{
    if (SettingsLineEdit* edit = addSettingLineEdit(QStringLiteral("BluetoothTag"), QStringLiteral("Patient ID"),
                                                    QStringLiteral("tagLineEdit")))
        m_keyboard = edit->getKeyboard();
    finalize();
}

void RfidTagSettingDialog::showEvent(QShowEvent* event)
{
    adjustSize();
    setFocus(Qt::OtherFocusReason);
    // Finishing the entry on the keyboard also closes this page.
    if (m_keyboard) {
        m_keyboard->show();
        connect(m_keyboard, &BaseKeyboard::finishedEditing, this, [this]() { close(); });
    }
    QDialog::showEvent(event);
}
