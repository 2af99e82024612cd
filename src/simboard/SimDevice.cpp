/*
 * Gives a simulated device node its memory, its default call handlers and its one-shot faults. The
 * constructor backs the memory with a memfd or a shared file and maps it; register accesses that
 * no subclass overrides end in that mapping through bounds-checked copies. A test arms a fault and
 * the next call of that kind takes it, under a mutex apart from the model lock. The backing
 * directory is process-wide, so it must be set before a device is constructed.
 */
#include "simboard/SimDevice.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quellmar::sim {
namespace {

std::mutex g_BackingMutex; // guards g_BackingDir
std::string g_BackingDir;

// With the directory /tmp/sim, the node /dev/a0 is backed by /tmp/sim/_dev_a0.mem. The constructor
// gives the file its size.
int openBackingFile(const std::string& devicePath)
{
    const std::string dir = SimDevice::backingDir();
    if (dir.empty())
        return ::memfd_create(("sim:" + devicePath).c_str(), MFD_CLOEXEC);
    // Index 1 skips the root slash, so /a/b makes /a here and /a/b below. Results are ignored
    // because existing directories are normal; a real failure shows up in the open.
    for (size_t pos = dir.find('/', 1); pos != std::string::npos; pos = dir.find('/', pos + 1))
        ::mkdir(dir.substr(0, pos).c_str(), 0755);
    ::mkdir(dir.c_str(), 0755);
    std::string name = devicePath;
    for (char& c : name)
        if (c == '/')
            c = '_';
    return ::open((dir + "/" + name + ".mem").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

} // namespace

void ModelMutex::lockContended()
{
    std::unique_lock<std::mutex> lock(m_WaitMutex);
    // Taken when the state was 0; left at 2, so the release wakes any other
    // waiter (at worst once for nothing).
    while (m_State.exchange(2, std::memory_order_acquire) != 0)
        m_Wait.wait(lock);
}

void ModelMutex::wakeWaiters()
{
    // The state is already 0, so the woken threads all try again; at most one reads 0 and takes
    // the lock, the rest wait on.
    std::lock_guard<std::mutex> lock(m_WaitMutex);
    m_Wait.notify_all();
}

void SimDevice::setBackingDir(const std::string& dir)
{
    std::lock_guard<std::mutex> lock(g_BackingMutex);
    g_BackingDir = dir;
}

std::string SimDevice::backingDir()
{
    std::lock_guard<std::mutex> lock(g_BackingMutex);
    return g_BackingDir;
}

SimDevice::SimDevice(std::string devicePath, size_t memorySize)
    : m_DevicePath(std::move(devicePath))
    , m_MemorySize(memorySize)
{
    if (m_MemorySize == 0)
        return;
    m_MemoryFd = openBackingFile(m_DevicePath);
    struct stat st { };
    // A shared file keeps what other processes wrote; only its size is set.
    if (m_MemoryFd < 0 || ::fstat(m_MemoryFd, &st) != 0 ||
        (static_cast<size_t>(st.st_size) != m_MemorySize &&
         ::ftruncate(m_MemoryFd, static_cast<off_t>(m_MemorySize)) != 0)) {
        // With size 0 and no mapping, later loads return 0 and stores do nothing; the destructor
        // still closes the descriptor.
        m_MemorySize = 0;
        return;
    }
    // st holds the size from before ftruncate: a new file had 0 and counts as fresh, one already
    // at full size does not.
    m_MemoryFresh = static_cast<size_t>(st.st_size) != m_MemorySize;
    void* mem = ::mmap(nullptr, m_MemorySize, PROT_READ | PROT_WRITE, MAP_SHARED, m_MemoryFd, 0);
    if (mem == MAP_FAILED) {
        m_MemorySize = 0;
        return;
    }
    m_Memory = static_cast<uint8_t*>(mem);
}

// Read, not written: the pages come in without being dirtied, so a backing
// file under the root is not written back for it; the first write into a
// page then only makes it writable.
void SimDevice::makeResident()
{
    if (!m_Memory)
        return;
#ifdef MADV_POPULATE_READ
    if (::madvise(m_Memory, m_MemorySize, MADV_POPULATE_READ) == 0)
        return;
#endif
    // A kernel before 5.14 reads a byte of each page.
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    uint8_t sum = 0;
    for (size_t at = 0; at < m_MemorySize; at += page)
        sum ^= *static_cast<volatile const uint8_t*>(m_Memory + at);
    (void)sum;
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

void SimDevice::onRelease(SimOpenFile&) { }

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
    // Compares length with what is left after offset, so no sum can overflow. With 0x1000 bytes,
    // offset 0xC00 and length 0x400 pass, length 0x401 fails.
    if (offset < 0 || static_cast<size_t>(offset) > m_MemorySize ||
        length > m_MemorySize - static_cast<size_t>(offset)) {
        errno = EINVAL;
        return -1;
    }
    return offset;
}

void SimDevice::onRegRead(uint64_t, unsigned) { }

void SimDevice::onRegWrite(uint64_t offset, unsigned width, uint64_t value)
{
    poke(offset, width, value);
}

uint64_t SimDevice::peekAny(uint64_t offset, unsigned width) const
{
    if (!m_Memory || offset + width > m_MemorySize)
        return 0;
    // Zeroed because only width bytes are filled: width 2 over the bytes 34 12 gives 0x1234. The
    // width must not exceed 8.
    uint64_t value = 0;
    std::memcpy(&value, m_Memory + offset, width); // little-endian host, like the device
    return value;
}

void SimDevice::pokeAny(uint64_t offset, unsigned width, uint64_t value)
{
    if (!m_Memory || offset + width > m_MemorySize)
        return;
    std::memcpy(m_Memory + offset, &value, width);
}

int SimDevice::takeOpenFault()
{
    const int error = m_FailNextOpen;
    m_FailNextOpen = 0;
    return error;
}

void SimDevice::failNext(SimOp op, int error)
{
    std::lock_guard<std::mutex> lock(m_FaultMutex);
    SimFault& fault = m_Faults[static_cast<int>(op)];
    // Each kind of call holds one fault, so arming again drops the earlier one with all its
    // values.
    fault = SimFault();
    fault.kind = SimFault::Fail;
    fault.error = error;
}

void SimDevice::shortenNext(SimOp op, size_t maxBytes)
{
    if (op != SimOp::Read && op != SimOp::Write)
        return;
    std::lock_guard<std::mutex> lock(m_FaultMutex);
    SimFault& fault = m_Faults[static_cast<int>(op)];
    fault = SimFault();
    fault.kind = SimFault::Short;
    fault.maxBytes = maxBytes;
}

void SimDevice::stallNext(SimOp op, int stallMs)
{
    std::lock_guard<std::mutex> lock(m_FaultMutex);
    SimFault& fault = m_Faults[static_cast<int>(op)];
    fault = SimFault();
    fault.kind = SimFault::Stall;
    fault.stallMs = stallMs < 0 ? 0 : stallMs;
}

void SimDevice::releaseStalls()
{
    std::lock_guard<std::mutex> lock(m_FaultMutex);
    // A count, not a flag: it frees the calls waiting now, while a stall that begins later
    // compares with the new count and still waits.
    ++m_StallRelease;
    m_StallWake.notify_all();
}

int SimDevice::stalledCalls() const
{
    std::lock_guard<std::mutex> lock(m_FaultMutex);
    return m_Stalled;
}

SimFault SimDevice::takeFault(SimOp op)
{
    std::unique_lock<std::mutex> lock(m_FaultMutex);
    SimFault& armed = m_Faults[static_cast<int>(op)];
    const SimFault fault = armed;
    // Disarmed before any wait, so a second call arriving during the stall runs normally.
    armed = SimFault();
    if (fault.kind == SimFault::Fail)
        errno = fault.error;
    if (fault.kind == SimFault::Stall) {
        ++m_Stalled;
        const uint64_t release = m_StallRelease;
        // The wait gives up m_FaultMutex, so releaseStalls and stalledCalls can run meanwhile; the
        // predicate keeps a spurious wake-up from ending the stall early.
        m_StallWake.wait_for(lock, std::chrono::milliseconds(fault.stallMs), [&] { return m_StallRelease != release; });
        --m_Stalled;
    }
    return fault;
}

ssize_t SimOpenFile::readText(const std::string& text, void* buffer, size_t count)
{
    // With 10 bytes of text, position 8 and count 4, this call copies 2 bytes and moves to 10; the
    // next returns 0.
    if (position < 0 || size_t(position) >= text.size())
        return 0;
    const size_t n = std::min(count, text.size() - size_t(position));
    std::memcpy(buffer, text.data() + position, n);
    position += off_t(n);
    return ssize_t(n);
}

void SimOpenFile::setReadable() const
{
    // An eventfd polls readable while its counter is not zero.
    const uint64_t one = 1;
    if (fd >= 0 && ::write(fd, &one, sizeof one) < 0) {
        // EAGAIN: the counter is at its limit, so the file is readable already.
    }
}

void SimOpenFile::clearReadable() const
{
    uint64_t count = 0;
    if (fd >= 0 && ::read(fd, &count, sizeof count) < 0) {
        // EAGAIN: the counter was zero, nothing was readable.
    }
}

} // namespace quellmar::sim
