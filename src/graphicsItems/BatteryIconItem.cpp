/*
 * Draws a battery whose fill, tint, picture and visibility follow a Battery, and places it at the
 * format's edgeEnd corner. The constructor copies the battery's present state before connecting,
 * so the signals only have to bring later changes. The level is kept for paint, which sizes the
 * fill from it, while the tint lies in a colorize effect over the finished picture. The last
 * format is kept too, so that a size change can repeat the placement.
 */
#include "graphicsItems/BatteryIconItem.h"

#include "core/Log.h"
#include "core/Quellmar.h"
#include "monitoring/Battery.h"

#include <QGraphicsColorizeEffect>
#include <QPainter>
#include <QSvgRenderer>
#include <QtMath>

BatteryIconItem::BatteryIconItem(Battery* battery)
    : BaseGraphicsItemConnect<BatteryIconItem, QGraphicsSvgItem>(QStringLiteral(":/icons/battery.svg"))
    , m_Battery(battery)
    , m_ColorSteps{{15, QColor(255, 165, 0)}, {50, QColor(Qt::yellow)}, {100, QColor(Qt::green)}}
    , m_Colorize(new QGraphicsColorizeEffect())
{
    setCacheMode(QGraphicsItem::DeviceCoordinateCache);
    m_Colorize->setStrength(1.0);
    m_Colorize->setColor(Qt::black);
    // The item takes ownership of the effect, so m_Colorize is not deleted here and must not be
    // used once another effect is set.
    setGraphicsEffect(m_Colorize);
    m_Charging = m_Battery && m_Battery->isCharging();
    renderer()->load(m_Charging ? m_ChargingIconFile : m_IconFile);
    // Without a battery the level is -1, which paint shows as an outline with no fill.
    m_Capacity = m_Battery ? m_Battery->getCapacity() : -1;
    m_Colorize->setColor(stepColor(m_Capacity));
    setScale(1.5);
    if (!m_Battery || !m_Battery->isPresent())
        hide();
    if (!m_Battery)
        return;
    connect(m_Battery, &Battery::capacityChanged, this, &BatteryIconItem::updateCapacity);
    connect(m_Battery, &Battery::batteryPresentChanged, this, &BatteryIconItem::updatePresent);
    connect(m_Battery, &Battery::chargingStateChanged, this, &BatteryIconItem::updateCharging);
    connect(m_Battery, &Battery::acStatusChanged, this, &BatteryIconItem::updateAcPluggedIn);
    connect(m_Battery, &Battery::timeToFullChanged, this, &BatteryIconItem::updateTimeToFull);
    connect(m_Battery, &Battery::timeToEmptyChanged, this, &BatteryIconItem::updateTimeToEmpty);
    connect(m_Battery, &Battery::batLowChanged, this, &BatteryIconItem::updateBatLow);
}

int BatteryIconItem::type() const
{
    return Quellmar::GraphicsType_Battery;
}

QColor BatteryIconItem::tint() const
{
    return m_Colorize->color();
}

// The first step above the capacity wins, so the bounds are exclusive and the list must stay in
// ascending order: 14 is orange, 15 yellow, 50 green. At 100 or more no step matches and the last
// colour is used.
QColor BatteryIconItem::stepColor(int capacity) const
{
    for (const QPair<int, QColor>& step : m_ColorSteps)
        if (step.first > capacity)
            return step.second;
    return m_ColorSteps.last().second;
}

void BatteryIconItem::updateCapacity(int capacity)
{
    m_Capacity = capacity;
    m_Colorize->setColor(stepColor(capacity));
    update();
}

void BatteryIconItem::updatePresent(bool present)
{
    setVisible(present);
}

void BatteryIconItem::updateCharging(bool charging)
{
    m_Charging = charging;
    renderer()->load(charging ? m_ChargingIconFile : m_IconFile);
    update();
}

void BatteryIconItem::updateAcPluggedIn(bool) { }

void BatteryIconItem::updateTimeToFull(int) { }

void BatteryIconItem::updateTimeToEmpty(int) { }

void BatteryIconItem::updateBatLow(bool) { }

void BatteryIconItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    QSvgRenderer* svg = renderer();
    if (!svg->isValid())
        return;
    // The partial fill needs both elements by name; a picture lacking either is drawn whole by the
    // base class.
    if (svg->elementExists(QStringLiteral("bat")) && svg->elementExists(QStringLiteral("cap"))) {
        svg->render(painter, QStringLiteral("bat"), svg->boundsOnElement(QStringLiteral("bat")));
        const QRectF r = svg->boundsOnElement(QStringLiteral("cap"));
        // The left edge stays fixed and only the width shrinks: at 40 % a 50 wide fill is drawn 20
        // wide. A level of 0 or -1 draws none.
        const double w = m_Capacity * r.width() / 100;
        if (w > 0)
            svg->render(painter, QStringLiteral("cap"), QRectF(r.x(), r.y(), w, r.height()));
        return;
    }
    QGraphicsSvgItem::paint(painter, option, widget);
}

void BatteryIconItem::handleProbeFormatChanged(const ProbeFormat& format)
{
    m_Format = format;
    m_FormatKnown = true;
    // The scene rectangle includes the item's scale, so the placement uses the size as shown.
    const QRectF own = sceneBoundingRect();
    const qreal w = own.width();
    const qreal h = own.height();
    // On a sector image the side edge slants: step out by its slope over the
    // icon's height so the icon stays clear of it.
    const qreal u = format.sectorAngle > 0 ? h * qTan(format.sectorAngle * 0.5) : 0;
    // The icon stands outside the edge, on its right, or on its left when flipped. With the edge
    // at 800, w 40 and u 10, x is 810, or 750 so that the right side ends at 790.
    const qreal x = format.flippedX ? format.edgeEnd.x() - (w + u) : format.edgeEnd.x() + u;
    const qreal y = format.flippedY ? format.edgeEnd.y() - h : format.edgeEnd.y();
    QRectF rect(x, y, w, h);
    if (ProbeFormatScene* scene = probeFormatScene(this->scene()))
        scene->alignWithinActiveArea(rect);
    else
        LOGW << "Not in BaseScene!";
    setPos(rect.topLeft());
    // Two flips packed into one number: 1 for none, 0 for X, 3 for Y, 2 for both.
    m_Alignment = 1 - (format.flippedX ? 1 : 0) + 2 * (format.flippedY ? 1 : 0);
    emit changed(this);
}

void BatteryIconItem::changeSize(int percentage)
{
    setScale(percentage / 100.0 + 1.0);
    // Growing happens from the item's origin, so the corner has to be worked out again; before the
    // first format m_Format holds nothing to place by.
    if (m_FormatKnown)
        handleProbeFormatChanged(m_Format);
}

void BatteryIconItem::setPosToLogo(QGraphicsItem* item, bool, bool yInv)
{
    if (!item)
        return;
    const QRectF r = item->sceneBoundingRect();
    // With the item at y 100 and 20 high, the icon goes to 123, or to 67 above it if the icon is
    // 30 high. The next format or changeSize moves it back to the image corner.
    const qreal y = yInv ? r.y() - 3 - sceneBoundingRect().height() : r.y() + r.height() + 3;
    setPos(r.x(), y);
}
