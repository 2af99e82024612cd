// The colour conversion of the recorder's still images: an NV12 frame (the
// luma plane, then the interleaved U/V plane at half resolution) to ARGB by
// a 3x3 matrix after offsets are taken off Y, U and V.
#pragma once

#include <QImage>
#include <QVector>

#include <cstdint>

class Nv12Conversion {
public:
    // BT.601, limited range, until set otherwise.
    Nv12Conversion();

    // False, with the coefficients unchanged, unless the matrix is 3x3 and
    // there are 3 offsets.
    bool setCoefficients(const QVector<QVector<double>>& yuv2rgb, const QVector<int>& offsets);
    QVector<QVector<double>> matrix() const;
    QVector<int> offsets() const;

    // A frame of width x height pixels (both even). The image shares
    // scratch's memory: it is valid while scratch is left alone.
    QImage convert(const uint8_t* frame, int width, int height, QVector<uint32_t>& scratch) const;

private:
    double m_yuv2rgb[3][3];
    double m_yuvOffsets[3] = {16, 128, 128};
};
