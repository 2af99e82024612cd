// The "WiFi Settings" page: the Wi-Fi mode and the station panel.
//
// Partial: the access-point and streaming rows come with the Wi-Fi
// subsystem; the page holds the station panel with its status row.
#pragma once

#include "dialogs/BaseDialog.h"

class WifiStationWidget;

class WifiSettingsDialog : public BaseDialog {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "WiFi Settings";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::ContentArea;
    WifiSettingsDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent = nullptr);

    WifiStationWidget* stationPanel() const { return m_Station; }

private:
    WifiStationWidget* m_Station = nullptr;
};
