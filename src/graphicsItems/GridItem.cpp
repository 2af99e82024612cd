#include "graphicsItems/GridItem.h"

#include <QPainter>

namespace {
const QColor c_Orange(255, 115, 45);
} // namespace

GridItem::GridItem(QGraphicsItem* parent)
    : QGraphicsObject(parent)
{
}

QRectF GridItem::boundingRect() const
{
    return QRectF(0, 0, 1024, 768);
}

void GridItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (m_Type == NONE)
        return;
    painter->setPen(m_Color);
}

bool GridItem::setGridType(GridItem::GridType type)
{
    m_Type = type;
    update();
    return true;
}

bool GridItem::setMmPerTick(int millimetres)
{
    m_MmPerTick = millimetres;
    update();
    return true;
}

bool GridItem::setBrightness(int brightness)
{
    // f = 2b percent of the orange: lighter above 99, darker below.
    const int factor = 2 * brightness;
    m_Color = factor > 99 ? c_Orange.lighter(factor) : c_Orange.darker(200 - factor);
    update();
    return true;
}

bool GridItem::setClipGrid(int clip)
{
    m_Clip = clip == 1;
    update();
    return true;
}

bool GridItem::showBoundingPoly(int show)
{
    m_ShowPoly = show == 1;
    update();
    return true;
}
