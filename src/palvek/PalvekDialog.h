// The Palvek workflow's set-up dialog "Palvek Setup": switches Wi-Fi
// temporarily into station mode (remembering the mode it found), joins the
// phone's hotspot (automatically, up to three attempts, when its SSID is
// remembered in "PalvekSsid", else by the user's choice in the station
// panel), connects TCP to the phone (the joined network's DHCP server) on
// port 8365 and ends accepted. The workflow then takes the socket and the
// duty to put the Wi-Fi mode back; a rejected dialog puts it back itself.
// Without a display the dialog is only an error message: station mode would
// stop the video stream, the only picture the user has.
#pragma once

#include "connectivity/WifiCommon.h"
#include "dialogs/BaseDialog.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QString>

class BasePushButton;
class QLabel;
class QTcpSocket;
class QTimer;
class WifiManager;
class WifiStationWidget;

class PalvekDialog : public BaseDialog {
    Q_OBJECT

public:
    static constexpr quint16 c_PhonePort = 8365;
    static constexpr int c_MaxAttempts = 3;
    static constexpr int c_AnimationMs = 500;
    static constexpr int c_ClientWaitMs = 30000;

    // `displayPresent`: the device variant's display (BaseModel).
    explicit PalvekDialog(QWidget* parent, bool displayPresent = true);
    ~PalvekDialog() override;

    // The connected socket, without parent and free of the dialog; null
    // when taken already or never made.
    QTcpSocket* takeSocket();
    WifiCommon::WifiState getPreviousWifiState() const { return m_previousWifiState; }
    bool wasWifiSwitched() const { return m_wifiSwitched; }
    void restoreWifiState();

    // For the tests and the desktop check.
    QString statusText() const;
    QString tcpStatusText() const;
    bool isTcpStatusVisible() const;
    WifiStationWidget* stationWidget() const { return m_stationWidget; }
    BasePushButton* cancelButton() const { return m_cancelButton; }
    void setClientWaitMs(int ms);

public slots:
    void handleWifiConnected();
    void handleWifiDisconnected();
    void handleConnectionError(const WifiCommon::WifiErrorType& type, const QString& msg);
    void handleTcpConnected();
    void handleTcpError(QAbstractSocket::SocketError err);
    void cancelAutoConnect();
    void handleWifiClientReady();
    void handleWifiUnavailable();

private:
    static WifiManager* wifi();
    bool setWifiStationMode();
    void waitForWifiClient();
    void startConnectFlow();
    void tryForcedConnect();
    void tryTcpConnect();
    void giveUpAutoConnect();
    void setStatus(const QString& text);
    void setTcpStatus(const QString& text);
    void startStatusAnimation();
    void stopStatusAnimation();
    void animateStatus();

    WifiStationWidget* m_stationWidget = nullptr;
    QTcpSocket* m_socket = nullptr;
    QLabel* m_statusLabel = nullptr;
    QLabel* m_tcpStatusLabel = nullptr;
    QHostAddress m_phoneAddress;
    quint16 m_phonePort = 0;
    WifiCommon::WifiState m_previousWifiState = WifiCommon::Off;
    bool m_wifiSwitched = false;
    QString m_phoneSsid;
    int m_connectAttempts = 0;
    bool m_retryPending = false;
    BasePushButton* m_cancelButton = nullptr;
    QTimer* m_animationTimer = nullptr;
    QTimer* m_clientWaitTimer = nullptr;
    int m_animationDots = 0;
    bool m_noDisplay = false;
};
