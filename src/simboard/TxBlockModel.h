// Model of the transmit block (register space 0x150000..0x158800) with the
// two TX7516 pulser chips A (1) and B (2) behind its SPI engine.
//
// TxCtrl (+0x0, 16-bit): bit 0 enable, bit 1 resets the pulsers (clears
// their latched errors unless the fault persists; the bit clears itself).
// TxStatus (+0x4): bit 0 CRC error, bit 1 thermal shutdown, bit 2 timing
// error, bit 3 T/R switch error, latched; writing bit 31 clears them.
//
// SPI engine: a start (bit 0 of TxSpiTrig at +0x44) takes the command word
// at +0x8000 (address bits 0-9, read bit 11, chip bits 12-13, word count - 1
// in bits 16-22), reports busy (bit 17) for the transfer's time on
// quellmar::clock() and then carries it out: a write stores the data words
// from +0x8004, a read leaves the registers from +0x8200 and sets the
// valid bit 16; a failed transfer sets the error bit 18 instead. A start
// while busy is ignored.
//
// Chip registers: 0..63 are the global page; 64..1023 are paged: register 2
// selects pages one bit each (bits 0-16, the 17 pages). A write goes to
// every selected page, a read comes from the lowest selected one, and with
// no page selected writes are lost and reads give 0. A stuck data bit of a
// chip's bank (the global page or one register page) forces that bit in
// every register read from the bank, whatever was written.
#pragma once

#include "platform/pl/TxBlock.h"
#include "simboard/SpiEngineModel.h"

#include <array>
#include <cstdint>
#include <vector>

namespace quellmar::sim {

class TxBlockModel : public SpiEngineModel {
public:
    TxBlockModel()
        : SpiEngineModel(1)
    {
    }

    // Offsets in the register space.
    static constexpr uint64_t c_Base = pl::tx::c_Offset;
    static constexpr uint64_t c_Size = pl::tx::c_Size;
    static constexpr uint64_t c_TxCtrl = c_Base + pl::tx::c_TxCtrl;
    static constexpr uint64_t c_TxStatus = c_Base + pl::tx::c_TxStatus;
    static constexpr uint64_t c_TxErrorA = c_Base + pl::tx::c_TxErrorA;
    static constexpr uint64_t c_TxErrorB = c_Base + pl::tx::c_TxErrorB;
    static constexpr uint64_t c_TxSpiTrig = c_Base + pl::tx::c_TxSpiTrig;
    static constexpr uint64_t c_TxSpiMem = c_Base + pl::tx::c_TxSpiMem;
    static constexpr int c_Pages = pl::tx::c_Pages;
    static constexpr int c_GlobalRegisters = pl::tx::c_GlobalRegisters;
    static constexpr int c_PageRegisters = pl::tx::c_PageRegisters;

    const char* name() const override { return "tx7516"; }
    uint64_t base() const override { return c_Base; }
    uint64_t size() const override { return c_Size; }
    void onRead(uint64_t offset, unsigned width) override;
    void onWrite(uint64_t offset, unsigned width, uint64_t value) override;
    void reset() override;
    void attach() override;

    // --- Pulser state switches
    void injectCrcError(bool persistent = false);
    void injectThermalShutdown(bool persistent = false);
    void injectTimingError(bool persistent = false);
    void injectTrSwitchError(bool persistent = false);
    // The latched status bits given are cleared and no longer persist.
    void clearErrors(uint32_t statusBits);
    int pulserResets() const;

    // --- SPI engine switches
    // (setTransferTimeUs, setStuckBusy: SpiEngineModel)
    // The transfer that many starts from now (1: the next) ends with the
    // error bit and changes nothing.
    void failTransfer(int fromNow);
    // A chip that does not answer: its transfers end with the error bit.
    void setDeadChip(int chip, bool dead);
    // Whether a start clears the valid bit of the previous read (true, as
    // the engine does); false keeps a stale valid bit while busy.
    void setValidClearedOnStart(bool cleared);

    // Banks for setStuckBit: the global registers 0..63, one register page
    // (0..16, as chipRegister numbers them), or all 18 banks of the chip.
    static constexpr int c_GlobalBank = -1;
    static constexpr int c_AllBanks = -2;
    // A data bit (0..31) of a chip's bank stuck low or high in reads; may
    // be set for several bits. clearStuckBits() heals both chips.
    void setStuckBit(int chip, int bank, int bit, bool high);
    void clearStuckBits();

    // chip 1 (A) or 2 (B); address 0..1023; page 0..16 for paged registers.
    uint32_t chipRegister(int chip, int address, int page = 0) const;
    void setChipRegister(int chip, int address, uint32_t value, int page = 0);
    int transfers() const;
    // Command words of every transfer started since reset.
    std::vector<uint32_t> commandLog() const;

private:
    struct Chip {
        std::array<uint32_t, c_GlobalRegisters> global{};
        std::array<std::array<uint32_t, c_PageRegisters>, c_Pages> pages{};
    };
    // Stuck bits of one bank: index 0 the global registers, 1 + p page p.
    struct Stuck {
        uint32_t mask = 0;
        uint32_t high = 0;
        uint32_t apply(uint32_t value) const { return (value & ~mask) | high; }
    };

    void inject(uint32_t bit, bool persistent);

    bool& engineBusy() override { return m_S->busy; }
    void update();
    void startTransfer();
    void finishTransfer();
    uint32_t readChip(int chip, int address) const;
    void writeChip(int chip, int address, uint32_t value);
    uint32_t trigValue(uint32_t stored) const;

    // The chips, the latched status and the engine: shared with the other
    // processes of the root.
    struct State {
        std::array<Chip, 2> chips{};
        uint32_t status = 0;
        uint32_t persistent = 0; // status bits that a clear or reset keeps
        int pulserResets = 0;
        bool busy = false;
        bool valid = false;
        bool error = false;
        SimStamp doneAt;
        uint32_t command = 0;
        bool failThis = false;
        int transfers = 0;
    };
    State m_Local;
    State* m_S = &m_Local;

    // Faults and timing, this process's own.
    std::array<bool, 2> m_DeadChip{};
    std::array<std::array<Stuck, 1 + c_Pages>, 2> m_StuckBits{};
    bool m_ValidClearedOnStart = true;
    int m_FailAt = 0;
    std::vector<uint32_t> m_CommandLog;
};

} // namespace quellmar::sim
