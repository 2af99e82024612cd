// The programmable logic's system monitor as c_PhysMemNode shows it: the
// 1712-byte register window at 0x80050000, the only range of physical
// memory the desktop board lets map. Its minimum and maximum registers
// hold the codes of a unit at rest; a write of 0xA to the first word (the
// reset) starts them again from the current values.
#pragma once

#include "simboard/SimDevice.h"

namespace quellmar::sim {

class SimSysMonWindow : public SimDevice {
public:
    static constexpr uint64_t c_Address = 0x80050000;
    static constexpr size_t c_Size = 0x6B0;

    SimSysMonWindow();

    off_t mapOffset(off_t offset, size_t length) override;
    void onRegWrite(uint64_t offset, unsigned width, uint64_t value) override;

    // The reset writes seen so far.
    int resets() const { return m_Resets; }

private:
    void loadRestValues();

    int m_Resets = 0;
};

} // namespace quellmar::sim
