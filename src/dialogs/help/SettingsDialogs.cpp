#include "help/SettingsDialogs.h"

#include "widgets/InfoBars.h"
#include "widgets/KitServices.h"

namespace {

// The settings dialogs open over the content area, Back on the last soft
// key, as the menu's other pages do.
constexpr BaseDialog::DialogType c_Type = BaseDialog::ButtonBarArea;

} // namespace

ClockSettingsDialog::ClockSettingsDialog(QWidget* parent)
    : ClockSettingsDialog(QStringLiteral("Clock Settings"), c_Type, parent, true)
{
}

ClockSettingsDialog::ClockSettingsDialog(const QString& title, QWidget* parent)
    : ClockSettingsDialog(title, c_Type, parent, true)
{
}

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

AudioOptionsDialog::AudioOptionsDialog(QWidget* parent)
    : AudioOptionsDialog(QStringLiteral("Audio Options"), c_Type, parent)
{
}

AudioOptionsDialog::AudioOptionsDialog(const QString& title, QWidget* parent)
    : AudioOptionsDialog(title, c_Type, parent)
{
}

AudioOptionsDialog::AudioOptionsDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent)
    : BaseDialog(title, type, parent)
{
    setObjectName(QStringLiteral("AudioOptionsDialog"));
}

MiscOptionsDialog::MiscOptionsDialog(QWidget* parent)
    : MiscOptionsDialog(QStringLiteral("Miscellaneous"), c_Type, parent)
{
}

MiscOptionsDialog::MiscOptionsDialog(const QString& title, QWidget* parent)
    : MiscOptionsDialog(title, c_Type, parent)
{
}

MiscOptionsDialog::MiscOptionsDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent)
    : BaseDialog(title, type, parent)
{
    setObjectName(QStringLiteral("MiscOptionsDialog"));
}

GainSettingsDialog::GainSettingsDialog(QWidget* parent)
    : GainSettingsDialog(QStringLiteral("Gain Settings"), c_Type, parent)
{
}

GainSettingsDialog::GainSettingsDialog(const QString& title, QWidget* parent)
    : GainSettingsDialog(title, c_Type, parent)
{
}

GainSettingsDialog::GainSettingsDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent)
    : BaseDialog(title, type, parent)
{
    setObjectName(QStringLiteral("GainSettingsDialog"));
}
