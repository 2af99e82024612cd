// The frame-buffer compositor and the video output over their simulated
// register windows: mode read-back and switching, chroma, the colour
// conversions' fixed point, cine-loop fields and the LCD control word.
#include "LogCapture.h"
#include "TestRoot.h"

#include "platform/DevicePaths.h"
#include "platform/pl/VideoBlocks.h"
#include "simboard/SimBoard.h"
#include "simboard/VideoIpDevices.h"
#include "varnisk/MultiFrameBufferCtrl.h"
#include "varnisk/VideoIP.h"

#include <QTest>

#include <memory>

using namespace quellmar::sim;
namespace ys = quellmar::pl::yselt;

namespace {

// Members come up in declared order, the root before the board, and go in reverse, after the
// destructor body has uninstalled the board. The tests create their controls after the Bench, so
// those are gone before it.
struct Bench {
    Bench()
    {
        board.addDevice(std::make_shared<CompositorDevice>());
        board.addDevice(std::make_shared<RegisterWindowDevice>(quellmar::c_QyrVideoNode, c_VideoIpWindowSize));
        board.install();
        board.prepareRoot();
        yselt = board.device(quellmar::c_YseltNode);
        video = board.device(quellmar::c_QyrVideoNode);
    }
    ~Bench() { board.uninstall(); }
    uint16_t y16(uint32_t offset) const { return uint16_t(yselt->peek(offset, 2)); }
    uint16_t v16(uint32_t offset) const { return uint16_t(video->peek(offset, 2)); }

    TestRoot root;
    SimBoard board;
    SimDevice* yselt = nullptr;
    SimDevice* video = nullptr;
};

// Rows are Y, Cb and Cr, columns R, G and B. The Y row sums to 1 and the other two to 0, so gray
// gives no chroma before the offsets are added.
const QVector<QVector<double>> c_Rgb2Yuv = {{0.299, 0.587, 0.114}, {-0.1687, -0.3313, 0.5}, {0.5, -0.4187, -0.0813}};

} // namespace

class TestVideoBlocks : public QObject {
    Q_OBJECT

private slots:
    void modeReadBack_data();
    void modeReadBack();
    void setModeWritesTheLayerBits_data();
    void setModeWritesTheLayerBits();
    void chromaClampsAndKeepsTheHighHalf();
    void rgbToYuvFixedPoint();
    void cineLoopFields();
    void sizeRequests();
    void lcdControl();
    void yuvToRgbFixedPoint();
};

void TestVideoBlocks::modeReadBack_data()
{
    QTest::addColumn<uint32_t>("control");
    QTest::addColumn<int>("mode");
    // Bit 0 switches the output on, bit 1 is the ultrasound layer and bit 2 the overlay. 0x6 has
    // both layers but no bit 0, so it reads as Off.
    QTest::newRow("off") << 0x6u << int(MultiFrameBufferCtrl::Off);
    QTest::newRow("dual") << 0x7u << int(MultiFrameBufferCtrl::Dual);
    QTest::newRow("overlay") << 0x5u << int(MultiFrameBufferCtrl::OverlayOnly);
    QTest::newRow("ultrasound") << 0x3u << int(MultiFrameBufferCtrl::UltrasoundOnly);
    QTest::newRow("on, no layer") << 0x1u << int(MultiFrameBufferCtrl::Off);
    // The driver's NV12 ring bit does not hide the mode.
    QTest::newRow("dual with several NV12 buffers") << 0xFu << int(MultiFrameBufferCtrl::Dual);
    QTest::newRow("overlay with several NV12 buffers") << 0xDu << int(MultiFrameBufferCtrl::OverlayOnly);
}

void TestVideoBlocks::modeReadBack()
{
    QFETCH(uint32_t, control);
    QFETCH(int, mode);
    Bench bench;
    // Set before create: getMode gives the mode that the object keeps, so a later change of the
    // register would go unseen.
    bench.yselt->poke32(ys::c_Control, control);
    std::unique_ptr<MultiFrameBufferCtrl> fb(MultiFrameBufferCtrl::create(nullptr));
    QVERIFY(fb);
    QCOMPARE(int(fb->getMode()), mode);
}

void TestVideoBlocks::setModeWritesTheLayerBits_data()
{
    QTest::addColumn<uint32_t>("before");
    QTest::addColumn<int>("mode");
    QTest::addColumn<uint32_t>("after");
    // Off touches bit 0 alone. The other modes write all three low bits and keep the NV12 ring
    // bit: 0xF switched to overlay is 0xD.
    QTest::newRow("dual to off keeps the layers") << 0xFu << int(MultiFrameBufferCtrl::Off) << 0xEu;
    QTest::newRow("off to dual") << 0x8u << int(MultiFrameBufferCtrl::Dual) << 0xFu;
    QTest::newRow("dual to overlay") << 0xFu << int(MultiFrameBufferCtrl::OverlayOnly) << 0xDu;
    QTest::newRow("dual to ultrasound") << 0x7u << int(MultiFrameBufferCtrl::UltrasoundOnly) << 0x3u;
}

void TestVideoBlocks::setModeWritesTheLayerBits()
{
    QFETCH(uint32_t, before);
    QFETCH(int, mode);
    QFETCH(uint32_t, after);
    Bench bench;
    // 0xF00 stands for bits that setMode has no business with; they must come through unchanged.
    bench.yselt->poke32(ys::c_Control, before | 0xF00);
    std::unique_ptr<MultiFrameBufferCtrl> fb(MultiFrameBufferCtrl::create(nullptr));
    QVERIFY(fb);
    fb->setMode(MultiFrameBufferCtrl::Mode(mode));
    QCOMPARE(bench.yselt->peek32(ys::c_Control), after | 0xF00);
    QCOMPARE(int(fb->getMode()), mode);
    // The stored mode again: the hardware is not touched.
    bench.yselt->poke32(ys::c_Control, 0);
    // The register was zeroed by hand, so a write of Dual, for one, would show as 0x7. It also
    // follows that repeating a mode does not restore a control word changed from outside.
    fb->setMode(MultiFrameBufferCtrl::Mode(mode));
    QCOMPARE(bench.yselt->peek32(ys::c_Control), 0u);
    LogCapture capture;
    fb->setMode(MultiFrameBufferCtrl::Mode(9));
    // A fault of the code: the check's line (fatal in a debug build), then the
    // fallback's.
    QCOMPARE(capture.messagesAt(qlog::error),
             (QStringList{"Check failed: a frame-buffer mode outside its enumeration",
                          "Invalid Multi Frame Buffer mode: 9"}));
    QCOMPARE(int(fb->getMode()), mode);
}

void TestVideoBlocks::chromaClampsAndKeepsTheHighHalf()
{
    Bench bench;
    bench.yselt->poke32(ys::c_UltrasoundCbCr, 0xABCD9070);
    std::unique_ptr<MultiFrameBufferCtrl> fb(MultiFrameBufferCtrl::create(nullptr));
    QVERIFY(fb);
    // 200 + 128 is 328 and is cut to 0xFF. Cr shares the word, so it is read back and written
    // again with its 0x90.
    QVERIFY(fb->setChromaBlue(200));
    QCOMPARE(bench.yselt->peek32(ys::c_UltrasoundCbCr), 0xABCD90FFu); // Cr read back as 0x90 - 128
    QVERIFY(fb->setChromaRed(-300));
    QCOMPARE(bench.yselt->peek32(ys::c_UltrasoundCbCr), 0xABCD00FFu);
}

void TestVideoBlocks::rgbToYuvFixedPoint()
{
    Bench bench;
    std::unique_ptr<MultiFrameBufferCtrl> fb(MultiFrameBufferCtrl::create(nullptr));
    QVERIFY(fb);
    LogCapture capture;
    // The first row is complete and the second is short, and still the first coefficient stays 0:
    // sizes are checked before anything is written.
    QVERIFY(!fb->setNV12Coefficients({{1, 2, 3}, {1, 2}, {1, 2, 3}}, {16, 128, 128}));
    QCOMPARE(capture.messagesAt(qlog::error), QStringList{"Invalid size of rgb2yuv requires 3x3"});
    QCOMPARE(bench.y16(0x100), 0);
    QVERIFY(fb->setNV12Coefficients(c_Rgb2Yuv, {272, 128, 128}));
    // A factor of 1.0 is 8192, so 0.299 gives 2449.4, cut to 2449.
    QCOMPARE(bench.y16(0x100), 2449); // Y R
    QCOMPARE(bench.y16(0x102), 16); // 272: low 8 bits
    // -0.1687 × 8192 is -1381.99, which comes out as -1381 and not as the nearer -1382.
    QCOMPARE(int16_t(bench.y16(0x108)), int16_t(-1381)); // Cb R
    QCOMPARE(bench.y16(0x10A), 128);
    QCOMPARE(bench.y16(0x10E), 4096); // Cb B = 0.5
    QVERIFY(fb->setNV12Coefficients({{1.0, 4.0, 0}, {0, 0, 0}, {0, 0, 0}}, {0, 0, 0}));
    QCOMPARE(bench.y16(0x100), 8192);
    // Signed 16 bits with 8192 to the unit reach from -4.0 to just under 4.0; 4.0 itself is
    // 0x8000, which as a signed value is -4.0.
    QCOMPARE(bench.y16(0x104), 0x8000); // 4.0 does not fit and wraps
}

void TestVideoBlocks::cineLoopFields()
{
    Bench bench;
    std::unique_ptr<MultiFrameBufferCtrl> fb(MultiFrameBufferCtrl::create(nullptr));
    QVERIFY(fb);
    // The status word has the buffer count from bit 20, the buffer id from bit 8 and the playback
    // state in the lowest bits.
    bench.yselt->poke32(ys::c_CineStatus, (37u << 20) | (12u << 8) | 2);
    QCOMPARE(fb->getCineLoopBufferCount(), 37u);
    QCOMPARE(fb->getCineLoopBufferId(), 12u);
    QCOMPARE(fb->getPlaybackState(), MultiFrameBufferCtrl::Paused);
    bench.yselt->poke32(ys::c_CineStatus, 0);
    QCOMPARE(fb->getPlaybackState(), MultiFrameBufferCtrl::Unkown);
    bench.yselt->poke32(ys::c_CinePlayback, 0x0000FC00);
    fb->setPlaybackRange(3, 1100);
    // Buffer numbers have ten bits, so 1100 is cut to 1100 - 1024 = 76. The start sits in bits 0
    // to 9, the end from bit 16, and bits 10 to 15 between them are kept.
    QCOMPARE(bench.yselt->peek32(ys::c_CinePlayback), 0x0000FC00u | 3u | (76u << 16));
    fb->startPlayback();
    QVERIFY(bench.yselt->peek32(ys::c_CinePlayback) & ys::c_CinePlaybackRun);
    fb->stopPlayback();
    QCOMPARE(fb->getPlaybackStartBufferId(), 3);
    QCOMPARE(fb->getPlaybackEndBufferId(), 76);
    // The block takes the step and clears the bit (stepping itself is in
    // tst_imagechain).
    bench.yselt->poke32(ys::c_CineSeek, 0x100);
    fb->nextFrame();
    QCOMPARE(bench.yselt->peek32(ys::c_CineSeek), 0u);
    // 1023 is the last time stamp slot. The indexes 1024 and -1 give 0, so a 0 can mean a bad
    // index as well as a time of 0.
    bench.yselt->poke32(ys::timestamp(1023), 4242);
    QCOMPARE(fb->getBufferTimeUs(1023), 4242u);
    QCOMPARE(fb->getBufferTimeUs(1024), 0u);
    QCOMPARE(fb->getBufferTimeUs(-1), 0u);
}

void TestVideoBlocks::sizeRequests()
{
    Bench bench;
    std::unique_ptr<MultiFrameBufferCtrl> fb(MultiFrameBufferCtrl::create(nullptr));
    QVERIFY(fb);
    QCOMPARE(fb->getNV12BufferSize(), CompositorDevice::c_Nv12Buffers * ys::c_Nv12SingleRegion);
    QCOMPARE(fb->getCineLoopBufferSize(), CompositorDevice::c_CineBuffers * ys::c_CineBufferBytes);
    LogCapture capture;
    // A failed request comes back as size 0 with an error line, so a caller has to check for 0
    // before using the size.
    bench.yselt->failNext(SimOp::Ioctl, EFAULT);
    QCOMPARE(fb->getNV12BufferSize(), 0u);
    QCOMPARE(capture.messagesAt(qlog::error), QStringList{"Failed to call NV12_BUFFER_SIZE_IOCTL"});
}

void TestVideoBlocks::lcdControl()
{
    Bench bench;
    std::unique_ptr<VideoIP> video(VideoIP::create(nullptr));
    QVERIFY(video);
    // The level is percent × 256 / 100, cut down: 33 gives 84.48, so 84. 100 gives 256, which
    // needs a ninth bit, hence the mask 0x1FF.
    const struct {
        int percent;
        uint32_t level;
    } levels[] = {{0, 0}, {1, 2}, {33, 84}, {50, 128}, {99, 253}, {100, 256}};
    for (const auto& l : levels) {
        QVERIFY(video->setLCDBrightness(l.percent));
        QCOMPARE((bench.video->peek32(0x100) >> 16) & 0x1FF, l.level);
    }
    // Brightness 128 is set by hand: the refused 101 and -1 must leave it, and enableLcd must
    // change bits 30 and 0 alone, with bit 31 kept.
    bench.video->poke32(0x100, 0x80000000u | (128u << 16));
    QVERIFY(!video->setLCDBrightness(101));
    QVERIFY(!video->setLCDBrightness(-1));
    video->enableLcd(true);
    QCOMPARE(bench.video->peek32(0x100), 0x80000000u | (128u << 16) | (1u << 30) | 1u);
    video->enableLcd(false);
    QCOMPARE(bench.video->peek32(0x100), 0x80000000u | (128u << 16));
}

void TestVideoBlocks::yuvToRgbFixedPoint()
{
    Bench bench;
    std::unique_ptr<VideoIP> video(VideoIP::create(nullptr));
    QVERIFY(video);
    const QVector<QVector<double>> yuv2rgb = {{1.164, 0, 1.402}, {1.164, -0.344136, -0.714136}, {1.164, 1.772, 0}};
    LogCapture capture;
    QVERIFY(!video->setNV12Coefficients(yuv2rgb, {16, 128}));
    QCOMPARE(capture.messagesAt(qlog::error), QStringList{"Invalid size of offsets requires 3, got 2"});
    QCOMPARE(bench.v16(0x026), 0);
    QVERIFY(video->setNV12Coefficients(yuv2rgb, {16, 128, 128}));
    QCOMPARE(bench.v16(0x026), 0x2CDD);
    // -0.344136 × 8192 is -2819.2; adding 0.5 and cutting toward zero gives -2818, which is 0xF4FE
    // in 16 bits.
    QCOMPARE(bench.v16(0x020), 0xF4FE);
    // The offset 16 is stored negated in 8 bits: 256 - 16 is 240, or 0xF0.
    QCOMPARE(bench.v16(0x02A), 0xF0);
    QCOMPARE(bench.v16(0x028), uint16_t(int(1.164 * 8192 + 0.5)));
}

QTEST_GUILESS_MAIN(TestVideoBlocks)
#include "tst_videoblocks.moc"
