#include "graphicsItems/BluetoothIconItem.h"

#include "core/Log.h"

#include <QPainter>

namespace {
// The icon's natural size in pixels.
const QRectF c_Bounds(0, 0, 24, 24);
} // namespace

BluetoothIconItem::BluetoothIconItem(QGraphicsItem* parent)
    : QGraphicsObject(parent)
{
    QGraphicsObject::setScale(0);
    setPos(0, 0);
}

QRectF BluetoothIconItem::boundingRect() const
{
    return c_Bounds;
}

void BluetoothIconItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setPen(QPen(QColor(0, 130, 252), 2));
    painter->drawRoundedRect(c_Bounds.adjusted(2, 2, -2, -2), 4, 4);
}

bool BluetoothIconItem::setPositionX(int x)
{
    m_Fallback.setX(x);
    return true;
}

bool BluetoothIconItem::setPositionY(int y)
{
    m_Fallback.setY(y);
    return true;
}

bool BluetoothIconItem::setScale(int thousandths)
{
    QGraphicsObject::setScale(thousandths / 1000.0);
    return true;
}

void BluetoothIconItem::setFormatSide(bool left)
{
    m_FormatSeen = true;
    m_Left = left;
    place();
}

void BluetoothIconItem::place()
{
    if (!m_Reference || !m_FormatSeen) {
        LOGW << "Position bluetooth icon with no reference or format: (" << m_Fallback.x() << ", " << m_Fallback.y()
             << ")";
        setPos(m_Fallback);
        return;
    }
    const QRectF reference = m_Reference->sceneBoundingRect();
    const QRectF own = sceneBoundingRect();
    const qreal x = m_Left ? reference.left() - c_ReferenceGap - own.width() : reference.right() + c_ReferenceGap;
    const qreal y = reference.center().y() - own.height() / 2;
    setPos(x, y);
}
