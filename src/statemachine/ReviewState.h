// Review (id Review): the review browser over the frozen image, and one
// replay state per playback mode. An idle sub-state shows the browser; an
// EnterReplayEvent of a mode enters that mode's replay state and hides the
// browser, and the replay's end returns to the idle sub-state and shows it
// again. Closing the browser returns to the mode Review was entered from.
#pragma once

#include "catalogues/ReplaySettingsTarget.h"
#include "review/ReviewDialog.h"
#include "statemachine/SystemState.h"

#include <QPointer>
#include <QVector>

class EnterReplayTransition;
class QAbstractTransition;
class ReplayState;
class ReviewDialog;
class QWidget;

class ReviewState : public SystemState, public ReplaySettingsTarget {
    Q_OBJECT
    Q_INTERFACES(ReplaySettingsTarget)

public:
    explicit ReviewState(SystemStateMachine* fsm);

    void createTransitions() override;

    bool setReplayStatusEnabled(int value) override;
    bool setReplayImageDuration(int value) override;

    QState* idleState() const { return m_IdleState; }
    QVector<ReplayState*> replayStates() const { return m_ReplayStates; }
    ReviewDialog* reviewDialog() const { return m_ReviewDialog; }
    Quellmar::SystemStateId returnStateId() const { return m_ReturnStateId; }

protected:
    void onEntry(QEvent* event) override;
    void onExit(QEvent* event) override;

private:
    void handleDialogDestroyed();

    QWidget* m_MainWindow;
    QState* m_IdleState;
    QVector<ReplayState*> m_ReplayStates;
    QList<EnterReplayTransition*> m_EnterTransitions;
    QList<QAbstractTransition*> m_ExitTransitions;
    QPointer<ReviewDialog> m_ReviewDialog;
    QMetaObject::Connection m_DialogConnection;
    Quellmar::SystemStateId m_ReturnStateId = Quellmar::Normal;
};
