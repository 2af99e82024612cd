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

namespace quellmar::sim {

namespace {

namespace sc = quellmar::pl::scanconv;
namespace ys = quellmar::pl::yselt;

namespace befo = quellmar::pl::befo;

constexpr uint64_t c_Record0 = sc::c_Offset + sc::windowRecord(0);
// What the scripts give the beam former: elements | pitch in micrometres
// << 16, the array's radius in mm (0: linear), and the overall gain in dB
// (0..90; the echoes come back at their mean level at mid gain, 45).
constexpr uint64_t c_ProbeDef = befo::c_Offset + befo::c_ProbeDef;
constexpr uint64_t c_ProbeRadius = befo::c_Offset + befo::c_ProbeCurv;
constexpr uint64_t c_Gain = befo::c_Offset + befo::c_Tgc;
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

// A cheap, well-mixed hash of a speckle cell.
uint32_t cellHash(int32_t a, int32_t b)
{
    uint32_t h = uint32_t(a) * 0x9E3779B1u ^ (uint32_t(b) * 0x85EBCA77u);
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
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

int ScanConverterModel::formatsApplied() const
{
    auto l = lock();
    return m_Formats;
}

SpecklePhantom::SpecklePhantom()
{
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

void SpecklePhantom::buildMap(const ScanGeometry& g)
{
    m_Map.clear();
    m_MapGeometry = g;
    if (!g.valid)
        return;
    const double centreX = g.sector ? g.apexX : g.x + g.width / 2.0;
    const int x0 = g.sector ? 0 : std::max(0, g.x);
    const int x1 = g.sector ? c_Width : std::min(c_Width, g.x + g.width);
    const int y0 = std::max(0, g.y);
    const int y1 = std::min(c_Height, g.y + g.height);
    const double r2 = g.y + g.height - 1 - g.apexY;
    for (int py = y0; py < y1; ++py) {
        for (int px = x0; px < x1; ++px) {
            double xMm, zMm;
            if (g.sector) {
                const double dx = px - g.apexX, dy = py - g.apexY;
                const double r = std::sqrt(dx * dx + dy * dy);
                const double angle = std::atan2(dx, dy);
                if (r < g.skinRadius || r > r2 || std::fabs(angle) > g.halfAngle)
                    continue;
                // The tissue where the pixel is: across from the array's
                // axis, below the middle of its face.
                xMm = dx / g.pixelsPerMmX;
                zMm = (dy - g.skinRadius) / g.pixelsPerMmY;
            } else {
                xMm = (px - centreX) / g.pixelsPerMmX;
                zMm = (py - g.y) / g.pixelsPerMmY;
            }
            m_Map.push_back({uint32_t(py * c_Width + px), float(xMm), float(zMm)});
        }
    }
}

void SpecklePhantom::render(const ScanGeometry& g, const uint8_t gray[256], double t, uint8_t* frame)
{
    std::memset(frame, 0, c_FrameBytes);
    if (!(g == m_MapGeometry) || m_Map.empty())
        buildMap(g);
    if (!g.valid)
        return;
    const float drift = float(driftMm(t));
    const float gain = float(g.gainDb);
    // Cell indexes stay positive with this offset (the image is far less
    // than 4096 cells across).
    constexpr float c_CellOffset = 4096.0f;
    for (const Pixel& p : m_Map) {
        // The tissue moves as a whole: structures and speckle alike.
        const float tx = p.xMm - drift;
        const float z = p.zMm;
        float db = 0;
        for (const Structure& s : c_Structures) {
            const float dz = z - float(s.z);
            if (dz > float(s.az) || dz < -float(s.az))
                continue;
            const float ex = (tx - float(s.x)) / float(s.ax), ez = dz / float(s.az);
            if (ex * ex + ez * ez <= 1.0f) {
                db = float(s.db);
                break;
            }
        }
        if (std::fabs(z - float(c_FasciaZ)) <= float(c_FasciaHalf))
            db = float(c_FasciaDb);
        const uint32_t h =
            cellHash(int32_t(tx * float(1 / c_CellMm) + c_CellOffset), int32_t(z * float(1 / c_CellMm) + c_CellOffset));
        const float level = db + m_SpeckleDb[h & 4095] + gain - float(c_AttenuationDbPerMm) * z;
        // 60 dB of dynamic range onto the 256 input levels, background
        // speckle around level 128.
        const int v = int((level + 30.0f) * (255.0f / 60.0f));
        frame[p.offset] = gray[v < 0 ? 0 : (v > 255 ? 255 : v)];
    }
}

ImageChain::ImageChain(VarniskPlDevice& pl, CompositorDevice& compositor, FrameBufferDevice& nv12,
                       FrameBufferDevice& cine)
    : m_Pl(pl)
    , m_Compositor(compositor)
    , m_Nv12(nv12)
    , m_Cine(cine)
    , m_Frame(SpecklePhantom::c_FrameBytes)
{
}

ImageChain::~ImageChain()
{
    stop();
}

double ImageChain::phantomSeconds(uint64_t frame)
{
    return double(frame) / c_AcquisitionRate;
}

void ImageChain::step()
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
        if (shown >= 0 && (size_t(shown) + 1) * frameBytes <= m_Cine.memorySize())
            writeNv12(m_Cine.memory() + size_t(shown) * frameBytes);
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
    writeNv12(m_Frame.data());
    ++m_Frames;
}

// The NV12 output of the displayed picture: the grey as luminance, neutral
// chroma (the graphics layer is the application's). The output runs at the
// display's 60 Hz, so each acquisition period fills two buffers of the ring,
// each reported once written.
void ImageChain::writeNv12(const uint8_t* luminance)
{
    const size_t frameBytes = SpecklePhantom::c_FrameBytes;
    for (int refresh = 0; refresh < c_RefreshesPerFrame; ++refresh) {
        const int next = m_Compositor.nextNv12Buffer();
        const size_t offset = size_t(next) * ys::c_Nv12SingleRegion;
        if (offset + ys::c_Nv12SingleRegion > m_Nv12.memorySize())
            return;
        std::memcpy(m_Nv12.memory() + offset, luminance, frameBytes);
        std::memset(m_Nv12.memory() + offset + frameBytes, 128, ys::c_Nv12SingleRegion - frameBytes);
        m_Compositor.nv12Written(next);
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
        auto next = std::chrono::steady_clock::now();
        while (m_Running) {
            step();
            {
                std::lock_guard<std::mutex> lock(m_ObserverMutex);
                if (m_PeriodObserver)
                    m_PeriodObserver();
            }
            next += period;
            std::this_thread::sleep_until(next);
        }
    });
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
    board.addDevice(nv12);
    board.addDevice(cine);
    return std::make_unique<ImageChain>(*pl, *compositor, *nv12, *cine);
}

} // namespace quellmar::sim
