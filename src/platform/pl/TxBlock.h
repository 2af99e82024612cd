// The transmit block of the ultrasound IP, which drives the two TX7516
// pulser chips A (1) and B (2): control, latched status and error words,
// the SPI engine with its command, data and read-back words, and the
// numbers of the chips' own registers. Offsets are bytes from the start of
// the window.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quellmar::pl::tx {

constexpr uint32_t c_Offset = 0x150000;
constexpr size_t c_Size = 0x8800;

// Registers.
constexpr uint32_t c_TxCtrl = 0x0000; // 16-bit
constexpr uint32_t c_TxStatus = 0x0004;
constexpr uint32_t c_TxErrorA = 0x0008;
constexpr uint32_t c_TxErrorB = 0x000C;
constexpr uint32_t c_TxDelayMon = 0x0010; // four words: 0x10, 0x14, 0x18, 0x20
constexpr uint32_t c_TxSpiCtrl = 0x0040;
constexpr uint32_t c_TxSpiTrig = 0x0044;
constexpr uint32_t c_TxSpiTrigMirror = 0x0F00;
constexpr uint32_t c_TxSpiMem = 0x8000; // the command word
constexpr uint32_t c_TxSpiData = 0x8004; // write data from here
constexpr uint32_t c_TxSpiReadData = 0x8200; // read data from here (word 128)
constexpr uint32_t c_TxSpiInitMem = 0x8400;
constexpr int c_ReadDataWord = 128;
constexpr int c_MaxReadWords = 128;
constexpr int c_MaxWriteWords = 126;

// TxCtrl.
constexpr uint16_t c_CtrlEnable = 0x1;
constexpr uint16_t c_CtrlReset = 0x2; // resets the pulsers, clears itself

// TxStatus: latched pulser errors; writing bit 31 clears them.
constexpr uint32_t c_StatusCrc = 0x1;
constexpr uint32_t c_StatusThermal = 0x2;
constexpr uint32_t c_StatusTiming = 0x4;
constexpr uint32_t c_StatusTrSwitch = 0x8;
constexpr uint32_t c_StatusErrors = 0xF;
constexpr uint32_t c_StatusClear = 1u << 31;
// The meaningful bits of the error words A and B.
constexpr uint32_t c_ErrorWordMask = 0x7FFFFFF;

// TxSpiTrig.
constexpr uint32_t c_SpiStart = 0x1;
constexpr uint32_t c_SpiValid = 1u << 16;
constexpr uint32_t c_SpiBusy = 1u << 17;
constexpr uint32_t c_SpiError = 1u << 18;
constexpr uint32_t c_SpiState = c_SpiValid | c_SpiBusy | c_SpiError;

// The command word: the first register in bits 0-9, bit 11 for a read, the
// chips in bits 12-13, the word count less one in bits 16-22.
constexpr uint32_t c_CmdAddressMask = 0x3FF;
constexpr uint32_t c_CmdRead = 0x800;
constexpr unsigned c_CmdChipShift = 12;
constexpr uint32_t c_CmdChipMask = 0x3;
constexpr unsigned c_CmdCountShift = 16;
constexpr uint32_t c_CmdCountMask = 0x7F;
constexpr uint32_t c_ChipA = 1;
constexpr uint32_t c_ChipB = 2;
constexpr uint32_t c_ChipBoth = 3;

constexpr uint32_t commandWord(uint32_t chips, uint32_t address, int count, bool read)
{
    return (chips & c_CmdChipMask) << c_CmdChipShift | (uint32_t(count - 1) & c_CmdCountMask) << c_CmdCountShift |
        (address & c_CmdAddressMask) | (read ? c_CmdRead : 0);
}

// The chips' registers: 0..63 global, 64..1023 paged; register 2 selects
// the 17 pages one bit each. Register 7 powers down the chip's channels,
// one bit each.
constexpr int c_GlobalRegisters = 64;
constexpr int c_PagedFirst = 64;
constexpr int c_PageRegisters = 960;
constexpr int c_Pages = 17;
constexpr int c_RegPageSelect = 2;
constexpr int c_RegPowerDown = 0x07;
constexpr int c_ChannelsPerChip = 16;

} // namespace quellmar::pl::tx
