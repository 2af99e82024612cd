#include "simboard/VideoIpDevices.h"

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

} // namespace quellmar::sim
