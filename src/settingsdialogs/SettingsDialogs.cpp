#include "settingsdialogs/SettingsDialogs.h"

#include "widgets/InfoBars.h"
#include "widgets/KitServices.h"

ClockSettingsDialog::ClockSettingsDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent,
                                         bool showBack)
    : BaseDialog(title, type, parent, showBack)
{
    setObjectName(QStringLiteral("ClockSettingsDialog"));
}

void ClockSettingsDialog::applyDateTime()
{
    if (auto* top = qobject_cast<TopScanningInfo*>(KitServices::Instance()->topInfo()))
        top->updateDateTime();
}

AudioOptionsDialog::AudioOptionsDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent)
    : BaseDialog(title, type, parent)
{
    setObjectName(QStringLiteral("AudioOptionsDialog"));
}

MiscOptionsDialog::MiscOptionsDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent)
    : BaseDialog(title, type, parent)
{
    setObjectName(QStringLiteral("MiscOptionsDialog"));
}

GainSettingsDialog::GainSettingsDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent)
    : BaseDialog(title, type, parent)
{
    setObjectName(QStringLiteral("GainSettingsDialog"));
}
