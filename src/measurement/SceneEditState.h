// The scene edit mode of the measurement mode: going back over what has
// been drawn to select, move, delete, recolour and resize it. Presses and
// moves of the pointer, the arrow keys, the soft-key page (Pro keypad) or a
// pop-up menu (Lite keypad) become operations of the visit's
// SceneEditController.
#pragma once

#include "measurement/CaliperSubStates.h"

#include <QMetaObject>

class QAction;
class QMenu;
class SceneEditController;
class SceneEditItem;

class SceneEditState : public CaliperBaseSubState {
    Q_OBJECT

public:
    using CaliperBaseSubState::CaliperBaseSubState;

    SceneEditItem* findSceneEditItemAt(const QPointF& scenePos) const;
    void updateEditCursor();
    void clearHoverItem();
    void centerCursorOnSelection();
    void beginMoveSelection();
    void cancelPendingMove();
    void deleteSelectedItems();
    bool isMovePending() const { return m_PendingMove; }
    const QList<QAction*>& barActions() const { return m_BarActions; }
    QMenu* liteMenu() const { return m_LiteMenu; }

signals:
    void notifyExit();
    void notifyStartCaliper();
    void notifyStartAnnotate();

protected:
    void onEntry(QEvent* event) override;
    void onExit(QEvent* event) override;
    void handleMousePress(const QPointF& pos) override;
    void handleMouseRightPress(const QPointF& pos) override;
    void handleMouseMove(const QPointF& pos) override;

private:
    SceneEditController* controller() const;
    void buildLiteContextMenu();
    void buildProBarPage();
    void installKeyHandlers();
    void triggerMove();
    // The middle of the selected items' centres.
    QPointF selectionCenter() const;
    // The pointer's scene position: the mouse cursor mapped through the
    // view, or the given fallback without a view.
    QPointF cursorScenePos(const QPointF& fallback) const;
    void setMoveHighlight(bool on);

    QKeyEventTransition* m_EscapeTransition = nullptr;
    QKeyEventTransition* m_CaliperKeyTransition = nullptr;
    QKeyEventTransition* m_AnnotateKeyTransition = nullptr;
    QList<QAction*> m_BarActions;
    QAction* m_MoveAction = nullptr;
    bool m_PendingMove = false;
    QMetaObject::Connection m_SelectAllConnection;
    QMetaObject::Connection m_ClearAllConnection;
    QMenu* m_LiteMenu = nullptr;
    QAction* m_LiteClearAction = nullptr;
    QAction* m_LiteDeleteAction = nullptr;
    QAction* m_LiteMoveAction = nullptr;
    SceneEditItem* m_HoverItem = nullptr;
};
