/*
 * Keeps an arrow on the image's left edge at the transmit focus. The probe's signal brings the
 * focus and each format brings the outline from which setFocusLine derives the edge; both are
 * stored and both end in updatePos, so either may arrive first. Only updatePos shows the arrow.
 */
#include "graphicsItems/FocusArrowItem.h"

#include "core/Log.h"
#include "core/Quellmar.h"
#include "probe/Probe.h"

#include <QGraphicsColorizeEffect>
#include <QtMath>

FocusArrowItem::FocusArrowItem(Probe* probe)
    : BaseGraphicsItemConnect<FocusArrowItem, QGraphicsSvgItem>(QStringLiteral(":/icons/focus-indicator.svg"))
    , m_Probe(probe)
    , m_ColorizeEffect(new QGraphicsColorizeEffect())
{
    setCacheMode(QGraphicsItem::DeviceCoordinateCache);
    m_ColorizeEffect->setStrength(1.0);
    m_ColorizeEffect->setColor(Qt::white);
    setGraphicsEffect(m_ColorizeEffect);
    hide();
    if (!m_Probe)
        return;
    // As its QObject parent the probe deletes the arrow, so no other owner may do so afterwards.
    setParent(m_Probe);
    connect(m_Probe, &Probe::txFocusChanged, this, &FocusArrowItem::setTxFocus);
}

int FocusArrowItem::type() const
{
    return Quellmar::GraphicsType_Focus;
}

void FocusArrowItem::setColor(QColor color)
{
    m_ColorizeEffect->setColor(color);
    update();
}

void FocusArrowItem::setTxFocus(double focus)
{
    m_TxFocus = focus;
    updatePos();
}

void FocusArrowItem::setFocusLine(QPolygonF p, qreal sectorAngle, qreal nearRadius, qreal farRadius, QPointF)
{
    const int n = p.size();
    if (n == 5) {
        // Comparing x finds the left side whether or not the image is mirrored: corners (0,0),
        // (100,0), (100,80), (0,80) give the line from (0,0) to (0,80).
        m_FocusLine = p[0].x() > p[1].x() ? QLineF(p[1], p[2]) : QLineF(p[0], p[3]);
    } else if (n == 11) {
        QLineF line = p[0].x() > p[2].x() ? QLineF(p[4], p[5]) : QLineF(p[0], p[9]);
        // The slanted side is longer than the radial depth: radii 100 and 300 at a 120 degree
        // sector give 200 / 0.5 = 400.
        const qreal length = (farRadius - nearRadius) / qCos(sectorAngle / 2);
        if (!(qFuzzyCompare(line.p1().x(), line.p2().x()) && qFuzzyCompare(line.p1().y(), line.p2().y())))
            line.setLength(length);
        // Slides the line along itself by the height between p[2] and p[3]: 20 over a length of
        // 400 is a fraction of 0.05.
        const qreal f = qAbs(p[2].y() - p[3].y()) / length;
        const QPointF d = f * (line.p2() - line.p1());
        line = QLineF(line.p1() + d, line.p2() + d);
        m_FocusLine = line;
    } else {
        LOGE << "Invalid bounding polygon size " << n;
        return;
    }
    updatePos();
}

void FocusArrowItem::updatePos()
{
    if (m_TxFocus <= 0) {
        if (isVisible())
            hide();
        return;
    }
    const QPointF q = m_FocusLine.pointAt(m_TxFocus);
    const QRectF own = boundingRect();
    // The arrow's right side touches the line and its middle is level with the focus point.
    QRectF rect(q.x() - own.width(), q.y() - own.height() / 2, own.width(), own.height());
    if (ProbeFormatScene* scene = probeFormatScene(this->scene()))
        scene->alignWithinActiveArea(rect);
    else
        LOGW << "Not in BaseScene!";
    setPos(rect.topLeft());
    if (!isVisible())
        show();
}

void FocusArrowItem::handleProbeFormatChanged(const ProbeFormat& format)
{
    setFocusLine(format.boundingPoly, format.sectorAngle, format.sectorR1, format.sectorR2, format.sectorOrigin);
}
