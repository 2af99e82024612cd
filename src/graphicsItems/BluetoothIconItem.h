// The Bluetooth symbol over the image showing the paired tag reader (the
// wand): green while it is connected, red while not. It sits beside a
// reference icon (the key-lock icon) on the side facing into the image;
// the Bluetooth relay decides whether it is shown.
#pragma once

#include "graphicsItems/BaseGraphicsItemConnect.h"

#include <QBluetoothAddress>
#include <QGraphicsSvgItem>

class QGraphicsColorizeEffect;
class SettingsObject;

class BluetoothIconItem : public BaseGraphicsItemConnect<BluetoothIconItem, QGraphicsSvgItem> {
    Q_OBJECT

public:
    explicit BluetoothIconItem(QGraphicsObject* reference = nullptr);

    // Follows the reference's moves from now on; does not place at once.
    void setReferenceIcon(QGraphicsObject* reference);
    // Fallback position in scene pixels, used at the next placement without
    // reference or format; the icon does not move now.
    bool setPositionX(int x);
    bool setPositionY(int y);
    // Thousandths of the natural size (1000 natural, 0 nothing drawn).
    bool setScale(int perMille);

    QPointF fallbackPosition() const { return QPointF(m_PositionX, m_PositionY); }
    QColor color() const;

public slots:
    void handleWandConnected(const QString& name, const QBluetoothAddress& address);
    void handleWandDisconnected(const QString& name, const QBluetoothAddress& address);
    void handleBluetoothSettingChange(SettingsObject* sObj);

protected slots:
    void handleProbeFormatChanged(const ProbeFormat& format) override;

private slots:
    void updatePosition();

private:
    QGraphicsColorizeEffect* m_Effect; // owned as the item's effect
    QGraphicsObject* m_Reference; // not owned; must outlive the icon
    int m_PositionX = 0;
    int m_PositionY = 0;
    double m_Margin = 3.0;
    bool m_HasFormat = false;
    bool m_MirroredX = false;
    bool m_MirroredY = false;
};
