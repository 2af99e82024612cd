#include "update/UpgradeDialog.h"

#include "connectivity/WifiManager.h"
#include "core/Log.h"
#include "dialogs/StaticMessageBox.h"
#include "fileoperations/UsbUtil.h"
#include "monitoring/Battery.h"
#include "sighandler/SigHandler.h"
#include "update/UpdateFlowController.h"
#include "update/UpdateServices.h"
#include "update/UpgradeDiff.h"
#include "utilities/UbootEnv.h"
#include "widgets/KeypadButtons.h"
#include "widgets/KeypadWidgets.h"
#include "widgets/KitServices.h"

#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QScrollBar>

UpgradeDialog::UpgradeDialog(QWidget* parent)
    : UpgradeDialog(QStringLiteral("Upgrade"), BaseDialog::Centered, parent)
{
}

UpgradeDialog::UpgradeDialog(const QString& title, QWidget* parent)
    : UpgradeDialog(title, BaseDialog::Centered, parent)
{
}

UpgradeDialog::UpgradeDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent)
    : BaseDialog(title, type, parent, true)
{
    setObjectName(QStringLiteral("UpgradeDialog"));
    QString warning;
    const Battery* battery = UpdateServices::Instance()->battery();
    KitAdministration* administration = KitServices::Instance()->administration();
    if (UsbUtil::getUsbMountPoint().isNull())
        warning = QStringLiteral("No USB device detected. Please insert the USB drive and try again.");
    else if (!administration || !administration->checkBackupSpace())
        warning = QStringLiteral("The USB device does not have enough space for a backup.");
    else if (battery && battery->getCapacity() < c_MinBatteryPercent && !battery->isAcPluggedIn())
        warning =
            QStringLiteral("The battery is less than 50%. Please plug in the AC adapter before doing an upgrade.");
    if (makeWarningDialog(!warning.isEmpty(), warning))
        return;

    auto* form = new QFormLayout;
    m_upgradeButton = new BasePushButton(QStringLiteral("Upgrade"), this);
    m_upgradeButton->setEnabled(false);
    connect(m_upgradeButton, &QPushButton::clicked, this, &UpgradeDialog::upgradeClicked);
    m_archiveList = new BaseListWidget(this);
    m_archiveList->setResizeMode(QListView::Adjust);
    m_archiveList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_archiveList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_archiveList->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::MinimumExpanding);
    connect(m_archiveList, &QListWidget::itemClicked, this, &UpgradeDialog::setItem);
    m_checkButton = new BasePushButton(QStringLiteral("Check for Updates"), this);
    connect(m_checkButton, &QPushButton::clicked, this, &UpgradeDialog::checkForUpdatesClicked);
    const WifiManager* wifi = UpdateServices::Instance()->wifiManager();
    m_checkButton->setVisible(wifi && wifi->getWifiState() == WifiCommon::Station);
    // Says why Upgrade is refused: no archive on the stick, or none chosen.
    m_hintLabel = new QLabel(this);
    m_hintLabel->setObjectName(QStringLiteral("UpgradeHint"));
    m_hintLabel->setWordWrap(true);
    m_hintLabel->setStyleSheet(QStringLiteral("color: #ffd27f; background: transparent;"));
    fillUpgradeList();
    form->addRow(m_archiveList);
    form->addRow(m_hintLabel);
    form->addRow(m_checkButton);
    form->addRow(m_upgradeButton);
    addToContentLayout(form);
    setTabOrder(m_archiveList, m_checkButton);
    setTabOrder(m_checkButton, m_upgradeButton);
}

void UpgradeDialog::fillUpgradeList()
{
    m_archiveList->clear();
    QString prefix = UbootEnv::getVar(QStringLiteral("tar_prefix_rev"), QString());
    if (prefix.isEmpty()) {
        LOGW << "u-boot variable tar_prefix_rev is not set, defaults to dunlithQYR";
        prefix = QStringLiteral("dunlithQYR");
    } else {
        LOGI << QStringLiteral("Using files with prefix %1").arg(prefix);
    }
    QDir drive(UsbUtil::getUsbMountPoint());
    drive.setNameFilters({QStringLiteral("%1*.tar").arg(prefix)});
    drive.setFilter(QDir::Files);
    drive.setSorting(QDir::Time | QDir::IgnoreCase);
    const QStringList names = drive.entryList();
    for (const QString& name : names) {
        auto* item = new QListWidgetItem(name, m_archiveList);
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    }
    const int rows = qMin(names.size(), c_MaxVisibleRows);
    const int frame = 2 * m_archiveList->frameWidth();
    const int width = m_archiveList->sizeHintForColumn(0) + (names.size() > c_MaxVisibleRows ? 10 : 0) + frame;
    const int height = (names.isEmpty() ? 0 : m_archiveList->sizeHintForRow(0)) * rows + frame;
    m_archiveList->setFixedSize(width, height);
    m_archiveList->repaint();
    if (names.isEmpty())
        m_hintLabel->setText(QStringLiteral("No upgrade archive (%1*.tar) was found on the USB drive.").arg(prefix));
    else
        m_hintLabel->setText(QStringLiteral("Choose an archive in the list to enable Upgrade."));
    m_hintLabel->show();
}

void UpgradeDialog::setItem(QListWidgetItem* item)
{
    if (!item)
        return;
    m_selectedFile = item->data(Qt::DisplayRole).toString();
    m_upgradeButton->setEnabled(true);
    m_hintLabel->hide();
    m_upgradeButton->setFocus(Qt::TabFocusReason);
}

void UpgradeDialog::upgradeClicked()
{
    const QString path = QDir(UsbUtil::getUsbMountPoint()).filePath(m_selectedFile);
    if (m_selectedFile.isEmpty() || !QFile::exists(path)) {
        StaticMessageBox::showCritical(QStringLiteral("File not found!"),
                                       QStringLiteral("the file %1 does not exists!").arg(path), this);
        return;
    }
    const UpgradeDiff::Result result = UpgradeDiff::computeComponents(path);
    if (result.status == UpgradeDiff::UpToDate) {
        StaticMessageBox::showInformation(
            QStringLiteral("Upgrade"),
            QStringLiteral("This system is already up to date; there is nothing to install."), this);
        return;
    }
    close();
    SigHandler::Instance()->rebootMaintWithUpdatePath(path, result.components);
}

void UpgradeDialog::checkForUpdatesClicked()
{
    UpdateFlowController* flow = UpdateServices::Instance()->flowController();
    if (!flow) {
        LOGE << "UpdateFlowController is NULL";
        return;
    }
    flow->requestManualCheck();
    close();
    UpdateServices::Instance()->returnToLive();
}
