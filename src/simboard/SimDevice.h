// One simulated device node of the simulated board: optional memory behind
// mmap (a memfd, so real mappings at real offsets work), and overridable
// handlers for open, read, write, ioctl and every register access.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <sys/types.h>

namespace quellmar::sim {

class SimBoard;
class SimDevice;

// The model lock of a device. Recursive, because model callbacks call test
// hooks and helpers that lock again. A configuration dump takes it once per
// register access, some 45000 times, and std::recursive_mutex (or
// std::mutex) costs two library calls of 25 to 35 instructions each per
// take; here a free lock is one compare-and-swap and its release one
// exchange, inline.
//
// m_State: 0 free, 1 held, 2 held and a thread may be waiting. A thread
// that finds the lock held waits on m_Wait under m_WaitMutex and marks the
// state 2 on each try, so the release that sees 2 wakes the waiters; it
// takes m_WaitMutex first, so the wake-up cannot fall between a waiter's
// try and its wait. m_Owner is written only by the holder (its id on the
// outermost take, no id before the last release), so a thread sees its own
// id there only while it holds the lock; m_Depth is touched only by the
// holder.
class ModelMutex {
public:
    void lock()
    {
        const std::thread::id self = std::this_thread::get_id();
        if (m_Owner.load(std::memory_order_relaxed) == self) {
            ++m_Depth;
            return;
        }
        int expected = 0;
        if (!m_State.compare_exchange_strong(expected, 1, std::memory_order_acquire))
            lockContended();
        m_Owner.store(self, std::memory_order_relaxed);
        m_Depth = 1;
    }
    bool try_lock()
    {
        const std::thread::id self = std::this_thread::get_id();
        if (m_Owner.load(std::memory_order_relaxed) == self) {
            ++m_Depth;
            return true;
        }
        int expected = 0;
        if (!m_State.compare_exchange_strong(expected, 1, std::memory_order_acquire))
            return false;
        m_Owner.store(self, std::memory_order_relaxed);
        m_Depth = 1;
        return true;
    }
    void unlock()
    {
        if (--m_Depth != 0)
            return;
        m_Owner.store(std::thread::id(), std::memory_order_relaxed);
        if (m_State.exchange(0, std::memory_order_release) == 2)
            wakeWaiters();
    }

private:
    void lockContended();
    void wakeWaiters();

    std::atomic<int> m_State{0};
    std::atomic<std::thread::id> m_Owner{};
    unsigned m_Depth = 0;
    std::mutex m_WaitMutex;
    std::condition_variable m_Wait;
};

// One open file of a simulated node. fd is a real descriptor (an eventfd)
// so that poll and socket notifiers work on it: a model marks the file
// readable when it has data for it and clears the mark when the data is
// taken, and a poll or QSocketNotifier on fd wakes as on a real node.
//
// The board keeps the record alive while any call on it runs: a close on
// one thread while another is inside read() releases the file (onRelease,
// then the descriptor) only when that read has returned, as the kernel
// does, so a model may keep a pointer to the record from onOpen until
// onRelease.
struct SimOpenFile {
    SimDevice* device = nullptr;
    SimBoard* board = nullptr; // keeps the descriptor taken until the release
    int fd = -1;
    int flags = 0;
    off_t position = 0;
    pid_t owner = 0;
    void* privateData = nullptr;

    // A read of text as the file's contents: from the position on, at most
    // count bytes, the position moved past them; 0 at the end.
    ssize_t readText(const std::string& text, void* buffer, size_t count);
    // POLLIN on fd from now until clearReadable().
    void setReadable() const;
    void clearReadable() const;
};

// The calls of an open file that a one-shot fault can hit.
enum class SimOp { Read, Write, Ioctl, Mmap, Poll };
constexpr int c_SimOpCount = 5;

// A one-shot fault armed on a device: the next call of its kind on any open
// file of the device fails, returns short or stalls, then the fault is gone.
struct SimFault {
    enum Kind { None, Fail, Short, Stall };
    Kind kind = None;
    int error = 0; // Fail: the errno
    size_t maxBytes = 0; // Short: read or write at most this many bytes
    int stallMs = 0; // Stall: the longest wait before the call goes on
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
    // False: a mapping with PROT_WRITE is refused with EPERM.
    virtual bool mapsWritable() const { return true; }

    // Register accesses through a mapping, with the offset into the memory.
    // onRegRead runs before the load and may update the memory; the default
    // onRegWrite stores the value.
    virtual void onRegRead(uint64_t offset, unsigned width);
    virtual void onRegWrite(uint64_t offset, unsigned width, uint64_t value);
    // The value a load returns: by default onRegRead, then the memory. A
    // device whose reads answer something other than what is stored (and
    // must not store it) overrides this.
    virtual uint64_t onRegLoad(uint64_t offset, unsigned width)
    {
        onRegRead(offset, width);
        return peek(offset, width);
    }

    // The model's own view of its memory.
    size_t memorySize() const { return m_MemorySize; }
    int memoryFd() const { return m_MemoryFd; }
    uint8_t* memory() { return m_Memory; }
    // Brings the whole memory in without changing what it holds: a device's
    // memory is there from power-on, while a first write into a fresh page
    // of the backing takes a fault and a zeroed page.
    void makeResident();
    // Inline: every register access of a dump ends in one of these, and a
    // fixed-size copy compiles to a single load or store.
    uint32_t peek32(uint64_t offset) const
    {
        uint32_t value = 0;
        if (m_Memory && offset + 4 <= m_MemorySize)
            std::memcpy(&value, m_Memory + offset, 4);
        return value;
    }
    void poke32(uint64_t offset, uint32_t value)
    {
        if (m_Memory && offset + 4 <= m_MemorySize)
            std::memcpy(m_Memory + offset, &value, 4);
    }
    uint64_t peek(uint64_t offset, unsigned width) const
    {
        if (width == 4)
            return peek32(offset);
        return peekAny(offset, width);
    }
    void poke(uint64_t offset, unsigned width, uint64_t value)
    {
        if (width == 4)
            poke32(offset, static_cast<uint32_t>(value));
        else
            pokeAny(offset, width, value);
    }

    // Serialises the model: register accesses, ioctls and test hooks.
    ModelMutex& mutex() { return m_Mutex; }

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

    // One-shot faults of the other calls, for every device alike. A stall
    // holds the call (before it takes the model lock) until releaseStalls()
    // or stallMs have passed, then lets it go on normally; it is always
    // bounded, so a test that forgets to release it is slow, not hung.
    // shortenNext applies to Read and Write only.
    void failNext(SimOp op, int error);
    void shortenNext(SimOp op, size_t maxBytes);
    void stallNext(SimOp op, int stallMs);
    void releaseStalls();
    // Calls held in a stall now; a test waits for 1 before it acts.
    int stalledCalls() const;
    // The armed fault of op, disarmed; a stall is served here (the caller
    // returns to its work after it), a failure sets errno.
    SimFault takeFault(SimOp op);

private:
    uint64_t peekAny(uint64_t offset, unsigned width) const;
    void pokeAny(uint64_t offset, unsigned width, uint64_t value);

    std::string m_DevicePath;
    size_t m_MemorySize;
    int m_MemoryFd = -1;
    uint8_t* m_Memory = nullptr;
    ModelMutex m_Mutex; // guards the model state of subclasses
    int m_FailNextOpen = 0;
    // The faults and stalls live beside the model lock, not under it: a
    // stalled call must not block the model for the test that releases it.
    mutable std::mutex m_FaultMutex; // guards m_Faults, m_Stalled, m_StallRelease
    std::condition_variable m_StallWake;
    SimFault m_Faults[c_SimOpCount];
    int m_Stalled = 0;
    uint64_t m_StallRelease = 0;
    bool m_MemoryFresh = true;
};

} // namespace quellmar::sim
