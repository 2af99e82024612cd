// The scene of the image area: keeps the last image format the probe
// announced, hands every new one to its items, and offers the geometry
// helpers with which overlay items keep themselves inside the active area.
#pragma once

#include "core/ProbeFormat.h"
#include "graphicsItems/ProbeFormatScene.h"

#include <QGraphicsScene>
#include <QRectF>

class BaseScene : public QGraphicsScene, public ProbeFormatScene {
    Q_OBJECT

public:
    explicit BaseScene(QObject* parent = nullptr);
    ~BaseScene() override;

    QRectF getActiveArea() const override { return m_ActiveArea; }
    // Moves (never resizes) rect into the active area: the far edges are
    // corrected first, so a larger rect ends flush with the left and top.
    void alignWithinActiveArea(QRectF& rect) override;
    // Edges included.
    bool inActiveArea(const QRectF& rect);
    // False (out untouched) until the first format.
    bool getLastProbeFormat(ProbeFormat& out) const override;
    QMetaObject::Connection connectProbeFormat(QObject* context,
                                               std::function<void(const ProbeFormat&)> handler) override;

signals:
    void notifyProbeFormatChanged(const ProbeFormat& format);

public slots:
    void handleProbeFormatChanged(const ProbeFormat& format);

private:
    ProbeFormat m_LastFormat;
    bool m_FormatKnown = false;
    QRectF m_ActiveArea{0, 0, 1024, 768};
};
