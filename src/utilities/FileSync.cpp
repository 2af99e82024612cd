#include "utilities/FileSync.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace quellmar {

int syncPath(const QString& path, SyncScope scope)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const bool synced = (scope == SyncScope::FileSystem ? ::syncfs(fd) : ::fsync(fd)) == 0;
    const int error = synced ? 0 : errno;
    ::close(fd);
    return error;
}

QString syncErrorText(int error)
{
    return error == 0 ? QString() : QString::fromLocal8Bit(std::strerror(error));
}

} // namespace quellmar
