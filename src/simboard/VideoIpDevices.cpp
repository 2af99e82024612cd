#include "simboard/VideoIpDevices.h"

#include "platform/DevicePaths.h"
#include "platform/pl/VideoBlocks.h"

#include <cerrno>
#include <cstdint>

namespace quellmar::sim {

RegisterWindowDevice::RegisterWindowDevice(std::string devicePath, size_t windowSize)
    : SimDevice(std::move(devicePath), windowSize)
{
}

int RegisterWindowDevice::onIoctl(SimOpenFile&, unsigned long request, void* argument)
{
    if (request != c_IpMemSizeIoctl) {
        errno = ENOTTY;
        return -1;
    }
    if (m_FailSize || !argument) {
        m_FailSize = false;
        errno = EFAULT;
        return -1;
    }
    *static_cast<uint32_t*>(argument) = static_cast<uint32_t>(memorySize());
    return 0;
}

namespace ys = quellmar::pl::yselt;

CompositorDevice::CompositorDevice()
    : RegisterWindowDevice(c_YseltNode, c_YseltWindowSize)
{
    const uint64_t cineEnd = c_CineRegionStart + uint64_t(c_CineBuffers) * ys::c_CineBufferBytes;
    poke(ys::c_CineStart, 8, c_CineRegionStart);
    poke(ys::c_CineEnd, 8, cineEnd);
    poke32(ys::c_CineBufferSize, ys::c_CineBufferBytes);
    poke32(ys::c_UltrasoundStride, ys::c_UltrasoundStrideBytes);
    poke(ys::c_Nv12Start, 8, c_Nv12RegionStart);
    poke32(ys::c_Nv12BufferSize, ys::c_Nv12SingleRegion);
    poke32(ys::c_Nv12Status, 1u << 16);
}

int CompositorDevice::onIoctl(SimOpenFile& file, unsigned long request, void* argument)
{
    if (request != ys::c_Nv12BufferSizeIoctl && request != ys::c_SconvBufferSizeIoctl)
        return RegisterWindowDevice::onIoctl(file, request, argument);
    if (!argument) {
        errno = EFAULT;
        return -1;
    }
    *static_cast<uint32_t*>(argument) =
        request == ys::c_Nv12BufferSizeIoctl ? ys::c_Nv12SingleRegion : c_CineBuffers * ys::c_CineBufferBytes;
    return 0;
}

} // namespace quellmar::sim
