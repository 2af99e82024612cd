// The one door to device nodes. Production code opens, maps and drives
// every device node through deviceIo(); the production implementation is
// plain POSIX on the root-prefixed path, the simulated board implements the
// same interface with register models. Plain C++ (no Qt) for the tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <poll.h>
#include <sys/types.h>

namespace quellmar {

class DeviceIo {
public:
    virtual ~DeviceIo() = default;

    // devicePath is the device's own absolute path (DevicePaths.h); the
    // implementation resolves it below the root. Results and errno as POSIX.
    virtual int open(const std::string& devicePath, int flags, mode_t mode = 0) = 0;
    virtual int close(int fd) = 0;
    virtual ssize_t read(int fd, void* buffer, size_t count) = 0;
    virtual ssize_t write(int fd, const void* buffer, size_t count) = 0;
    virtual off_t lseek(int fd, off_t offset, int whence) = 0;
    virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
    virtual void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) = 0;
    virtual int munmap(void* address, size_t length) = 0;
    virtual int poll(struct pollfd* fds, nfds_t count, int timeoutMs) = 0;
};

class PosixDeviceIo : public DeviceIo {
public:
    int open(const std::string& devicePath, int flags, mode_t mode = 0) override;
    int close(int fd) override;
    ssize_t read(int fd, void* buffer, size_t count) override;
    ssize_t write(int fd, const void* buffer, size_t count) override;
    off_t lseek(int fd, off_t offset, int whence) override;
    int ioctl(int fd, unsigned long request, void* argument) override;
    void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) override;
    int munmap(void* address, size_t length) override;
    int poll(struct pollfd* fds, nfds_t count, int timeoutMs) override;
};

// The process-wide implementation: the one installed with setDeviceIo, else
// the simulated board when QUELLMAR_BOARD=sim and a board factory was
// registered, else POSIX.
DeviceIo& deviceIo();
// Installs an implementation (not owned); nullptr returns to the default.
void setDeviceIo(DeviceIo* io);

using DeviceIoFactory = DeviceIo* (*)();
// The simulated board registers its factory; it is used only when the
// environment selects it.
void registerSimBoardFactory(DeviceIoFactory factory);
// True when QUELLMAR_BOARD is "sim".
bool simBoardRequested();

} // namespace quellmar
