// One register window of a device node mapped through deviceIo(): shared,
// unmapped with the object, and every access a single bus access through
// the register seam (RegisterAccess.h), checked against the window's
// length. An access outside the window reads 0 and writes nothing, and is
// counted, so a wrong offset shows up as a value instead of a stray store.
// Plain C++ without Qt, for the application and the tools.
#pragma once

#include "platform/RegisterAccess.h"

#include <cstddef>
#include <cstdint>

#include <sys/mman.h>

namespace quellmar {

class MappedWindow {
public:
    MappedWindow() = default;
    ~MappedWindow();
    MappedWindow(const MappedWindow&) = delete;
    MappedWindow& operator=(const MappedWindow&) = delete;

    // Maps length bytes at offset of the open node fd, shared; a window
    // mapped before is unmapped first. False (errno set) when the mapping
    // failed; the window is then unmapped.
    bool map(int fd, uint64_t offset, size_t length, int protection = PROT_READ | PROT_WRITE);
    void unmap();

    bool isValid() const { return m_Base != nullptr; }
    uint64_t offset() const { return m_Offset; }
    size_t length() const { return m_Length; }

    // Whether bytes [byteOffset, byteOffset + bytes) lie in the window.
    bool contains(uint64_t byteOffset, uint64_t bytes) const
    {
        return m_Base && byteOffset <= m_Length && bytes <= m_Length - byteOffset;
    }
    // The address of a byte offset, unchecked: for dumps that walk the
    // window's own registers.
    volatile uint32_t* address(uint64_t byteOffset) const
    {
        return reinterpret_cast<volatile uint32_t*>(m_Base + byteOffset);
    }
    // The address of count words from byteOffset, or null when one of them
    // lies outside the window (a count of 0 asks for none).
    volatile uint32_t* words(uint64_t byteOffset, uint64_t count) const
    {
        return count <= UINT64_MAX / 4 && contains(byteOffset, 4 * count) ? address(byteOffset) : nullptr;
    }

    uint32_t read32(uint64_t byteOffset) const
    {
        if (!contains(byteOffset, 4))
            return outside();
        return regRead32(address(byteOffset));
    }
    void write32(uint64_t byteOffset, uint32_t value) const
    {
        if (!contains(byteOffset, 4)) {
            outside();
            return;
        }
        regWrite32(address(byteOffset), value);
    }
    void set32(uint64_t byteOffset, uint32_t bits) const { write32(byteOffset, read32(byteOffset) | bits); }
    void clear32(uint64_t byteOffset, uint32_t bits) const { write32(byteOffset, read32(byteOffset) & ~bits); }
    uint16_t read16(uint64_t byteOffset) const
    {
        if (!contains(byteOffset, 2))
            return uint16_t(outside());
        return regRead16(m_Base + byteOffset);
    }
    void write16(uint64_t byteOffset, uint16_t value) const
    {
        if (!contains(byteOffset, 2)) {
            outside();
            return;
        }
        regWrite16(m_Base + byteOffset, value);
    }

    // The start of the register space as seen through this mapping (the
    // window's address less its offset): the base of register dumps.
    uintptr_t spaceBase() const { return reinterpret_cast<uintptr_t>(m_Base) - uintptr_t(m_Offset); }

    // Accesses refused since the window was mapped.
    unsigned outsideAccesses() const { return m_Outside; }

private:
    uint32_t outside() const
    {
        ++m_Outside;
        return 0;
    }

    volatile uint8_t* m_Base = nullptr;
    uint64_t m_Offset = 0;
    size_t m_Length = 0;
    mutable unsigned m_Outside = 0;
};

} // namespace quellmar
