#include "admindialogs/RestoreDialog.h"

#include "admindialogs/RestoreOperations.h"
#include "core/RootPath.h"
#include "dialogs/StaticMessageBox.h"
#include "fileoperations/UsbUtil.h"
#include "platform/DevicePaths.h"
#include "sighandler/SigHandler.h"
#include "widgets/BaseButtonBar.h"
#include "widgets/KeypadButtons.h"
#include "widgets/KeypadWidgets.h"
#include "widgets/KitServices.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QVBoxLayout>

const QString RestoreDialog::c_SearchDir = QLatin1String(quellmar::c_StickMountPoint) + QLatin1Char('/');
const QString RestoreDialog::c_KerlindStore = QString::fromLatin1(quellmar::c_KerlindStore);

RestoreDialog::RestoreDialog(QWidget* parent)
    : RestoreDialog(QStringLiteral("Restore"), BaseDialog::Centered, parent)
{
}

RestoreDialog::RestoreDialog(const QString& title, QWidget* parent)
    : RestoreDialog(title, BaseDialog::Centered, parent)
{
}

RestoreDialog::RestoreDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent)
    : BaseDialog(title, type, parent, true)
{
    setObjectName(QStringLiteral("RestoreDialog"));
    QString error;
    if (!UsbUtil::isUsbAttached())
        error = QStringLiteral("No USB device detected. Please insert the USB drive and try again.");
    QDir dir(Quellmar::rootPath(c_SearchDir));
    const QStringList filters{QStringLiteral("%1_*.%2").arg(QStringLiteral("backup"), QStringLiteral("zip")),
                              QStringLiteral("%1_*.%2").arg(QStringLiteral("backup"), QStringLiteral("zip.001"))};
    const QStringList names = dir.entryList(filters, QDir::Files | QDir::Readable, QDir::Time | QDir::Name);
    if (names.isEmpty() && error.isNull())
        error = QStringLiteral("No backup files found on the USB.");
    if (makeWarningDialog(!error.isNull(), error))
        return;

    m_list = new BaseListWidget(this);
    for (const QString& name : names) {
        auto* item = new QListWidgetItem(name, m_list);
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    }
    m_list->setResizeMode(QListView::Adjust);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    const int frame = 2 * m_list->frameWidth();
    m_list->setFixedSize(m_list->sizeHintForColumn(0) + (names.size() > c_MaxVisibleRows ? 10 : 0) + frame,
                         m_list->sizeHintForRow(0) * qMin(names.size(), c_MaxVisibleRows) + frame);
    m_restoreButton = new BasePushButton(QStringLiteral("Restore"), this);
    auto* layout = new QVBoxLayout;
    layout->addWidget(m_list);
    layout->addWidget(m_restoreButton);
    addToContentLayout(layout);
    connect(m_list, &QListWidget::itemClicked, this, &RestoreDialog::selectBackupFile);
    connect(m_restoreButton, &QPushButton::clicked, this, &RestoreDialog::restoreBackup);
}

void RestoreDialog::selectBackupFile(QListWidgetItem* item)
{
    if (!item)
        return;
    const QString path = QDir(Quellmar::rootPath(c_SearchDir)).absoluteFilePath(item->text());
    if (QFile::exists(path)) {
        m_selectedBackup = path;
        m_restoreButton->setEnabled(true);
    } else {
        m_restoreButton->setEnabled(!m_selectedBackup.isNull() && QFile::exists(m_selectedBackup));
    }
}

void RestoreDialog::restoreBackup()
{
    // The restore's progress box runs a loop of its own, in which the power
    // button or a remote restart may take the window's menus down.
    const QPointer<QWidget> boxParent = parentWidget();
    const QString selected = m_selectedBackup;
    close();
    auto critical = [boxParent](const QString& text) {
        StaticMessageBox::showCritical(QStringLiteral("Restore Failed!"), text, boxParent, StaticMessageBox::Ok);
    };
    if (selected.isNull()) {
        StaticMessageBox::showWarning(QStringLiteral("No Backup File"), QStringLiteral("No backup file selected"),
                                      boxParent, StaticMessageBox::Ok);
        return;
    }
    RestoreOperations* restore = AdminDialogServices::Instance()->restore();
    // Refused before the archive is listed and the Wi-Fi service stopped,
    // which would otherwise be stopped and started again for nothing.
    const QString refusal = restore ? restore->refusalToStart() : QString();
    if (!refusal.isNull()) {
        critical(refusal);
        return;
    }
    const QString extractDir = restore ? restore->detectExtractDir(selected) : QString();
    if (extractDir.isNull()) {
        critical(QStringLiteral("Could not read the selected backup file."));
        return;
    }
    SigHandler* signals_ = SigHandler::Instance();
    if (!signals_->stopKerlind()) {
        critical(QStringLiteral("Could not stop the WiFi service; the backup was not restored. Please reboot and try "
                                "again."));
        return;
    }
    QString errorText;
    if (restore->execute(selected, extractDir, errorText) != 1) {
        signals_->startKerlind();
        critical(errorText);
        return;
    }
    if (BaseButtonBar* bar = KitServices::Instance()->bottomButtonBar())
        bar->hide();
    if (!restore->archiveHasKerlindStore(selected))
        QFile::remove(Quellmar::rootPath(c_KerlindStore));
    if (!signals_->startKerlind())
        StaticMessageBox::showWarning(QStringLiteral("WiFi Service"),
                                      QStringLiteral("The backup was restored, but the WiFi service could not be "
                                                     "started. It will return after the restart."),
                                      boxParent, StaticMessageBox::Ok);
    signals_->restartQuellmar(QStringLiteral("Backup successfully restored"),
                              QStringLiteral("restarting Quellmar ..."));
}
