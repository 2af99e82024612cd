#include "simboard/SimDevice.h"

#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace quellmar::sim {

SimDevice::SimDevice(std::string devicePath, size_t memorySize)
    : m_DevicePath(std::move(devicePath))
    , m_MemorySize(memorySize)
{
    if (m_MemorySize == 0)
        return;
    m_MemoryFd = ::memfd_create(("sim:" + m_DevicePath).c_str(), MFD_CLOEXEC);
    if (m_MemoryFd < 0 || ::ftruncate(m_MemoryFd, static_cast<off_t>(m_MemorySize)) != 0) {
        m_MemorySize = 0;
        return;
    }
    void* mem = ::mmap(nullptr, m_MemorySize, PROT_READ | PROT_WRITE, MAP_SHARED, m_MemoryFd, 0);
    if (mem == MAP_FAILED) {
        m_MemorySize = 0;
        return;
    }
    m_Memory = static_cast<uint8_t*>(mem);
}

SimDevice::~SimDevice()
{
    if (m_Memory)
        ::munmap(m_Memory, m_MemorySize);
    if (m_MemoryFd >= 0)
        ::close(m_MemoryFd);
}

int SimDevice::onOpen(SimOpenFile&)
{
    return 0;
}

void SimDevice::onRelease(SimOpenFile&)
{
}

ssize_t SimDevice::onRead(SimOpenFile&, void*, size_t)
{
    errno = EINVAL;
    return -1;
}

ssize_t SimDevice::onWrite(SimOpenFile&, const void*, size_t)
{
    errno = EINVAL;
    return -1;
}

int SimDevice::onIoctl(SimOpenFile&, unsigned long, void*)
{
    errno = ENOTTY;
    return -1;
}

off_t SimDevice::mapOffset(off_t offset, size_t length)
{
    if (offset < 0 || static_cast<size_t>(offset) > m_MemorySize || length > m_MemorySize - static_cast<size_t>(offset)) {
        errno = EINVAL;
        return -1;
    }
    return offset;
}

void SimDevice::onRegRead(uint64_t, unsigned)
{
}

void SimDevice::onRegWrite(uint64_t offset, unsigned width, uint64_t value)
{
    poke(offset, width, value);
}

uint64_t SimDevice::peek(uint64_t offset, unsigned width) const
{
    if (!m_Memory || offset + width > m_MemorySize)
        return 0;
    uint64_t value = 0;
    std::memcpy(&value, m_Memory + offset, width); // little-endian host, like the device
    return value;
}

void SimDevice::poke(uint64_t offset, unsigned width, uint64_t value)
{
    if (!m_Memory || offset + width > m_MemorySize)
        return;
    std::memcpy(m_Memory + offset, &value, width);
}

uint32_t SimDevice::peek32(uint64_t offset) const
{
    return static_cast<uint32_t>(peek(offset, 4));
}

void SimDevice::poke32(uint64_t offset, uint32_t value)
{
    poke(offset, 4, value);
}

int SimDevice::takeOpenFault()
{
    const int error = m_FailNextOpen;
    m_FailNextOpen = 0;
    return error;
}

} // namespace quellmar::sim
