// Restores a backup of the user data from the USB stick: lists the
// archives (backup_*.zip and the first volumes backup_*.zip.001), newest
// first, and on Restore stops the Wi-Fi daemon, unpacks the chosen one,
// drops the daemon's state file when the archive carries none, starts the
// daemon again and restarts the application.
#pragma once

#include "dialogs/BaseDialog.h"

class BaseListWidget;
class BasePushButton;
class QListWidgetItem;

class RestoreDialog : public BaseDialog {
    Q_OBJECT

public:
    static const QString c_SearchDir; // quellmar::c_StickMountPoint, with its slash
    static const QString c_KerlindStore; // quellmar::c_KerlindStore
    static constexpr int c_MaxVisibleRows = 10;

    static constexpr const char* c_Title = "Restore";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::Centered;

    RestoreDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent);
    RestoreDialog(const QString& title, QWidget* parent);
    explicit RestoreDialog(QWidget* parent);

    QString selectedBackup() const { return m_selectedBackup; }
    BaseListWidget* backupList() const { return m_list; }
    BasePushButton* restoreButton() const { return m_restoreButton; }

public slots:
    void restoreBackup();
    void selectBackupFile(QListWidgetItem* item);

private:
    QString m_selectedBackup;
    BasePushButton* m_restoreButton = nullptr;
    BaseListWidget* m_list = nullptr;
};
