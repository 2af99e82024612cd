/*
 * Turns NV12 frames into ARGB images with a replaceable 3x3 matrix and three offsets. The
 * constructor loads a starting matrix, setCoefficients swaps in another after checking its shape,
 * and convert reads whatever is current at the time of the call. The pixels live in the caller's
 * scratch vector, so the object keeps no frame data.
 */
#include "fileoperations/Nv12Conversion.h"

#include "core/Log.h"

#include <algorithm>

namespace {

// Rows give R, G and B; columns weigh Y, U and V once the offsets are off.
const double c_InitialYuv2Rgb[3][3] = {
    {1.164383562, 0, 1.678674107}, {1.164383562, -0.187326104, -0.650424319}, {1.164383562, 2.141772321, 0}};

} // namespace

Nv12Conversion::Nv12Conversion()
{
    std::copy(&c_InitialYuv2Rgb[0][0], &c_InitialYuv2Rgb[0][0] + 9, &m_yuv2rgb[0][0]);
}

QImage Nv12Conversion::convert(const uint8_t* frame, int width, int height, QVector<uint32_t>& scratch) const
{
    scratch.resize(width * height);
    const uint8_t* luma = frame;
    // Each chroma row holds width / 2 U/V pairs, so it is width bytes long like a luma row.
    const uint8_t* chroma = frame + width * height;
    const double(&m)[3][3] = m_yuv2rgb;
    // Fractions are cut, not rounded. The limits also keep a channel from spilling into its
    // neighbour's bits when packed.
    auto clamp = [](double value) -> uint32_t {
        if (value < 0)
            return 0;
        if (value > 255)
            return 255;
        return uint32_t(value);
    };
    for (int r = 0; r < height / 2; ++r) {
        for (int c = 0; c < width / 2; ++c) {
            const double u = double(chroma[r * width + 2 * c]) - m_yuvOffsets[1];
            const double v = double(chroma[r * width + 2 * c + 1]) - m_yuvOffsets[2];
            // One U/V pair serves a 2x2 block of pixels, so its share is worked out once.
            const double ru = m[0][1] * u + m[0][2] * v;
            const double gu = m[1][1] * u + m[1][2] * v;
            const double bu = m[2][1] * u + m[2][2] * v;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    const int x = 2 * c + dx;
                    const int y = 2 * r + dy;
                    const double yy = double(luma[y * width + x]) - m_yuvOffsets[0];
                    // With the starting values, Y=126 and U=V=128 give 1.164 * 110 = 128.08, so
                    // all three channels become 128.
                    scratch[y * width + x] = 0xFF000000u | (clamp(m[0][0] * yy + ru) << 16) |
                        (clamp(m[1][0] * yy + gu) << 8) | clamp(m[2][0] * yy + bu);
                }
            }
        }
    }
    return QImage(reinterpret_cast<const uchar*>(scratch.constData()), width, height, width * 4, QImage::Format_ARGB32);
}

bool Nv12Conversion::setCoefficients(const QVector<QVector<double>>& yuv2rgb, const QVector<int>& offsets)
{
    // Both shapes are checked before anything is stored, as the copy below indexes without checks.
    if (yuv2rgb.size() != 3 ||
        std::any_of(yuv2rgb.begin(), yuv2rgb.end(), [](const QVector<double>& row) { return row.size() != 3; })) {
        LOGE << "Invalid size of yuv2rgb requires 3x3";
        return false;
    }
    if (offsets.size() != 3) {
        LOGE << "Invalid size of offsets requires 3, got " << offsets.size();
        return false;
    }
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            m_yuv2rgb[r][c] = yuv2rgb[r][c];
        m_yuvOffsets[r] = double(offsets[r]);
    }
    return true;
}

QVector<QVector<double>> Nv12Conversion::matrix() const
{
    QVector<QVector<double>> matrix;
    for (const auto& row : m_yuv2rgb)
        matrix.append({row[0], row[1], row[2]});
    return matrix;
}

QVector<int> Nv12Conversion::offsets() const
{
    // The casts lose nothing: the offsets are only ever set from whole numbers.
    return {int(m_yuvOffsets[0]), int(m_yuvOffsets[1]), int(m_yuvOffsets[2])};
}
