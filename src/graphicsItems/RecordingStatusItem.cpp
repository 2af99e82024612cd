/*
 * Shows recording progress as two scene items, the time text (this item) and a separate dot, which
 * are shown, hidden and moved together. Progress calls drive the text and the blinking; the logo's
 * changed signal and the scene's changed signal drive the layout in updatePosition. The dot is
 * owned here but may be deleted by the scene first, so m_Dot can become null and is tested before
 * use.
 */
#include "graphicsItems/RecordingStatusItem.h"

#include "core/Log.h"
#include "core/Quellmar.h"
#include "graphicsItems/GridItem.h"
#include "graphicsItems/LogoItem.h"
#include "graphicsItems/ProbeFormatScene.h"

#include <QBrush>
#include <QGraphicsEllipseItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QPen>
#include <QTime>

namespace {

// Moves only when the place changes in whole pixels, so that the layout run
// each move triggers through the scene's changed signal comes to rest.
void moveRounded(QGraphicsItem* item, qreal x, qreal y)
{
    const QPointF now = item->pos();
    // A move from 10.2 to 10.4 rounds to 10 both times and is dropped; 10.4 to 10.6 goes from 10
    // to 11 and is carried out.
    if (int(now.x() + 0.5) == int(x + 0.5) && int(now.y() + 0.5) == int(y + 0.5))
        return;
    item->setPos(x, y);
}

// The dot stands in the scene by itself; the scene may delete it first
// when it is cleared, so it tells its owner.
class Dot : public QGraphicsEllipseItem {
public:
    Dot(qreal diameter, QGraphicsEllipseItem** owner)
        : QGraphicsEllipseItem(0, 0, diameter, diameter)
        , m_Owner(owner)
    {
    }
    ~Dot() override
    {
        // Clears the owner's pointer only while it still names this dot, so a dot that was
        // replaced cannot wipe out its successor.
        if (*m_Owner == this)
            *m_Owner = nullptr;
    }

private:
    QGraphicsEllipseItem** m_Owner;
};

} // namespace

RecordingStatusItem::RecordingStatusItem(QObject* recording)
    : QObject(recording)
{
    // The base version on purpose: this class's own hide reads m_Dot, which is not set until the
    // end of the constructor.
    QGraphicsSimpleTextItem::hide();
    m_Font = font();
    m_Font.setPixelSize(int(m_DotSize * 3 * 0.5));
    setFont(m_Font);
    setBrush(QBrush(m_Color));
    m_Dot = makeDot(m_DotSize, false);
}

RecordingStatusItem::~RecordingStatusItem()
{
    delete m_Dot;
}

QGraphicsEllipseItem* RecordingStatusItem::makeDot(double diameter, bool visible)
{
    auto* dot = new Dot(diameter, &m_Dot);
    // rgb() drops the plate's transparency, so the outline is opaque.
    dot->setPen(QPen(QBrush(QColor(m_Plate.rgb())), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    dot->setBrush(QBrush(m_Color));
    dot->setVisible(visible);
    return dot;
}

void RecordingStatusItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    // The base rectangle covers the text alone; this class's own is wider by the dot and the
    // spacing, and the plate would stick out.
    const QRectF text = QGraphicsSimpleTextItem::boundingRect();
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_Plate);
    painter->drawRoundedRect(text, 3, 3);
    painter->restore();
    QGraphicsSimpleTextItem::paint(painter, option, widget);
}

int RecordingStatusItem::type() const
{
    return Quellmar::GraphicsType_Recording;
}

QRectF RecordingStatusItem::boundingRect() const
{
    const QRectF text = QGraphicsSimpleTextItem::boundingRect();
    const QRectF dot = m_Dot ? m_Dot->boundingRect() : QRectF();
    // A text of 40 x 18 with a dot of 11 x 11 gives 54 x 18. handleSceneChange uses this rectangle
    // to decide whether a change concerns the item.
    return QRectF(text.x(), text.y(), text.width() + dot.width() + m_Spacing, qMax(text.height(), dot.height()));
}

// QGraphicsItem's show and hide are not virtual, so a call through a base pointer reaches the text
// only and leaves the dot as it is.
void RecordingStatusItem::show()
{
    QGraphicsSimpleTextItem::show();
    if (m_Dot)
        m_Dot->show();
}

void RecordingStatusItem::hide()
{
    QGraphicsSimpleTextItem::hide();
    if (m_Dot)
        m_Dot->hide();
}

void RecordingStatusItem::setLogo(LogoItem* logo)
{
    if (!logo) {
        LOGE << "Company logo is null!";
        return;
    }
    connect(logo, &LogoItem::changed, this, &RecordingStatusItem::handleLogoChanged);
}

void RecordingStatusItem::updateRecProg(float rem, int fps)
{
    if (!m_Dot)
        return;
    const int s = int(rem);
    // Being hidden marks the start of a recording: the first progress call sets the time and the
    // blink count afresh and shows both items.
    if (!isVisible()) {
        m_Seconds = s;
        m_BlinkCountdown = fps / 3;
        updateTime();
        show();
        m_Dot->setVisible(true);
        return;
    }
    if (s != m_Seconds) {
        m_Seconds = s;
        updateTime();
    }
    // Counts calls, not time. At 30 fps the countdown starts at 10 and the dot toggles on every
    // tenth call; below 6 fps it toggles on every call.
    const int n = m_BlinkCountdown - 1;
    if (n > 0) {
        m_BlinkCountdown = n;
    } else {
        m_BlinkCountdown = fps / 3;
        m_Dot->setVisible(!m_Dot->isVisible());
    }
}

void RecordingStatusItem::recordingDone(const QString&)
{
    hide();
}

void RecordingStatusItem::updateTime()
{
    const int s = m_Seconds;
    // 3725 s reads "1:02:05", 125 s reads "2:05" and 45 s reads "45".
    if (s >= 3600)
        setText(QTime::fromMSecsSinceStartOfDay(s * 1000).toString(QStringLiteral("h:mm:ss")));
    else if (s >= 60)
        setText(QTime::fromMSecsSinceStartOfDay(s * 1000).toString(QStringLiteral("m:ss")));
    else
        setText(QString::number(s));
}

void RecordingStatusItem::handleLogoChanged(LogoItem* logo)
{
    if (!logo)
        return;
    m_LogoOnRight = logo->getAlignment() == 1 || logo->getAlignment() == 3;
    // Kept because updatePosition also runs on scene changes, when no logo is passed in.
    m_LogoRect = QRectF(logo->pos(), logo->boundingRect().size());
    updatePosition();
}

void RecordingStatusItem::updatePosition()
{
    QGraphicsScene* itemScene = scene();
    if (!m_Dot)
        return;
    QRectF area;
    if (ProbeFormatScene* formatScene = probeFormatScene(itemScene)) {
        area = formatScene->getActiveArea();
    } else {
        LOGW << "Scene is not a BaseScene!";
        if (!itemScene)
            return;
        area = sceneBoundingRect();
    }
    const QRectF dotRect = m_Dot->boundingRect();
    const qreal dw = dotRect.width();
    const qreal dh = dotRect.height();
    // For a logo of 40 x 20 at (100, 50) and a dot of 11 x 11, y is 54.5 and x is 143, or 86 with
    // the logo on the right.
    qreal y = m_LogoRect.y() + m_LogoRect.height() / 2 - dh / 2;
    qreal x = m_LogoOnRight ? m_LogoRect.x() - (dw + m_Spacing) : m_LogoRect.x() + m_LogoRect.width() + m_Spacing;
    if (y < area.top())
        y = area.top();
    else if (y + dh > area.bottom())
        y = area.bottom() - dh;

    const QList<QGraphicsItem*> near =
        itemScene->items(QRectF(x, y, dw, dh), Qt::IntersectsItemShape, Qt::DescendingOrder);
    for (QGraphicsItem* item : near) {
        // The item's own text and dot are left out, or they would push themselves along at each
        // run; the grid and hidden items do not count as obstacles.
        if (item == this || item == m_Dot || item->type() == Quellmar::GraphicsType_Grid || !item->isVisible())
            continue;
        x = m_LogoOnRight ? item->scenePos().x() - (dw + m_Spacing)
                          : item->scenePos().x() + item->boundingRect().width() + m_Spacing;
    }
    moveRounded(m_Dot, x, y);

    const QRectF text = QGraphicsSimpleTextItem::boundingRect();
    const qreal tx = m_LogoOnRight ? x - (m_Spacing + text.width()) : x + dw + m_Spacing;
    // Centres the text on the dot: a text 18 high beside a dot 11 high starts 3.5 above it.
    const qreal ty = y - (text.height() / 2 - dh / 2);
    moveRounded(this, tx, ty);
}

void RecordingStatusItem::handleSceneChange(const QList<QRectF>& region)
{
    // Changes elsewhere in the scene are ignored. A move made here raises the signal again, and
    // moveRounded ends that cycle once the place is stable.
    const QRectF own = mapRectToScene(boundingRect());
    for (const QRectF& rect : region) {
        if (rect.intersects(own)) {
            updatePosition();
            return;
        }
    }
}

QVariant RecordingStatusItem::itemChange(QGraphicsItem::GraphicsItemChange change, const QVariant& value)
{
    // Sent before the switch: scene() still returns the old scene, while value holds the new one,
    // or null on removal.
    if (change == QGraphicsItem::ItemSceneChange) {
        auto* next = value.value<QGraphicsScene*>();
        // The dot is no child of this item, so it has to be taken along to the new scene by hand.
        if (next && m_Dot)
            next->addItem(m_Dot);
        if (QGraphicsScene* now = scene())
            disconnect(now, &QGraphicsScene::changed, this, &RecordingStatusItem::handleSceneChange);
        if (next)
            connect(next, &QGraphicsScene::changed, this, &RecordingStatusItem::handleSceneChange);
    }
    return QGraphicsSimpleTextItem::itemChange(change, value);
}

void RecordingStatusItem::changeSize(int percentage)
{
    // 0 keeps the 10 px dot and 50 gives 15. m_DotSize and m_Font stay unchanged, so repeated
    // calls do not add up.
    const double d = (percentage / 100.0 + 1.0) * m_DotSize;
    // Visibility and scene must be read before the delete, which also sets m_Dot to null through
    // the dot's destructor. The new dot stands at (0, 0) until the next updatePosition.
    const bool visible = m_Dot && m_Dot->isVisible();
    QGraphicsScene* dotScene = m_Dot ? m_Dot->scene() : nullptr;
    delete m_Dot;
    m_Dot = makeDot(d, visible);
    if (dotScene)
        dotScene->addItem(m_Dot);
    QFont font = m_Font;
    font.setPixelSize(int(d * 3 * 0.5));
    setFont(font);
}
