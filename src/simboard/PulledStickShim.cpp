// Preloaded into the programs the application starts on the simulated
// board (7z, sync, du, cp, the backup script): a pulled stick fails their
// calls as the device's vanished block device does. The board lists the
// pulled media in the file QUELLMAR_SIM_PULLED_MEDIA names, one line each,
// "<errno> <mount point>" (EIO while the medium stops answering, ENODEV once
// the kernel removed it); every call on a path below a listed mount point,
// or on a descriptor open there, fails with that errno. close still lets a
// descriptor go. Without the file (no stick pulled) every call is the
// system's, after one stat of the file.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

constexpr const char* c_Variable = "QUELLMAR_SIM_PULLED_MEDIA";

template <typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Whether path (absolute, clean enough: the callers' own paths) lies at or
// below point.
bool below(const char* path, const char* point, size_t length)
{
    return std::strncmp(path, point, length) == 0 && (path[length] == '\0' || path[length] == '/');
}

// The errno of the pulled medium that holds path, 0 when none does.
int errorOfPath(const char* path)
{
    const char* list = std::getenv(c_Variable);
    if (!path || !list || !*list)
        return 0;
    FILE* file = std::fopen(list, "re");
    if (!file)
        return 0;
    int found = 0;
    char line[PATH_MAX + 32];
    while (!found && std::fgets(line, sizeof line, file)) {
        char* end = nullptr;
        const long error = std::strtol(line, &end, 10);
        if (end == line || *end != ' ' || error <= 0)
            continue;
        char* point = end + 1;
        size_t length = std::strlen(point);
        while (length > 1 && (point[length - 1] == '\n' || point[length - 1] == '/'))
            point[--length] = '\0';
        if (length > 0 && below(path, point, length))
            found = int(error);
    }
    std::fclose(file);
    return found;
}

// A relative path made absolute against dirfd (AT_FDCWD: the working
// folder); a path of its own when it cannot be.
const char* absolute(int dirfd, const char* path, char* buffer, size_t size)
{
    if (!path || path[0] == '/')
        return path;
    char base[PATH_MAX];
    if (dirfd == AT_FDCWD) {
        if (!::getcwd(base, sizeof base))
            return path;
    } else {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
        const ssize_t n = ::readlink(link, base, sizeof base - 1);
        if (n <= 0)
            return path;
        base[n] = '\0';
    }
    std::snprintf(buffer, size, "%s/%s", base, path);
    return buffer;
}

// Whether any medium is pulled: the list exists. Checked before a path is
// resolved, so that a call costs one stat while the stick answers.
bool anyPulled()
{
    const char* list = std::getenv(c_Variable);
    struct stat listed { };
    return list && *list && ::stat(list, &listed) == 0;
}

int errorAt(int dirfd, const char* path)
{
    if (!anyPulled())
        return 0;
    char buffer[2 * PATH_MAX];
    return errorOfPath(absolute(dirfd, path, buffer, sizeof buffer));
}

int errorOfFd(int fd)
{
    if (fd < 0 || !anyPulled())
        return 0;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0 || target[0] != '/')
        return 0; // a pipe, a socket
    target[n] = '\0';
    // A file removed meanwhile reads " (deleted)" behind its path.
    if (char* deleted = std::strstr(target, " (deleted)"))
        *deleted = '\0';
    return errorOfPath(target);
}

template <typename Result>
Result failed(int error)
{
    errno = error;
    return Result(-1);
}

mode_t modeOf(int flags, va_list arguments)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(arguments, int)) : 0;
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    if (const int error = errorAt(AT_FDCWD, path))
        return failed<int>(error);
    return next<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    if (const int error = errorAt(AT_FDCWD, path))
        return failed<int>(error);
    return next<int (*)(const char*, int, ...)>("open64")(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    if (const int error = errorAt(dirfd, path))
        return failed<int>(error);
    return next<int (*)(int, const char*, int, ...)>("openat")(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    if (const int error = errorAt(dirfd, path))
        return failed<int>(error);
    return next<int (*)(int, const char*, int, ...)>("openat64")(dirfd, path, flags, mode);
}

int creat(const char* path, mode_t mode)
{
    return open(path, O_CREAT | O_WRONLY | O_TRUNC, mode);
}

int creat64(const char* path, mode_t mode)
{
    return open64(path, O_CREAT | O_WRONLY | O_TRUNC, mode);
}

ssize_t read(int fd, void* bytes, size_t count)
{
    if (const int error = errorOfFd(fd))
        return failed<ssize_t>(error);
    return next<ssize_t (*)(int, void*, size_t)>("read")(fd, bytes, count);
}

ssize_t write(int fd, const void* bytes, size_t count)
{
    if (const int error = errorOfFd(fd))
        return failed<ssize_t>(error);
    return next<ssize_t (*)(int, const void*, size_t)>("write")(fd, bytes, count);
}

ssize_t pread64(int fd, void* bytes, size_t count, off64_t offset)
{
    if (const int error = errorOfFd(fd))
        return failed<ssize_t>(error);
    return next<ssize_t (*)(int, void*, size_t, off64_t)>("pread64")(fd, bytes, count, offset);
}

ssize_t pwrite64(int fd, const void* bytes, size_t count, off64_t offset)
{
    if (const int error = errorOfFd(fd))
        return failed<ssize_t>(error);
    return next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64")(fd, bytes, count, offset);
}

ssize_t pread(int fd, void* bytes, size_t count, off_t offset)
{
    return pread64(fd, bytes, count, offset);
}

ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset)
{
    return pwrite64(fd, bytes, count, offset);
}

ssize_t readv(int fd, const struct iovec* vector, int count)
{
    if (const int error = errorOfFd(fd))
        return failed<ssize_t>(error);
    return next<ssize_t (*)(int, const struct iovec*, int)>("readv")(fd, vector, count);
}

ssize_t writev(int fd, const struct iovec* vector, int count)
{
    if (const int error = errorOfFd(fd))
        return failed<ssize_t>(error);
    return next<ssize_t (*)(int, const struct iovec*, int)>("writev")(fd, vector, count);
}

int ftruncate64(int fd, off64_t length)
{
    if (const int error = errorOfFd(fd))
        return failed<int>(error);
    return next<int (*)(int, off64_t)>("ftruncate64")(fd, length);
}

int ftruncate(int fd, off_t length)
{
    return ftruncate64(fd, length);
}

int fsync(int fd)
{
    if (const int error = errorOfFd(fd))
        return failed<int>(error);
    return next<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd)
{
    if (const int error = errorOfFd(fd))
        return failed<int>(error);
    return next<int (*)(int)>("fdatasync")(fd);
}

int syncfs(int fd)
{
    if (const int error = errorOfFd(fd))
        return failed<int>(error);
    return next<int (*)(int)>("syncfs")(fd);
}

int rename(const char* from, const char* to)
{
    if (const int error = errorAt(AT_FDCWD, from) ? errorAt(AT_FDCWD, from) : errorAt(AT_FDCWD, to))
        return failed<int>(error);
    return next<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    if (const int error = errorAt(fromDir, from) ? errorAt(fromDir, from) : errorAt(toDir, to))
        return failed<int>(error);
    return next<int (*)(int, const char*, int, const char*)>("renameat")(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags)
{
    if (const int error = errorAt(fromDir, from) ? errorAt(fromDir, from) : errorAt(toDir, to))
        return failed<int>(error);
    return next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(fromDir, from, toDir, to, flags);
}

int unlink(const char* path)
{
    if (const int error = errorAt(AT_FDCWD, path))
        return failed<int>(error);
    return next<int (*)(const char*)>("unlink")(path);
}

int unlinkat(int dirfd, const char* path, int flags)
{
    if (const int error = errorAt(dirfd, path))
        return failed<int>(error);
    return next<int (*)(int, const char*, int)>("unlinkat")(dirfd, path, flags);
}

int mkdir(const char* path, mode_t mode)
{
    if (const int error = errorAt(AT_FDCWD, path))
        return failed<int>(error);
    return next<int (*)(const char*, mode_t)>("mkdir")(path, mode);
}

int mkdirat(int dirfd, const char* path, mode_t mode)
{
    if (const int error = errorAt(dirfd, path))
        return failed<int>(error);
    return next<int (*)(int, const char*, mode_t)>("mkdirat")(dirfd, path, mode);
}

} // extern "C"
