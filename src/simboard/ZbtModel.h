// Model of the ZBT memory (register space 0x800000..0xC00000, 0x100000
// words of 32 bits) with its test data path: while the host's ZbtCtrl
// has bit 24 set (LSB mode) a word reads back as its four least significant
// bits; the stored word stays as it is.
//
// Faults a test switches on: a data bit stuck at 0 or 1, a bad region whose
// cells store every word inverted, and an address line that is not connected
// (word index bit k ignored, so index i and i with bit k cleared are one
// cell).
#pragma once

#include "platform/pl/HostBlock.h"
#include "platform/pl/ZbtMemory.h"
#include "simboard/PlBlockModel.h"

#include <cstdint>

namespace quellmar::sim {

class ZbtModel : public PlBlockModel {
public:
    static constexpr uint64_t c_Base = pl::zbt::c_Offset;
    static constexpr uint64_t c_Size = pl::zbt::c_Size;
    static constexpr uint64_t c_ZbtCtrl = pl::host::c_Offset + pl::host::c_ZbtCtrl;
    static constexpr uint32_t c_LsbMode = pl::host::c_ZbtLsbMode;

    const char* name() const override { return "zbt"; }
    uint64_t base() const override { return c_Base; }
    uint64_t size() const override { return c_Size; }
    uint64_t load(uint64_t offset, unsigned width) override;
    void onWrite(uint64_t offset, unsigned width, uint64_t value) override;
    void reset() override;

    void setStuckBit(int bit, bool high);
    void clearStuckBits();
    // Words [start, start + count) store inverted; count 0 clears.
    void setBadRegion(uint32_t start, uint32_t count);
    // Address line bit (0..19) not connected; -1 clears.
    void setAliasedAddressBit(int bit);

    uint32_t word(uint32_t index) const;

private:
    uint32_t cellOffset(uint64_t offset) const;

    uint32_t m_StuckMask = 0;
    uint32_t m_StuckValue = 0;
    uint32_t m_BadStart = 0;
    uint32_t m_BadCount = 0;
    int m_AliasBit = -1;
};

} // namespace quellmar::sim
