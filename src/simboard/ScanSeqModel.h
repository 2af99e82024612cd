// Model of the scan sequencer's control word (register space 0x200000..
// 0x224000): a write of the requested state in bits 0 to 3 of ScanCtrl is
// reported in bits 16 to 19 at once, after a number of reads, after a time
// on an injectable clock, or never. The rest of the window is memory.
#pragma once

#include "platform/pl/ScanBlock.h"
#include "simboard/PlBlockModel.h"
#include "simboard/SharedState.h"

#include <cstdint>
#include <functional>

namespace quellmar::sim {

class ScanSeqModel : public PlBlockModel {
public:
    static constexpr uint64_t c_ScanCtrl = pl::scan::c_Offset + pl::scan::c_ScanCtrl;
    // AcquCounter: a write with bit 31 starts a counted acquisition, a read
    // gives the frames acquired since. The scan-line acquisition model
    // (AcquisitionModel) produces them; this block only forwards the word.
    static constexpr uint64_t c_AcquCounter = pl::scan::c_Offset + pl::scan::c_AcquCounter;

    enum class Report { Immediately, AfterReads, AfterMs, Never };

    const char* name() const override { return "scan"; }
    uint64_t base() const override { return pl::scan::c_Offset; }
    uint64_t size() const override { return pl::scan::c_Size; }
    void onRead(uint64_t offset, unsigned width) override;
    void onWrite(uint64_t offset, unsigned width, uint64_t value) override;
    void reset() override;
    void attach() override;

    // How the next requests are reported; count is reads or milliseconds.
    void setReport(Report mode, int64_t count = 0);
    // Milliseconds of the clock the AfterMs mode measures with (default:
    // the process clock, quellmar::clock(), so a SimClock drives it).
    void setClock(std::function<int64_t()> clockMs);
    // Forces the reported raw value (bits 16 to 19), e.g. 6 or the invalid
    // 1 and 5; a later request reports over it again.
    void setReported(uint32_t raw);
    uint32_t reported() const;
    int controlWrites() const;
    // Hands writes and reads of AcquCounter to the acquisition model; unset,
    // the word is plain memory.
    void setAcquisitionCounter(std::function<void(uint32_t)> onWrite, std::function<uint32_t()> onRead);
    // Called when the sequencer takes RUN from another state, with the
    // device's lock held (so it must not take it); none: nullptr. Only a
    // request of this process is seen.
    void setRunObserver(std::function<void()> observer);
    // The pulse repetition period of scan profile 0 (word 8, 0.1 us
    // units), in microseconds; 0 while unprogrammed.
    double pulsePeriodUs() const;

private:
    void settle();

    Report m_Mode = Report::Immediately;
    int64_t m_Count = 0;
    std::function<int64_t()> m_Clock;
    // A request on its way, shared with the other processes of the root.
    struct State {
        bool transition = false;
        uint32_t requested = 0;
        int64_t readsLeft = 0;
        int64_t requestedAtMs = 0;
        uint64_t requestEpoch = 0; // of the process whose clock timed it
        int writes = 0;
    };
    State m_Local;
    State* m_S = &m_Local;
    std::function<void(uint32_t)> m_AcqWrite;
    std::function<uint32_t()> m_AcqRead;
    std::function<void()> m_RunObserver;
};

} // namespace quellmar::sim
