/*
 * Forwards each file-system call unchanged to the system and picks the process-wide object that
 * callers get. Errors and short writes come back as they are, so the caller has to check each
 * result.
 */
#include "platform/FileSystem.h"

#include "platform/DeviceIo.h"

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quellmar {

int PosixFileSystem::open(const char* path, int flags, mode_t mode)
{
    return ::open(path, flags, mode);
}

int PosixFileSystem::makeTemporary(char* pattern, int flags)
{
    // The chosen name is written into pattern, so it must be a writable buffer and not a string
    // literal.
    return ::mkostemp(pattern, flags);
}

int PosixFileSystem::close(int fd)
{
    return ::close(fd);
}

ssize_t PosixFileSystem::write(int fd, const void* bytes, size_t count)
{
    return ::write(fd, bytes, count);
}

ssize_t PosixFileSystem::sendfile(int out, int in, off_t* offset, size_t count)
{
    return ::sendfile(out, in, offset, count);
}

int PosixFileSystem::fsync(int fd)
{
    return ::fsync(fd);
}

int PosixFileSystem::syncfs(int fd)
{
    return ::syncfs(fd);
}

int PosixFileSystem::rename(const char* from, const char* to)
{
    return ::rename(from, to);
}

int PosixFileSystem::mkdir(const char* path, mode_t mode)
{
    return ::mkdir(path, mode);
}

int PosixFileSystem::unlink(const char* path)
{
    return ::unlink(path);
}

namespace {

std::atomic<FileSystem*> g_InstalledFileSystem{nullptr};
std::atomic<FileSystemFactory> g_SimFileSystem{nullptr};

} // namespace

FileSystem& fileSystem()
{
    if (FileSystem* installed = g_InstalledFileSystem.load())
        return *installed;
    if (simBoardRequested()) {
        // The factory runs again on each call that gets here and its result is not kept, so the
        // object it returns must outlive the use of the reference handed out.
        if (FileSystemFactory factory = g_SimFileSystem.load())
            return *factory();
    }
    static PosixFileSystem system;
    return system;
}

void setFileSystem(FileSystem* fileSystem)
{
    g_InstalledFileSystem.store(fileSystem);
}

void registerSimFileSystemFactory(FileSystemFactory factory)
{
    g_SimFileSystem.store(factory);
}

} // namespace quellmar
