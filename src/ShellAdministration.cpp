#include "ShellAdministration.h"

#include "MainWindow.h"
#include "ShellServices.h"
#include "admindialogs/ResetDialog.h"
#include "admindialogs/RestoreDialog.h"
#include "admindialogs/SystemInfoDialog.h"
#include "connectivity/BluetoothRelayService.h"
#include "core/Log.h"
#include "dialogs/BaseMessageBox.h"
#include "dialogs/BaseProgressDialog.h"
#include "dialogs/StaticMessageBox.h"
#include "fileoperations/Backup.h"
#include "fileoperations/Restore.h"
#include "fileoperations/UsbUtil.h"
#include "menus/DialogOpenActionHandler.h"
#include "models/BaseModel.h"
#include "monitoring/SystemSound.h"
#include "patientdialogs/PatientDatabaseDialog.h"
#include "settingsdialogs/SettingsDialogs.h"
#include "update/UpgradeDialog.h"
#include "widgets/BaseNotifier.h"
#include "wireless/RelayDialogAction.h"
#include "workflows/WorkflowManager.h"

QString ShellRestoreOperations::refusalToStart()
{
    return Restore::refusalToStart();
}

QString ShellRestoreOperations::detectExtractDir(const QString& archive)
{
    return Restore::detectExtractDir(archive);
}

bool ShellRestoreOperations::archiveHasKerlindStore(const QString& archive)
{
    return Restore::archiveHasKerlindStore(archive);
}

int ShellRestoreOperations::execute(const QString& archive, const QString& extractDir, QString& error)
{
    return int(Restore::execute(archive, extractDir, error));
}

ShellAdministration::ShellAdministration(MainWindow* window, ShellServices& services)
    : m_Window(window)
    , m_Services(services)
{
    AdminDialogServices::Instance()->setRestore(&m_Restore);
}

ShellAdministration::~ShellAdministration()
{
    if (AdminDialogServices::Instance()->restore() == &m_Restore)
        AdminDialogServices::Instance()->setRestore(nullptr);
}

void ShellAdministration::shutdown()
{
    SigHandler::Instance()->shutdown(QString(), QString());
}

void ShellAdministration::maintenanceReboot()
{
    SigHandler::Instance()->rebootMaint();
}

QAction* ShellAdministration::createDialogAction(const QString& entry, QWidget* dialogParent, QObject* owner)
{
    if (entry == QLatin1String("Clock"))
        return new DialogOpenAction<ClockSettingsDialog>(entry, QString(), dialogParent, owner);
    if (entry == QLatin1String("Audio"))
        return new DialogOpenAction<AudioOptionsDialog>(entry, QString(), dialogParent, owner);
    if (entry == QLatin1String("Miscellaneous"))
        return new DialogOpenAction<MiscOptionsDialog>(entry, QString(), dialogParent, owner);
    if (entry == QLatin1String("Gain/TGC"))
        return new DialogOpenAction<GainSettingsDialog>(entry, QString(), dialogParent, owner);
    if (entry == QLatin1String("System Info"))
        return new DialogOpenAction<SystemInfoDialog>(entry, QString(), dialogParent, owner);
    if (entry == QLatin1String("Upgrade"))
        return new DialogOpenAction<UpgradeDialog>(entry, QString(), dialogParent, owner);
    if (entry == QLatin1String("Reset"))
        return new DialogOpenAction<ResetDialog>(entry, QString(), dialogParent, owner);
    if (entry == QLatin1String("Patient Database")) {
        const bool pro = m_Window && m_Window->getModel() && m_Window->getModel()->getModelId() == BaseModel::PRO;
        return new DialogOpenAction<PatientDatabaseDialog>(entry, QString(), dialogParent, owner,
                                                           pro ? BaseDialog::ContentArea : BaseDialog::FullScreen);
    }
    if (entry == QLatin1String("Restore"))
        return new DialogOpenAction<RestoreDialog>(entry, QString(), dialogParent, owner);
    LOGD << "No dialog for the settings entry " << entry;
    return nullptr;
}

QAction* ShellAdministration::createBluetoothRelayAction(QObject* owner, QWidget* dialogParent)
{
    // The settings menu's entry: an action of its own beside the bottom
    // bar's, opening the relay service's one page.
    BluetoothRelayService* relay = m_Services.getBluetoothRelayService();
    return relay ? new RelayDialogAction(relay, dialogParent, owner, Quellmar::Key_None) : nullptr;
}

QString ShellAdministration::usbMountPoint()
{
    return UsbUtil::getUsbMountPoint();
}

bool ShellAdministration::checkBackupSpace()
{
    return UsbUtil::checkBackupSpace();
}

bool ShellAdministration::backup(const QString& sourceDir, QString& errorText)
{
    return Backup::execute(sourceDir, errorText) == Backup::Success;
}

bool ShellAdministration::exportLogs()
{
    return UsbUtil::exportLogs();
}

void ShellAdministration::showPowerMessage(const QString& title, const QString& text)
{
    BaseMessageBox* box = BaseMessageBox::information(title, text, m_Window);
    box->setObjectName(QStringLiteral("PowerMessage"));
    box->open();
    m_PowerMessage = box;
    SystemSound::beepSystemShutdown(false);
}

void ShellAdministration::beepSuccess(bool force)
{
    SystemSound::beepSuccess(force);
}

void ShellAdministration::beepWarning(bool force)
{
    SystemSound::beepWarning(force);
}

void ShellAdministration::beepCritical(bool force)
{
    SystemSound::beepCritical(force);
}

void ShellAdministration::pushVisible()
{
    if (BaseModel* model = m_Window->getModel())
        model->setCursorMode(BaseModel::Visible);
}

void ShellAdministration::restore()
{
    if (BaseModel* model = m_Window->getModel())
        model->restoreCursorMode();
}

void ShellAdministration::prepareForShutdown()
{
    m_Window->prepareForShutdown();
}

void ShellAdministration::reportPowerFailure(const QString& title, const QString& text)
{
    if (m_PowerMessage)
        m_PowerMessage->close();
    BaseMessageBox* box = BaseMessageBox::criticalNoExit(title, text, m_Window);
    box->setObjectName(QStringLiteral("PowerFailure"));
    box->open();
}

ShellAiCatalogueHost::ShellAiCatalogueHost(ShellServices& services)
    : m_Services(services)
{
    if (WorkflowManager* workflows = services.getWorkflowManager())
        QObject::connect(workflows, &WorkflowManager::notifyKelbryModelOwned, &m_ModelOwner,
                         &KelbryModelOwner::notifyKelbryModelOwned);
}

bool ShellAiCatalogueHost::setAIDetectorEnabled(Quellmar::KelbryModel model)
{
    return m_Services.setAIDetectorEnabled(model);
}

namespace {

// The kit's progress dialog as a file job sees it; the dialog deletes
// itself when it closes.
class KitJobProgress : public FileJobProgress {
public:
    explicit KitJobProgress(BaseProgressDialog* dialog)
        : m_Dialog(dialog)
    {
    }
    ~KitJobProgress() override { close(); }
    void setValue(int value) override
    {
        if (m_Dialog)
            m_Dialog->updateProgress(value);
    }
    void setMessage(const QString& message) override
    {
        if (m_Dialog)
            m_Dialog->updateMessage(message);
    }
    void setProgressAndMessage(int value, const QString& message) override
    {
        if (m_Dialog)
            m_Dialog->updateProgressAndMessage(value, message);
    }
    void exec() override
    {
        if (m_Dialog && !m_Closed)
            m_Dialog->exec();
    }
    void close() override
    {
        m_Closed = true;
        if (m_Dialog)
            m_Dialog->close();
    }
    bool isClosed() const override { return m_Closed || !m_Dialog || !m_Dialog->isVisible(); }

private:
    QPointer<BaseProgressDialog> m_Dialog;
    bool m_Closed = false;
};

// The kit's screen-saving dialog as the upload job sees it; the dialog
// deletes itself when it closes.
class KitUploadProgress : public UploadProgress {
public:
    explicit KitUploadProgress(ProgressScreensaverDialog* dialog)
        : m_Dialog(dialog)
    {
    }
    ~KitUploadProgress() override { close(); }
    void setProgressAndMessage(int value, const QString& message) override
    {
        if (m_Dialog)
            m_Dialog->updateProgressAndMessage(value, message);
    }
    void showFinished() override
    {
        if (m_Dialog)
            m_Dialog->finished();
    }
    void close() override
    {
        m_Closed = true;
        if (m_Dialog)
            m_Dialog->close();
    }
    void exec() override
    {
        if (m_Dialog && !m_Closed)
            m_Dialog->exec();
    }

private:
    QPointer<ProgressScreensaverDialog> m_Dialog;
    bool m_Closed = false;
};

} // namespace

std::unique_ptr<UploadProgress> ShellFileJobUi::progress(const QString& title, QWidget* parent)
{
    auto* dialog = new ProgressScreensaverDialog(title, QString(), parent ? parent : m_Window);
    dialog->setObjectName(QStringLiteral("UploadProgress"));
    return std::make_unique<KitUploadProgress>(dialog);
}

ShellFileJobUi::ShellFileJobUi(QWidget* window)
    : m_Window(window)
{
}

std::unique_ptr<FileJobProgress> ShellFileJobUi::progress(const QString& title, const QString& message, QWidget* parent,
                                                          int width)
{
    auto* dialog = new BaseProgressDialog(title, message, 0, 100, parent ? parent : m_Window);
    dialog->setObjectName(QStringLiteral("FileJobProgress"));
    if (width > 0)
        dialog->setFixedWidth(width);
    return std::make_unique<KitJobProgress>(dialog);
}

FileJobUi::Answer ShellFileJobUi::askOverwrite(const QString& title, const QString& text, QWidget* parent)
{
    const int button = StaticMessageBox::showQuestion(
        title, text, parent ? parent : m_Window,
        StaticMessageBox::Buttons(StaticMessageBox::Yes | StaticMessageBox::YesToAll | StaticMessageBox::No |
                                  StaticMessageBox::NoToAll | StaticMessageBox::Cancel),
        StaticMessageBox::NoButton);
    switch (button) {
    case StaticMessageBox::Yes:
        return Yes;
    case StaticMessageBox::YesToAll:
        return YesToAll;
    case StaticMessageBox::No:
        return No;
    case StaticMessageBox::NoToAll:
        return NoToAll;
    default:
        return Cancel;
    }
}

void ShellFileJobUi::warningOk(const QString& title, const QString& text)
{
    BaseMessageBox* box = BaseMessageBox::warningOk(title, text, m_Window);
    box->open();
    box->adjustSize();
}

void ShellFileJobUi::criticalOk(const QString& title, const QString& text)
{
    BaseMessageBox* box = BaseMessageBox::criticalOk(title, text, m_Window);
    box->open();
    box->adjustSize();
}

QPointer<QObject> ShellFileJobUi::toast(const QString& text, int msecs)
{
    BaseNotifier* toast = BaseNotifier::toast(text, m_Window, msecs);
    toast->show();
    return QPointer<QObject>(toast);
}

void ShellFileJobUi::closeToast(QObject* toast)
{
    if (auto* widget = qobject_cast<QWidget*>(toast))
        widget->close();
}
