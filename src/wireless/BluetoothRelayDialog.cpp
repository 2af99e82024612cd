#include "wireless/BluetoothRelayDialog.h"

#include "connectivity/BluetoothRelayService.h"
#include "input/BaseComboBox.h"
#include "widgets/KeypadButtons.h"
#include "widgets/OutsideTextLabel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>

BluetoothRelayDialog::BluetoothRelayDialog(BluetoothRelayService* service, QWidget* parent)
    : SettingsBaseDialog(tr("Bluetooth Relay"), BaseDialog::BottomLeft, parent, true)
    , m_service(service)
{
    qRegisterMetaType<QBluetoothAddress>("QBluetoothAddress");
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);
    buildUi();
    connectSignals();
    finalize();
    if (m_service) {
        m_service->setUiParent(this);
        m_service->initialize();
        updateInitialState();
    }
}

void BluetoothRelayDialog::buildUi()
{
    m_scanButton = new BasePushButton(tr("Scan for Devices"));
    addToLayout(m_scanButton, QString());
    m_deviceCombo = new BaseComboBox(QStringLiteral("Discovered Devices"));
    m_deviceCombo->setMinimumWidth(360);
    m_deviceCombo->setEnabled(false);
    addToLayout(m_deviceCombo, tr("Discovered / Known Devices"));
    auto* buttons = new QWidget();
    auto* grid = new QGridLayout(buttons);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    m_pairButton = new BasePushButton(tr("Pair"));
    m_unpairButton = new BasePushButton(tr("Unpair"));
    grid->addWidget(m_pairButton, 0, 0);
    grid->addWidget(m_unpairButton, 0, 1);
    addToLayout(buttons, QString());
    m_statusLabel = new OutsideTextLabel;
    m_statusLabel->setWordWrap(true);
    addToLayout(m_statusLabel, QString());
    m_statusLabel->hide();

    setTabOrder(m_scanButton, m_deviceCombo);
    setTabOrder(m_deviceCombo, m_pairButton);
    setTabOrder(m_pairButton, m_unpairButton);
    setTabOrder(m_unpairButton, m_scanButton);
    m_focusWidgets = {m_scanButton, m_deviceCombo, m_pairButton, m_unpairButton};
    if (QWidget* back = getBackButton())
        m_focusWidgets << back;
    for (QWidget* widget : qAsConst(m_focusWidgets))
        widget->installEventFilter(this);
    setMinimumSize(520, 300);
    setMaximumWidth(720);
    focusFirstControl();
}

void BluetoothRelayDialog::connectSignals()
{
    connect(m_scanButton, &QPushButton::clicked, this, &BluetoothRelayDialog::onScanClicked);
    connect(m_pairButton, &QPushButton::clicked, this, &BluetoothRelayDialog::onPairClicked);
    connect(m_unpairButton, &QPushButton::clicked, this, &BluetoothRelayDialog::onUnpairClicked);
    if (!m_service)
        return;
    connect(m_service, &BluetoothRelayService::logMessage, this, &BluetoothRelayDialog::handleLogMessage);
    // A scan that cannot run says why, in the status line.
    connect(m_service, &BluetoothRelayService::discoveryError, this, [this](const QString& message) {
        m_statusLabel->setText(message);
        m_statusLabel->show();
    });
    connect(m_service, &BluetoothRelayService::devicesCleared, this, &BluetoothRelayDialog::handleDevicesCleared);
    connect(m_service, &BluetoothRelayService::deviceDiscovered, this, &BluetoothRelayDialog::handleDeviceDiscovered);
    connect(m_service, &BluetoothRelayService::suggestedSelection, this,
            &BluetoothRelayDialog::handleSuggestedSelection);
    connect(m_service, &BluetoothRelayService::pairingWorkflowChanged, this,
            &BluetoothRelayDialog::handleWorkflowStateChanged);
}

void BluetoothRelayDialog::updateInitialState()
{
    if (!m_service || !m_deviceCombo)
        return;
    const QBluetoothAddress remembered = m_service->getRememberedUpstreamAddress();
    const QVector<QPair<QString, QString>> known = m_service->getKnownDevices();
    const bool blocked = m_deviceCombo->blockSignals(true);
    m_deviceCombo->clear();
    m_deviceCombo->setEnabled(false);
    for (const auto& device : known) {
        const bool select =
            !remembered.isNull() && remembered.toString().compare(device.first, Qt::CaseInsensitive) == 0;
        handleDeviceDiscovered(device.first, device.second, select);
    }
    if (m_deviceCombo->count() > 0 && m_deviceCombo->currentIndex() < 0)
        m_deviceCombo->setCurrentIndex(0);
    m_deviceCombo->blockSignals(blocked);
    handleSuggestedSelection(remembered);
    if (m_service->isWorkflowActive())
        handleWorkflowStateChanged(true, m_service->workflowAddress(), m_service->isWorkflowPairing());
    else
        updateWorkflowUi();
}

int BluetoothRelayDialog::indexOfAddress(const QString& address) const
{
    for (int i = 0; i < m_deviceCombo->count(); ++i) {
        if (m_deviceCombo->itemData(i, Qt::UserRole).toString() == address)
            return i;
    }
    return -1;
}

void BluetoothRelayDialog::handleDeviceDiscovered(const QString& address, const QString& label, bool select)
{
    if (!m_deviceCombo)
        return;
    int index = indexOfAddress(address);
    if (index < 0) {
        m_deviceCombo->addItem(label, address);
        index = indexOfAddress(address);
    } else {
        m_deviceCombo->setItemText(index, label);
    }
    if (m_workflowActive) {
        m_savedComboEnabled = true;
        if (!m_workflowAddress.isNull() && QBluetoothAddress(address) == m_workflowAddress)
            updateWorkflowUi();
    } else {
        m_deviceCombo->setEnabled(true);
    }
    if (select)
        ensureSelectionVisible(address);
    else if (m_deviceCombo->currentIndex() < 0)
        m_deviceCombo->setCurrentIndex(index);
}

void BluetoothRelayDialog::handleDevicesCleared()
{
    m_deviceCombo->clear();
    m_deviceCombo->setCurrentIndex(-1);
    m_deviceCombo->setEnabled(false);
    if (m_workflowActive) {
        m_savedComboEnabled = false;
        updateWorkflowUi();
    }
}

void BluetoothRelayDialog::handleSuggestedSelection(const QBluetoothAddress& address)
{
    if (!address.isNull())
        ensureSelectionVisible(address.toString());
}

void BluetoothRelayDialog::ensureSelectionVisible(const QString& address)
{
    const int index = indexOfAddress(address);
    if (index >= 0)
        m_deviceCombo->setCurrentIndex(index);
}

QBluetoothAddress BluetoothRelayDialog::currentSelectedAddress() const
{
    if (!m_deviceCombo || m_deviceCombo->currentIndex() < 0)
        return QBluetoothAddress();
    return QBluetoothAddress(m_deviceCombo->currentData(Qt::UserRole).toString());
}

void BluetoothRelayDialog::onScanClicked()
{
    if (m_service)
        m_service->startDiscovery();
}

void BluetoothRelayDialog::onPairClicked()
{
    const QBluetoothAddress address = currentSelectedAddress();
    if (address.isNull() || !m_service) {
        handleLogMessage(tr("Select a device first."));
        return;
    }
    m_service->pairDevice(address);
}

void BluetoothRelayDialog::onUnpairClicked()
{
    const QBluetoothAddress address = currentSelectedAddress();
    if (address.isNull() || !m_service) {
        handleLogMessage(tr("Select a device first."));
        return;
    }
    m_service->unpairDevice(address);
}

void BluetoothRelayDialog::handleLogMessage(const QString&) { }

void BluetoothRelayDialog::handleWorkflowStateChanged(bool active, const QBluetoothAddress& address, bool pairing)
{
    QWidget* back = getBackButton();
    if (active && !m_workflowActive) {
        const auto save = [](QWidget* widget, bool& saved) {
            if (!widget)
                return;
            saved = widget->isEnabled();
            widget->setEnabled(false);
        };
        save(m_scanButton, m_savedScanEnabled);
        save(m_deviceCombo, m_savedComboEnabled);
        save(m_pairButton, m_savedPairEnabled);
        save(m_unpairButton, m_savedUnpairEnabled);
        save(back, m_savedBackEnabled);
        m_workflowActive = true;
        m_workflowPairing = pairing;
        m_controlsSaved = true;
        m_workflowAddress = address;
        updateWorkflowUi();
        return;
    }
    const bool wasActive = m_workflowActive;
    m_workflowActive = active;
    m_workflowPairing = pairing;
    m_workflowAddress = address;
    if (wasActive && !active) {
        if (m_controlsSaved) {
            const auto restore = [](QWidget* widget, bool saved) {
                if (widget)
                    widget->setEnabled(saved);
            };
            restore(m_scanButton, m_savedScanEnabled);
            restore(m_deviceCombo, m_savedComboEnabled);
            restore(m_pairButton, m_savedPairEnabled);
            restore(m_unpairButton, m_savedUnpairEnabled);
            restore(back, m_savedBackEnabled);
            m_controlsSaved = false;
        }
        updateWorkflowUi();
        focusFirstControl();
        return;
    }
    updateWorkflowUi();
}

void BluetoothRelayDialog::updateWorkflowUi()
{
    if (!m_workflowActive) {
        m_statusLabel->clear();
        m_statusLabel->hide();
        return;
    }
    QString name = deviceDisplayName(m_workflowAddress);
    if (name.isEmpty())
        name = tr("the device");
    m_statusLabel->setText(m_workflowPairing ? tr("Pairing with %1...").arg(name) : tr("Unpairing %1...").arg(name));
    m_statusLabel->show();
}

QString BluetoothRelayDialog::deviceDisplayName(const QBluetoothAddress& address) const
{
    if (address.isNull())
        return QString();
    const int index = indexOfAddress(address.toString());
    if (index >= 0)
        return m_deviceCombo->itemText(index);
    if (m_service && address == m_service->getRememberedUpstreamAddress() &&
        !m_service->getRememberedUpstreamName().isEmpty())
        return m_service->getRememberedUpstreamName();
    return address.toString();
}

bool BluetoothRelayDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && m_focusWidgets.contains(widget)) {
                advanceFocus(watched, key->key() == Qt::Key_Up ? -1 : 1);
                return true;
            }
        }
    }
    return SettingsBaseDialog::eventFilter(watched, event);
}

void BluetoothRelayDialog::advanceFocus(QObject* from, int step)
{
    const int count = m_focusWidgets.size();
    if (count == 0)
        return;
    QWidget* start = qobject_cast<QWidget*>(from);
    if (!start)
        start = QApplication::focusWidget();
    int position = m_focusWidgets.indexOf(start);
    if (position < 0)
        position = m_focusWidgets.indexOf(QApplication::focusWidget());
    if (position < 0)
        position = step > 0 ? -1 : 0;
    for (int i = 0; i < count; ++i) {
        position = ((position + step) % count + count) % count;
        QWidget* candidate = m_focusWidgets.at(position);
        if (candidate->isVisible() && candidate->isEnabled()) {
            candidate->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void BluetoothRelayDialog::focusFirstControl()
{
    for (QWidget* widget : qAsConst(m_focusWidgets)) {
        if (widget->isVisible() && widget->isEnabled()) {
            widget->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    setFocus(Qt::OtherFocusReason);
}

void BluetoothRelayDialog::showEvent(QShowEvent* event)
{
    SettingsBaseDialog::showEvent(event);
    focusFirstControl();
}

void BluetoothRelayDialog::closeEvent(QCloseEvent* event)
{
    if (m_workflowActive) {
        event->ignore();
        return;
    }
    SettingsBaseDialog::closeEvent(event);
}

void BluetoothRelayDialog::reject()
{
    if (m_workflowActive)
        return;
    SettingsBaseDialog::reject();
}
