// One simulated device node of the simulated board: optional memory behind
// mmap (a memfd, so real mappings at real offsets work), and overridable
// handlers for open, read, write, ioctl and every register access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include <sys/types.h>

namespace quellmar::sim {

class SimDevice;

// One open file of a simulated node. fd is a real descriptor (an eventfd)
// so that poll and socket notifiers work on it.
struct SimOpenFile {
    SimDevice* device = nullptr;
    int fd = -1;
    int flags = 0;
    off_t position = 0;
    pid_t owner = 0;
    void* privateData = nullptr;
};

class SimDevice {
public:
    SimDevice(std::string devicePath, size_t memorySize);
    virtual ~SimDevice();
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    const std::string& devicePath() const { return m_DevicePath; }

    virtual int onOpen(SimOpenFile& file);
    virtual void onRelease(SimOpenFile& file);
    virtual ssize_t onRead(SimOpenFile& file, void* buffer, size_t count);
    virtual ssize_t onWrite(SimOpenFile& file, const void* buffer, size_t count);
    virtual int onIoctl(SimOpenFile& file, unsigned long request, void* argument);
    // The memory offset that a mapping of length bytes at offset starts at,
    // or -1 with errno set. The default maps the memory one to one.
    virtual off_t mapOffset(off_t offset, size_t length);

    // Register accesses through a mapping, with the offset into the memory.
    // onRegRead runs before the load and may update the memory; the default
    // onRegWrite stores the value.
    virtual void onRegRead(uint64_t offset, unsigned width);
    virtual void onRegWrite(uint64_t offset, unsigned width, uint64_t value);

    // The model's own view of its memory.
    size_t memorySize() const { return m_MemorySize; }
    int memoryFd() const { return m_MemoryFd; }
    uint8_t* memory() { return m_Memory; }
    uint32_t peek32(uint64_t offset) const;
    void poke32(uint64_t offset, uint32_t value);
    uint64_t peek(uint64_t offset, unsigned width) const;
    void poke(uint64_t offset, unsigned width, uint64_t value);

    // Serialises the model: register accesses, ioctls and test hooks.
    std::recursive_mutex& mutex() { return m_Mutex; }

    // When set (before devices are built), memory is a file in this
    // directory named after the node instead of a memfd, so that separate
    // processes on the desktop board share register state as on a real
    // board. Empty: memfd, private to this board.
    static void setBackingDir(const std::string& dir);
    static std::string backingDir();
    // True when the memory was created by this device (always for a memfd);
    // false when a backing file of another process already held it, in
    // which case models keep its contents instead of writing reset values.
    bool memoryWasFresh() const { return m_MemoryFresh; }

    // One-shot fault: the next open fails with this errno (0: none).
    void failNextOpen(int error) { m_FailNextOpen = error; }
    int takeOpenFault();

private:
    std::string m_DevicePath;
    size_t m_MemorySize;
    int m_MemoryFd = -1;
    uint8_t* m_Memory = nullptr;
    std::recursive_mutex m_Mutex; // guards the model state of subclasses
    int m_FailNextOpen = 0;
    bool m_MemoryFresh = true;
};

} // namespace quellmar::sim
