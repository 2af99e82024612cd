// The "WiFi Settings" page: the manager's status, the radio mode (Off,
// Direct, Station), the live stream's switch, and the panel of the chosen
// mode: the access point's settings or the station panel. Every change goes
// to the Wi-Fi manager; the page is locked while the manager holds its GUI
// lock and shows the manager's errors as message boxes.
#pragma once

#include "connectivity/WifiCommon.h"
#include "pages/SettingsBaseDialog.h"

#include <QPointer>

class BaseComboBox;
class QLabel;
class QStackedWidget;
class QTimer;
class WifiDirectDialog;
class WifiManager;
class WifiStationWidget;

class WifiSettingsDialog : public SettingsBaseDialog {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "WiFi Settings";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::BottomLeft;
    WifiSettingsDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent = nullptr);

    BaseComboBox* modeBox() const { return m_ModeBox; }
    QStackedWidget* panels() const { return m_Stack; }
    QLabel* statusLabel() const { return m_StatusLabel; }
    QWidget* streamRow() const { return m_StreamRow; }
    WifiDirectDialog* directPanel() const { return m_Direct; }
    WifiStationWidget* stationPanel() const { return m_Station; }

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void handleModeChange(int index);
    void handleDaemonModeChanged(WifiCommon::WifiState state);
    void lockGui();
    void unlockGui();
    void animateStatus();
    void showErrorMessage(WifiCommon::WifiErrorType type, QString msg);

private:
    WifiManager* m_Manager = nullptr; // not owned
    QLabel* m_StatusLabel = nullptr;
    BaseComboBox* m_ModeBox = nullptr;
    QStackedWidget* m_Stack = nullptr;
    QWidget* m_StreamRow = nullptr;
    QPointer<QWidget> m_Refocus;
    bool m_FirstShow = true;
    WifiDirectDialog* m_Direct = nullptr;
    WifiStationWidget* m_Station = nullptr;
};
