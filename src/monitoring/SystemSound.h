// The scanner's acoustic feedback: fixed tone patterns for the "beep"
// program (quellmar::c_BeepProgram, below the root), started detached so that no
// caller waits for a sound. The "SystemSounds" setting silences every
// pattern a caller does not force; it lives in the registry above this
// library and switches the sounds through setEnabled. played() reports each
// pattern that was started (or, with the program missing, lost silently).
#pragma once

#include "core/Singleton.h"

#include <QList>
#include <QObject>
#include <QStringList>

class SystemSound : public QObject, public quellmar::Singleton<SystemSound> {
    Q_OBJECT

public:
    enum Pattern {
        Warning = 0,
        Critical,
        BatLow,
        Success,
        KeyboardUnlocked,
        KeyboardLocked,
        AutoRecordStart,
        SystemShutdown,
        EnterDeepPowerDown,
        ExitDeepPowerDown
    };
    Q_ENUM(Pattern)

    static const char* const c_BeepProgram; // quellmar::c_BeepProgram
    static const char* const c_SounderNode; // the sounder's input event node

    // One tone (frequency, length) or one pause (delay); -1 in the unused
    // fields.
    struct BeepArg {
        int frequency = -1; // Hz
        int length = -1; // ms
        int delay = -1; // ms
    };
    class BeepArgList : public QList<BeepArg> {
    public:
        virtual ~BeepArgList() = default;
        BeepArgList& addTone(const int& frequency, const int& length);
        BeepArgList& addDelay(const int& delay);
        // "-f" F "-l" L per tone, "-n" between tones, "-D" D after a pause
        // that follows something.
        QStringList toStringList() const;
    };

    // The argument list of each pattern.
    static QStringList arguments(Pattern pattern);
    // Plays the list unless sounds are off and force is clear.
    static void beep(const QStringList& arguments, const bool& force, Pattern pattern);

    static void beepWarning(bool force = false);
    static void beepCritical(bool force = false);
    static void beepBatLow(bool force = true);
    static void beepSuccess(bool force = false);
    static void keyboardUnlocked(bool force);
    static void keyboardLocked(bool force);
    static void beepAutoRecordStart(bool force = false);
    static void beepSystemShutdown(bool force);
    static void beepEnterDeepPowerDown(bool force = false);
    static void beepExitDeepPowerDown(bool force = false);

    // One tone on the sounder for seconds, blocking; 0, or -1 when the
    // sounder cannot be opened.
    static int alert(int frequency, int seconds);

    // The "SystemSounds" setting; on at start.
    bool setEnabled(int enabled);
    bool isEnabled() const { return m_Enabled; }

signals:
    void played(SystemSound::Pattern pattern, const QStringList& arguments);

private:
    bool m_Enabled = true;

    friend class quellmar::Singleton<SystemSound>;
    static SystemSound* createInstance() { return new SystemSound; }
};
