/*
 * Copies each pushed frame into the next buffer of two mapped rings, then moves the current
 * indices on to it.
 */
#include "simboard/SimFrameRings.h"

#include "platform/DevicePaths.h"
#include "simboard/SimBoard.h"

#include <cstring>

namespace quellmar::sim {

SimFrameRings::SimFrameRings(int sconvCount, int nv12Count)
    : m_SconvCount(sconvCount)
    , m_Nv12Count(nv12Count)
    , m_Sconv(std::make_shared<SimDevice>(c_CineFrameBufferNode, c_SconvFrame * size_t(sconvCount)))
    , m_Nv12(std::make_shared<SimDevice>(c_Nv12FrameBufferNode, c_Nv12Frame * size_t(nv12Count)))
{
}

void SimFrameRings::addTo(SimBoard& board)
{
    board.addDevice(m_Sconv);
    board.addDevice(m_Nv12);
}

void SimFrameRings::pushFrame(const uint8_t* luminance)
{
    // The indices start at 0, so the first frame lands in buffer 1; with 32 buffers, index 31
    // wraps to 0.
    const int sconv = (m_SconvIndex.load() + 1) % m_SconvCount;
    const int nv12 = (m_Nv12Index.load() + 1) % m_Nv12Count;
    if (m_Sconv->memory())
        std::memcpy(m_Sconv->memory() + c_SconvFrame * size_t(sconv), luminance, c_SconvFrame);
    // Luminance alone is copied; the chroma bytes behind it keep their contents.
    if (m_Nv12->memory())
        std::memcpy(m_Nv12->memory() + c_Nv12Frame * size_t(nv12), luminance, c_SconvFrame);
    // Stored after the copies, so the index names a filled buffer.
    m_SconvIndex.store(sconv);
    m_Nv12Index.store(nv12);
    ++m_Pushed;
}

} // namespace quellmar::sim
