/*
 * Passes file calls on to the system, but fails or shortens them by the state of the medium they
 * touch. Path calls find the medium by mount point; descriptor calls use the one recorded at the
 * open, which outlives a new mount at the same place. The check comes before the real call, so a
 * refused call changes nothing on disk, except that close still closes. Mounting, pulling and
 * removing rewrite the published list, and succeeded steps can fire one armed action.
 */
#include "simboard/SimFileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace quellmar::sim {

namespace {

// Works on the text only, without resolving links: /media/./usb/ becomes /media/usb. Mount points
// and looked-up paths both pass through here, so they compare as plain strings.
std::string normal(const std::string& path)
{
    std::string cleaned = std::filesystem::path(path).lexically_normal().string();
    while (cleaned.size() > 1 && cleaned.back() == '/')
        cleaned.pop_back();
    return cleaned;
}

int failed(int error)
{
    errno = error;
    return -1;
}

// The bytes the files below folder hold (links not followed).
uint64_t bytesBelow(const std::string& folder)
{
    uint64_t total = 0;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code own;
        if (it->is_regular_file(own) && !it->is_symlink(own))
            total += it->file_size(own);
    }
    return total;
}

bool writes(int flags)
{
    // O_RDONLY with O_CREAT or O_TRUNC counts too, since it can still change the medium.
    return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC));
}

} // namespace

void SimFileSystem::mount(const std::string& mountPoint, MediumKind kind)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto medium = std::make_shared<Medium>();
    medium->mountPoint = normal(mountPoint);
    medium->kind = kind;
    // Replaces the map entry, not the old Medium, which its descriptors still share: after a pull
    // they keep its errno while paths see the new one.
    m_Media[medium->mountPoint] = medium;
    publishLocked();
}

void SimFileSystem::pull()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (auto& entry : m_Media) {
        // A medium already removed keeps ENODEV instead of going back to EIO.
        if (entry.second->error == 0)
            entry.second->error = EIO;
    }
    publishLocked();
}

void SimFileSystem::remove()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (auto& entry : m_Media) {
        if (entry.second->error != 0)
            entry.second->error = ENODEV;
    }
    publishLocked();
}

void SimFileSystem::publishTo(const std::string& file)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Without this, a stale list would stay under the former name when the name changes or the
    // listing stops.
    if (!m_ListFile.empty() && m_ListFile != file)
        ::unlink(m_ListFile.c_str());
    m_ListFile = file;
    publishLocked();
}

void SimFileSystem::publishLocked() const
{
    if (m_ListFile.empty())
        return;
    std::string text;
    for (const auto& entry : m_Media) {
        const Medium& medium = *entry.second;
        // The first match decides: a pulled read-only medium is listed by its errno, a read-only
        // sized one as ro. A plain working medium gets no line.
        if (medium.error != 0)
            text += std::to_string(medium.error) + " " + entry.first + "\n";
        else if (medium.kind.readOnly)
            text += "ro " + entry.first + "\n";
        else if (medium.kind.sizeBytes > 0)
            text += "size " + std::to_string(medium.kind.sizeBytes) + " " + entry.first + "\n";
    }
    if (text.empty()) {
        ::unlink(m_ListFile.c_str());
        return;
    }
    // Whole or not at all for a reader in another process: written beside
    // it, then renamed over it.
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(m_ListFile).parent_path(), error);
    const std::string next = m_ListFile + ".new";
    {
        std::ofstream out(next, std::ios::trunc);
        out << text;
        // On failure the rename is skipped, so readers keep the previous list.
        if (!out.flush()) {
            std::fprintf(stderr, "Simulated board: could not list the pulled media in %s\n", next.c_str());
            return;
        }
    }
    std::rename(next.c_str(), m_ListFile.c_str());
}

void SimFileSystem::after(Step step, int count, std::function<void()> action)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Trigger = Trigger{step, count, std::move(action)};
}

void SimFileSystem::stepped(Step step, const char* path)
{
    std::function<void()> action;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto medium = mediumOf(path);
        // The count drops only when the other tests pass, so steps elsewhere or on a failed medium
        // do not use it up. With count 2, the first step leaves 1 and returns, the second reaches
        // 0 and fires.
        if (!m_Trigger.action || m_Trigger.step != step || !medium || medium->error != 0 || --m_Trigger.left > 0)
            return;
        action = std::move(m_Trigger.action);
        m_Trigger = Trigger{};
    }
    // Runs with m_Mutex released, because an action such as pull() locks it and would deadlock.
    // The trigger is already cleared, so the action may arm another.
    action();
}

std::shared_ptr<SimFileSystem::Medium> SimFileSystem::mediumOf(const char* path) const
{
    // Needs m_Mutex held. The prefix must end at a slash, so /media/usb holds /media/usb/a but not
    // /media/usb2/a.
    const std::string cleaned = normal(path);
    for (const auto& entry : m_Media) {
        const std::string& point = entry.first;
        if (cleaned == point ||
            (cleaned.size() > point.size() && cleaned.compare(0, point.size(), point) == 0 &&
             cleaned[point.size()] == '/'))
            return entry.second;
    }
    return nullptr;
}

int SimFileSystem::pathError(const char* path) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto medium = mediumOf(path);
    return medium ? medium->error : 0;
}

int SimFileSystem::changeError(const char* path) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto medium = mediumOf(path);
    if (!medium)
        return 0;
    return medium->error ? medium->error : medium->kind.readOnly ? EROFS : 0;
}

ssize_t SimFileSystem::room(int fd, size_t count) const
{
    std::shared_ptr<Medium> medium;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto it = m_Descriptors.find(fd);
        if (it == m_Descriptors.end())
            return ssize_t(count);
        medium = it->second;
        if (medium->error)
            return failed(medium->error);
    }
    // Read without the lock, so a long walk over the folder does not block other calls; kind is
    // not changed after mount, and the shared pointer keeps the medium alive.
    if (medium->kind.sizeBytes == 0)
        return ssize_t(count);
    const uint64_t used = bytesBelow(medium->mountPoint);
    if (used >= medium->kind.sizeBytes)
        return failed(ENOSPC);
    // With a size of 1000 and files holding 900 bytes, a write of 300 is cut to 100.
    return ssize_t(std::min<uint64_t>(count, medium->kind.sizeBytes - used));
}

int SimFileSystem::fdError(int fd) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto it = m_Descriptors.find(fd);
    return it == m_Descriptors.end() ? 0 : it->second->error;
}

int SimFileSystem::opened(int fd, const char* path)
{
    if (fd < 0)
        return fd;
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (auto medium = mediumOf(path))
        m_Descriptors[fd] = medium;
    return fd;
}

int SimFileSystem::open(const char* path, int flags, mode_t mode)
{
    // A read-only medium refuses only opens that could change it; a plain read fails once the
    // medium is pulled.
    if (const int error = writes(flags) ? changeError(path) : pathError(path))
        return failed(error);
    return opened(m_System.open(path, flags, mode), path);
}

int SimFileSystem::makeTemporary(char* pattern, int flags)
{
    if (const int error = changeError(pattern))
        return failed(error);
    const int fd = opened(m_System.makeTemporary(pattern, flags), pattern);
    // Counted after opened() has recorded the descriptor, so if the action pulls the medium, calls
    // on the returned descriptor fail too.
    if (fd >= 0)
        stepped(Step::MakeTemporary, pattern);
    return fd;
}

int SimFileSystem::close(int fd)
{
    int error = 0;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (const auto it = m_Descriptors.find(fd); it != m_Descriptors.end()) {
            error = it->second->error;
            // Erased before the system closes fd: afterwards another thread could get the same
            // number, and its new entry would be lost.
            m_Descriptors.erase(it);
        }
    }
    const int result = m_System.close(fd);
    return error ? failed(error) : result;
}

ssize_t SimFileSystem::write(int fd, const void* bytes, size_t count)
{
    const ssize_t allowed = room(fd, count);
    if (allowed < 0)
        return allowed;
    return m_System.write(fd, bytes, size_t(allowed));
}

ssize_t SimFileSystem::sendfile(int out, int in, off_t* offset, size_t count)
{
    // The source only has to answer, so copying from a read-only medium works; the target must
    // also have room.
    if (const int error = fdError(in))
        return failed(error);
    const ssize_t allowed = room(out, count);
    if (allowed < 0)
        return allowed;
    return m_System.sendfile(out, in, offset, size_t(allowed));
}

int SimFileSystem::fsync(int fd)
{
    if (const int error = fdError(fd))
        return failed(error);
    return m_System.fsync(fd);
}

int SimFileSystem::syncfs(int fd)
{
    if (const int error = fdError(fd))
        return failed(error);
    return m_System.syncfs(fd);
}

int SimFileSystem::rename(const char* from, const char* to)
{
    if (const int error = changeError(from) ? changeError(from) : changeError(to))
        return failed(error);
    const int result = m_System.rename(from, to);
    if (result == 0)
        stepped(Step::Rename, to);
    return result;
}

int SimFileSystem::mkdir(const char* path, mode_t mode)
{
    if (const int error = changeError(path))
        return failed(error);
    return m_System.mkdir(path, mode);
}

int SimFileSystem::unlink(const char* path)
{
    // No room is asked for, so files on a full medium can still be deleted to free space.
    if (const int error = changeError(path))
        return failed(error);
    return m_System.unlink(path);
}

} // namespace quellmar::sim
