// The windows of the image blocks of the ultrasound IP that the
// application maps and dumps: processing, scan converter and wavelet
// filter. Offsets are bytes from the start of each window.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quellmar::pl::proc {
constexpr uint32_t c_Offset = 0x300000;
constexpr size_t c_Size = 0xF004C;
} // namespace quellmar::pl::proc

namespace quellmar::pl::scanconv {
constexpr uint32_t c_Offset = 0x400000;
constexpr size_t c_Size = 0x1400;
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
constexpr uint32_t levelControl(int level) { return 0x100 + 0x20 * uint32_t(level); }
// Level i's coefficients: four filters of 16 taps (analysis low, analysis
// high, synthesis low, synthesis high), each tap 27-bit two's complement.
constexpr uint32_t c_TapCount = 16;
constexpr uint32_t c_FilterBytes = 4 * c_TapCount;
constexpr uint32_t levelCoefficients(int level) { return 0x1000 + 0x100 * uint32_t(level); }
constexpr uint32_t c_EdgeDebug = 0xF0000;
// Bit 16 set: synthesis bypassed.
constexpr uint32_t c_Debug = 0xF0004;
constexpr uint32_t c_DebugSynthesisOff = 1u << 16;
} // namespace quellmar::pl::wavelet
