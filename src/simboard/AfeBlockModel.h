// Model of the receive front-end block (register space 0x140000..0x14A800)
// with the two AFE5832 chips behind it, one on the even and one on the odd
// serial-enable line.
//
// SPI engine: a start (bit 0 of AfeSpiCtrl at +0x9000) takes the command
// words from +0x8000 up to the one with bit 30, reports busy (bit 5) for
// the transfer's time on quellmar::clock() and then carries them out: a
// write stores bits 0-15 in the register files of the lines its SEN bits
// (26 even, 27 odd) select, a read leaves the register's value in bits
// 0-15 of its word and sets the read-done bit 4. A start while busy is
// ignored, as the engine does. Register 0 bit 0 is the chips' reset.
// A stuck data bit of a chip forces that bit in every register it reads
// back, whatever was written; the register file keeps the written value.
//
// LVDS link: a rising enable bit of AfeCtrl is a restart. The link aligns
// (AfeStatus bits 1 and 2, with the settled delay in bits 16-24) after the
// configured number of restarts and the alignment time, while the receive
// PLL (RxClockModel, bit 0) is locked and the enable bit stays set. After
// the first alignment the DCLK sweep is written into AfeDClkMonitor.
//
// Ramp check: while AfeRampCtrl bit 16 is on and the link is aligned, bit
// n reports lane n correct when the chips send the ramp on that lane (the
// global pattern code in register 2, or the lane's individual code) and
// the lane is not configured bad.
#pragma once

#include "platform/pl/AfeBlock.h"
#include "simboard/SpiEngineModel.h"

#include <array>
#include <cstdint>
#include <vector>

namespace quellmar::sim {

class AfeBlockModel : public SpiEngineModel {
public:
    AfeBlockModel()
        : SpiEngineModel(3)
    {
    }

    // Offsets in the register space.
    static constexpr uint64_t c_Base = pl::afe::c_Offset;
    static constexpr uint64_t c_Size = pl::afe::c_Size;
    static constexpr uint64_t c_AfeCtrl = c_Base + pl::afe::c_AfeCtrl;
    static constexpr uint64_t c_AfeStatus = c_Base + pl::afe::c_AfeStatus;
    static constexpr uint64_t c_AfeLvdsDly = c_Base + pl::afe::c_AfeLvdsDly;
    static constexpr uint64_t c_AfeRampCtrl = c_Base + pl::afe::c_AfeRampCtrl;
    static constexpr uint64_t c_AfeSpiMem = c_Base + pl::afe::c_AfeSpiMem;
    static constexpr uint64_t c_AfeSpiCtrl = c_Base + pl::afe::c_AfeSpiCtrl;
    static constexpr uint64_t c_AfeDClkMonitor = c_Base + pl::afe::c_AfeDClkMonitor;
    static constexpr int c_Lines = 2; // 0 even (SENe), 1 odd (SENo)
    static constexpr int c_Registers = pl::afe::c_Registers;

    const char* name() const override { return "afe5832"; }
    uint64_t base() const override { return c_Base; }
    uint64_t size() const override { return c_Size; }
    void onRead(uint64_t offset, unsigned width) override;
    void onWrite(uint64_t offset, unsigned width, uint64_t value) override;
    void reset() override;
    void attach() override;

    // --- SPI engine switches
    // (setTransferTimeUs, setStuckBusy: SpiEngineModel)
    // A dead chip on a line: ignores writes, reads give deadValue.
    void setDeadLine(int line, bool dead, uint16_t deadValue = 0x0000);
    // A data bit (0..15) of the chip on a line stuck low or high in reads;
    // may be set for several bits. clearStuckBits() heals both chips.
    void setStuckBit(int line, int bit, bool high);
    void clearStuckBits();
    uint16_t chipRegister(int line, int address) const;
    void setChipRegister(int line, int address, uint16_t value);
    int transfers() const;
    // The command words of the last started transfer, and of every
    // transfer started since reset.
    std::vector<uint32_t> lastCommands() const;
    std::vector<uint32_t> commandLog() const;
    // Changes of the DTGC restart bits of MODE_SEL written.
    int modeSelToggles() const;

    // --- LVDS link switches
    // Restarts needed before the link aligns (1: the first); <= 0: never.
    void setRestartsToAlign(int restarts);
    void setAlignTimeUs(int64_t us);
    // Only one of the two clocks fails to align.
    void setDclkNeverAligns(bool never);
    void setFclkNeverAligns(bool never);
    void setSettledDelayTaps(uint32_t taps);
    // Lanes (bit per lane) that carry a broken ramp.
    void setBadLanes(uint16_t lanes);
    // The sweep written at alignment; empty: the monitor stays zero.
    void setDClkSweep(const std::vector<uint32_t>& sweep);
    int restarts() const;
    bool linkAligned() const;
    // AfeStatus as a read of it now answers.
    uint32_t status() const;
    int errorClears() const;

private:
    bool& engineBusy() override { return m_S->busy; }
    void update();
    void startTransfer();
    void finishTransfer();
    void writeChip(int line, int address, uint16_t value);
    uint16_t readChip(int line, int address) const;
    bool pllLocked() const;
    bool dclkAligned() const;
    bool fclkAligned() const;
    uint32_t statusValue() const;
    uint32_t rampValue() const;
    bool laneCarriesRamp(int lane) const;
    static std::vector<uint32_t> defaultSweep();

    // The chips' registers, the engine and the link: shared with the other
    // processes of the root.
    struct State {
        std::array<std::array<uint16_t, c_Registers>, c_Lines> regs{};
        bool busy = false;
        bool readDone = false;
        SimStamp doneAt;
        uint32_t commandCount = 0;
        uint32_t commands[pl::afe::c_SpiMemWords] = {};
        int transfers = 0;
        int modeSelToggles = 0;
        bool enabled = false;
        int restarts = 0;
        SimStamp restartAt;
        bool sweepWritten = false;
        int errorClears = 0;
    };
    State m_Local;
    State* m_S = &m_Local;

    // Faults and timing, this process's own.
    std::array<bool, c_Lines> m_Dead{};
    std::array<uint16_t, c_Lines> m_DeadValue{};
    std::array<uint16_t, c_Lines> m_StuckMask{};
    std::array<uint16_t, c_Lines> m_StuckHigh{};
    std::vector<uint32_t> m_CommandLog;
    int m_RestartsToAlign = 1;
    int64_t m_AlignUs = 300;
    bool m_DclkNever = false;
    bool m_FclkNever = false;
    uint32_t m_SettledTaps = 220;
    uint16_t m_BadLanes = 0;
    std::vector<uint32_t> m_Sweep = defaultSweep();
};

} // namespace quellmar::sim
