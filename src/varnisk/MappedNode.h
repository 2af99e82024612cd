// What the two display blocks that are nodes of their own (the video IP,
// the frame-buffer compositor) share: the node opened read-write through
// the device seam and its register window mapped, and the colour matrices
// they take.
#pragma once

#include <QVector>

#include <cstddef>
#include <cstdint>

namespace quellmar {
class MappedWindow;
}

// The open descriptor, or -1 (openFailure or mapFailure logged, nothing
// left open) when either step fails.
int openMappedNode(quellmar::MappedWindow& window, const char* node, size_t length, const char* openFailure,
                   const char* mapFailure);

// A colour matrix coefficient in the blocks' fixed point: 13 fraction bits,
// rounded.
inline uint16_t fixed13(double c)
{
    return uint16_t(int32_t(c * 8192 + 0.5));
}

inline bool isThreeByThree(const QVector<QVector<double>>& matrix)
{
    bool shape = matrix.size() == 3;
    for (const QVector<double>& row : matrix)
        shape = shape && row.size() == 3;
    return shape;
}
