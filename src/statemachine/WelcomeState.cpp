/*
 * Runs the start-up steps as child states. Entering a step calls its handler, and the handlers and
 * the dialogs' callbacks emit this class's own signals, which move the machine to the next step.
 * Dialogs are opened without blocking, so a step waits in the event loop for its answer. The
 * answers are kept in members that later steps read: whether 5 GHz is still wanted, and whether
 * the Wi-Fi mode was changed and must be put back. A missing host, dialog or Wi-Fi control mostly
 * skips a step and does not stop the start-up.
 */
#include "statemachine/WelcomeState.h"

#include "core/Log.h"
#include "models/BaseModel.h"
#include "statemachine/SystemStateMachine.h"
#include "varnisk/MultiFrameBufferCtrl.h"

#include <QDialog>

WelcomeState::WelcomeState(SystemStateMachine* fsm)
    : SystemState(Quellmar::Welcome, fsm, fsm, nullptr, 3.0)
    , m_WelcomeStep(new QState(this))
    , m_Switch5GStep(new QState(this))
    , m_AiSetupStep(new QState(this))
    , m_FinalStep(new QState(this))
{
    setObjectName(QStringLiteral("WelcomeState"));
    // Direct connections run in the order they were made, so the log line of a step comes before
    // its work.
    connect(m_WelcomeStep, &QState::entered, this, [] { LOGD << "Entered show Welcome dialog state"; });
    connect(m_WelcomeStep, &QState::entered, this, &WelcomeState::showWelcomeDialog);
    connect(m_Switch5GStep, &QState::entered, this, [] { LOGD << "Entered switch to 5GHz WiFi state"; });
    connect(m_Switch5GStep, &QState::entered, this, &WelcomeState::switchTo5G);
    connect(m_AiSetupStep, &QState::entered, this, [] { LOGD << "Entered show AI setup state"; });
    connect(m_AiSetupStep, &QState::entered, this, &WelcomeState::showAiSetupDialog);
    connect(m_FinalStep, &QState::entered, this, [] { LOGD << "End of Welcome State"; });
    connect(m_FinalStep, &QState::entered, this, &WelcomeState::resetWiFi);

    // A signal counts only while a step with a transition for it is active; setupDone, for
    // instance, is ignored once the final step is reached. Signals emitted from an entered handler
    // are queued by the machine and taken after that entry is complete, so a step may finish
    // itself at once.
    m_WelcomeStep->addTransition(this, &WelcomeState::goTo5G, m_Switch5GStep);
    m_WelcomeStep->addTransition(this, &WelcomeState::goToAiSetup, m_AiSetupStep);
    m_WelcomeStep->addTransition(this, &WelcomeState::setupDone, m_FinalStep);
    m_AiSetupStep->addTransition(this, &WelcomeState::setupDone, m_FinalStep);
    m_AiSetupStep->addTransition(this, &WelcomeState::goTo5G, m_Switch5GStep);
    m_Switch5GStep->addTransition(this, &WelcomeState::setupDone, m_FinalStep);
    setInitialState(m_WelcomeStep);
}

SystemStateHost* WelcomeState::host() const
{
    return getFsm() ? getFsm()->getHost() : nullptr;
}

void WelcomeState::onEntry(QEvent* event)
{
    setCursorMode(0);
    SystemState::onEntry(event);
}

void WelcomeState::showWelcomeDialog()
{
    SystemStateHost* h = host();
    QWidget* window = getFsm() ? getFsm()->getMainWindow() : nullptr;
    QDialog* dialog = h
        ? h->createWelcomeDialog(window, [this](bool switch5G, bool setupAi) { setupWiFi(switch5G, setupAi); })
        : nullptr;
    if (dialog) {
        // A dialog can only come from a host, and host() needs the machine, so getFsm() is not
        // null here.
        if (MultiFrameBufferCtrl* multiFb = getFsm()->getMultiFB())
            multiFb->setMode(MultiFrameBufferCtrl::OverlayOnly);
        dialog->open();
        dialog->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Without a welcome dialog the Wi-Fi, AI and tutorial steps are all passed over: done()
    // follows at once, or when the service test dialog finishes with whatever result.
    QDialog* serviceTests = h ? h->showServiceTestStartupDialogs() : nullptr;
    if (serviceTests)
        connect(serviceTests, &QDialog::finished, this, &WelcomeState::done);
    else
        emit done();
}

void WelcomeState::setupWiFi(bool switch5G, bool setupAi)
{
    m_Switch5G = switch5G;
    BaseModel* model = getModel();
    // A missing model counts as no display present and so gives streaming mode.
    m_StreamingMode = !(model && model->isDisplayPresent());
    if (setupAi) {
        emit goToAiSetup();
        return;
    }
    LOGW << "Data policy declined, skip AI setup!";
    nextAfterAi();
}

void WelcomeState::nextAfterAi()
{
    // With switch5G true and setupAi false, setupWiFi comes here directly, goTo5G is emitted, and
    // switchTo5G then emits setupDone to reach the final step.
    if (m_Switch5G)
        emit goTo5G();
    else
        emit setupDone();
}

void WelcomeState::showAiSetupDialog()
{
    SystemStateHost* h = host();
    QWidget* window = getFsm() ? getFsm()->getMainWindow() : nullptr;
    QDialog* wizard = nullptr;
    if (m_StreamingMode) {
        LOGD << "Streaming mode";
        m_WifiSwitched = false;
        const bool enable5G = m_Switch5G;
        // The wizard is handed the 5 GHz wish, so it is cleared here; otherwise nextAfterAi would
        // enter the 5 GHz step as well.
        m_Switch5G = false;
        wizard = h ? h->createAiSetupDialog(window, enable5G) : nullptr;
    } else {
        WifiModeControl* wifi = getFsm() ? getFsm()->getWifi() : nullptr;
        if (!wifi) {
            LOGE << "WifiManager unavailable; skipping the AI setup WiFi switch";
            m_WifiSwitched = false;
            nextAfterAi();
            return;
        }
        m_WifiSwitched = false;
        // Saved before the switch, since resetWiFi has to return to the mode found here.
        m_SavedWifiState = wifi->getWifiState();
        // Already in station mode: m_WifiSwitched stays false, so the final step leaves the Wi-Fi
        // alone.
        if (m_SavedWifiState == WifiModeControl::Station) {
            LOGD << "WiFi is already in Station mode";
        } else if (!wifi->setStateTemporary(WifiModeControl::Station)) {
            LOGE << "Failed to set WiFi into Station mode";
            nextAfterAi();
            return;
        } else {
            m_WifiSwitched = true;
            LOGD << "WiFi set into Station mode!";
        }
        wizard = h->createAiSetupDialog(window, false);
    }
    if (!wizard) {
        handleAiSetupDone();
        return;
    }
    // The flow goes on when the wizard is destroyed, not when it is closed, so the wizard has to
    // be deleted at its end for this step to be left.
    connect(wizard, &QObject::destroyed, this, &WelcomeState::handleAiSetupDone);
    wizard->open();
}

void WelcomeState::handleAiSetupDone()
{
    nextAfterAi();
}

void WelcomeState::switchTo5G()
{
    WifiModeControl* wifi = getFsm() ? getFsm()->getWifi() : nullptr;
    if (!wifi)
        LOGE << "WifiManager unavailable; cannot change WiFi frequency to 5GHz";
    else if (wifi->setBand5G())
        LOGD << "WiFi frequency changed to 5GHz";
    else
        LOGE << "Failed to change WiFi frequency to 5GHz";
    // Emitted after success and failure alike, so a failed band change cannot hold up the start.
    emit setupDone();
}

void WelcomeState::resetWiFi()
{
    if (m_WifiSwitched) {
        // Cleared before the attempt, so the restore is tried once per switch, even if it fails.
        m_WifiSwitched = false;
        WifiModeControl* wifi = getFsm() ? getFsm()->getWifi() : nullptr;
        const QString key = WifiModeControl::key(m_SavedWifiState);
        if (!wifi)
            LOGE << "WifiManager unavailable; cannot reset WiFi state";
        else if (wifi->setStateTemporary(m_SavedWifiState))
            LOGD << "WiFi reset to " << key;
        else
            LOGE << "Failed to set WiFi into " << key << " mode";
    }
    promptTutorial();
}

void WelcomeState::promptTutorial()
{
    SystemStateHost* h = host();
    QDialog* prompt = h ? h->createTutorialDialog(getFsm()->getMainWindow()) : nullptr;
    if (!prompt) {
        emit done();
        return;
    }
    m_TutorialPrompt = prompt;
    connect(prompt, &QDialog::accepted, this, [this] { getFsm()->transitionTo(Quellmar::HelpMenu); });
    connect(prompt, &QDialog::rejected, this, &WelcomeState::done);
    // Runs for both outcomes. The pointer is cleared so that onExit does not handle the prompt
    // again, and deletion is deferred because the prompt is still emitting its signal.
    connect(prompt, &QDialog::finished, this, [this, prompt] {
        m_TutorialPrompt = nullptr;
        prompt->deleteLater();
    });
    prompt->open();
}

void WelcomeState::onExit(QEvent* event)
{
    // Only a prompt still open when the state is left gets here. Disconnecting it first keeps a
    // late answer from emitting done() or asking for the help state; it also drops the finished
    // handler, so the prompt is deleted here.
    if (m_TutorialPrompt) {
        QDialog* prompt = m_TutorialPrompt;
        m_TutorialPrompt = nullptr;
        disconnect(prompt, nullptr, this, nullptr);
        prompt->deleteLater();
    }
    if (SystemStateHost* h = host())
        h->startScanning();
    restoreCursorMode();
    SystemState::onExit(event);
}
