/*
 * Answers the ioctls of the two video nodes and keeps the compositor's cine loop and NV12 ring as
 * a few counters. The frame and playback methods take the model lock themselves, while register
 * writes arrive in onRegWrite with that lock already held. Either way a change of the counters
 * ends in publish(), which packs them into the status registers. The loop goes from live to paused
 * to playing, and back to live from either.
 */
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
    // A pending fault is used up by the next size request, even one that would fail anyway for its
    // null argument; an unknown request leaves it armed.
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
    poke(ys::c_Nv12End, 8, c_Nv12RegionStart + uint64_t(c_Nv12Buffers) * ys::c_Nv12SingleRegion);
    publish();
}

int CompositorDevice::onIoctl(SimOpenFile& file, unsigned long request, void* argument)
{
    if (request != ys::c_Nv12BufferSizeIoctl && request != ys::c_SconvBufferSizeIoctl)
        return RegisterWindowDevice::onIoctl(file, request, argument);
    if (!argument) {
        errno = EFAULT;
        return -1;
    }
    *static_cast<uint32_t*>(argument) = request == ys::c_Nv12BufferSizeIoctl ? c_Nv12Buffers * ys::c_Nv12SingleRegion
                                                                             : c_CineBuffers * ys::c_CineBufferBytes;
    return 0;
}

// Runs after each change of the counters or the state. The cine word holds the filled count from
// bit 20, the current buffer in bits 8 to 17 and the state below: live, 3 filled, buffer 2 current
// gives 0x300201. The NV12 word with buffer 7 current is 0x80007.
void CompositorDevice::publish()
{
    poke32(ys::c_CineStatus, (m_Filled << 20) | ((m_Current & 0x3FF) << 8) | uint32_t(m_Cine));
    poke(ys::c_CineLatest, 8, c_CineRegionStart + uint64_t(m_Current) * ys::c_CineBufferBytes);
    poke32(ys::c_Nv12Status, (c_Nv12Buffers << 16) | (m_Nv12Current & 0x3FF));
}

int CompositorDevice::nextNv12Buffer()
{
    std::unique_lock<ModelMutex> lock(mutex());
    return int((m_Nv12Current + 1) % c_Nv12Buffers);
}

void CompositorDevice::nv12Written(int buffer)
{
    std::unique_lock<ModelMutex> lock(mutex());
    m_Nv12Current = uint32_t(buffer) % c_Nv12Buffers;
    publish();
}

int CompositorDevice::nv12Buffer()
{
    std::unique_lock<ModelMutex> lock(mutex());
    return int(m_Nv12Current);
}

void CompositorDevice::frameWritten(uint32_t timestampUs)
{
    std::unique_lock<ModelMutex> lock(mutex());
    if (m_Cine != Cine::Live)
        return;
    // The first frame must go to buffer 0, where m_Current already stands; later ones advance and
    // wrap from 31 to 0.
    m_Current = m_Filled == 0 ? 0 : (m_Current + 1) % c_CineBuffers;
    if (m_Filled < c_CineBuffers)
        ++m_Filled;
    poke32(ys::timestamp(int(m_Current)), timestampUs);
    publish();
}

// Freezing needs a frame to hold, so an empty loop stays live; a freeze repeated while paused or
// playing leaves the state as it is.
void CompositorDevice::setFrozen(bool frozen)
{
    std::unique_lock<ModelMutex> lock(mutex());
    if (!frozen)
        m_Cine = Cine::Live;
    else if (m_Cine == Cine::Live && m_Filled > 0)
        m_Cine = Cine::Paused;
    publish();
}

void CompositorDevice::playbackStep()
{
    std::unique_lock<ModelMutex> lock(mutex());
    if (m_Cine != Cine::Playing || m_Filled == 0)
        return;
    const uint32_t word = peek32(ys::c_CinePlayback);
    // Both ends are folded into the filled buffers. With 10 filled, 0x00050002 plays 2, 3, 4, 5
    // and 2 again; a range from 8 to 1 runs 8, 9, 0, 1.
    const uint32_t first = (word & 0x3FF) % m_Filled;
    const uint32_t last = ((word >> 16) & 0x3FF) % m_Filled;
    m_Current = m_Current == last ? first : (m_Current + 1) % m_Filled;
    publish();
}

int CompositorDevice::displayedBuffer()
{
    std::unique_lock<ModelMutex> lock(mutex());
    return m_Filled == 0 ? -1 : int(m_Current);
}

uint32_t CompositorDevice::filledBuffers()
{
    std::unique_lock<ModelMutex> lock(mutex());
    return m_Filled;
}

void CompositorDevice::setOutputObserver(std::function<void()> observer)
{
    // This mutex is also held during the observer's call, so once this returns the former observer
    // is no longer running. An observer calling this method would deadlock.
    std::lock_guard<std::mutex> lock(m_ObserverMutex);
    m_OutputObserver = std::move(observer);
}

void CompositorDevice::onRegWrite(uint64_t offset, unsigned width, uint64_t value)
{
    if (offset == ys::c_CineSeek && width == 4) {
        // The block takes a step and clears the bits.
        if (m_Cine == Cine::Paused && m_Filled > 0) {
            if (value & ys::c_CineSeekForward)
                m_Current = (m_Current + 1) % m_Filled;
            // Adding m_Filled first keeps the unsigned value from passing below zero: from 0 with
            // 10 filled, (0 + 10 - 1) % 10 is 9.
            if (value & ys::c_CineSeekBack)
                m_Current = (m_Current + m_Filled - 1) % m_Filled;
            publish();
        }
        poke32(ys::c_CineSeek, 0);
        return;
    }
    RegisterWindowDevice::onRegWrite(offset, width, value);
    if (offset == ys::c_Control) {
        std::lock_guard<std::mutex> lock(m_ObserverMutex);
        if (m_OutputObserver)
            m_OutputObserver();
    }
    if (offset == ys::c_CinePlayback && width == 4) {
        const bool run = uint32_t(value) & ys::c_CinePlaybackRun;
        // Run starts only from paused, at the range's first buffer; written again while playing,
        // it leaves the position alone.
        if (run && m_Cine == Cine::Paused) {
            m_Cine = Cine::Playing;
            m_Current = (uint32_t(value) & 0x3FF) % (m_Filled ? m_Filled : 1);
        } else if (!run && m_Cine == Cine::Playing) {
            m_Cine = Cine::Paused;
        }
        publish();
    }
}

} // namespace quellmar::sim
