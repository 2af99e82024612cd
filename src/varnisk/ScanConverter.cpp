/*
 * Drives the scan converter through its mapped window: switches it on, loads the gray table and
 * announces the image outline. Each change of contrast, gamma or sigmoid recomputes and rewrites
 * the whole table. A format notification from the owner makes it look at window record 0, choose
 * the linear or sector point order and emit a closed polygon read from the point registers.
 */
#include "varnisk/ScanConverter.h"

#include "core/Log.h"
#include "platform/pl/ImageBlocks.h"
#include "varnisk/CtrlVarnisk.h"
#include "varnisk/ScanConverterWinCfg.h"

#include <cmath>
#include <memory>

namespace sc = quellmar::pl::scanconv;

ScanConverter* ScanConverter::create(int fd, CtrlVarnisk* owner)
{
    auto* object = new ScanConverter(fd, owner);
    if (!object->isValid()) {
        delete object;
        return nullptr;
    }
    // Writes to the window, so it may run only after the mapping has succeeded.
    object->setEnabled(true);
    return object;
}

ScanConverter::ScanConverter(int fd, CtrlVarnisk* owner)
    : QObject(owner)
    , m_Owner(owner)
{
    m_Valid = m_Window.map(fd, sc::c_Offset, sc::c_Size);
    if (!m_Valid) {
        LOGE << "Failed to mmap scan converter memory!";
        return;
    }
    if (owner)
        connect(owner, &CtrlVarnisk::notifyFormatChanged, this, &ScanConverter::handleFormatChanged);
}

ScanConverter::~ScanConverter() = default;

void ScanConverter::setEnabled(bool enabled)
{
    m_Window.write32(sc::c_DdrCtrl, enabled ? c_EnableValue : 0);
}

bool ScanConverter::isEnabled() const
{
    // Every bit of the enable value must be set; a register holding 0x003 counts as off.
    return (m_Window.read32(sc::c_DdrCtrl) & c_EnableValue) == c_EnableValue;
}

QPointF ScanConverter::getBPolyPoint(int index)
{
    if (index < 0 || index >= c_BoundingPoints) {
        LOGE << "ID " << index << " is out or range 0.." << c_BoundingPoints;
        return QPointF(0, 0);
    }
    const uint32_t word = pointWord(index);
    // Coordinates are stored in half pixels: a field of 321 gives 160.5.
    return QPointF((word & sc::c_PointX) * 0.5, ((word >> sc::c_PointYShift) & sc::c_PointY) * 0.5);
}

uint32_t ScanConverter::pointWord(int index) const
{
    return m_Window.read32(sc::boundingPoint(index));
}

QList<unsigned char> ScanConverter::grayTable(float contrast, float gamma, float sigmoid)
{
    const double K = 1.0 + double(contrast);
    const double S = double(sigmoid);
    const double G = double(gamma);
    const double a = 255.0 / (std::exp(S / 2) + 1);
    const double b = 255.0 / (std::exp(-S / 2) + 1);
    const double scale = 255.0 / (b - a);
    // Makes contrast pivot on mid-gray, since 127.5 maps to itself for any K. Contrast 1 gives K =
    // 2 and off = -63.75, so level 63.75 lands on 0 and level 191.25 on 255.
    const double off = (255.0 - 255.0 * K) / (2 * K);
    QList<unsigned char> table;
    table.reserve(c_GrayLevels);
    for (int i = 0; i < c_GrayLevels; ++i) {
        const double x = ((i + off) * K - 127.5) / 255.0 * (-S);
        const double y = 255.0 / (std::exp(x) + 1) - 127.5;
        // a and b are the curve's values at inputs 0 and 255; scale stretches the span between
        // them, so that 0 and 255 map to themselves again when contrast is 0.
        const double v = 127.5 + scale * y;
        const double o = std::pow(v, G) / std::pow(255.0, G) * 255.0 + 0.5;
        // Strong contrast can make v negative, and a negative base with a fractional gamma gives
        // NaN, which becomes black. The clamp must come before the cast, because converting an
        // out-of-range double to unsigned char is undefined.
        double n = std::isnan(o) ? 0.0 : std::trunc(o);
        n = n < 0 ? 0 : (n > 255 ? 255 : n);
        table << static_cast<unsigned char>(n);
    }
    return table;
}

void ScanConverter::writeYLut()
{
    const QList<unsigned char> table = grayTable(m_Contrast, m_Gamma, m_Sigmoid);
    for (int i = 0; i < c_GrayLevels; ++i)
        m_Window.write32(sc::grayEntry(i), table.at(i));
    // Emitted after the last entry is written, so a directly connected slot that calls getGrayMap
    // reads the new table.
    emit grayMapChanged();
}

void ScanConverter::getGrayMap(QList<unsigned char>& map)
{
    for (int i = 0; i < c_GrayLevels; ++i)
        map << static_cast<unsigned char>(m_Window.read32(sc::grayEntry(i)) & 0xFF);
}

void ScanConverter::setContrast(float contrast)
{
    m_Contrast = contrast;
    writeYLut();
}

void ScanConverter::setGamma(float gamma)
{
    m_Gamma = gamma;
    writeYLut();
}

void ScanConverter::setSigmoid(float sigmoid)
{
    m_Sigmoid = sigmoid;
    writeYLut();
}

void ScanConverter::handleFormatChanged()
{
    std::unique_ptr<ScanConverterWinCfg> window(getWinConfig(0));
    if (!window)
        return;
    const QRect rect = window->getWindowRect();
    if (window->getType() == ScanConverterWinCfg::Linear)
        emitLinearBoundings(rect);
    else
        emitSectorBoundings(rect);
}

void ScanConverter::emitPolygon(std::initializer_list<int> order)
{
    QPolygonF polygon;
    for (int index : order)
        polygon << getBPolyPoint(index);
    // Repeats the first point to close the outline, so four indices emit five points. The order
    // must not be empty.
    polygon << polygon.first();
    emit boundingPolyChanged(polygon);
}

void ScanConverter::emitSectorBoundings(QRect)
{
    // Bit 13 in point 0 or 9: the logic walked the sector the other way
    // round, which exchanges the pairs 0/3, 1/2, 5/6 and 7/8.
    if ((pointWord(0) | pointWord(9)) & sc::c_PointFlag)
        emitPolygon({3, 2, 4, 1, 0, 5, 7, 9, 8, 6});
    else
        emitPolygon({0, 1, 4, 2, 3, 6, 8, 9, 7, 5});
}

void ScanConverter::emitLinearBoundings(QRect)
{
    const uint32_t w0 = pointWord(0);
    const uint32_t w6 = pointWord(6);
    // V: a flag in bits 28..31; H: anything from bit 13 up, the y field
    // included, so any polygon whose point 0 or 6 lies below the top row.
    const bool vertical = (w0 >> 28) || (w6 >> 28);
    const bool horizontal = (w0 >> 13) || (w6 >> 13);
    // Has to be tested first: a flag in bits 28..31 also survives the shift by 13, so horizontal
    // is true whenever vertical is.
    if (vertical)
        emitPolygon({6, 5, 0, 1});
    else if (horizontal)
        emitPolygon({1, 0, 5, 6});
    else
        emitPolygon({0, 1, 6, 5});
}
