// The scan sequencer block of the ultrasound IP: the acquisition state, the
// micro-code entry, the frame and acquisition counters, the micro-code, the
// 32 scan profile records and the curve tables. Offsets are bytes from the
// start of the window.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quellmar::pl::scan {

constexpr uint32_t c_Offset = 0x200000;
constexpr size_t c_Size = 0x24000;

// Registers.
constexpr uint32_t c_ScanCtrl = 0x0000;
constexpr uint32_t c_MicoCtrl = 0x0004;
constexpr uint32_t c_FrameCounter = 0x0008;
constexpr uint32_t c_AcquCounter = 0x000C;
constexpr uint32_t c_MicoMem = 0x10000; // 256 words of micro-code
constexpr uint32_t c_ScanCfg = 0x10400; // 32 profiles of 64 bytes
constexpr uint32_t c_Curves = 0x20000; // 16 tables of 256 words
constexpr int c_ProfileCount = 32;
constexpr uint32_t c_ProfileStride = 64;

// ScanCtrl: the requested state in bits 0-3, the state the sequencer
// reports in bits 16-19; a write changes bits 0-15 only.
constexpr uint32_t c_RequestMask = 0xF;
constexpr uint32_t c_WritableMask = 0xFFFF;
constexpr unsigned c_ReportShift = 16;
constexpr uint32_t c_ReportMask = 0xF;
constexpr uint32_t c_StateOff = 0;
constexpr uint32_t c_StateFreeze = 2;
constexpr uint32_t c_StateUpdate = 3;
constexpr uint32_t c_StateRun = 4; // acquire
constexpr uint32_t c_StateRunning = 6; // reported while running
constexpr uint32_t c_StateSingleDone = 7;

// AcquCounter: a write with bit 31 starts a counted acquisition; a read
// gives the frames acquired since.
constexpr uint32_t c_AcquStart = 1u << 31;

// MicoCtrl entries of the pulse shapes the front-end test fires.
constexpr uint32_t c_MicoPositive = 8;
constexpr uint32_t c_MicoNegative = 16;
constexpr uint32_t c_MicoBoth = 0;

// The micro-code window the probe test maps, and in it word 2 of scan
// profile 0: bits 0-9 the first beam-axis position, stepped by 64 per MUX
// tap.
constexpr uint32_t c_MicoWindowOffset = c_Offset + c_MicoMem;
constexpr size_t c_MicoWindowSize = 4096;
constexpr uint32_t c_BeamAxis = c_ScanCfg + 8;
constexpr uint32_t c_BeamAxisMask = 0x3FF;
constexpr uint32_t c_BeamAxisTapStep = 64;

} // namespace quellmar::pl::scan
