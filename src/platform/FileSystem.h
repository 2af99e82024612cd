// The file-system calls of writes that must reach a removable medium (the
// USB stick): create, write, sync, rename and make folders. The production
// form is the system's own calls; the simulated board's form (simboard/
// SimFileSystem.h) fails every call below a stick's mount point once the
// stick is pulled, as the kernel does for a medium that is gone, so the
// writer's error paths run as on the device. Paths are the real paths
// (already below the root); results and errno as POSIX. Plain C++ without
// Qt.
#pragma once

#include <sys/types.h>

namespace quellmar {

class FileSystem {
public:
    virtual ~FileSystem() = default;
    virtual int open(const char* path, int flags, mode_t mode) = 0;
    // mkostemp(3): pattern ends in "XXXXXX", replaced by the name made.
    virtual int makeTemporary(char* pattern, int flags) = 0;
    virtual int close(int fd) = 0;
    virtual ssize_t write(int fd, const void* bytes, size_t count) = 0;
    virtual ssize_t sendfile(int out, int in, off_t* offset, size_t count) = 0;
    virtual int fsync(int fd) = 0;
    virtual int syncfs(int fd) = 0;
    virtual int rename(const char* from, const char* to) = 0;
    virtual int mkdir(const char* path, mode_t mode) = 0;
    virtual int unlink(const char* path) = 0;
};

class PosixFileSystem : public FileSystem {
public:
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
};

// The process-wide form: the one installed with setFileSystem, else the
// simulated board's when QUELLMAR_BOARD=sim and it was registered, else
// the system's.
FileSystem& fileSystem();
void setFileSystem(FileSystem* fileSystem); // not owned; nullptr: default

using FileSystemFactory = FileSystem* (*)();
void registerSimFileSystemFactory(FileSystemFactory factory);

} // namespace quellmar
