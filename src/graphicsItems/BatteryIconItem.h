// The battery symbol over the image: the state of charge as a fill inside
// the outline, tinted by level (orange below 15 %, yellow below 50 %,
// green above), a charging picture while charging, hidden without a
// battery. It stands at the image's second corner, outside the image.
//
// The battery's one icon (Battery::getIcon, through the maker the shell
// hands the battery) takes the battery's state at that moment and follows
// its signals from then on.
#pragma once

#include "graphicsItems/BaseGraphicsItemConnect.h"

#include <QGraphicsSvgItem>
#include <QList>
#include <QPair>

class Battery;
class QGraphicsColorizeEffect;

class BatteryIconItem : public BaseGraphicsItemConnect<BatteryIconItem, QGraphicsSvgItem> {
    Q_OBJECT

public:
    // battery: not owned; null gives an icon that follows nothing.
    explicit BatteryIconItem(Battery* battery);

    Battery* getBattery() const { return m_Battery; }
    int getAlignment() const { return m_Alignment; }
    int type() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    int capacity() const { return m_Capacity; }
    QColor tint() const;
    bool charging() const { return m_Charging; }
    // The tint of a charge level.
    QColor stepColor(int capacity) const;

signals:
    void changed(BatteryIconItem* battery);

public slots:
    // 3 px below the item (above it with yInv), left edges aligned.
    void setPosToLogo(QGraphicsItem* item, bool xInv, bool yInv);
    // Scale percentage / 100 + 1, keeping the corner once a format is known.
    void changeSize(int percentage);

protected slots:
    void handleProbeFormatChanged(const ProbeFormat& format) override;

private slots:
    void updateCapacity(int capacity);
    void updatePresent(bool present);
    void updateCharging(bool charging);
    void updateAcPluggedIn(bool online);
    void updateTimeToFull(int time);
    void updateTimeToEmpty(int time);
    void updateBatLow(bool low);

private:
    Battery* m_Battery; // not owned
    int m_Capacity = 0;
    bool m_FormatKnown = false;
    ProbeFormat m_Format;
    QList<QPair<int, QColor>> m_ColorSteps;
    QString m_IconFile{QStringLiteral(":/icons/battery.svg")};
    QString m_ChargingIconFile{QStringLiteral(":/icons/battery-charging.svg")};
    QGraphicsColorizeEffect* m_Colorize;
    int m_Alignment = 1;
    bool m_Charging = false;
};
