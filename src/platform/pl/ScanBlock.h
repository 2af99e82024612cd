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

// Scan profile record i at c_ScanCfg + 64 i, 16 words. The probe scripts
// write profile 0; the configuration dump decodes all of them.
constexpr uint32_t profile(int index)
{
    return c_ScanCfg + c_ProfileStride * uint32_t(index);
}
constexpr int c_ProfileWords = 16;
// Word 0: bits 0-3, 4-7, 8-11 the scan-line, beam-axis and beam-angle table
// pointers, bits 12-15 the beam mode (0 = B0).
constexpr uint32_t c_ProfilePointers = 0x00;
constexpr unsigned c_BeamModeShift = 12;
// Word 1: bits 0-9 the first scan line, bits 10-15 the increment (signed).
constexpr uint32_t c_ProfileScanLine = 0x04;
// Word 2: bits 0-9 the first beam-axis position, bits 10-15 the increment
// (both signed, in half elements).
constexpr uint32_t c_ProfileBeamAxis = 0x08;
constexpr unsigned c_IncrementShift = 10;
constexpr uint32_t c_IncrementMask = 0x3F;
// Word 3: beam angle first and increment; words 4-7 the scan angles.
constexpr uint32_t c_ProfileBeamAngle = 0x0C;
constexpr uint32_t c_ProfileScanAngles = 0x10;
// Word 8: the pulse repetition period in 0.1 us (bits 0-15).
constexpr uint32_t c_ProfilePrf = 0x20;
// Word 9: the transmit gap in 0.1 us; words 10, 11 TGC scaling and start;
// words 12-15 the sixteen curve selections.
constexpr uint32_t c_ProfileTxGap = 0x24;
constexpr uint32_t c_ProfileTgc = 0x28;
constexpr uint32_t c_ProfileCurves = 0x30;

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
constexpr uint32_t c_BeamAxis = profile(0) + c_ProfileBeamAxis;
constexpr uint32_t c_BeamAxisMask = 0x3FF;
constexpr uint32_t c_BeamAxisTapStep = 64;

} // namespace quellmar::pl::scan
