/*
 * Maps and unmaps one window through deviceIo(); m_Base alone tells whether a mapping exists, and
 * it is set only once mmap has succeeded.
 */
#include "platform/MappedWindow.h"

#include "platform/DeviceIo.h"

#include <cerrno>

namespace quellmar {

MappedWindow::~MappedWindow()
{
    unmap();
}

bool MappedWindow::map(int fd, uint64_t offset, size_t length, int protection)
{
    unmap();
    if (fd < 0) {
        errno = EBADF;
        return false;
    }
    void* mem = deviceIo().mmap(nullptr, length, protection, MAP_SHARED, fd, static_cast<off_t>(offset));
    // mmap reports failure as MAP_FAILED, not null; m_Base is still null from the unmap above.
    if (mem == MAP_FAILED)
        return false;
    m_Base = static_cast<volatile uint8_t*>(mem);
    m_Offset = offset;
    m_Length = length;
    m_Outside = 0;
    return true;
}

void MappedWindow::unmap()
{
    if (!m_Base)
        return;
    // munmap may change errno, and a caller may be unmapping while it handles an earlier error.
    const int saved = errno;
    deviceIo().munmap(const_cast<uint8_t*>(m_Base), m_Length);
    errno = saved;
    m_Base = nullptr;
    m_Length = 0;
}

} // namespace quellmar
