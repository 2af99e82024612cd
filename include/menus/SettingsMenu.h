// The settings menu of the soft-key bar: the settings pages and the system
// administration, each entry chosen by a flag and always in the order of
// the flags' values. The dialogs that live above the kit and the USB
// operations come from the shell's KitAdministration.
#pragma once

#include "menus/BaseMenu.h"

#include <QFlags>

class SettingsMenu : public BaseMenu {
    Q_OBJECT

public:
    enum SubMenu {
        SystemInfo = 0x1,
        System = 0x2,
        Clock = 0x4,
        Audio = 0x8,
        Video = 0x10,
        Miscellaneous = 0x20,
        GainTgc = 0x40,
        BluetoothRelay = 0x80,
        PatientDatabase = 0x100,
    };
    Q_DECLARE_FLAGS(SubMenus, SubMenu)

    // parent: the bottom soft-key bar or a widget below it.
    SettingsMenu(QString title, QWidget* parent, Quellmar::KeyCodes fKey, SettingsMenu::SubMenus entries);

private slots:
    void exportLogs();

private:
    void createBackup();
    void addDialogEntry(QMenu* menu, const QString& text, QWidget* mainWindow);
};

Q_DECLARE_OPERATORS_FOR_FLAGS(SettingsMenu::SubMenus)
