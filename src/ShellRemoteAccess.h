// The development menu's "Remote Access" entry and the pairing question it
// asks the operator while remote access is on.
#pragma once

#include <QMetaObject>

class DevelopmentMenu;
class MainWindow;

class ShellRemoteAccess {
public:
    explicit ShellRemoteAccess(MainWindow* window);

    void addRemoteAccessEntry(DevelopmentMenu* development);

private:
    MainWindow* m_Window;
    QMetaObject::Connection m_PairingQuestion;
};
