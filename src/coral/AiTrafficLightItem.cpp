/*
 * Draws the rows of the AI overlays: a label with a coloured disc or value text beside it, and a
 * progress bar. In the traffic light a new number goes through updatePercentage(), which turns it
 * into a state of 0, 1 or 2, recolours whichever indicator exists and may show or hide the whole
 * row. Changing a colour threshold or the display mode runs the held value through that method
 * again, so colour and state stay in step. The bar works out its colour and fill width from its
 * held progress at paint time.
 */
#include "coral/AiTrafficLightItem.h"

#include "core/Log.h"
#include "core/Quellmar.h"

#include <QBrush>
#include <QFont>
#include <QGraphicsEllipseItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QPainter>
#include <QPen>

namespace {

const QColor c_Red(255, 0, 0);
const QColor c_Orange(255, 165, 0);
const QColor c_Green(0, 255, 0);

// State 1 is orange and 2 is green; any other number, 0 included, falls back to red.
QColor stateColor(int state)
{
    return state == 1 ? c_Orange : (state == 2 ? c_Green : c_Red);
}

QPen solidPen(const QColor& color, double width)
{
    return QPen(QBrush(color), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

} // namespace

AiTrafficLightItem::AiTrafficLightItem(const QString& label, const double& size, const int& orangeThreshold,
                                       const int& greenThreshold, const QString& unit)
    : m_Label(label)
    , m_Unit(unit)
    , m_Size(size)
    , m_OrangeThreshold(orangeThreshold)
    , m_GreenThreshold(greenThreshold)
{
    m_LabelItem = new QGraphicsSimpleTextItem();
    QFont font = m_LabelItem->font();
    // The text is one and a half times the disc size in pixels: a size of 20 gives a font of 30.
    font.setPixelSize(int(size * 3 * 0.5));
    m_LabelItem->setFont(font);
    m_LabelItem->setBrush(c_Orange);
    m_LabelItem->setText(label);
    addToGroup(m_LabelItem);
    makeDisc();
    updatePosition();
}

AiTrafficLightItem::AiTrafficLightItem(const AiTrafficLightItemArgs& args)
    : AiTrafficLightItem(args.label, args.size, args.orangeThreshold, args.greenThreshold, args.unit)
{
}

int AiTrafficLightItem::type() const
{
    return Quellmar::GraphicsType_AiTrafficLight;
}

void AiTrafficLightItem::makeDisc()
{
    m_Disc = new QGraphicsEllipseItem(0, 0, m_Size, m_Size);
    m_Disc->setPen(solidPen(c_Red, 1.0));
    m_Disc->setBrush(c_Red);
    addToGroup(m_Disc);
}

// Changes the shown text but not m_Label, which the threshold log lines go on using. The indicator
// is not moved, so a text of another width needs updatePosition() afterwards.
void AiTrafficLightItem::changeLabelText(const QString& text)
{
    m_LabelItem->setText(text);
}

QString AiTrafficLightItem::labelText() const
{
    return m_LabelItem->text();
}

QString AiTrafficLightItem::valueText() const
{
    return m_ValueItem ? m_ValueItem->text() : QString();
}

// Also true while the whole row is hidden, since Qt reports a child of an invisible item as
// invisible. False in value mode, where there is no disc.
bool AiTrafficLightItem::isDiscHidden() const
{
    return m_Disc && !m_Disc->isVisible();
}

QColor AiTrafficLightItem::getColor() const
{
    return stateColor(m_State);
}

void AiTrafficLightItem::updatePercentage(const int& value)
{
    m_Value = value;
    if (m_ValueItem)
        m_ValueItem->setText(QStringLiteral("%1%2").arg(value).arg(m_Unit));
    // Both comparisons are strict. With thresholds 50 and 80, a value of 50 is still red, 51 to 80
    // are orange and 81 is green. Green is tested first, so it wins when both are passed.
    m_State = m_GreenThreshold < value ? 2 : (m_OrangeThreshold < value ? 1 : 0);
    const QColor color = getColor();
    if (m_Disc) {
        m_Disc->setPen(solidPen(color, 1.0));
        m_Disc->setBrush(color);
    } else if (m_ValueItem) {
        m_ValueItem->setBrush(color);
    }
    if (m_ThresholdVisibility && !m_ValueMode) {
        // Two thresholds give hysteresis, so a value hovering near one limit does not make the row
        // flicker. Visible at 60 and hidden at 40: the row appears at 60, stays at 45 and goes at
        // 39. In value mode the visibility is left alone.
        if (!isVisible() && m_VisibleThreshold >= 0 && value >= m_VisibleThreshold) {
            setVisible(true);
            m_HiddenByThreshold = false;
        } else if (isVisible() && value < m_HiddenThreshold) {
            setVisible(false);
            m_HiddenByThreshold = true;
        }
    }
    update();
}

void AiTrafficLightItem::reset()
{
    updatePercentage(0);
    if (m_ThresholdVisibility && !m_ValueMode) {
        // Hidden outright, because with no hidden threshold set (-1) the value 0 passed above
        // would not hide the row.
        setVisible(false);
        m_HiddenByThreshold = true;
    }
}

void AiTrafficLightItem::setVisibleThreshold(const int& threshold)
{
    m_ThresholdVisibility = true;
    // A negative argument takes the green threshold as it is now; a later setGreenThreshold() does
    // not move the visible threshold along.
    m_VisibleThreshold = threshold < 0 ? m_GreenThreshold : threshold;
    if (m_Value < m_VisibleThreshold) {
        setVisible(false);
        m_HiddenByThreshold = true;
    }
}

void AiTrafficLightItem::setHiddenThreshold(const int& threshold)
{
    m_HiddenThreshold = threshold;
    m_ThresholdVisibility = true;
}

void AiTrafficLightItem::setTrafficLightHidden(const bool& hidden)
{
    m_DiscHidden = hidden;
    if (m_Disc)
        m_Disc->setVisible(!hidden);
}

void AiTrafficLightItem::setShowValue(const bool& show)
{
    if (show) {
        if (m_ValueItem)
            return;
        // removeFromGroup() hands the disc to the group's parent but leaves it in the scene, so it
        // must also leave the scene before it is deleted.
        removeFromGroup(m_Disc);
        if (m_Disc->scene())
            m_Disc->scene()->removeItem(m_Disc);
        delete m_Disc;
        // Cleared so that updatePercentage() below colours the text and not the deleted disc.
        m_Disc = nullptr;
        m_ValueMode = true;
        m_ValueItem = new QGraphicsSimpleTextItem();
        m_ValueItem->setFont(m_LabelItem->font());
        m_ValueItem->setBrush(c_Orange);
        m_ValueItem->setText(QStringLiteral("%1%2").arg(m_Value).arg(m_Unit));
        addToGroup(m_ValueItem);
        // addToGroup() keeps an item's scene position, so the new text has to be placed in the
        // row's own coordinates after it has joined the group.
        updatePosition();
        updatePercentage(m_Value);
        if (m_ThresholdVisibility)
            setVisible(true);
        return;
    }
    if (m_Disc)
        return;
    removeFromGroup(m_ValueItem);
    if (m_ValueItem->scene())
        m_ValueItem->scene()->removeItem(m_ValueItem);
    delete m_ValueItem;
    m_ValueItem = nullptr;
    m_ValueMode = false;
    makeDisc();
    updatePosition();
    updatePercentage(m_Value);
    // makeDisc() gives a visible disc, so a hide requested earlier, even during value mode, is
    // applied again here.
    if (m_DiscHidden)
        m_Disc->setVisible(false);
    // Value mode forces the row visible but keeps this flag, so a row that a threshold had hidden
    // before goes back to being hidden.
    if (m_HiddenByThreshold)
        setVisible(false);
}

void AiTrafficLightItem::setGreenThreshold(const int& threshold)
{
    LOGD << "Set Green threshold for " << m_Label << " to " << threshold;
    m_GreenThreshold = threshold;
    updatePercentage(m_Value);
}

void AiTrafficLightItem::setOrangeThreshold(const int& threshold)
{
    LOGD << "Set Orange threshold for " << m_Label << " to " << threshold;
    m_OrangeThreshold = threshold;
    updatePercentage(m_Value);
}

void AiTrafficLightItem::updatePosition()
{
    m_LabelItem->setPos(0, 0);
    const QRectF label = m_LabelItem->mapRectToParent(m_LabelItem->boundingRect());
    double x = label.width() + 10;
    if (m_Disc) {
        const double h = m_Disc->mapRectToParent(m_Disc->boundingRect()).height();
        // Centres the disc on the label's height. A size 20 disc with its 1 wide pen is 21 high,
        // so beside a label 30 high it sits at y = 4.5.
        m_Disc->setPos(x, label.height() / 2 - h / 2);
        x += 10;
    }
    if (m_ValueItem)
        m_ValueItem->setPos(label.width() + 10, 0);
}

AiProgressBarItem::AiProgressBarItem(int minimum, int maximum, int width, int height, int orangeThreshold,
                                     int greenThreshold, QGraphicsItem* parent)
    : QGraphicsObject(parent)
    , m_Minimum(minimum)
    , m_Maximum(maximum)
    , m_Height(height)
    , m_Width(width)
    , m_OrangeThreshold(orangeThreshold)
    , m_GreenThreshold(greenThreshold)
    , m_Progress(minimum)
{
}

int AiProgressBarItem::type() const
{
    return Quellmar::GraphicsType_AiProgressBar;
}

QRectF AiProgressBarItem::boundingRect() const
{
    return QRectF(0, 0, m_Width, m_Height);
}

void AiProgressBarItem::setProgress(int progress)
{
    // A value outside the range is dropped, not clamped: the bar keeps its previous progress.
    if (progress >= m_Minimum && progress <= m_Maximum)
        m_Progress = progress;
    update();
}

void AiProgressBarItem::reset()
{
    setProgress(m_Minimum);
    m_CurrentColor = m_DefaultColor;
}

void AiProgressBarItem::updateColor(const QColor& color)
{
    m_CurrentColor = color.isValid() ? color : m_DefaultColor;
    update();
}

// A valid current colour overrides the thresholds. Otherwise they are compared strictly, as for
// the traffic light, so progress equal to a threshold still has the lower colour.
QColor AiProgressBarItem::fillColor() const
{
    if (m_CurrentColor.isValid())
        return m_CurrentColor;
    if (m_Progress > m_GreenThreshold)
        return c_Green;
    if (m_Progress > m_OrangeThreshold)
        return c_Orange;
    return c_Red;
}

double AiProgressBarItem::fillWidth() const
{
    // The 4 leaves a margin of 2 on each side, matching the fill's start at (2, 2) in paint(). For
    // a range of 0 to 100 and a width of 104, progress 50 fills 50 units.
    return double(m_Progress - m_Minimum) / double(m_Maximum - m_Minimum) * double(m_Width - 4);
}

void AiProgressBarItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(solidPen(c_Orange, 2.0));
    painter->drawRoundedRect(QRectF(0, 0, m_Width, m_Height), 4, 4, Qt::AbsoluteSize);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fillColor());
    painter->drawRoundedRect(QRectF(2, 2, fillWidth(), m_Height - 4), 4, 4, Qt::AbsoluteSize);
}
