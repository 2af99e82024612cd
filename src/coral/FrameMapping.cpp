/*
 * Opens a frame-buffer device, maps it for reading and hands both to one shared object that
 * releases them when its last holder lets go.
 */
#include "coral/FrameMapping.h"

#include "core/Log.h"
#include "platform/DeviceIo.h"

#include <fcntl.h>
#include <sys/mman.h>

FrameMapping::FrameMapping(int fd, uint8_t* base, int size)
    : m_Fd(fd)
    , m_Base(base)
    , m_Size(size)
{
}

FrameMapping::~FrameMapping()
{
    // The length must be the one create mapped, otherwise part of the range would stay mapped.
    if (m_Base)
        quellmar::deviceIo().munmap(m_Base, size_t(m_Size));
    if (m_Fd >= 0)
        quellmar::deviceIo().close(m_Fd);
}

QSharedPointer<FrameMapping> FrameMapping::create(const QString& path, int size)
{
    if (size <= 0) {
        LOGE << "Refusing to map " << path << " with size " << size;
        return nullptr;
    }
    const int fd = quellmar::deviceIo().open(path.toLatin1().toStdString(), O_RDONLY);
    if (fd < 0) {
        LOGE << "Failed to open " << path;
        return nullptr;
    }
    void* base = quellmar::deviceIo().mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
        LOGE << "Failed to mmap " << path;
        // No FrameMapping owns the descriptor yet, so this path closes it itself.
        quellmar::deviceIo().close(fd);
        return nullptr;
    }
    return QSharedPointer<FrameMapping>::create(fd, static_cast<uint8_t*>(base), size);
}
