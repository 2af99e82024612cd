// The beam-former block of the ultrasound IP: probe definition, receive
// clock PLL, the 32 profile records, the MUX control and the test signal
// words. Offsets are bytes from the start of the window.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quellmar::pl::befo {

constexpr uint32_t c_Offset = 0x100000;
constexpr size_t c_Size = 0xF0018;

// Registers.
constexpr uint32_t c_ProbeDef = 0x00000;
constexpr uint32_t c_ProbeCurv = 0x00004;
constexpr uint32_t c_DeltaVelo = 0x00008;
constexpr uint32_t c_RxClkCtrl = 0x0000C;
constexpr uint32_t c_TgcNear = 0x00010;
constexpr uint32_t c_Tgc = 0x00014;
constexpr uint32_t c_TgcFar = 0x00018;
constexpr uint32_t c_TgcMax = 0x0001C;
constexpr uint32_t c_TgcSliders = 0x00200; // 32 words
constexpr uint32_t c_BefoCfg = 0x04000; // 32 profile records
constexpr uint32_t c_TxFocusCfg = 0x04800; // 256 words
constexpr uint32_t c_DynRxApCfg = 0x04C00; // 64 words
constexpr uint32_t c_Tx7516PatProf = 0x04E00; // 128 words
constexpr uint32_t c_GainSplitRom = 0x10000; // 1024 words
constexpr uint32_t c_UpsCoeffRom = 0x11000; // 16 words
constexpr uint32_t c_MuxCtrl = 0x60000;
constexpr uint32_t c_TstSigCtrl = 0xF0000;
constexpr uint32_t c_TstSigFreq = 0xF0004;
constexpr uint32_t c_TstSigMod = 0xF0008;
constexpr uint32_t c_TstSigPWCfg = 0xF000C;
constexpr uint32_t c_TstSigFilters = 0xF0010;
constexpr uint32_t c_TstSigChMask = 0xF0014;

// ProbeDef: the low byte selects the probe interface; 0x80 is the MUX
// board.
constexpr uint32_t c_ProbeDefTypeMask = 0xFF;
constexpr uint32_t c_ProbeDefMux = 0x80;

// MuxCtrl: the value that routes the system channels through the MUX
// board.
constexpr uint32_t c_MuxCtrlDefault = 0x111;

// RxClkCtrl.
constexpr uint32_t c_PllPowerDown = 0x1;
constexpr uint32_t c_PllAuto = 0x8;
constexpr uint32_t c_PllLocked = 0x100;
constexpr uint32_t c_PllUnstable = 0x200;
constexpr uint32_t c_PllLockState = c_PllLocked | c_PllUnstable; // locked: 0x100 of these
constexpr unsigned c_PllRateShift = 10;
constexpr uint32_t c_PllRateMask = 0x3;
constexpr uint32_t c_PllRate160MHz = 1;
constexpr uint32_t c_PllRate320MHz = 2;
// Set by the front-end test after its lock wait.
constexpr uint32_t c_PllLockWaited = 1u << 31;

// Profile records: profile i at c_BefoCfg + i * c_ProfileStride.
constexpr int c_ProfileCount = 32;
constexpr uint32_t c_ProfileStride = 64;
constexpr uint32_t c_ProfileTurnaround = 0x10; // bits 0-11: TX turnaround delay in ticks
constexpr uint32_t c_TurnaroundMask = 0xFFF;
constexpr uint32_t c_ProfileTxApertureLow = 0x14;
constexpr uint32_t c_ProfileTxApertureHigh = 0x18;
constexpr uint32_t c_ProfileRxApertureLow = 0x1C;
constexpr uint32_t c_ProfileRxApertureHigh = 0x20;

constexpr uint32_t profile(int i)
{
    return c_BefoCfg + c_ProfileStride * uint32_t(i);
}

} // namespace quellmar::pl::befo
