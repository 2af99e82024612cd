// The transitions taken on the application's own events (core/SystemEvents.h).
#pragma once

#include "core/SystemEvents.h"

#include <QAbstractTransition>

class SystemState;

// Taken on a ChangeSysStateEvent whose target is this transition's id; the
// return id plays no part. The caller adds it to its source state.
class ChangeSysStateTransition : public QAbstractTransition {
public:
    explicit ChangeSysStateTransition(SystemState* target);
    // The machine's form for a request of the source's own parent: the id is
    // the parent's, the target the parent's initial sub-state.
    ChangeSysStateTransition(Quellmar::SystemStateId id, QAbstractState* target);

    Quellmar::SystemStateId getId() const { return m_Id; }

protected:
    bool eventTest(QEvent* event) override;
    void onTransition(QEvent* event) override;

private:
    Quellmar::SystemStateId m_Id;
};

// Taken on an EnterReplayEvent of its playback mode. Added to `source`; the
// target is set later by the host when none is given.
class EnterReplayTransition : public QAbstractTransition {
public:
    EnterReplayTransition(EnterReplayEvent::PlaybackMode mode, QState* source, QState* target);

    EnterReplayEvent::PlaybackMode getMode() const { return m_Mode; }

protected:
    bool eventTest(QEvent* event) override;
    void onTransition(QEvent*) override { }

private:
    EnterReplayEvent::PlaybackMode m_Mode;
};
