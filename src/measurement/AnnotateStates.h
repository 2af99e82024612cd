// The annotate half of the measurement mode: the idle state that shows the
// annotate tool page and waits for a tool or a printable key, the drawing
// state in which an arrow or a preset label follows the cursor until it is
// placed, the on-screen keyboard state and the direct typing state. The
// states create the items, connect them and decide when they end; the items
// and the annotation controllers do the rest.
#pragma once

#include "measurement/CaliperSubStates.h"

#include <QMetaObject>
#include <QPointer>

class AnnotateArrow;
class BaseAnnotateGraphics;
class QAction;

class AnnotateIdleState : public CaliperBaseSubState {
    Q_OBJECT

public:
    using CaliperBaseSubState::CaliperBaseSubState;

    void showCurrentPage();
    QAction* makeAnnotateAction(const QString& label);
    QAction* makeArrowAction();
    QAction* makeKeyboardAction();
    QAction* makeEditAction();
    bool handleSwitchTool(QAction* action);
    bool cancelIfActive(QAction* action);
    bool switchAndHighlight(QAction* action);
    void setPendingColorMenu();
    void requestCancel();
    void requestCancelWithColorMenu();
    const QList<QAction*>& pageActions() const { return m_PageActions; }

signals:
    void notifyStartDrawing();
    void notifyStartEdit();
    void notifyStartCaliper();
    void notifyStartKeyboard();
    void notifyStartTyping();
    void notifyCancelToIdle();

protected:
    void onEntry(QEvent* event) override;
    void onExit(QEvent* event) override;

private:
    void handleLabelTool(QAction* action, const QString& text);
    void handleDrawingTool(QAction* action, bool isArrow, const QString& text);
    void handleKeyboardTool(QAction* action);
    void handleEditTool(QAction* action);

    QKeyEventTransition* m_NextPageTransition = nullptr;
    QKeyEventTransition* m_CaliperTransition = nullptr;
    QKeyEventTransition* m_ExitTransition = nullptr;
    QList<QAction*> m_PageActions;
    QAction* m_ActiveToolAction = nullptr;
    QString m_PendingToolName;
    bool m_PendingColorMenu = false;
};

class AnnotateDrawingState : public CaliperBaseSubState, public CaliperTool {
    Q_OBJECT

public:
    using CaliperBaseSubState::CaliperBaseSubState;

signals:
    void notifyDrawingDone();

protected:
    void onEntry(QEvent* event) override;
    void onExit(QEvent* event) override;

private:
    BaseAnnotateGraphics* m_DrawingItem = nullptr;
    QMetaObject::Connection m_PlacedConnection;
};

class AnnotateKeyboardState : public QState, public CaliperTool {
    Q_OBJECT

public:
    explicit AnnotateKeyboardState(QState* parent);

signals:
    void notifyKeyboardDone();

protected:
    void onEntry(QEvent* event) override;
    void onExit(QEvent* event) override;

private:
    QMetaObject::Connection m_LabelPlacedConnection;
    QMetaObject::Connection m_KeyboardClosedConnection;
};

class AnnotateTypingState : public CaliperBaseSubState, public CaliperTool {
    Q_OBJECT

public:
    using CaliperBaseSubState::CaliperBaseSubState;

signals:
    void notifyTypingDone();

protected:
    void onEntry(QEvent* event) override;
    void onExit(QEvent* event) override;

private:
    QMetaObject::Connection m_LabelCreatedConnection;
    QMetaObject::Connection m_LabelCancelledConnection;
};
