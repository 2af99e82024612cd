/*
 * Draws measurements as items of a graphics scene, each made of shapes under one colour effect and
 * a separate text label that joins the scene when its item does. While the pointer moves, a
 * distance redraws its line and text through drawLineTo(), whereas an outline only gathers points
 * and gets its text from closePolygon(). The resting colour is kept in each item, and hover and
 * selection colours are asked of the shared configuration when needed. Finishing takes two calls,
 * setDrawingDone() for the shapes and then setLabelDrawingDone(), because the label reads the
 * resting colour the first one sets.
 */
#include "measureItems/CaliperDrawingItems.h"

#include "core/Log.h"
#include "gestationTables/GestationTables.h"
#include "measureItems/EnclosedArea.h"

#include <QGraphicsColorizeEffect>
#include <QGraphicsScene>
#include <QMetaEnum>
#include <QPainter>
#include <QPainterPathStroker>
#include <QStyleOptionGraphicsItem>
#include <QTextDocument>

namespace {

// Qt's own paint code draws a dashed frame around a selected item. Clearing the flag in a copy
// drops that frame, as selection is shown by colour here, and leaves the caller's option
// unchanged.
QStyleOptionGraphicsItem unselected(const QStyleOptionGraphicsItem* option)
{
    QStyleOptionGraphicsItem copy(*option);
    copy.state &= ~QStyle::State_Selected;
    return copy;
}

} // namespace

// --- label ------------------------------------------------------------------

CaliperDrawingLabelItem::CaliperDrawingLabelItem(const QPointF& pos, const QColor& textColor, const QFont& font,
                                                 CaliperDrawingItem* parent)
    : m_ParentItem(parent)
{
    setPos(pos);
    setDefaultTextColor(textColor);
    setFlag(QGraphicsItem::ItemIsSelectable);
    setFont(font);
    // Read in pixels because applyFontSize() writes it back with setPixelSize(). A font sized in
    // points would give -1 here.
    m_FontSize = font.pixelSize();
}

void CaliperDrawingLabelItem::setBackgroundColor(const QColor& color)
{
    m_BackgroundColor = color;
    update();
}

void CaliperDrawingLabelItem::applyBackgroundColor(const QColor& color)
{
    setBackgroundColor(color);
}

void CaliperDrawingLabelItem::applyTextColor(const QColor& color)
{
    setDefaultTextColor(color);
}

// Puts m_FontSize into effect. A larger font changes the label's rectangle, so the scene is told
// before the font is replaced and can still clear the old area.
void CaliperDrawingLabelItem::applyFontSize()
{
    prepareGeometryChange();
    QFont f = font();
    f.setPixelSize(m_FontSize);
    setFont(f);
    update();
}

// The owner passes its highlight on to the label, but not the other way round: a label highlighted
// by itself leaves the shapes' colour alone. With neither hover nor selection the text returns to
// the owner's resting colour.
void CaliperDrawingLabelItem::setEditHighlight(SceneEditItem::EditHighlight highlight)
{
    if (highlight == m_EditHighlight)
        return;
    m_EditHighlight = highlight;
    update();
    if (m_ParentItem)
        setDefaultTextColor(m_ParentItem->getColor(highlight == HOVER, highlight == SELECTED));
}

SceneEditItem* CaliperDrawingLabelItem::getParentEditItem()
{
    return m_ParentItem;
}

void CaliperDrawingLabelItem::setDrawingDone()
{
    if (m_ParentItem)
        setDefaultTextColor(m_ParentItem->getColor(false, false));
}

void CaliperDrawingLabelItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    // A label with nothing to say yet (an outline being traced) draws no
    // box over the image.
    if (document()->isEmpty())
        return;
    painter->fillRect(boundingRect(), m_BackgroundColor);
    const QStyleOptionGraphicsItem copy = unselected(option);
    QGraphicsTextItem::paint(painter, &copy, widget);
}

// --- base item --------------------------------------------------------------

CaliperDrawingItem::CaliperDrawingItem(QPointF labelPos, double scaling, CaliperDrawingConfig* config)
    : m_ShapeGroup(new QGraphicsItemGroup())
    , m_Scaling(scaling)
    , m_Config(config)
{
    // The shapes and the text start in the Drawing colour, while m_Color already holds Normal for
    // the time after drawing.
    const QColor drawing = config->getModeColor(CaliperDrawingConfig::Drawing);
    m_Color = config->getModeColor(CaliperDrawingConfig::Normal);
    m_Label = new CaliperDrawingLabelItem(labelPos, drawing, config->getFont(), this);
    m_Label->setBackgroundColor(config->getLabelBackgroundColor());
    // The shapes sit in an inner group so that the effect set on it tints them together. This item
    // deletes that group as its child.
    QGraphicsItemGroup::addToGroup(m_ShapeGroup);
    m_ColorizeEffect = new QGraphicsColorizeEffect();
    m_ColorizeEffect->setColor(drawing);
    m_ShapeGroup->setGraphicsEffect(m_ColorizeEffect);
    // The effect turns black into exactly its own colour, while a lighter pen would come out paler
    // than the mode colour.
    m_Pen = QPen(QBrush(Qt::black), 2.0, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin);
    setFlag(QGraphicsItem::ItemIsSelectable);
}

CaliperDrawingItem::~CaliperDrawingItem()
{
    // The label is no child of this item, so the group's destructor would leave it behind.
    delete m_Label;
}

QGraphicsItem* CaliperDrawingItem::addItem(QGraphicsItem* shape)
{
    m_ShapeGroup->addToGroup(shape);
    return shape;
}

void CaliperDrawingItem::setText(const QString& text)
{
    m_Label->setPlainText(text);
    // New text can make the label wider or taller, so its place is checked after the text is set.
    // Before the item is in a scene this does nothing, and itemChange() catches up.
    keepLabelInside();
}

void CaliperDrawingItem::keepLabelInside()
{
    QGraphicsScene* scene = m_Label->scene();
    if (!scene)
        return;
    const QRectF area = scene->sceneRect();
    const QRectF label = m_Label->mapRectToScene(m_Label->boundingRect());
    // Past the right or bottom edge it moves back; a label larger than the
    // area keeps its start at the left or top edge.
    const auto shift = [](qreal low, qreal high, qreal areaLow, qreal areaHigh) {
        // With an area from 0 to 640, a label from 600 to 700 gets d = -60 and ends at 640. One
        // from 100 to 800 first gets -160, which would start it at -60, so d becomes -100 and it
        // starts at 0.
        qreal d = 0;
        if (high > areaHigh)
            d = areaHigh - high;
        if (low + d < areaLow)
            d = areaLow - low;
        return d;
    };
    const QPointF d(shift(label.left(), label.right(), area.left(), area.right()),
                    shift(label.top(), label.bottom(), area.top(), area.bottom()));
    // The label has no parent item, so its position is in scene coordinates and the scene offset
    // can be added directly.
    if (!d.isNull())
        m_Label->setPos(m_Label->pos() + d);
}

QString CaliperDrawingItem::getLabelText() const
{
    return m_Label->toPlainText();
}

QPointF CaliperDrawingItem::getLabelPos() const
{
    return m_Label->pos();
}

void CaliperDrawingItem::moveLabelTo(QPointF pos)
{
    m_Label->setPos(pos);
    keepLabelInside();
}

void CaliperDrawingItem::moveLabel(const QPointF& offset)
{
    moveLabel(offset.x(), offset.y());
}

// Unlike moveLabelTo(), this does not pull the label back inside the area, so a label keeps its
// distance from the shapes when both move.
void CaliperDrawingItem::moveLabel(double dx, double dy)
{
    m_Label->setPos(m_Label->pos() + QPointF(dx, 0));
    m_Label->setPos(m_Label->pos() + QPointF(0, dy));
}

void CaliperDrawingItem::moveTo(QPointF pos)
{
    // Taken before setPos(), after which the difference would be zero and the label would stay
    // behind.
    const QPointF offset = pos - this->pos();
    setPos(pos);
    moveLabel(offset);
}

void CaliperDrawingItem::moveItemBy(const QPointF& offset)
{
    if (scene())
        moveTo(pos() + offset);
}

// The middle of the label and shapes together, so a label placed far away draws the centre towards
// it. The shapes are asked one by one because a group works out its own rectangle when items are
// added, while these lines and traces are still a point.
QPointF CaliperDrawingItem::getCenter() const
{
    QRectF united = m_Label->mapRectToScene(m_Label->boundingRect());
    for (const QGraphicsItem* child : m_ShapeGroup->childItems())
        united |= child->mapRectToScene(child->boundingRect());
    return united.center();
}

QPointF CaliperDrawingItem::getSceneCenter() const
{
    return getCenter();
}

// Changes only what is shown. m_Color stays, so the next return to no highlight brings the resting
// colour back.
void CaliperDrawingItem::setColor(CaliperDrawingConfig::ColorMode mode)
{
    if (mode == CaliperDrawingConfig::NoColorMode)
        return;
    m_ColorizeEffect->setColor(m_Config->getModeColor(mode));
}

QColor CaliperDrawingItem::getColor(bool hover, bool selected) const
{
    if (hover || selected)
        return m_Config->getModeColor(hover, selected);
    return m_Color;
}

QColor CaliperDrawingItem::shownColor() const
{
    return m_ColorizeEffect->color();
}

void CaliperDrawingItem::applyModeColor(bool hover, bool selected)
{
    m_ColorizeEffect->setColor(getColor(hover, selected));
}

// Outside a scene the highlight is not even recorded, so the same one can still be applied later.
void CaliperDrawingItem::setEditHighlight(SceneEditItem::EditHighlight highlight)
{
    if (!scene() || highlight == m_EditHighlight)
        return;
    m_EditHighlight = highlight;
    applyModeColor(highlight == HOVER, highlight == SELECTED);
    m_Label->setEditHighlight(highlight);
    update();
}

void CaliperDrawingItem::setDrawingDone()
{
    // Read again because the configured Normal colour may have changed since the item was built.
    // This also replaces a colour given by applyTextColor().
    m_Color = m_Config->getModeColor(CaliperDrawingConfig::Normal);
    m_ColorizeEffect->setColor(m_Color);
}

void CaliperDrawingItem::setLabelDrawingDone()
{
    m_Label->setDrawingDone();
}

void CaliperDrawingItem::increaseFontSize()
{
    m_Label->increaseFontSize();
}

void CaliperDrawingItem::decreaseFontSize()
{
    m_Label->decreaseFontSize();
}

// Makes the colour the item's resting one, so it survives later hover and selection. A highlight
// in force is painted over at once but stays recorded.
void CaliperDrawingItem::applyTextColor(const QColor& color)
{
    if (!scene())
        return;
    m_Color = color;
    m_ColorizeEffect->setColor(color);
    m_Label->setDefaultTextColor(color);
}

void CaliperDrawingItem::applyBackgroundColor(const QColor& color)
{
    if (scene())
        m_Label->setBackgroundColor(color);
}

QVariant CaliperDrawingItem::itemChange(QGraphicsItem::GraphicsItemChange change, const QVariant& value)
{
    // The change is also reported when the item leaves a scene, and scene() is then null. The
    // label must be added first, since keepLabelInside() needs its scene.
    if (change == QGraphicsItem::ItemSceneHasChanged && scene()) {
        scene()->addItem(m_Label);
        keepLabelInside();
    }
    return QGraphicsItemGroup::itemChange(change, value);
}

void CaliperDrawingItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    const QStyleOptionGraphicsItem copy = unselected(option);
    QGraphicsItemGroup::paint(painter, &copy, widget);
}

// --- distance ---------------------------------------------------------------

QPainterPath CaliperDrawingDistanceMeasureItem::WideHitLineItem::shape() const
{
    QPainterPath path(line().p1());
    path.lineTo(line().p2());
    QPainterPathStroker stroker;
    // Reaches 9 units to either side of the line, in the item's coordinates, so the band grows and
    // shrinks with the view's zoom.
    stroker.setWidth(18.0);
    return stroker.createStroke(path);
}

CaliperDrawingDistanceMeasureItem::CaliperDrawingDistanceMeasureItem(QPointF start, double scaling,
                                                                     CaliperDrawingConfig* config)
    : CaliperDrawingItem(start, scaling, config)
    , m_Units(config->getDistanceUnits())
{
    m_Line = new WideHitLineItem(QLineF(start, start));
    m_Line->setPen(getPen());
    addItem(m_Line);
    QPen tickPen = getPen();
    tickPen.setStyle(Qt::SolidLine);
    // With the pen 2 wide the length becomes 10, so a tick at x = 100 runs from 95 to 105. The
    // ticks need their full length now, because drawLineTo() only turns and shifts them.
    m_TickLength += getPen().widthF();
    const qreal half = m_TickLength / 2;
    m_StartTick = new QGraphicsLineItem(QLineF(start.x() - half, start.y(), start.x() + half, start.y()));
    m_EndTick = new QGraphicsLineItem(QLineF(start.x() - half, start.y(), start.x() + half, start.y()));
    m_StartTick->setPen(tickPen);
    m_EndTick->setPen(tickPen);
    addItem(m_StartTick);
    addItem(m_EndTick);
}

void CaliperDrawingDistanceMeasureItem::drawLineTo(QPointF end)
{
    const QLineF line(m_Line->line().p1(), end);
    m_Line->setLine(line);
    const qreal angle = line.angle() + 90;
    auto place = [angle](QGraphicsLineItem* tick, const QPointF& centre) {
        QLineF t = tick->line();
        // setAngle() turns the tick about its first point and so moves its centre, which the next
        // step puts back. For a line from (0,0) to (100,0) the start tick (-5,0)-(5,0) turns to
        // (-5,0)-(-5,-10), then shifts by (5,5) to (0,5)-(0,-5).
        t.setAngle(angle);
        t.translate(centre - t.center());
        tick->setLine(t);
    };
    place(m_StartTick, line.p1());
    place(m_EndTick, end);
    setText(getText(line.length() * getScaling()));
}

// The unit printed is the enum's own key, so renaming a value changes the label. The units were
// taken when the item was built, and a later change in the configuration does not reach it.
QString CaliperDrawingDistanceMeasureItem::getText(double lengthCm)
{
    const char* key = QMetaEnum::fromType<CaliperDrawingConfig::CaliperDistanceUnits>().valueToKey(m_Units);
    switch (m_Units) {
    case CaliperDrawingConfig::cm:
        return QStringLiteral("%1 %2").arg(lengthCm, 0, 'f', 2).arg(QLatin1String(key));
    case CaliperDrawingConfig::mm:
        return QStringLiteral("%1 %2").arg(lengthCm * 10, 0, 'f', 2).arg(QLatin1String(key));
    }
    LOGE << "Invalid units for distance selected";
    return QString();
}

double CaliperDrawingDistanceMeasureItem::getLengthCm() const
{
    return m_Line->line().length() * getScaling();
}

QLineF CaliperDrawingDistanceMeasureItem::line() const
{
    return m_Line->line();
}

QLineF CaliperDrawingDistanceMeasureItem::startTick() const
{
    return m_StartTick->line();
}

QLineF CaliperDrawingDistanceMeasureItem::endTick() const
{
    return m_EndTick->line();
}

// Only the line takes the new pen. The ticks keep the solid pen and the length they were built
// with.
void CaliperDrawingDistanceMeasureItem::setPen(QPen pen)
{
    CaliperDrawingItem::setPen(pen);
    m_Line->setPen(pen);
}

// --- gestation distance -----------------------------------------------------

CaliperDrawingDistanceTableItem::CaliperDrawingDistanceTableItem(QPointF start, double scaling,
                                                                 CaliperDrawingConfig* config)
    : CaliperDrawingDistanceMeasureItem(start, scaling, config)
    , m_TableConfig(config)
{
}

// Called through drawLineTo(), so the table's lines follow the length on every move. Without a
// table set or a valid table the label is the plain length.
QString CaliperDrawingDistanceTableItem::getText(double lengthCm)
{
    QString text = CaliperDrawingDistanceMeasureItem::getText(lengthCm);
    GestationTables* tables = m_TableConfig->getGestationTables();
    if (!tables)
        return text;
    const GestationTable table = *tables->activeTable();
    if (!table.isValid())
        return text;
    // The lookup is in millimetres whatever unit the label shows: 2.5 cm asks for 25.
    const float millimetres = float(lengthCm * 10);
    return text +
        QStringLiteral("\n%1 %2\n%3 %4")
            .arg(table.getValue(millimetres))
            .arg(table.getUnits())
            .arg(table.getSpecies())
            .arg(table.getName());
}

// --- area -------------------------------------------------------------------

// The traced outline, drawn from the item's vertex list as it grows. A
// QGraphicsPathItem would take a copy of the whole path on every pointer
// move; this keeps a growing bounding rectangle and draws the points.
class CaliperDrawingAreaMeasureItem::TraceItem : public QGraphicsItem {
public:
    // Keeps the address of the list, not of its points, because an append may move those in
    // memory.
    explicit TraceItem(const QVector<QPointF>* vertices)
        : m_Vertices(vertices)
    {
    }

    // The bounding rectangle includes the pen's width, so a new pen changes the geometry too.
    void setPen(const QPen& pen)
    {
        prepareGeometryChange();
        m_Pen = pen;
    }
    // The vertex just appended to the list. The bounds grow by coordinates:
    // QRectF::united() drops a rectangle without width or height, which the
    // first point, every point and every straight run are, so uniting would
    // shrink the bounds back to the last point and clip the trace away.
    void grow(const QPointF& p)
    {
        const QRectF next = m_HasBounds ? QRectF(QPointF(qMin(m_Bounds.left(), p.x()), qMin(m_Bounds.top(), p.y())),
                                                 QPointF(qMax(m_Bounds.right(), p.x()), qMax(m_Bounds.bottom(), p.y())))
                                        : QRectF(p, p);
        m_HasBounds = true;
        // A point inside the old bounds still lengthens the trace, so it needs a repaint though
        // not a new rectangle.
        if (next == m_Bounds) {
            update();
            return;
        }
        // Before the change, so the scene repaints the old area too.
        prepareGeometryChange();
        m_Bounds = next;
    }
    // The closing edge joins two points already within the bounds, so a repaint is enough.
    void close()
    {
        m_Closed = true;
        update();
    }
    bool isClosed() const { return m_Closed; }

    QRectF boundingRect() const override
    {
        // For a pen 2 wide the margin is 2, which covers the corners of its square caps. It also
        // gives a flat trace some height: one along y = 10 reaches from 8 to 12.
        const qreal margin = m_Pen.widthF() / 2 + 1;
        return m_Bounds.adjusted(-margin, -margin, margin, margin);
    }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        painter->setPen(m_Pen);
        painter->setBrush(Qt::NoBrush);
        if (m_Closed)
            painter->drawPolygon(m_Vertices->constData(), m_Vertices->size());
        else
            painter->drawPolyline(m_Vertices->constData(), m_Vertices->size());
    }

private:
    const QVector<QPointF>* m_Vertices; // the area item's, which outlives this child
    QRectF m_Bounds;
    bool m_HasBounds = false;
    QPen m_Pen;
    bool m_Closed = false;
};

CaliperDrawingAreaMeasureItem::CaliperDrawingAreaMeasureItem(QPointF const& start, double scaling,
                                                             CaliperDrawingConfig* config)
    : CaliperDrawingItem(start, scaling, config)
    , m_Units(config->getDistanceUnits())
{
    m_Vertices.append(start);
    m_PathItem = new TraceItem(&m_Vertices);
    QPen pen = getPen();
    pen.setStyle(Qt::SolidLine);
    m_PathItem->setPen(pen);
    m_PathItem->grow(start);
    addItem(m_PathItem);
}

CaliperDrawingAreaMeasureItem::~CaliperDrawingAreaMeasureItem()
{
    // The trace reads m_Vertices: it goes first.
    delete m_PathItem;
}

// Sets no text, so the label stays undrawn during tracing.
void CaliperDrawingAreaMeasureItem::addVertex(QPointF const& p)
{
    m_Vertices.append(p);
    m_PathItem->grow(p);
}

void CaliperDrawingAreaMeasureItem::closePolygon()
{
    // Stored before the text is made, since getAreaCm2() reads it. A vertex added afterwards is
    // drawn but not counted until this runs again.
    m_EnclosedArea = quellmar::enclosedArea(m_Vertices);
    m_PathItem->close();
    setText(getAreaText(getAreaCm2()));
}

double CaliperDrawingAreaMeasureItem::getAreaCm2() const
{
    // Scaling applies once for each direction: 5000 square units at 0.02 cm are 2 cm².
    return m_EnclosedArea * getScaling() * getScaling();
}

QString CaliperDrawingAreaMeasureItem::getAreaText(double areaCm2) const
{
    // A square centimetre has 100 square millimetres, so 2.5 cm² reads as 250.00 mm².
    if (m_Units == CaliperDrawingConfig::mm)
        return QStringLiteral("%1 mm²").arg(areaCm2 * 100, 0, 'f', 2);
    return QStringLiteral("%1 cm²").arg(areaCm2, 0, 'f', 2);
}

void CaliperDrawingAreaMeasureItem::setPen(QPen pen)
{
    CaliperDrawingItem::setPen(pen);
    // The trace is solid whatever style is passed in, while getPen() still returns the pen as
    // given.
    pen.setStyle(Qt::SolidLine);
    m_PathItem->setPen(pen);
}

// --- result -----------------------------------------------------------------

CaliperDrawingCalcsResultItem::CaliperDrawingCalcsResultItem(QPointF const& pos, double scaling,
                                                             CaliperDrawingConfig* config, QString const& text)
    : CaliperDrawingItem(pos, scaling, config)
{
    // There are no shapes to add. The item is not in a scene yet, so fitting the label into the
    // area waits for itemChange().
    setText(text);
}
