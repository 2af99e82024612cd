/*
 * Tints a Bluetooth symbol by the wand's connection and keeps it beside a reference icon. The
 * reference, the format's mirroring and the fallback coordinates are stored separately and meet in
 * updatePosition, which uses the fallback until both a reference and a format are there. The icon
 * starts red at scale 0, so nothing is seen until setScale gives it a size.
 */
#include "graphicsItems/BluetoothIconItem.h"

#include "core/Log.h"
#include "settings/SettingsObject.h"

#include <QGraphicsColorizeEffect>

BluetoothIconItem::BluetoothIconItem(QGraphicsObject* reference)
    : BaseGraphicsItemConnect<BluetoothIconItem, QGraphicsSvgItem>(QStringLiteral(":/icons/Bluetooth.svg"))
    , m_Effect(new QGraphicsColorizeEffect())
    , m_Reference(reference)
{
    // Lets the address travel as a signal argument through queued connections.
    qRegisterMetaType<QBluetoothAddress>();
    m_Effect->setStrength(1.0);
    m_Effect->setColor(Qt::red);
    setGraphicsEffect(m_Effect);
    setScale(0);
    setPos(m_PositionX, m_PositionY);
}

void BluetoothIconItem::setReferenceIcon(QGraphicsObject* reference)
{
    m_Reference = reference;
    if (!reference)
        return;
    // A move along both axes may place the icon twice; each run computes from the current state,
    // so the last one settles it.
    connect(reference, &QGraphicsObject::xChanged, this, &BluetoothIconItem::updatePosition);
    connect(reference, &QGraphicsObject::yChanged, this, &BluetoothIconItem::updatePosition);
}

bool BluetoothIconItem::setPositionX(int x)
{
    m_PositionX = x;
    return true;
}

bool BluetoothIconItem::setPositionY(int y)
{
    m_PositionY = y;
    return true;
}

bool BluetoothIconItem::setScale(int perMille)
{
    // The base call takes a plain factor, so 1500 becomes 1.5. The icon is not moved here; the new
    // size counts at the next placement.
    QGraphicsSvgItem::setScale(perMille / 1000.0);
    return true;
}

QColor BluetoothIconItem::color() const
{
    return m_Effect->color();
}

void BluetoothIconItem::handleWandConnected(const QString&, const QBluetoothAddress&)
{
    m_Effect->setColor(Qt::green);
    update();
}

void BluetoothIconItem::handleWandDisconnected(const QString&, const QBluetoothAddress&)
{
    m_Effect->setColor(Qt::red);
    update();
}

void BluetoothIconItem::handleBluetoothSettingChange(SettingsObject* sObj)
{
    if (!sObj)
        return;
    setVisible(sObj->get() != 0);
}

void BluetoothIconItem::handleProbeFormatChanged(const ProbeFormat& format)
{
    m_HasFormat = true;
    m_MirroredX = format.flippedX;
    m_MirroredY = format.flippedY;
    updatePosition();
}

void BluetoothIconItem::updatePosition()
{
    if (m_Reference && m_HasFormat) {
        const QSizeF own = sceneBoundingRect().size();
        const QRectF r = m_Reference->sceneBoundingRect();
        // With the reference from 100 to 120 and an icon 10 wide, x is 123, or 87 when mirrored.
        const qreal x = m_MirroredX ? r.left() - m_Margin - own.width() : r.left() + r.width() + m_Margin;
        const qreal y = r.top() + r.height() / 2 - own.height() / 2;
        setPos(x, y);
        return;
    }
    LOGW << "Position bluetooth icon with no reference or format: (" << m_PositionX << ", " << m_PositionY << ")";
    setPos(m_PositionX, m_PositionY);
}
