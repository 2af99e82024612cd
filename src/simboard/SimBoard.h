// The simulated board: the test bench and desktop demo behind the device
// seam. It serves the device nodes it knows through its models, passes
// every other path to POSIX below the root, sees every register access of
// a mapping and raises interrupts as real queued signals.
#pragma once

#include "platform/DeviceIo.h"
#include "platform/RegisterAccess.h"
#include "simboard/SimDevice.h"
#include "simboard/SimFileSystem.h"
#include "simboard/SimGpio.h"
#include "simboard/SimNetlink.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quellmar::sim {

class SimBoard : public DeviceIo, public RegisterBus {
public:
    SimBoard();
    ~SimBoard() override;

    // Makes this board the process's device I/O, register bus, GPIO,
    // netlink source and file system.
    void install();
    void uninstall();

    void addDevice(std::shared_ptr<SimDevice> device);
    SimDevice* device(const std::string& devicePath) const;
    template <typename T>
    T* deviceAs(const std::string& devicePath) const
    {
        return dynamic_cast<T*>(device(devicePath));
    }

    // Creates the fixture tree below the root: an empty file for each
    // simulated node under dev/, so existence checks see it, and the
    // folders the tools write to (/tmp).
    void prepareRoot() const;

    // Queues signo with value to pid (0: this process), as the kernel
    // modules do with SIGUSR1 and the interrupt status word.
    static int raiseSignal(int signo, int value, pid_t pid = 0);

    // DeviceIo
    int open(const std::string& devicePath, int flags, mode_t mode = 0) override;
    int close(int fd) override;
    ssize_t read(int fd, void* buffer, size_t count) override;
    ssize_t write(int fd, const void* buffer, size_t count) override;
    off_t lseek(int fd, off_t offset, int whence) override;
    int ioctl(int fd, unsigned long request, void* argument) override;
    void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) override;
    int munmap(void* address, size_t length) override;
    int poll(struct pollfd* fds, nfds_t count, int timeoutMs) override;

    // RegisterBus
    uint8_t read8(const volatile void* address) override;
    uint16_t read16(const volatile void* address) override;
    uint32_t read32(const volatile void* address) override;
    uint64_t read64(const volatile void* address) override;
    void write8(volatile void* address, uint8_t value) override;
    void write16(volatile void* address, uint16_t value) override;
    void write32(volatile void* address, uint32_t value) override;
    void write64(volatile void* address, uint64_t value) override;

    // The board's GPIO chips and netlink sockets.
    SimGpio& gpio() { return m_Gpio; }
    SimNetlink& netlink() { return m_Netlink; }
    // The file system, with the state of the USB stick's medium.
    SimFileSystem& fileSystem() { return m_FileSystem; }
    // The kind of the USB stick plugged in next (UsbStick.h): writable and
    // of its folder's size unless a scenario says otherwise.
    MediumKind& stickKind() { return m_StickKind; }

    // The open file behind a descriptor of this board, or nullptr. The
    // record stays valid while the caller holds it, closed or not.
    std::shared_ptr<SimOpenFile> openFile(int fd);
    size_t openFileCount() const;

private:
    struct Mapping {
        uintptr_t start = 0;
        size_t length = 0;
        SimDevice* device = nullptr;
        uint64_t deviceOffset = 0;
    };

    // Deletes an open file's record when its last holder lets go.
    struct ReleaseFile {
        void operator()(SimOpenFile* file) const;
    };
    // The open file of fd (null for a descriptor of no simulated file);
    // false with EBADF for a closed file whose release waits for a call.
    bool lookUp(int fd, std::shared_ptr<SimOpenFile>& file);
    // The armed fault of op on the open file's device, served; true when
    // the call is to fail (errno set).
    static bool failsNow(SimOpenFile& file, SimOp op, size_t* count = nullptr);

    uint64_t readAccess(const volatile void* address, unsigned width);
    void writeAccess(volatile void* address, unsigned width, uint64_t value);
    // The device whose mapping holds [address, address + width), with the
    // offset into its memory; nullptr for an address of no mapping.
    SimDevice* findMapping(const volatile void* address, unsigned width, uint64_t& offset);
    // The search behind a miss of the thread's last hit, under m_Mutex.
    SimDevice* findMappingLocked(uintptr_t address, unsigned width, uint64_t& offset);

    PosixDeviceIo m_Posix;
    SimGpio m_Gpio;
    SimNetlink m_Netlink;
    SimFileSystem m_FileSystem;
    MediumKind m_StickKind;
    mutable std::mutex m_Mutex; // guards m_Devices, m_Files, m_Closing and m_Mappings
    std::map<std::string, std::shared_ptr<SimDevice>> m_Devices;
    std::map<int, std::shared_ptr<SimOpenFile>> m_Files;
    std::set<int> m_Closing; // closed, released when the last call returns
    std::vector<Mapping> m_Mappings;

    bool m_Installed = false;
    std::optional<std::string> m_SavedPreload; // LD_PRELOAD before install()
};

// The lid over the Pro's display: line 85 of gpiochip1, 1 while closed.
// The board keeps its state below the root ("closed" or "open"), so that
// the lid stays as it was across the application's restarts, as the
// unit's does; the desktop board starts with it as kept (open without the
// file).
constexpr const char* c_SimLidStateFile = "/run/quellmar-sim/lid";
// Closes (true) or opens the lid: the line's level, an edge for the lid
// monitor, and the state kept. False when the board has no gpiochip1.
bool closeLid(SimBoard& board, bool closed);
// The state kept in c_SimLidStateFile (false, open, without the file).
bool lidKeptClosed();

// The board of the desktop run, with every model the application needs;
// created on first use.
SimBoard& defaultBoard();
class ImageChain;
// The image chain of the desktop board (ImageChain.h); not running until
// started.
ImageChain* defaultImageChain();
// Registers defaultBoard() with the device seam; it is used only when
// QUELLMAR_BOARD=sim. With QUELLMAR_BOARD=sim and no root (QUELLMAR_ROOT
// unset or "/") it prints why on standard error and returns false: the
// program must not start, since the board would write to the real /dev,
// /run and /tmp.
bool registerDefaultBoard();
// With QUELLMAR_BOARD=sim and a root: builds defaultBoard() on a thread of
// its own, so that the simulated hardware, like the real one, is there by
// the time the application first opens a device (the device seam's first
// use waits for it). The board's files are made below the root even when
// the program then ends early (its help, its version): such an end waits
// for the board through awaitDefaultBoardAhead().
void buildDefaultBoardAhead();
// Until the board begun by buildDefaultBoardAhead() is built; at once when
// none is being built.
void awaitDefaultBoardAhead();

} // namespace quellmar::sim
