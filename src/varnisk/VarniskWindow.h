// One module's register window of /dev/varnisk_pl: mapped read-write and
// shared at its offset in the 16 MiB register space, every access a single
// 32-bit bus access through the register seam.
#pragma once

#include "platform/RegisterAccess.h"

#include <cstddef>
#include <cstdint>

class VarniskWindow {
public:
    VarniskWindow() = default;
    ~VarniskWindow();
    VarniskWindow(const VarniskWindow&) = delete;
    VarniskWindow& operator=(const VarniskWindow&) = delete;

    // Maps length bytes (passed to mmap as they stand) at offset of fd.
    bool map(int fd, uint32_t offset, size_t length);
    void unmap();

    bool isValid() const { return m_Base != nullptr; }
    uint32_t offset() const { return m_Offset; }
    size_t length() const { return m_Length; }

    volatile uint32_t* address(uint32_t byteOffset) const
    {
        return reinterpret_cast<volatile uint32_t*>(reinterpret_cast<volatile uint8_t*>(m_Base) + byteOffset);
    }
    uint32_t read(uint32_t byteOffset) const { return quellmar::regRead32(address(byteOffset)); }
    void write(uint32_t byteOffset, uint32_t value) const { quellmar::regWrite32(address(byteOffset), value); }
    // The start of the register space as seen through this mapping (the
    // window's address less its offset): the base of register dumps.
    uintptr_t spaceBase() const { return reinterpret_cast<uintptr_t>(m_Base) - m_Offset; }

private:
    volatile uint32_t* m_Base = nullptr;
    uint32_t m_Offset = 0;
    size_t m_Length = 0;
};
