// The application's own events that move the system state machine. They
// live here, at the bottom, so that every layer can post them to the machine
// (a QStateMachine) without seeing the states: the device variants, the
// remote-control client, the review browser and the workflows all do. And
// the copy of a key event that a device variant delivers in place of the
// key pressed.
#pragma once

#include "core/Quellmar.h"

#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QObject>
#include <QStringList>

// Asks for a system state; the return id names the state the request came
// from, for states that go back when they are done.
class ChangeSysStateEvent : public QEvent {
public:
    ChangeSysStateEvent(const Quellmar::SystemStateId& target, const Quellmar::SystemStateId& returnId)
        : QEvent(QEvent::Type(Quellmar::ChangeSysState))
        , m_Target(target)
        , m_Return(returnId)
    {
    }

    virtual Quellmar::SystemStateId getTargetId() const { return m_Target; }
    virtual Quellmar::SystemStateId getReturnId() const { return m_Return; }

private:
    Quellmar::SystemStateId m_Target;
    Quellmar::SystemStateId m_Return;
};

// Asks the review state to replay a list of recordings in one of its modes.
class EnterReplayEvent : public QEvent {
    Q_GADGET

public:
    enum class PlaybackMode { Normal = 0, AiDebug = 1, BeefDebug = 2 };
    Q_ENUM(PlaybackMode)

    EnterReplayEvent(const QStringList& files, PlaybackMode mode)
        : QEvent(QEvent::Type(Quellmar::EnterReplay))
        , m_Files(files)
        , m_Mode(mode)
    {
    }

    QStringList getFiles() const { return m_Files; }
    PlaybackMode getMode() const { return m_Mode; }

private:
    QStringList m_Files;
    PlaybackMode m_Mode;
};

// A key event with another key code, which a device variant delivers in
// place of the key pressed (BaseModel::sendKeyEvent): the type, modifiers,
// auto-repeat flag and count of the event it was built from, the new key
// with its portable key-sequence text, and the key pressed besides. The
// native scan code, virtual key and native modifiers are not carried over.
// It lives on the sender's stack and is delivered synchronously; receivers
// take it as an ordinary key event with the new key.
class SwappedKeyEvent : public QKeyEvent {
public:
    SwappedKeyEvent(QKeyEvent* event, Qt::Key key)
        : QKeyEvent(event->type(), key, event->modifiers(), QKeySequence(key).toString(QKeySequence::PortableText),
                    event->isAutoRepeat(), ushort(event->count()))
        , m_OriginalKey(event->key())
    {
    }

    // The Qt key code of the event it was built from.
    int getOriginalKey() const { return m_OriginalKey; }

private:
    int m_OriginalKey;
};
