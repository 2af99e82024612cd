/*
 * Turns a gain, given by value or by name, into a vertical band and paints it beside the image.
 * The probe format supplies the image's right edge, the bar's height and the vertical mirroring;
 * the gain type picks the part of that height. Both a new format and a new gain run
 * placeClearOfIcons.
 */
#include "graphicsItems/RangeIndicatorItem.h"

#include "core/Log.h"
#include "core/Quellmar.h"

#include <QGraphicsScene>
#include <QMetaEnum>
#include <QPainter>

RangeIndicatorItem::RangeIndicatorItem(int gain, QGraphicsItem* parent)
    : BaseGraphicsItemConnect<RangeIndicatorItem, QGraphicsObject>(parent)
    , m_GainType(gain)
{
    // The names come from the enumeration itself, so a new enumerator can be looked up by its
    // exact spelling without a second list.
    const QMetaEnum names = QMetaEnum::fromType<Gain>();
    for (int i = 0; i < names.keyCount(); ++i)
        m_GainNames.insert(QLatin1String(names.key(i)), Gain(names.value(i)));
    setCacheMode(QGraphicsItem::DeviceCoordinateCache);
}

QRectF RangeIndicatorItem::boundingRect() const
{
    return QRectF(0, 0, 8, m_Height);
}

int RangeIndicatorItem::type() const
{
    return Quellmar::GraphicsType_Range;
}

void RangeIndicatorItem::setGainType(RangeIndicatorItem::Gain gain)
{
    m_GainType = gain;
    // Checked again here because the battery icon may have appeared or moved since the last
    // format.
    placeClearOfIcons();
    if (!isVisible())
        show();
    else
        update();
}

void RangeIndicatorItem::setGainType(QString gainStr)
{
    // Only a null string hides the bar. An empty but non-null one goes on to the lookup like any
    // other name.
    if (gainStr.isNull()) {
        hide();
        return;
    }
    const auto found = m_GainNames.constFind(gainStr);
    if (found == m_GainNames.constEnd()) {
        LOGE << "Invalid gain argument " << gainStr;
        // The previous gain and visibility stay as they were.
        return;
    }
    setGainType(found.value());
}

void RangeIndicatorItem::setHeight(int height)
{
    LOGI << "set height " << height;
    // Must come before m_Height changes, since boundingRect depends on it and the scene needs the
    // old area to keep its index right.
    prepareGeometryChange();
    m_Height = height;
}

void RangeIndicatorItem::handleProbeFormatChanged(const ProbeFormat& format)
{
    const QRectF r = format.boundingRect;
    m_ImageRight = r.x() + r.width();
    setPos(m_ImageRight + 4, r.y());
    setHeight(int(r.height()));
    m_MirroredY = format.flippedY;
    // Runs after the position and height are set, as the strip tested against the icon is built
    // from both.
    placeClearOfIcons();
    update();
}

void RangeIndicatorItem::placeClearOfIcons()
{
    // The bar is drawn 8 wide about its x; an icon at the image's edge (the
    // battery) would be painted over, so the bar steps right past it.
    qreal x = m_ImageRight + 4;
    if (QGraphicsScene* own = scene()) {
        const qreal half = 4;
        for (QGraphicsItem* item : own->items()) {
            if (item == this || !item->isVisible() || item->type() != Quellmar::GraphicsType_Battery)
                continue;
            const QRectF icon = item->sceneBoundingRect();
            // With the image ending at 800, x is 804 and the strip covers 800 to 808. A battery
            // icon from 790 to 820 moves x to 826, which leaves a gap of 2.
            const QRectF strip(x - half, pos().y(), 2 * half, m_Height);
            if (icon.intersects(strip))
                x = icon.right() + 2 + half;
        }
    }
    if (!qFuzzyCompare(x, pos().x()))
        setPos(x, pos().y());
}

QLine RangeIndicatorItem::band() const
{
    const int h = m_Height;
    // Whole pixels per TGC step. At height 700 a step is 100, so TGC3 covers 200 to 300, or 400 to
    // 500 when mirrored.
    const int s = h / 7;
    switch (m_GainType) {
    case GAIN:
        return QLine(0, 0, 0, h);
    case NEARGAIN:
        // At height 600 the near third is 0 to 200, or 400 to 600 when mirrored; FARGAIN takes the
        // remaining 400.
        return m_MirroredY ? QLine(0, (2 * h) / 3, 0, h) : QLine(0, 0, 0, h / 3);
    case FARGAIN:
        return m_MirroredY ? QLine(0, 0, 0, (2 * h) / 3) : QLine(0, h / 3, 0, h);
    default:
        break;
    }
    if (m_GainType >= TGC1 && m_GainType <= TGC7) {
        const int k = m_GainType - TGC1 + 1;
        return m_MirroredY ? QLine(0, (7 - k) * s, 0, (8 - k) * s) : QLine(0, (k - 1) * s, 0, k * s);
    }
    return QLine();
}

void RangeIndicatorItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QLine line = band();
    // Null both for a gain without a band and while the height is still 0.
    if (line.isNull())
        return;
    painter->setPen(QPen(QBrush(Qt::darkYellow), 8, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->drawLine(line);
}
