// The depth grid over the image.
//
// Partial: the style, tick distance, brightness, clipping and bounding
// polygon switches the miscellaneous catalogue sets; drawing the grid over
// the probe's format comes with the overlay items.
#pragma once

#include <QColor>
#include <QGraphicsObject>

class GridItem : public QGraphicsObject {
    Q_OBJECT

public:
    enum GridType { TICKS = 0, CIRCLES = 1, FULL = 2, NONE = 3 };
    Q_ENUM(GridType)

    explicit GridItem(QGraphicsItem* parent = nullptr);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    bool setGridType(GridItem::GridType type);
    bool setMmPerTick(int millimetres);
    // 0 to 100; 50 keeps the grid's orange.
    bool setBrightness(int brightness);
    bool setClipGrid(int clip);
    bool showBoundingPoly(int show);

    GridType gridType() const { return m_Type; }
    int mmPerTick() const { return m_MmPerTick; }
    QColor penColor() const { return m_Color; }
    bool clipGrid() const { return m_Clip; }
    bool boundingPolyShown() const { return m_ShowPoly; }

private:
    GridType m_Type = TICKS;
    int m_MmPerTick = 10;
    QColor m_Color{255, 115, 45};
    bool m_Clip = false;
    bool m_ShowPoly = false;
};
