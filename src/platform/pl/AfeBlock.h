// The receive front-end block of the ultrasound IP, which drives the two
// AFE5832 analog front ends (one on the even and one on the odd serial
// enable line): control and LVDS link status, the ramp checker, the SPI
// engine with its command memory, the DCLK sweep, and the numbers of the
// chips' own registers. Offsets are bytes from the start of the window.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quellmar::pl::afe {

constexpr uint32_t c_Offset = 0x140000;
constexpr size_t c_Size = 0xA800;

// Registers.
constexpr uint32_t c_AfeCtrl = 0x0000;
constexpr uint32_t c_AfeStatus = 0x0004;
constexpr uint32_t c_AfeLvdsDly = 0x0008; // the link set-up
constexpr uint32_t c_AfeDTgcCtrl = 0x000C;
constexpr uint32_t c_AfeFastPwrUp = 0x0010;
constexpr uint32_t c_AfeTxTrigCtrl = 0x0014;
constexpr uint32_t c_AfeRampCtrl = 0x0018;
constexpr uint32_t c_AfeSpiMem = 0x8000; // command words
constexpr uint32_t c_AfeSpiInitMem = 0x8400;
constexpr uint32_t c_AfeSpiCtrl = 0x9000;
constexpr uint32_t c_AfeDClkMonitor = 0xA000;
constexpr int c_SpiMemWords = 256;
constexpr int c_DClkMonitorWords = 512;

// AfeCtrl, the control word.
constexpr uint32_t c_CtrlEnable = 0x1;
constexpr uint32_t c_CtrlLvdsAutoDelay = 1u << 2;
constexpr uint32_t c_CtrlBit3 = 1u << 3; // always set
constexpr unsigned c_CtrlIdlePwrShift = 4;
constexpr uint32_t c_CtrlTxFastPwrDown = 1u << 6;
constexpr unsigned c_CtrlHpfAssertShift = 8;
constexpr unsigned c_CtrlHpfReleaseShift = 10;
constexpr uint32_t c_CtrlCodeMask = 0x3; // each of the three 2-bit codes
constexpr uint32_t c_CtrlBit12 = 1u << 12; // always set
constexpr unsigned c_CtrlHighShift = 16;
constexpr uint32_t c_CtrlClearErrors = 1u << 30;
constexpr uint32_t c_CtrlBit31 = 1u << 31; // always set
// The whole word the front-end test starts the link with: enable, automatic
// delay, HPF assert code 1 and bit 12.
constexpr uint32_t c_CtrlLinkStart = 0x1105;
// The link set-up the front-end test writes before each start: 220 taps.
constexpr uint32_t c_LvdsDlyLinkStart = 0xDC;

// AfeStatus.
constexpr uint32_t c_StatusPllLocked = 0x1;
constexpr uint32_t c_StatusDclkAligned = 0x2;
constexpr uint32_t c_StatusFclkAligned = 0x4;
constexpr uint32_t c_StatusLinkUp = c_StatusPllLocked | c_StatusDclkAligned | c_StatusFclkAligned;
constexpr unsigned c_StatusDelayShift = 16;
constexpr uint32_t c_StatusDelayMask = 0x1FF; // the settled delay in taps

// AfeTxTrigCtrl.
constexpr uint32_t c_TxTrigOn = 0x1;

// AfeRampCtrl: bit n reports lane n carrying a correct ramp.
constexpr uint32_t c_RampCheckerOn = 1u << 16;
constexpr uint32_t c_RampLanes = 0xFFFF;
constexpr uint32_t c_RampPass = c_RampCheckerOn | c_RampLanes;
constexpr int c_Lanes = 16;

// AfeSpiCtrl.
constexpr uint32_t c_SpiStart = 0x1;
constexpr uint32_t c_SpiReadDone = 0x10;
constexpr uint32_t c_SpiBusy = 0x20;
constexpr uint32_t c_SpiState = c_SpiBusy | c_SpiReadDone;

// A command word: the value in bits 0-15 (a read leaves the register's
// value there), the register in bits 16-25, the serial-enable lines in 26
// (even) and 27 (odd), bit 30 on the last word of a transfer, bit 31 for a
// read.
constexpr uint32_t c_CmdValueMask = 0xFFFF;
constexpr unsigned c_CmdAddressShift = 16;
constexpr uint32_t c_CmdAddressMask = 0x3FF;
constexpr unsigned c_CmdSenShift = 26;
constexpr uint32_t c_CmdSenMask = 0x3;
constexpr uint32_t c_SenEven = 1;
constexpr uint32_t c_SenOdd = 2;
constexpr uint32_t c_SenBoth = 3;
constexpr uint32_t c_CmdLast = 1u << 30;
constexpr uint32_t c_CmdRead = 1u << 31;

constexpr uint32_t commandWord(uint32_t sen, uint32_t address, uint32_t value, bool read, bool last)
{
    return (sen & c_CmdSenMask) << c_CmdSenShift | (address & c_CmdAddressMask) << c_CmdAddressShift |
        (value & c_CmdValueMask) | (read ? c_CmdRead : 0) | (last ? c_CmdLast : 0);
}

// The chips' registers: the global register 0 (write-only, bit 0 resets the
// chip), the ADC bank 1..67 (even line only), the VCA bank 192..230 and the
// DTGC bank 257..442.
constexpr int c_Registers = 1024;
constexpr int c_RegGlobal = 0;
constexpr uint16_t c_GlobalReset = 0x1;
constexpr int c_AdcLast = 67;
constexpr int c_VcaFirst = 192;
constexpr int c_VcaLast = 230;
constexpr int c_DtgcFirst = 257;
constexpr int c_DtgcLast = 442;

constexpr bool isDefinedRegister(int address)
{
    return (address >= c_RegGlobal && address <= c_AdcLast) || (address >= c_VcaFirst && address <= c_VcaLast) ||
        (address >= c_DtgcFirst && address <= c_DtgcLast);
}

// Test patterns: register 2 bits 7-9 the global pattern code, register 4
// bit 8 selects individual patterns, whose codes sit two lanes to a
// register: bits 6-8 the even lane, bits 2-4 the odd one.
constexpr int c_RegGlobalPattern = 2;
constexpr unsigned c_GlobalPatternShift = 7;
constexpr uint16_t c_PatternCodeMask = 0x7;
constexpr uint16_t c_GlobalPatternBits = c_PatternCodeMask << c_GlobalPatternShift;
constexpr int c_RegPatternSelect = 4;
constexpr uint16_t c_IndividualSelect = 0x100;
constexpr unsigned c_EvenLaneShift = 6;
constexpr unsigned c_OddLaneShift = 2;
// Lanes 2k and 2k + 1 use register c_LaneRegisters[k]; groups of three
// registers start at every other one.
constexpr int c_LaneRegisters[8] = {21, 23, 33, 35, 45, 47, 57, 59};
constexpr int c_PatternGroups[4] = {21, 33, 45, 57};
constexpr uint16_t c_PatternCodeRamp = 7;

// MODE_SEL: toggling bits 14 and 15 restarts the digital TGC.
constexpr int c_RegModeSel = 438;
constexpr uint16_t c_ModeSelDtgcRestart = 0xC000;

// LVDS delay taps of 2500/48 ps, at most 511.
constexpr double c_PsPerTap = 52.083333333333336;
constexpr int c_MaxTaps = 511;

} // namespace quellmar::pl::afe
