// The windows of the image blocks of the ultrasound IP that the
// application maps and dumps: processing, scan converter and wavelet
// filter. Offsets are bytes from the start of each window.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quellmar::pl::proc {
constexpr uint32_t c_Offset = 0x300000;
constexpr size_t c_Size = 0xF004C;
// Bits 2..0 acquisition state, 5..4 free, 9..8 enb, 16 irq.
constexpr uint32_t c_IdleCaptureStatus = 0x00104;
// 32 profiles of 8 words.
constexpr uint32_t profile(int index)
{
    return 0x10000 + 32 * uint32_t(index);
}
// Bit 16: scan lines are written (clear: the image stands still).
constexpr uint32_t c_Debug = 0xF0000;
constexpr uint32_t c_DebugScanLineWrite = 1u << 16;
} // namespace quellmar::pl::proc

namespace quellmar::pl::scanconv {
constexpr uint32_t c_Offset = 0x400000;
constexpr size_t c_Size = 0x1400;
// 0x103 = on (all three bits), 0 = off.
constexpr uint32_t c_DdrCtrl = 0x000;
// Ten words: bits 0..12 x, 16..27 y, both in half pixels; bit 13 and bits
// 28..31 flags that tell the point order.
constexpr uint32_t boundingPoint(int index)
{
    return 0x080 + 4 * uint32_t(index);
}
constexpr uint32_t c_PointX = 0x1FFF;
constexpr uint32_t c_PointFlag = 1u << 13;
constexpr int c_PointYShift = 16;
constexpr uint32_t c_PointY = 0xFFF;
// Two records of 32 bytes: word 0 bit 0 enabled, bit 1 sector, bits 8-14
// the validity threshold; u16 X, width, Y, height at 4, 6, 8, 10; s16
// scale x and y (pixels per millimetre, 10 fraction bits), TOX, TOY at
// 12..18; u16 IBS (13 fraction bits) and RAD at 20, 22. Word 0 is written
// last: its write with the window enabled applies the record.
constexpr uint32_t windowRecord(int index)
{
    return 0x100 + 32 * uint32_t(index);
}
constexpr uint32_t c_WindowEnabled = 1u << 0;
constexpr uint32_t c_WindowSector = 1u << 1;
constexpr unsigned c_ThresholdShift = 8;
constexpr uint32_t c_ThresholdMask = 0x7F;
// 256 words; the low 8 bits are the output gray level of input level i.
constexpr uint32_t grayEntry(int level)
{
    return 0x1000 + 4 * uint32_t(level);
}
} // namespace quellmar::pl::scanconv

namespace quellmar::pl::wavelet {
constexpr uint32_t c_Offset = 0x600000;
constexpr size_t c_Size = 0xF0008;
constexpr int c_Levels = 6;
// Bits 0..2: the number of active levels, 0 = the image passes unfiltered.
constexpr uint32_t c_Control = 0x00000;
constexpr uint32_t c_ControlLevels = 0x7;
// Level i's control block: 8 words (modes and edge enables, the LH, HL and
// HH thresholds, edge-preserve and edge-enhance thresholds and coefficient).
constexpr uint32_t c_LevelControlWords = 8;
constexpr uint32_t levelControl(int level)
{
    return 0x100 + 0x20 * uint32_t(level);
}
// Level i's coefficients: four filters of 16 taps (analysis low, analysis
// high, synthesis low, synthesis high), each tap 27-bit two's complement.
constexpr uint32_t c_TapCount = 16;
constexpr uint32_t c_FilterBytes = 4 * c_TapCount;
constexpr uint32_t levelCoefficients(int level)
{
    return 0x1000 + 0x100 * uint32_t(level);
}
constexpr uint32_t c_EdgeDebug = 0xF0000;
// Bit 16 set: synthesis bypassed.
constexpr uint32_t c_Debug = 0xF0004;
constexpr uint32_t c_DebugSynthesisOff = 1u << 16;
} // namespace quellmar::pl::wavelet
