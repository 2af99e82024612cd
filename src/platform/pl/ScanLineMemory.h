// The scan-line memory of the ultrasound IP: line L at L * 1024 bytes, 128
// entries of two words, each word two 9-bit amplitudes in bits 0-8 and
// 16-24. The first word of the window holds the lines for reading.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quellmar::pl::scanlines {

constexpr uint32_t c_Offset = 0xC00000;
constexpr size_t c_Size = 0x400000;
constexpr uint32_t c_LineBytes = 1024;
constexpr int c_WordsPerLine = 256;
constexpr int c_EntriesPerLine = 128;
constexpr int c_WordsPerEntry = 2;
constexpr uint32_t c_AmplitudeMask = 0x1FF;
constexpr unsigned c_SecondAmplitudeShift = 16;

// The first word: written before the lines are read and after.
constexpr uint32_t c_HoldLines = 0xC0000000;
constexpr uint32_t c_ReleaseLines = 0x80000000;

} // namespace quellmar::pl::scanlines
