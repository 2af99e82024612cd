// The gain range bar: while a gain is adjusted, a thick bar just right of
// the image marks the depth range that gain acts on; it steps right past
// the battery icon when that stands at the image's edge.
#pragma once

#include "graphicsItems/BaseGraphicsItemConnect.h"

#include <QGraphicsObject>
#include <QMap>

class RangeIndicatorItem : public BaseGraphicsItemConnect<RangeIndicatorItem, QGraphicsObject> {
    Q_OBJECT

public:
    // The enumeration is named Gain: C++ cannot name a type and its first
    // enumerator alike.
    enum Gain { GAIN = 0, NEARGAIN, FARGAIN, TGC1, TGC2, TGC3, TGC4, TGC5, TGC6, TGC7, TGC8 };
    Q_ENUM(Gain)

    // Any value outside the enumeration shows no band.
    explicit RangeIndicatorItem(int gain, QGraphicsItem* parent = nullptr);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    int type() const override;

    void setHeight(int height);
    int getHeight() const { return m_Height; }
    int getGainType() const { return m_GainType; }
    // The drawn band, (y1, y2); empty when nothing is drawn.
    QLine band() const;

public slots:
    void setGainType(RangeIndicatorItem::Gain gain);
    // A null name hides the bar; an unknown one (case matters) is logged.
    void setGainType(QString gainStr);

protected slots:
    void handleProbeFormatChanged(const ProbeFormat& format) override;

private:
    int m_GainType;
    QMap<QString, RangeIndicatorItem::Gain> m_GainNames;
    // Steps the bar right past an icon standing at the image's edge.
    void placeClearOfIcons();

    int m_Height = 0;
    qreal m_ImageRight = 0;
    bool m_MirroredY = false;
};
