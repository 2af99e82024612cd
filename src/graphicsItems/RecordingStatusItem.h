// While a clip records: a blinking orange dot and the recording time beside
// the logo, on the side towards the middle of the image, out of the way of
// other visible overlays.
//
// The recorder makes one (its QObject parent) and connects its progress
// (updateRecProg, queued from the pipeline's thread) and its end
// (recordingDone) to the slots of the same names; the shell hands it the
// logo it stands beside.
#pragma once

#include <QFont>
#include <QGraphicsSimpleTextItem>
#include <QObject>

class LogoItem;
class QGraphicsEllipseItem;

class RecordingStatusItem : public QObject, public QGraphicsSimpleTextItem {
    Q_OBJECT

public:
    explicit RecordingStatusItem(QObject* recording);
    ~RecordingStatusItem() override;

    int type() const override;
    QRectF boundingRect() const override;
    // The time on a dark plate: orange on the image's greys alone does not
    // read (1.6:1 on a mid grey).
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    // Text and dot together.
    void show();
    void hide();
    // Follows the logo's changed signal; null logs "Company logo is null!".
    void setLogo(LogoItem* logo);
    // Dot diameter and font at scale 1 + percentage / 100; lays nothing out.
    void changeSize(int percentage);
    void updatePosition();

    QGraphicsEllipseItem* dot() const { return m_Dot; }
    int seconds() const { return m_Seconds; }

public slots:
    void updateRecProg(float rem, int fps);
    void recordingDone(const QString& errMsg);
    void handleLogoChanged(LogoItem* logo);

protected:
    QVariant itemChange(QGraphicsItem::GraphicsItemChange change, const QVariant& value) override;

protected slots:
    void handleSceneChange(const QList<QRectF>& region);
    void updateTime();

private:
    QGraphicsEllipseItem* makeDot(double diameter, bool visible);

    double m_Spacing = 3.0;
    QColor m_Color{255, 165, 0};
    // Under the time, and the dot's outline: 4.5:1 or better for the orange
    // whatever the image below.
    QColor m_Plate{0, 0, 0, 210};
    int m_Seconds = 0;
    QRectF m_LogoRect;
    bool m_LogoOnRight = false;
    double m_DotSize = 10.0;
    int m_BlinkCountdown = 0;
    QGraphicsEllipseItem* m_Dot; // owned; null once the scene deleted it
    QFont m_Font;
};
