/*
 * Draws arrows and text labels on a graphics scene and lets the pointer place them. Starting to
 * track shows the item at the cursor and installs it as an event filter on its scene; moves then
 * shift or turn it, and presses fix it. Fixing clears the tracking flag, takes the filter off and
 * only then emits notifyPlacedItem. The filters return false for the moves and presses they use,
 * so the scene still handles these too. An item must be in a scene before tracking starts, because
 * without one no filter is installed.
 */
#include "measureItems/AnnotateItems.h"

#include "measureItems/CaliperDrawingConfig.h"

#include <QCursor>
#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QPainter>

// --- base -------------------------------------------------------------------

BaseAnnotateGraphics::BaseAnnotateGraphics(QGraphicsItem* parent)
    : QGraphicsObject(parent)
{
}

BaseAnnotateGraphics::~BaseAnnotateGraphics()
{
    // The scene can still be asked for here: QGraphicsItem leaves it in its own destructor, which
    // runs after this one.
    if (m_Tracking && scene())
        scene()->removeEventFilter(this);
}

void BaseAnnotateGraphics::setColor(const QColor& color)
{
    m_Color = color;
    update();
}

QColor BaseAnnotateGraphics::getHighlightColor() const
{
    // The cast also yields null for an item without a scene, which then falls back to its own
    // colour like an item in an ordinary scene.
    auto* configScene = dynamic_cast<EditConfigScene*>(scene());
    CaliperDrawingConfig* config = configScene ? configScene->getEditConfig() : nullptr;
    if (!config)
        return m_Color;
    // The highlight holds one value, so at most one of the two flags is true; a highlight that is
    // neither HOVER nor SELECTED gets the normal colour.
    return config->getModeColor(m_EditHighlight == HOVER, m_EditHighlight == SELECTED);
}

QColor BaseAnnotateGraphics::getDrawingColor() const
{
    return m_EditHighlight != NONE ? getHighlightColor() : m_Color;
}

QPointF BaseAnnotateGraphics::getCursorScenePos() const
{
    // Without a view there is nothing to map the cursor through, so the scene origin is returned.
    // With several views the first one decides.
    if (!scene() || scene()->views().isEmpty())
        return QPointF(0, 0);
    QGraphicsView* view = scene()->views().first();
    return view->mapToScene(view->mapFromGlobal(QCursor::pos()));
}

// Abandons a placement as well as hiding the item: no notifyPlacedItem is emitted.
void BaseAnnotateGraphics::handleHideItem()
{
    if (m_Tracking && scene())
        scene()->removeEventFilter(this);
    m_Tracking = false;
    hide();
}

void BaseAnnotateGraphics::installTracking()
{
    // Qt keeps a filter object once per watched object, so starting again while tracking does not
    // handle an event twice.
    if (scene())
        scene()->installEventFilter(this);
}

void BaseAnnotateGraphics::removeTracking()
{
    if (scene())
        scene()->removeEventFilter(this);
}

// --- arrow ------------------------------------------------------------------

AnnotateArrow::AnnotateArrow(QGraphicsItem* parent)
    : BaseAnnotateGraphics(parent)
{
    hide();
    setZValue(100);
}

QRectF AnnotateArrow::boundingRect() const
{
    // Must enclose all that paint() draws: the shaft ends at y = 40 and the square cap of the 2
    // wide pen adds 1, giving 41, inside the lower edge at 42. Enlarge it when the shape or the
    // pen grows.
    return QRectF(-8, -2, 16, 44);
}

void AnnotateArrow::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QColor c = getDrawingColor();
    painter->save();
    painter->setPen(QPen(QBrush(c), 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->setBrush(QBrush(c));
    // The tip lies at the local origin, so setPos() places the tip and setRotation() turns the
    // arrow about it.
    painter->drawLine(QLineF(0, 40, 0, 15));
    const QPointF head[] = {{0, 0}, {-6, 15}, {6, 15}};
    painter->drawPolygon(head, 3, Qt::OddEvenFill);
    painter->restore();
}

void AnnotateArrow::handleStartTracking()
{
    setTracking(true);
    // Phase 0 moves the tip, phase 1 turns the arrow. Phase and rotation are reset so that an
    // arrow used before starts afresh.
    m_TrackingPhase = 0;
    setRotation(0);
    setPos(getCursorScenePos());
    show();
    update();
    installTracking();
}

void AnnotateArrow::fixArrow()
{
    setTracking(false);
    removeTracking();
    emit notifyPlacedItem();
}

// Takes off the filter but leaves phase and tracking flag alone, so that resumeAngleTracking() can
// carry on with the same tip. In phase 0 both calls do nothing.
void AnnotateArrow::suspendAngleTracking()
{
    if (m_TrackingPhase == 1 && scene())
        removeTracking();
}

void AnnotateArrow::resumeAngleTracking()
{
    if (m_TrackingPhase == 1 && scene())
        installTracking();
}

bool AnnotateArrow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::GraphicsSceneMouseMove) {
        const QPointF p = static_cast<QGraphicsSceneMouseEvent*>(event)->scenePos();
        if (m_TrackingPhase == 0) {
            setPos(p);
        } else {
            const QLineF line(pos(), p);
            // Just after the first press the cursor is still on the tip and the line has no useful
            // direction, so the rotation is kept until they are more than 1 apart. The tail
            // follows the cursor: QLineF counts angles counter-clockwise, setRotation() clockwise.
            // A cursor right of the tip has angle 0 and gives -90, which swings the tail from
            // below to the right.
            if (line.length() > 1)
                setRotation(-(line.angle() + 90));
        }
        return false;
    }
    if (event->type() == QEvent::GraphicsSceneMousePress) {
        const QPointF p = static_cast<QGraphicsSceneMouseEvent*>(event)->scenePos();
        if (m_TrackingPhase == 0) {
            setPos(p);
            m_TrackingPhase = 1;
        } else {
            fixArrow();
        }
        return false;
    }
    return QObject::eventFilter(watched, event);
}

// --- label ------------------------------------------------------------------

AnnotateLabel::AnnotateLabel(QGraphicsItem* parent)
    : BaseAnnotateGraphics(parent)
    , m_Font(QGuiApplication::font())
{
    m_Font.setPixelSize(14);
    // Kept equal to the font's pixel size, since applyFontSize() later copies this value into the
    // font.
    m_FontSize = 14;
    hide();
    setZValue(100);
}

QRectF AnnotateLabel::boundingRect() const
{
    if (m_Label.isEmpty())
        return QRectF(0, 0, 0, 0);
    // The text's rectangle starts from its baseline, so the item's position marks the start of the
    // baseline, not a corner. The margin of 8 on each side makes a 50 by 16 text 66 by 32.
    return QFontMetricsF(m_Font).boundingRect(m_Label).adjusted(-8, -8, 8, 8);
}

void AnnotateLabel::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (m_Label.isEmpty())
        return;
    const QRectF r = boundingRect();
    painter->save();
    painter->setFont(m_Font);
    painter->setBrush(QBrush(m_BackgroundColor));
    if (m_EditHighlight != NONE)
        painter->setPen(QPen(QBrush(getHighlightColor()), 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    else
        painter->setPen(Qt::NoPen);
    painter->drawRoundedRect(r, 5, 5, Qt::AbsoluteSize);
    // The pen so far served the outline, which is absent without a highlight; the text needs its
    // own.
    painter->setPen(getDrawingColor());
    painter->drawText(r, Qt::AlignCenter, m_Label);
    painter->restore();
}

void AnnotateLabel::handleStartTracking(const QString& label)
{
    // Must come before the label changes: boundingRect() depends on it, and the scene has to note
    // the old area first.
    prepareGeometryChange();
    m_Label = label;
    setTracking(true);
    setPos(getCursorScenePos());
    show();
    update();
    installTracking();
}

void AnnotateLabel::handlePlaceAtCurrentPosition()
{
    // A label already placed is neither moved nor announced a second time.
    if (isTracking())
        fixLabel(getCursorScenePos());
}

void AnnotateLabel::fixLabel(const QPointF& pos)
{
    setPos(pos);
    setTracking(false);
    removeTracking();
    emit notifyPlacedItem();
}

void AnnotateLabel::setLabel(const QString& label)
{
    prepareGeometryChange();
    m_Label = label;
    update();
}

void AnnotateLabel::setBackgroundColor(const QColor& color)
{
    m_BackgroundColor = color;
    update();
}

void AnnotateLabel::applyFontSize()
{
    prepareGeometryChange();
    m_Font.setPixelSize(m_FontSize);
    update();
}

bool AnnotateLabel::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::GraphicsSceneMouseMove) {
        setPos(static_cast<QGraphicsSceneMouseEvent*>(event)->scenePos());
        return false;
    }
    if (event->type() == QEvent::GraphicsSceneMousePress) {
        fixLabel(static_cast<QGraphicsSceneMouseEvent*>(event)->scenePos());
        return false;
    }
    return QObject::eventFilter(watched, event);
}
