#include "simboard/SimSysMon.h"

#include "platform/DevicePaths.h"

#include <cerrno>

namespace quellmar::sim {

namespace {

// The rails' minimum and maximum registers and their 10-bit codes at rest
// (bits 6 to 15 of each word).
struct RailRegisters {
    uint64_t minimum;
    uint64_t maximum;
    uint32_t code;
};

constexpr RailRegisters c_Rails[] = {
    {0x494, 0x484, 580}, // vccint
    {0x498, 0x488, 610}, // vccaux
    {0x49C, 0x48C, 580}, // vccbram
    {0x4B0, 0x4A0, 580}, // vccpsintlp
    {0x4B4, 0x4A4, 580}, // vccpsintfp
    {0x4B8, 0x4A8, 610}, // vccpsaux
};

} // namespace

SimSysMonWindow::SimSysMonWindow()
    : SimDevice(c_PhysMemNode, 4096)
{
    loadRestValues();
}

off_t SimSysMonWindow::mapOffset(off_t offset, size_t length)
{
    if (uint64_t(offset) != c_Address || length > c_Size) {
        errno = EPERM;
        return -1;
    }
    return 0;
}

void SimSysMonWindow::onRegWrite(uint64_t offset, unsigned width, uint64_t value)
{
    SimDevice::onRegWrite(offset, width, value);
    if (offset == 0 && width == 4 && value == 0xA) {
        ++m_Resets;
        loadRestValues();
    }
}

void SimSysMonWindow::loadRestValues()
{
    for (const RailRegisters& rail : c_Rails) {
        // A little below and above the value at rest.
        poke32(rail.minimum, (rail.code - 4) << 6);
        poke32(rail.maximum, (rail.code + 4) << 6);
    }
}

} // namespace quellmar::sim
