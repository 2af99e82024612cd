/*
 * Reads or writes a small text file in one open, transfer and close through deviceIo(), and turns
 * a failure into a result naming the call and the path. The errno of a failed transfer is copied
 * before the close, which may change it.
 */
#include "platform/SysfsAttribute.h"

#include "platform/DeviceIo.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace quellmar {
namespace {

constexpr size_t c_AttributePage = 4096;

AttributeResult failure(const char* call, const std::string& path, int error)
{
    AttributeResult result;
    result.error = error;
    result.errorText = std::string(call) + " " + path + ": " + std::strerror(error);
    return result;
}

} // namespace

AttributeResult readAttribute(const std::string& attributePath)
{
    DeviceIo& io = deviceIo();
    const int fd = io.open(attributePath, O_RDONLY);
    if (fd < 0)
        return failure("open", attributePath, errno);
    std::string text(c_AttributePage, '\0');
    size_t used = 0;
    // A read may return less than asked, so the loop runs until a read of 0 marks the end or the
    // page is full.
    while (used < text.size()) {
        const ssize_t n = io.read(fd, &text[used], text.size() - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            io.close(fd);
            return failure("read", attributePath, error);
        }
        if (n == 0)
            break;
        used += static_cast<size_t>(n);
    }
    io.close(fd);
    // Drops the zero bytes that were never filled, so back() is the last character read.
    text.resize(used);
    // Only one newline goes: "85\n\n" leaves "85\n".
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    AttributeResult result;
    result.value = std::move(text);
    return result;
}

AttributeResult writeAttribute(const std::string& attributePath, const std::string& value)
{
    DeviceIo& io = deviceIo();
    const int fd = io.open(attributePath, O_WRONLY);
    if (fd < 0)
        return failure("open", attributePath, errno);
    ssize_t n;
    do {
        n = io.write(fd, value.data(), value.size());
    } while (n < 0 && errno == EINTR);
    // A short write sets no errno, so 2 of 3 bytes written becomes EIO here.
    const int error = n < 0 ? errno : (static_cast<size_t>(n) != value.size() ? EIO : 0);
    // A store that fails late reports at close on some file systems.
    const int closed = io.close(fd);
    // The write's error comes first and hides one from close; the descriptor has been closed
    // either way.
    if (error)
        return failure("write", attributePath, error);
    if (closed != 0)
        return failure("close", attributePath, errno);
    return AttributeResult();
}

} // namespace quellmar
