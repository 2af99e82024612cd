/*
 * Places a tinted logo at the start of the image's edge and announces each change of place or size
 * through the changed signal. For a sector image the height comes from the near arc, for others
 * straight from the format's edge start. The scene then pulls the rectangle into its active area
 * before it is applied.
 */
#include "graphicsItems/LogoItem.h"

#include "core/Log.h"
#include "core/Quellmar.h"

#include <QGraphicsColorizeEffect>
#include <QtMath>

namespace {
const QColor c_Orange(255, 115, 45);
} // namespace

LogoItem::LogoItem(const QPixmap& pixmap)
    : BaseGraphicsItemConnect<LogoItem, ScalableGraphicsItem>(pixmap)
{
    qRegisterMetaType<LogoItem*>();
    setCacheMode(QGraphicsItem::DeviceCoordinateCache);
    auto* effect = new QGraphicsColorizeEffect(this);
    effect->setColor(c_Orange);
    setGraphicsEffect(effect);
    setTransformationMode(Qt::SmoothTransformation);
}

LogoItem::LogoItem(const QString& fileName)
    : LogoItem(QPixmap(fileName))
{
    setFilename(fileName);
}

int LogoItem::type() const
{
    return Quellmar::GraphicsType_Logo;
}

void LogoItem::scale(const qreal& sx, const qreal& sy)
{
    // Scaling comes before the signal, so that listeners read the new size.
    ScalableGraphicsItem::scale(sx, sy);
    emit changed(this);
}

void LogoItem::setColor(const QColor& color)
{
    if (auto* effect = qobject_cast<QGraphicsColorizeEffect*>(graphicsEffect())) {
        effect->setColor(color);
        update();
    }
}

void LogoItem::handleProbeFormatChanged(const ProbeFormat& format)
{
    const QRectF own = boundingRect();
    const qreal w = own.width();
    const qreal h = own.height();
    qreal x = format.edgeStart.x();
    qreal y = format.edgeStart.y();
    const qreal r = format.sectorR1;
    if (r > 0) {
        // The logo's inner top corner (bottom when flipped) on the near arc.
        const qreal t = format.flippedX ? x - w : x + w;
        // With the sector origin at x 400, edgeStart.x 300, a logo 40 wide and radius 100, t is
        // 340, dx is -60 and s is 80: the corner lies 80 below the origin, or above it when
        // flipped.
        const qreal dx = t - format.sectorOrigin.x();
        const qreal radicand = r * r - dx * dx;
        // A logo wider than the arc allows: its inner edge misses the arc;
        // it then stands level with the arc's apex.
        const qreal s = radicand > 0 ? qSqrt(4 * radicand) / 2 : 0;
        y = format.flippedY ? format.sectorOrigin.y() - s : format.sectorOrigin.y() + s;
    }
    // A position is the top left corner, so flipped axes step back by the logo's size. This must
    // follow the arc step, which needs the unshifted x.
    if (format.flippedY)
        y -= h;
    if (format.flippedX)
        x -= w;
    QRectF rect(x, y, w, h);
    if (ProbeFormatScene* scene = probeFormatScene(this->scene()))
        scene->alignWithinActiveArea(rect);
    else
        LOGW << "Not in a BaseScene";
    setPos(rect.topLeft());
    m_Alignment = (format.flippedX ? 1 : 0) + (format.flippedY ? 2 : 0);
    // Sent last, because RecordingStatusItem reads both position and alignment in its slot.
    emit changed(this);
}
