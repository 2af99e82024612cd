// Simulated register windows of the video-output IP (/dev/qyr_video) and
// the frame-buffer compositor IP (/dev/yselt): memory behind mmap and the
// size request both nodes answer.
#pragma once

#include "simboard/SimDevice.h"

#include <functional>
#include <mutex>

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

// /dev/yselt: the window with what the driver writes at probe (the
// cine-loop region, its buffer size and the ultrasound stride; an NV12 ring
// of c_Nv12Buffers, as with an NV12 region in the device tree) and the two
// region size requests. The ioctl one-shot faults make them fail.
class CompositorDevice : public RegisterWindowDevice {
public:
    CompositorDevice();
    int onIoctl(SimOpenFile& file, unsigned long request, void* argument) override;
    void onRegWrite(uint64_t offset, unsigned width, uint64_t value) override;

    // The cine loop as the block keeps it. A frame written while live
    // becomes the current buffer; once the sequencer is frozen the loop
    // reports Paused, steps on the seek bits and plays the requested range
    // (one buffer per acquisition period).
    void frameWritten(uint32_t timestampUs);
    void setFrozen(bool frozen);
    void playbackStep();
    // The buffer the output shows now, -1 before the first frame.
    int displayedBuffer();
    uint32_t filledBuffers();
    // The NV12 output ring: the buffer the block writes next, and the report
    // that it is written (it becomes the buffer written last).
    int nextNv12Buffer();
    void nv12Written(int buffer);
    int nv12Buffer();
    // Called when a write changes what the output shows between the
    // acquisition's periods (the control register: the layers on or off),
    // with the device's lock held, so it must not take it; none: nullptr.
    void setOutputObserver(std::function<void()> observer);

    // Where the regions lie in the simulated physical memory.
    static constexpr uint64_t c_CineRegionStart = 0x70000000;
    static constexpr uint32_t c_CineBuffers = 32;
    static constexpr uint64_t c_Nv12RegionStart = 0x78000000;
    static constexpr uint32_t c_Nv12Buffers = 8;

private:
    void publish(); // under the model lock
    enum class Cine { Live = 1, Paused = 2, Playing = 3 };
    Cine m_Cine = Cine::Live;
    uint32_t m_Filled = 0;
    uint32_t m_Current = 0;
    uint32_t m_Nv12Current = 0;
    std::mutex m_ObserverMutex;
    std::function<void()> m_OutputObserver;
};

// Window sizes of the two IPs' first memory resource.
constexpr size_t c_VideoIpWindowSize = 0x10000;
constexpr size_t c_YseltWindowSize = 0x10000;

} // namespace quellmar::sim
