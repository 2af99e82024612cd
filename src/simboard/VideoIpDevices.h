// Simulated register windows of the video-output IP (/dev/qyr_video) and
// the frame-buffer compositor IP (/dev/yselt): memory behind mmap and the
// size request both nodes answer.
#pragma once

#include "simboard/SimDevice.h"

namespace quellmar::sim {

// _IOR('s', 105, 4): the node's register window size in bytes.
constexpr unsigned long c_IpMemSizeIoctl = 0x80047369UL;

class RegisterWindowDevice : public SimDevice {
public:
    RegisterWindowDevice(std::string devicePath, size_t windowSize);
    int onIoctl(SimOpenFile& file, unsigned long request, void* argument) override;

    // One-shot fault: the next size request fails.
    void failNextSizeRequest() { m_FailSize = true; }

private:
    bool m_FailSize = false;
};

// Window sizes of the two IPs' first memory resource.
constexpr size_t c_VideoIpWindowSize = 0x10000;
constexpr size_t c_YseltWindowSize = 0x10000;

} // namespace quellmar::sim
