/*
 * Translates pointer, key and menu input into calls on the visit's SceneEditController, and keeps
 * the cursor shape in step with the result. Entry registers the drawn items and then builds either
 * a pop-up menu (Lite) or a soft-key page; exit undoes this and rolls back an unfinished move. A
 * move starts at once if something is selected; otherwise it stays pending until a press picks an
 * item. The hover item is a bare pointer that may outlive its item, so it is checked against the
 * controller's list before use. Leaving is requested by signals, and the transitions themselves
 * are not made here.
 */
#include "measurement/SceneEditState.h"

#include "core/Log.h"
#include "core/Quellmar.h"
#include "measureItems/AnnotateItems.h"
#include "measurement/CaliperGraphicsController.h"
#include "measurement/CaliperState.h"
#include "measurement/SceneButtonBarController.h"
#include "measurement/SceneContextMenu.h"
#include "measurement/SceneEditController.h"

#include <QAction>
#include <QCursor>
#include <QGraphicsView>
#include <QMenu>

SceneEditController* SceneEditState::controller() const
{
    // Null without a caliper state, so callers test the result before use.
    CaliperState* caliper = getCaliperState();
    return caliper ? caliper->getSceneEditControl() : nullptr;
}

void SceneEditState::onEntry(QEvent* event)
{
    CaliperBaseSubState::onEntry(event);
    // Has to come before enterEditMode, which can select only items the controller already holds.
    CaliperState* caliper = registerDrawnItems();
    if (!caliper)
        return;
    CaliperDrawingScene* scene = getScene();
    SceneEditController* edit = controller();
    // Only Lite starts with an item selected. In the Pro branch the selection starts empty, which
    // is what lets Move become pending.
    if (scene->isLite() && edit)
        edit->enterEditMode();
    caliper->setAnnotateInEditMode(true);
    if (SceneContextMenu* menu = caliper->getSceneContextMenu()) {
        // Both connections are kept so that onExit can cut them; otherwise a second visit would
        // connect again and each signal would be handled twice.
        m_SelectAllConnection =
            connect(menu, &SceneContextMenu::notifySelectAll, this, &SceneEditState::updateEditCursor);
        m_ClearAllConnection = connect(menu, &SceneContextMenu::notifyClearAll, this, &SceneEditState::notifyExit);
    }
    updateEditCursor();
    if (scene->isLite())
        buildLiteContextMenu();
    else
        buildProBarPage();
    installKeyHandlers();
}

void SceneEditState::buildLiteContextMenu()
{
    // The menu has no parent, so onExit has to dispose of it.
    m_LiteMenu = new QMenu();
    m_LiteMenu->addAction(QStringLiteral("Select all"), this, [this]() {
        if (SceneEditController* edit = controller())
            edit->selectAll();
        updateEditCursor();
    });
    m_LiteClearAction = m_LiteMenu->addAction(QStringLiteral("Clear"), this, [this]() {
        // exitEditMode serves here just to empty the selection and its highlights; the state
        // itself stays active.
        if (SceneEditController* edit = controller())
            edit->exitEditMode();
        updateEditCursor();
    });
    m_LiteDeleteAction = m_LiteMenu->addAction(QStringLiteral("Delete"), this, &SceneEditState::deleteSelectedItems);
    m_LiteMoveAction = m_LiteMenu->addAction(QStringLiteral("Move"), this, &SceneEditState::beginMoveSelection);
    m_LiteMenu->addAction(QStringLiteral("Back"), this, &SceneEditState::notifyExit);
}

void SceneEditState::buildProBarPage()
{
    auto* fontUp = new QAction(QStringLiteral("Font+"), this);
    connect(fontUp, &QAction::triggered, this, [this]() {
        if (SceneEditController* edit = controller())
            edit->increaseFontSize();
    });
    auto* fontDown = new QAction(QStringLiteral("Font-"), this);
    connect(fontDown, &QAction::triggered, this, [this]() {
        if (SceneEditController* edit = controller())
            edit->decreaseFontSize();
    });
    m_MoveAction = new QAction(QStringLiteral("Move"), this);
    connect(m_MoveAction, &QAction::triggered, this, &SceneEditState::triggerMove);
    auto* remove = new QAction(QStringLiteral("Delete"), this);
    connect(remove, &QAction::triggered, this, &SceneEditState::deleteSelectedItems);
    auto* back = new QAction(QStringLiteral("Back"), this);
    connect(back, &QAction::triggered, this, &SceneEditState::notifyExit);
    // Disposes of actions left from an earlier page before the list is overwritten; normally
    // onExit has already emptied it.
    qDeleteAll(m_BarActions);
    m_BarActions = {fontUp, fontDown, m_MoveAction, remove, back};
    CaliperState* caliper = getCaliperState();
    if (SceneButtonBarController* bar = caliper ? caliper->getSceneButtonBarControl() : nullptr)
        bar->pushPage(m_BarActions);
}

void SceneEditState::installKeyHandlers()
{
    CaliperState* caliper = getCaliperState();
    CaliperDrawingScene* scene = getScene();
    if (!caliper || !scene)
        return;
    m_EscapeTransition = new QKeyEventTransition(scene, QEvent::KeyPress, Quellmar::Key_Freeze);
    connect(m_EscapeTransition, &QAbstractTransition::triggered, this, [this]() {
        SceneEditController* edit = controller();
        // During a move the key only takes the move back; a second press then leaves the mode. A
        // move that is merely pending does not count, so there the first press leaves.
        if (edit && edit->isInMoveMode()) {
            edit->cancelMoveMode();
            updateEditCursor();
        } else {
            emit notifyExit();
        }
    });
    addTransition(m_EscapeTransition);
    // Lite stops here: the arrow, caliper, annotate and colour menu keys below are for the Pro
    // keypad alone.
    if (scene->isLite())
        return;
    addKeyHandler(Quellmar::Key_Left, [this]() {
        if (SceneEditController* edit = controller())
            edit->selectPrev();
        updateEditCursor();
    });
    addKeyHandler(Quellmar::Key_Right, [this]() {
        if (SceneEditController* edit = controller())
            edit->selectNext();
        updateEditCursor();
    });
    if (QWidget* window = caliper->getMainWindow()) {
        // Caliper and annotate keys are watched on the main window, whereas the freeze key above
        // is watched on the scene.
        m_CaliperKeyTransition = new QKeyEventTransition(window, QEvent::KeyPress, Quellmar::Key_Caliper);
        connect(m_CaliperKeyTransition, &QAbstractTransition::triggered, this, &SceneEditState::notifyStartCaliper);
        addTransition(m_CaliperKeyTransition);
        m_AnnotateKeyTransition = new QKeyEventTransition(window, QEvent::KeyPress, Quellmar::Key_Annotate);
        connect(m_AnnotateKeyTransition, &QAbstractTransition::triggered, this, &SceneEditState::notifyStartAnnotate);
        addTransition(m_AnnotateKeyTransition);
    }
    installColorMenuKeyHandlers(true);
}

void SceneEditState::onExit(QEvent* event)
{
    disconnect(m_SelectAllConnection);
    disconnect(m_ClearAllConnection);
    // Done while the controller can still be reached, since the hover highlight is removed through
    // it.
    clearHoverItem();
    m_MoveAction = nullptr;
    m_PendingMove = false;
    dropKeyTransition(this, m_EscapeTransition);
    dropKeyTransition(this, m_CaliperKeyTransition);
    dropKeyTransition(this, m_AnnotateKeyTransition);
    if (CaliperState* caliper = getCaliperState()) {
        if (SceneEditController* edit = caliper->getSceneEditControl()) {
            // The order matters: exitEditMode discards the start centres and the selection, and
            // cancelMoveMode needs both to put the items back.
            edit->cancelMoveMode();
            edit->exitEditMode();
        }
        caliper->setAnnotateInEditMode(false);
        CaliperDrawingScene* scene = caliper->getScene();
        // Pops only in the case in which onEntry pushed a page, so the page count of the bar stays
        // balanced.
        if (scene && !scene->isLite())
            if (SceneButtonBarController* bar = caliper->getSceneButtonBarControl())
                bar->popPage();
    }
    // Deferred deletion, because the exit may have been set off by one of these very actions, such
    // as Back, whose signal is still being delivered.
    for (QAction* action : qAsConst(m_BarActions))
        action->deleteLater();
    m_BarActions.clear();
    if (m_LiteMenu)
        m_LiteMenu->deleteLater();
    // Cleared at once, though the menu dies later: handleMouseRightPress compares this pointer
    // after exec to learn whether the state has ended.
    m_LiteMenu = nullptr;
    m_LiteClearAction = m_LiteDeleteAction = m_LiteMoveAction = nullptr;
    CaliperBaseSubState::onExit(event);
}

SceneEditItem* SceneEditState::findSceneEditItemAt(const QPointF& scenePos) const
{
    CaliperState* caliper = getCaliperState();
    CaliperDrawingScene* scene = getScene();
    if (!caliper || !scene)
        return nullptr;
    CaliperGraphicsController* graphics = caliper->getCaliperGraphicsControl();
    // Starts at the topmost item under the point and climbs through its parents, so a hit on a
    // child part resolves to the nearest enclosing editable item. Null means that nothing editable
    // was hit.
    for (QGraphicsItem* item = scene->itemAt(scenePos, QTransform()); item; item = item->parentItem()) {
        if (auto* annotation = dynamic_cast<BaseAnnotateGraphics*>(item))
            return annotation;
        if (graphics)
            if (SceneEditItem* editItem = graphics->resolveEditItem(item))
                return editItem;
    }
    return nullptr;
}

void SceneEditState::updateEditCursor()
{
    SceneEditController* edit = controller();
    if (!edit)
        return;
    // Moving, or waiting to move, takes precedence over a selection, because a selection normally
    // exists during a move as well.
    if (edit->isInMoveMode() || m_PendingMove)
        setCursorInteraction(CursorController::Move);
    else if (edit->hasSelection())
        setCursorInteraction(CursorController::Select);
    else
        setCursorInteraction(CursorController::Pointer);
}

void SceneEditState::clearHoverItem()
{
    if (!m_HoverItem)
        return;
    // Resets highlights through the controller's list and never dereferences m_HoverItem, so it
    // also works when that item is already gone.
    if (SceneEditController* edit = controller())
        edit->refreshHighlights();
    m_HoverItem = nullptr;
}

QPointF SceneEditState::cursorScenePos(const QPointF& fallback) const
{
    CaliperDrawingScene* scene = getScene();
    auto* view = scene ? qobject_cast<QGraphicsView*>(scene->getView()) : nullptr;
    if (!view)
        return fallback;
    // QCursor::pos() is in screen coordinates: they are mapped to the viewport first, then through
    // the view's scroll and zoom to the scene.
    return view->mapToScene(view->viewport()->mapFromGlobal(QCursor::pos()));
}

void SceneEditState::setMoveHighlight(bool on)
{
    CaliperState* caliper = getCaliperState();
    SceneButtonBarController* bar = caliper ? caliper->getSceneButtonBarControl() : nullptr;
    if (bar && m_MoveAction)
        bar->setActionHighlight(m_MoveAction, on);
}

void SceneEditState::handleMousePress(const QPointF& pos)
{
    SceneEditController* edit = controller();
    if (!edit)
        return;
    // A press during a move drops the selection where it is, whatever lies under the pointer; the
    // selection itself is kept.
    if (edit->isInMoveMode()) {
        edit->exitMoveMode();
    } else if (SceneEditItem* item = findSceneEditItemAt(pos)) {
        edit->toggleItemSelection(item);
        if (m_PendingMove) {
            // The press may also have deselected. If an arrow key selected an item while the move
            // was pending, pressing that item empties the selection, and there is nothing left to
            // move.
            if (edit->hasSelection()) {
                m_PendingMove = false;
                setMoveHighlight(false);
                // The cursor jumps first and its position is read afterwards. In the other order
                // the jump itself would count as the first offset and shift the items.
                centerCursorOnSelection();
                edit->enterMoveMode(cursorScenePos(pos));
            } else {
                cancelPendingMove();
            }
        }
    } else {
        if (m_PendingMove)
            cancelPendingMove();
        // A press on empty ground clears the selection, but the mode goes on.
        edit->exitEditMode();
    }
    updateEditCursor();
}

void SceneEditState::handleMouseMove(const QPointF& pos)
{
    SceneEditController* edit = controller();
    if (!edit)
        return;
    if (edit->isInMoveMode()) {
        // No hover tracking during a move: the selected items follow the pointer and the hover
        // item stays as it was.
        edit->applyMouseMove(pos);
        return;
    }
    SceneEditItem* found = findSceneEditItemAt(pos);
    if (!m_HoverItem) {
        m_HoverItem = found;
    } else if (edit->isItemRegistered(m_HoverItem)) {
        if (m_HoverItem == found)
            return;
        // A selected item keeps its SELECTED highlight when the pointer leaves it; only a mere
        // hover highlight is taken off.
        if (!edit->isItemSelected(m_HoverItem)) {
            m_HoverItem->setEditHighlight(SceneEditItem::NONE);
            edit->restoreSelectionHighlights();
        }
        m_HoverItem = found;
    } else {
        // The hovered item was deleted meanwhile: never touch it again.
        m_HoverItem = found;
    }
    if (m_HoverItem && !edit->isItemSelected(m_HoverItem))
        m_HoverItem->setEditHighlight(SceneEditItem::HOVER);
}

void SceneEditState::handleMouseRightPress(const QPointF& pos)
{
    clearHoverItem();
    CaliperDrawingScene* scene = getScene();
    SceneEditController* edit = controller();
    if (!m_LiteMenu || !scene || !edit)
        return;
    // Without a selection the menu shrinks to "Select all" and "Back".
    const bool selection = edit->hasSelection();
    for (QAction* action : {m_LiteClearAction, m_LiteDeleteAction, m_LiteMoveAction})
        action->setVisible(selection);
    QMenu* menu = m_LiteMenu;
    const QPoint global = scene->mapToGlobal(pos);
    // Blocks until the menu closes, and its actions can run meanwhile. The pointer is therefore
    // copied to a local that stays comparable after onExit has cleared the member.
    runWithKeyboardReleased([menu, global]() { menu->exec(global); });
    // The menu may have ended the state (Back, or deleting the last item).
    if (m_LiteMenu == menu)
        for (QAction* action : {m_LiteClearAction, m_LiteDeleteAction, m_LiteMoveAction})
            action->setVisible(true);
}

QPointF SceneEditState::selectionCenter() const
{
    QPolygonF centers;
    if (SceneEditController* edit = controller())
        for (SceneEditItem* item : edit->getSelectedItems())
            centers << item->getSceneCenter();
    // The centre of the bounding rectangle, not the average: centres at (0, 0), (10, 0) and (100,
    // 20) give (50, 10). An empty selection gives (0, 0).
    return centers.boundingRect().center();
}

void SceneEditState::centerCursorOnSelection()
{
    CaliperDrawingScene* scene = getScene();
    SceneEditController* edit = controller();
    if (!scene || !edit || !edit->hasSelection())
        return;
    QCursor::setPos(scene->mapToGlobal(selectionCenter()));
}

void SceneEditState::beginMoveSelection()
{
    CaliperDrawingScene* scene = getScene();
    SceneEditController* edit = controller();
    if (!scene || !edit || !edit->hasSelection() || !scene->getView())
        return;
    centerCursorOnSelection();
    // Reads the cursor back after the jump, so the move starts from where the pointer really is;
    // the computed centre is only the fallback.
    edit->enterMoveMode(cursorScenePos(selectionCenter()));
    updateEditCursor();
}

void SceneEditState::triggerMove()
{
    SceneEditController* edit = controller();
    if (!edit)
        return;
    // The same key begins a move, drops it in place, or calls off a pending one, depending on the
    // present mode.
    if (edit->isInMoveMode()) {
        edit->exitMoveMode();
        updateEditCursor();
    } else if (m_PendingMove) {
        cancelPendingMove();
    } else if (edit->hasSelection()) {
        beginMoveSelection();
    } else {
        // Nothing is selected yet: the next press on an item selects it and starts the move in
        // handleMousePress.
        m_PendingMove = true;
        setMoveHighlight(true);
        updateEditCursor();
    }
}

void SceneEditState::cancelPendingMove()
{
    m_PendingMove = false;
    setMoveHighlight(false);
    updateEditCursor();
}

void SceneEditState::deleteSelectedItems()
{
    CaliperState* caliper = getCaliperState();
    SceneEditController* edit = controller();
    if (!caliper || !edit)
        return;
    // Collected up front, so the removals below cannot disturb the loop. A measurement's label
    // selected on its own is not a whole item and is left alone.
    QList<SceneEditItem*> whole;
    for (SceneEditItem* item : edit->getSelectedItems())
        if (item->isWholeItem())
            whole.append(item);
    if (whole.isEmpty())
        return;
    // Has to precede the removal, as the hovered item may be among those removed and the pointer
    // would be left dangling.
    clearHoverItem();
    for (SceneEditItem* item : qAsConst(whole))
        caliper->removeEditItem(item);
    // With no whole item left there is nothing to edit, so the mode asks to be left.
    if (edit->hasWholeItems())
        updateEditCursor();
    else
        emit notifyExit();
}
