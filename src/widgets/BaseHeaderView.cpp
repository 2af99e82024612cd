/*
 * Adds keyboard operation to a horizontal table header: one section is focused, arrow keys move
 * between sections or out of the header, and Return, Enter or Space sorts by the focused one. The
 * key and focus handlers change m_focusedSection and m_hasFocus and request a repaint of the
 * viewport; paintEvent then draws the highlight over the normal header. The section index is
 * checked against count() before use, as the model's columns can change in between.
 */
#include "widgets/BaseHeaderView.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionHeader>

BaseHeaderView::BaseHeaderView(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setSectionsClickable(true);
    setSortIndicatorShown(true);
}

void BaseHeaderView::setFocusFillColor(const QColor& color)
{
    if (color == m_fillColor)
        return;
    m_fillColor = color;
    viewport()->update();
}

void BaseHeaderView::setFocusTextColor(const QColor& color)
{
    if (color == m_textColor)
        return;
    m_textColor = color;
    viewport()->update();
}

// Negative padding is raised to 0.
void BaseHeaderView::setTextPadding(int padding)
{
    padding = qMax(padding, 0);
    if (padding == m_padding)
        return;
    m_padding = padding;
    viewport()->update();
}

// Moves the focus out of the header and returns whether it moved. Forwards it goes to the first
// row of the parent view, in the focused column, or column 0 if that is out of range. Backwards,
// or with no row to enter, it follows the tab chain.
bool BaseHeaderView::advanceFocus(bool next)
{
    auto* view = qobject_cast<QAbstractItemView*>(parentWidget());
    if (!view)
        return focusNextPrevChild(next);
    if (next && view->focusPolicy() != Qt::NoFocus && view->model()) {
        QAbstractItemModel* model = view->model();
        const int column = m_focusedSection >= 0 && m_focusedSection < model->columnCount() ? m_focusedSection : 0;
        const QModelIndex index = model->index(0, column);
        if (index.isValid()) {
            view->setCurrentIndex(index);
            view->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    // QWidget passes focusNextPrevChild up to the parent view, which with tab key navigation on
    // would move its current cell instead of leaving. The setting is therefore off during the call
    // and restored after it.
    const bool tabbing = view->tabKeyNavigation();
    view->setTabKeyNavigation(false);
    const bool moved = focusNextPrevChild(next);
    view->setTabKeyNavigation(tabbing);
    return moved;
}

void BaseHeaderView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (m_focusedSection >= 0 && m_focusedSection < count()) {
            // Descending only if the section is already sorted ascending, so repeated presses
            // alternate and a newly chosen section starts ascending.
            const bool descending =
                sortIndicatorSection() == m_focusedSection && sortIndicatorOrder() == Qt::AscendingOrder;
            setSortIndicator(m_focusedSection, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        }
        event->accept();
        return;
    // From section 0, or with none focused, Left leaves the header backwards.
    case Qt::Key_Left:
        if (m_focusedSection <= 0) {
            advanceFocus(false);
        } else {
            --m_focusedSection;
            viewport()->update();
        }
        event->accept();
        return;
    case Qt::Key_Right:
        // With 4 sections, Right steps up to index 3; the next press goes to advanceFocus.
        if (m_focusedSection < count() - 1) {
            ++m_focusedSection;
            viewport()->update();
        } else {
            advanceFocus(true);
        }
        event->accept();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
        // The event is accepted only if the focus moved; otherwise the base class gets the key.
        if (advanceFocus(event->key() == Qt::Key_Down)) {
            event->accept();
            return;
        }
        QAbstractItemView::keyPressEvent(event);
        return;
    default:
        QAbstractItemView::keyPressEvent(event);
    }
}

void BaseHeaderView::focusInEvent(QFocusEvent* event)
{
    m_hasFocus = true;
    QHeaderView::focusInEvent(event);
    viewport()->update();
}

void BaseHeaderView::focusOutEvent(QFocusEvent* event)
{
    m_hasFocus = false;
    QHeaderView::focusOutEvent(event);
    viewport()->update();
}

// The base class paints first, since the highlight must cover its drawing of the section.
void BaseHeaderView::paintEvent(QPaintEvent* event)
{
    QHeaderView::paintEvent(event);
    if (!m_hasFocus || m_focusedSection < 0 || m_focusedSection >= count())
        return;
    QPainter painter(viewport());
    paintFocusHighlight(painter);
}

// The fill hides the text and sort arrow painted before, so both are drawn again here in
// m_textColor.
void BaseHeaderView::paintFocusHighlight(QPainter& painter)
{
    const int x = sectionViewportPosition(m_focusedSection);
    const int w = sectionSize(m_focusedSection);
    // A hidden section has size 0 and gets no highlight.
    if (w <= 0)
        return;
    const QRect section(x, 0, w, viewport()->height());
    painter.fillRect(section, m_fillColor);
    QRect arrow;
    const bool sorted = isSortIndicatorShown() && sortIndicatorSection() == m_focusedSection;
    QStyleOptionHeader option;
    initStyleOption(&option);
    if (sorted) {
        // The style needs the section's rectangle to work out where the arrow belongs.
        option.rect = section;
        option.section = m_focusedSection;
        option.sortIndicator =
            sortIndicatorOrder() == Qt::DescendingOrder ? QStyleOptionHeader::SortDown : QStyleOptionHeader::SortUp;
        arrow = style()->subElementRect(QStyle::SE_HeaderArrow, &option, this);
    }
    const QString text = model() ? model()->headerData(m_focusedSection, Qt::Horizontal).toString() : QString();
    QFont bold = painter.font();
    bold.setWeight(QFont::Bold);
    painter.setFont(bold);
    painter.setPen(m_textColor);
    QRect textRect = section.adjusted(m_padding, 0, -m_padding, 0);
    // Keeps the text clear of the arrow: with the arrow's left edge at 80, the text ends at 78.
    if (sorted)
        textRect.setRight(arrow.left() - 2);
    painter.drawText(textRect, int(defaultAlignment() | Qt::AlignVCenter), text);
    if (sorted) {
        QStyleOption arrowOption = option;
        arrowOption.rect = arrow;
        arrowOption.state |= QStyle::State_Enabled;
        QPalette palette = this->palette();
        // Styles differ in which of these two roles colours the arrow, so both are set.
        palette.setBrush(QPalette::ButtonText, m_textColor);
        palette.setBrush(QPalette::WindowText, m_textColor);
        arrowOption.palette = palette;
        style()->drawPrimitive(option.sortIndicator == QStyleOptionHeader::SortDown ? QStyle::PE_IndicatorArrowDown
                                                                                    : QStyle::PE_IndicatorArrowUp,
                               &arrowOption, &painter, this);
    }
}
