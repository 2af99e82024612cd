// Contrast as WCAG 2 counts it, measured on drawn pixels: for the checks
// that every text of the kit stands out from what is behind it.
#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPoint>

#include <algorithm>
#include <cmath>

namespace contrast {

inline double luminance(QColor c)
{
    const auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

inline double ratio(QColor a, QColor b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct Measured {
    QColor background;
    QColor text;
    double contrast = 0;
};

inline Measured measure(const QImage& image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    Measured m;
    m.background = QColor(background);
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() < 4)
            continue;
        const double r = ratio(QColor(it.key()), m.background);
        if (r > m.contrast) {
            m.contrast = r;
            m.text = QColor(it.key());
        }
    }
    return m;
}

// The text alone: the pixels that change when the text is taken away. The
// background is what they show without it, the text the colour among them
// farthest from it (the cores of the glyphs; their edges blend).
inline Measured measureText(const QImage& with, const QImage& without)
{
    QHash<QRgb, int> under;
    QList<QPoint> glyphs;
    for (int y = 0; y < with.height() && y < without.height(); ++y)
        for (int x = 0; x < with.width() && x < without.width(); ++x)
            if (with.pixel(x, y) != without.pixel(x, y)) {
                glyphs << QPoint(x, y);
                ++under[without.pixel(x, y) | 0xff000000u];
            }
    Measured m;
    if (glyphs.isEmpty())
        return m;
    int most = -1;
    for (auto it = under.cbegin(); it != under.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            m.background = QColor(it.key());
        }
    QHash<QRgb, int> seen;
    for (const QPoint& p : qAsConst(glyphs))
        ++seen[with.pixel(p) | 0xff000000u];
    for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
        if (it.value() < 3)
            continue;
        const double r = ratio(QColor(it.key()), m.background);
        if (r > m.contrast) {
            m.contrast = r;
            m.text = QColor(it.key());
        }
    }
    return m;
}

} // namespace contrast
