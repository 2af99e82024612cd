#include "utilities/FileSync.h"

#include "platform/FileSystem.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace quellmar {

int syncPath(const QString& path, SyncScope scope)
{
    // Through the file-system seam: a medium that stopped answering fails
    // the sync as its writes, on the device and on the simulated board.
    FileSystem& system = fileSystem();
    const int fd = system.open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    const bool synced = (scope == SyncScope::FileSystem ? system.syncfs(fd) : system.fsync(fd)) == 0;
    const int error = synced ? 0 : errno;
    system.close(fd);
    return error;
}

QString syncErrorText(int error)
{
    return error == 0 ? QString() : QString::fromLocal8Bit(std::strerror(error));
}

} // namespace quellmar
