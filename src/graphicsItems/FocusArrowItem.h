// The transmit-focus arrow at the left edge of the image: it travels along
// the image's left edge (the focus line, worked out from each format) and
// stands at the focus's fraction of it; hidden while the focus is 0.
#pragma once

#include "graphicsItems/BaseGraphicsItemConnect.h"

#include <QGraphicsSvgItem>
#include <QLineF>

class Probe;
class QGraphicsColorizeEffect;

class FocusArrowItem : public BaseGraphicsItemConnect<FocusArrowItem, QGraphicsSvgItem> {
    Q_OBJECT

public:
    // probe: the owner (Probe::getFocusIndicator), which becomes the arrow's
    // QObject parent and whose txFocusChanged moves it; null for none. The
    // arrow is hidden until it has a focus.
    explicit FocusArrowItem(Probe* probe);

    Probe* getProbe() const { return m_Probe; }
    int type() const override;
    QLineF focusLine() const { return m_FocusLine; }
    double txFocus() const { return m_TxFocus; }

    virtual void setColor(QColor color);
    // 0 at the line's start, 1 at its end; 0 or less hides the arrow.
    virtual void setTxFocus(double focus);
    virtual void updatePos();
    virtual void setFocusLine(QPolygonF boundingPoly, qreal sectorAngle, qreal nearRadius, qreal farRadius,
                              QPointF sectorOrigin);

protected slots:
    void handleProbeFormatChanged(const ProbeFormat& format) override;

private:
    Probe* m_Probe;
    double m_TxFocus = 0;
    QLineF m_FocusLine;
    QGraphicsColorizeEffect* m_ColorizeEffect;
};
