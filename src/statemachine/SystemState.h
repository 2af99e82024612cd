// The base of every mode of the scanner the system state machine knows: the
// top-level modes and the sub-modes that are states of their own (menu mode,
// the replay states, the replay measurement state).
//
// Beside QState it gives a state its id, its logo beside the company logo
// while it is active, an event filter on the device model's filter stack
// while it is active, a take-over of the soft-key bar undone on exit, the
// recording transition of the Save and Record keys, and the key helpers:
// key transitions on the main window and a key handler that routes keys to
// testKeyEvent/handleKeyEvent without leaving the state. Subclasses that
// override onEntry or onExit call the base from their override.
#pragma once

#include "core/Quellmar.h"
#include "statemachine/StateTransitionCreator.h"

#include <QEventTransition>
#include <QKeyEventTransition>
#include <QList>
#include <QMetaType>
#include <QState>

class BaseModel;
class QAction;
class LogoItem;
class QKeyEvent;
class RecordingStatusItem;
class RecordingTransition;
class ScalableGraphicsItem;
class SystemStateMachine;

class SystemState : public QState, public StateTransitionCreator {
    Q_OBJECT
    Q_INTERFACES(StateTransitionCreator)

public:
    // The argument of a signal that drives a signal transition into a state:
    // which state sent it and with which command.
    class StateEntryArg {
    public:
        StateEntryArg() = default;
        StateEntryArg(Quellmar::SystemStateId source, int commandId)
            : m_Valid(true)
            , m_Source(source)
            , m_CommandId(commandId)
        {
        }
        bool isValid() const { return m_Valid; }
        Quellmar::SystemStateId getSourceState() const { return m_Source; }
        int getCommandId() const { return m_CommandId; }
        QString toString() const;

    private:
        bool m_Valid = false;
        Quellmar::SystemStateId m_Source = Quellmar::Normal;
        int m_CommandId = 0;
    };

    // Routes the watched object's keys to the state's own key handling; it
    // has no target, so the state is neither left nor re-entered.
    class KeyEventTransitionHandler : public QEventTransition {
    public:
        KeyEventTransitionHandler(SystemState* state, QObject* watched);

    protected:
        bool eventTest(QEvent* event) override;
        void onTransition(QEvent* event) override;

    private:
        SystemState* m_State;
    };

    // An event filter that forwards to a member function of the state.
    template <typename T>
    class StateEventFilter : public QObject {
    public:
        using Member = bool (T::*)(QObject*, QEvent*);
        StateEventFilter(T* state, Member member)
            : QObject(state)
            , m_State(state)
            , m_Member(member)
        {
        }
        bool eventFilter(QObject* watched, QEvent* event) override { return (m_State->*m_Member)(watched, event); }

    private:
        T* m_State;
        Member m_Member;
    };

    SystemState(const Quellmar::SystemStateId& id, QState* parent, SystemStateMachine* fsm,
                ScalableGraphicsItem* logo = nullptr, double logoGap = 3.0);
    ~SystemState() override;

    Quellmar::SystemStateId getId() const { return m_Id; }
    SystemStateMachine* getFsm() const { return m_Fsm; }
    ScalableGraphicsItem* getLogo() { return m_Logo; }
    void setLogo(ScalableGraphicsItem* item);
    RecordingStatusItem* getRecordingItem();
    RecordingTransition* getRecordingTransition() const { return m_RecordingTransition; }
    BaseModel* getModel() const;
    bool isLiteModel();
    bool isRecording() const;
    bool isActive() const { return m_Active; }

    void setCursorMode(int mode);
    void restoreCursorMode();
    void enableRecording(int flags);

    QKeyEventTransition* addKeyTransition(QObject* object, Qt::Key key, QState* target);
    QKeyEventTransition* addKeyTransition(QObject* object, Quellmar::KeyCodes key, QState* target);
    KeyEventTransitionHandler* addKeyEventHandler(QObject* object, QState* state = nullptr);
    void addStateMenuBar(QList<QAction*> actions);

    void installStateEventFilter(QObject* filter);
    void uninstallStateEventFilter(QObject* filter);

    // The StateEntryArg carried by the signal event that entered the state;
    // an invalid one for any other entry.
    static StateEntryArg getEntryArgument(QEvent* event);

    void createTransitions() override;
    virtual bool supportsChangeSysStateEntry() const { return true; }

public slots:
    virtual void handleLogoChanged(LogoItem* logo);

signals:
    void notifyEntered();

protected:
    void onEntry(QEvent* event) override;
    void onExit(QEvent* event) override;

    virtual bool testKeyEvent(QKeyEvent*) { return false; }
    virtual void handleKeyEvent(QKeyEvent*) { }
    virtual void updateLogoPosition(LogoItem* companyLogo, ScalableGraphicsItem* stateLogo);

    // Set by a subclass; pushed on the device model's filter stack while the
    // state is active. Not owned.
    void setStateEventFilter(QObject* filter) { m_StateEventFilter = filter; }
    QObject* stateEventFilter() const { return m_StateEventFilter; }

private:
    SystemStateMachine* m_Fsm;
    double m_LogoGap;
    ScalableGraphicsItem* m_Logo = nullptr;
    LogoItem* m_CompanyLogo = nullptr;
    RecordingTransition* m_RecordingTransition = nullptr;
    bool m_Active = false;
    Quellmar::SystemStateId m_Id;
    bool m_Lite = false;
    bool m_BarTaken = false;
    bool m_HideBarOnExit = true;
    Qt::FocusPolicy m_SavedButtonFocusPolicy = Qt::NoFocus;
    Qt::FocusPolicy m_SavedBarFocusPolicy = Qt::NoFocus;
    QObject* m_StateEventFilter = nullptr;
};

Q_DECLARE_METATYPE(SystemState::StateEntryArg)
