#include "utilities/AtomicFile.h"

#include "core/Log.h"
#include "core/RootPath.h"
#include "platform/DevicePaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int c_SuffixLength = 6; // mkostemp's "XXXXXX"

QString cause(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The mode a new file gets from open(2): 0666 less the umask. The umask is
// read from the process's status rather than with umask(2), which would
// change it for every thread for a moment. A root links the status file to
// the host's own, as it does the uptime.
mode_t newFileMode()
{
    static const mode_t mode = []() {
        mode_t mask = 022;
        const QByteArray path = QFile::encodeName(Quellmar::rootPath(QLatin1String(quellmar::c_ProcessStatusFile)));
        if (FILE* status = std::fopen(path.constData(), "re")) {
            char line[128];
            while (std::fgets(line, sizeof line, status)) {
                if (std::strncmp(line, "Umask:", 6) == 0) {
                    mask = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8));
                    break;
                }
            }
            std::fclose(status);
        }
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

bool isTemporaryOf(const char* entry, const QByteArray& name)
{
    if (std::strncmp(entry, name.constData(), size_t(name.size())) != 0)
        return false;
    const char* suffix = entry + name.size();
    if (suffix[0] != '.' || std::strlen(suffix + 1) != size_t(c_SuffixLength))
        return false;
    for (int i = 1; i <= c_SuffixLength; ++i) {
        const char c = suffix[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

} // namespace

AtomicFile::AtomicFile(const QString& path)
    : m_Path(path)
{
}

AtomicFile::~AtomicFile() = default;

ssize_t AtomicFile::writeSome(int fd, const char* data, size_t size)
{
    return ::write(fd, data, size);
}

int AtomicFile::syncFile(int fd)
{
    return ::fsync(fd);
}

int AtomicFile::renameOver(const char* from, const char* to)
{
    return ::rename(from, to);
}

int AtomicFile::syncDirectory(int fd)
{
    return ::fsync(fd);
}

AtomicFile::Result AtomicFile::fail(const QString& text, int error, const QByteArray& temporary, int fd)
{
    m_ErrorText = error ? text + cause(error) : text;
    m_Error = error;
    LOGE << m_ErrorText;
    if (fd >= 0)
        ::close(fd);
    if (!temporary.isEmpty())
        ::unlink(temporary.constData());
    return Result::Failed;
}

AtomicFile::Result AtomicFile::write(const QByteArray& bytes, bool createDirectory)
{
    m_ErrorText.clear();
    m_Error = 0;
    const QString directory = QFileInfo(m_Path).absolutePath();
    if (createDirectory && !QDir(directory).exists() && !QDir().mkpath(directory))
        return fail(QStringLiteral("Failed to create director %1!").arg(directory), 0, QByteArray(), -1);

    const QByteArray target = QFile::encodeName(m_Path);
    QByteArray temporary = target + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(QStringLiteral("Could not open %1! ").arg(m_Path), errno, QByteArray(), -1);

    // The new file keeps the old one's permissions (mkostemp makes 0600).
    struct stat old;
    const mode_t mode = ::stat(target.constData(), &old) == 0 ? (old.st_mode & 07777) : newFileMode();
    if (::fchmod(fd, mode) != 0)
        return fail(QStringLiteral("Could not open %1! ").arg(m_Path), errno, temporary, fd);

    const char* data = bytes.constData();
    size_t left = size_t(bytes.size());
    while (left > 0) {
        const ssize_t written = writeSome(fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) // a write that moves nothing without an error: the disk is full
            return fail(QStringLiteral("Could not write %1: ").arg(m_Path), written < 0 ? errno : ENOSPC, temporary,
                        fd);
        data += written;
        left -= size_t(written);
    }
    // Without the sync the rename may reach the disk before the data, and a
    // power cut leaves an empty file under the old name.
    if (syncFile(fd) != 0)
        return fail(QStringLiteral("Could not sync %1: ").arg(m_Path), errno, temporary, fd);
    if (::close(fd) != 0)
        return fail(QStringLiteral("Could not write %1: ").arg(m_Path), errno, temporary, -1);
    if (renameOver(temporary.constData(), target.constData()) != 0)
        return fail(QStringLiteral("Could not replace %1: ").arg(m_Path), errno, temporary, -1);

    // From here the new content is in place whatever happens.
    const int dir = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int syncError = dir < 0 ? errno : (syncDirectory(dir) == 0 ? 0 : errno);
    if (dir >= 0)
        ::close(dir);
    if (syncError != 0) {
        m_ErrorText = QStringLiteral("Saved %1, but could not sync directory %2: %3; the new content is in place "
                                     "but a power cut may still bring back the old file")
                          .arg(m_Path, directory, cause(syncError));
        m_Error = syncError;
        LOGE << m_ErrorText;
        return Result::NotDurable;
    }
    return Result::Saved;
}

int AtomicFile::removeStrayTemporaries(const QString& path)
{
    const QFileInfo info(path);
    const QByteArray directory = QFile::encodeName(info.absolutePath());
    const QByteArray name = QFile::encodeName(info.fileName());
    DIR* dir = ::opendir(directory.constData());
    if (!dir)
        return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (!isTemporaryOf(entry->d_name, name))
            continue;
        struct stat st;
        // Never follow a link or remove a folder (user folders live here).
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) {
            LOGW << "Removed " << QString::fromLocal8Bit(directory + '/' + entry->d_name)
                 << ", left by a save that did not finish";
            ++removed;
        } else {
            LOGE << "Could not remove " << QString::fromLocal8Bit(directory + '/' + entry->d_name) << ": "
                 << cause(errno);
        }
    }
    ::closedir(dir);
    return removed;
}
