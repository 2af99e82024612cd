// The key-lock icon, shown while the keypad is locked: beside a reference
// icon (the battery's) on the side facing into the image, or below/above it
// when that would leave the active area.
#pragma once

#include "graphicsItems/BaseGraphicsItemConnect.h"

#include <QGraphicsSvgItem>

class KeyLockIconItem : public BaseGraphicsItemConnect<KeyLockIconItem, QGraphicsSvgItem> {
    Q_OBJECT

public:
    explicit KeyLockIconItem(QGraphicsObject* reference);

    // Item scale percent x 0.05 / 100 (100 gives 0.05), then re-places.
    void changeSize(int percent);

protected slots:
    void handleProbeFormatChanged(const ProbeFormat& format) override;

private slots:
    void updatePosition();

private:
    QGraphicsObject* m_Reference; // not owned; must outlive the icon
    double m_Margin = 3.0;
    ProbeFormat m_Format;
    bool m_HasFormat = false;
};
