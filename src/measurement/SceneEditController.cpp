/*
 * Keeps the list of editable items, the ordered selection taken from it, and the start positions
 * of a running move. Selection changes go through applyHighlights, which wipes the highlights of
 * the registered items and then marks the selected ones. A move is opened by enterMoveMode, fed by
 * applyMouseMove, and ended either by exitMoveMode, which keeps the new positions, or by
 * cancelMoveMode, which restores the old ones. The pointers are not owned, so an item has to leave
 * the three containers before it is destroyed.
 */
#include "measurement/SceneEditController.h"

#include "measureItems/SceneEditItem.h"

void SceneEditController::addItem(SceneEditItem* item)
{
    // Null and repeated registrations are ignored. The order of the list is the order selectNext
    // and selectPrev step through.
    if (item && !m_Items.contains(item))
        m_Items.append(item);
}

void SceneEditController::removeItem(SceneEditItem* item)
{
    m_Items.removeAll(item);
    m_SelectedItems.removeAll(item);
    m_MoveStartCenters.remove(item);
}

void SceneEditController::clearItems()
{
    m_Items.clear();
    m_SelectedItems.clear();
    m_MoveStartCenters.clear();
}

QList<SceneEditItem*> SceneEditController::getWholeItems() const
{
    QList<SceneEditItem*> whole;
    for (SceneEditItem* item : m_Items)
        if (item->isWholeItem())
            whole.append(item);
    return whole;
}

bool SceneEditController::hasWholeItems() const
{
    for (SceneEditItem* item : m_Items)
        if (item->isWholeItem())
            return true;
    return false;
}

bool SceneEditController::isParentSelected(SceneEditItem* item) const
{
    SceneEditItem* parent = item ? item->getParentEditItem() : nullptr;
    return parent && m_SelectedItems.contains(parent);
}

void SceneEditController::selectOnly(SceneEditItem* item)
{
    m_SelectedItems = {item};
    applyHighlights();
}

void SceneEditController::enterEditMode()
{
    const QList<SceneEditItem*> whole = getWholeItems();
    if (!whole.isEmpty())
        selectOnly(whole.last());
}

void SceneEditController::exitEditMode()
{
    // Ends a move without putting anything back; a caller that wants the old positions has to call
    // cancelMoveMode first.
    exitMoveMode();
    m_SelectedItems.clear();
    for (SceneEditItem* item : qAsConst(m_Items))
        item->setEditHighlight(SceneEditItem::NONE);
}

void SceneEditController::selectAll()
{
    const QList<SceneEditItem*> whole = getWholeItems();
    if (whole.isEmpty())
        return;
    m_SelectedItems = whole;
    applyHighlights();
}

void SceneEditController::selectNext()
{
    const QList<SceneEditItem*> whole = getWholeItems();
    if (whole.isEmpty())
        return;
    // indexOf gives -1 when nothing is selected, so the step lands on the first item. With three
    // items, index 2 wraps to (2 + 1) % 3 = 0.
    const int index = whole.indexOf(getSelectedItem());
    selectOnly(whole.at((index + 1) % whole.size()));
}

void SceneEditController::selectPrev()
{
    const QList<SceneEditItem*> whole = getWholeItems();
    if (whole.isEmpty())
        return;
    // No selection counts as index 0, so stepping back goes to the last item: with three items, (0
    // - 1 + 3) % 3 = 2. Adding the size keeps the left operand of % from going negative.
    const int index = qMax(0, whole.indexOf(getSelectedItem()));
    selectOnly(whole.at((index - 1 + whole.size()) % whole.size()));
}

void SceneEditController::toggleItemSelection(SceneEditItem* item)
{
    if (!isItemRegistered(item))
        return;
    if (m_SelectedItems.contains(item))
        m_SelectedItems.removeAll(item);
    else
        m_SelectedItems.append(item);
    applyHighlights();
}

void SceneEditController::applyHighlights()
{
    // Wiping first also removes a leftover hover highlight, which SceneEditState relies on when it
    // drops its hover item.
    for (SceneEditItem* item : qAsConst(m_Items))
        item->setEditHighlight(SceneEditItem::NONE);
    restoreSelectionHighlights();
}

void SceneEditController::restoreSelectionHighlights()
{
    for (SceneEditItem* item : qAsConst(m_SelectedItems))
        item->setEditHighlight(SceneEditItem::SELECTED);
}

void SceneEditController::increaseFontSize()
{
    for (SceneEditItem* item : qAsConst(m_SelectedItems))
        item->increaseFontSize();
}

void SceneEditController::decreaseFontSize()
{
    for (SceneEditItem* item : qAsConst(m_SelectedItems))
        item->decreaseFontSize();
}

void SceneEditController::enterMoveMode(const QPointF& scenePos)
{
    m_MoveMode = true;
    m_LastMovePos = scenePos;
    m_MoveStartCenters.clear();
    for (SceneEditItem* item : qAsConst(m_SelectedItems))
        m_MoveStartCenters.insert(item, item->getSceneCenter());
}

void SceneEditController::applyMouseMove(const QPointF& scenePos)
{
    if (!m_MoveMode || m_SelectedItems.isEmpty())
        return;
    // The offset is counted from the previous event, not from the start: from (10, 10) to (14, 9)
    // it is (4, -1). Hence m_LastMovePos has to advance after each step.
    const QPointF offset = scenePos - m_LastMovePos;
    // A label whose measurement is selected too moves with it, once.
    for (SceneEditItem* item : qAsConst(m_SelectedItems))
        if (!isParentSelected(item))
            item->moveItemBy(offset);
    m_LastMovePos = scenePos;
}

void SceneEditController::cancelMoveMode()
{
    if (!m_MoveMode)
        return;
    for (SceneEditItem* item : qAsConst(m_SelectedItems)) {
        const auto start = m_MoveStartCenters.constFind(item);
        // An item that began at (50, 50) and now sits at (70, 40) moves by (-20, 10). One selected
        // after the move began has no start centre and stays put.
        if (start != m_MoveStartCenters.constEnd() && !isParentSelected(item))
            item->moveItemBy(start.value() - item->getSceneCenter());
    }
    exitMoveMode();
}

void SceneEditController::exitMoveMode()
{
    m_MoveMode = false;
    m_MoveStartCenters.clear();
}
