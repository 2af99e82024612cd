// The frame-buffer compositor's two rings as the simulated board has them:
// c_CineFrameBufferNode (the scan converter's ring, one byte per pixel) and
// c_Nv12FrameBufferNode (NV12, the luminance plane first), each a mapped device of count frames,
// with the index of the buffer written last. A test or the desktop demo
// paints frames with pushFrame.
#pragma once

#include "simboard/SimDevice.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace quellmar::sim {

class SimBoard;

class SimFrameRings {
public:
    static constexpr int c_LineBytes = 1024;
    static constexpr int c_Lines = 768;
    static constexpr size_t c_SconvFrame = size_t(c_LineBytes) * c_Lines;
    static constexpr size_t c_Nv12Frame = c_SconvFrame * 3 / 2;

    explicit SimFrameRings(int sconvCount = 32, int nv12Count = 4);
    void addTo(SimBoard& board);

    // Writes the 1024 x 768 luminance into the next buffer of both rings
    // and makes it the current one.
    void pushFrame(const uint8_t* luminance);

    int sconvCount() const { return m_SconvCount; }
    int nv12Count() const { return m_Nv12Count; }
    int sconvIndex() const { return m_SconvIndex.load(); }
    int nv12Index() const { return m_Nv12Index.load(); }
    size_t sconvSize() const { return c_SconvFrame * size_t(m_SconvCount); }
    size_t nv12Size() const { return c_Nv12Frame * size_t(m_Nv12Count); }
    uint64_t pushed() const { return m_Pushed.load(); }

private:
    int m_SconvCount;
    int m_Nv12Count;
    std::shared_ptr<SimDevice> m_Sconv;
    std::shared_ptr<SimDevice> m_Nv12;
    std::atomic<int> m_SconvIndex{0};
    std::atomic<int> m_Nv12Index{0};
    std::atomic<uint64_t> m_Pushed{0};
};

} // namespace quellmar::sim
