// What an overlay item needs of the scene it sits in: the last probe
// format, every new one, and the active image area. The image area's scene
// (BaseScene, in the shell) implements it; items find it by casting their
// scene() to it, so that this library needs nothing from above.
#pragma once

#include "core/ProbeFormat.h"

#include <QGraphicsScene>
#include <QMetaObject>
#include <QRectF>

#include <functional>

class ProbeFormatScene {
public:
    virtual ~ProbeFormatScene() = default;

    // False (format untouched) until the scene has received one.
    virtual bool getLastProbeFormat(ProbeFormat& format) const = 0;
    // The last format's active area; the whole 1024 x 768 scene before one.
    virtual QRectF getActiveArea() const = 0;
    // Moves (never resizes) rect into the active area; far edges first, so
    // a larger rect ends flush with the left and top.
    virtual void alignWithinActiveArea(QRectF& rect) = 0;
    // Calls handler with every new format for as long as context lives.
    virtual QMetaObject::Connection connectProbeFormat(QObject* context,
                                                       std::function<void(const ProbeFormat&)> handler) = 0;
};

// The item's scene as a format scene, or null.
inline ProbeFormatScene* probeFormatScene(QGraphicsScene* scene)
{
    return dynamic_cast<ProbeFormatScene*>(scene);
}
