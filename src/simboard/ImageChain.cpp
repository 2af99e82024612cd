#include "simboard/ImageChain.h"

#include "platform/Clock.h"
#include "platform/DevicePaths.h"
#include "platform/pl/BeamFormerBlock.h"
#include "platform/pl/ImageBlocks.h"
#include "platform/pl/ScanBlock.h"
#include "platform/pl/VideoBlocks.h"
#include "simboard/HostBlockModel.h"
#include "simboard/ScanSeqModel.h"
#include "simboard/SimBoard.h"
#include "simboard/VarniskPlDevice.h"
#include "simboard/VideoIpDevices.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// The AVX2 form is built beside the SSE2 one and chosen at run time, so the
// build stays for any x86-64.
#if defined(__x86_64__) && defined(__GNUC__)
#define QUELLMAR_PHANTOM_WIDE 1
#include <immintrin.h>
#endif

namespace quellmar::sim {

namespace {

namespace sc = quellmar::pl::scanconv;
namespace ys = quellmar::pl::yselt;

namespace befo = quellmar::pl::befo;

uint8_t clampByte(int v)
{
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

constexpr uint64_t c_Record0 = sc::c_Offset + sc::windowRecord(0);
// What the scripts give the beam former: elements | pitch in micrometres
// << 16, the array's radius in mm (0: linear), and the overall gain in dB
// (0..90; the echoes come back at their mean level at mid gain, 45).
constexpr uint64_t c_ProbeDef = befo::c_Offset + befo::c_ProbeDef;
constexpr uint64_t c_ProbeRadius = befo::c_Offset + befo::c_ProbeCurv;
constexpr uint64_t c_Gain = befo::c_Offset + befo::c_Tgc;
// The depth-dependent gains, signed dB (-30..30) as the scripts write them.
constexpr uint64_t c_NearGain = befo::c_Offset + befo::c_TgcNear;
constexpr uint64_t c_FarGain = befo::c_Offset + befo::c_TgcFar;
constexpr uint64_t c_TgcSliders = befo::c_Offset + befo::c_TgcSliders;
constexpr int c_MidGainDb = 45;
constexpr uint32_t c_FormatChanged = 0x1000;
constexpr double c_Pi = 3.14159265358979323846;
// The sequencer's reported states (Scan::ACQState).
constexpr uint32_t c_AcqFreeze = 2;
constexpr uint32_t c_AcqRun = 4;

uint32_t pointWord(double x, double y)
{
    const auto half = [](double v, uint32_t mask) {
        const long h = std::lround(v * 2);
        return uint32_t(h < 0 ? 0 : (uint32_t(h) > mask ? mask : uint32_t(h)));
    };
    return half(x, sc::c_PointX) | (half(y, sc::c_PointY) << sc::c_PointYShift);
}

// The phantom's structures (docs/SIMULATED_IMAGE.md): centre and semi-axes
// in millimetres (x lateral from the probe's centre, z depth below the
// skin) and echogenicity in dB against the background.
struct Structure {
    double x, z, ax, az, db;
};
const Structure c_Structures[] = {
    {-10.0, 25.0, 5.0, 5.0, -60.0}, // anechoic cyst, 10 mm across
    {12.0, 40.0, 4.0, 4.0, 15.0}, // bright round inclusion, 8 mm
    {0.0, 55.0, 15.0, 3.0, -20.0}, // hypoechoic vessel, 30 x 6 mm
    {-15.0, 70.0, 6.0, 6.0, -10.0}, // hypoechoic round, 12 mm
    {8.0, 85.0, 10.0, 2.0, 12.0}, // bright elongated, 20 x 4 mm
};
// A bright layer (fascia) across the whole width.
constexpr double c_FasciaZ = 15.0;
constexpr double c_FasciaHalf = 0.75;
constexpr double c_FasciaDb = 18.0;
// Speckle cells of 0.25 mm; attenuation after the scanner's time-gain
// compensation, per millimetre of depth.
constexpr double c_CellMm = 0.25;
constexpr double c_AttenuationDbPerMm = 0.1;

} // namespace

uint64_t ScanConverterModel::base() const
{
    return sc::c_Offset;
}
uint64_t ScanConverterModel::size() const
{
    return sc::c_Size;
}

ScanGeometry ScanConverterModel::decode(const uint8_t r[32], uint32_t probeDef, uint32_t radiusMm)
{
    auto u16 = [&](int at) { return int(uint16_t(r[at] | (r[at + 1] << 8))); };
    auto s16 = [&](int at) { return int(int16_t(uint16_t(r[at] | (r[at + 1] << 8)))); };
    ScanGeometry g;
    g.valid = r[0] & sc::c_WindowEnabled;
    g.sector = r[0] & sc::c_WindowSector;
    g.x = u16(4);
    g.width = u16(6);
    g.y = u16(8);
    g.height = u16(10);
    g.skinRadius = u16(22);
    if (g.sector) {
        // The array's radius gives the scale; its aperture (elements x
        // pitch) the opening; the skin arc's ends touch the window's top.
        const double elements = probeDef & 0xFFFF;
        const double pitchMm = (probeDef >> 16) / 1000.0;
        if (radiusMm == 0 || g.skinRadius == 0 || elements == 0) {
            g.valid = false;
            return g;
        }
        g.pixelsPerMmX = g.pixelsPerMmY = g.skinRadius / double(radiusMm);
        g.halfAngle = elements * pitchMm / radiusMm / 2;
        g.apexX = g.x + g.width / 2.0;
        g.apexY = g.y - g.skinRadius * std::cos(g.halfAngle);
    } else {
        // The record's own scale factors, pixels per millimetre with 10
        // fraction bits.
        g.pixelsPerMmX = s16(12) / 1024.0;
        g.pixelsPerMmY = s16(14) / 1024.0;
        if (g.pixelsPerMmX <= 0 || g.pixelsPerMmY <= 0) {
            g.valid = false;
            return g;
        }
    }
    if (g.width <= 0 || g.height <= 0)
        g.valid = false;
    return g;
}

void ScanConverterModel::boundingPoints(const ScanGeometry& g, uint32_t w[10])
{
    std::memset(w, 0, 10 * sizeof(uint32_t));
    if (!g.sector) {
        // 0 top right, 1 top left, 5 bottom right, 6 bottom left.
        const double l = g.x, r = g.x + g.width - 1, t = g.y, b = g.y + g.height - 1;
        w[0] = pointWord(r, t);
        w[1] = pointWord(l, t);
        w[5] = pointWord(r, b);
        w[6] = pointWord(l, b);
        return;
    }
    // The skin arc: 0 and 1 its left end, 4 its middle, 2 and 3 its right
    // end; the deep arc: 5 left end, 7 and 9 and 8 at a quarter, half and
    // three quarters from the left, 6 the right end.
    const double r1 = g.skinRadius;
    const double r2 = g.y + g.height - 1 - g.apexY;
    auto at = [&](double radius, double angle) {
        return pointWord(g.apexX + radius * std::sin(angle), g.apexY + radius * std::cos(angle));
    };
    const double a = g.halfAngle;
    w[0] = w[1] = at(r1, -a);
    w[4] = at(r1, 0);
    w[2] = w[3] = at(r1, a);
    w[5] = at(r2, -a);
    w[7] = at(r2, -a / 2);
    w[9] = at(r2, 0);
    w[8] = at(r2, a / 2);
    w[6] = at(r2, a);
}

void ScanConverterModel::onWrite(uint64_t offset, unsigned width, uint64_t value)
{
    storeWrite(offset, width, value);
    // Word 0 goes last: its write with the window enabled applies the
    // record (the other words are in place by then), and the logic answers
    // with the polygon and the format interrupt.
    if (offset != c_Record0 || !(peek32(c_Record0) & sc::c_WindowEnabled))
        return;
    const ScanGeometry g = current();
    if (!g.valid)
        return;
    uint32_t words[10];
    boundingPoints(g, words);
    for (int i = 0; i < 10; ++i)
        poke32(sc::c_Offset + sc::boundingPoint(i), words[i]);
    ++m_Formats;
    if (m_FormatObserver)
        m_FormatObserver();
    if (auto* host = pl()->modelAs<HostBlockModel>())
        host->raiseInterrupt(c_FormatChanged);
}

ScanGeometry ScanConverterModel::current() const
{
    uint8_t record[32];
    for (int i = 0; i < 8; ++i) {
        const uint32_t word = peek32(c_Record0 + 4 * i);
        std::memcpy(record + 4 * i, &word, 4);
    }
    ScanGeometry g = decode(record, peek32(c_ProbeDef), peek32(c_ProbeRadius));
    // The gain is read as the image is made: a change shows at once.
    g.gainDb = int32_t(peek32(c_Gain)) - c_MidGainDb;
    g.nearGainDb = int32_t(peek32(c_NearGain));
    g.farGainDb = int32_t(peek32(c_FarGain));
    for (int i = 0; i < ScanGeometry::c_TgcBands; ++i)
        g.tgcDb[i] = int32_t(peek32(c_TgcSliders + 4 * uint64_t(i)));
    return g;
}

ScanGeometry ScanConverterModel::geometry() const
{
    auto l = lock();
    return current();
}

void ScanConverterModel::grayTable(uint8_t table[256]) const
{
    auto l = lock();
    for (int i = 0; i < 256; ++i)
        table[i] = uint8_t(peek32(sc::c_Offset + sc::grayEntry(i)));
}

void ScanConverterModel::setFormatObserver(std::function<void()> observer)
{
    auto l = lock();
    m_FormatObserver = std::move(observer);
}

int ScanConverterModel::formatsApplied() const
{
    auto l = lock();
    return m_Formats;
}

SpecklePhantom::SpecklePhantom()
{
#if defined(QUELLMAR_PHANTOM_WIDE)
    m_CanWide = __builtin_cpu_supports("avx2");
#endif
    m_Wide = m_CanWide;
    // Fully developed speckle: Rayleigh amplitudes, in dB around their mean.
    for (int i = 0; i < 4096; ++i) {
        const double u = (i + 0.5) / 4096.0;
        const double amplitude = std::sqrt(-2.0 * std::log(u));
        m_SpeckleDb[(i * 2654435761u) % 4096] = float(20.0 * std::log10(amplitude / 1.2533));
    }
}

double SpecklePhantom::driftMm(double t)
{
    return 1.5 * std::sin(2 * c_Pi * t / 4.0);
}

namespace {

// Cell indexes stay positive with this offset (the image is far less than
// 4096 cells across).
constexpr float c_CellOffset = 4096.0f;
constexpr uint32_t c_HashA = 0x9E3779B1u;
constexpr uint32_t c_HashB = 0x85EBCA77u;

int32_t cellIndex(float mm)
{
    return int32_t(mm * float(1 / c_CellMm) + c_CellOffset);
}

// A cheap, well-mixed hash of a speckle cell, with its depth index's
// product made beforehand.
uint32_t cellHashWith(int32_t a, uint32_t bProduct)
{
    uint32_t h = uint32_t(a) * c_HashA ^ bProduct;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

} // namespace

double ScanGeometry::depthGainDb(double fraction) const
{
    const double f = std::min(1.0, std::max(0.0, fraction));
    const double far = std::min(1.0, std::max(0.0, (f - 1.0 / 3) * c_TgcBands + 0.5));
    double gain = nearGainDb * (1 - far) + farGainDb * far;
    const double band = f * c_TgcBands - 0.5; // 0 at the first band's middle
    if (band <= 0) {
        gain += tgcDb[0];
    } else if (band >= c_TgcBands - 1) {
        gain += tgcDb[c_TgcBands - 1];
    } else {
        const int lower = int(band);
        const double t = band - lower;
        gain += tgcDb[lower] * (1 - t) + tgcDb[lower + 1] * t;
    }
    return gain;
}

void SpecklePhantom::addRow(float zMm, float depthMm)
{
    Row row{depthMm > 0 ? zMm / depthMm : 0.0f,
            float(c_AttenuationDbPerMm) * zMm,
            uint32_t(cellIndex(zMm)) * c_HashB,
            0,
            -1,
            std::fabs(zMm - float(c_FasciaZ)) <= float(c_FasciaHalf)};
    for (size_t i = 0; i < sizeof c_Structures / sizeof c_Structures[0]; ++i) {
        const Structure& s = c_Structures[i];
        const float dz = zMm - float(s.z);
        if (dz > float(s.az) || dz < -float(s.az))
            continue;
        const float ez = dz / float(s.az);
        row.structure = int16_t(i);
        row.ez2 = ez * ez;
        break;
    }
    m_Rows.push_back(row);
}

void SpecklePhantom::buildMap(const ScanGeometry& g)
{
    m_Rows.clear();
    m_Runs.clear();
    m_PixelXMm.clear();
    m_MapGeometry = g;
    if (!g.valid)
        return;
    const double centreX = g.sector ? g.apexX : g.x + g.width / 2.0;
    const int x0 = g.sector ? 0 : std::max(0, g.x);
    const int x1 = g.sector ? c_Width : std::min(c_Width, g.x + g.width);
    const int y0 = std::max(0, g.y);
    const int y1 = std::min(c_Height, g.y + g.height);
    const double r2 = g.y + g.height - 1 - g.apexY;
    // From the skin to the deepest line on the centre line.
    const float depthMm = float(g.sector ? (r2 - g.skinRadius) / g.pixelsPerMmY : g.height / g.pixelsPerMmY);
    // A column's lateral place is the same in every row.
    m_PixelXMm.resize(c_Width);
    for (int px = 0; px < c_Width; ++px)
        m_PixelXMm[size_t(px)] = float((px - centreX) / g.pixelsPerMmX);
    // Whether a pixel of a sector lies outside its arcs or beyond its edges.
    // Away from the arcs and the edges the squared radius and the slope
    // tell as much as the radius and the angle; only the pixels next to
    // them need the square root and the arc tangent.
    const bool squaresTell = g.skinRadius >= 0 && r2 >= 0;
    const double skin2 = g.skinRadius * g.skinRadius;
    const double deep2 = r2 * r2;
    const bool narrow = g.halfAngle > 0 && g.halfAngle < M_PI / 2;
    const double slope = narrow ? std::tan(g.halfAngle) : 0;
    const auto outsideSector = [&](double dx, double dy) {
        const double d2 = dx * dx + dy * dy;
        if (squaresTell && (d2 < skin2 * (1 - 1e-9) || d2 > deep2 * (1 + 1e-9)))
            return true;
        if (!squaresTell || d2 <= skin2 * (1 + 1e-9) || d2 >= deep2 * (1 - 1e-9)) {
            const double r = std::sqrt(d2);
            if (r < g.skinRadius || r > r2)
                return true;
        }
        if (narrow && dy > 0) {
            const double edge = dy * slope;
            if (std::fabs(dx) < edge * (1 - 1e-9))
                return false;
            if (std::fabs(dx) > edge * (1 + 1e-9))
                return true;
        }
        return std::fabs(std::atan2(dx, dy)) > g.halfAngle;
    };
    for (int py = y0; py < y1; ++py) {
        // The tissue where the row is: below the middle of the array's face.
        const double dy = py - g.apexY;
        const float zMm = float(g.sector ? (dy - g.skinRadius) / g.pixelsPerMmY : (py - g.y) / g.pixelsPerMmY);
        const uint32_t row = uint32_t(m_Rows.size());
        bool rowUsed = false;
        Run* run = nullptr;
        for (int px = x0; px < x1; ++px) {
            if (g.sector && outsideSector(px - g.apexX, dy)) {
                run = nullptr;
                continue;
            }
            if (!run) {
                m_Runs.push_back({uint32_t(py * c_Width + px), 0, uint32_t(px), row});
                run = &m_Runs.back();
            }
            ++run->count;
            rowUsed = true;
        }
        if (rowUsed)
            addRow(zMm, depthMm);
    }
}

#if defined(__SSE2__)
namespace {

// The low 32 bits of each lane's product (SSE2 has no 32-bit multiply).
__m128i mulLow(__m128i a, __m128i b)
{
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_si128(a, 4), _mm_srli_si128(b, 4));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

} // namespace
#endif

#if defined(QUELLMAR_PHANTOM_WIDE)
__attribute__((target("avx2"))) uint32_t SpecklePhantom::renderRunWide(const Run& run, float drift, float gain,
                                                                       uint8_t* frame) const
{
    const Row& row = m_Rows[run.row];
    const float* xs = m_PixelXMm.data() + run.firstPixel;
    uint8_t* out = frame + run.offset;
    const Structure* s = row.structure >= 0 ? &c_Structures[row.structure] : nullptr;
    const __m256 vDrift = _mm256_set1_ps(drift), vGain = _mm256_set1_ps(gain);
    const __m256 vAttenuation = _mm256_set1_ps(row.attenuationDb);
    const __m256 vCellScale = _mm256_set1_ps(float(1 / c_CellMm)), vCellOffset = _mm256_set1_ps(c_CellOffset);
    const __m256 vThirty = _mm256_set1_ps(30.0f), vRange = _mm256_set1_ps(255.0f / 60.0f);
    const __m256i vDepthHash = _mm256_set1_epi32(int32_t(row.depthHash));
    const __m256i vHashA = _mm256_set1_epi32(int32_t(c_HashA)), vHashC = _mm256_set1_epi32(0x2C1B3C6D);
    const __m256i vMask = _mm256_set1_epi32(4095), vZero = _mm256_setzero_si256(), vTop = _mm256_set1_epi32(255);
    uint32_t i = 0;
    for (; i + 8 <= run.count; i += 8) {
        const __m256 tx = _mm256_sub_ps(_mm256_loadu_ps(xs + i), vDrift);
        __m256 db = _mm256_setzero_ps();
        if (row.fascia) {
            db = _mm256_set1_ps(float(c_FasciaDb));
        } else if (s) {
            const __m256 ex =
                _mm256_div_ps(_mm256_sub_ps(tx, _mm256_set1_ps(float(s->x))), _mm256_set1_ps(float(s->ax)));
            const __m256 inside = _mm256_cmp_ps(_mm256_add_ps(_mm256_mul_ps(ex, ex), _mm256_set1_ps(row.ez2)),
                                                _mm256_set1_ps(1.0f), _CMP_LE_OQ);
            db = _mm256_and_ps(inside, _mm256_set1_ps(float(s->db)));
        }
        const __m256i cell = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(tx, vCellScale), vCellOffset));
        __m256i h = _mm256_xor_si256(_mm256_mullo_epi32(cell, vHashA), vDepthHash);
        h = _mm256_xor_si256(h, _mm256_srli_epi32(h, 15));
        h = _mm256_mullo_epi32(h, vHashC);
        h = _mm256_and_si256(_mm256_xor_si256(h, _mm256_srli_epi32(h, 12)), vMask);
        const __m256 speckle = _mm256_i32gather_ps(m_SpeckleDb, h, 4);
        const __m256 level = _mm256_sub_ps(_mm256_add_ps(_mm256_add_ps(db, speckle), vGain), vAttenuation);
        // Clamped to 0..255 as the saturating packs of the narrow form do.
        const __m256i v = _mm256_min_epi32(
            _mm256_max_epi32(_mm256_cvttps_epi32(_mm256_mul_ps(_mm256_add_ps(level, vThirty), vRange)), vZero), vTop);
        // The grey levels through the table widened to 32 bits, then
        // narrowed to bytes (each 128-bit half packs its own four).
        const __m256i g = _mm256_i32gather_epi32(m_Gray32, v, 4);
        const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(g, g), vZero);
        const uint32_t low = uint32_t(_mm_cvtsi128_si32(_mm256_castsi256_si128(bytes)));
        const uint32_t high = uint32_t(_mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1)));
        std::memcpy(out + i, &low, 4);
        std::memcpy(out + i + 4, &high, 4);
    }
    return i;
}
#else
uint32_t SpecklePhantom::renderRunWide(const Run&, float, float, uint8_t*) const
{
    return 0;
}
#endif

void SpecklePhantom::renderRun(const Run& run, float drift, float gain, const uint8_t gray[256], uint8_t* frame) const
{
    const Row& row = m_Rows[run.row];
    const float* xs = m_PixelXMm.data() + run.firstPixel;
    uint8_t* out = frame + run.offset;
    const Structure* s = row.structure >= 0 ? &c_Structures[row.structure] : nullptr;
    const float fasciaDb = float(c_FasciaDb);
    uint32_t i = 0;
    if (m_Wide)
        i = renderRunWide(run, drift, gain, frame);
#if defined(__SSE2__)
    // Four pixels at a time, with the same single-precision steps in the
    // same order as the pixel-by-pixel form below, so both give the same
    // image.
    const __m128 vDrift = _mm_set1_ps(drift), vGain = _mm_set1_ps(gain);
    const __m128 vAttenuation = _mm_set1_ps(row.attenuationDb);
    const __m128 vCellScale = _mm_set1_ps(float(1 / c_CellMm)), vCellOffset = _mm_set1_ps(c_CellOffset);
    const __m128 vThirty = _mm_set1_ps(30.0f), vRange = _mm_set1_ps(255.0f / 60.0f);
    const __m128i vDepthHash = _mm_set1_epi32(int32_t(row.depthHash));
    const __m128i vHashA = _mm_set1_epi32(int32_t(c_HashA)), vHashC = _mm_set1_epi32(0x2C1B3C6D);
    const __m128i vMask = _mm_set1_epi32(4095);
    for (; i + 4 <= run.count; i += 4) {
        const __m128 tx = _mm_sub_ps(_mm_loadu_ps(xs + i), vDrift);
        __m128 db = _mm_setzero_ps();
        if (row.fascia) {
            db = _mm_set1_ps(fasciaDb);
        } else if (s) {
            const __m128 ex = _mm_div_ps(_mm_sub_ps(tx, _mm_set1_ps(float(s->x))), _mm_set1_ps(float(s->ax)));
            const __m128 inside = _mm_cmple_ps(_mm_add_ps(_mm_mul_ps(ex, ex), _mm_set1_ps(row.ez2)), _mm_set1_ps(1.0f));
            db = _mm_and_ps(inside, _mm_set1_ps(float(s->db)));
        }
        __m128i h = _mm_xor_si128(mulLow(_mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(tx, vCellScale), vCellOffset)), vHashA),
                                  vDepthHash);
        h = _mm_xor_si128(h, _mm_srli_epi32(h, 15));
        h = mulLow(h, vHashC);
        h = _mm_and_si128(_mm_xor_si128(h, _mm_srli_epi32(h, 12)), vMask);
        alignas(16) int32_t k[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(k), h);
        const __m128 speckle = _mm_setr_ps(m_SpeckleDb[k[0]], m_SpeckleDb[k[1]], m_SpeckleDb[k[2]], m_SpeckleDb[k[3]]);
        const __m128 level = _mm_sub_ps(_mm_add_ps(_mm_add_ps(db, speckle), vGain), vAttenuation);
        const __m128i v = _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(level, vThirty), vRange));
        // Saturating packs clamp to 0..255 as the pixel form does.
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(v, v), _mm_setzero_si128());
        const uint32_t levels = uint32_t(_mm_cvtsi128_si32(packed));
        out[i] = gray[levels & 0xFF];
        out[i + 1] = gray[(levels >> 8) & 0xFF];
        out[i + 2] = gray[(levels >> 16) & 0xFF];
        out[i + 3] = gray[levels >> 24];
    }
#endif
    // 60 dB of dynamic range onto the 256 input levels, background speckle
    // around level 128.
    for (; i < run.count; ++i) {
        const float tx = xs[i] - drift;
        float db = 0;
        if (row.fascia) {
            db = fasciaDb;
        } else if (s) {
            const float ex = (tx - float(s->x)) / float(s->ax);
            if (ex * ex + row.ez2 <= 1.0f)
                db = float(s->db);
        }
        const float level =
            db + m_SpeckleDb[cellHashWith(cellIndex(tx), row.depthHash) & 4095] + gain - row.attenuationDb;
        const int v = int((level + 30.0f) * (255.0f / 60.0f));
        out[i] = gray[v < 0 ? 0 : (v > 255 ? 255 : v)];
    }
}

void SpecklePhantom::prepare(const ScanGeometry& g)
{
    if (!(g == m_MapGeometry) || m_Runs.empty())
        buildMap(g);
}

void SpecklePhantom::render(const ScanGeometry& g, const uint8_t gray[256], double t, uint8_t* frame)
{
    std::memset(frame, 0, c_FrameBytes);
    prepare(g);
    if (!g.valid)
        return;
    // The tissue moves as a whole: structures and speckle alike.
    const float drift = float(driftMm(t));
    // The gains are read with every frame; those that depend on depth
    // once a row.
    const double gain = g.gainDb;
    m_RowGainDb.resize(m_Rows.size());
    for (size_t i = 0; i < m_Rows.size(); ++i)
        m_RowGainDb[i] = float(gain + g.depthGainDb(m_Rows[i].depthFraction));
    if (m_Wide)
        for (int i = 0; i < 256; ++i)
            m_Gray32[i] = gray[i];
    for (const Run& run : m_Runs)
        renderRun(run, drift, m_RowGainDb[run.row], gray, frame);
}

ImageChain::ImageChain(VarniskPlDevice& pl, CompositorDevice& compositor, FrameBufferDevice& nv12,
                       FrameBufferDevice& cine, FrameBufferDevice* graphics)
    : m_Pl(pl)
    , m_Compositor(compositor)
    , m_Nv12(nv12)
    , m_Cine(cine)
    , m_Graphics(graphics && graphics->memorySize() >= size_t(SpecklePhantom::c_FrameBytes) * 4 ? graphics : nullptr)
    , m_Composed(ys::c_Nv12SingleRegion)
    , m_Frame(SpecklePhantom::c_FrameBytes)
{
    if (auto* converter = m_Pl.modelAs<ScanConverterModel>())
        converter->setFormatObserver([this] { wakeToPrepare(); });
    if (auto* scan = m_Pl.modelAs<ScanSeqModel>())
        scan->setRunObserver([this] { acquisitionStarted(); });
}

ImageChain::~ImageChain()
{
    stop();
    if (auto* converter = m_Pl.modelAs<ScanConverterModel>())
        converter->setFormatObserver(nullptr);
    if (auto* scan = m_Pl.modelAs<ScanSeqModel>())
        scan->setRunObserver(nullptr);
}

double ImageChain::phantomSeconds(uint64_t frame)
{
    return double(frame) / c_AcquisitionRate;
}

void ImageChain::step()
{
    advance(false);
}

void ImageChain::tellObserver()
{
    std::lock_guard<std::mutex> lock(m_ObserverMutex);
    if (m_PeriodObserver)
        m_PeriodObserver();
}

void ImageChain::advance(bool tell)
{
    std::lock_guard<std::mutex> lock(m_StepMutex);
    auto* scan = m_Pl.modelAs<ScanSeqModel>();
    auto* converter = m_Pl.modelAs<ScanConverterModel>();
    if (!scan || !converter)
        return;
    const size_t frameBytes = SpecklePhantom::c_FrameBytes;
    const uint32_t state = scan->reported();
    if (state != c_AcqRun) {
        m_Compositor.setFrozen(state == c_AcqFreeze);
        m_Compositor.playbackStep();
        // The output goes on showing the cine buffer the loop is at.
        const int shown = m_Compositor.displayedBuffer();
        if (shown >= 0 && (size_t(shown) + 1) * frameBytes <= m_Cine.memorySize()) {
            const uint8_t* picture = m_Cine.memory() + size_t(shown) * frameBytes;
            writeNv12(outputKey(shown), [picture] { return picture; });
        } else if (overlayShows()) {
            // No frame yet: the output is the graphics over black, once
            // there are graphics to show.
            writeNv12(outputKey(OutputKey::c_Black), [this, frameBytes] {
                std::memset(m_Frame.data(), 0, frameBytes);
                stampFrameIndex(m_Frame.data(), 0);
                return m_Frame.data();
            });
        }
        if (tell)
            tellObserver();
        return;
    }
    m_Compositor.setFrozen(false);
    uint8_t gray[256];
    converter->grayTable(gray);
    const int64_t nowUs = quellmar::clock().nowNs() / 1000;
    // The tissue's time is the acquisition's: frame n shows t = n / 30 s,
    // so the motion does not depend on a clock the tests may hold still.
    m_Phantom.render(converter->geometry(), gray, phantomSeconds(m_Frames), m_Frame.data());
    stampFrameIndex(m_Frame.data(), uint32_t(m_Frames));
    m_Compositor.frameWritten(uint32_t(nowUs));
    const int buffer = m_Compositor.displayedBuffer();
    if (buffer >= 0 && (size_t(buffer) + 1) * frameBytes <= m_Cine.memorySize())
        std::memcpy(m_Cine.memory() + size_t(buffer) * frameBytes, m_Frame.data(), frameBytes);
    if (tell)
        tellObserver();
    writeNv12(outputKey(OutputKey::c_Live), [this] { return m_Frame.data(); });
    ++m_Frames;
}

// The NV12 output of the displayed picture: the grey as luminance with
// neutral chroma, the application's graphics composed over it. The output
// runs at the display's 60 Hz, so each acquisition period fills two buffers
// of the ring, each reported once written.
void ImageChain::writeNv12(const OutputKey& key, const std::function<const uint8_t*()>& luminance)
{
    const size_t frameBytes = SpecklePhantom::c_FrameBytes;
    const uint8_t* picture = nullptr;
    bool composed = false;
    for (int refresh = 0; refresh < c_RefreshesPerFrame; ++refresh) {
        const int next = m_Compositor.nextNv12Buffer();
        const size_t offset = size_t(next) * ys::c_Nv12SingleRegion;
        if (offset + ys::c_Nv12SingleRegion > m_Nv12.memorySize())
            return;
        if (size_t(next) >= m_Nv12Holds.size())
            m_Nv12Holds.resize(size_t(next) + 1);
        std::optional<OutputKey>& holds = m_Nv12Holds[size_t(next)];
        if (!holds || !(*holds == key)) {
            if (!picture) {
                picture = luminance();
                composed = composeGraphics(picture);
            }
            if (composed) {
                std::memcpy(m_Nv12.memory() + offset, m_Composed.data(), ys::c_Nv12SingleRegion);
            } else {
                std::memcpy(m_Nv12.memory() + offset, picture, frameBytes);
                std::memset(m_Nv12.memory() + offset + frameBytes, 128, ys::c_Nv12SingleRegion - frameBytes);
            }
            holds = key;
        }
        m_Compositor.nv12Written(next);
    }
}

bool ImageChain::OutputKey::operator==(const OutputKey& other) const
{
    return picture == other.picture && generation == other.generation && graphicsWrites == other.graphicsWrites &&
        control == other.control && std::memcmp(coefficients, other.coefficients, sizeof coefficients) == 0;
}

ImageChain::OutputKey ImageChain::outputKey(int64_t picture) const
{
    OutputKey key;
    key.picture = picture;
    key.generation = m_Frames;
    key.control = m_Compositor.peek32(ys::c_Control);
    conversionRows(key.coefficients);
    std::lock_guard<std::mutex> lock(m_GraphicsMutex);
    key.graphicsWrites = m_GraphicsWrites;
    return key;
}

bool ImageChain::overlayShows() const
{
    const uint32_t control = m_Compositor.peek32(ys::c_Control);
    if (!m_Graphics || !(control & ys::c_ControlOn) || !(control & ys::c_ControlOverlay))
        return false;
    std::lock_guard<std::mutex> lock(m_GraphicsMutex);
    return !m_GraphicsEmpty;
}

void ImageChain::writeGraphics(const uint32_t* pixels, int stride)
{
    if (!m_Graphics || !pixels)
        return;
    const int width = SpecklePhantom::c_Width;
    std::unique_lock<std::mutex> lock(m_GraphicsMutex);
    auto* target = reinterpret_cast<uint32_t*>(m_Graphics->memory());
    bool empty = true;
    for (int y = 0; y < SpecklePhantom::c_Height; ++y) {
        const uint32_t* row = pixels + size_t(y) * size_t(stride);
        std::memcpy(target + size_t(y) * width, row, size_t(width) * 4);
        for (int x = 0; x < width && empty; ++x)
            empty = (row[x] >> 24) == 0;
    }
    m_GraphicsEmpty = empty;
    ++m_GraphicsWrites;
    lock.unlock();
    wakeToPrepare();
}

// What the compositor does with its two layers in the NV12 output: the
// ultrasound layer where its bit is on (black where it is off), the overlay
// over it where its bit is on, source-over with the overlay's alpha, its
// colours converted by the RGB-to-YCbCr rows the application wrote
// (registers 0x100..0x117: R, offset, G, B of each row, 13 fraction bits).
// An unprogrammed block (all zero) converts as full-range BT.709 does.
// The graphics change far less often than the frames under them: their
// conversion is worked out once a write, and each frame only takes the
// grey under what is not opaque.
bool ImageChain::composeGraphics(const uint8_t* luminance)
{
    const uint32_t control = m_Compositor.peek32(ys::c_Control);
    const bool on = control & ys::c_ControlOn;
    if (!m_Graphics || !on || !(control & ys::c_ControlOverlay))
        return false;
    std::lock_guard<std::mutex> lock(m_GraphicsMutex);
    if (m_GraphicsEmpty)
        return false;
    int coefficients[3][4]; // per row: R, G, B and the offset
    conversionRows(coefficients);
    prepareGraphics(coefficients);
    const int width = SpecklePhantom::c_Width;
    const int height = SpecklePhantom::c_Height;
    uint8_t* y = m_Composed.data();
    uint8_t* uv = y + SpecklePhantom::c_FrameBytes;
    if (control & ys::c_ControlUltrasound)
        std::memcpy(y, luminance, SpecklePhantom::c_FrameBytes);
    else
        std::memset(y, 0, SpecklePhantom::c_FrameBytes);
    std::memcpy(uv, m_OverlayChroma.data(), m_OverlayChroma.size());
    const uint8_t* alpha = m_OverlayAlpha.data();
    const int32_t* over = m_OverlayLuma.data();
    for (size_t i = 0; i < size_t(SpecklePhantom::c_FrameBytes); ++i) {
        const int a = alpha[i];
        if (a == 255) {
            y[i] = clampByte(over[i]);
        } else if (a) {
            y[i] = clampByte(over[i] + y[i] * (255 - a) / 255);
        }
    }
    // The frame index's lines stay the stamp's, for the recording tests.
    const size_t stamp = size_t(height - c_StampLines) * width;
    std::memcpy(y + stamp, luminance + stamp, size_t(c_StampLines) * width);
    std::memset(uv + stamp / 2, 128, size_t(c_StampLines / 2) * width);
    return true;
}

void ImageChain::conversionRows(int coefficients[3][4]) const
{
    bool programmed = false;
    for (int row = 0; row < 3; ++row) {
        const uint32_t base = ys::convertRow(row);
        const auto word = [&](uint32_t at) { return int(int16_t(m_Compositor.peek32(base + at) & 0xFFFF)); };
        coefficients[row][0] = word(0);
        coefficients[row][3] = int(m_Compositor.peek32(base + 2) & 0xFF);
        coefficients[row][1] = word(4);
        coefficients[row][2] = word(6);
        programmed = programmed || coefficients[row][0] || coefficients[row][1] || coefficients[row][2];
    }
    if (!programmed) {
        static const int c_Bt709[3][4] = {{1742, 5859, 591, 0}, {-939, -3157, 4096, 128}, {4096, -3720, -376, 128}};
        std::memcpy(coefficients, c_Bt709, sizeof c_Bt709);
    }
}

void ImageChain::prepareGraphics(const int coefficients[3][4])
{
    if (m_PreparedWrites == m_GraphicsWrites &&
        std::memcmp(m_PreparedCoefficients, coefficients, sizeof m_PreparedCoefficients) == 0)
        return;
    m_PreparedWrites = m_GraphicsWrites;
    std::memcpy(m_PreparedCoefficients, coefficients, sizeof m_PreparedCoefficients);
    const int width = SpecklePhantom::c_Width;
    const int height = SpecklePhantom::c_Height;
    m_OverlayAlpha.assign(size_t(SpecklePhantom::c_FrameBytes), 0);
    m_OverlayLuma.assign(size_t(SpecklePhantom::c_FrameBytes), 0);
    m_OverlayChroma.assign(ys::c_Nv12SingleRegion - SpecklePhantom::c_FrameBytes, 128);
    const auto* graphics = reinterpret_cast<const uint32_t*>(m_Graphics->memory());
    const auto convert = [&](int row, int r, int g, int b) {
        const int* k = coefficients[row];
        return ((k[0] * r + k[1] * g + k[2] * b + 4096) >> 13) + k[3];
    };
    // Two lines at a time: the chroma of NV12 is one pair for each 2 x 2.
    for (int line = 0; line < height; line += 2) {
        for (int x = 0; x < width; x += 2) {
            int cb = 0, cr = 0, alpha = 0;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    const size_t at = size_t(line + dy) * width + x + dx;
                    const uint32_t p = graphics[at];
                    const int a = int(p >> 24);
                    if (!a)
                        continue;
                    const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
                    // Premultiplied: the colour already carries its alpha,
                    // and the offset counts by the alpha's share.
                    m_OverlayAlpha[at] = uint8_t(a);
                    m_OverlayLuma[at] = convert(0, r, g, b) - coefficients[0][3] + coefficients[0][3] * a / 255;
                    cb += convert(1, r, g, b) - coefficients[1][3];
                    cr += convert(2, r, g, b) - coefficients[2][3];
                    alpha += a;
                }
            }
            if (!alpha)
                continue;
            uint8_t* pair = m_OverlayChroma.data() + size_t(line / 2) * width + x;
            pair[0] = clampByte(128 + cb / 4);
            pair[1] = clampByte(128 + cr / 4);
        }
    }
}

void ImageChain::stampFrameIndex(uint8_t* luminance, uint32_t index)
{
    const int width = SpecklePhantom::c_Width;
    const int cell = width / c_StampBits;
    for (int line = SpecklePhantom::c_Height - c_StampLines; line < SpecklePhantom::c_Height; ++line) {
        uint8_t* row = luminance + size_t(line) * size_t(width);
        for (int bit = 0; bit < c_StampBits; ++bit)
            std::memset(row + bit * cell, ((index >> bit) & 1) ? 235 : 16, size_t(cell));
    }
}

int64_t ImageChain::readFrameIndex(const uint8_t* luminance)
{
    const int width = SpecklePhantom::c_Width;
    const int cell = width / c_StampBits;
    uint32_t index = 0;
    for (int bit = 0; bit < c_StampBits; ++bit) {
        // The middle of the cell, away from the edges the encoder blurs.
        int sum = 0;
        int count = 0;
        for (int line = SpecklePhantom::c_Height - c_StampLines + 4; line < SpecklePhantom::c_Height - 4; ++line) {
            const uint8_t* row = luminance + size_t(line) * size_t(width) + bit * cell;
            for (int x = 8; x < cell - 8; ++x, ++count)
                sum += row[x];
        }
        const int mean = sum / count;
        if (mean > 160)
            index |= 1u << bit;
        else if (mean > 90)
            return -1;
    }
    return int64_t(index);
}

void ImageChain::start(int framesPerSecond)
{
    if (m_Running.exchange(true))
        return;
    const auto period = std::chrono::microseconds(1000000 / (framesPerSecond > 0 ? framesPerSecond : 30));
    m_Thread = std::thread([this, period] {
        // The rings come in here, on the chain's own thread, rather than
        // with the board: some 36 MiB, 10-30 ms of faults that the
        // board's construction, which the program's first device access
        // waits for, would otherwise pay (up to 200 ms on a loaded
        // machine), while the device's memory is simply there. The
        // acquisition starts after the window is shown, a period or more
        // after this thread, so its first frame still finds the pages in.
        m_Nv12.makeResident();
        m_Cine.makeResident();
        if (m_Graphics)
            m_Graphics->makeResident();
        auto next = std::chrono::steady_clock::now();
        while (m_Running) {
            advance(true);
            next += period;
            // Until the next period, working out what is written meanwhile.
            // The periods run on by themselves, as the logic's acquisition
            // does, but for a start of the sequencer: its first frame is
            // there once it has swept the lines, and the periods follow it.
            std::unique_lock<std::mutex> lock(m_WakeMutex);
            while (m_Wake.wait_until(lock, next, [this] { return m_PrepareAsked || m_RunStarted || !m_Running; }) &&
                   m_Running) {
                const bool started = std::exchange(m_RunStarted, false);
                const bool prepare = std::exchange(m_PrepareAsked, false);
                const auto startedAt = m_RunStartedAt;
                lock.unlock();
                if (started)
                    next = startedAt + sweepTime();
                if (prepare)
                    prepareAhead();
                lock.lock();
            }
        }
    });
}

void ImageChain::acquisitionStarted()
{
    {
        std::lock_guard<std::mutex> lock(m_WakeMutex);
        m_RunStarted = true;
        m_RunStartedAt = std::chrono::steady_clock::now();
    }
    m_Wake.notify_one();
}

std::chrono::microseconds ImageChain::sweepTime() const
{
    auto* scan = m_Pl.modelAs<ScanSeqModel>();
    const double pulseUs = scan ? scan->pulsePeriodUs() : 0.0;
    return std::chrono::microseconds(int64_t(pulseUs * c_SweepLines));
}

void ImageChain::wakeToPrepare()
{
    {
        std::lock_guard<std::mutex> lock(m_WakeMutex);
        m_PrepareAsked = true;
    }
    m_Wake.notify_one();
}

void ImageChain::prepareAhead()
{
    std::lock_guard<std::mutex> lock(m_StepMutex);
    if (auto* converter = m_Pl.modelAs<ScanConverterModel>()) {
        const ScanGeometry g = converter->geometry();
        if (g.valid)
            m_Phantom.prepare(g);
    }
    if (!m_Graphics)
        return;
    int coefficients[3][4];
    conversionRows(coefficients);
    std::lock_guard<std::mutex> graphics(m_GraphicsMutex);
    if (!m_GraphicsEmpty)
        prepareGraphics(coefficients);
}

ScanGeometry ImageChain::mappedGeometry() const
{
    std::lock_guard<std::mutex> lock(m_StepMutex);
    return m_Phantom.preparedGeometry();
}

uint64_t ImageChain::graphicsWritesPrepared() const
{
    std::lock_guard<std::mutex> lock(m_StepMutex);
    std::lock_guard<std::mutex> graphics(m_GraphicsMutex);
    return m_PreparedWrites == ~uint64_t(0) ? 0 : m_PreparedWrites;
}

void ImageChain::setPeriodObserver(std::function<void()> observer)
{
    std::lock_guard<std::mutex> lock(m_ObserverMutex);
    m_PeriodObserver = std::move(observer);
}

void ImageChain::stop()
{
    if (!m_Running.exchange(false))
        return;
    {
        // Taken once, so that the thread is either before its wait's check
        // of m_Running or in the wait when the notice comes.
        std::lock_guard<std::mutex> lock(m_WakeMutex);
    }
    m_Wake.notify_one();
    if (m_Thread.joinable())
        m_Thread.join();
}

std::unique_ptr<ImageChain> addImageChain(SimBoard& board)
{
    auto* pl = board.deviceAs<VarniskPlDevice>(c_VarniskPlNode);
    auto* compositor = board.deviceAs<CompositorDevice>(c_YseltNode);
    if (!pl || !compositor)
        return nullptr;
    if (!pl->modelAs<ScanConverterModel>())
        pl->addModel(std::make_shared<ScanConverterModel>());
    auto nv12 = std::make_shared<FrameBufferDevice>(c_Nv12FrameBufferNode,
                                                    size_t(CompositorDevice::c_Nv12Buffers) * ys::c_Nv12SingleRegion);
    auto cine = std::make_shared<FrameBufferDevice>(c_CineFrameBufferNode,
                                                    size_t(CompositorDevice::c_CineBuffers) * ys::c_CineBufferBytes);
    auto graphics =
        std::make_shared<FrameBufferDevice>(c_GraphicsFrameBufferNode, size_t(SpecklePhantom::c_FrameBytes) * 4);
    // Made resident by the chain's thread when it starts (start()).
    for (const auto& buffer : {nv12, cine, graphics})
        board.addDevice(buffer);
    return std::make_unique<ImageChain>(*pl, *compositor, *nv12, *cine, graphics.get());
}

} // namespace quellmar::sim
