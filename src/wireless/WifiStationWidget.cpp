#include "wireless/WifiStationWidget.h"

#include "connectivity/ConnectivityServices.h"
#include "connectivity/WifiManager.h"
#include "core/Log.h"
#include "input/BaseLineEdit.h"
#include "widgets/KeypadButtons.h"

#include <QFormLayout>
#include <QLabel>
#include <QListWidget>

WifiStationWidget::WifiStationWidget(Options options, QWidget* parent)
    : QWidget(parent)
    , m_Options(options)
    , m_Manager(ConnectivityServices::Instance()->wifiManager())
{
    auto* form = new QFormLayout(this);
    if (m_Options.testFlag(StatusRow)) {
        m_Status = new QLabel(this);
        form->addRow(tr("Status:"), m_Status);
    }
    if (m_Options.testFlag(IpAddressRow)) {
        m_IpAddress = new QLabel(m_Manager ? m_Manager->getIpv4Address() : QString(), this);
        form->addRow(tr("IP address:"), m_IpAddress);
        if (m_Manager)
            connect(m_Manager, &WifiManager::notifyIpAddressChanged, m_IpAddress, &QLabel::setText);
    }
    m_Networks = new QListWidget(this);
    form->addRow(tr("Networks:"), m_Networks);
    m_Ssid = new BaseLineEdit(this);
    form->addRow(tr("SSID:"), m_Ssid);
    m_Passphrase = new BaseLineEdit(this);
    m_Passphrase->setEchoMode(QLineEdit::Password);
    form->addRow(tr("Passphrase:"), m_Passphrase);
    m_Connect = new BasePushButton(tr("Connect"), this);
    m_Disconnect = new BasePushButton(tr("Disconnect"), this);
    form->addRow(m_Connect);
    form->addRow(m_Disconnect);

    connect(m_Networks, &QListWidget::currentTextChanged, m_Ssid, &QLineEdit::setText);
    connect(m_Connect, &QPushButton::clicked, this,
            [this]() { connectToStation(m_Ssid->text(), m_Passphrase->text()); });
    connect(m_Disconnect, &QPushButton::clicked, this, [this]() {
        if (m_Manager)
            m_Manager->disconnectStation();
    });

    if (m_Manager) {
        connect(m_Manager, &WifiManager::newScanResults, this, &WifiStationWidget::handleScanResults);
        connect(m_Manager, &WifiManager::stationConnected, this, &WifiStationWidget::handleStationConnected);
        connect(m_Manager, &WifiManager::stationDisconnected, this, &WifiStationWidget::handleStationDisconnected);
        connect(m_Manager, &WifiManager::internetConnected, this, &WifiStationWidget::internetConnected);
        connect(m_Manager, &WifiManager::notifyError, this, &WifiStationWidget::handleManagerError);
        connect(m_Manager, &WifiManager::lockGui, this, [this]() {
            if (m_Options.testFlag(LockWithManager))
                setEnabled(false);
            emit lockGui(true);
        });
        connect(m_Manager, &WifiManager::unlockGui, this, [this]() {
            if (m_Options.testFlag(LockWithManager))
                setEnabled(true);
            emit lockGui(false);
        });
        if (m_Options.testFlag(LockWithManager) && m_Manager->isGuiLocked())
            setEnabled(false);
    }
    updateStatus();
}

bool WifiStationWidget::isConnected() const
{
    return m_Manager && m_Manager->getWifiState() == WifiCommon::Station &&
        !m_Manager->getConnectedBssid().getSsid().isEmpty();
}

void WifiStationWidget::connectToStation(const QString& ssid, const QString& passphrase)
{
    if (!m_Manager) {
        LOGE << "WifiManager unavailable; cannot connect to " << ssid;
        emit connectionError(WifiCommon::AutoConnectStartFailed, tr("WiFi is unavailable."));
        return;
    }
    if (m_AutoState != AutoConnect::Idle) {
        const QString message = tr("Already trying to connect to %1").arg(m_AutoSsid);
        LOGW << message;
        if (ssid != m_AutoSsid)
            emit connectionError(WifiCommon::AutoConnectStartFailed, message);
        return;
    }
    m_AutoSsid = ssid;
    m_AutoPassphrase = passphrase;
    m_ScansLeft = c_ScansToWait;
    m_AutoState = AutoConnect::WaitingForScan;
    updateStatus();
}

void WifiStationWidget::cancelAutoConnect()
{
    if (m_AutoState == AutoConnect::Idle)
        return;
    LOGI << "Auto connect cancelled in state "
         << (m_AutoState == AutoConnect::WaitingForScan ? "WaitingForScan" : "Joining");
    m_AutoSsid.clear();
    m_AutoPassphrase.clear();
    m_AutoState = AutoConnect::Idle;
    updateStatus();
}

void WifiStationWidget::handleScanResults(const QList<WifiSsid>& results)
{
    const QString selected = m_Networks->currentItem() ? m_Networks->currentItem()->text() : QString();
    m_Networks->clear();
    bool found = false;
    for (const WifiSsid& network : results) {
        if (network.getSsid().isEmpty())
            continue;
        m_Networks->addItem(network.getSsid());
        found = found || network.getSsid() == m_AutoSsid;
    }
    const QList<QListWidgetItem*> again = m_Networks->findItems(selected, Qt::MatchExactly);
    if (!again.isEmpty())
        m_Networks->setCurrentItem(again.first());

    if (m_AutoState != AutoConnect::WaitingForScan)
        return;
    if (found) {
        join();
    } else if (--m_ScansLeft <= 0) {
        failAutoConnect(WifiCommon::AutoConnectNotFound,
                        tr("Failed to connect to %1: Network not found!").arg(m_AutoSsid));
    }
}

void WifiStationWidget::join()
{
    m_AutoState = AutoConnect::Joining;
    updateStatus();
    if (!m_Manager->connectStation(m_AutoSsid, m_AutoPassphrase))
        failAutoConnect(WifiCommon::ConnectionFailed, tr("Failed to connect to %1").arg(m_AutoSsid));
}

void WifiStationWidget::failAutoConnect(WifiCommon::WifiErrorType type, const QString& message)
{
    m_AutoSsid.clear();
    m_AutoPassphrase.clear();
    m_AutoState = AutoConnect::Idle;
    updateStatus();
    emit connectionError(type, message);
}

void WifiStationWidget::handleStationConnected(const WifiBss& bss)
{
    if (m_AutoState == AutoConnect::Joining && bss.getSsid() == m_AutoSsid) {
        m_AutoSsid.clear();
        m_AutoPassphrase.clear();
        m_AutoState = AutoConnect::Idle;
    }
    updateStatus();
    emit wifiConnected();
}

void WifiStationWidget::handleStationDisconnected(const WifiBss&)
{
    updateStatus();
    emit wifiDisconnected();
}

void WifiStationWidget::handleManagerError(WifiCommon::WifiErrorType type, const QString& message)
{
    if (m_AutoState == AutoConnect::Joining)
        failAutoConnect(type, message);
}

void WifiStationWidget::updateStatus()
{
    if (!m_Status)
        return;
    if (!m_Manager)
        m_Status->setText(tr("WiFi unavailable"));
    else if (m_AutoState != AutoConnect::Idle)
        m_Status->setText(tr("Connecting to %1...").arg(m_AutoSsid));
    else if (isConnected())
        m_Status->setText(tr("Connected to %1").arg(m_Manager->getConnectedBssid().getSsid()));
    else
        m_Status->setText(tr("Not connected"));
}
