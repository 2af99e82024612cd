// The host block: the first window of the ultrasound IP's register space,
// with the probe and freeze inputs, the interrupt words, the system
// monitor, the device DNA, the Wi-Fi LED, the pulsers' high-voltage supply,
// the AES engine and the ZBT test control. Offsets are bytes from the
// start of the window, which is also the start of the register space.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quellmar::pl::host {

constexpr uint32_t c_Offset = 0x000000;
constexpr size_t c_Size = 0xF0104;

// Registers.
constexpr uint32_t c_ProbeCtrl = 0x000;
constexpr uint32_t c_RadLedCtrl = 0x004;
constexpr uint32_t c_KbLedCtrl = 0x008;
constexpr uint32_t c_DcDcCtrl = 0x010;
constexpr uint32_t c_HvCtrl = 0x020;
constexpr uint32_t c_IrqEnable = 0x030;
constexpr uint32_t c_IrqMask = 0x034;
constexpr uint32_t c_IrqPending = 0x038;
constexpr uint32_t c_IrqAcknowledge = 0x03C;
constexpr uint32_t c_SysMon = 0x040;
constexpr uint32_t c_Dna = 0x060; // three words, lowest first
constexpr uint32_t c_AesCtrl = 0x100;
constexpr uint32_t c_AesDataIn = 0x104;
constexpr uint32_t c_AesDataOut = 0x108;
constexpr uint32_t c_ZbtCtrl = 0x200;
constexpr uint32_t c_ZbtIOCtrl = 0x204;
constexpr uint32_t c_ZbtClear = 0x208;
constexpr uint32_t c_ZbtClearMx = 0x20C;
constexpr uint32_t c_ZbtClearMy = 0x210;
constexpr uint32_t c_LuaScratchRam = 0x10000; // 32 words
constexpr uint32_t c_DigTestMux01 = 0xF0000;
constexpr uint32_t c_DigTestMux23 = 0xF0004;
constexpr uint32_t c_AnaTestMux = 0xF0008;
constexpr uint32_t c_AnaTestGain = 0xF000C;
constexpr uint32_t c_SwDigTest = 0xF0010;
constexpr uint32_t c_SwAnaTest = 0xF0014;
constexpr uint32_t c_AxiDebug = 0xF0100;

// ProbeCtrl: the live inputs (read), and the probe interface switch the
// front-end test writes as a whole word.
constexpr uint32_t c_ProbeConnected = 0x1;
constexpr uint32_t c_FreezePushed = 0x2;
constexpr uint32_t c_ProbeInputs = c_ProbeConnected | c_FreezePushed;
constexpr uint32_t c_ProbeInterfaceOn = 0x30000;

// RadLedCtrl.
constexpr uint32_t c_LedBlink = 0x4;
constexpr uint32_t c_LedSteady = 0x8;
constexpr unsigned c_LedPeriodShift = 4;
constexpr uint32_t c_LedPeriodMask = 0x3FF;
constexpr unsigned c_LedPatternShift = 16;

// HvCtrl: bits 0-1 the requested control, bits 8-9 the supply's state.
constexpr uint32_t c_HvRequestMask = 0x3;
constexpr uint32_t c_HvRequestOff = 0;
constexpr uint32_t c_HvRequestOn = 1;
constexpr uint32_t c_HvRequestSystem = 2;
constexpr unsigned c_HvStateShift = 8;
constexpr uint32_t c_HvStateMask = 0x3;
constexpr uint32_t c_HvStateBits = c_HvStateMask << c_HvStateShift;
// The enable bit as the front-end test switches it.
constexpr uint32_t c_HvEnable = 0x2;

// SysMon: the 10-bit raw temperature.
constexpr uint32_t c_SysMonRawMask = 0x3FF;

// AesCtrl.
constexpr uint32_t c_AesStart = 0x1;
constexpr uint32_t c_AesReady = 0x4;
constexpr uint32_t c_AesStop = 0x8;
constexpr uint32_t c_AesRun = 0x11; // start, with bit 4

// ZbtCtrl.
constexpr uint32_t c_ZbtTestMode = 0x1;
constexpr uint32_t c_ZbtLsbMode = 1u << 24; // a ZBT word reads as its four low bits
constexpr uint32_t c_ZbtLsbBits = 0xF;

// Bits of the pending word that the IP itself raises.
constexpr uint32_t c_IrqProbeConnected = 0x1;
constexpr uint32_t c_IrqProbeDisconnected = 0x2;
constexpr uint32_t c_IrqFreezePushed = 0x4;
constexpr uint32_t c_IrqFreezeReleased = 0x8;
constexpr uint32_t c_IrqMuxLatchError = 0x100;

} // namespace quellmar::pl::host
