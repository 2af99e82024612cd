// The model of the scene edit mode: the editable drawings of the current
// visit (every finished measurement and annotation registers), the
// selection, the highlights showing both, font-size steps on the selection
// and the move mode in which the selection follows the pointer. Items are
// not owned; whoever deletes one removes it here first.
#pragma once

#include <QHash>
#include <QList>
#include <QPointF>

class SceneEditItem;

class SceneEditController {
public:
    SceneEditController() = default;

    void addItem(SceneEditItem* item);
    void removeItem(SceneEditItem* item);
    void clearItems();
    bool isItemRegistered(SceneEditItem* item) const { return m_Items.contains(item); }
    bool isItemSelected(SceneEditItem* item) const { return m_SelectedItems.contains(item); }
    bool hasSelection() const { return !m_SelectedItems.isEmpty(); }
    SceneEditItem* getSelectedItem() const { return m_SelectedItems.value(0, nullptr); }
    QList<SceneEditItem*> getSelectedItems() const { return m_SelectedItems; }
    // Measurements, arrows and labels; never a measurement's label alone.
    QList<SceneEditItem*> getWholeItems() const;
    bool hasWholeItems() const;
    bool isParentSelected(SceneEditItem* item) const;

    // Selects the item registered last.
    void enterEditMode();
    void exitEditMode();
    void selectAll();
    void selectNext();
    void selectPrev();
    void toggleItemSelection(SceneEditItem* item);
    void applyHighlights();
    void refreshHighlights() { applyHighlights(); }
    void restoreSelectionHighlights();
    void increaseFontSize();
    void decreaseFontSize();

    void enterMoveMode(const QPointF& scenePos);
    void applyMouseMove(const QPointF& scenePos);
    // Puts every moved item back where the move began.
    void cancelMoveMode();
    void exitMoveMode();
    bool isInMoveMode() const { return m_MoveMode; }

private:
    void selectOnly(SceneEditItem* item);

    QList<SceneEditItem*> m_Items;
    QList<SceneEditItem*> m_SelectedItems;
    bool m_MoveMode = false;
    QPointF m_LastMovePos;
    QHash<SceneEditItem*, QPointF> m_MoveStartCenters;
};
