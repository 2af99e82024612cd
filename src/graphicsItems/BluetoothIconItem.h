// The Bluetooth status icon over the image.
//
// Partial: the fallback position and the scale the Bluetooth catalogue
// sets, and the placement beside a reference icon; the icon's pictures and
// its link state come with the Bluetooth relay.
#pragma once

#include <QGraphicsObject>
#include <QPointF>
#include <QPointer>

class BluetoothIconItem : public QGraphicsObject {
    Q_OBJECT

public:
    // Pixels between the icon and its reference icon.
    static const int c_ReferenceGap = 3;

    explicit BluetoothIconItem(QGraphicsItem* parent = nullptr);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // Fallback position in scene pixels; the icon does not move now.
    bool setPositionX(int x);
    bool setPositionY(int y);
    // Thousandths of the natural size, at once (1000 natural, 0 hidden).
    bool setScale(int thousandths);

    void setReference(QGraphicsItem* reference) { m_Reference = reference; }
    // A probe format was seen; `left` puts the icon left of its reference.
    void setFormatSide(bool left);
    // Places the icon: beside the reference once it has one and a format,
    // else at the fallback position.
    void place();

    QPointF fallbackPosition() const { return m_Fallback; }

private:
    QPointF m_Fallback;
    QGraphicsItem* m_Reference = nullptr; // not owned
    bool m_FormatSeen = false;
    bool m_Left = false;
};
