// The help state (id HelpMenu): the help viewer covers the screen while it
// is active. It is entered by a request (the context-menu key) and asks for
// live scanning itself when the user closes the viewer; left another way
// first, it closes the viewer on its way out without a second request.
#pragma once

#include "statemachine/SystemState.h"

class HelpDialog;
class QWidget;

class HelpMenuState : public SystemState {
    Q_OBJECT

public:
    explicit HelpMenuState(SystemStateMachine* fsm);
    ~HelpMenuState() override;

    HelpDialog* helpDialog() const { return m_HelpDialog; }

protected:
    void onEntry(QEvent* event) override;
    void onExit(QEvent* event) override;

private:
    void handleDialogClosed();

    QWidget* m_MainWindow;
    HelpDialog* m_HelpDialog = nullptr;
    QMetaObject::Connection m_DialogConnection;
};
