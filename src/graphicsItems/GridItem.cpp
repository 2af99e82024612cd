/*
 * Draws a depth grid over the active image area in item coordinates, whose origin is that area's
 * top left corner. Each probe format brings the size, outline, radii, mirroring and scaling;
 * spacing() turns the scaling and the millimetres per tick into pixels, and paint hands that
 * distance to the routine for the chosen grid type. The setters store their value and schedule a
 * repaint. Circles and the full grid can be clipped to a sector's outline, while ticks are not.
 */
#include "graphicsItems/GridItem.h"

#include "core/Log.h"
#include "core/Quellmar.h"

#include <QMetaEnum>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor c_Orange(255, 115, 45);

// The loops below draw one line per spacing; below this many pixels a
// grid is a smear and, at the limit, a loop that never ends.
const float c_MinSpacing = 1.0f;

QPen gridPen(const QColor& color, qreal width)
{
    return QPen(QBrush(color), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

} // namespace

GridItem::GridItem(int scaling, const QRectF& activeArea, QGraphicsItem* parent)
    : BaseGraphicsItemConnect<GridItem, QGraphicsObject>(parent)
    , m_Scaling(scaling)
    , m_Size(activeArea.size())
    , m_Pen(gridPen(c_Orange, 2.0))
{
    setObjectName(QStringLiteral("GridItem"));
    setPos(activeArea.topLeft());
    setCacheMode(QGraphicsItem::DeviceCoordinateCache);
    setVisible(scaling != -1);
}

GridItem::GridItem(QGraphicsItem* parent)
    : GridItem(-1, QRectF(0, 0, 1024, 768), parent)
{
}

QRectF GridItem::boundingRect() const
{
    const qreal p = m_Pen.widthF();
    // Lines on the border reach half a pen width outside, so the bounds grow by that much: 1024 x
    // 768 with a pen of 2 gives 1026 x 770 from (-1, -1).
    if (p > 0)
        return QRectF(-p / 2, -p / 2, m_Size.width() + p, m_Size.height() + p);
    return QRectF(QPointF(0, 0), m_Size);
}

int GridItem::type() const
{
    return Quellmar::GraphicsType_Grid;
}

bool GridItem::setGridType(GridItem::GridType type)
{
    m_GridType = type;
    update();
    return true;
}

bool GridItem::setMmPerTick(int mmPerTick)
{
    m_MmPerTick = mmPerTick;
    update();
    return true;
}

bool GridItem::setBrightness(int brightness)
{
    // Doubling makes 50 the neutral 100 %. 75 gives lighter(150), 25 gives darker(150) and 0 gives
    // darker(200), which halves the brightness. The result starts from the orange each time, so a
    // colour from setColor is replaced.
    const int f = 2 * brightness;
    const QColor color = f > 99 ? c_Orange.lighter(f) : c_Orange.darker(200 - f);
    // The pen's width is part of boundingRect, so the scene must be told before the pen changes.
    prepareGeometryChange();
    m_Pen = QPen(color);
    update();
    return true;
}

bool GridItem::setClipGrid(int enable)
{
    m_ClipGrid = enable == 1;
    update();
    return true;
}

bool GridItem::showBoundingPoly(int enable)
{
    m_ShowBoundingPoly = enable == 1;
    update();
    return true;
}

void GridItem::setColor(const QColor& color)
{
    prepareGeometryChange();
    m_Pen = gridPen(color, 2.0);
}

// Names are the enumerator keys and case counts: "FULL" is found, "full" is logged and gives NONE.
// As "NONE" is itself a key, ok is what tells a chosen NONE from an unknown name.
GridItem::GridType GridItem::toGridType(const QString& name, bool* ok)
{
    const QMetaObject& meta = GridItem::staticMetaObject;
    const int index = meta.indexOfEnumerator("GridType");
    if (index < 0) {
        LOGE << "Invalid QMetaEnum GridItem::GridType";
        return NONE;
    }
    bool found = false;
    const int value = meta.enumerator(index).keyToValue(name.toLatin1().constData(), &found);
    if (ok)
        *ok = found;
    if (!found) {
        LOGE << QStringLiteral("Invalid grid type %1").arg(name);
        return NONE;
    }
    return GridType(value);
}

void GridItem::handleProbeFormatChanged(const ProbeFormat& format)
{
    const QRectF rect = format.boundingRect;
    // Must come before m_Size is assigned, because the scene still needs the old bounds to clear
    // and reindex the item.
    if (!qFuzzyCompare(rect.width(), m_Size.width()) || !qFuzzyCompare(rect.height(), m_Size.height()))
        prepareGeometryChange();
    m_Size = rect.size();
    m_MirroredX = format.flippedX;
    m_MirroredY = format.flippedY;
    m_SectorAngle = format.sectorAngle;
    m_NearRadius = format.sectorR1;
    m_FarRadius = format.sectorR2;
    // The position has to be set before the two mappings below, which depend on it: with the area
    // at (100, 50), scene point (150, 80) becomes (50, 30).
    setPos(rect.topLeft());
    m_BoundingPoly = mapFromScene(format.boundingPoly);
    m_SectorOrigin = mapFromScene(format.sectorOrigin);

    const double s = format.scaling;
    const int t = int(s);
    // Visibility changes only when the scaling turns positive or stops being so. Between two
    // positive scalings a repaint is enough, and a grid hidden by someone else stays hidden.
    if ((m_Scaling > 0 && s > 0) || (m_Scaling <= 0 && !(s > 0))) {
        m_Scaling = t;
        if (m_GridType != NONE)
            update();
    } else {
        m_Scaling = t;
        setVisible(t > 0);
    }
}

float GridItem::spacing() const
{
    if (m_Scaling <= 0)
        return 0;
    // A million nanometres make a millimetre: at 200000 nm per pixel a millimetre is 5 pixels, so
    // 10 mm per tick gives 50.
    return (1000000.0f / float(m_Scaling)) * float(m_MmPerTick);
}

void GridItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    // Drawn before the spacing check, so the outline shows even without a grid, and before the
    // grid routines, which reset the painter's transform.
    if (m_ShowBoundingPoly)
        drawBoundingPoly(painter);
    // A negative scaling or tick count, or a spacing below a pixel, draws
    // no grid rather than looping over millions of lines.
    const float s = spacing();
    // Written as a negation so that a NaN spacing is refused as well.
    if (!(s >= c_MinSpacing))
        return;
    switch (m_GridType) {
    case TICKS:
        drawTicks(painter, s);
        break;
    case CIRCLES:
        drawCircles(painter, s);
        break;
    case FULL:
        drawFull(painter, s);
        break;
    case NONE:
        break;
    }
}

void GridItem::drawTicks(QPainter* painter, float spacing)
{
    const qreal w = m_Size.width();
    const qreal h = m_Size.height();
    // The pen margin is the same on both sides, so this is also the middle of the image area, w /
    // 2.
    const qreal cx = boundingRect().center().x();
    painter->setPen(m_Pen);
    for (int i = 0;; ++i) {
        const qreal y = i * spacing;
        if (y > h)
            break;
        // Ticks 0, 5, 10 and so on are long. With a height of 120 and a spacing of 50 they fall at
        // 0, 50 and 100.
        painter->drawLine(QLineF(0, y, i % 5 == 0 ? 30 : 15, y));
    }
    for (int i = 0;; ++i) {
        const qreal x = cx - i * spacing;
        if (x < 0)
            break;
        painter->drawLine(QLineF(x, 0, x, i % 5 == 0 ? 30 : 15));
    }
    // Starts at 1 because the loop to the left has already drawn the centre tick.
    for (int i = 1;; ++i) {
        const qreal x = cx + i * spacing;
        if (x > w)
            break;
        painter->drawLine(QLineF(x, 0, x, i % 5 == 0 ? 30 : 15));
    }
    // This also drops the transform the scene had set, so nothing in item coordinates may be drawn
    // after it.
    painter->resetTransform();
}

void GridItem::drawCircles(QPainter* painter, float spacing)
{
    const qreal w = m_Size.width();
    const qreal h = m_Size.height();
    // The clip path is in item coordinates and has to be set before the origin moves to the
    // centre.
    if (m_ClipGrid)
        setSectorClip(painter);
    // The longer side sets the count: 400 x 300 at a spacing of 50 gives 8 circles, the largest of
    // radius 400, well past the corners 250 away.
    const int n = qMax(int(w / spacing), int(h / spacing));
    painter->translate(w / 2, h / 2);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(m_Pen);
    const qreal dot = m_Pen.widthF() / 2;
    painter->drawEllipse(QPointF(0, 0), dot, dot);
    for (int i = 1; i <= n; ++i) {
        const float r = float(i) * spacing;
        painter->drawEllipse(QPointF(0, 0), qreal(r), qreal(r));
    }
    painter->resetTransform();
}

void GridItem::drawFull(QPainter* painter, float spacing)
{
    const qreal w = m_Size.width();
    const qreal h = m_Size.height();
    const qreal cx = boundingRect().center().x();
    if (m_ClipGrid)
        setSectorClip(painter);
    painter->setPen(m_Pen);
    // Rows are counted from the top edge, which gets no line itself, while columns are counted
    // outwards from the centre, as in drawTicks.
    for (int i = 1;; ++i) {
        const qreal y = i * spacing;
        if (y > h)
            break;
        painter->drawLine(QLineF(0, y, w, y));
    }
    for (int i = 0;; ++i) {
        const qreal x = cx - i * spacing;
        if (x < 0)
            break;
        painter->drawLine(QLineF(x, 0, x, h));
    }
    for (int i = 1;; ++i) {
        const qreal x = cx + i * spacing;
        if (x > w)
            break;
        painter->drawLine(QLineF(x, 0, x, h));
    }
    painter->resetTransform();
}

void GridItem::setSectorClip(QPainter* painter)
{
    // Only a sector image's 11-point outline has arcs to clip to; a linear
    // image is drawn unclipped.
    if (m_BoundingPoly.size() < 11)
        return;
    const QPolygonF& p = m_BoundingPoly;
    const int a = int(m_SectorAngle * 57.29577951308232);
    const int m = 90 - a;
    const int k = m / 2;
    // Angles follow Qt: degrees, counterclockwise from three o'clock, so -90 points down the
    // screen. arcTo first joins the current point to the arc's start with a straight line, so the
    // order of the pieces matters.
    auto arc = [this](QPainterPath& path, qreal r, qreal start, qreal sweep) {
        path.arcTo(QRectF(m_SectorOrigin.x() - r, m_SectorOrigin.y() - r, 2 * r, 2 * r), start, sweep);
    };
    QPainterPath path;
    path.moveTo(p[0]);
    path.lineTo(p[1]);
    if (!m_MirroredY)
        arc(path, m_NearRadius, -90 - k, m);
    else
        arc(path, m_NearRadius, 90 - k, m);
    path.lineTo(p[4]);
    path.lineTo(p[5]);
    path.lineTo(p[6]);
    // Mirroring in X only reverses the direction in which the far arc is walked: with k 15 and m
    // 30 it runs from -105 to -75, or from -75 back to -105. Mirroring in Y moves it to the upper
    // side.
    if (!m_MirroredY) {
        if (m_MirroredX)
            arc(path, m_FarRadius, -90 - k, m);
        else
            arc(path, m_FarRadius, k - 90, -m);
    } else {
        if (m_MirroredX)
            arc(path, m_FarRadius, 90 + k, -m);
        else
            arc(path, m_FarRadius, 90 - k, m);
    }
    path.lineTo(p[8]);
    path.lineTo(p[9]);
    path.lineTo(p[10]);
    path.closeSubpath();
    // Replaces the painter's former clip rather than intersecting with it.
    painter->setClipPath(path, Qt::ReplaceClip);
}

void GridItem::drawBoundingPoly(QPainter* painter)
{
    const QPolygonF& p = m_BoundingPoly;
    auto pen = [](Qt::GlobalColor color) { return gridPen(QColor(color), 1.0); };
    if (m_SectorAngle > 0 && p.size() >= 11) {
        // Ten edges join eleven points; the size check above keeps from + 1 inside the polygon.
        const struct {
            int from;
            Qt::GlobalColor color;
        } edges[] = {{0, Qt::blue}, {1, Qt::red}, {2, Qt::red}, {3, Qt::blue}, {4, Qt::blue},
                     {5, Qt::blue}, {6, Qt::red}, {7, Qt::red}, {8, Qt::blue}, {9, Qt::blue}};
        for (const auto& edge : edges) {
            painter->setPen(pen(edge.color));
            painter->drawLine(QLineF(p[edge.from], p[edge.from + 1]));
        }
        const int a = int(m_SectorAngle * 57.29577951308232);
        // Scene y grows downwards, so an outline point with a larger y than the origin means the
        // sector opens downwards.
        const bool below = p[1].y() > m_SectorOrigin.y();
        const int start = below ? a - 90 : 90 - a;
        const int sweep = below ? -2 * a : 2 * a;
        painter->setPen(pen(Qt::blue));
        // drawArc counts in sixteenths of a degree, so 30 degrees are passed as 480.
        for (const qreal r : {m_NearRadius, m_FarRadius})
            painter->drawArc(QRectF(m_SectorOrigin.x() - r, m_SectorOrigin.y() - r, 2 * r, 2 * r), start * 16,
                             sweep * 16);
    } else if (!p.isEmpty()) {
        painter->setPen(pen(Qt::blue));
        // A polyline does not close itself; the last side shows only if the outline repeats its
        // first point.
        painter->drawPolyline(p);
    }
    // A circle 6 across marks the outline's first point, which makes the corner order visible when
    // the image is flipped.
    if (!p.isEmpty()) {
        painter->setPen(pen(Qt::yellow));
        painter->drawEllipse(QRectF(p[0] - QPointF(3, 3), QSizeF(6, 6)));
    }
}
