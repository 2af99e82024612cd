// Lets every system state build its transitions once the whole state tree
// exists: the machine calls it on each top-level state at start, and each
// state then calls it on its own system-state children.
#pragma once

#include <QObject>

class StateTransitionCreator {
public:
    virtual void createTransitions() = 0;

protected:
    // Never deleted through the interface: the states are QObjects.
    ~StateTransitionCreator() = default;
};

#define StateTransitionCreator_iid "com.dunlith.quellmar.StateTransitionCreator"
Q_DECLARE_INTERFACE(StateTransitionCreator, StateTransitionCreator_iid)
