// The scan converter's window records (register space 0x400100..0x400140)
// as the logic takes them: when the last word of window 0's record is
// written, the converter lays out the image of the new format, writes its
// ten bounding points (0x400080..) in the orders the application reads them
// and raises the format interrupt (host bit 0x1000). The rest of the scan
// converter's window is memory.
#pragma once

#include "simboard/PlBlockModel.h"

#include <cstdint>

namespace quellmar::sim {

class ScanConverterWindowModel : public PlBlockModel {
public:
    static constexpr uint64_t c_Base = 0x400100;
    static constexpr uint64_t c_Size = 0x40; // two records of 32 bytes
    static constexpr uint64_t c_LastWord = c_Base + 28;
    static constexpr uint64_t c_BoundingPoints = 0x400080;
    static constexpr uint32_t c_FormatIrq = 0x1000;

    const char* name() const override { return "sconv-windows"; }
    uint64_t base() const override { return c_Base; }
    uint64_t size() const override { return c_Size; }
    void onWrite(uint64_t offset, unsigned width, uint64_t value) override;

    int formatsTaken() const;

private:
    void takeFormat();

    int m_Formats = 0;
};

} // namespace quellmar::sim
