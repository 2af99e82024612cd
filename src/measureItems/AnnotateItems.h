// Arrows and text labels placed on a frozen image. Each follows the
// trackpad cursor (through its event filter on the scene) until a press
// fixes it: an arrow in two steps, its tip and then its direction; a label
// in one. Placed, they are edited like every drawn item.
#pragma once

#include "measureItems/SceneEditItem.h"

#include <QFont>
#include <QGraphicsObject>

class BaseAnnotateGraphics : public QGraphicsObject, public SceneEditItemBase<BaseAnnotateGraphics> {
    Q_OBJECT

public:
    explicit BaseAnnotateGraphics(QGraphicsItem* parent = nullptr);
    ~BaseAnnotateGraphics() override;

    void setColor(const QColor& color);
    QColor getColor() const { return m_Color; }
    // The configuration's colour for the highlight in a measurement scene,
    // the item's own colour elsewhere.
    QColor getHighlightColor() const;
    QColor getDrawingColor() const;
    bool isTracking() const { return m_Tracking; }
    void setTracking(bool tracking) { m_Tracking = tracking; }
    QPointF getCursorScenePos() const;

public slots:
    void handleHideItem();

signals:
    void notifyPlacedItem();

protected:
    void installTracking();
    void removeTracking();

private:
    QColor m_Color{Qt::white};
    bool m_Tracking = false;
};

class AnnotateArrow : public BaseAnnotateGraphics {
    Q_OBJECT

public:
    explicit AnnotateArrow(QGraphicsItem* parent = nullptr);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    void fixArrow();
    bool isAdjustingAngle() const { return m_TrackingPhase == 1; }
    void suspendAngleTracking();
    void resumeAngleTracking();
    void applyTextColor(const QColor& color) override { setColor(color); }
    void applyBackgroundColor(const QColor&) override { }
    void applyFontSize() override { }

public slots:
    void handleStartTracking();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int m_TrackingPhase = 0;
};

class AnnotateLabel : public BaseAnnotateGraphics {
    Q_OBJECT

public:
    explicit AnnotateLabel(QGraphicsItem* parent = nullptr);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    void fixLabel(const QPointF& pos);
    void setLabel(const QString& label);
    QString getLabel() const { return m_Label; }
    void setBackgroundColor(const QColor& color);
    QColor getBackgroundColor() const { return m_BackgroundColor; }
    QFont getFont() const { return m_Font; }
    void applyTextColor(const QColor& color) override { setColor(color); }
    void applyBackgroundColor(const QColor& color) override { setBackgroundColor(color); }
    void applyFontSize() override;

public slots:
    void handleStartTracking(const QString& label);
    void handlePlaceAtCurrentPosition();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString m_Label;
    QColor m_BackgroundColor{0, 0, 0, 180};
    QFont m_Font;
};
