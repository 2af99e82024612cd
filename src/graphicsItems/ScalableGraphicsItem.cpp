/*
 * Keeps an unscaled source beside the pixmap it shows, and rebuilds the shown pixmap from that
 * source whenever scale is called. Most constructors render the source once at scale 1 and record
 * its kind in m_Type, which scale uses to choose between resampling a bitmap, drawing an SVG file
 * again and multiplying stored points. changeSize and setSize only work out factors and end in the
 * virtual scale, so a stack passes them on to its children according to its policy. The stack
 * draws nothing itself and keeps one child visible, while the text item only adds a background
 * behind the inherited text.
 */
#include "graphicsItems/ScalableGraphicsItem.h"

#include "core/Log.h"

#include <QFileInfo>
#include <QGraphicsSvgItem>
#include <QMetaEnum>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <functional>
#include <memory>

namespace {

// Goes by the text after the last dot, lower-cased, so "a.b.SVG" counts; the file itself is not
// opened.
bool isSvg(const QString& fileName)
{
    return QFileInfo(fileName).suffix().toLower() == QLatin1String("svg");
}

// A transparent pixmap of size, drawn by draw with antialiasing in
// coordinates whose origin is at its top left; null for an empty size.
QPixmap paintOver(const QSize& size, const QPointF& origin, const std::function<void(QPainter&)>& draw)
{
    // Negative sizes are clamped to 0. A null pixmap cannot be painted on, so draw is then never
    // called.
    QPixmap pixmap(qMax(0, size.width()), qMax(0, size.height()));
    if (pixmap.isNull())
        return pixmap;
    // A new pixmap's contents are uninitialised, so it must be cleared before anything is drawn
    // over it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moves origin to pixel (0, 0): a shape starting at (-10, -5) is shifted by (10, 5).
    painter.translate(-origin.x(), -origin.y());
    draw(painter);
    return pixmap;
}

} // namespace

ScalableGraphicsItem::ScalableGraphicsItem(const Type& type)
    : m_Type(type)
{
}

// The base class holds the pixmap on show, which scale replaces; m_Pixmap stays as the unscaled
// source.
ScalableGraphicsItem::ScalableGraphicsItem(const QPixmap& pixmap)
    : QGraphicsPixmapItem(pixmap)
    , m_Pixmap(pixmap)
{
}

ScalableGraphicsItem::ScalableGraphicsItem(const QString& fileName)
    : ScalableGraphicsItem(QPixmap(fileName))
{
    m_Filename = fileName;
    if (isSvg(fileName))
        m_Type = Svg;
}

// The type stays Pixmap, so later scales resample this one rendering and never need item again.
// That is why item can be deleted here, after the delegated constructor has painted it.
ScalableGraphicsItem::ScalableGraphicsItem(QGraphicsItem* item, bool deleteItem)
    : ScalableGraphicsItem(renderItem(item, 1.0, 1.0))
{
    if (item && deleteItem)
        delete item;
}

ScalableGraphicsItem::ScalableGraphicsItem(const QPolygonF& polygon, const QPen& pen)
    : ScalableGraphicsItem(renderPoly(polygon, pen, false))
{
    m_Type = PolyLine;
    m_Polygon = polygon;
    m_Pen = pen;
}

ScalableGraphicsItem::ScalableGraphicsItem(const QPolygonF& polygon, const QPen& pen, const QBrush& brush,
                                           Qt::FillRule rule)
    : ScalableGraphicsItem(renderPoly(polygon, pen, brush, rule, false))
{
    m_Type = Polygon;
    m_Polygon = polygon;
    m_Pen = pen;
    m_Brush = brush;
    m_FillRule = rule;
}

ScalableGraphicsItem::ScalableGraphicsItem(const QRectF& rect, const QPen& pen)
    : ScalableGraphicsItem(renderPoly(QPolygonF(rect), pen, true))
{
    m_Type = Ellipse;
    m_Polygon = QPolygonF(rect);
    m_Pen = pen;
}

ScalableGraphicsItem::ScalableGraphicsItem(const QRectF& rect, const QPen& pen, const QBrush& brush)
    : m_Type(EllipseFilled)
    , m_Pixmap(renderPoly(QPolygonF(rect), pen, brush, Qt::OddEvenFill, true))
    , m_Polygon(QPolygonF(rect))
    , m_Pen(pen)
    , m_Brush(brush)
{
}

void ScalableGraphicsItem::scale(const qreal& sx, const qreal& sy)
{
    switch (m_Type) {
    case Pixmap:
        // Resamples from m_Pixmap and not from the shown pixmap, so losses do not add up: a 100x50
        // source at 1.5 gives 150x75, and a following 1.0 gives 100x50 again.
        if (!m_Pixmap.isNull())
            setPixmap(m_Pixmap.scaled(qRound(m_Pixmap.width() * sx), qRound(m_Pixmap.height() * sy),
                                      Qt::IgnoreAspectRatio, Qt::FastTransformation));
        return;
    case Svg: {
        // The file is loaded anew on each call, which is how a name given to setFilename takes
        // effect.
        std::unique_ptr<QGraphicsSvgItem> svg(new QGraphicsSvgItem(m_Filename));
        setPixmap(renderItem(svg.get(), sx, sy));
        return;
    }
    case PolyLine:
    case Ellipse:
    case Polygon:
    case EllipseFilled: {
        // Works on a copy, as m_Polygon has to remain at scale 1 for the next call.
        QPolygonF points = m_Polygon;
        for (QPointF& point : points)
            point = QPointF(point.x() * sx, point.y() * sy);
        const bool ellipse = m_Type == Ellipse || m_Type == EllipseFilled;
        if (m_Type == PolyLine || m_Type == Ellipse)
            setPixmap(renderPoly(points, m_Pen, ellipse));
        else
            setPixmap(renderPoly(points, m_Pen, m_Brush, m_FillRule, ellipse));
        return;
    }
    // StackedScalableGraphicsItem overrides scale, so this is reached only by a plain item
    // constructed with the Stacked type.
    case Stacked:
        break;
    }
    // valueToKey returns null for a value outside the enum, hence the empty string in its place.
    const char* key = QMetaEnum::fromType<Type>().valueToKey(m_Type);
    LOGE << "Invalid Type " << (key ? key : "");
}

void ScalableGraphicsItem::changeSize(const int& percent)
{
    // The divisor is a floating-point number to keep the fraction: 25 gives 1.25. At -100 the
    // factor is 0 and the item ends up with a null pixmap.
    const qreal f = 1.0 + percent / 100.0;
    scale(f, f);
}

// For a 200x100 source and a 300x300 target, sx is 1.5 and sy is 3. Keeping the ratio takes the
// smaller factor (300x150), expanding takes the larger (600x300), and ignoring it uses both.
// Source width and height are divisors and must not be 0.
void ScalableGraphicsItem::setSize(const QSizeF& size, Qt::AspectRatioMode mode)
{
    const QSizeF source = getSize();
    const qreal sx = size.width() / source.width();
    const qreal sy = size.height() / source.height();
    switch (mode) {
    case Qt::KeepAspectRatio:
        sx < sy ? scale(sx, sx) : scale(sy, sy);
        break;
    case Qt::KeepAspectRatioByExpanding:
        sx > sy ? scale(sx, sx) : scale(sy, sy);
        break;
    case Qt::IgnoreAspectRatio:
        scale(sx, sy);
        break;
    }
}

// Measures the unscaled source, so repeated setSize calls do not build on each other. An item
// without a source pixmap, such as a stack, answers with its rectangle in the scene.
QSizeF ScalableGraphicsItem::getSize() const
{
    if (!m_Pixmap.isNull())
        return m_Pixmap.size();
    return sceneBoundingRect().size();
}

// Turns an item of another type into an SVG one. m_Pixmap is not reloaded, so getSize still
// reports the earlier source.
void ScalableGraphicsItem::setFilename(const QString& fileName)
{
    if (!isSvg(fileName))
        return;
    m_Filename = fileName;
    m_Type = Svg;
}

// Calls the item's paint directly, so it needs no scene, and its child items are not drawn. Bounds
// from (-5, -5) to (15, 5) at scale 2 become (-10, -10) to (30, 10): a 40x20 pixmap.
QPixmap ScalableGraphicsItem::renderItem(QGraphicsItem* item, qreal sx, qreal sy)
{
    if (!item)
        return QPixmap();
    const QRectF r = item->boundingRect();
    const QRectF scaled(QPointF(sx * r.left(), sy * r.top()), QPointF(sx * r.right(), sy * r.bottom()));
    return paintOver(scaled.toRect().size(), scaled.topLeft(), [&](QPainter& painter) {
        painter.setRenderHint(QPainter::TextAntialiasing);
        // Comes after paintOver's translation, which is therefore in scaled units; this is why the
        // scaled top left is passed as origin.
        painter.scale(sx, sy);
        QStyleOptionGraphicsItem option;
        item->paint(&painter, &option, nullptr);
    });
}

// An ellipse is drawn into the bounds rounded to whole pixels, so for it the points serve only to
// give that rectangle.
QPixmap ScalableGraphicsItem::renderPoly(QPolygonF points, const QPen& pen, bool ellipse)
{
    const QRect b = points.boundingRect().toRect();
    return paintOver(b.size(), b.topLeft(), [&](QPainter& painter) {
        painter.setPen(pen);
        if (ellipse)
            painter.drawEllipse(b);
        else
            painter.drawPolyline(points);
    });
}

// The rule matters where outlines cross: odd-even leaves the middle of a five-pointed star empty,
// winding fills it. Ellipses ignore it.
QPixmap ScalableGraphicsItem::renderPoly(QPolygonF points, const QPen& pen, const QBrush& brush, Qt::FillRule rule,
                                         bool ellipse)
{
    const QRect b = points.boundingRect().toRect();
    return paintOver(b.size(), b.topLeft(), [&](QPainter& painter) {
        painter.setPen(pen);
        painter.setBrush(brush);
        if (ellipse)
            painter.drawEllipse(b);
        else
            painter.drawPolygon(points, rule);
    });
}

// ---------------------------------------------------------------------------

StackedScalableGraphicsItem::StackedScalableGraphicsItem()
    : ScalableGraphicsItem(Stacked)
{
}

// Entries must not be null. The first becomes current and the others are hidden; with an empty
// list the index is -1, for which getItem returns null.
StackedScalableGraphicsItem::StackedScalableGraphicsItem(const QList<ScalableGraphicsItem*>& items)
    : ScalableGraphicsItem(Stacked)
    , m_Items(items)
{
    for (int i = 0; i < m_Items.size(); ++i) {
        m_Items[i]->setParentItem(this);
        if (i > 0)
            m_Items[i]->hide();
    }
    m_CurrentIndex = m_Items.isEmpty() ? -1 : 0;
}

void StackedScalableGraphicsItem::addItem(ScalableGraphicsItem* item)
{
    m_Items.append(item);
    item->setParentItem(this);
    if (m_Items.size() == 1)
        m_CurrentIndex = 0;
    else
        item->hide();
}

ScalableGraphicsItem* StackedScalableGraphicsItem::getItem(const int& index) const
{
    return index >= 0 && index < m_Items.size() ? m_Items[index] : nullptr;
}

ScalableGraphicsItem* StackedScalableGraphicsItem::getCurrentItem() const
{
    return getItem(m_CurrentIndex);
}

void StackedScalableGraphicsItem::setCurrentItemIndex(const int& index)
{
    if (index < 0 || index >= m_Items.size()) {
        LOGE << "Index " << index << " is out of range 0.." << m_Items.size();
        return;
    }
    // Hiding comes before showing so that choosing the current index again leaves its item
    // visible.
    if (ScalableGraphicsItem* current = getCurrentItem())
        current->hide();
    m_CurrentIndex = index;
    m_Items[index]->show();
}

void StackedScalableGraphicsItem::setCurrentItem(ScalableGraphicsItem* item)
{
    const int index = m_Items.indexOf(item);
    if (index < 0) {
        LOGE << "Item not found!";
        return;
    }
    setCurrentItemIndex(index);
}

// Only the visible child counts, so the stack's rectangle changes with the current item and with
// that item's scale.
QRectF StackedScalableGraphicsItem::boundingRect() const
{
    const ScalableGraphicsItem* current = getCurrentItem();
    return current ? current->boundingRect() : QRectF();
}

// The scene paints child items by itself, so there is nothing left to draw here.
void StackedScalableGraphicsItem::paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) { }

// Under ScaleCurrent the hidden items keep their former scale when they are shown later. The
// policy starts as ScaleNone, under which changeSize and setSize have no effect on the stack
// either.
void StackedScalableGraphicsItem::scale(const qreal& sx, const qreal& sy)
{
    switch (m_ScalePolicy) {
    case ScaleAll:
        for (ScalableGraphicsItem* item : qAsConst(m_Items))
            item->scale(sx, sy);
        break;
    case ScaleCurrent:
        if (ScalableGraphicsItem* current = getCurrentItem())
            current->scale(sx, sy);
        break;
    case ScaleNone:
        break;
    }
}

// ---------------------------------------------------------------------------

GraphicsTextItem::GraphicsTextItem(QGraphicsItem* parent)
    : QGraphicsSimpleTextItem(parent)
{
}

GraphicsTextItem::GraphicsTextItem(const QString& text, QGraphicsItem* parent)
    : QGraphicsSimpleTextItem(text, parent)
{
}

// A default QColor is invalid and stands for no background. With one, 40x12 text reports 50x22,
// which gives paint its margin of 5 on each side.
QRectF GraphicsTextItem::boundingRect() const
{
    const QRectF r = QGraphicsSimpleTextItem::boundingRect();
    return m_BackgroundColor.isValid() ? r.adjusted(-5, -5, 5, 5) : r;
}

void GraphicsTextItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    if (m_BackgroundColor.isValid()) {
        // Keeps the background's brush and missing outline from carrying over into the text, which
        // is painted afterwards and so lies on top.
        painter->save();
        painter->setBrush(QBrush(m_BackgroundColor));
        painter->setPen(Qt::NoPen);
        painter->drawRoundedRect(boundingRect(), 5, 5, Qt::AbsoluteSize);
        painter->restore();
    }
    QGraphicsSimpleTextItem::paint(painter, option, widget);
}
