// The soft-key bar the shell builds for the device variant: Scan,
// Bluetooth, Review (Lite) or WiFi (Pro), the Settings menu and Back on F1
// to F5, with the development menu's entries of the dialogs above the kit.
#pragma once

#include "ShellRemoteAccess.h"

#include <QList>

class BaseButtonBar;
class DevelopmentMenu;
class DialogOpenActionHandler;
class MainWindow;
class QWidget;
class ShellServices;

class ShellSoftKeyBar {
public:
    ShellSoftKeyBar(MainWindow* window, ShellServices& services);

    // A new bar for the variant, a child of the window; null when its keys
    // could not be placed.
    QWidget* create(int modelId);

private:
    void addDevelopmentEntries(DevelopmentMenu* development, bool pro);
    // A dialog the bar opens goes once the state it was opened in is left.
    void closeWithTheirState(BaseButtonBar* bar, const QList<DialogOpenActionHandler*>& openers);

    MainWindow* m_Window;
    ShellServices& m_Services;
    ShellRemoteAccess m_RemoteAccess;
};
