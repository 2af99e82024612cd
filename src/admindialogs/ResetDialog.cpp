#include "admindialogs/ResetDialog.h"

#include "core/Log.h"
#include "core/WorkerThread.h"
#include "dialogs/BaseMessageBox.h"
#include "dialogs/StaticMessageBox.h"
#include "fileoperations/UsbUtil.h"
#include "platform/DevicePaths.h"
#include "settings/Settings.h"
#include "sighandler/SigHandler.h"
#include "update/UpdateServices.h"
#include "widgets/KeypadButtons.h"
#include "widgets/KitServices.h"
#include "workflows/WorkflowManager.h"

#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QWidget* mainWindow()
{
    return KitServices::Instance()->mainWindow();
}

constexpr StaticMessageBox::Buttons c_YesNo(StaticMessageBox::Yes | StaticMessageBox::No);

// Asks before a reset. "No" is the default and so holds the focus when the
// question opens: Select pressed twice in a row wipes nothing. True only
// for "Yes".
bool confirmReset(const QString& title, const QString& text)
{
    return StaticMessageBox::showQuestion(title, text, mainWindow(), c_YesNo, StaticMessageBox::No) ==
        StaticMessageBox::Yes;
}

} // namespace

void ResetAllWorker::resetAll()
{
    const bool ok = Settings::Instance()->restoreDefaults();
    emit finished();
    emit done(ok);
}

void ResetUserWorker::resetUser()
{
    const bool ok = Settings::Instance()->resetUser(m_userName);
    emit finished();
    emit done(ok, m_userName);
}

ResetDialog::ResetDialog(QWidget* parent)
    : ResetDialog(QStringLiteral("Reset"), BaseDialog::Centered, parent)
{
}

ResetDialog::ResetDialog(const QString& title, QWidget* parent)
    : ResetDialog(title, BaseDialog::Centered, parent)
{
}

ResetDialog::ResetDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent)
    : BaseDialog(title, type, parent, true)
{
    usePanelLook(title);
    auto* layout = new QVBoxLayout;
    auto* all = new BasePushButton(QStringLiteral("Reset All Settings"), this);
    connect(all, &QPushButton::clicked, this, &ResetDialog::resetAll);
    auto* scan = new BasePushButton(QStringLiteral("Reset Scan Settings"), this);
    connect(scan, &QPushButton::clicked, this, &ResetDialog::resetScan);
    layout->addWidget(all);
    layout->addWidget(scan);
    if (WorkflowManager* workflows = UpdateServices::Instance()->workflowManager()) {
        for (const WorkflowResetInfo& info : workflows->collectResettableWorkflows()) {
            auto* button = new BasePushButton(info.title, this);
            connect(button, &QPushButton::clicked, this, [this, info] { resetWorkflowData(info); });
            layout->addWidget(button);
        }
    }
    // Made last, so that the focus reaches it after the workflow buttons.
    auto* system = new BasePushButton(QStringLiteral("Reset System"), this);
    connect(system, &QPushButton::clicked, this, &ResetDialog::resetSystem);
    layout->addWidget(system);
    addToContentLayout(layout);
}

ResetDialog::~ResetDialog() = default;

void ResetDialog::resetAll()
{
    // The first button holds the focus when the dialog opens: one Select
    // must not wipe every user's settings, nor two.
    if (!confirmReset(QStringLiteral("Reset All Settings"),
                      QStringLiteral("This resets the settings of every user to their defaults and "
                                     "restarts the application.\nAre you sure?")))
        return;
    m_progressBox =
        BaseMessageBox::information(QStringLiteral("Reset All"), QStringLiteral("Resetting all settings ..."), this);
    auto* worker = new ResetAllWorker;
    connect(worker, &ResetAllWorker::done, this, &ResetDialog::resetAllDone);
    // No owner: the reset ends whatever becomes of the dialog.
    quellmar::startWorkerThread(nullptr, worker, &ResetAllWorker::resetAll, &ResetAllWorker::finished, nullptr);
    m_progressBox->exec();
}

void ResetDialog::resetAllDone(bool ok)
{
    if (ok) {
        SigHandler::Instance()->restartQuellmar();
        return;
    }
    if (m_progressBox)
        m_progressBox->deleteLater();
    m_progressBox = nullptr;
    BaseMessageBox::criticalOk(QStringLiteral("Reset All"), QStringLiteral("Failed to reset all settings"), this)
        ->exec();
    back();
}

void ResetDialog::resetCurrentUser()
{
    const QString name = Settings::Instance()->getCurrentUserName();
    m_progressBox = BaseMessageBox::information(
        QStringLiteral("Reset User"), QStringLiteral("Resetting all settings of user '%1' ...").arg(name), this);
    auto* worker = new ResetUserWorker(name);
    connect(worker, &ResetUserWorker::done, this, &ResetDialog::resetUserDone);
    quellmar::startWorkerThread(nullptr, worker, &ResetUserWorker::resetUser, &ResetUserWorker::finished, nullptr);
    m_progressBox->exec();
}

void ResetDialog::resetUserDone(bool ok, QString userName)
{
    if (ok)
        return;
    if (m_progressBox)
        m_progressBox->deleteLater();
    m_progressBox = nullptr;
    BaseMessageBox::criticalOk(QStringLiteral("Reset User"),
                               QStringLiteral("Failed to reset all settings of user '%1'").arg(userName), this)
        ->exec();
    back();
}

void ResetDialog::resetScan()
{
    const QString title = QStringLiteral("Reset Scan Settings");
    if (!confirmReset(title,
                      QStringLiteral("This will reset all scan settings to defaults and remove your "
                                     "customizations.\nAre you sure?")))
        return;
    if (Settings::Instance()->resetCurrentUserScanSettings())
        StaticMessageBox::showInformation(title, QStringLiteral("Scan settings have been reset to defaults."),
                                          mainWindow(), StaticMessageBox::Ok, StaticMessageBox::NoButton);
    else
        StaticMessageBox::showCritical(title, QStringLiteral("Failed to reset scan settings."), mainWindow(),
                                       StaticMessageBox::Ok, StaticMessageBox::NoButton);
    back();
}

void ResetDialog::resetWorkflowData(const WorkflowResetInfo& info)
{
    if (!info.purgeAllData) {
        LOGE << "workflow reset descriptor '" << info.title << "' has no purge operation";
        return;
    }
    if (!confirmReset(info.title, info.confirmText))
        return;
    const bool ok = info.purgeAllData();
    if (!ok)
        StaticMessageBox::showCritical(info.title, info.failureText, mainWindow(), StaticMessageBox::Ok,
                                       StaticMessageBox::NoButton);
    LOGI << "workflow reset " << (ok ? "complete" : "PARTIAL") << " (" << info.title << "); restarting";
    SigHandler::Instance()->restartQuellmar();
}

void ResetDialog::resetSystem()
{
    auto* box = new BaseMessageBox(BaseMessageBox::WARNING, QStringLiteral("Reset System"),
                                   QStringLiteral("A system reset will remove all data including settings, images, and "
                                                  "recordings!\nDo you want to create a backup first?"),
                                   {QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Cancel")}, this);
    box->setObjectName(QStringLiteral("ResetSystemQuestion"));
    connect(box, &BaseMessageBox::ok, this, &ResetDialog::createBackup);
    connect(box, &BaseMessageBox::no, this, &ResetDialog::rebootMaintenance);
    connect(box, &BaseMessageBox::cancel, this, [this] { back(); });
    box->exec();
}

void ResetDialog::createBackup()
{
    KitAdministration* administration = KitServices::Instance()->administration();
    if (UsbUtil::getUsbMountPoint().isNull()) {
        StaticMessageBox::showWarning(QStringLiteral("USB Not Found"),
                                      QStringLiteral("USB device not found for backup.\nPlug in device and try again."),
                                      mainWindow(), StaticMessageBox::Ok, StaticMessageBox::NoButton);
        return;
    }
    if (!administration || !administration->checkBackupSpace()) {
        StaticMessageBox::showWarning(QStringLiteral("Not Enough Space"),
                                      QStringLiteral("The USB device does not have enough space for a backup"),
                                      mainWindow(), StaticMessageBox::Ok, StaticMessageBox::NoButton);
        return;
    }
    QString errorText;
    if (administration->backup(QString::fromLatin1(quellmar::c_BackupSourceDir), errorText))
        rebootMaintenance();
    else
        BaseMessageBox::criticalOk(QStringLiteral("Backup Failed!"), errorText, this)->exec();
    back();
}

void ResetDialog::rebootMaintenance()
{
    SigHandler::Instance()->rebootMaintWithReset();
}
