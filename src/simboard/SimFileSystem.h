// The file-system seam of the simulated board: the system's calls, except
// below the mount point of a stick that was pulled. From the pull on,
// every call on a path below that mount point, and on a descriptor opened
// there before, fails with EIO (the medium stopped answering), and once
// the kernel has removed the device (its remove uevent) with ENODEV; a
// close still lets the descriptor go. A stick plugged in at the same
// mount point is a new medium: its paths work again, while descriptors
// of the old one keep failing, as on the device.
//
// A medium can also be mounted read-only (every call that would change it
// fails with EROFS, as on a stick the kernel mounted "ro") or be full past
// a size (a write that finds the files below its mount point holding the
// size fails with ENOSPC, one that finds less room is cut short to it, as
// a full FAT file system answers).
//
// The programs the application starts (7z, sync, du) fail the same way:
// the pulled, read-only and sized media are listed in a file (publishTo)
// that the preloaded library of the simulated board (PulledStickShim.cpp)
// reads on each of their calls.
#pragma once

#include "platform/FileSystem.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace quellmar::sim {

// Where the board lists the pulled media (below the root), and the
// variable that names the list to the programs it starts.
constexpr const char* c_PulledMediaFile = "/run/quellmar-sim/pulled-media";
constexpr const char* c_PulledMediaVariable = "QUELLMAR_SIM_PULLED_MEDIA";

// What a medium is when it is mounted: writable (or read-only), and as
// big as the disk its folder is on (or sizeBytes, counted over the sizes
// of the files below its mount point).
struct MediumKind {
    bool readOnly = false;
    uint64_t sizeBytes = 0; // 0: no size of its own
};

class SimFileSystem : public FileSystem {
public:
    // A medium mounted at mountPoint (a real path), working.
    void mount(const std::string& mountPoint, MediumKind kind = {});
    // Every medium mounted now stops answering: EIO.
    void pull();
    // Every pulled medium's device is gone: ENODEV.
    void remove();
    // From now on the pulled media are listed in file, "<errno> <mount
    // point>" a line, for the other processes, and the working media of
    // a kind of their own as "ro <mount point>" and "size <bytes> <mount
    // point>"; no file while there is none. An empty path stops the
    // listing.
    void publishTo(const std::string& file);
    // A writer's step on a medium: a file made, or one renamed there.
    enum class Step { MakeTemporary, Rename };
    // Once count steps of that kind have succeeded on a working medium,
    // action runs once, on the thread of the last one, after it: the stick
    // pulled (or failing) at that point of a writer's work.
    void after(Step step, int count, std::function<void()> action);

    int open(const char* path, int flags, mode_t mode) override;
    int makeTemporary(char* pattern, int flags) override;
    int close(int fd) override;
    ssize_t write(int fd, const void* bytes, size_t count) override;
    ssize_t sendfile(int out, int in, off_t* offset, size_t count) override;
    int fsync(int fd) override;
    int syncfs(int fd) override;
    int rename(const char* from, const char* to) override;
    int mkdir(const char* path, mode_t mode) override;
    int unlink(const char* path) override;

private:
    struct Medium {
        std::string mountPoint;
        int error = 0; // 0 while it answers, else EIO or ENODEV
        MediumKind kind;
    };
    // EROFS for a call that changes a read-only medium holding path, else
    // the pulled medium's errno, else 0.
    int changeError(const char* path) const;
    // The bytes a write of count on fd may put there: count, less on a
    // sized medium with less room; -1 with ENOSPC or the medium's errno.
    ssize_t room(int fd, size_t count) const;
    // The medium whose mount point holds path (the newest one), or null.
    std::shared_ptr<Medium> mediumOf(const char* path) const;
    // The errno a call on path or fd fails with, 0 when it may run.
    int pathError(const char* path) const;
    int fdError(int fd) const;
    // Remembers the medium a new descriptor (>= 0) was opened on.
    int opened(int fd, const char* path);
    // Counts a succeeded step on path; runs the action once it is due.
    void stepped(Step step, const char* path);
    // Writes the list of pulled media (m_Mutex held).
    void publishLocked() const;

    PosixFileSystem m_System;
    mutable std::mutex m_Mutex; // guards m_Media and m_Descriptors
    std::map<std::string, std::shared_ptr<Medium>> m_Media; // by mount point
    std::map<int, std::shared_ptr<Medium>> m_Descriptors;
    struct Trigger {
        Step step = Step::Rename;
        int left = 0;
        std::function<void()> action;
    };
    Trigger m_Trigger; // guarded by m_Mutex
    std::string m_ListFile; // guarded by m_Mutex; empty: not published
};

} // namespace quellmar::sim
