// Where the ultrasound image lies on the 1024 x 768 screen and how its
// pixels relate to the body: the scan converter's bounding polygon and what
// follows from it, with the scaling and frame rate the probe scripts
// computed. A value type, registered as the meta type "ProbeFormat"
// because formatChanged crosses threads.
#pragma once

#include <QMetaType>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>

struct ProbeFormat {
    QRectF boundingRect; // bounds boundingPoly, screen pixels
    QPolygonF boundingPoly; // closed outline from the scan converter
    QPointF sectorOrigin; // curved: centre of the arcs; linear 0, 0
    QPointF edgeStart; // polygon point 0
    QPointF edgeEnd; // curved point 4, linear point 1
    bool flippedX = false;
    bool flippedY = false;
    double sectorR1 = 0; // curved: near arc radius, pixels
    double sectorR2 = 0; // curved: far arc radius, pixels
    double sectorAngle = 0; // curved: opening angle, radians
    double scaling = 0;
    double frameRate = 0; // frames per second
    QRectF activeArea; // the active area last requested
};

Q_DECLARE_METATYPE(ProbeFormat)
