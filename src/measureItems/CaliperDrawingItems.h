// The measurements drawn on a frozen image: each is a group of shapes shown
// in one colour (through a colourise effect over black shapes) plus a text
// label that lives beside the shapes and can be placed anywhere.
//
// Items are never given a position when built, so their shape coordinates
// are scene coordinates until moved; the label has no parent item.
// Lengths in centimetres are scene lengths times the item's scaling.
#pragma once

#include "measureItems/CaliperDrawingConfig.h"
#include "measureItems/SceneEditItem.h"

#include <QGraphicsItemGroup>
#include <QGraphicsLineItem>
#include <QGraphicsTextItem>
#include <QPen>
#include <QVector>

class CaliperDrawingItem;
class QGraphicsColorizeEffect;

class CaliperDrawingLabelItem : public QGraphicsTextItem, public SceneEditItemBase<CaliperDrawingLabelItem> {
public:
    CaliperDrawingLabelItem(const QPointF& pos, const QColor& textColor, const QFont& font, CaliperDrawingItem* parent);

    CaliperDrawingItem* getParentItem() const { return m_ParentItem; }
    void setBackgroundColor(const QColor& color);
    QColor getBackgroundColor() const { return m_BackgroundColor; }
    // The text takes its owner's resting colour.
    void setDrawingDone();

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    void setEditHighlight(SceneEditItem::EditHighlight highlight) override;
    void applyTextColor(const QColor& color) override;
    void applyBackgroundColor(const QColor& color) override;
    bool isWholeItem() const override { return false; }
    SceneEditItem* getParentEditItem() override;
    void applyFontSize() override;

private:
    CaliperDrawingItem* m_ParentItem; // the owner; not owned
    QColor m_BackgroundColor{Qt::black};
};

class CaliperDrawingItem : public QGraphicsItemGroup, public SceneEditItem {
public:
    CaliperDrawingItem(QPointF labelPos, double scaling, CaliperDrawingConfig* config);
    ~CaliperDrawingItem() override;

    CaliperDrawingLabelItem* getLabel() const { return m_Label; }
    // The label scene edit mode may move on its own; null for a result.
    virtual CaliperDrawingLabelItem* getMovableLabel() const { return m_Label; }
    virtual void setPen(QPen pen) { m_Pen = pen; }
    QPen getPen() const { return m_Pen; }
    QGraphicsItem* addItem(QGraphicsItem* shape);
    double getScaling() const { return m_Scaling; }
    CaliperDrawingConfig* getConfig() const { return m_Config; }
    void setText(const QString& text);
    QString getLabelText() const;

    QPointF getLabelPos() const;
    void moveLabelTo(QPointF pos);
    void moveLabel(const QPointF& offset);
    void moveLabel(double dx, double dy);
    void moveTo(QPointF pos);
    QPointF getCenter() const;

    // A colour mode of the configuration; NoColorMode changes nothing.
    void setColor(CaliperDrawingConfig::ColorMode mode);
    QColor getColor(bool hover, bool selected) const;
    QColor shownColor() const;
    void applyModeColor(bool hover, bool selected);
    // The shapes are complete: they rest in the Normal colour.
    void setDrawingDone();
    // The label is placed: its text takes the resting colour.
    void setLabelDrawingDone();

    void setEditHighlight(SceneEditItem::EditHighlight highlight) override;
    SceneEditItem::EditHighlight getEditHighlight() const { return m_EditHighlight; }
    void increaseFontSize() override;
    void decreaseFontSize() override;
    void moveItemBy(const QPointF& offset) override;
    void applyTextColor(const QColor& color) override;
    void applyBackgroundColor(const QColor& color) override;
    QPointF getSceneCenter() const override;

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    QVariant itemChange(QGraphicsItem::GraphicsItemChange change, const QVariant& value) override;

private:
    // Shifts the label back inside the scene's area (the image) where its
    // text would run past an edge and be cut.
    void keepLabelInside();

    SceneEditItem::EditHighlight m_EditHighlight = NONE;
    QGraphicsItemGroup* m_ShapeGroup;
    double m_Scaling;
    CaliperDrawingLabelItem* m_Label; // owned
    QPen m_Pen;
    QGraphicsColorizeEffect* m_ColorizeEffect; // owned by the shape group
    CaliperDrawingConfig* m_Config; // not owned
    QColor m_Color;
};

// A straight line with a perpendicular tick at each end and its length.
class CaliperDrawingDistanceMeasureItem : public CaliperDrawingItem {
public:
    // The measured line; hit tests use an 18-pixel band around it.
    class WideHitLineItem : public QGraphicsLineItem {
    public:
        using QGraphicsLineItem::QGraphicsLineItem;
        QPainterPath shape() const override;
    };

    CaliperDrawingDistanceMeasureItem(QPointF start, double scaling, CaliperDrawingConfig* config);

    virtual void drawLineTo(QPointF end);
    // "1.23 cm" or "12.34 mm".
    virtual QString getText(double lengthCm);
    double getLengthCm() const;
    QLineF line() const;
    QLineF startTick() const;
    QLineF endTick() const;
    void setPen(QPen pen) override;

private:
    double m_TickLength = 8.0;
    WideHitLineItem* m_Line;
    QGraphicsLineItem* m_StartTick;
    QGraphicsLineItem* m_EndTick;
    CaliperDrawingConfig::CaliperDistanceUnits m_Units;
};

// A distance whose label adds the active gestation table's value for it,
// with the table's units, species and name.
class CaliperDrawingDistanceTableItem : public CaliperDrawingDistanceMeasureItem {
public:
    CaliperDrawingDistanceTableItem(QPointF start, double scaling, CaliperDrawingConfig* config);
    QString getText(double lengthCm) override;

private:
    CaliperDrawingConfig* m_TableConfig; // not owned
};

// An outline traced vertex by vertex, one per pointer move, and its area.
class CaliperDrawingAreaMeasureItem : public CaliperDrawingItem {
public:
    CaliperDrawingAreaMeasureItem(QPointF const& start, double scaling, CaliperDrawingConfig* config);
    ~CaliperDrawingAreaMeasureItem() override;

    // Constant time whatever the outline's length: the trace appends one
    // point. The area is worked out once, when the outline is closed.
    void addVertex(QPointF const& p);
    void closePolygon();
    // What the closed outline encloses, each lobe of a crossing trace
    // counted once (measureItems/EnclosedArea.h); 0 until closed.
    double getAreaCm2() const;
    QString getAreaText(double areaCm2) const;
    QPointF startPoint() const { return m_Vertices.first(); }
    int vertexCount() const { return m_Vertices.size(); }
    void setPen(QPen pen) override;

private:
    class TraceItem;

    TraceItem* m_PathItem;
    QVector<QPointF> m_Vertices;
    double m_EnclosedArea = 0; // square scene units, set on closing
    CaliperDrawingConfig::CaliperDistanceUnits m_Units;
};

// A calculation's result: its label only, always moved with the item.
class CaliperDrawingCalcsResultItem : public CaliperDrawingItem {
public:
    CaliperDrawingCalcsResultItem(QPointF const& pos, double scaling, CaliperDrawingConfig* config,
                                  QString const& text);
    CaliperDrawingLabelItem* getMovableLabel() const override { return nullptr; }
};
