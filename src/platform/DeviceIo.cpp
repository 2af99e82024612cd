/*
 * Forwards device calls to POSIX and picks the process-wide object that receives them. Only open
 * and mmap add something: one places the path below the root and marks the descriptor
 * close-on-exec, the other refuses regular files too short for the window. The installed object,
 * the board factory and the register bus sit in atomics, so different threads can set and read
 * them.
 */
#include "platform/DeviceIo.h"

#include "platform/RegisterAccess.h"
#include "platform/Root.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quellmar {

int PosixDeviceIo::open(const std::string& devicePath, int flags, mode_t mode)
{
    return ::open(rootPath(devicePath).c_str(), flags | O_CLOEXEC, mode);
}

int PosixDeviceIo::close(int fd)
{
    return ::close(fd);
}

ssize_t PosixDeviceIo::read(int fd, void* buffer, size_t count)
{
    return ::read(fd, buffer, count);
}

ssize_t PosixDeviceIo::write(int fd, const void* buffer, size_t count)
{
    return ::write(fd, buffer, count);
}

off_t PosixDeviceIo::lseek(int fd, off_t offset, int whence)
{
    return ::lseek(fd, offset, whence);
}

int PosixDeviceIo::ioctl(int fd, unsigned long request, void* argument)
{
    return ::ioctl(fd, request, argument);
}

void* PosixDeviceIo::mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset)
{
    // A plain file where a device node belongs (a placeholder in a test
    // root): a window past its end would fault at the first access.
    struct stat st { };
    // A file of 8192 bytes mapped at offset 4096 for 4096 bytes passes, as 8192 is not below 8192;
    // an empty file mapped at 0 is refused. A negative offset is tested first because the cast
    // would make it huge.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        (offset < 0 || static_cast<uint64_t>(st.st_size) < static_cast<uint64_t>(offset) + length)) {
        errno = ENXIO;
        return MAP_FAILED;
    }
    return ::mmap(address, length, protection, flags, fd, offset);
}

int PosixDeviceIo::munmap(void* address, size_t length)
{
    return ::munmap(address, length);
}

int PosixDeviceIo::poll(struct pollfd* fds, nfds_t count, int timeoutMs)
{
    return ::poll(fds, count, timeoutMs);
}

namespace {

std::atomic<DeviceIo*> g_Installed{nullptr};
std::atomic<DeviceIoFactory> g_SimFactory{nullptr};
std::atomic<RegisterBus*> g_Bus{nullptr};

} // namespace

bool simBoardRequested()
{
    const char* board = std::getenv("QUELLMAR_BOARD");
    return board && std::strcmp(board, "sim") == 0;
}

DeviceIo& deviceIo()
{
    if (DeviceIo* io = g_Installed.load())
        return *io;
    if (simBoardRequested()) {
        if (DeviceIoFactory factory = g_SimFactory.load()) {
            // The factory returns its process-wide board; keep it.
            DeviceIo* sim = factory();
            DeviceIo* expected = nullptr;
            // If two threads arrive together, the first exchange stores its board and the other
            // leaves it in place, as it does an object installed in the meantime.
            g_Installed.compare_exchange_strong(expected, sim);
            return *g_Installed.load();
        }
    }
    // Not stored in g_Installed, so a factory registered later is still found by the next call.
    static PosixDeviceIo posix;
    return posix;
}

void setDeviceIo(DeviceIo* io)
{
    g_Installed.store(io);
}

void registerSimBoardFactory(DeviceIoFactory factory)
{
    g_SimFactory.store(factory);
}

RegisterBus* registerBus()
{
    // Acquire pairs with the release in setRegisterBus: a thread that sees the pointer also sees
    // what was written to the bus before it was stored.
    return g_Bus.load(std::memory_order_acquire);
}

void setRegisterBus(RegisterBus* bus)
{
    g_Bus.store(bus, std::memory_order_release);
}

} // namespace quellmar
