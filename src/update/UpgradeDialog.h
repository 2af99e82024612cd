// Installs an update archive the user brought on the USB stick: lists the
// archives ("<prefix>*.tar", prefix from the boot variable
// "tar_prefix_rev") in the stick's top folder, newest first, and hands the
// chosen one to the maintenance image after the components comparison. In
// station mode it also offers an online check. Refuses with a warning when
// there is no stick, no room for a backup, or a battery below 50 % without
// the charger. A line under the list says why Upgrade is refused (no archive
// on the stick, or none chosen yet).
#pragma once

#include "dialogs/BaseDialog.h"

class BaseListWidget;
class BasePushButton;
class QLabel;
class QListWidgetItem;

class UpgradeDialog : public BaseDialog {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "Upgrade";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::Centered;

    UpgradeDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent);
    UpgradeDialog(const QString& title, QWidget* parent);
    explicit UpgradeDialog(QWidget* parent);

    static constexpr int c_MinBatteryPercent = 50;
    static constexpr int c_MaxVisibleRows = 10;

    BaseListWidget* archiveList() const { return m_archiveList; }
    BasePushButton* checkButton() const { return m_checkButton; }
    BasePushButton* upgradeButton() const { return m_upgradeButton; }
    QLabel* hintLabel() const { return m_hintLabel; }
    QString selectedFile() const { return m_selectedFile; }

public slots:
    void checkForUpdatesClicked();
    void upgradeClicked();
    void setItem(QListWidgetItem* item);

private:
    void fillUpgradeList();

    QString m_selectedFile;
    BasePushButton* m_checkButton = nullptr;
    BasePushButton* m_upgradeButton = nullptr;
    BaseListWidget* m_archiveList = nullptr;
    QLabel* m_hintLabel = nullptr;
};
