/*
 * Drives a chain in which the success of each step starts the next: station mode granted, network
 * joined, TCP connected, dialog accepted. m_phoneSsid selects the path: while it is set, the
 * dialog joins that network by itself and shows only the cancel button; once it is cleared, the
 * station panel is shown and the user chooses. Wrong networks and Wi-Fi errors share one attempt
 * counter. On acceptance the connected socket waits in the dialog until takeSocket() is called.
 */
#include "palvek/PalvekDialog.h"

#include "connectivity/ConnectivityServices.h"
#include "connectivity/WifiManager.h"
#include "core/Log.h"
#include "core/Quellmar.h"
#include "settings/Settings.h"
#include "widgets/KeypadButtons.h"
#include "widgets/OutsideTextLabel.h"
#include "wireless/WifiStationWidget.h"

#include <QLabel>
#include <QTcpSocket>
#include <QTimer>
#include <QVBoxLayout>

PalvekDialog::PalvekDialog(QWidget* parent, bool displayPresent)
    : BaseDialog(QStringLiteral("Palvek Setup"), BaseDialog::Centered, parent, true)
{
    setBackBehavior(BaseDialog::Reject);
    // This return comes before any label, timer or socket exists. Those members stay null, which
    // is why the accessors and the destructor test them.
    if (!displayPresent) {
        makeErrorDialog(true,
                        QStringLiteral("No display is connected. This workflow requires WiFi station mode "
                                       "which will stop the video stream. Without a connected display the "
                                       "entire interface would be lost, making it impossible to navigate "
                                       "menus or deactivate the workflow."));
        m_noDisplay = true;
        return;
    }
    // Registering the enum lets errors travel through queued signal connections.
    qRegisterMetaType<QAbstractSocket::SocketError>();
    m_socket = new QTcpSocket(this);
    m_phonePort = c_PhonePort;
    m_animationTimer = new QTimer(this);
    m_clientWaitTimer = new QTimer(this);
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    m_statusLabel = new OutsideTextLabel(QStringLiteral("Connect to phone hotspot"));

    // The answer is only acted on at the end of the constructor, because the connect flow needs
    // the panel, the signal connections and the stored SSID in place.
    const bool stationMode = setWifiStationMode();

    m_statusLabel->setStyleSheet(QStringLiteral("color: rgb(255, 165, 0);"));
    m_statusLabel->setMinimumWidth(400);
    layout->addWidget(m_statusLabel);
    m_stationWidget = new WifiStationWidget(WifiStationWidget::Options(WifiStationWidget::ShowStatus |
                                                                       WifiStationWidget::ShowIpAddress |
                                                                       WifiStationWidget::DisableOnGuiLock),
                                            this);
    layout->addWidget(m_stationWidget);
    m_tcpStatusLabel = new OutsideTextLabel;
    m_tcpStatusLabel->setStyleSheet(QStringLiteral("color: rgb(200, 200, 200);"));
    m_tcpStatusLabel->setWordWrap(true);
    m_tcpStatusLabel->hide();
    layout->addWidget(m_tcpStatusLabel);
    m_cancelButton = new BasePushButton(QStringLiteral("Cancel Auto Reconnect"));
    m_cancelButton->hide();
    layout->addWidget(m_cancelButton);
    addToContentLayout(layout);

    connect(m_stationWidget, &WifiStationWidget::wifiConnected, this, &PalvekDialog::handleWifiConnected);
    connect(m_stationWidget, &WifiStationWidget::wifiDisconnected, this, &PalvekDialog::handleWifiDisconnected);
    connect(m_stationWidget, &WifiStationWidget::connectionError, this, &PalvekDialog::handleConnectionError);
    connect(m_socket, &QTcpSocket::connected, this, &PalvekDialog::handleTcpConnected);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &PalvekDialog::handleTcpError);
    connect(m_cancelButton, &QPushButton::clicked, this, &PalvekDialog::cancelAutoConnect);
    connect(m_clientWaitTimer, &QTimer::timeout, this, &PalvekDialog::handleWifiUnavailable);
    connect(m_animationTimer, &QTimer::timeout, this, &PalvekDialog::animateStatus);
    m_animationTimer->setInterval(c_AnimationMs);
    m_clientWaitTimer->setSingleShot(true);
    m_clientWaitTimer->setInterval(c_ClientWaitMs);

    // An unreadable setting counts as no remembered network, so the user picks one by hand.
    if (!Settings::Instance()->get(SettingName::PalvekSsid, m_phoneSsid)) {
        LOGE << "Failed to get PalvekSsid setting";
        m_phoneSsid.clear();
    }
    if (!m_phoneSsid.isEmpty()) {
        m_stationWidget->hide();
        m_cancelButton->show();
        m_cancelButton->setFocus(Qt::OtherFocusReason);
    }
    if (stationMode)
        startConnectFlow();
    else
        waitForWifiClient();
}

PalvekDialog::~PalvekDialog()
{
    // The dialog's slots are cut off first, since abort() can emit signals into an object that is
    // being destroyed.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    // A QDialog's result is Rejected until something else is set, so a dialog destroyed without
    // ever being finished also restores the Wi-Fi mode. The error-only dialog never touched it.
    if (result() == QDialog::Rejected && !m_noDisplay)
        restoreWifiState();
}

WifiManager* PalvekDialog::wifi()
{
    return ConnectivityServices::Instance()->wifiManager();
}

// The caller owns the socket from here on. With m_socket null, the destructor, tryTcpConnect() and
// handleWifiDisconnected() leave it alone.
QTcpSocket* PalvekDialog::takeSocket()
{
    QTcpSocket* socket = m_socket;
    if (socket)
        socket->setParent(nullptr);
    m_socket = nullptr;
    return socket;
}

QString PalvekDialog::statusText() const
{
    return m_statusLabel ? m_statusLabel->text() : QString();
}

QString PalvekDialog::tcpStatusText() const
{
    return m_tcpStatusLabel ? m_tcpStatusLabel->text() : QString();
}

// isHidden() reflects only the label's own setting; isVisible() would also be false while the
// dialog itself is not shown.
bool PalvekDialog::isTcpStatusVisible() const
{
    return m_tcpStatusLabel && !m_tcpStatusLabel->isHidden();
}

void PalvekDialog::setClientWaitMs(int ms)
{
    if (m_clientWaitTimer)
        m_clientWaitTimer->setInterval(ms);
}

// Returns true when station mode is already on or the manager accepts the switch. It may run a
// second time once the Wi-Fi client is ready, and then reads the previous mode afresh.
bool PalvekDialog::setWifiStationMode()
{
    WifiManager* manager = wifi();
    if (!manager) {
        LOGE << "WifiManager unavailable; cannot switch to station mode";
        return false;
    }
    // The flag is set only after an accepted switch, so a device found in station mode is left in
    // it by restoreWifiState().
    m_wifiSwitched = false;
    m_previousWifiState = manager->getWifiState();
    if (m_previousWifiState == WifiCommon::Station) {
        LOGD << "WiFi is already in station mode";
        return true;
    }
    if (manager->setStateTemporary(WifiCommon::Station)) {
        m_wifiSwitched = true;
        LOGD << "WiFi switched to station mode";
        return true;
    }
    LOGE << "Failed to switch WiFi to station mode";
    return false;
}

// Waits for whichever comes first: the manager's ready signal or the one-shot timer, by default
// after 30 seconds.
void PalvekDialog::waitForWifiClient()
{
    WifiManager* manager = wifi();
    if (!manager) {
        LOGE << "WifiManager unavailable; cannot wait for the WiFi client";
        handleWifiUnavailable();
        return;
    }
    LOGW << "WiFi client not ready; deferring the station switch";
    setStatus(QStringLiteral("Waiting for WiFi..."));
    connect(manager, &WifiManager::notifyClientReady, this, &PalvekDialog::handleWifiClientReady);
    m_clientWaitTimer->start();
}

void PalvekDialog::handleWifiClientReady()
{
    // The running timer marks that the dialog is still waiting. The connection to the manager
    // stays, so a ready signal that comes late or again is dropped here.
    if (!m_clientWaitTimer || !m_clientWaitTimer->isActive())
        return;
    m_clientWaitTimer->stop();
    if (!setWifiStationMode()) {
        handleWifiUnavailable();
        return;
    }
    LOGD << "WiFi client ready; station switch accepted";
    setStatus(QStringLiteral("Connect to phone hotspot"));
    startConnectFlow();
}

// Common end for a missing manager, a refused switch and the timeout.
void PalvekDialog::handleWifiUnavailable()
{
    if (m_clientWaitTimer)
        m_clientWaitTimer->stop();
    LOGE << "WiFi is unavailable; cannot switch to station mode";
    // cancelAutoConnect() writes its own status text, so the message about the failure must be set
    // after it.
    cancelAutoConnect();
    setStatus(QStringLiteral("WiFi is unavailable."));
}

// A network that is already joined is handled as if its signal had just arrived. With neither a
// connection nor a remembered SSID nothing starts, and the dialog waits for the user's choice in
// the panel.
void PalvekDialog::startConnectFlow()
{
    if (m_stationWidget->isConnected()) {
        m_connectAttempts = 0;
        handleWifiConnected();
    } else if (!m_phoneSsid.isEmpty()) {
        m_connectAttempts = 0;
        tryForcedConnect();
    }
}

void PalvekDialog::tryForcedConnect()
{
    LOGD << "Forcing connect to SSID: " << m_phoneSsid;
    WifiManager* manager = wifi();
    const QString joined = manager ? manager->getConnectedBssid().getSsid() : QString();
    if (joined == m_phoneSsid) {
        LOGD << "Already connected to " << joined << ", skipping auto-connect";
        setStatus(QStringLiteral("WiFi connected"));
        tryTcpConnect();
        return;
    }
    // joined can be non-empty only if there was a manager, so this branch uses the pointer without
    // another test.
    if (!joined.isEmpty()) {
        LOGD << "Disconnecting from " << joined;
        manager->disconnectStation();
    } else if (manager) {
        manager->enableAllNetworks();
    }
    // m_connectAttempts counts failures so far: 0 is shown as "attempt 1/3", 2 as "attempt 3/3".
    setStatus(QStringLiteral("Connecting to %1 (attempt %2/%3)")
                  .arg(m_phoneSsid)
                  .arg(m_connectAttempts + 1)
                  .arg(c_MaxAttempts));
    // Started after the text is set, so the dots are appended to the new text.
    startStatusAnimation();
    m_stationWidget->connectToStation(m_phoneSsid, QString());
}

void PalvekDialog::handleWifiConnected()
{
    // While a retry is queued, further connected signals are ignored; otherwise one wrong network
    // could be counted twice.
    if (m_retryPending)
        return;
    if (!m_phoneSsid.isEmpty()) {
        WifiManager* manager = wifi();
        if (!manager) {
            LOGE << "WifiManager is null, cannot verify forced SSID";
            stopStatusAnimation();
            setStatus(QStringLiteral("Internal error: WiFi subsystem unavailable"));
            return;
        }
        // The device may have joined another network than the one asked for, so the SSID is
        // compared before TCP is tried.
        const QString joined = manager->getConnectedBssid().getSsid();
        if (joined != m_phoneSsid) {
            stopStatusAnimation();
            // The first wrong network makes the count 1 and the text announces attempt 2/3; the
            // second makes it 2 and announces 3/3; the third makes it 3, which is above 2, and the
            // automatic path ends.
            ++m_connectAttempts;
            if (m_connectAttempts > c_MaxAttempts - 1) {
                giveUpAutoConnect();
                return;
            }
            LOGW << "Connected to " << joined << " instead of " << m_phoneSsid << " (attempt " << m_connectAttempts
                 << "/" << c_MaxAttempts << "), retrying";
            setStatus(QStringLiteral("Wrong network, reconnecting to %1 (attempt %2/%3)")
                          .arg(m_phoneSsid)
                          .arg(m_connectAttempts + 1)
                          .arg(c_MaxAttempts));
            m_retryPending = true;
            // The retry waits for the event loop, so the station is not disconnected from inside
            // the handler of its own connected signal. With this as context, the call is dropped
            // if the dialog is gone by then.
            QTimer::singleShot(0, this, [this] {
                m_retryPending = false;
                tryForcedConnect();
            });
            return;
        }
    }
    stopStatusAnimation();
    LOGD << "WiFi connected, attempting TCP connection";
    setStatus(QStringLiteral("WiFi connected"));
    tryTcpConnect();
}

void PalvekDialog::handleConnectionError(const WifiCommon::WifiErrorType& /*type*/, const QString& msg)
{
    LOGE << "WiFi error: " << msg;
    setTcpStatus(QString());
    // Without a remembered SSID the user is choosing, so the error is shown and nothing is
    // retried.
    if (m_phoneSsid.isEmpty()) {
        setStatus(QStringLiteral("WiFi error: %1").arg(msg));
        return;
    }
    stopStatusAnimation();
    // The counter is shared with handleWifiConnected(): one wrong network and two errors also use
    // up the three attempts.
    ++m_connectAttempts;
    if (m_connectAttempts < c_MaxAttempts) {
        LOGW << "Forced connect to " << m_phoneSsid << " failed (attempt " << m_connectAttempts << "/" << c_MaxAttempts
             << "), retrying";
        tryForcedConnect();
        return;
    }
    giveUpAutoConnect();
}

void PalvekDialog::giveUpAutoConnect()
{
    LOGE << "Forced connect to " << m_phoneSsid << " failed after " << c_MaxAttempts << " attempts";
    // Only the member is cleared. The stored setting stays, so the next dialog tries the
    // remembered network again unless another one has replaced it.
    m_phoneSsid.clear();
    m_cancelButton->hide();
    m_stationWidget->show();
    // Swapping the button for the panel changes the space the content needs.
    adjustSize();
    setStatus(QStringLiteral("Auto-connect failed, please select a network"));
}

void PalvekDialog::handleWifiDisconnected()
{
    LOGD << "WiFi disconnected";
    // On the automatic path a disconnection can be part of switching networks, so the attempt text
    // stays.
    if (m_phoneSsid.isEmpty())
        setStatus(QStringLiteral("WiFi disconnected"));
    setTcpStatus(QString());
    if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
}

void PalvekDialog::tryTcpConnect()
{
    if (!m_socket)
        return;
    // The address is read for each attempt, since it belongs to the network joined at that moment.
    if (WifiManager* manager = wifi())
        m_phoneAddress = manager->getConnectedBssid().getDhcpServer();
    if (m_phoneAddress.isNull()) {
        setTcpStatus(QStringLiteral("Failed to determine phone IP (no DHCP server address)"));
        LOGE << "DHCP server address is not available";
        return;
    }
    LOGD << "Connecting TCP to " << m_phoneAddress.toString() << ":" << m_phonePort;
    setTcpStatus(QStringLiteral("Connecting to %1:%2...").arg(m_phoneAddress.toString()).arg(c_PhonePort));
    // connectToHost() needs an unconnected socket, so an attempt still under way is dropped first.
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    m_socket->connectToHost(m_phoneAddress, m_phonePort, QIODevice::ReadWrite);
}

void PalvekDialog::handleTcpConnected()
{
    LOGD << "TCP connected to phone at " << m_phoneAddress.toString() << ":" << m_phonePort;
    setStatus(QStringLiteral("Connected to phone!"));
    setTcpStatus(QStringLiteral("Phone: %1:%2").arg(m_phoneAddress.toString()).arg(m_phonePort));
    // The SSID is stored only once TCP is up, so a network where no phone answered is not
    // remembered. A failed save is logged and does not stop the dialog.
    if (WifiManager* manager = wifi()) {
        const QString ssid = manager->getConnectedBssid().getSsid();
        if (!ssid.isEmpty() &&
            Settings::Instance()->set(SettingName::PalvekSsid, QVariant(ssid), false) != Settings::SUCCESS)
            LOGE << "Failed to save PalvekSsid setting";
    }
    // From here on the socket's signals no longer reach the dialog, so a later loss cannot write
    // an error into its labels or restart anything in it.
    m_socket->disconnect(this);
    accept();
}

void PalvekDialog::handleTcpError(QAbstractSocket::SocketError /*err*/)
{
    const QString text = m_socket ? m_socket->errorString() : QString();
    LOGE << "TCP error: " << text;
    setTcpStatus(QStringLiteral("Phone not reachable: %1").arg(text));
    // TCP is not retried: one failure ends the automatic path and shows the panel.
    // cancelAutoConnect() changes only the main status, so the reason stays readable in the TCP
    // line.
    if (!m_phoneSsid.isEmpty())
        cancelAutoConnect();
}

// Clearing the SSID is what ends the automatic path, because the handlers test it to decide
// whether to retry. It also runs on a TCP error and when Wi-Fi is unavailable.
void PalvekDialog::cancelAutoConnect()
{
    LOGD << "Auto-connect cancelled";
    m_phoneSsid.clear();
    m_stationWidget->cancelAutoConnect();
    stopStatusAnimation();
    m_cancelButton->hide();
    m_stationWidget->show();
    adjustSize();
    setStatus(QStringLiteral("Connect to phone hotspot"));
}

void PalvekDialog::restoreWifiState()
{
    // The flag is not cleared afterwards, so a second call asks the manager for the previous mode
    // again.
    if (!m_wifiSwitched)
        return;
    WifiManager* manager = wifi();
    if (!manager) {
        LOGE << "WifiManager unavailable; cannot restore WiFi state";
        return;
    }
    const QString key = Quellmar::enumToString(m_previousWifiState);
    if (manager->setStateTemporary(m_previousWifiState))
        LOGD << "WiFi restored to " << key;
    else
        LOGW << "Did not restore WiFi to " << key;
}

void PalvekDialog::setStatus(const QString& text)
{
    m_statusLabel->setText(text);
    // A new text carries no dots yet. With the old count kept, the next chop would cut off real
    // letters.
    m_animationDots = 0;
}

void PalvekDialog::setTcpStatus(const QString& text)
{
    m_tcpStatusLabel->setText(text);
    m_tcpStatusLabel->setVisible(!text.isEmpty());
}

void PalvekDialog::startStatusAnimation()
{
    m_animationDots = 0;
    m_animationTimer->start();
}

void PalvekDialog::stopStatusAnimation()
{
    m_animationTimer->stop();
    // Takes off exactly what the animation appended, so the plain status text remains.
    if (m_animationDots > 0) {
        QString text = m_statusLabel->text();
        text.chop(m_animationDots);
        m_statusLabel->setText(text);
        m_animationDots = 0;
    }
}

// m_animationDots counts appended characters, the leading space included: 0 becomes 2 with " .",
// then 3, then 4 with " ...", and the next tick chops all four. At 500 ms a tick the cycle takes
// two seconds.
void PalvekDialog::animateStatus()
{
    QString text = m_statusLabel->text();
    if (m_animationDots == 0) {
        text += QStringLiteral(" .");
        m_animationDots = 2;
    } else if (m_animationDots == 2 || m_animationDots == 3) {
        text += QLatin1Char('.');
        ++m_animationDots;
    } else {
        text.chop(m_animationDots);
        m_animationDots = 0;
    }
    m_statusLabel->setText(text);
}
