// The simulated image chain with the application's blocks on it: a format
// written as the probe scripts write it comes back as the scan converter's
// polygon through a real format interrupt; the phantom fills the rings
// inside the polygon with speckle and leaves the rest black; its
// structures sit where docs/SIMULATED_IMAGE.md puts them; freeze stops the
// image and steps the cine loop.
#include "VarniskBench.h"

#include "platform/Clock.h"
#include "platform/pl/ImageBlocks.h"
#include "platform/pl/VideoBlocks.h"
#include "simboard/ImageChain.h"
#include "simboard/SimClock.h"
#include "simboard/VideoIpDevices.h"
#include "varnisk/MultiFrameBufferCtrl.h"
#include "varnisk/ScanConverter.h"

#include <QPolygonF>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

using namespace quellmar::sim;
namespace sc = quellmar::pl::scanconv;

namespace {

struct ChainBench : VarniskBench {
    ChainBench()
    {
        board.addDevice(std::make_shared<CompositorDevice>());
        chain = addImageChain(board);
        board.prepareRoot();
        compositor = board.deviceAs<CompositorDevice>(quellmar::c_YseltNode);
        cine = board.deviceAs<FrameBufferDevice>(quellmar::c_CineFrameBufferNode);
    }
    ~ChainBench() { chain.reset(); }

    // A format as the probe scripts write it: the array and the gain to
    // the beam former, then record 0 word by word, word 0 last (its write
    // applies the record). A linear image of depthMm spans the height.
    void applyFormat(bool sector, int x, int y, int w, int h, double depthMm, int skinRadius = 0, int elements = 128,
                     int pitchUm = 300, int radiusMm = 0, double gainDb = 0)
    {
        uint8_t r[32] = {};
        auto put16 = [&](int at, int v) {
            r[at] = uint8_t(v);
            r[at + 1] = uint8_t(v >> 8);
        };
        r[0] = sector ? 0x3 : 0x1;
        put16(4, x);
        put16(6, w);
        put16(8, y);
        put16(10, h);
        put16(22, skinRadius);
        if (!sector) {
            const int perMm = int(std::lround(h / depthMm * 1024));
            put16(12, perMm);
            put16(14, perMm);
        }
        auto l = pl->lockModel();
        pl->onRegWrite(0x100000, 4, uint32_t(elements) | (uint32_t(pitchUm) << 16));
        pl->onRegWrite(0x100004, 4, uint32_t(radiusMm));
        setGain(gainDb);
        const uint64_t record = sc::c_Offset + sc::windowRecord(0);
        for (int i : {1, 2, 3, 4, 5, 6, 7, 0}) {
            uint32_t word;
            std::memcpy(&word, r + 4 * i, 4);
            pl->onRegWrite(record + 4 * i, 4, word);
        }
    }
    // A curved array of 25 mm radius at 6 px/mm (skin radius 150 px), 128
    // elements of 204.5 um: about 30 degrees each way.
    void applyCurved() { applyFormat(true, 103, 10, 818, 690, 0, 150, 128, 2045 / 10, 25); }
    // The beam former's gain register, as the scripts' GAIN writes it
    // (0..90 dB, the echoes at their mean level at 45).
    void setGain(double gainDb) { pl->onRegWrite(0x100014, 4, uint32_t(std::lround(45 + gainDb))); }
    // A beam-former register as the scripts' setParam writes it (signed dB
    // as a 32-bit word).
    void setRegister(uint32_t address, int value) { pl->onRegWrite(address, 4, uint32_t(value)); }
    ScanGeometry geometry() { return pl->modelAs<ScanConverterModel>()->geometry(); }
    void setSequencer(uint32_t raw) { scan->setReported(raw); }
    const uint8_t* frame(int buffer) { return cine->memory() + size_t(buffer) * SpecklePhantom::c_FrameBytes; }
    const uint8_t* shown() { return frame(compositor->displayedBuffer()); }

    std::unique_ptr<ImageChain> chain;
    CompositorDevice* compositor = nullptr;
    FrameBufferDevice* cine = nullptr;
};

struct Stats {
    double mean = 0, deviation = 0;
    int count = 0;
};

// Grey statistics of the pixels for which inside(x, y) holds.
template <typename F>
Stats stats(const uint8_t* frame, F inside)
{
    double sum = 0, squares = 0;
    Stats s;
    for (int y = 0; y < 768; ++y)
        for (int x = 0; x < 1024; ++x)
            if (inside(x, y)) {
                const double v = frame[y * 1024 + x];
                sum += v;
                squares += v * v;
                ++s.count;
            }
    if (s.count) {
        s.mean = sum / s.count;
        s.deviation = std::sqrt(std::max(0.0, squares / s.count - s.mean * s.mean));
    }
    return s;
}

} // namespace

class TestImageChain : public QObject {
    Q_OBJECT

private slots:
    void linearFormatGivesItsRectangle();
    void sectorFormatGivesItsArcs();
    void speckleInsideBlackOutside_data();
    void speckleInsideBlackOutside();
    void structuresSitAtTheirMillimetres_data();
    void structuresSitAtTheirMillimetres();
    void freezeStopsTheImageAndTheLoopSteps();
    void grayMapAndGainShapeTheImage();
    void depthGainsShapeTheImageByDepth_data();
    void depthGainsShapeTheImageByDepth();
    void wideAndNarrowFormsGiveTheSameFrame_data();
    void wideAndNarrowFormsGiveTheSameFrame();
    void sectorHoldsExactlyItsPixels_data();
    void sectorHoldsExactlyItsPixels();
    void graphicsComposeOverEachFrame();
    void unchangedOutputIsNotWrittenAgain();
    void writesAreWorkedOutBetweenPeriods();
    void frameBuffersAreResidentFromTheStart();
    void firstFrameComesOneSweepAfterTheStart_data();
    void firstFrameComesOneSweepAfterTheStart();
};

void TestImageChain::linearFormatGivesItsRectangle()
{
    ChainBench bench;
    ScanConverter* sc = CtrlVarnisk::Instance()->getScanConverter();
    QVERIFY(sc);
    QList<QPolygonF> polygons;
    connect(sc, &ScanConverter::boundingPolyChanged, this, [&](const QPolygonF& p) { polygons << p; });
    bench.applyFormat(false, 312, 60, 400, 600, 60.0);
    QTRY_COMPARE_WITH_TIMEOUT(polygons.size(), 1, 30000);
    QCOMPARE(polygons[0], QPolygonF({{312, 60}, {711, 60}, {711, 659}, {312, 659}, {312, 60}}));
}

void TestImageChain::sectorFormatGivesItsArcs()
{
    ChainBench bench;
    ScanConverter* sc = CtrlVarnisk::Instance()->getScanConverter();
    QVERIFY(sc);
    QList<QPolygonF> polygons;
    connect(sc, &ScanConverter::boundingPolyChanged, this, [&](const QPolygonF& p) { polygons << p; });
    bench.applyCurved();
    QTRY_COMPARE_WITH_TIMEOUT(polygons.size(), 1, 30000);
    const ScanGeometry g = bench.geometry();
    QVERIFY(std::fabs(g.halfAngle - 128 * 0.204 / 25 / 2) < 1e-9);
    QCOMPARE(g.pixelsPerMmY, 6.0);
    const QPolygonF p = polygons[0];
    QCOMPARE(p.size(), 11);
    QCOMPARE(p.first(), p.last());
    // What the probe derives from the points (chord P1-P3, sagitta P0-P2)
    // gives back the skin radius and the apex.
    const double a = std::fabs(p[1].x() - p[3].x()), s = std::fabs(p[0].y() - p[2].y());
    const double phi = M_PI - 2 * std::atan(a / (2 * s));
    const double r1 = std::fabs(a / (2 * std::sin(phi)));
    QVERIFY2(std::fabs(r1 - 150) < 1.0, qPrintable(QString::number(r1)));
    QVERIFY(std::fabs((p[2].y() - r1) - g.apexY) < 1.0);
    QVERIFY(std::fabs(p[2].x() - g.apexX) < 1.0);
    QVERIFY(std::fabs(p[0].y() - 10) < 1.0); // the skin arc's ends touch the window's top
    QVERIFY(p[2].x() >= p[0].x()); // not flipped
    QVERIFY(!(p[9].y() < p[0].y()));
    const double r2 = std::hypot(p[8].x() - g.apexX, p[8].y() - g.apexY);
    QVERIFY(std::fabs(r2 - (10 + 689 - g.apexY)) < 1.0);
}

void TestImageChain::speckleInsideBlackOutside_data()
{
    QTest::addColumn<bool>("sector");
    QTest::newRow("linear") << false;
    QTest::newRow("curved") << true;
}

void TestImageChain::speckleInsideBlackOutside()
{
    QFETCH(bool, sector);
    ChainBench bench;
    ScanConverter* sc = CtrlVarnisk::Instance()->getScanConverter();
    QVERIFY(sc);
    sc->setSigmoid(1.0f);
    if (sector)
        bench.applyCurved();
    else
        bench.applyFormat(false, 312, 60, 400, 600, 60.0);
    const ScanGeometry g = bench.geometry();
    bench.setSequencer(4);
    bench.chain->step();
    QCOMPARE(bench.chain->framesRendered(), 1u);
    const uint8_t* f = bench.shown();
    auto inside = [&](int x, int y) {
        if (!sector)
            return x >= 312 && x < 712 && y >= 60 && y < 660;
        const double r = std::hypot(x - g.apexX, y - g.apexY);
        return r >= 150 && r <= 10 + 689 - g.apexY && std::fabs(std::atan2(x - g.apexX, y - g.apexY)) <= g.halfAngle;
    };
    // A band of the background between the fascia (15 mm) and the first
    // structure, well inside: speckle, not flat grey.
    const double top = sector ? 150 + 17 * 6.0 : 60 + 17 * 10.0;
    const Stats band = stats(f, [&](int x, int y) {
        return inside(x, y) && std::fabs((sector ? std::hypot(x - g.apexX, y - g.apexY) : y) - top) < 10 &&
            std::fabs(x - 512) < 60;
    });
    QVERIFY(band.count > 500);
    QVERIFY2(band.mean > 60 && band.mean < 200, qPrintable(QString::number(band.mean)));
    QVERIFY2(band.deviation > 15, qPrintable(QString::number(band.deviation)));
    // Outside the image it is black, but for the frame's index along the
    // bottom edge.
    const Stats outside = stats(
        f, [&](int x, int y) { return !inside(x, y) && y < SpecklePhantom::c_Height - ImageChain::c_StampLines; });
    QVERIFY(outside.count > 10000);
    QCOMPARE(outside.mean, 0.0);
}

void TestImageChain::structuresSitAtTheirMillimetres_data()
{
    QTest::addColumn<bool>("sector");
    QTest::newRow("linear, 10 px/mm") << false;
    QTest::newRow("curved, 6 px/mm") << true;
}

void TestImageChain::structuresSitAtTheirMillimetres()
{
    // The documented sizes hold on both arrays: a curved array images the
    // tissue where it is, so a round cyst stays round.
    QFETCH(bool, sector);
    ChainBench bench;
    ScanConverter* sc = CtrlVarnisk::Instance()->getScanConverter();
    QVERIFY(sc);
    sc->setSigmoid(1.0f);
    // Linear: 10 px per mm, the probe's centre at x 512, the skin at y 60.
    // Curved: 6 px per mm, the skin's middle below the arcs' centre.
    if (sector)
        bench.applyCurved();
    else
        bench.applyFormat(false, 312, 60, 400, 600, 60.0);
    const ScanGeometry g = bench.geometry();
    const double perMm = sector ? 6.0 : 10.0;
    QCOMPARE(g.pixelsPerMmY, perMm);
    const double centreX = sector ? g.apexX : 512;
    const double skinY = sector ? g.apexY + g.skinRadius : 60;
    bench.setSequencer(4);
    bench.chain->step();
    const uint8_t* f = bench.shown();
    const double drift = SpecklePhantom::driftMm(ImageChain::phantomSeconds(0));
    auto px = [&](double xMm) { return centreX + (xMm + drift) * perMm; };
    auto py = [&](double zMm) { return skinY + zMm * perMm; };
    auto disc = [&](double xMm, double zMm, double rMm) {
        return stats(f, [&](int x, int y) { return std::hypot(x - px(xMm), y - py(zMm)) < rMm * perMm; });
    };
    const Stats background = disc(0, 35, 3);
    const Stats cyst = disc(-10, 25, 3.5); // 10 mm anechoic cyst
    const Stats bright = disc(12, 40, 3); // 8 mm bright inclusion
    const Stats vessel = stats(f, [&](int x, int y) { // 30 x 6 mm hypoechoic vessel
        return std::fabs(x - px(0)) < 10 * perMm && std::fabs(y - py(55)) < 1.5 * perMm;
    });
    QVERIFY2(cyst.mean < 5, qPrintable(QString::number(cyst.mean)));
    QVERIFY(bright.mean > background.mean + 40);
    QVERIFY(vessel.mean < background.mean - 30);

    // Extents in millimetres, from the centre outward while the mean of a
    // small window stays dark: the cyst across and down, the vessel across.
    auto extentMm = [&](double xMm, double zMm, bool across, double halfWindowMm, double darkBelow) {
        auto darkAt = [&](double offsetMm) {
            const double cx = px(xMm + (across ? offsetMm : 0)), cy = py(zMm + (across ? 0 : offsetMm));
            const double half = std::max(halfWindowMm * perMm, 0.5);
            return stats(f, [&](int x, int y) {
                       return std::fabs(x + 0.5 - cx) <= (across ? 0.5 : half) &&
                           std::fabs(y + 0.5 - cy) <= (across ? half : 0.5);
                   }).mean < darkBelow;
        };
        const double step = 1 / perMm;
        double low = 0, high = 0;
        while (darkAt(low - step) && low > -40)
            low -= step;
        while (darkAt(high + step) && high < 40)
            high += step;
        return high - low + step;
    };
    const double threshold = background.mean / 2;
    const double cystAcross = extentMm(-10, 25, true, 0.0, 5);
    const double cystDown = extentMm(-10, 25, false, 0.0, 5);
    const double vesselAcross = extentMm(0, 55, true, 1.0, threshold);
    QVERIFY2(std::fabs(cystAcross - 10) <= 1, qPrintable(QString::number(cystAcross)));
    QVERIFY2(std::fabs(cystDown - 10) <= 1, qPrintable(QString::number(cystDown)));
    QVERIFY2(std::fabs(vesselAcross - 30) <= 1.5, qPrintable(QString::number(vesselAcross)));
    // The cyst's edge: 5 mm from its centre, dark inside, speckle beyond.
    QVERIFY(disc(-10, 25 - 6.5, 0.8).mean > 40);
    QVERIFY(disc(-10, 25 - 4.0, 0.6).mean < 5);
}

void TestImageChain::freezeStopsTheImageAndTheLoopSteps()
{
    // The frames' time stamps on virtual time, 20 ms apart.
    SimClock clock;
    SimClock::Scope useClock(clock);
    ChainBench bench;
    ScanConverter* sc = CtrlVarnisk::Instance()->getScanConverter();
    std::unique_ptr<MultiFrameBufferCtrl> fb(MultiFrameBufferCtrl::create(nullptr));
    QVERIFY(sc && fb);
    sc->setSigmoid(1.0f);
    bench.applyFormat(false, 312, 60, 400, 600, 60.0);
    bench.setSequencer(4);
    QByteArray previous;
    for (int i = 0; i < 4; ++i) {
        clock.advanceUs(20000);
        bench.chain->step();
        const QByteArray now(reinterpret_cast<const char*>(bench.shown()), SpecklePhantom::c_FrameBytes);
        QVERIFY(now != previous);
        previous = now;
    }
    QCOMPARE(fb->getPlaybackState(), MultiFrameBufferCtrl::Live);
    QCOMPARE(fb->getCineLoopBufferCount(), 4u);
    QCOMPARE(fb->getCineLoopBufferId(), 3u);

    bench.setSequencer(2); // frozen
    for (int i = 0; i < 3; ++i) {
        clock.advanceUs(20000);
        bench.chain->step();
    }
    QCOMPARE(bench.chain->framesRendered(), 4u);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(bench.shown()), SpecklePhantom::c_FrameBytes), previous);
    QCOMPARE(fb->getPlaybackState(), MultiFrameBufferCtrl::Paused);
    fb->prevFrame();
    QCOMPARE(fb->getCineLoopBufferId(), 2u);
    QVERIFY(QByteArray(reinterpret_cast<const char*>(bench.shown()), SpecklePhantom::c_FrameBytes) != previous);
    fb->nextFrame();
    fb->nextFrame();
    QCOMPARE(fb->getCineLoopBufferId(), 0u); // wraps within the four filled buffers
    fb->startPlaybackRange(0, int(fb->getCineLoopBufferCount()) - 1);
    QCOMPARE(fb->getPlaybackState(), MultiFrameBufferCtrl::Playback);
    bench.chain->step();
    QCOMPARE(fb->getCineLoopBufferId(), 1u);
    fb->stopPlayback();
    QCOMPARE(fb->getPlaybackState(), MultiFrameBufferCtrl::Paused);

    bench.setSequencer(4); // running again
    bench.chain->step();
    QCOMPARE(fb->getPlaybackState(), MultiFrameBufferCtrl::Live);
    QCOMPARE(bench.chain->framesRendered(), 5u);
}

void TestImageChain::grayMapAndGainShapeTheImage()
{
    ChainBench bench;
    ScanConverter* sc = CtrlVarnisk::Instance()->getScanConverter();
    QVERIFY(sc);
    bench.setSequencer(4);
    bench.applyFormat(false, 312, 60, 400, 600, 60.0);
    const int formats = bench.pl->modelAs<ScanConverterModel>()->formatsApplied();
    // The gain register alone, with no new format: the next frame shows it.
    auto meanAt = [&](float contrast, double gain) {
        sc->setContrast(contrast);
        {
            auto l = bench.pl->lockModel();
            bench.setGain(gain);
        }
        bench.chain->step();
        return stats(bench.shown(), [](int x, int y) { return x > 450 && x < 570 && y > 240 && y < 300; }).mean;
    };
    const double plain = meanAt(0.0f, 0);
    QVERIFY(meanAt(0.0f, 12) > plain + 20);
    QVERIFY(meanAt(0.0f, -12) < plain - 20);
    QCOMPARE(bench.pl->modelAs<ScanConverterModel>()->formatsApplied(), formats);
    sc->setSigmoid(0.0f); // a gray map of all 0
    QCOMPARE(meanAt(0.0f, 0), 0.0);
}

void TestImageChain::depthGainsShapeTheImageByDepth_data()
{
    QTest::addColumn<uint32_t>("address");
    QTest::addColumn<int>("value");
    // One letter per seventh of the depth from the skin down, at its
    // middle: + brighter, - darker, 0 unchanged, . not looked at (where a
    // gain fades into the next).
    QTest::addColumn<QString>("bands");
    QTest::newRow("near gain lifts the near third") << 0x100010u << 12 << "++.0000";
    QTest::newRow("near gain lowers the near third") << 0x100010u << -12 << "--.0000";
    QTest::newRow("far gain lifts the far two thirds") << 0x100018u << 12 << "00.++++";
    QTest::newRow("TGC1 is the band at the skin") << 0x100200u << 12 << "+.00000";
    QTest::newRow("TGC3 is the third band") << 0x100208u << -12 << "0.-.000";
    QTest::newRow("TGC7 is the deepest band") << 0x100218u << 12 << "00000.+";
    QTest::newRow("TGC8 has no band") << 0x10021Cu << 12 << "0000000";
}

// Each depth-dependent gain of the beam former, written alone with no new
// format, changes the next frame's brightness at its depths and nowhere
// else; the measurement is against the same frame with the gain at 0, so
// the structures cancel.
void TestImageChain::depthGainsShapeTheImageByDepth()
{
    QFETCH(uint32_t, address);
    QFETCH(int, value);
    QFETCH(QString, bands);
    ChainBench bench;
    CtrlVarnisk::Instance()->getScanConverter()->setContrast(0.0f);
    bench.setSequencer(4);
    // 60 mm over 600 lines from y 60: a band is 85.7 lines.
    bench.applyFormat(false, 312, 60, 400, 600, 60.0);
    const int formats = bench.pl->modelAs<ScanConverterModel>()->formatsApplied();
    // The grey mean of a band's middle lines, clear of the cyst and the
    // bright inclusion at the sides.
    auto bandMean = [](const uint8_t* frame, int band) {
        const int middle = 60 + int((band + 0.5) * 600 / 7);
        return stats(frame, [&](int x, int y) { return x > 470 && x < 560 && std::abs(y - middle) <= 8; }).mean;
    };
    // The phantom at one moment, so that only the gain differs.
    auto render = [&](int gain) {
        {
            auto l = bench.pl->lockModel();
            bench.setRegister(address, gain);
        }
        SpecklePhantom phantom;
        uint8_t gray[256];
        bench.pl->modelAs<ScanConverterModel>()->grayTable(gray);
        std::vector<uint8_t> frame(SpecklePhantom::c_FrameBytes);
        phantom.render(bench.geometry(), gray, 0.0, frame.data());
        return frame;
    };
    const std::vector<uint8_t> plain = render(0);
    const std::vector<uint8_t> changed = render(value);
    for (int band = 0; band < 7; ++band) {
        const double before = bandMean(plain.data(), band), after = bandMean(changed.data(), band);
        const QString where = QStringLiteral("band %1: %2 against %3").arg(band + 1).arg(after).arg(before);
        const char expected = bands.at(band).toLatin1();
        if (expected == '+')
            QVERIFY2(after > before + 20, qPrintable(where));
        else if (expected == '-')
            QVERIFY2(after < before - 20, qPrintable(where));
        else if (expected == '0')
            QVERIFY2(std::fabs(after - before) < 1, qPrintable(where));
    }
    // The running chain reads the register as it makes the frame: its next
    // frame shows the gain at the first band it changes.
    const int first = int(bands.indexOf(QLatin1Char(value > 0 ? '+' : '-')));
    if (first >= 0) {
        bench.chain->step();
        const double live = bandMean(bench.shown(), first), before = bandMean(plain.data(), first);
        QVERIFY2(value > 0 ? live > before + 20 : live < before - 20,
                 qPrintable(QStringLiteral("live band %1: %2 against %3").arg(first + 1).arg(live).arg(before)));
    }
    QCOMPARE(bench.pl->modelAs<ScanConverterModel>()->formatsApplied(), formats);
}

void TestImageChain::wideAndNarrowFormsGiveTheSameFrame_data()
{
    QTest::addColumn<bool>("sector");
    QTest::addColumn<double>("gainDb");
    // Both shapes (runs of every length mod 8, two runs a row in a sector),
    // and gains that push levels past either end of the grey table.
    for (const bool sector : {false, true})
        for (const double gain : {-40.0, 0.0, 40.0})
            QTest::addRow("%s, %+g dB", sector ? "sector" : "linear", gain) << sector << gain;
}

// The processor's wide form makes most of each frame; the narrow form the
// rest, and all of it where there is no AVX2. Both must make the same
// bytes, for every structure, the fascia and the clamped levels.
void TestImageChain::wideAndNarrowFormsGiveTheSameFrame()
{
    QFETCH(bool, sector);
    QFETCH(double, gainDb);
    SpecklePhantom wide;
    if (!wide.wide())
        QSKIP("the processor has no AVX2: only the narrow form runs");
    SpecklePhantom narrow;
    narrow.setWide(false);
    QVERIFY(!narrow.wide());
    ScanGeometry g;
    g.valid = true;
    g.sector = sector;
    if (sector) {
        g.x = 112, g.y = 0, g.width = 800, g.height = 700;
        g.pixelsPerMmX = g.pixelsPerMmY = 6.0;
        g.apexX = 512, g.apexY = -120, g.skinRadius = 150, g.halfAngle = 30 * M_PI / 180;
    } else {
        g.x = 301, g.y = 40, g.width = 403, g.height = 700;
        g.pixelsPerMmX = g.pixelsPerMmY = 7.0;
    }
    g.gainDb = gainDb;
    // Every row its own depth gain, across the slider's whole range.
    g.nearGainDb = 9;
    g.farGainDb = -7;
    const double sliders[ScanGeometry::c_TgcBands] = {-30, 12, 0, 30, -5, 17, -22};
    std::copy(std::begin(sliders), std::end(sliders), g.tgcDb);
    uint8_t gray[256];
    for (int i = 0; i < 256; ++i)
        gray[i] = uint8_t(255 - i * 7 % 256); // no level maps to itself
    std::vector<uint8_t> a(SpecklePhantom::c_FrameBytes), b(SpecklePhantom::c_FrameBytes);
    // Frames across the drift's swing.
    for (int frame = 0; frame < 120; frame += 7) {
        wide.render(g, gray, frame / 30.0, a.data());
        narrow.render(g, gray, frame / 30.0, b.data());
        const auto difference = std::mismatch(a.begin(), a.end(), b.begin());
        if (difference.first != a.end()) {
            const long at = long(difference.first - a.begin());
            QFAIL(qPrintable(QStringLiteral("frame %1 differs at (%2, %3): %4 against %5")
                                 .arg(frame)
                                 .arg(at % SpecklePhantom::c_Width)
                                 .arg(at / SpecklePhantom::c_Width)
                                 .arg(*difference.first)
                                 .arg(*difference.second)));
        }
    }
}

// A curved image covers the pixels between its arcs and within its edges,
// as the radius from the apex and the angle from the centre line give
// them, and no others, pixels on the arcs and the edges included: the
// cases where the lines meet the edges at a slant, the apex lies inside
// the picture, the skin radius is none, the edges open wider than a right
// angle, the pixels sit on the edges' slope exactly, and one lies a hair
// inside the skin's arc.
void TestImageChain::sectorHoldsExactlyItsPixels_data()
{
    QTest::addColumn<double>("apexX");
    QTest::addColumn<double>("apexY");
    QTest::addColumn<double>("skinRadius");
    QTest::addColumn<double>("halfAngle");
    QTest::addColumn<int>("height");
    QTest::newRow("curved array, 30 degrees") << 512.0 << -120.0 << 150.0 << 30 * M_PI / 180 << 700;
    QTest::newRow("apex in the picture") << 400.3 << 200.0 << 60.0 << 70 * M_PI / 180 << 560;
    QTest::newRow("no skin radius") << 512.0 << 0.0 << 0.0 << 45 * M_PI / 180 << 768;
    QTest::newRow("wider than a right angle") << 512.0 << 300.0 << 40.0 << 100 * M_PI / 180 << 400;
    // tan(45 degrees) is one: pixels on the diagonals through the apex sit
    // on the edges.
    QTest::newRow("on the edges") << 512.0 << -100.0 << 120.0 << M_PI / 4 << 700;
    // (512, 30) lies 150 pixels from the apex: a hair inside the skin.
    QTest::newRow("a hair inside the skin")
        << 512.0 << -120.0 << std::sqrt(150.0 * 150.0 + 1e-6) << 30 * M_PI / 180 << 700;
}

void TestImageChain::sectorHoldsExactlyItsPixels()
{
    QFETCH(double, apexX);
    QFETCH(double, apexY);
    QFETCH(double, skinRadius);
    QFETCH(double, halfAngle);
    QFETCH(int, height);
    ScanGeometry g;
    g.valid = true;
    g.sector = true;
    g.x = 0, g.y = 0, g.width = SpecklePhantom::c_Width, g.height = height;
    g.pixelsPerMmX = g.pixelsPerMmY = 6.0;
    g.apexX = apexX, g.apexY = apexY, g.skinRadius = skinRadius, g.halfAngle = halfAngle;
    // No level is black: every pixel of the image shows.
    uint8_t gray[256];
    for (int i = 0; i < 256; ++i)
        gray[i] = uint8_t(std::max(i, 1));
    SpecklePhantom phantom;
    std::vector<uint8_t> frame(SpecklePhantom::c_FrameBytes);
    phantom.render(g, gray, 0, frame.data());
    const double deepest = g.y + g.height - 1 - g.apexY;
    int covered = 0;
    for (int y = 0; y < SpecklePhantom::c_Height; ++y) {
        for (int x = 0; x < SpecklePhantom::c_Width; ++x) {
            const double dx = x - apexX, dy = y - apexY;
            const double r = std::sqrt(dx * dx + dy * dy);
            const bool inside =
                y < height && r >= skinRadius && r <= deepest && std::fabs(std::atan2(dx, dy)) <= halfAngle;
            const bool shown = frame[size_t(y) * SpecklePhantom::c_Width + size_t(x)] != 0;
            if (inside != shown)
                QFAIL(qPrintable(QStringLiteral("(%1, %2), %3 from the apex at %4 degrees, is %5")
                                     .arg(x)
                                     .arg(y)
                                     .arg(r)
                                     .arg(std::atan2(dx, dy) * 180 / M_PI)
                                     .arg(shown ? "shown" : "black")));
            covered += inside;
        }
    }
    QVERIFY(covered > 10000);
}

// The compositor's output: the application's graphics over each frame,
// source-over, converted by the rows the application wrote. The frames
// change every period and the graphics seldom; what the output shows
// follows both, and a new write of the rows, at once.
void TestImageChain::graphicsComposeOverEachFrame()
{
    namespace ys = quellmar::pl::yselt;
    ChainBench bench;
    std::unique_ptr<MultiFrameBufferCtrl> fb(MultiFrameBufferCtrl::create(nullptr));
    QVERIFY(fb);
    CtrlVarnisk::Instance()->getScanConverter()->setSigmoid(1.0f);
    bench.applyFormat(false, 0, 0, 1024, 768, 60.0); // speckle under all of it
    fb->setMode(MultiFrameBufferCtrl::Dual);
    QVERIFY(bench.compositor->peek32(ys::c_Control) & ys::c_ControlOverlay);
    bench.setSequencer(4);
    auto* nv12 = bench.board.deviceAs<FrameBufferDevice>(quellmar::c_Nv12FrameBufferNode);
    QVERIFY(nv12);
    // The conversion rows as the application writes them (R, offset, G, B
    // at 13 fraction bits): the luminance the same share of R, G and B,
    // the chroma rows BT.709's.
    const auto writeRow = [&](int row, int r, int offset, int g, int b) {
        const uint32_t base = ys::convertRow(row);
        for (const auto& [at, value] : {std::pair<uint32_t, int>{0, r}, {2, offset}, {4, g}, {6, b}})
            bench.compositor->onRegWrite(base + at, 2, uint32_t(uint16_t(int16_t(value))));
    };
    writeRow(1, -939, 128, -3157, 4096);
    writeRow(2, 4096, 128, -3720, -376);
    const auto lumaRow = [&](int share) { writeRow(0, share, 0, share, share); };
    lumaRow(2048); // a quarter each
    // Four columns of graphics: none, an opaque colour, half-transparent
    // black (premultiplied), another opaque colour.
    std::vector<uint32_t> graphics(size_t(SpecklePhantom::c_FrameBytes));
    const auto paint = [&](uint32_t second, uint32_t fourth) {
        const uint32_t columns[4] = {0x00000000u, second, 0x80000000u, fourth};
        for (int y = 0; y < 768; ++y)
            for (int x = 0; x < 1024; ++x)
                graphics[size_t(y) * 1024 + x] = columns[x / 256];
        bench.chain->writeGraphics(graphics.data(), 1024);
    };
    // A step's output: the opaque columns' luma (-1 where it varies) and
    // chroma, and whether the clear and the half-covered columns hold the
    // frame's grey as they should.
    struct Output {
        int y[4] = {-2, -2, -2, -2};
        int cb[4] = {}, cr[4] = {};
        bool frameShows = true;
    };
    const auto step = [&] {
        bench.chain->step();
        Output out;
        const uint8_t* y = nv12->memory() + size_t(bench.compositor->nv12Buffer()) * ys::c_Nv12SingleRegion;
        const uint8_t* uv = y + SpecklePhantom::c_FrameBytes;
        const uint8_t* frame = bench.shown();
        for (int line = 0; line < 768 - ImageChain::c_StampLines; line += 7)
            for (int x = 0; x < 1024; x += 5) {
                const size_t at = size_t(line) * 1024 + x;
                const int column = x / 256;
                if (column == 0)
                    out.frameShows = out.frameShows && y[at] == frame[at];
                else if (column == 2)
                    out.frameShows = out.frameShows && y[at] == frame[at] * 127 / 255;
                else if (out.y[column] == -2)
                    out.y[column] = y[at];
                else if (out.y[column] != y[at])
                    out.y[column] = -1;
                const uint8_t* pair = uv + size_t(line / 2) * 1024 + (x & ~1);
                out.cb[column] = pair[0];
                out.cr[column] = pair[1];
            }
        return out;
    };
    paint(0xFFFFFFFFu, 0xFF0000FFu); // white, blue
    Output out = step();
    QVERIFY(out.frameShows);
    QCOMPARE(out.y[1], 191);
    QCOMPARE(out.y[3], 64);
    QVERIFY2(out.cb[3] > 160 && out.cr[3] < 128, qPrintable(QStringLiteral("%1 %2").arg(out.cb[3]).arg(out.cr[3])));
    QCOMPARE(out.cb[0], 128);
    // The next frame under the same graphics.
    const QByteArray first(reinterpret_cast<const char*>(bench.shown()), SpecklePhantom::c_FrameBytes);
    out = step();
    QVERIFY(QByteArray(reinterpret_cast<const char*>(bench.shown()), SpecklePhantom::c_FrameBytes) != first);
    QVERIFY(out.frameShows);
    QCOMPARE(out.y[1], 191);

    paint(0xFF000000u, 0xFFFF0000u); // black, red
    out = step();
    QVERIFY(out.frameShows);
    QCOMPARE(out.y[1], 0);
    QCOMPARE(out.y[3], 64);
    QVERIFY2(out.cr[3] > 160 && out.cb[3] < 128, qPrintable(QStringLiteral("%1 %2").arg(out.cb[3]).arg(out.cr[3])));

    lumaRow(1024); // an eighth each
    out = step();
    QVERIFY(out.frameShows);
    QCOMPARE(out.y[1], 0);
    QCOMPARE(out.y[3], 32);
}

// Frozen, the output steps through the NV12 ring at the display's rate as
// the logic's does (the recorder paces itself by it), and each buffer shows
// the frozen frame under the graphics; once every buffer holds it, nothing
// is composed or written again until the graphics, the mode or the cine
// buffer shown change. A buffer marked by the test shows which were written.
void TestImageChain::unchangedOutputIsNotWrittenAgain()
{
    namespace ys = quellmar::pl::yselt;
    ChainBench bench;
    std::unique_ptr<MultiFrameBufferCtrl> fb(MultiFrameBufferCtrl::create(nullptr));
    QVERIFY(fb);
    CtrlVarnisk::Instance()->getScanConverter()->setSigmoid(1.0f);
    bench.applyFormat(false, 312, 60, 400, 600, 60.0);
    fb->setMode(MultiFrameBufferCtrl::Dual);
    auto* nv12 = bench.board.deviceAs<FrameBufferDevice>(quellmar::c_Nv12FrameBufferNode);
    QVERIFY(nv12);
    const int buffers = int(CompositorDevice::c_Nv12Buffers);
    QVERIFY(nv12->memorySize() >= size_t(buffers) * ys::c_Nv12SingleRegion);
    const auto buffer = [&](int index) {
        return QByteArray(reinterpret_cast<const char*>(nv12->memory()) + size_t(index) * ys::c_Nv12SingleRegion,
                          int(ys::c_Nv12SingleRegion));
    };
    const QByteArray marked(int(ys::c_Nv12SingleRegion), char(0x55));
    const auto markAll = [&] {
        for (int i = 0; i < buffers; ++i)
            std::memset(nv12->memory() + size_t(i) * ys::c_Nv12SingleRegion, 0x55, ys::c_Nv12SingleRegion);
    };
    const auto stepAdvances = [&] {
        const int before = bench.compositor->nv12Buffer();
        bench.chain->step();
        return bench.compositor->nv12Buffer() == (before + ImageChain::c_RefreshesPerFrame) % buffers;
    };
    std::vector<uint32_t> graphics(size_t(SpecklePhantom::c_FrameBytes), 0);
    const auto paint = [&](uint32_t pixel) {
        std::fill(graphics.begin(), graphics.begin() + 1024 * 40, pixel); // a bar along the top
        bench.chain->writeGraphics(graphics.data(), 1024);
    };
    paint(0xFFFFFFFFu);
    bench.setSequencer(4);
    QVERIFY(stepAdvances());
    QVERIFY(stepAdvances());

    bench.setSequencer(2); // frozen
    for (int i = 0; i < buffers / ImageChain::c_RefreshesPerFrame; ++i)
        QVERIFY(stepAdvances());
    const QByteArray frozen = buffer(0);
    for (int i = 1; i < buffers; ++i)
        QVERIFY2(buffer(i) == frozen, qPrintable(QString::number(i)));
    QCOMPARE(uint8_t(frozen.at(1024 * 20 + 10)), uint8_t(255)); // the white bar, composed

    markAll();
    for (int i = 0; i < buffers; ++i)
        QVERIFY(stepAdvances());
    for (int i = 0; i < buffers; ++i)
        QVERIFY2(buffer(i) == marked, qPrintable(QString::number(i)));

    // What changes is written, into the buffers stepped to from then on.
    const auto writtenByTheNextStep = [&] {
        markAll();
        const int first = (bench.compositor->nv12Buffer() + 1) % buffers;
        if (!stepAdvances())
            return false;
        for (int i = 0; i < buffers; ++i) {
            const bool stepped = i == first || i == (first + 1) % buffers;
            if ((buffer(i) != marked) != stepped)
                return false;
        }
        return true;
    };
    paint(0xFF000000u);
    QVERIFY(writtenByTheNextStep());
    QCOMPARE(uint8_t(buffer(bench.compositor->nv12Buffer()).at(1024 * 20 + 10)), uint8_t(0)); // now black
    fb->prevFrame();
    QVERIFY(writtenByTheNextStep());
    fb->setMode(MultiFrameBufferCtrl::UltrasoundOnly);
    // Each buffer of the ring once, and then nothing again.
    for (int i = 0; i < buffers / ImageChain::c_RefreshesPerFrame; ++i)
        QVERIFY(writtenByTheNextStep());
    QVERIFY(!writtenByTheNextStep());
}

// A format and graphics written between two periods are worked out on the
// chain's thread before the next period, not in its frame: with the
// sequencer stopped the periods make no frame, and with the overlay off they
// compose none, yet the phantom is mapped for the new format and the
// graphics' conversion is ready.
void TestImageChain::writesAreWorkedOutBetweenPeriods()
{
    ChainBench bench;
    bench.chain->start(30);
    bench.applyFormat(false, 242, 25, 476, 743, 60);
    QVERIFY(bench.geometry().valid);
    QTRY_VERIFY_WITH_TIMEOUT(bench.chain->mappedGeometry() == bench.geometry(), 30000);
    std::vector<uint32_t> pixels(size_t(SpecklePhantom::c_FrameBytes), 0);
    pixels[0] = 0xFF808080;
    bench.chain->writeGraphics(pixels.data(), SpecklePhantom::c_Width);
    QTRY_COMPARE_WITH_TIMEOUT(bench.chain->graphicsWritesPrepared(), uint64_t(1), 30000);
    bench.applyCurved();
    QTRY_VERIFY_WITH_TIMEOUT(bench.chain->mappedGeometry() == bench.geometry(), 30000);
    QVERIFY(bench.geometry().sector);
    bench.chain->stop();
    QCOMPARE(bench.chain->framesRendered(), uint64_t(0));
}

// The chain's frame buffers are resident by its first period, as the
// device's memory is from power-on, and keep what they hold: the first live
// frame then writes no fresh page. The running chain's thread brings them
// in, not the board's construction, which the program's first device access
// waits for.
void TestImageChain::frameBuffersAreResidentFromTheStart()
{
    ChainBench bench;
    std::atomic<int> periods{0};
    bench.chain->setPeriodObserver([&periods] { ++periods; });
    bench.chain->start(100);
    QTRY_VERIFY_WITH_TIMEOUT(periods > 0, 10000);
    bench.chain->stop();
    bench.chain->setPeriodObserver(nullptr);
    const long page = ::sysconf(_SC_PAGESIZE);
    for (const char* node :
         {quellmar::c_Nv12FrameBufferNode, quellmar::c_CineFrameBufferNode, quellmar::c_GraphicsFrameBufferNode}) {
        auto* buffer = bench.board.deviceAs<FrameBufferDevice>(node);
        QVERIFY2(buffer && buffer->memory(), node);
        const size_t pages = (buffer->memorySize() + size_t(page) - 1) / size_t(page);
        std::vector<unsigned char> resident(pages);
        QVERIFY(::mincore(buffer->memory(), buffer->memorySize(), resident.data()) == 0);
        const auto missing = std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return !(r & 1); });
        QVERIFY2(missing == 0,
                 qPrintable(QString("%1: %2 of %3 pages not resident").arg(node).arg(missing).arg(pages)));
        QVERIFY(
            std::all_of(buffer->memory(), buffer->memory() + buffer->memorySize(), [](uint8_t b) { return b == 0; }));
    }
}

void TestImageChain::firstFrameComesOneSweepAfterTheStart_data()
{
    QTest::addColumn<int>("pulsePeriod"); // scan profile 0's, in 0.1 us
    QTest::addColumn<int>("framesPerSecond");
    // 128 lines of 78.1 us: the frame 10 ms after the start, long before
    // the period after it (a second).
    QTest::newRow("a sweep shorter than the period") << 781 << 1;
    // 128 lines of 6.55 ms: no frame at the period after the start (0.5 s),
    // but 839 ms after it.
    QTest::newRow("a sweep longer than the period") << 0xFFFF << 2;
}

// The running chain's periods go on by themselves, but a start of the
// sequencer acquires its first frame in one sweep of the lines from the
// start, as the logic does, and the periods follow that frame: not at
// whatever period of the chain comes next. The sequencer is started just
// after a period, where the next one is furthest away.
void TestImageChain::firstFrameComesOneSweepAfterTheStart()
{
    QFETCH(int, pulsePeriod);
    QFETCH(int, framesPerSecond);
    const auto sweep = std::chrono::microseconds(int64_t(pulsePeriod) * ImageChain::c_SweepLines / 10);
    const auto period = std::chrono::microseconds(1000000 / framesPerSecond);
    ChainBench bench;
    bench.applyFormat(false, 242, 25, 476, 743, 60);
    {
        auto l = bench.pl->lockModel();
        bench.pl->onRegWrite(quellmar::pl::scan::c_Offset + quellmar::pl::scan::profile(0) +
                                 quellmar::pl::scan::c_ProfilePrf,
                             4, uint32_t(pulsePeriod));
    }
    std::mutex mutex;
    std::condition_variable changed;
    int periods = 0;
    std::chrono::steady_clock::time_point firstFrameAt;
    bench.chain->setPeriodObserver([&] {
        std::lock_guard<std::mutex> lock(mutex);
        ++periods;
        // Every period of a running sequencer makes a frame.
        if (firstFrameAt == std::chrono::steady_clock::time_point() && bench.scan->reported() == 4)
            firstFrameAt = std::chrono::steady_clock::now();
        changed.notify_all();
    });
    bench.chain->start(framesPerSecond);
    std::chrono::steady_clock::time_point startedAt;
    {
        std::unique_lock<std::mutex> lock(mutex);
        QVERIFY(changed.wait_for(lock, std::chrono::seconds(30), [&] { return periods > 0; }));
        // Just after the period.
        auto l = bench.pl->lockModel();
        startedAt = std::chrono::steady_clock::now();
        bench.pl->onRegWrite(ScanSeqModel::c_ScanCtrl, 4, 4);
    }
    QCOMPARE(bench.scan->reported(), 4u);
    {
        std::unique_lock<std::mutex> lock(mutex);
        QVERIFY(changed.wait_for(lock, std::chrono::seconds(30),
                                 [&] { return firstFrameAt != std::chrono::steady_clock::time_point(); }));
    }
    bench.chain->stop();
    bench.chain->setPeriodObserver(nullptr);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(firstFrameAt - startedAt);
    // Never before the sweep; and when the sweep is the shorter, before the
    // period that would have come next (with nine tenths of the period for
    // a busy machine).
    QVERIFY2(took >= sweep, qPrintable(QString("the frame came %1 us after the start").arg(took.count())));
    if (sweep < period)
        QVERIFY2(took < period - period / 10,
                 qPrintable(QString("the frame came %1 us after the start").arg(took.count())));
}

QTEST_GUILESS_MAIN(TestImageChain)
#include "tst_imagechain.moc"
