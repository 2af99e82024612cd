// The patient-tag label on the image.
//
// Partial: the size, distance and visibility the miscellaneous catalogue
// sets; the label's text follows "BluetoothTag" once the overlay items are
// built.
#pragma once

#include <QFont>
#include <QGraphicsObject>

class RfidTagItem : public QGraphicsObject {
    Q_OBJECT

public:
    explicit RfidTagItem(QGraphicsItem* parent = nullptr);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    bool setTagIdSize(int pixelSize);
    bool setTagIdDistance(int pixels);
    bool setShowTagId(int show);

    int tagIdSize() const { return m_Font.pixelSize(); }
    int tagIdDistance() const { return m_Distance; }

private:
    QFont m_Font;
    int m_Distance = 0;
};
