#include "simboard/ScanConverterWindowModel.h"

#include "simboard/HostBlockModel.h"
#include "simboard/VarniskPlDevice.h"

#include <cmath>

namespace quellmar::sim {

namespace {

// Half pixels: x in bits 0..12, y in bits 16..27.
uint32_t point(double x, double y)
{
    const auto hx = static_cast<uint32_t>(std::lround(std::max(0.0, x) * 2)) & 0x1FFF;
    const auto hy = static_cast<uint32_t>(std::lround(std::max(0.0, y) * 2)) & 0xFFF;
    return hx | (hy << 16);
}

} // namespace

void ScanConverterWindowModel::onWrite(uint64_t offset, unsigned width, uint64_t value)
{
    storeWrite(offset, width, value);
    if (offset + width > c_LastWord && offset <= c_LastWord)
        takeFormat();
}

int ScanConverterWindowModel::formatsTaken() const
{
    auto l = lock();
    return m_Formats;
}

void ScanConverterWindowModel::takeFormat()
{
    const uint32_t control = peek32(c_Base);
    if (!(control & 0x1))
        return;
    const double x = peek32(c_Base + 4) & 0xFFFF;
    const double w = peek32(c_Base + 4) >> 16;
    const double y = peek32(c_Base + 8) & 0xFFFF;
    const double h = peek32(c_Base + 8) >> 16;
    const double rad = peek32(c_Base + 20) >> 16;
    uint32_t p[10] = {};
    if (!(control & 0x2) || rad <= 0) {
        // Read in the order 1, 0, 5, 6 (the image starts below the top
        // row): top left, top right, bottom right, bottom left.
        p[1] = point(x, y);
        p[0] = point(x + w - 1, y);
        p[5] = point(x + w - 1, y + h - 1);
        p[6] = point(x, y + h - 1);
        for (int i : {2, 3, 4, 7, 8, 9})
            p[i] = p[1];
    } else {
        // The half opening angle a for which the sector of near radius rad
        // fills the rectangle: w = 2 R sin a, h = R - rad cos a.
        double lo = 1e-4;
        double hi = M_PI / 2;
        for (int i = 0; i < 60; ++i) {
            const double a = (lo + hi) / 2;
            const double outer = w / (2 * std::sin(a));
            (outer - rad * std::cos(a) > h ? lo : hi) = a;
        }
        const double a = (lo + hi) / 2;
        const double outer = w / (2 * std::sin(a));
        const double ox = x + w / 2;
        const double oy = y - rad * std::cos(a);
        auto at = [&](double r, double t) { return point(ox + r * std::sin(t), oy + r * std::cos(t)); };
        // Read in the order 0, 1, 4, 2, 3 (near arc, left to right), then
        // 6, 8, 9, 7, 5 (far arc, right to left).
        p[0] = at(rad, -a);
        p[1] = at(rad, -a / 2);
        p[4] = at(rad, 0);
        p[2] = at(rad, a / 2);
        p[3] = at(rad, a);
        p[6] = at(outer, a);
        p[8] = at(outer, a / 2);
        p[9] = at(outer, 0);
        p[7] = at(outer, -a / 2);
        p[5] = at(outer, -a);
    }
    for (int i = 0; i < 10; ++i)
        poke32(c_BoundingPoints + 4 * uint64_t(i), p[i]);
    ++m_Formats;
    if (HostBlockModel* host = pl()->modelAs<HostBlockModel>())
        host->raiseInterrupt(c_FormatIrq);
}

} // namespace quellmar::sim
