/*
 * Ties the relay service to its user interface through two factory callbacks, so the service can
 * create the page and the action without naming their classes.
 */
#include "wireless/RelayDialogAction.h"

#include "connectivity/BluetoothRelayService.h"
#include "wireless/BluetoothRelayDialog.h"

RelayDialogAction::RelayDialogAction(BluetoothRelayService* service, QWidget* widget, QObject* parent,
                                     Quellmar::KeyCodes key)
    : DialogOpenActionHandler(tr("Bluetooth Relay"), QString(), widget, parent, -1, key)
    , m_Service(service)
{
}

QDialog* RelayDialogAction::createDialog(const QString&, int, QWidget* parent)
{
    // The page comes from the service, which may call back into the first factory below; without a
    // service there is no dialog.
    return m_Service ? qobject_cast<QDialog*>(m_Service->ensureRelayDialog(parent)) : nullptr;
}

void RelayDialogAction::install(BluetoothRelayService* service)
{
    if (!service)
        return;
    service->setDialogFactories(
        [](BluetoothRelayService* relay, QWidget* parent) -> QWidget* {
            return new BluetoothRelayDialog(relay, parent);
        },
        [](BluetoothRelayService* relay, QObject* parent, QWidget* widget, Quellmar::KeyCodes key) -> QAction* {
            return new RelayDialogAction(relay, widget, parent, key);
        });
}
