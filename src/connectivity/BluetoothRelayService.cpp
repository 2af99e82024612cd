#include "connectivity/BluetoothRelayService.h"

#include "core/Log.h"
#include "graphicsItems/BluetoothIconItem.h"

BluetoothRelayService::BluetoothRelayService(BluetoothIconItem* icon, QObject* parent)
    : QObject(parent)
    , m_Icon(icon)
{
}

void BluetoothRelayService::setUiParent(QWidget* parent)
{
    m_UiParent = parent;
}

void BluetoothRelayService::initialize()
{
    if (m_Initialized)
        return;
    m_Initialized = true;
    updateBluetoothIconVisibility();
    emit devicesCleared();
    if (!m_UpstreamAddress.isNull()) {
        emit deviceDiscovered(m_UpstreamAddress.toString(),
                              m_UpstreamName.isEmpty() ? m_UpstreamAddress.toString() : m_UpstreamName, true);
        emit suggestedSelection(m_UpstreamAddress);
    }
}

void BluetoothRelayService::startDiscovery()
{
    initialize();
    // No Bluetooth stack is bound yet, so there is never a valid adapter.
    LOGW << "Cannot start discovery; no valid local adapter.";
}

QAction* BluetoothRelayService::createDialogAction(QObject*, QWidget*, const Quellmar::KeyCodes&)
{
    return nullptr;
}

void BluetoothRelayService::shutdown()
{
    LOGD << "BluetoothRelayService shutting down";
}

void BluetoothRelayService::pairDevice(const QBluetoothAddress& address)
{
    if (address.isNull()) {
        LOGE << "No device specified for pairing.";
        return;
    }
    LOGE << "No local adapter.";
}

void BluetoothRelayService::unpairDevice(const QBluetoothAddress& address)
{
    if (address.isNull()) {
        LOGE << "No device specified for unpairing.";
        return;
    }
    LOGE << "No local adapter.";
}

void BluetoothRelayService::setRememberedUpstream(const QBluetoothAddress& address, const QString& name)
{
    m_UpstreamAddress = address;
    m_UpstreamName = address.isNull() ? QString() : name;
    emit rememberedUpstreamChanged(!address.isNull(), address);
    updateBluetoothIconVisibility();
}

bool BluetoothRelayService::isIconWanted() const
{
    return !m_UpstreamAddress.isNull() && m_SystemState != Quellmar::DeepPwrDn;
}

void BluetoothRelayService::updateBluetoothIconVisibility()
{
    if (m_Icon)
        m_Icon->setVisible(isIconWanted());
}

void BluetoothRelayService::handleSystemStateChanged(const Quellmar::SystemStateId& state)
{
    m_SystemState = state;
    updateBluetoothIconVisibility();
}
