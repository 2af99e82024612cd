#include "connectivity/BluetoothRelayService.h"

#include "core/Log.h"
#include "graphicsItems/BluetoothIconItem.h"
#include "settings/Settings.h"

#include <QAction>

namespace {

const char* const c_TagSetting = "BluetoothTag";
const char* const c_AddressSetting = "RelayUpstreamAddress";
const char* const c_NameSetting = "RelayUpstreamName";

bool setText(const char* name, const QString& value)
{
    return Settings::Instance()->set(QString::fromLatin1(name), QVariant(value), false) == Settings::SUCCESS;
}

} // namespace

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
    restoreRememberedUpstream();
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

void BluetoothRelayService::setDialogFactories(DialogFactory dialog, ActionFactory action)
{
    m_DialogFactory = std::move(dialog);
    m_ActionFactory = std::move(action);
}

QAction* BluetoothRelayService::createDialogAction(QObject* parent, QWidget* dialogParent,
                                                   const Quellmar::KeyCodes& key)
{
    if (m_DialogAction && m_DialogAction->parent() != parent) {
        m_DialogAction->deleteLater();
        m_DialogAction = nullptr;
    }
    if (m_DialogAction) {
        m_DialogAction->setParent(parent);
        m_ActionWidget = dialogParent;
        setUiParent(dialogParent);
        return m_DialogAction;
    }
    if (!m_ActionFactory)
        return nullptr;
    m_DialogAction = m_ActionFactory(this, parent, dialogParent, key);
    m_ActionWidget = dialogParent;
    setUiParent(dialogParent);
    return m_DialogAction;
}

QWidget* BluetoothRelayService::ensureRelayDialog(QWidget* widget)
{
    if (!widget)
        widget = m_ActionWidget;
    m_ActionWidget = widget;
    setUiParent(widget);
    initialize();
    if (m_RelayDialog) {
        if (widget && widget != m_RelayDialog->parentWidget())
            m_RelayDialog->setParent(widget, m_RelayDialog->windowFlags());
    } else if (m_DialogFactory) {
        m_RelayDialog = m_DialogFactory(this, widget);
    }
    return m_RelayDialog;
}

void BluetoothRelayService::showRelayDialog(QWidget* widget)
{
    if (QWidget* dialog = ensureRelayDialog(widget)) {
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    }
}

void BluetoothRelayService::setUpstreamLink(RelayLink* link)
{
    if (m_Upstream)
        disconnect(m_Upstream, nullptr, this, nullptr);
    m_Upstream = link;
    m_LineBuffer.clear();
    if (link) {
        connect(link, &RelayLink::dataReceived, this, &BluetoothRelayService::handleUpstreamData);
        connect(link, &RelayLink::disconnected, this, &BluetoothRelayService::handleUpstreamLinkLost);
    }
}

void BluetoothRelayService::setDownstreamLink(RelayLink* link)
{
    m_Downstream = link;
}

void BluetoothRelayService::handleUpstreamData(const QByteArray& chunk)
{
    if (chunk.isEmpty())
        return;
    m_LineBuffer.append(chunk);
    int feed;
    while ((feed = m_LineBuffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_LineBuffer.left(feed);
        m_LineBuffer.remove(0, feed + 1);
        // Up to a NUL byte, blanks and a carriage return trimmed.
        const int nul = line.indexOf('\0');
        const QString text = QString::fromUtf8(nul >= 0 ? line.left(nul) : line).trimmed();
        if (text.isEmpty())
            continue;
        if (!setText(c_TagSetting, text))
            LOGE << "Failed to set BluetoothTag setting!";
        if (m_TagNotifier)
            m_TagNotifier(text);
        LOGD << "Captured tag " << text << " from upstream.";
    }
    if (m_LineBuffer.size() > c_LineBufferLimit)
        m_LineBuffer = m_LineBuffer.right(c_LineBufferLimit);
    if (m_Downstream && m_Downstream->isConnected()) {
        if (m_Downstream->write(chunk) < chunk.size())
            LOGW << "Partial write to downstream.";
        LOGD << "Relayed " << chunk.size() << " bytes upstream \u2192 downstream";
    } else {
        LOGD << "Received " << chunk.size() << " bytes upstream; no downstream connected (dropped).";
    }
}

void BluetoothRelayService::handleUpstreamLinkLost()
{
    LOGD << "Upstream disconnected.";
    const QString name = m_UpstreamName.isEmpty() ? m_UpstreamAddress.toString() : m_UpstreamName;
    emit upstreamDisconnected(m_UpstreamAddress.isNull() ? QString() : name, m_UpstreamAddress);
    if (!setText(c_TagSetting, QString()))
        LOGE << "Failed to clear BluetoothTag setting!";
    m_LineBuffer.clear();
}

void BluetoothRelayService::restoreRememberedUpstream()
{
    const QString text = Settings::Instance()->get(QString::fromLatin1(c_AddressSetting)).toString();
    const QString name = Settings::Instance()->get(QString::fromLatin1(c_NameSetting)).toString();
    const QBluetoothAddress address(text);
    const bool restored = !text.isEmpty() && !address.isNull();
    if (restored) {
        m_UpstreamAddress = address;
        m_UpstreamName = name;
    }
    // An empty or broken setting does not forget the reader held in memory.
    if (m_UpstreamAddress.isNull()) {
        emit rememberedUpstreamChanged(false, QBluetoothAddress());
        return;
    }
    const QString display = m_UpstreamName.isEmpty() ? m_UpstreamAddress.toString() : m_UpstreamName;
    if (restored)
        LOGD << "Remembered upstream device: " << display << " (" << m_UpstreamAddress.toString() << ")";
    emit deviceDiscovered(m_UpstreamAddress.toString(), display + " *", true);
    emit suggestedSelection(m_UpstreamAddress);
    emit rememberedUpstreamChanged(true, m_UpstreamAddress);
    updateBluetoothIconVisibility();
}

void BluetoothRelayService::rememberUpstreamDevice(const QBluetoothAddress& address, const QString& name)
{
    if (address.isNull())
        return;
    const QBluetoothAddress previous = m_UpstreamAddress;
    m_UpstreamAddress = address;
    m_UpstreamName = name;
    if (!setText(c_AddressSetting, address.toString()))
        LOGE << "Failed to set RelayUpstreamAddress setting!";
    if (!setText(c_NameSetting, name))
        LOGE << "Failed to set RelayUpstreamName setting!";
    const QString display = name.isEmpty() ? address.toString() : name;
    emit deviceDiscovered(address.toString(), display + " *", true);
    emit suggestedSelection(address);
    emit rememberedUpstreamChanged(true, address);
    if (previous != address)
        LOGD << "Will auto-connect to " << display << " (" << address.toString() << ") next time.";
    updateBluetoothIconVisibility();
}

void BluetoothRelayService::handlePairingFinished(const QBluetoothAddress& address, bool paired)
{
    const QString text = address.toString();
    const bool wasPair = m_PendingPair.remove(text);
    const bool wasUnpair = m_PendingUnpair.remove(text);
    if (paired) {
        // Only a pairing this relay asked for makes the device its reader: a
        // phone or headset paired from elsewhere never replaces the wand.
        if (!wasPair) {
            LOGW << "Pairing with " << text << " was not requested here; the remembered reader stays.";
            if (wasUnpair) {
                m_WorkflowActive = false;
                m_WorkflowPairing = false;
                emit pairingWorkflowChanged(false, address, false);
            }
            return;
        }
        LOGI << "Pairing succeeded with " << text;
        rememberUpstreamDevice(address, m_UpstreamAddress == address ? m_UpstreamName : QString());
        m_WorkflowActive = false;
        m_WorkflowAddress = QBluetoothAddress();
        m_WorkflowPairing = true;
        emit pairingWorkflowChanged(false, address, true);
        return;
    }
    if (wasPair || wasUnpair) {
        m_WorkflowActive = false;
        m_WorkflowAddress = QBluetoothAddress();
        m_WorkflowPairing = wasPair;
        emit pairingWorkflowChanged(false, address, wasPair);
    }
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
