// The Save (F12) and Record (F13) keys of a system state: a transition
// without target on the main window's key presses that takes a still image
// or starts or stops a video through the machine's recorder. The flags say
// which key does what in the state that owns it.
#pragma once

#include <QEventTransition>

class QState;
class Recording;
class SystemStateMachine;

class RecordingTransition : public QEventTransition {
    Q_OBJECT

public:
    enum Flags { Still = 1, Video = 2, SwapKeys = 4 };

    // Adds itself to `sourceState`; the recorder is the machine's.
    RecordingTransition(SystemStateMachine* fsm, QState* sourceState, QObject* watched, int flags);

    void setRecording(Recording* recording) { m_Recording = recording; }
    Recording* getRecording() const { return m_Recording; }
    void setFlag(Flags flag, bool on);
    void setFlags(int flags) { m_Flags = flags; }
    int getFlags() const { return m_Flags; }
    // True when every bit of `flag` is set.
    bool isFlagEnabled(Flags flag) const { return (m_Flags & flag) == flag; }

protected:
    bool eventTest(QEvent* event) override;
    void onTransition(QEvent* event) override;

private:
    enum Action { NoAction = 0, StillAction = 1, VideoAction = 2 };

    int m_Flags;
    Action m_Pending = NoAction;
    Recording* m_Recording = nullptr;
};
