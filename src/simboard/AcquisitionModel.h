// Model of the scan-line acquisition seen by the front-end self-test:
// the scan-line memory (register space 0xC00000..0x1000000, line L at
// L * 1024 bytes, 128 entries of two words, each word two 9-bit amplitudes
// in bits 0-8 and 16-24), the acquisition counter (AcquCounter 0x20000C,
// forwarded by ScanSeqModel) and the probe behind the MUX board.
//
// A write of AcquCounter with bit 31 starts a counted acquisition: the
// counter drops to 0, the lines are cleared, and while ScanCtrl (0x200000)
// requests acquisition (4) one frame completes per frame period on
// quellmar::clock(). The read that first reports the fourth frame fills
// the lines, so a reader that does not wait sees no data.
//
// Line content: entry c (c < 32) of every line carries the echo of receive
// channel c. It is there only while the front end runs (the AFE link status
// 0x140004 reads bits 0-2 set, as the front-end model answers it now, and
// TxCtrl 0x150000 bit 0 is set) and the channel's
// pulser output is not powered down (register 0x07 of TX7516 A for 0-15,
// B for 16-31). Its amplitude depends on the pulse shape the micro-code
// entry (MicoCtrl 0x200004) selects: 8 positive, 16 negative, otherwise
// both. In MUX mode (beam-former MuxCtrl 0x160000 == 0x111 and the probe
// definition's low byte 0x80) channel c sees probe element 32 * t + c,
// t being the MUX tap of the first beam-axis position (bits 9-6 of the
// micro-code word 0x210408, modulo 4); without a probe every element is
// silent.
#pragma once

#include "platform/pl/ScanLineMemory.h"
#include "simboard/PlBlockModel.h"

#include <array>
#include <cstdint>

namespace quellmar::sim {

class AcquisitionModel : public PlBlockModel {
public:
    static constexpr uint64_t c_Base = pl::scanlines::c_Offset;
    static constexpr uint64_t c_Size = pl::scanlines::c_Size;
    static constexpr int c_Lines = 128; // lines the model fills
    // Amplitude of one sample per pulse shape (positive, negative, both):
    // 64 samples of a channel sum to 1536, 1472 and 2048, inside the
    // channel windows 300..3000 and 600..3400; 256 samples of an element
    // to 6144, 5888 and 8192, inside 2500..7000 and 5000..12000.
    static constexpr int c_Amplitude[3] = {24, 23, 32};

    AcquisitionModel();

    const char* name() const override { return "scan-lines"; }
    uint64_t base() const override { return c_Base; }
    uint64_t size() const override { return c_Size; }
    void reset() override;

    // AcquCounter as ScanSeqModel forwards it.
    void counterWritten(uint32_t value);
    uint32_t counterRead();

    // Switches.
    void setFramePeriodUs(int64_t us);
    // The counter never passes this many frames (-1: no stall).
    void setStallAtFrames(int frames);
    // Per-mille gain of a receive channel (1000 normal, 0 dead).
    void setChannelGain(int channel, int perMille);
    void setProbeConnected(bool connected);
    void setElementGain(int element, int perMille);
    // Every acquisition in MUX mode raises the MUX latch error (host
    // pending bit 8).
    void setMuxLatchError(bool on);

    int acquisitions() const;
    int framesReported() const;

private:
    void fillLines();
    int amplitudeFor(int channel, int pulseCase, bool muxMode, int tap) const;

    int64_t m_FramePeriodUs = 1000;
    int m_StallAt = -1;
    std::array<int, 32> m_ChannelGain{};
    std::array<int, 128> m_ElementGain{};
    bool m_ProbeConnected = true;
    bool m_MuxLatchError = false;
    bool m_Running = false;
    bool m_Filled = false;
    int64_t m_StartNs = 0;
    int m_Acquisitions = 0;
    int m_Frames = 0;
};

} // namespace quellmar::sim
