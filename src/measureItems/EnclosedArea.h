// The area a traced outline encloses, however it crosses itself.
//
// An outline traced with gloves on a trackpad often crosses itself: a
// figure eight, or a trace closed a little past its start. The shoelace sum
// gives each lobe with the sign of its turning direction, so the two equal
// lobes of a figure eight cancel and a corner traced twice counts twice.
// What the outline encloses is every point it winds around (the non-zero
// winding rule), each counted once: a figure eight is both its lobes, a
// corner traced twice is there once.
#pragma once

#include <QPointF>
#include <QVector>

namespace quellmar {

// The closed polygon's enclosed area in square units of its coordinates;
// the last vertex joins the first. Fewer than three vertices, or all on a
// line, enclose nothing.
//
// Cost: the outline is cut into horizontal bands at every vertex and every
// crossing; each band sorts the edges across it and sums the widths where
// the winding is not zero. Closing a trace of 2000 pointer moves takes a
// few milliseconds; a spiral of 10000, whose bands each cross over a
// hundred edges, about a tenth of a second (desktop, one core).
double enclosedArea(const QVector<QPointF>& vertices);

} // namespace quellmar
