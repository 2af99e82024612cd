// The settings, users and catalogue files as the scanner reads them: the
// input is the file, read by the one reader that takes an object or keeps
// the file aside.
#include "utilities/JsonFile.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int fd = ::memfd_create("fuzz-json", 0);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != ssize_t(size))
        std::abort();
    static const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);
    QJsonObject json;
    QString problem;
    const JsonFile::ObjectRead read = JsonFile::readObjectFile(path, json, &problem);
    if (read == JsonFile::ObjectRead::Read && !problem.isEmpty() && json.isEmpty() && size == 0)
        std::abort();
    if (read != JsonFile::ObjectRead::Read && !json.isEmpty())
        std::abort(); // set only for a read
    return 0;
}
