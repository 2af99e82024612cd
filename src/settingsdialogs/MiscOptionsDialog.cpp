#include "settingsdialogs/MiscOptionsDialog.h"

#include "models/BaseModel.h"

MiscOptionsDialog::MiscOptionsDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent)
    : SettingsBaseDialog(title, type, parent, true, nullptr)
{
    setObjectName(title);
    addSettingLineEdit(QStringLiteral("ClinicName"), QStringLiteral("Clinic Name"), QStringLiteral("clinicName"));
    addSettingComboBox(QStringLiteral("Grid"), QStringLiteral("Grid"));
    addSettingSlider(QStringLiteral("GridMmPerTick"), QStringLiteral("Grid Size"));
    addSettingSlider(QStringLiteral("GridBrightness"), QStringLiteral("Grid Brightness"));
    addSettingSlider(QStringLiteral("ClipGrid"), QStringLiteral("Clip Grid"));
    addSettingSlider(QStringLiteral("CaliperDistanceUnits"), QStringLiteral("Caliper Units"));
    addSettingSlider(QStringLiteral("QuickMeasure"), QStringLiteral("Quick Measure"));
    addSettingComboBox(QStringLiteral("MenuTimeout"), QStringLiteral("Menu Timeout"));
    // The Lite variant has no pointer to hide.
    if (BaseModel::getBaseModelId() == BaseModel::PRO)
        addSettingComboBox(QStringLiteral("CursorTimeout"), QStringLiteral("Cursor Timeout"));
    addSettingComboBox(QStringLiteral("RecordLength"), QStringLiteral("Recording Length"));
    addSettingSlider(QStringLiteral("UserSpaceReserve"), QStringLiteral("Reserved for Manual Rec."));
    addSettingSlider(QStringLiteral("SaveButtonAction"), QStringLiteral("Save Button Action"));
    addSettingSlider(QStringLiteral("ShowTagId"), QStringLiteral("Show Patient RFID"));
    addSettingSlider(QStringLiteral("TopInfo"), QStringLiteral("Show Top Info"));
    addSettingSlider(QStringLiteral("SideInfo"), QStringLiteral("Show Side Info"));
    addSettingSlider(QStringLiteral("ShutdownAfterUpload"), QStringLiteral("Shutdown after upload"));
    addDebugSettings();
    finalize();
}

MiscOptionsDialog::MiscOptionsDialog(const QString& title, QWidget* parent)
    : MiscOptionsDialog(title, c_Type, parent)
{
}

MiscOptionsDialog::MiscOptionsDialog(QWidget* parent)
    : MiscOptionsDialog(QString::fromUtf8(c_Title), c_Type, parent)
{
}

void MiscOptionsDialog::createDebugModeSettings()
{
    addSettingComboBox(QStringLiteral("VideoBitrate"), QStringLiteral("Video Bitrate"));
    addSettingComboBox(QStringLiteral("StreamBitrate"), QStringLiteral("Stream Bitrate"));
    addSettingSlider(QStringLiteral("GridShowBoundPoly"), QStringLiteral("Show bounding poly"));
    addSettingComboBox(QStringLiteral("SnapshotFormat"), QStringLiteral("Image Format"));
    addSettingSlider(QStringLiteral("RecordingPerformanceLog"), QStringLiteral("Log Recording Performance"));
}
