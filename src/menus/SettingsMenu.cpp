/*
 * Builds the settings menu from a set of flags and runs the two USB jobs, backup and log export,
 * that need no dialog of their own. Apart from the video options, the entries' actions are asked
 * of the KitAdministration service, which may be absent or may return none; such an entry is
 * logged and left out. Both jobs run to their end inside the slot and report failure in a message
 * box.
 */
#include "menus/SettingsMenu.h"

#include "dialogs/StaticMessageBox.h"
#include "menus/DialogOpenActionHandler.h"
#include "pages/VideoOptionsDialog.h"
#include "platform/DevicePaths.h"
#include "widgets/KitServices.h"

#include <QApplication>
#include <QEventLoop>

// Needs a parent chain that leads to a button bar with a main window; otherwise the menu stays
// empty. The order of the tests below fixes the order of the entries, whatever order the flags
// were combined in: Video | SystemInfo still lists System Info first.
SettingsMenu::SettingsMenu(QString title, QWidget* parent, Quellmar::KeyCodes fKey, SettingsMenu::SubMenus entries)
    : BaseMenu(title, parent, fKey)
{
    setObjectName(QStringLiteral("Settings Menu"));
    QWidget* mainWindow = getMainWindow();
    if (!mainWindow) {
        LOGE << "Couldn't find MainWindow!";
        return;
    }
    if (entries.testFlag(SystemInfo))
        addDialogEntry(this, QStringLiteral("System Info"), mainWindow);
    if (entries.testFlag(System)) {
        BaseMenu* system = addBaseMenu(QStringLiteral("System"));
        addDialogEntry(system, QStringLiteral("Upgrade"), mainWindow);
        addDialogEntry(system, QStringLiteral("Reset"), mainWindow);
        QAction* backup = system->addAction(QStringLiteral("Backup"));
        connectActionTriggered(backup, this, &SettingsMenu::createBackup);
        addDialogEntry(system, QStringLiteral("Restore"), mainWindow);
        QAction* logs = system->addAction(QStringLiteral("Export Logs"));
        logs->setShortcut(QKeySequence());
        connect(logs, &QAction::triggered, this, &SettingsMenu::exportLogs);
    }
    if (entries.testFlag(Clock))
        addDialogEntry(this, QStringLiteral("Clock"), mainWindow);
    if (entries.testFlag(Audio))
        addDialogEntry(this, QStringLiteral("Audio"), mainWindow);
    if (entries.testFlag(Video))
        addAction(new DialogOpenAction<VideoOptionsDialog>(QStringLiteral("Video"), QString(), mainWindow, this));
    if (entries.testFlag(Miscellaneous))
        addDialogEntry(this, QStringLiteral("Miscellaneous"), mainWindow);
    if (entries.testFlag(GainTgc))
        addDialogEntry(this, QStringLiteral("Gain/TGC"), mainWindow);
    if (entries.testFlag(BluetoothRelay)) {
        KitAdministration* administration = KitServices::Instance()->administration();
        // A missing service and a service that returns no action end in the same log line.
        QAction* relay = administration ? administration->createBluetoothRelayAction(this, mainWindow) : nullptr;
        if (relay)
            addAction(relay);
        else
            LOGE << "Failed to get Bluetooth Relay Service!";
    }
    if (entries.testFlag(PatientDatabase))
        addDialogEntry(this, QStringLiteral("Patient Database"), mainWindow);
}

// The dialogs above the kit come from the shell; without it the entry is left out.
void SettingsMenu::addDialogEntry(QMenu* menu, const QString& text, QWidget* mainWindow)
{
    // The target menu is passed on as the action's parent, so entries of the System submenu are
    // created for that submenu and not for this menu.
    KitAdministration* administration = KitServices::Instance()->administration();
    QAction* action = administration ? administration->createDialogAction(text, mainWindow, menu) : nullptr;
    if (!action) {
        LOGW << "No dialog for the settings entry " << text;
        return;
    }
    menu->addAction(action);
}

void SettingsMenu::createBackup()
{
    QWidget* parent = KitServices::Instance()->mainWindow();
    KitAdministration* administration = KitServices::Instance()->administration();
    // The checks run from cheap to final: a mounted device first, then its free space, then the
    // copy itself. Each failed check returns, so backup is not started without a mount point or
    // without room.
    if (!administration || administration->usbMountPoint().isNull()) {
        StaticMessageBox::showWarning(QStringLiteral("USB Not Found"),
                                      QStringLiteral("USB device not found for backup.\nPlug in device and try again."),
                                      parent, StaticMessageBox::Ok, StaticMessageBox::NoButton);
        return;
    }
    if (!administration->checkBackupSpace()) {
        StaticMessageBox::showWarning(QStringLiteral("Not Enough Space"),
                                      QStringLiteral("The USB device does not have enough space for a backup"), parent,
                                      StaticMessageBox::Ok, StaticMessageBox::NoButton);
        return;
    }
    QString errorText;
    // errorText is handed to the backup and becomes the body of the message when it returns false.
    // A successful backup shows nothing from here.
    if (!administration->backup(QString::fromLatin1(quellmar::c_BackupSourceDir), errorText))
        StaticMessageBox::showCritical(QStringLiteral("Backup Failed!"), errorText, parent, StaticMessageBox::Ok,
                                       StaticMessageBox::NoButton);
}

void SettingsMenu::exportLogs()
{
    QWidget* parent = KitServices::Instance()->mainWindow();
    // The box has no buttons, so the user cannot answer it; this method closes it once the export
    // has returned.
    auto* wait = new StaticMessageBox(StaticMessageBox::NoIcon, QStringLiteral("Export Logs"),
                                      QStringLiteral("Exporting logs to USB, please wait..."),
                                      StaticMessageBox::NoButton, StaticMessageBox::NoButton, parent);
    wait->setModal(true);
    wait->show();
    // The export blocks this thread, so the box is given the chance to paint now. User input is
    // excluded, which keeps a second click from starting another export from inside this call.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    KitAdministration* administration = KitServices::Instance()->administration();
    // A missing service counts as a failed export. The wait cursor set before this call must be
    // restored on both outcomes, so the result is kept and judged only after the clean-up.
    const bool exported = administration && administration->exportLogs();
    QApplication::restoreOverrideCursor();
    wait->close();
    // Deleted from the event loop, after the close has been dealt with.
    wait->deleteLater();
    if (exported)
        StaticMessageBox::showInformation(QStringLiteral("Success"),
                                          QStringLiteral("Successfully exported logs to USB"), parent,
                                          StaticMessageBox::Ok, StaticMessageBox::NoButton);
    else
        StaticMessageBox::showCritical(
            QStringLiteral("Failed"),
            QStringLiteral("Failed to export logs to USB.\nMake sure a USB drive is plugged into the unit."), parent,
            StaticMessageBox::Ok, StaticMessageBox::NoButton);
}
