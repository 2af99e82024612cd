// Preloaded into the programs the application starts on the simulated
// board (7z, sync, du, cp, the backup script): a pulled stick fails their
// calls as the device's vanished block device does, a read-only one their
// changes (EROFS) and a full one their writes (ENOSPC). The board lists the
// pulled media in the file QUELLMAR_SIM_PULLED_MEDIA names, one line each,
// "<errno> <mount point>" (EIO while the medium stops answering, ENODEV once
// the kernel removed it); every call on a path below a listed mount point,
// or on a descriptor open there, fails with that errno. close still lets a
// descriptor go. "ro <mount point>" fails every call that would change the
// medium there with EROFS, and "size <bytes> <mount point>" a write that
// finds the files below it holding that many bytes with ENOSPC (one that
// finds less room is cut short to it). Without the file (no stick pulled) every call is the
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
#include <dirent.h>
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

// What the list says of the medium that holds path: a pulled one's errno,
// or a working one read-only or of a size (its mount point kept).
struct Medium {
    int error = 0;
    bool readOnly = false;
    unsigned long long size = 0;
    char point[PATH_MAX] = {};
};

// The listed medium that holds path; false when none does. The lines are
// "<errno> <mount point>", "ro <mount point>" and "size <bytes> <mount
// point>".
bool mediumOf(const char* path, Medium& medium)
{
    const char* list = std::getenv(c_Variable);
    if (!path || !list || !*list)
        return false;
    FILE* file = std::fopen(list, "re");
    if (!file)
        return false;
    bool found = false;
    char line[PATH_MAX + 64];
    while (!found && std::fgets(line, sizeof line, file)) {
        Medium listed;
        char* point = nullptr;
        if (std::strncmp(line, "ro ", 3) == 0) {
            listed.readOnly = true;
            point = line + 3;
        } else if (std::strncmp(line, "size ", 5) == 0) {
            char* end = nullptr;
            listed.size = std::strtoull(line + 5, &end, 10);
            if (end == line + 5 || *end != ' ' || listed.size == 0)
                continue;
            point = end + 1;
        } else {
            char* end = nullptr;
            const long error = std::strtol(line, &end, 10);
            if (end == line || *end != ' ' || error <= 0)
                continue;
            listed.error = int(error);
            point = end + 1;
        }
        size_t length = std::strlen(point);
        while (length > 1 && (point[length - 1] == '\n' || point[length - 1] == '/'))
            point[--length] = '\0';
        if (length > 0 && length < sizeof listed.point && below(path, point, length)) {
            std::memcpy(listed.point, point, length + 1);
            medium = listed;
            found = true;
        }
    }
    std::fclose(file);
    return found;
}

// The errno of the pulled medium that holds path, 0 when none does.
int errorOfPath(const char* path)
{
    Medium medium;
    return mediumOf(path, medium) ? medium.error : 0;
}

// The errno of a call that changes what path names: a pulled medium's, or
// EROFS on a read-only one; 0 when it may run.
int changeErrorOfPath(const char* path)
{
    Medium medium;
    if (!mediumOf(path, medium))
        return 0;
    return medium.error ? medium.error : medium.readOnly ? EROFS : 0;
}

// The bytes the files below folder hold (links not followed), through
// calls this library does not stand in for.
unsigned long long bytesBelow(const char* folder, int depth = 0)
{
    DIR* dir = ::opendir(folder);
    if (!dir)
        return 0;
    unsigned long long total = 0;
    while (dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        char path[PATH_MAX];
        if (std::snprintf(path, sizeof path, "%s/%s", folder, entry->d_name) >= int(sizeof path))
            continue;
        struct stat info { };
        if (::lstat(path, &info) != 0)
            continue;
        if (S_ISREG(info.st_mode))
            total += (unsigned long long)info.st_size;
        else if (S_ISDIR(info.st_mode) && depth < 32)
            total += bytesBelow(path, depth + 1);
    }
    ::closedir(dir);
    return total;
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

// The errno of a call that changes what path names (made, renamed,
// removed, opened for writing), 0 when it may run.
int changeErrorAt(int dirfd, const char* path)
{
    if (!anyPulled())
        return 0;
    char buffer[2 * PATH_MAX];
    return changeErrorOfPath(absolute(dirfd, path, buffer, sizeof buffer));
}

bool writes(int flags)
{
    return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC));
}

int openError(int dirfd, const char* path, int flags)
{
    return writes(flags) ? changeErrorAt(dirfd, path) : errorAt(dirfd, path);
}

// The listed medium fd is open on; false when none is.
bool mediumOfFd(int fd, Medium& medium)
{
    if (fd < 0 || !anyPulled())
        return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0 || target[0] != '/')
        return false; // a pipe, a socket
    target[n] = '\0';
    // A file removed meanwhile reads " (deleted)" behind its path.
    if (char* deleted = std::strstr(target, " (deleted)"))
        *deleted = '\0';
    return mediumOf(target, medium);
}

int errorOfFd(int fd)
{
    Medium medium;
    return mediumOfFd(fd, medium) ? medium.error : 0;
}

// The bytes a write of count on fd may put there: count, less on a sized
// medium with less room; -1 with ENOSPC or a pulled medium's errno.
ssize_t roomOfFd(int fd, size_t count)
{
    Medium medium;
    if (!mediumOfFd(fd, medium))
        return ssize_t(count);
    if (medium.error) {
        errno = medium.error;
        return -1;
    }
    if (medium.size == 0)
        return ssize_t(count);
    const unsigned long long used = bytesBelow(medium.point);
    if (used >= medium.size) {
        errno = ENOSPC;
        return -1;
    }
    return ssize_t(count < medium.size - used ? count : medium.size - used);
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
    if (const int error = openError(AT_FDCWD, path, flags))
        return failed<int>(error);
    return next<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    if (const int error = openError(AT_FDCWD, path, flags))
        return failed<int>(error);
    return next<int (*)(const char*, int, ...)>("open64")(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    if (const int error = openError(dirfd, path, flags))
        return failed<int>(error);
    return next<int (*)(int, const char*, int, ...)>("openat")(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    if (const int error = openError(dirfd, path, flags))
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
    const ssize_t allowed = roomOfFd(fd, count);
    if (allowed < 0)
        return allowed;
    return next<ssize_t (*)(int, const void*, size_t)>("write")(fd, bytes, size_t(allowed));
}

ssize_t pread64(int fd, void* bytes, size_t count, off64_t offset)
{
    if (const int error = errorOfFd(fd))
        return failed<ssize_t>(error);
    return next<ssize_t (*)(int, void*, size_t, off64_t)>("pread64")(fd, bytes, count, offset);
}

ssize_t pwrite64(int fd, const void* bytes, size_t count, off64_t offset)
{
    const ssize_t allowed = roomOfFd(fd, count);
    if (allowed < 0)
        return allowed;
    return next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64")(fd, bytes, size_t(allowed), offset);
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
    size_t total = 0;
    for (int i = 0; i < count; ++i)
        total += vector[i].iov_len;
    const ssize_t allowed = roomOfFd(fd, total);
    if (allowed < 0)
        return allowed;
    if (size_t(allowed) < total) {
        // Cut short to the room left: the first buffers' bytes, as a full
        // file system writes what fits.
        size_t left = size_t(allowed);
        int used = 0;
        struct iovec cut[64];
        while (used < count && used < 64 && left > 0) {
            cut[used] = vector[used];
            if (cut[used].iov_len > left)
                cut[used].iov_len = left;
            left -= cut[used].iov_len;
            ++used;
        }
        return next<ssize_t (*)(int, const struct iovec*, int)>("writev")(fd, cut, used);
    }
    return next<ssize_t (*)(int, const struct iovec*, int)>("writev")(fd, vector, count);
}

// The kernel's copies between files land on the medium unseen: for a file
// on a listed medium they are not offered, and the caller copies by its
// writes (cp does, on ENOSYS).
ssize_t copy_file_range(int in, loff_t* inOffset, int out, loff_t* outOffset, size_t count, unsigned flags)
{
    Medium medium;
    if (mediumOfFd(out, medium) || mediumOfFd(in, medium))
        return failed<ssize_t>(medium.error ? medium.error : ENOSYS);
    return next<ssize_t (*)(int, loff_t*, int, loff_t*, size_t, unsigned)>("copy_file_range")(in, inOffset, out,
                                                                                              outOffset, count, flags);
}

int ftruncate64(int fd, off64_t length)
{
    Medium medium;
    if (mediumOfFd(fd, medium) && medium.error)
        return failed<int>(medium.error);
    // Grown past the room a sized medium has left: no space.
    if (medium.size > 0) {
        struct stat info { };
        if (::fstat(fd, &info) == 0 && length > info.st_size &&
            bytesBelow(medium.point) + (unsigned long long)(length - info.st_size) > medium.size)
            return failed<int>(ENOSPC);
    }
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
    if (const int error = changeErrorAt(AT_FDCWD, from) ? changeErrorAt(AT_FDCWD, from) : changeErrorAt(AT_FDCWD, to))
        return failed<int>(error);
    return next<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    if (const int error = changeErrorAt(fromDir, from) ? changeErrorAt(fromDir, from) : changeErrorAt(toDir, to))
        return failed<int>(error);
    return next<int (*)(int, const char*, int, const char*)>("renameat")(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags)
{
    if (const int error = changeErrorAt(fromDir, from) ? changeErrorAt(fromDir, from) : changeErrorAt(toDir, to))
        return failed<int>(error);
    return next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(fromDir, from, toDir, to, flags);
}

int unlink(const char* path)
{
    if (const int error = changeErrorAt(AT_FDCWD, path))
        return failed<int>(error);
    return next<int (*)(const char*)>("unlink")(path);
}

int unlinkat(int dirfd, const char* path, int flags)
{
    if (const int error = changeErrorAt(dirfd, path))
        return failed<int>(error);
    return next<int (*)(int, const char*, int)>("unlinkat")(dirfd, path, flags);
}

int mkdir(const char* path, mode_t mode)
{
    if (const int error = changeErrorAt(AT_FDCWD, path))
        return failed<int>(error);
    return next<int (*)(const char*, mode_t)>("mkdir")(path, mode);
}

int mkdirat(int dirfd, const char* path, mode_t mode)
{
    if (const int error = changeErrorAt(dirfd, path))
        return failed<int>(error);
    return next<int (*)(int, const char*, mode_t)>("mkdirat")(dirfd, path, mode);
}

} // extern "C"
