// The menu and soft-key action that opens the Bluetooth relay's page: the
// service keeps one page and one action; the action asks the service for
// the page whatever title or kind it was given.
#pragma once

#include "menus/DialogOpenActionHandler.h"

class BluetoothRelayService;

class RelayDialogAction : public DialogOpenActionHandler {
    Q_OBJECT

public:
    RelayDialogAction(BluetoothRelayService* service, QWidget* widget, QObject* parent, Quellmar::KeyCodes key);

    QDialog* createDialog(const QString& title, int dialogType, QWidget* parent) override;

    // What the shell hands the relay service: its page and its action.
    static void install(BluetoothRelayService* service);

private:
    BluetoothRelayService* m_Service; // not owned
};
