// The machine's initial state (id Welcome): the start-up conversation
// before live scanning. The first-start dialog (or, when none is due, the
// service tests' start-up dialogs), then optionally the AI set-up with the
// Wi-Fi temporarily in station mode, optionally the move of the access point
// to 5 GHz, the restoring of the Wi-Fi mode and the tutorial prompt.
// Accepting the tutorial leaves for the help state, anything else ends with
// done(); live scanning starts whenever the state is left.
#pragma once

#include "statemachine/SystemState.h"
#include "statemachine/SystemStateHost.h"

#include <QPointer>

class QDialog;

class WelcomeState : public SystemState {
    Q_OBJECT

public:
    explicit WelcomeState(SystemStateMachine* fsm);

    QState* welcomeStep() const { return m_WelcomeStep; }
    QState* switch5GStep() const { return m_Switch5GStep; }
    QState* aiSetupStep() const { return m_AiSetupStep; }
    QState* finalStep() const { return m_FinalStep; }

signals:
    void done();
    void goTo5G();
    void goToAiSetup();
    void setupDone();

protected:
    void onEntry(QEvent* event) override;
    void onExit(QEvent* event) override;

private slots:
    void setupWiFi(bool switch5G, bool setupAi);
    void switchTo5G();
    void showAiSetupDialog();
    void showWelcomeDialog();
    void handleAiSetupDone();
    void resetWiFi();
    void promptTutorial();

private:
    void nextAfterAi();
    SystemStateHost* host() const;

    bool m_Switch5G = false;
    WifiModeControl::WifiState m_SavedWifiState = WifiModeControl::Off;
    bool m_WifiSwitched = false;
    bool m_StreamingMode = true;
    QPointer<QDialog> m_TutorialPrompt;
    QState* m_WelcomeStep;
    QState* m_Switch5GStep;
    QState* m_AiSetupStep;
    QState* m_FinalStep;
};
