// Menu mode (id Menu), inside live scanning: the soft-key bar is shown and
// has the focus, so the soft keys work its menus while the image runs. It
// returns to its return state on Escape, on the bar's "Back" action and
// after "MenuTimeout" seconds without input in the bar or its menus; the
// count-down waits while a bar action runs or a dialog opened from the menu
// exists. A banner names the key that opens the help; it stands on the
// video pane and goes with the state.
#pragma once

#include "core/ClockTimer.h"
#include "input/Notices.h"
#include "statemachine/SystemState.h"

#include <QPointer>
#include <QTimer>

class BaseButtonBar;
class QWidget;

class MenuModeState : public SystemState {
    Q_OBJECT

public:
    MenuModeState(QState* parent, QState* returnState, SystemStateMachine* fsm);
    ~MenuModeState() override;

    void createReturnTransitions();
    void installMenuEventFilter(QWidget* widget);
    // The help hint goes just under the top line.
    void placeHelpBanner();
    void resetTimeout();

    int timeout() const { return m_Timeout; }
    const ClockTimer* timeoutTimer() const { return m_TimeoutTimer; }
    LabelBanner* helpBanner() const { return m_HelpBanner; }

public slots:
    void handleMenuActionTriggered(QAction* action);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void onEntry(QEvent* event) override;
    void onExit(QEvent* event) override;

private:
    void setTimeoutFromOption(const QVariant& option);

    QState* m_ReturnState;
    QWidget* m_MainWindow;
    ClockTimer* m_TimeoutTimer = nullptr;
    int m_Timeout = 0;
    BaseButtonBar* m_ButtonBar = nullptr;
    bool m_DialogOpen = false;
    QMetaObject::Connection m_DialogConnection;
    QPointer<LabelBanner> m_HelpBanner; // child of the video pane, deleted after this
    QMetaObject::Connection m_SceneChanged; // while the banner shows
};
