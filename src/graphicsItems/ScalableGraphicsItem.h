// A pixmap item that keeps its source (an image, an SVG file or a shape)
// and renders it afresh at every scale, so icons stay sharp whatever the
// icon-size settings say. Scales are absolute: each call starts again from
// the source at scale 1.
#pragma once

#include <QBrush>
#include <QGraphicsPixmapItem>
#include <QObject>
#include <QPen>
#include <QPolygonF>

class ScalableGraphicsItem : public QGraphicsPixmapItem {
    Q_GADGET

public:
    enum Type { Pixmap = 0, Svg = 1, PolyLine = 2, Polygon = 3, Ellipse = 4, EllipseFilled = 5, Stacked = 6 };
    Q_ENUM(Type)

    explicit ScalableGraphicsItem(const Type& type);
    explicit ScalableGraphicsItem(const QPixmap& pixmap);
    explicit ScalableGraphicsItem(const QString& fileName);
    ScalableGraphicsItem(QGraphicsItem* item, bool deleteItem);
    ScalableGraphicsItem(const QPolygonF& polygon, const QPen& pen);
    ScalableGraphicsItem(const QPolygonF& polygon, const QPen& pen, const QBrush& brush, Qt::FillRule rule);
    ScalableGraphicsItem(const QRectF& rect, const QPen& pen);
    // Shows nothing until the first scale.
    ScalableGraphicsItem(const QRectF& rect, const QPen& pen, const QBrush& brush);
    ~ScalableGraphicsItem() override = default;

    // Shows the source rendered at (sx, sy); the pen width is never scaled.
    virtual void scale(const qreal& sx, const qreal& sy);
    // 0 the source size, 50 one and a half times, -50 half.
    void changeSize(const int& percent);
    void setSize(const QSizeF& size, Qt::AspectRatioMode mode);
    QSizeF getSize() const;
    // SVG files only (any case of the suffix); others are ignored. Draws
    // nothing: the next scale draws the new file.
    void setFilename(const QString& fileName);

    Type getType() const { return m_Type; }
    QString getFilename() const { return m_Filename; }

    static QPixmap renderItem(QGraphicsItem* item, qreal sx, qreal sy);
    static QPixmap renderPoly(QPolygonF points, const QPen& pen, bool ellipse);
    static QPixmap renderPoly(QPolygonF points, const QPen& pen, const QBrush& brush, Qt::FillRule rule, bool ellipse);

private:
    Type m_Type = Pixmap;
    QPixmap m_Pixmap;
    QString m_Filename;
    QPolygonF m_Polygon;
    QPen m_Pen;
    QBrush m_Brush;
    Qt::FillRule m_FillRule = Qt::OddEvenFill;
};

// A stack of scalable items showing exactly one of them; the items are
// its children, so they move and die with it.
class StackedScalableGraphicsItem : public ScalableGraphicsItem {
public:
    enum ScalePolicy { ScaleAll = 0, ScaleCurrent = 1, ScaleNone = 2 };

    StackedScalableGraphicsItem();
    explicit StackedScalableGraphicsItem(const QList<ScalableGraphicsItem*>& items);

    void addItem(ScalableGraphicsItem* item);
    int getItemCount() const { return m_Items.size(); }
    ScalableGraphicsItem* getItem(const int& index) const;
    ScalableGraphicsItem* getCurrentItem() const;
    int getCurrentIndex() const { return m_CurrentIndex; }
    void setCurrentItemIndex(const int& index);
    void setCurrentItem(ScalableGraphicsItem* item);
    void setScalePolicy(const ScalePolicy& policy) { m_ScalePolicy = policy; }
    ScalePolicy getScalePolicy() const { return m_ScalePolicy; }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    void scale(const qreal& sx, const qreal& sy) override;

private:
    QList<ScalableGraphicsItem*> m_Items;
    int m_CurrentIndex = -1;
    ScalePolicy m_ScalePolicy = ScaleNone;
};

// A simple text item with an optional rounded background.
class GraphicsTextItem : public QGraphicsSimpleTextItem {
public:
    explicit GraphicsTextItem(QGraphicsItem* parent = nullptr);
    GraphicsTextItem(const QString& text, QGraphicsItem* parent = nullptr);

    // Takes effect at the next repaint.
    void setBackgroundColor(const QColor& color) { m_BackgroundColor = color; }
    QColor getBackgroundColor() const { return m_BackgroundColor; }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QColor m_BackgroundColor;
};
