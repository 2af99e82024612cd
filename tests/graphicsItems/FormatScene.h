// A scene that keeps and re-signals probe formats the way the image area's
// scene does, without the probe behind it.
#pragma once

#include "graphicsItems/ProbeFormatScene.h"

#include <QGraphicsScene>

// Stands in for the image area's scene in item tests: a test pushes a format with sendFormat,
// which stores it and then signals it to the connected items. Items ask for the last format and
// active area, and have their rectangles moved inside that area. linearFormat builds matching
// input.
class FormatScene : public QGraphicsScene, public ProbeFormatScene {
    Q_OBJECT

public:
    FormatScene() { setSceneRect(0, 0, 1024, 768); }

    // The format and area are stored before the signal, so a handler that asks the scene back gets
    // the new ones.
    void sendFormat(const ProbeFormat& format)
    {
        m_Last = format;
        m_Known = true;
        m_Area = format.activeArea;
        emit formatChanged(format);
    }

    bool getLastProbeFormat(ProbeFormat& format) const override
    {
        // Before the first format the caller's variable is left untouched.
        if (m_Known)
            format = m_Last;
        return m_Known;
    }
    QRectF getActiveArea() const override { return m_Area; }
    void alignWithinActiveArea(QRectF& rect) override
    {
        // Right before left and bottom before top: a rectangle too large for the area ends at its
        // left or top edge.
        const QRectF& a = m_Area;
        if (rect.right() > a.right())
            rect.moveLeft(a.right() - rect.width());
        if (rect.left() < a.left())
            rect.moveLeft(a.left());
        if (rect.bottom() > a.bottom())
            rect.moveTop(a.bottom() - rect.height());
        if (rect.top() < a.top())
            rect.moveTop(a.top());
    }
    QMetaObject::Connection connectProbeFormat(QObject* context,
                                               std::function<void(const ProbeFormat&)> handler) override
    {
        return connect(this, &FormatScene::formatChanged, context, std::move(handler));
    }

signals:
    void formatChanged(const ProbeFormat& format);

private:
    ProbeFormat m_Last;
    bool m_Known = false;
    QRectF m_Area{0, 0, 1024, 768};
};

// A linear image at rect, first corner top left unless flipped.
inline ProbeFormat linearFormat(const QRectF& rect, bool flipX = false, bool flipY = false, double scaling = 290000)
{
    ProbeFormat f;
    f.boundingRect = rect;
    QPointF p0 = rect.topLeft();
    QPointF p1 = rect.topRight();
    QPointF p2 = rect.bottomRight();
    QPointF p3 = rect.bottomLeft();
    if (flipX) {
        std::swap(p0, p1);
        std::swap(p2, p3);
    }
    // Works on the corners as already swapped, so both flips put the first corner at the bottom
    // right.
    if (flipY) {
        std::swap(p0, p3);
        std::swap(p1, p2);
    }
    // The first corner is repeated to close the outline, which makes five points.
    f.boundingPoly = QPolygonF(QVector<QPointF>{p0, p1, p2, p3, p0});
    f.edgeStart = p0;
    f.edgeEnd = p1;
    f.flippedX = flipX;
    f.flippedY = flipY;
    f.scaling = scaling;
    f.activeArea = QRectF(0, 0, 1024, 768);
    return f;
}
