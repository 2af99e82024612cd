// The replay catalogue ("replaySettings.jsonc"): how long a still of a list
// stays on screen during replay and whether replay shows its status text,
// both bound to the state machine's review state, and the two flags read
// by name after uploads.
#pragma once

#include "settings/SettingsFactory.h"

class ReplaySettingsTarget;

class ReplaySettingsFactory : public SettingsFactory {
    Q_OBJECT

public:
    static const QString SettingsFile; // "replaySettings.jsonc"

    // stateMachine: the system state machine, searched for its review state
    // (the first object of its tree that is a ReplaySettingsTarget).
    explicit ReplaySettingsFactory(QObject* stateMachine);
    void initFactory() override;

private:
    void registerReplaySetting(const QString& name, bool (ReplaySettingsTarget::*member)(int), bool optional,
                               int category);

    QObject* m_StateMachine; // not owned
};
