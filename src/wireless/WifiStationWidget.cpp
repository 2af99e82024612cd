#include "wireless/WifiStationWidget.h"

#include "connectivity/ConnectivityServices.h"
#include "core/Log.h"
#include "core/Quellmar.h"
#include "input/BaseKeyboard.h"
#include "input/BaseLineEdit.h"
#include "pages/SettingsBaseDialog.h"
#include "widgets/KeypadButtons.h"
#include "widgets/KeypadWidgets.h"
#include "widgets/KitServices.h"
#include "widgets/OutsideTextLabel.h"
#include "wireless/SsidComboBox.h"
#include "wireless/WifiForgetDialog.h"

#include <QLabel>
#include <QTimer>

namespace {

bool unsupportedSecurity(const QString& security)
{
    return security.contains(QLatin1String("eap")) || security.contains(QLatin1String("sae")) ||
        security.contains(QLatin1String("wep"));
}

} // namespace

WifiStationWidget::WifiStationWidget(Options options, QWidget* parent)
    : QWidget(parent)
    , m_Control(ConnectivityServices::Instance()->wifiManager())
    , m_Options(options)
{
    m_Layout = new HidingFormLayout();
    setStyleSheet(QStringLiteral("background-color: transparent"));
    setLayout(m_Layout);
    if (!m_Control) {
        LOGE << "WifiManager unavailable; WiFi station widget is inert";
        setEnabled(false);
        return;
    }

    if (m_Options.testFlag(ShowStatus)) {
        m_StatusLabel = new OutsideTextLabel(m_Control->getStatus());
        m_StatusLabel->setWordWrap(true);
        // A new status text carries no dots: the count starts again, so
        // that removing them never cuts into the new text.
        connect(m_Control, &WifiManager::updateStatus, this, [this](const QString& status) {
            m_StatusLabel->setText(status);
            m_StatusDots = 0;
        });
        m_Layout->addRow(tr("Status"), m_StatusLabel);
        auto* animation = new QTimer(this);
        animation->setInterval(500);
        connect(animation, &QTimer::timeout, this, &WifiStationWidget::animateStatus);
        connect(m_Control, &WifiManager::lockGui, animation, QOverload<>::of(&QTimer::start));
        connect(m_Control, &WifiManager::unlockGui, animation, &QTimer::stop);
        connect(m_Control, &WifiManager::unlockGui, this, &WifiStationWidget::resetStatus);
    }
    if (m_Options.testFlag(DisableOnGuiLock)) {
        connect(m_Control, &WifiManager::lockGui, this, [this] { setEnabled(false); });
        connect(m_Control, &WifiManager::unlockGui, this, [this] { setEnabled(true); });
    }

    m_SsidBox = new SsidComboBox(QStringLiteral("SSID"));
    m_Layout->addRow(tr("SSID"), m_SsidBox);
    connect(m_SsidBox, &QComboBox::currentTextChanged, this, &WifiStationWidget::ssidSelected);
    connect(m_Control, &WifiManager::newScanResults, this, &WifiStationWidget::newScanResults);

    m_ScanTimer = new QTimer(this);
    m_ScanTimer->setInterval(c_ScanIntervalMs);
    connect(m_ScanTimer, &QTimer::timeout, m_Control, &WifiManager::requestScan);

    m_HiddenSsidEdit = new BaseLineEdit(QString());
    m_HiddenSsidEdit->setObjectName(QStringLiteral("HiddenSsidLineEdit"));
    m_Layout->addRow(tr("Hidden SSID"), m_HiddenSsidEdit);

    m_PassphraseEdit = new BaseLineEdit(QString());
    m_PassphraseEdit->setObjectName(QStringLiteral("PassphraseLineEdit"));
    m_PassphraseEdit->setEchoMode(QLineEdit::Password);
    m_Layout->addRow(tr("Passphrase"), m_PassphraseEdit);
    connect(m_PassphraseEdit, &QLineEdit::textChanged, this, &WifiStationWidget::passphraseTextChanged);
    connect(m_Control, &WifiManager::invalidPassphrase, this, &WifiStationWidget::handleInvalidPassphrase);

    // A refused "Connect" says why: a gloved user who sees only a grey
    // button presses Down and lands on Back.
    m_HintLabel = new OutsideTextLabel(QString());
    m_HintLabel->setObjectName(QStringLiteral("StationHint"));
    m_HintLabel->setWordWrap(true);
    m_HintLabel->setStyleSheet(QStringLiteral("color: #ffd27f; background: transparent;"));
    m_HintLabel->hide();
    m_Layout->addRow(m_HintLabel);

    m_ConnectButton = new BasePushButton(tr("Connect"));
    m_ConnectButton->setEnabled(false);
    m_Layout->addRow(m_ConnectButton);
    connect(m_ConnectButton, &QPushButton::clicked, this, &WifiStationWidget::connectStationClicked);

    if (m_Options.testFlag(ShowForgetButton)) {
        m_ForgetButton = new BasePushButton(tr("Forget Networks"));
        m_Layout->addRow(m_ForgetButton);
        connect(m_ForgetButton, &QPushButton::clicked, this, &WifiStationWidget::showForgetDialog);
    }
    if (m_Options.testFlag(ShowIpAddress)) {
        m_IpAddressLabel = new QLabel(QString());
        m_Layout->addRow(tr("IP Address"), m_IpAddressLabel);
        connect(m_Control, &WifiManager::notifyIpAddressChanged, this, [this](const QString& address) {
            if (!address.isEmpty() && joinedName().isEmpty())
                return;
            m_IpAddressLabel->setText(address);
        });
    }

    connect(m_Control, &WifiManager::stationConnected, this, &WifiStationWidget::stationConnected);
    connect(m_Control, &WifiManager::stationDisconnected, this, &WifiStationWidget::stationDisconnected);
    connect(m_Control, &WifiManager::internetConnected, this, &WifiStationWidget::internetConnected);
    connect(m_Control, &WifiManager::reportError, this, &WifiStationWidget::handleConnectionError);
    connect(m_Control, &WifiManager::lockGui, this, [this] { emit lockGui(true); });
    connect(m_Control, &WifiManager::unlockGui, this, [this] { emit lockGui(false); });

    connect(m_HiddenSsidEdit->getKeyboard(), &BaseKeyboard::keyboardHidden, this, [this] {
        m_PassphraseEdit->setFocus(Qt::TabFocusReason);
        applyDeferredConnectedRefresh();
    });
    connect(m_PassphraseEdit->getKeyboard(), &BaseKeyboard::keyboardHidden, this, [this] {
        m_ConnectButton->setFocus(Qt::TabFocusReason);
        applyDeferredConnectedRefresh();
    });
}

QString WifiStationWidget::joinedName() const
{
    return m_Control ? m_Control->getConnectedBssid().getSsid() : QString();
}

void WifiStationWidget::setButton(const QString& text, bool enabled)
{
    m_ConnectButton->setText(text);
    m_ConnectButton->setEnabled(enabled);
}

int WifiStationWidget::indexOf(const QString& ssid) const
{
    return m_SsidBox->findText(ssid, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

void WifiStationWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_Control)
        return;
    m_SelectJoinedOnRefresh = true;
    newScanResults(m_Control->getScanResults());
    m_Control->requestScan();
    m_ScanTimer->start();
}

void WifiStationWidget::hideEvent(QHideEvent* event)
{
    if (m_ScanTimer)
        m_ScanTimer->stop();
    QWidget::hideEvent(event);
}

void WifiStationWidget::newScanResults(QList<WifiSsid> ssidList)
{
    if (!m_Control)
        return;
    const QString previous = m_SsidBox->currentText();
    QStringList names;
    for (const WifiSsid& network : qAsConst(ssidList)) {
        names << network.getSsid();
        m_SsidBox->addSsid(network);
    }
    WifiSsid hidden(WifiBss::HiddenIdentifier);
    hidden.setHidden(true);
    m_SsidBox->addSsid(hidden);
    names << WifiBss::HiddenIdentifier;
    if (m_ForgetButton)
        m_ForgetButton->setVisible(!m_Control->getSavedNetworks().isEmpty());
    for (int i = m_SsidBox->count() - 1; i >= 0; --i) {
        if (!names.contains(m_SsidBox->itemText(i)))
            m_SsidBox->removeItem(i);
    }
    if (m_AutoConnectState != AutoConnectState::Idle) {
        autoConnectScanStep();
        return;
    }
    const int again = indexOf(previous);
    if (again >= 0)
        m_SsidBox->setCurrentIndex(again);
    updateConnectedDisplay();
}

void WifiStationWidget::ssidSelected(const QString&)
{
    const WifiSsid record = m_SsidBox->getCurrentSsid();
    const QString joined = joinedName();
    // The joined network is shown as joined whether or not it is still saved:
    // after a Forget the station stays on it until the daemon says it left.
    const bool isJoined = !joined.isEmpty() && record.getSsid() == joined;
    if (record.isKnown() || isJoined) {
        m_PassphraseEdit->hide();
        m_HiddenSsidEdit->hide();
        if (isJoined) {
            if (!m_Connected) {
                m_Connected = true;
                emit wifiConnected();
            }
            setButton(tr("Disconnect"), true);
        } else {
            m_Connected = false;
            setButton(tr("Connect"), true);
        }
    } else if (!record.getBssidList().isEmpty()) {
        const QString security = record.getSecurity();
        if (unsupportedSecurity(security)) {
            m_HiddenSsidEdit->hide();
            m_PassphraseEdit->hide();
            m_Connected = false;
            setButton(tr("Connect"), false);
        } else if (security != QLatin1String("open")) {
            m_HiddenSsidEdit->setVisible(record.isHidden());
            m_PassphraseEdit->show();
            m_PassphraseEdit->setEnabled(true);
            m_Connected = false;
            m_ConnectButton->setText(tr("Connect"));
            if (m_PassphraseEdit->text().size() < c_MinPassphraseLength)
                m_ConnectButton->setEnabled(false);
        } else {
            m_HiddenSsidEdit->setVisible(record.isHidden());
            m_PassphraseEdit->hide();
            m_Connected = false;
            setButton(tr("Connect"), true);
        }
    } else if (record.isHidden()) {
        m_HiddenSsidEdit->show();
        m_PassphraseEdit->show();
        m_PassphraseEdit->setEnabled(true);
        m_Connected = false;
        const int length = m_PassphraseEdit->text().size();
        setButton(tr("Connect"), length == 0 || length >= c_MinPassphraseLength);
    } else {
        return;
    }
    syncFieldLabels();
    updateHint();
    if (m_AutoConnectState == AutoConnectState::Connect)
        autoConnectSelectionStep(record);
}

void WifiStationWidget::syncFieldLabels()
{
    for (QWidget* field : {static_cast<QWidget*>(m_HiddenSsidEdit), static_cast<QWidget*>(m_PassphraseEdit)}) {
        if (QWidget* label = m_Layout->labelForField(field))
            label->setVisible(!field->isHidden());
    }
}

void WifiStationWidget::passphraseTextChanged(const QString& text)
{
    const WifiSsid record = m_SsidBox->getCurrentSsid();
    if (record.isKnown()) {
        m_ConnectButton->setEnabled(false);
        updateHint();
        return;
    }
    m_ConnectButton->setEnabled(text.size() >= c_MinPassphraseLength || (text.isEmpty() && record.isHidden()));
    updateHint();
}

void WifiStationWidget::updateHint()
{
    const WifiSsid record = m_SsidBox->getCurrentSsid();
    QString hint;
    if (!m_ConnectButton->isEnabled() && m_ConnectButton->text() == tr("Connect") && !record.isKnown()) {
        if (!record.getBssidList().isEmpty() && unsupportedSecurity(record.getSecurity()))
            hint = tr("This network's security (%1) cannot be joined from the scanner.").arg(record.getSecurity());
        else if (!m_PassphraseEdit->isHidden() && m_PassphraseEdit->text().size() < c_MinPassphraseLength)
            hint = tr("The passphrase needs at least %1 characters (%2 typed).")
                       .arg(c_MinPassphraseLength)
                       .arg(m_PassphraseEdit->text().size());
    }
    m_HintLabel->setText(hint);
    m_HintLabel->setVisible(!hint.isEmpty());
}

void WifiStationWidget::connectStationClicked()
{
    LOGD << "Connect clicked";
    WifiSsid record = m_SsidBox->getCurrentSsid();
    const bool isJoined = !joinedName().isEmpty() && record.getSsid() == joinedName();
    if (record.isKnown() || isJoined) {
        if (!joinedName().isEmpty() && record.getSsid() == joinedName()) {
            m_Control->disconnectStation();
            m_Connected = false;
            setButton(tr("Connect"), true);
        } else {
            m_Control->connectStation(record);
            m_Connected = false;
            setButton(tr("Connecting"), false);
        }
        return;
    }
    record.setPassphrase(m_PassphraseEdit->text());
    if (record.isHidden())
        record.setSsid(m_HiddenSsidEdit->text());
    record.setKnown(true);
    m_SsidBox->addSsid(record);
    const int index = indexOf(record.getSsid());
    if (index >= 0)
        LOGD << "Added SSID to combobox: " << m_SsidBox->itemText(index);
    else
        LOGD << "SSID not added!";
    m_Control->connectStation(record);
    m_Connected = false;
    m_PassphraseEdit->setEnabled(false);
    setButton(tr("Connecting"), false);
}

void WifiStationWidget::showForgetDialog()
{
    QWidget* parent = KitServices::Instance()->mainWindow();
    auto* dialog = new WifiForgetDialog(parent ? parent : window());
    dialog->open();
    // The keypad starts on the list, so that the first Select chooses a
    // network (and moves on to "Forget"); on Back, the first in the chain,
    // it closed the dialog.
    dialog->list()->setFocus(Qt::OtherFocusReason);
}

void WifiStationWidget::handleInvalidPassphrase(WifiSsid ssid)
{
    for (int i = 0; i < m_SsidBox->count(); ++i) {
        if (m_SsidBox->itemText(i) == ssid.getSsid()) {
            WifiSsid record = m_SsidBox->getSsidAtIndex(i);
            record.setKnown(false);
            m_SsidBox->addSsid(record);
            break;
        }
    }
    m_PassphraseEdit->clear();
    m_ConnectButton->setText(tr("Connect"));
    m_Connected = false;
    if (m_AutoConnectState == AutoConnectState::Connecting ||
        m_AutoConnectState == AutoConnectState::ConnectingHidden) {
        LOGW << "Reset auto connect state to idle";
        m_AutoConnectState = AutoConnectState::Idle;
    }
}

bool WifiStationWidget::isEnteringCredentials() const
{
    const auto keyboardOpen = [](BaseLineEdit* edit) {
        BaseKeyboard* keyboard = edit->getKeyboard();
        return keyboard && keyboard->isVisible();
    };
    return m_PassphraseEdit->hasFocus() || m_HiddenSsidEdit->hasFocus() || keyboardOpen(m_PassphraseEdit) ||
        keyboardOpen(m_HiddenSsidEdit);
}

void WifiStationWidget::stationConnected(WifiBss bssid)
{
    LOGD << "Station " << bssid.getSsid() << " connected, IP: " << bssid.getIpAddress().toString();
    if (m_IpAddressLabel)
        m_IpAddressLabel->setText(bssid.getIpAddress().toString());
    m_Connected = true;
    switch (m_AutoConnectState) {
    case AutoConnectState::Pending:
    case AutoConnectState::Connect:
        if (bssid.getSsid() == m_AutoConnectSsid)
            LOGD << "Auto connected to " << bssid.getSsid() << " (resolved early)";
        m_AutoConnectState = AutoConnectState::Idle;
        break;
    case AutoConnectState::Connecting:
    case AutoConnectState::ConnectingHidden:
        if (bssid.getSsid() == m_AutoConnectSsid)
            LOGD << "Auto connected to " << bssid.getSsid();
        else
            LOGE << "Station connected to the wrong SSID " << bssid.getSsid() << ", expected " << m_AutoConnectSsid;
        m_AutoConnectState = AutoConnectState::Idle;
        break;
    case AutoConnectState::Idle:
        break;
    }
    if (isEnteringCredentials()) {
        m_DeferredRefresh = true;
        emit wifiConnected();
        return;
    }
    m_DeferredRefresh = false;
    applyConnectedDisplay(bssid);
}

void WifiStationWidget::applyConnectedDisplay(const WifiBss& bss)
{
    m_PassphraseEdit->clear();
    m_HiddenSsidEdit->clear();
    const int index = indexOf(bss.getSsid());
    if (index >= 0) {
        m_SsidBox->setCurrentIndex(index);
        setButton(tr("Disconnect"), true);
    } else {
        LOGE << "SSID not found, adding to combobox";
        WifiSsid record(bss.getSsid());
        record.setKnown(true);
        record.addBssid(bss);
        m_SsidBox->addSsid(record);
        m_SsidBox->setCurrentIndex(indexOf(bss.getSsid()));
    }
    emit wifiConnected();
}

void WifiStationWidget::applyDeferredConnectedRefresh()
{
    if (!m_DeferredRefresh || isEnteringCredentials())
        return;
    m_DeferredRefresh = false;
    const WifiBss joined = m_Control->getConnectedBssid();
    if (joined.getSsid().isEmpty())
        return;
    if (m_PassphraseEdit->text().isEmpty() && m_HiddenSsidEdit->text().isEmpty())
        applyConnectedDisplay(joined);
    else if (m_SsidBox->currentText() == joined.getSsid())
        applyConnectedDisplay(joined);
}

void WifiStationWidget::updateConnectedDisplay()
{
    applyDeferredConnectedRefresh();
    const QString joined = joinedName();
    if (joined.isEmpty())
        return;
    if (m_SelectJoinedOnRefresh && !isEnteringCredentials()) {
        const int index = indexOf(joined);
        if (index >= 0) {
            m_SsidBox->setCurrentIndex(index);
            m_SelectJoinedOnRefresh = false;
        }
    }
    if (m_IpAddressLabel)
        m_IpAddressLabel->setText(m_Control->getIpv4Address());
}

void WifiStationWidget::stationDisconnected(WifiBss bssid)
{
    LOGD << "Station " << bssid.getSsid() << " disconnected";
    if (m_IpAddressLabel)
        m_IpAddressLabel->clear();
    m_Connected = false;
    m_ConnectButton->setText(tr("Connect"));
    emit wifiDisconnected();
}

void WifiStationWidget::disconnectCurrentStation()
{
    if (!m_Connected || !m_Control || m_SsidBox->currentText().isEmpty())
        return;
    LOGD << "Disconnecting from " << m_SsidBox->currentText();
    m_Control->disconnectStation();
    m_Connected = false;
    setButton(tr("Connect"), true);
}

void WifiStationWidget::animateStatus()
{
    if (!m_StatusLabel)
        return;
    if (m_StatusDots == 0) {
        m_StatusLabel->setText(m_StatusLabel->text() + " .");
        m_StatusDots = 2;
    } else if (m_StatusDots >= 2 && m_StatusDots <= 4) {
        m_StatusLabel->setText(m_StatusLabel->text() + ".");
        ++m_StatusDots;
    } else {
        resetStatus();
    }
}

void WifiStationWidget::resetStatus()
{
    if (!m_StatusLabel)
        return;
    QString text = m_StatusLabel->text();
    text.chop(m_StatusDots);
    m_StatusLabel->setText(text);
    m_StatusDots = 0;
}

void WifiStationWidget::handleConnectionError(const WifiCommon::WifiErrorType& type, const QString& msg)
{
    if (m_AutoConnectState != AutoConnectState::Idle) {
        LOGW << "Reset auto connect state to idle";
        m_AutoConnectState = AutoConnectState::Idle;
    }
    emit connectionError(type, msg);
}

// The automatic connection.

void WifiStationWidget::connectToStation(const QString& ssid, const QString& passphrase)
{
    if (!m_Control) {
        LOGE << "WifiManager unavailable; cannot connect to " << ssid;
        emit connectionError(WifiCommon::AutoConnectStartFailed, tr("WiFi is unavailable."));
        return;
    }
    if (m_AutoConnectState == AutoConnectState::Connecting ||
        m_AutoConnectState == AutoConnectState::ConnectingHidden) {
        const QString message = tr("Already trying to connect to %1").arg(m_AutoConnectSsid);
        if (ssid == m_AutoConnectSsid) {
            LOGW << message;
        } else {
            emit connectionError(WifiCommon::AutoConnectStartFailed, message);
            LOGE << message;
        }
        return;
    }
    m_AutoConnectSsid = ssid;
    m_AutoConnectPassphrase = passphrase;
    switch (m_AutoConnectState) {
    case AutoConnectState::Idle:
        m_PendingScans = 2;
        m_AutoConnectState = AutoConnectState::Pending;
        LOGD << "Pending auto connect for " << m_PendingScans << " scans";
        break;
    case AutoConnectState::Connect: {
        const QString key = Quellmar::enumToString(m_AutoConnectState);
        LOGE << "Invalid auto connect state " << key;
        emit connectionError(WifiCommon::AutoConnectStartFailed, tr("Invalid auto connect state %1").arg(key));
        break;
    }
    default:
        break;
    }
}

void WifiStationWidget::cancelAutoConnect()
{
    if (m_AutoConnectState == AutoConnectState::Idle)
        return;
    LOGD << "Auto connect cancelled in state " << Quellmar::enumToString(m_AutoConnectState);
    m_AutoConnectState = AutoConnectState::Idle;
    m_AutoConnectSsid = QString();
    m_AutoConnectPassphrase = QString();
    m_AutoConnectEntry = QString();
    m_PendingScans = -1;
}

void WifiStationWidget::failNotFound()
{
    const QString message = tr("Failed to connect to %1: Network not found!").arg(m_AutoConnectSsid);
    LOGE << message;
    m_AutoConnectState = AutoConnectState::Idle;
    emit connectionError(WifiCommon::AutoConnectNotFound, message);
}

void WifiStationWidget::autoConnectScanStep()
{
    int entry = -1;
    switch (m_AutoConnectState) {
    case AutoConnectState::Pending:
        LOGD << "Auto connect pending (" << m_PendingScans << ")";
        entry = indexOf(m_AutoConnectSsid);
        if (entry >= 0) {
            m_AutoConnectState = AutoConnectState::Connect;
            LOGD << "Start auto connection to " << m_AutoConnectSsid;
        } else if (m_PendingScans > 0) {
            --m_PendingScans;
            return;
        } else {
            entry = indexOf(WifiBss::HiddenIdentifier);
            if (entry < 0) {
                failNotFound();
                return;
            }
            LOGD << "Auto connect to hidden SSID";
            m_AutoConnectState = AutoConnectState::Connect;
        }
        break;
    case AutoConnectState::Connect:
        LOGE << "unexpectedly in auto connect 'Connect' state!";
        return;
    case AutoConnectState::Connecting:
        entry = indexOf(m_AutoConnectSsid);
        if (entry < 0) {
            failNotFound();
            return;
        }
        break;
    case AutoConnectState::ConnectingHidden:
        entry = indexOf(WifiBss::HiddenIdentifier);
        if (entry < 0) {
            failNotFound();
            return;
        }
        break;
    case AutoConnectState::Idle:
        return;
    }
    m_AutoConnectEntry = m_SsidBox->itemText(entry);
    if (entry == m_SsidBox->currentIndex() && m_AutoConnectState == AutoConnectState::Connect)
        ssidSelected(m_SsidBox->currentText());
    else
        m_SsidBox->setCurrentIndex(entry);
    if (m_AutoConnectState == AutoConnectState::Idle)
        updateConnectedDisplay();
}

void WifiStationWidget::pressConnect()
{
    LOGD << "Click connect button";
    m_ConnectButton->setEnabled(true);
    m_ConnectButton->click();
}

void WifiStationWidget::autoConnectSelectionStep(const WifiSsid& record)
{
    // Only the entry the scan step chose goes on; another one the operator
    // scrolled to is never joined by the machine.
    if (record.getSsid() != m_AutoConnectEntry)
        return;
    const QString joined = joinedName();
    if (record.isKnown()) {
        if (record.getSsid() != joined) {
            LOGD << "Auto connect to " << record.getSsid();
            m_AutoConnectState = AutoConnectState::Connecting;
            m_ConnectButton->click();
        }
        return;
    }
    if (!record.getBssidList().isEmpty()) {
        if (unsupportedSecurity(record.getSecurity())) {
            const QString message =
                tr("Cannot connect to %1: unsupported security (%2)").arg(m_AutoConnectSsid, record.getSecurity());
            LOGE << message;
            m_AutoConnectState = AutoConnectState::Idle;
            emit connectionError(WifiCommon::AutoConnectStartFailed, message);
            return;
        }
        m_HiddenSsidEdit->setText(m_AutoConnectSsid);
        m_PassphraseEdit->setText(m_AutoConnectPassphrase);
        if (record.isHidden()) {
            m_AutoConnectState = AutoConnectState::ConnectingHidden;
            LOGD << "Auto connect hidden SSID " << m_AutoConnectSsid;
        } else {
            m_AutoConnectState = AutoConnectState::Connecting;
            LOGD << "Auto connect SSID " << m_AutoConnectSsid;
        }
        pressConnect();
        return;
    }
    if (record.isHidden()) {
        m_HiddenSsidEdit->setText(m_AutoConnectSsid);
        m_PassphraseEdit->setText(m_AutoConnectPassphrase);
        m_AutoConnectState = AutoConnectState::ConnectingHidden;
        LOGD << "Auto connect hidden SSID " << m_AutoConnectSsid;
        pressConnect();
    }
}
