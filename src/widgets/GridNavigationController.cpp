/*
 * Works in two phases: setGrid links every includable widget to its neighbour in each of the four
 * directions, and eventFilter follows these links when an arrow key reaches a watched widget. The
 * links depend on position and focus policy only; whether a neighbour is enabled and visible is
 * asked at the key press, so disabling or hiding a widget needs no new grid, while moving one
 * does. Widgets are kept as raw pointers and not owned, so they must live as long as the
 * controller refers to them.
 */
#include "widgets/GridNavigationController.h"

#include <QKeyEvent>

namespace {

// Null counts as not includable, so the searches below pass over empty cells.
bool canInclude(const QWidget* w)
{
    return w && w->focusPolicy() != Qt::NoFocus;
}

bool canFocus(const QWidget* w)
{
    return w && w->isEnabled() && w->testAttribute(Qt::WA_WState_Visible) && w->focusPolicy() != Qt::NoFocus;
}

// Rows may differ in length: a column past the end of a short row gives nullptr, like an empty
// cell.
QWidget* cellAt(const QVector<QVector<QWidget*>>& grid, int row, int column)
{
    if (row < 0 || row >= grid.size() || column < 0 || column >= grid.at(row).size())
        return nullptr;
    return grid.at(row).at(column);
}

QWidget* findNextInRow(const QVector<QVector<QWidget*>>& grid, int row, int column, int step)
{
    const int n = grid.at(row).size();
    if (n < 2)
        return nullptr;
    // Starts one step away and wraps: in a row of 4, from column 0 with step -1, it tries columns
    // 3, 2 and 1. The n - 1 rounds stop before the starting cell comes up again.
    int a = column + step + n;
    for (int i = 0; i < n - 1; ++i, a += step)
        if (QWidget* w = grid.at(row).at(((a % n) + n) % n); canInclude(w))
            return w;
    return nullptr;
}

QWidget* findNextInCol(const QVector<QVector<QWidget*>>& grid, int column, int row, int step)
{
    const int n = grid.size();
    if (n < 2)
        return nullptr;
    int a = row + step + n;
    for (int i = 0; i < n - 1; ++i, a += step)
        if (QWidget* w = cellAt(grid, ((a % n) + n) % n, column); canInclude(w))
            return w;
    return nullptr;
}

} // namespace

const GridElement::Entry* GridElement::find(QWidget* widget) const
{
    // The pointer leads into m_entries, so it holds only until the next set or clear.
    const auto it = m_index.constFind(widget);
    return it == m_index.constEnd() ? nullptr : &m_entries.at(*it);
}

void GridElement::set(const Entry& entry)
{
    const auto it = m_index.constFind(entry.widget);
    if (it != m_index.constEnd()) {
        m_entries[*it] = entry;
        return;
    }
    // The index stores the position the entry is about to get, so it must be taken before the
    // append.
    m_index.insert(entry.widget, m_entries.size());
    m_entries << entry;
}

void GridElement::clear()
{
    m_entries.clear();
    m_index.clear();
}

GridNavigationController::GridNavigationController(QObject* parent)
    : QObject(parent)
{
}

void GridNavigationController::assembleGrid(const QVector<QVector<QWidget*>>& grid)
{
    m_grid.clear();
    for (int r = 0; r < grid.size(); ++r)
        for (int c = 0; c < grid.at(r).size(); ++c) {
            QWidget* w = grid.at(r).at(c);
            // A widget that fills several cells gets its links from the first of them, row by row.
            if (!canInclude(w) || m_grid.find(w))
                continue;
            GridElement::Entry entry;
            entry.widget = w;
            entry.left = findNextInRow(grid, r, c, -1);
            entry.right = findNextInRow(grid, r, c, +1);
            entry.up = findNextInCol(grid, c, r, -1);
            entry.down = findNextInCol(grid, c, r, +1);
            m_grid.set(entry);
        }
}

void GridNavigationController::setGrid(const QVector<QVector<QWidget*>>& grid)
{
    // Pass-through widgets keep their filter through a change of grid, as they are watched even
    // when no grid holds them. The old grid's other widgets must still exist here.
    for (const GridElement::Entry& entry : m_grid.getEntries())
        if (!isPassThroughWidget(entry.widget))
            entry.widget->removeEventFilter(this);
    assembleGrid(grid);
    for (const GridElement::Entry& entry : m_grid.getEntries())
        if (!isPassThroughWidget(entry.widget))
            entry.widget->installEventFilter(this);
}

void GridNavigationController::setGrid(const QGridLayout* layout)
{
    if (!layout)
        return;
    // A widget that spans cells is entered in each of them; spacers and nested layouts give a null
    // cell.
    QVector<QVector<QWidget*>> rows(layout->rowCount(), QVector<QWidget*>(layout->columnCount(), nullptr));
    for (int r = 0; r < layout->rowCount(); ++r)
        for (int c = 0; c < layout->columnCount(); ++c)
            if (QLayoutItem* item = layout->itemAtPosition(r, c))
                rows[r][c] = item->widget();
    setGrid(rows);
}

void GridNavigationController::addPassThrough(QWidget* widget, const std::function<bool(int)>& predicate)
{
    if (!widget)
        return;
    for (PassThroughEntry& entry : m_passThrough)
        if (entry.widget == widget) {
            entry.predicate = predicate;
            return;
        }
    m_passThrough << PassThroughEntry{widget, predicate};
    // A widget already in the grid got its filter from setGrid.
    if (!m_grid.find(widget))
        widget->installEventFilter(this);
}

bool GridNavigationController::isPassThroughWidget(QWidget* widget) const
{
    for (const PassThroughEntry& entry : m_passThrough)
        if (entry.widget == widget)
            return true;
    return false;
}

bool GridNavigationController::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Left && key != Qt::Key_Up && key != Qt::Key_Right && key != Qt::Key_Down)
        return false;
    // The predicate is asked before the links, so a key the widget keeps reaches it unchanged.
    for (const PassThroughEntry& entry : qAsConst(m_passThrough))
        if (entry.widget == widget && entry.predicate && entry.predicate(key))
            return false;
    const GridElement::Entry* entry = m_grid.find(widget);
    if (!entry)
        return false;
    auto neighbour = [key](const GridElement::Entry* e) {
        switch (key) {
        case Qt::Key_Left:
            return e->left;
        case Qt::Key_Right:
            return e->right;
        case Qt::Key_Up:
            return e->up;
        default:
            return e->down;
        }
    };
    const bool horizontal = key == Qt::Key_Left || key == Qt::Key_Right;
    QWidget* next = neighbour(entry);
    // Bounds the walk: links over unfocusable widgets could circle without meeting the starting
    // widget.
    int steps = m_grid.getEntries().size();
    for (;;) {
        if (!next)
            return false;
        // Back at the start with nothing to focus: Left and Right are swallowed, Up and Down go on
        // to the widget.
        if (next == widget)
            return horizontal;
        if (canFocus(next)) {
            next->setFocus(Qt::TabFocusReason);
            return true;
        }
        if (steps <= 0)
            return false;
        const GridElement::Entry* nextEntry = m_grid.find(next);
        if (!nextEntry)
            return false;
        // Hops over a neighbour that can't take the focus now: in a row A, B, C with B disabled,
        // Right on A goes by B's own right link to C.
        QWidget* further = neighbour(nextEntry);
        if (further == next)
            return false;
        --steps;
        next = further;
    }
}
