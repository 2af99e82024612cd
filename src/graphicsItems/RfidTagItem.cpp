#include "graphicsItems/RfidTagItem.h"

#include <QFontMetrics>
#include <QPainter>

RfidTagItem::RfidTagItem(QGraphicsItem* parent)
    : QGraphicsObject(parent)
{
    m_Font.setPixelSize(20);
}

QRectF RfidTagItem::boundingRect() const
{
    const QFontMetrics metrics(m_Font);
    return QRectF(0, 0, metrics.horizontalAdvance(QStringLiteral("ID 000000000000")), metrics.height());
}

void RfidTagItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setFont(m_Font);
}

bool RfidTagItem::setTagIdSize(int pixelSize)
{
    prepareGeometryChange();
    m_Font.setPixelSize(pixelSize);
    return true;
}

bool RfidTagItem::setTagIdDistance(int pixels)
{
    m_Distance = pixels;
    setY(-m_Distance);
    return true;
}

bool RfidTagItem::setShowTagId(int show)
{
    setVisible(show == 1);
    return true;
}
