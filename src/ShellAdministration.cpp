#include "ShellAdministration.h"

#include "MainWindow.h"
#include "admindialogs/ResetDialog.h"
#include "admindialogs/RestoreDialog.h"
#include "admindialogs/SystemInfoDialog.h"
#include "core/Log.h"
#include "dialogs/BaseMessageBox.h"
#include "menus/DialogOpenActionHandler.h"
#include "models/BaseModel.h"
#include "monitoring/SystemSound.h"
#include "settingsdialogs/SettingsDialogs.h"
#include "statemachine/DeepPowerDownState.h"
#include "statemachine/SystemStateMachine.h"
#include "update/UpgradeDialog.h"
#include "workflows/WorkflowManager.h"

ShellAdministration::ShellAdministration(MainWindow* window)
    : m_Window(window)
{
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
    if (entry == QLatin1String("Restore"))
        return new DialogOpenAction<RestoreDialog>(entry, QString(), dialogParent, owner);
    LOGD << "No dialog for the settings entry " << entry;
    return nullptr;
}

QAction* ShellAdministration::createBluetoothRelayAction(QObject*, QWidget*)
{
    return nullptr;
}

QString ShellAdministration::usbMountPoint()
{
    return QString();
}

bool ShellAdministration::checkBackupSpace()
{
    return false;
}

bool ShellAdministration::backup(const QString&, QString& errorText)
{
    errorText = QStringLiteral("No USB drive");
    return false;
}

bool ShellAdministration::exportLogs()
{
    return false;
}

void ShellAdministration::showPowerMessage(const QString& title, const QString& text)
{
    BaseMessageBox* box = BaseMessageBox::information(title, text, m_Window);
    box->setObjectName(QStringLiteral("PowerMessage"));
    box->open();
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
    BaseMessageBox* box = BaseMessageBox::criticalNoExit(title, text, m_Window);
    box->setObjectName(QStringLiteral("PowerFailure"));
    box->open();
}

ShellAiCatalogueHost::ShellAiCatalogueHost(MainWindow* window)
    : m_Window(window)
{
    if (WorkflowManager* workflows = window->getWorkflowManager())
        QObject::connect(workflows, &WorkflowManager::notifyKelbryModelOwned, &m_ModelOwner,
                         &KelbryModelOwner::notifyKelbryModelOwned);
}

KelbryManager* ShellAiCatalogueHost::getKelbryManager()
{
    return m_Window->getKelbryManager();
}

bool ShellAiCatalogueHost::setAIDetectorEnabled(Quellmar::KelbryModel model)
{
    return m_Window->setAIDetectorEnabled(model);
}

StatisticsUploadSwitch* ShellAiCatalogueHost::getDeepPowerDownState()
{
    SystemStateMachine* fsm = m_Window->getStateMachine();
    return fsm ? dynamic_cast<DeepPowerDownState*>(fsm->getState(Quellmar::DeepPwrDn)) : nullptr;
}
