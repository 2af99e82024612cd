// The beep patterns of the system: key lock and unlock, the shutdown beep
// and the three feedback beeps. Each is played by the "beep" program, only
// while the system-sounds setting is on unless the caller forces it.
//
// Partial: which pattern is asked for, the setting's switch and the
// played(Pattern) report; the tone sequences come with the power subsystem.
#pragma once

#include "core/Singleton.h"

#include <QObject>

class SystemSound : public QObject, public quellmar::Singleton<SystemSound> {
    Q_OBJECT

public:
    enum Pattern {
        SystemShutdown = 0,
        KeyboardLocked = 1,
        KeyboardUnlocked = 2,
        Success = 3,
        Warning = 4,
        Critical = 5
    };
    Q_ENUM(Pattern)

    // True when the pattern was played.
    static bool beepSystemShutdown(bool force);
    static bool keyboardLocked(bool force);
    static bool keyboardUnlocked(bool force);
    static bool beepSuccess(bool force = false);
    static bool beepWarning(bool force = false);
    static bool beepCritical(bool force = false);

    // The system-sounds setting; on at start.
    bool setEnabled(int enabled);
    bool isEnabled() const { return m_Enabled; }

signals:
    void played(SystemSound::Pattern pattern);

private:
    bool play(Pattern pattern, bool force);

    bool m_Enabled = true;

    friend class quellmar::Singleton<SystemSound>;
    static SystemSound* createInstance() { return new SystemSound; }
};
