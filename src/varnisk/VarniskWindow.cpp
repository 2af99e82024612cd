/*
 * Maps one register window and releases it again; m_Base is null whenever nothing is mapped, so
 * unmap can be called repeatedly.
 */
#include "varnisk/VarniskWindow.h"

#include "platform/DeviceIo.h"

#include <sys/mman.h>

VarniskWindow::~VarniskWindow()
{
    unmap();
}

bool VarniskWindow::map(int fd, uint32_t offset, size_t length)
{
    // The old mapping goes first, so a failed map leaves the window invalid.
    unmap();
    if (fd < 0)
        return false;
    void* mem = quellmar::deviceIo().mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
    if (mem == MAP_FAILED)
        return false;
    m_Base = static_cast<volatile uint32_t*>(mem);
    m_Offset = offset;
    m_Length = length;
    return true;
}

void VarniskWindow::unmap()
{
    if (!m_Base)
        return;
    quellmar::deviceIo().munmap(const_cast<uint32_t*>(m_Base), m_Length);
    m_Base = nullptr;
}
