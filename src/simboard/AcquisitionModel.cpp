/*
 * Simulates an acquisition without a thread or timer: counterWritten() notes the start time and
 * clears the lines, and each counterRead() works out from the elapsed time how many frames are
 * done. The read that first sees four frames calls fillLines(), which takes each channel's
 * amplitude from amplitudeFor(). Registers and fault switches therefore count as they stand at
 * that read, not at the start. The setters and getters take lock(); reset(), counterWritten() and
 * counterRead() take none themselves.
 */
#include "simboard/AcquisitionModel.h"

#include "platform/Clock.h"
#include "platform/pl/AfeBlock.h"
#include "platform/pl/BeamFormerBlock.h"
#include "platform/pl/HostBlock.h"
#include "platform/pl/ScanBlock.h"
#include "platform/pl/TxBlock.h"
#include "simboard/AfeBlockModel.h"
#include "simboard/HostBlockModel.h"
#include "simboard/TxBlockModel.h"
#include "simboard/VarniskPlDevice.h"

namespace quellmar::sim {

namespace {
constexpr uint64_t c_ScanCtrl = pl::scan::c_Offset + pl::scan::c_ScanCtrl;
constexpr uint64_t c_MicoCtrl = pl::scan::c_Offset + pl::scan::c_MicoCtrl;
constexpr uint64_t c_BeamAxis = pl::scan::c_Offset + pl::scan::c_BeamAxis;
constexpr uint64_t c_ProbeDef = pl::befo::c_Offset + pl::befo::c_ProbeDef;
constexpr uint64_t c_MuxCtrl = pl::befo::c_Offset + pl::befo::c_MuxCtrl;
constexpr uint64_t c_AfeLinkStatus = pl::afe::c_Offset + pl::afe::c_AfeStatus;
constexpr uint64_t c_TxCtrl = pl::tx::c_Offset + pl::tx::c_TxCtrl;
constexpr uint32_t c_MuxLatchError = pl::host::c_IrqMuxLatchError;
constexpr int c_WordsPerLine = pl::scanlines::c_WordsPerLine;
constexpr int c_Channels = 32;
} // namespace

// Indexing the array at run time odr-uses it, which before C++17 needs this definition outside the
// class.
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
    // Keeps the divisor in counterRead() above zero.
    m_FramePeriodUs = us > 0 ? us : 1;
}

void AcquisitionModel::setStallAtFrames(int frames)
{
    auto l = lock();
    // Any negative value turns the stall off; 0 to 3 keep the lines empty, as the fill needs four
    // frames.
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

// The count as of the last counterRead(); time passing alone does not move it.
int AcquisitionModel::framesReported() const
{
    auto l = lock();
    return m_Frames;
}

void AcquisitionModel::counterWritten(uint32_t value)
{
    if (!(value & pl::scan::c_AcquStart))
        return;
    // Counts starts, not completions; a start during a running acquisition begins it anew.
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
    // Outside the run state the last count is held, but m_StartNs stays, so the pause counts as
    // elapsed time once the run state returns.
    if (m_Running && (peek32(c_ScanCtrl) & pl::scan::c_RequestMask) == pl::scan::c_StateRun) {
        // With a period of 1000 us, 4,200,000 ns give 4 frames. A new period applies to the whole
        // time since the start, so the count can jump either way.
        int64_t frames = (quellmar::monotonicNs() - m_StartNs) / (m_FramePeriodUs * 1000);
        if (m_StallAt >= 0 && frames > m_StallAt)
            frames = m_StallAt;
        m_Frames = int(frames > 0xFFFF ? 0xFFFF : frames);
        // A late read may jump from 0 to 9 frames and still fills; m_Filled limits this to once
        // per start.
        if (m_Frames >= 4 && !m_Filled) {
            fillLines();
            m_Filled = true;
        }
    }
    return uint32_t(m_Frames);
}

int AcquisitionModel::amplitudeFor(int channel, int pulseCase, bool muxMode, int tap) const
{
    // The link as it is now: the status word in memory holds only what the
    // last read of it saw.
    const AfeBlockModel* afe = pl() ? pl()->modelAs<AfeBlockModel>() : nullptr;
    const uint32_t link = afe ? afe->status() : peek32(c_AfeLinkStatus);
    const bool afeUp = (link & pl::afe::c_StatusLinkUp) == pl::afe::c_StatusLinkUp;
    const bool txOn = peek32(c_TxCtrl) & pl::tx::c_CtrlEnable;
    if (!afeUp || !txOn)
        return 0;
    if (const TxBlockModel* tx = pl() ? pl()->modelAs<TxBlockModel>() : nullptr) {
        const int perChip = pl::tx::c_ChannelsPerChip;
        // Channel 20 is bit 4 of chip 2. Without a transmitter model no channel counts as powered
        // down.
        const uint32_t powerDown = tx->chipRegister(channel < perChip ? 1 : 2, pl::tx::c_RegPowerDown);
        if (powerDown & (1u << (channel % perChip)))
            return 0;
    }
    // Integer division rounds down: 23 at gain 500 gives 11.
    int amplitude = c_Amplitude[pulseCase] * m_ChannelGain[size_t(channel)] / 1000;
    if (muxMode) {
        if (!m_ProbeConnected)
            return 0;
        // Tap 2, channel 5 is element 69; the highest index is 32 * 3 + 31 = 127.
        amplitude = amplitude * m_ElementGain[size_t(32 * tap + channel)] / 1000;
    }
    const int most = int(pl::scanlines::c_AmplitudeMask);
    return amplitude > most ? most : amplitude;
}

void AcquisitionModel::fillLines()
{
    const uint32_t mico = peek32(c_MicoCtrl);
    const int pulseCase = mico == pl::scan::c_MicoPositive ? 0 : (mico == pl::scan::c_MicoNegative ? 1 : 2);
    const bool muxMode = peek32(c_MuxCtrl) == pl::befo::c_MuxCtrlDefault &&
        (peek32(c_ProbeDef) & pl::befo::c_ProbeDefTypeMask) == pl::befo::c_ProbeDefMux;
    // Four taps of 64 beam-axis positions.
    const int tap = int((peek32(c_BeamAxis) & pl::scan::c_BeamAxisMask) / pl::scan::c_BeamAxisTapStep) & 3;
    for (int c = 0; c < c_Channels; ++c) {
        const int a = amplitudeFor(c, pulseCase, muxMode, tap);
        // Four samples per entry and line that average to the amplitude.
        const int lo = a > 0 ? a - 1 : 0;
        // For a = 24 the samples are 23, 25, 24, 24. At the mask's limit hi stays at a, since one
        // more would spill out of its field.
        const int most = int(pl::scanlines::c_AmplitudeMask);
        const int hi = a > 0 ? (a + 1 > most ? most : a + 1) : 0;
        const unsigned shift = pl::scanlines::c_SecondAmplitudeShift;
        const uint32_t first = uint32_t(lo) | uint32_t(hi) << shift;
        const uint32_t second = uint32_t(a) | uint32_t(a) << shift;
        for (int line = 0; line < c_Lines; ++line) {
            const uint64_t at = c_Base + 4 * (uint64_t(line) * c_WordsPerLine + 2 * uint64_t(c));
            poke32(at, first);
            poke32(at + 4, second);
        }
    }
    // Raised after the lines are written and only with a fill, so an acquisition stalled below
    // four frames raises nothing.
    if (muxMode && m_MuxLatchError) {
        if (HostBlockModel* host = pl() ? pl()->modelAs<HostBlockModel>() : nullptr)
            host->raiseInterrupt(c_MuxLatchError);
    }
}

} // namespace quellmar::sim
