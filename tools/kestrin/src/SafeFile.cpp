/*
 * Writes the data to a mkstemp temporary and renames it over the target only once writing and
 * closing have succeeded.
 */
#include "SafeFile.h"

#include "platform/Root.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

bool writeFileReplacing(const std::string& devicePath, const std::string& data)
{
    const std::string path = quellmar::rootPath(devicePath);
    std::vector<char> temp(path.begin(), path.end());
    const std::string suffix = ".XXXXXX";
    temp.insert(temp.end(), suffix.begin(), suffix.end());
    temp.push_back('\0');
    // mkstemp creates the file with O_EXCL: it never opens an existing name.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    // mkstemp creates the file with mode 0600; other users must be able to read it.
    bool ok = ::fchmod(fd, 0644) == 0;
    size_t done = 0;
    while (ok && done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n <= 0)
            ok = false;
        else
            done += size_t(n);
    }
    // close() comes first in the expression so that it runs even after a failed write.
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::rename(temp.data(), path.c_str()) == 0;
    if (!ok)
        ::unlink(temp.data());
    return ok;
}
