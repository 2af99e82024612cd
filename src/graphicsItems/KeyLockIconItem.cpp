/*
 * Tints the lock picture orange and works out where it stands from the stored probe format, the
 * reference's scene rectangle and the scene's active area. A new format and a new size both end in
 * updatePosition, so the place always comes from the current scale. Without a reference or a
 * format the icon goes to (0, 0).
 */
#include "graphicsItems/KeyLockIconItem.h"

#include "core/Log.h"

#include <QGraphicsColorizeEffect>

KeyLockIconItem::KeyLockIconItem(QGraphicsObject* reference)
    : BaseGraphicsItemConnect<KeyLockIconItem, QGraphicsSvgItem>(QStringLiteral(":/icons/key-lock.svg"))
    , m_Reference(reference)
{
    setCacheMode(QGraphicsItem::DeviceCoordinateCache);
    setScale(0.035);
    auto* effect = new QGraphicsColorizeEffect();
    effect->setStrength(1.0);
    effect->setColor(QColor(255, 115, 45));
    setGraphicsEffect(effect);
}

void KeyLockIconItem::changeSize(int percent)
{
    // 70 gives 0.035, the scale set in the constructor.
    setScale(percent * double(0.05f) / 100);
    updatePosition();
}

void KeyLockIconItem::handleProbeFormatChanged(const ProbeFormat& format)
{
    m_Format = format;
    m_HasFormat = true;
    updatePosition();
}

void KeyLockIconItem::updatePosition()
{
    ProbeFormatScene* scene = probeFormatScene(this->scene());
    if (!scene) {
        LOGE << "Not in BaseScene";
        return;
    }
    // The scene rectangle includes the item's scale; boundingRect alone would give the unscaled
    // picture's size.
    const QRectF own = sceneBoundingRect();
    const qreal w = own.width();
    const qreal h = own.height();
    const QRectF r = m_Reference ? m_Reference->sceneBoundingRect() : QRectF();
    const QRectF area(QPointF(0, 0), scene->getActiveArea().size());
    if (m_Reference && m_HasFormat) {
        // With a reference from 600 to 640 and a 20 wide icon, x is 643, or 577 when flipped.
        qreal x = m_Format.flippedX ? r.left() - m_Margin - w : r.left() + r.width() + m_Margin;
        qreal y = r.top() + r.height() / 2 - h / 2;
        if (!area.contains(QRectF(x, y, w, h))) {
            LOGW << "KeyLockIcon not in active area, moving.";
            x = r.left() + r.width() / 2;
            y = m_Format.flippedY ? r.top() - h - m_Margin : r.top() + r.height() + m_Margin;
        }
        setPos(x, y);
        return;
    }
    setPos(0, 0);
}
