#include "ShellModelHost.h"

#include "MainWindow.h"
#include "ShellServices.h"
#include "graphicsItems/BatteryIconItem.h"
#include "graphicsItems/KeyLockIconItem.h"
#include "graphicsItems/LogoItem.h"
#include "graphicsItems/RecordingStatusItem.h"
#include "monitoring/Battery.h"
#include "pages/VideoOptionsDialog.h"
#include "patientdialogs/PatientDatabaseDialog.h"
#include "probe/Probe.h"
#include "statemachine/NormalState.h"
#include "statemachine/SystemStateMachine.h"
#include "widgets/BaseNotifier.h"

ShellModelHost::ShellModelHost(MainWindow* window, ShellServices& services)
    : m_Window(window)
    , m_Services(services)
    , m_SoftKeyBar(window, services)
{
}

QWidget* ShellModelHost::getMainWidget()
{
    return m_Window;
}

QWidget* ShellModelHost::getTopInfo()
{
    return m_Window->getTopInfo();
}

QWidget* ShellModelHost::getSideInfo()
{
    return m_Window->getSideInfo();
}

QWidget* ShellModelHost::createBottomButtonBar(int modelId)
{
    return m_SoftKeyBar.create(modelId);
}

void ShellModelHost::setProbeActiveArea(const QRect& area)
{
    // Before the first attach the probe takes the area from startScanning.
    Probe* probe = Probe::Instance();
    if (probe->isProbeAttached())
        probe->setActiveArea(area);
}

bool ShellModelHost::scaleLogo(int percent)
{
    auto* logo = dynamic_cast<ScalableGraphicsItem*>(m_Window->getLogo());
    if (!logo)
        return false;
    logo->changeSize(percent);
    return true;
}

bool ShellModelHost::scaleBatteryIcon(int percent)
{
    Battery* battery = m_Services.getBattery();
    BatteryIconItem* icon = battery ? battery->getIcon() : nullptr;
    if (!icon)
        return false;
    icon->changeSize(percent);
    return true;
}

bool ShellModelHost::scaleKeyLockIcon(int percent)
{
    auto* icon = dynamic_cast<KeyLockIconItem*>(m_Window->getKeyLockIcon());
    if (!icon)
        return false;
    icon->changeSize(percent);
    return true;
}

void ShellModelHost::setKeyLockIconVisible(bool visible)
{
    if (QGraphicsItem* icon = m_Window->getKeyLockIcon())
        icon->setVisible(visible);
}

bool ShellModelHost::hasStateMachine()
{
    return m_Services.getStateMachine() != nullptr;
}

void ShellModelHost::transitionTo(Quellmar::SystemStateId target)
{
    m_Window->transitionTo(target, Quellmar::SystemStateId(m_Window->currentStateId()));
}

void ShellModelHost::transitionTo(Quellmar::SystemStateId target, Quellmar::SystemStateId source)
{
    m_Window->transitionTo(target, source);
}

void ShellModelHost::postStateChange(Quellmar::SystemStateId target, Quellmar::SystemStateId returnState)
{
    m_Window->transitionTo(target, returnState);
}

bool ShellModelHost::scaleIdleIcon(int percent)
{
    SystemStateMachine* fsm = m_Services.getStateMachine();
    auto* normal = fsm ? qobject_cast<NormalState*>(fsm->getState(Quellmar::Normal)) : nullptr;
    ScalableGraphicsItem* icon = normal ? normal->getIdleIcon() : nullptr;
    if (!icon)
        return false;
    icon->changeSize(percent);
    if (LogoItem* logo = m_Window->getLogoItem())
        normal->handleLogoChanged(logo);
    return true;
}

void ShellModelHost::scaleStateIcons(int percent)
{
    SystemStateMachine* fsm = m_Services.getStateMachine();
    if (!fsm)
        return;
    LogoItem* logo = m_Window->getLogoItem();
    // The recording status is one item the states share: scaled once.
    bool recordingScaled = false;
    for (SystemState* state : fsm->getStates()) {
        auto* normal = qobject_cast<NormalState*>(state);
        ScalableGraphicsItem* icon = normal ? normal->getBModeIcon() : state->getLogo();
        if (icon) {
            icon->changeSize(percent);
            if (logo)
                state->handleLogoChanged(logo);
        }
        RecordingStatusItem* recording = recordingScaled ? nullptr : state->getRecordingItem();
        if (recording) {
            recordingScaled = true;
            recording->changeSize(percent);
            if (logo)
                recording->handleLogoChanged(logo);
        }
    }
}

QWidget* ShellModelHost::createTagPage()
{
    return new RfidTagSettingDialog(m_Window);
}

QDialog* ShellModelHost::createPatientDatabaseDialog()
{
    return new PatientDatabaseDialog(m_Window);
}

void ShellModelHost::toastWarning(const QString& text, int ms)
{
    BaseNotifier::toastWarning(text, ms, m_Window);
}

void ShellModelHost::toastError(const QString& text, int ms)
{
    BaseNotifier::toastError(text, ms, m_Window);
}
