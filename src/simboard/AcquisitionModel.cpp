#include "simboard/AcquisitionModel.h"

#include "platform/Clock.h"
#include "simboard/HostBlockModel.h"
#include "simboard/TxBlockModel.h"
#include "simboard/VarniskPlDevice.h"

namespace quellmar::sim {

namespace {
constexpr uint64_t c_ScanCtrl = 0x200000;
constexpr uint64_t c_MicoCtrl = 0x200004;
constexpr uint64_t c_BeamAxis = 0x210408;
constexpr uint64_t c_ProbeDef = 0x100000;
constexpr uint64_t c_MuxCtrl = 0x160000;
constexpr uint64_t c_AfeLinkStatus = 0x140004;
constexpr uint64_t c_TxCtrl = 0x150000;
constexpr uint32_t c_MuxLatchError = 0x100;
constexpr int c_WordsPerLine = 256;
} // namespace

constexpr int AcquisitionModel::c_Amplitude[3];

AcquisitionModel::AcquisitionModel()
{
    m_ChannelGain.fill(1000);
    m_ElementGain.fill(1000);
}

void AcquisitionModel::reset()
{
    // Faults (gains, probe, stall) stay as switched.
    m_Running = m_Filled = false;
    m_Acquisitions = m_Frames = 0;
}

void AcquisitionModel::setFramePeriodUs(int64_t us)
{
    auto l = lock();
    m_FramePeriodUs = us > 0 ? us : 1;
}

void AcquisitionModel::setStallAtFrames(int frames)
{
    auto l = lock();
    m_StallAt = frames;
}

void AcquisitionModel::setChannelGain(int channel, int perMille)
{
    auto l = lock();
    if (channel >= 0 && channel < 32)
        m_ChannelGain[size_t(channel)] = perMille;
}

void AcquisitionModel::setProbeConnected(bool connected)
{
    auto l = lock();
    m_ProbeConnected = connected;
}

void AcquisitionModel::setElementGain(int element, int perMille)
{
    auto l = lock();
    if (element >= 0 && element < 128)
        m_ElementGain[size_t(element)] = perMille;
}

void AcquisitionModel::setMuxLatchError(bool on)
{
    auto l = lock();
    m_MuxLatchError = on;
}

int AcquisitionModel::acquisitions() const
{
    auto l = lock();
    return m_Acquisitions;
}

int AcquisitionModel::framesReported() const
{
    auto l = lock();
    return m_Frames;
}

void AcquisitionModel::counterWritten(uint32_t value)
{
    if (!(value & 0x80000000u))
        return;
    ++m_Acquisitions;
    m_Running = true;
    m_Filled = false;
    m_Frames = 0;
    m_StartNs = quellmar::monotonicNs();
    for (uint64_t w = 0; w < uint64_t(c_Lines) * c_WordsPerLine; ++w)
        poke32(c_Base + 4 * w, 0);
}

uint32_t AcquisitionModel::counterRead()
{
    if (m_Running && (peek32(c_ScanCtrl) & 0xF) == 4) {
        int64_t frames = (quellmar::monotonicNs() - m_StartNs) / (m_FramePeriodUs * 1000);
        if (m_StallAt >= 0 && frames > m_StallAt)
            frames = m_StallAt;
        m_Frames = int(frames > 0xFFFF ? 0xFFFF : frames);
        if (m_Frames >= 4 && !m_Filled) {
            fillLines();
            m_Filled = true;
        }
    }
    return uint32_t(m_Frames);
}

int AcquisitionModel::amplitudeFor(int channel, int pulseCase, bool muxMode, int tap) const
{
    const bool afeUp = (peek32(c_AfeLinkStatus) & 0x7) == 0x7;
    const bool txOn = peek32(c_TxCtrl) & 0x1;
    if (!afeUp || !txOn)
        return 0;
    if (const TxBlockModel* tx = pl() ? pl()->modelAs<TxBlockModel>() : nullptr) {
        const uint32_t powerDown = tx->chipRegister(channel < 16 ? 1 : 2, 0x07);
        if (powerDown & (1u << (channel % 16)))
            return 0;
    }
    int amplitude = c_Amplitude[pulseCase] * m_ChannelGain[size_t(channel)] / 1000;
    if (muxMode) {
        if (!m_ProbeConnected)
            return 0;
        amplitude = amplitude * m_ElementGain[size_t(32 * tap + channel)] / 1000;
    }
    return amplitude > 0x1FF ? 0x1FF : amplitude;
}

void AcquisitionModel::fillLines()
{
    const uint32_t mico = peek32(c_MicoCtrl);
    const int pulseCase = mico == 8 ? 0 : (mico == 16 ? 1 : 2);
    const bool muxMode = peek32(c_MuxCtrl) == 0x111 && (peek32(c_ProbeDef) & 0xFF) == 0x80;
    const int tap = int((peek32(c_BeamAxis) & 0x3FF) >> 6) & 3;
    for (int c = 0; c < 32; ++c) {
        const int a = amplitudeFor(c, pulseCase, muxMode, tap);
        // Four samples per entry and line that average to the amplitude.
        const int lo = a > 0 ? a - 1 : 0;
        const int hi = a > 0 ? (a + 1 > 0x1FF ? 0x1FF : a + 1) : 0;
        const uint32_t first = uint32_t(lo) | uint32_t(hi) << 16;
        const uint32_t second = uint32_t(a) | uint32_t(a) << 16;
        for (int line = 0; line < c_Lines; ++line) {
            const uint64_t at = c_Base + 4 * (uint64_t(line) * c_WordsPerLine + 2 * uint64_t(c));
            poke32(at, first);
            poke32(at + 4, second);
        }
    }
    if (muxMode && m_MuxLatchError) {
        if (HostBlockModel* host = pl() ? pl()->modelAs<HostBlockModel>() : nullptr)
            host->raiseInterrupt(c_MuxLatchError);
    }
}

} // namespace quellmar::sim
