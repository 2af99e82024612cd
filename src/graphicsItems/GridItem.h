// The depth grid over the image: ticks along the left and top edges,
// concentric circles or a full square grid, a whole number of millimetres
// apart. It covers the active image area of the current probe format and
// is shown only while the format has a positive scaling.
#pragma once

#include "graphicsItems/BaseGraphicsItemConnect.h"

#include <QGraphicsObject>
#include <QPen>
#include <QPolygonF>

class GridItem : public BaseGraphicsItemConnect<GridItem, QGraphicsObject> {
    Q_OBJECT

public:
    enum GridType { TICKS = 0, CIRCLES = 1, FULL = 2, NONE = 3 };
    Q_ENUM(GridType)

    // scaling in nanometres per pixel; -1 starts the grid hidden.
    GridItem(int scaling, const QRectF& activeArea, QGraphicsItem* parent = nullptr);
    // As before any probe is attached: no scaling, the whole screen.
    explicit GridItem(QGraphicsItem* parent = nullptr);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    int type() const override;

    void setColor(const QColor& color);
    static GridType toGridType(const QString& name, bool* ok = nullptr);

    // The spacing in pixels, single precision; not positive when the grid
    // cannot be drawn.
    float spacing() const;
    GridType gridType() const { return m_GridType; }
    int mmPerTick() const { return m_MmPerTick; }
    QColor penColor() const { return m_Pen.color(); }
    bool clipGrid() const { return m_ClipGrid; }
    bool boundingPolyShown() const { return m_ShowBoundingPoly; }

public slots:
    bool setGridType(GridItem::GridType type);
    bool setMmPerTick(int mmPerTick);
    // 0 to 100; 50 keeps the grid's orange.
    bool setBrightness(int brightness);
    bool setClipGrid(int enable);
    bool showBoundingPoly(int enable);

protected slots:
    void handleProbeFormatChanged(const ProbeFormat& format) override;

private:
    void drawTicks(QPainter* painter, float spacing);
    void drawCircles(QPainter* painter, float spacing);
    void drawFull(QPainter* painter, float spacing);
    void setSectorClip(QPainter* painter);
    void drawBoundingPoly(QPainter* painter);

    int m_Scaling;
    int m_MmPerTick = 10;
    GridType m_GridType = TICKS;
    bool m_ClipGrid = true;
    QSizeF m_Size;
    QPen m_Pen;
    bool m_ShowBoundingPoly = false;
    QPolygonF m_BoundingPoly;
    QPointF m_SectorOrigin;
    double m_SectorAngle = 0;
    double m_NearRadius = 0;
    double m_FarRadius = 0;
    bool m_MirroredX = false;
    bool m_MirroredY = false;
};
