// The AI set-up wizard: the user accepts the data policy, the scanner joins
// a Wi-Fi network as a station and the wizard checks that the internet can
// be reached. There is no Next button: each step moves on by itself once its
// condition holds; the user leaves with Back. A status form above the pages
// shows one tick or cross per condition.
//
// For its own run the wizard puts the Wi-Fi into station mode and gives the
// previous mode back when it closes (moving the access point to 5 GHz first
// when asked to). Devices without a display get an SSID and passphrase form
// whose connect sequence blinks the Wi-Fi LED while it works.
#pragma once

#include "connectivity/WifiCommon.h"
#include "pages/SettingsBaseDialog.h"

#include <QMap>
#include <QPixmap>
#include <QSize>

class BaseLineEdit;
class BasePushButton;
class HidingFormLayout;
class InternetConnectionChecker;
class QLabel;
class QStateMachine;
class QStackedWidget;
class QTimer;
class WifiManager;
class WifiStationWidget;

class AiSetupDialog : public SettingsBaseDialog {
    Q_OBJECT

public:
    enum State { DataPolicy = 0, WiFiSetup = 1, WiFiSetupNoDisplay = 2, InternetCheck = 3, Done = 4 };

    // How long the connect sequence of the form page may run before it
    // gives up, so that Back comes back even when the daemon never answers.
    static constexpr int c_ConnectSequenceTimeoutMs = 90000;

    explicit AiSetupDialog(QWidget* parent);
    ~AiSetupDialog() override;

    // Move the access point to 5 GHz when the Wi-Fi mode is restored. Call
    // after construction and before showing.
    void enable5G() { m_Enable5G = true; }

    State currentState() const { return m_State; }
    QStackedWidget* pages() const { return m_Pages; }
    WifiStationWidget* stationPanel() const { return m_StationPanel; }
    // Tests shorten the connect sequence's limit.
    void setConnectSequenceTimeout(int ms);

    void setStatusIcon(QLabel* label, const bool& ok);
    QLabel* createStatusLabel(const QString& text);
    void changeState(const State& state);
    void goToNextState(const State& state);
    bool setWifiStationMode();

signals:
    void startInternetCheck();
    // The form page's switch to station mode was refused.
    void stationModeFailed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void handleDataPolicyChanged(const QVariant& value);
    void handleDataPolicyAccepted(const bool& accepted);
    void handleWiFiConnected();
    void handleWiFiDisconnected();
    void handleInternetCheck(const bool& connected);
    void handleConnectionError(const WifiCommon::WifiErrorType& type, const QString& err);
    void resetWifiMode();

private:
    QWidget* createDataPolicyWidget();
    QWidget* createWiFiSetupWidget();
    QWidget* createWiFiSetupWidgetNoDisplay();
    QWidget* createInternetWidget();
    void showConnectError(const QString& text);
    WifiManager* wifiManager() const;

    bool m_DisplayPresent;
    State m_State = DataPolicy;
    bool m_DataPolicyAccepted = false;
    QSize m_IconSize = QSize(16, 16);
    QPixmap m_Tick;
    QPixmap m_Cross;
    QStackedWidget* m_Pages = nullptr;
    HidingFormLayout* m_StatusForm = nullptr;
    QLabel* m_DataPolicyIcon = nullptr;
    QLabel* m_WifiIcon = nullptr;
    QLabel* m_InternetIcon = nullptr;
    bool m_WifiConnected = false;
    bool m_InternetConnected = false;
    QMap<State, int> m_PageIndex;

    WifiCommon::WifiState m_PreviousWifiState = WifiCommon::Off;
    bool m_StationModeSet = false;
    WifiStationWidget* m_StationPanel = nullptr;
    bool m_Enable5G = false;

    // The form page without display and its connect sequence.
    BaseLineEdit* m_Ssid = nullptr;
    BaseLineEdit* m_Passphrase = nullptr;
    BasePushButton* m_Connect = nullptr;
    QLabel* m_ErrorIcon = nullptr;
    QLabel* m_ErrorText = nullptr;
    QStateMachine* m_ConnectSequence = nullptr;
    QTimer* m_ConnectTimeout = nullptr;
    bool m_SequenceReachedInternet = false;
};
