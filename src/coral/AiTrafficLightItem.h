// The rows of the AI overlays: a labelled traffic light (a disc coloured
// red, orange or green by two thresholds on a whole-number value, or the
// value itself as coloured text) and a rounded progress bar.
#pragma once

#include <QColor>
#include <QGraphicsItemGroup>
#include <QGraphicsObject>
#include <QString>

class QGraphicsEllipseItem;
class QGraphicsSimpleTextItem;

// The label and the indicator are children of the group, which therefore deletes them. Once
// constructed, a row has either a disc or a value text, and setShowValue() swaps one for the
// other.
class AiTrafficLightItem : public QGraphicsItemGroup {
public:
    struct AiTrafficLightItemArgs {
        QString label;
        double size;
        int orangeThreshold;
        int greenThreshold;
        QString unit;
    };

    AiTrafficLightItem(const QString& label, const double& size, const int& orangeThreshold, const int& greenThreshold,
                       const QString& unit);
    explicit AiTrafficLightItem(const AiTrafficLightItemArgs& args);

    int type() const override;

    void changeLabelText(const QString& text);
    QString labelText() const;
    QString valueText() const;
    bool hasDisc() const { return m_Disc != nullptr; }
    bool isDiscHidden() const;
    QColor getColor() const;
    // 0 is red, 1 orange and 2 green.
    int getState() const { return m_State; }
    int getValue() const { return m_Value; }
    int getGreenThreshold() const { return m_GreenThreshold; }
    int getOrangeThreshold() const { return m_OrangeThreshold; }
    void updatePercentage(const int& value);
    void reset();
    void setVisibleThreshold(const int& threshold);
    void setHiddenThreshold(const int& threshold);
    // In value mode this is just remembered, and applied when the disc is made again.
    void setTrafficLightHidden(const bool& hidden);
    void setShowValue(const bool& show);
    void setGreenThreshold(const int& threshold);
    void setOrangeThreshold(const int& threshold);
    void updatePosition();

private:
    void makeDisc();

    QString m_Label;
    QString m_Unit;
    QGraphicsSimpleTextItem* m_LabelItem = nullptr;
    // Null while the row shows a disc; m_Disc is null while it shows the value.
    QGraphicsSimpleTextItem* m_ValueItem = nullptr;
    double m_Size;
    QGraphicsEllipseItem* m_Disc = nullptr;
    int m_Value = 0;
    int m_State = 0;
    int m_OrangeThreshold;
    int m_GreenThreshold;
    // -1 means not set: updatePercentage() then does not bring a hidden row back.
    int m_VisibleThreshold = -1;
    // At -1 no value from 0 up can hide the row.
    int m_HiddenThreshold = -1;
    bool m_ValueMode = false;
    bool m_ThresholdVisibility = false;
    bool m_DiscHidden = false;
    // Set when a threshold or reset() hid the row, so that leaving value mode can hide it again.
    bool m_HiddenByThreshold = false;
};

class AiProgressBarItem : public QGraphicsObject {
    Q_OBJECT

public:
    AiProgressBarItem(int minimum, int maximum, int width, int height, int orangeThreshold, int greenThreshold,
                      QGraphicsItem* parent = nullptr);

    int type() const override;
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    void setProgress(int progress);
    int getProgress() const { return m_Progress; }
    void reset();
    // Stores the colour without applying it: it takes effect at the next reset(), or at
    // updateColor() with an invalid colour.
    void enableManualColor(const QColor& color) { m_DefaultColor = color; }
    void updateColor(const QColor& color);
    // The colour the fill is drawn in now.
    QColor fillColor() const;
    // The fill's width in scene units.
    double fillWidth() const;

private:
    int m_Minimum;
    int m_Maximum;
    int m_Height;
    int m_Width;
    int m_OrangeThreshold;
    int m_GreenThreshold;
    int m_Progress;
    // An invalid colour, the initial state, lets the thresholds choose the fill.
    QColor m_CurrentColor;
    // What reset() returns to; while it is invalid, that means colouring by the thresholds.
    QColor m_DefaultColor;
};
