#include "settingsdialogs/AudioOptionsDialog.h"

AudioOptionsDialog::AudioOptionsDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent)
    : SettingsBaseDialog(title, type, parent, true, nullptr)
{
    setObjectName(title);
    addSettingSlider(QStringLiteral("KeyClicks"), QStringLiteral("Key Click"));
    addSettingSlider(QStringLiteral("SystemSounds"), QStringLiteral("System Sounds"));
    finalize();
}

AudioOptionsDialog::AudioOptionsDialog(const QString& title, QWidget* parent)
    : AudioOptionsDialog(title, c_Type, parent)
{
}

AudioOptionsDialog::AudioOptionsDialog(QWidget* parent)
    : AudioOptionsDialog(QString::fromUtf8(c_Title), c_Type, parent)
{
}
