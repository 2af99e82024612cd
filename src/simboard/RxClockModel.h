// Model of the beam former's receive clock PLL, the one register RxClkCtrl
// at 0x10000C of the register space.
//
// Bit 0 powers the PLL down (it reads 1 while down, as after power-on).
// A write with bit 0 clear to a PLL that is down starts it; it reports lock
// (bit 8) once the lock delay has passed on quellmar::clock(), or never.
// Bit 3 selects automatic rate; bits 10-11 report the running rate
// (1 = 160 MHz, 2 = 320 MHz) while locked; bit 9 reports an unstable lock.
// Other bits read back as written.
#pragma once

#include "platform/pl/BeamFormerBlock.h"
#include "simboard/PlBlockModel.h"
#include "simboard/SharedState.h"

namespace quellmar::sim {

class RxClockModel : public PlBlockModel {
public:
    static constexpr uint64_t c_RxClkCtrl = pl::befo::c_Offset + pl::befo::c_RxClkCtrl;
    static constexpr int64_t c_DefaultLockDelayUs = 2000;

    const char* name() const override { return "rx-clock"; }
    uint64_t base() const override { return c_RxClkCtrl; }
    uint64_t size() const override { return 4; }
    void onRead(uint64_t offset, unsigned width) override;
    void onWrite(uint64_t offset, unsigned width, uint64_t value) override;
    void reset() override;
    void attach() override;

    // Test switches. A negative delay: the PLL never locks.
    void setLockDelayUs(int64_t us);
    void setRateCode(uint32_t code);
    void setUnstable(bool unstable);
    // Starts the PLL as if it had been running for its lock delay, in
    // automatic or in fixed-rate mode (bit 3 clear, rate from setRateCode).
    void forceLocked(bool automatic = true);

    bool isLocked() const;
    bool isPoweredDown() const;
    // Starts from power-down, and every write of the register.
    int starts() const;
    int writes() const;

private:
    uint32_t value() const;

    int64_t m_LockDelayUs = c_DefaultLockDelayUs;
    uint32_t m_RateCode = 2;
    bool m_Unstable = false;
    // The PLL's run, shared with the other processes of the root.
    struct State {
        bool running = false;
        SimStamp start;
        uint32_t stored = 0;
        int starts = 0;
        int writes = 0;
    };
    State m_Local;
    State* m_S = &m_Local;
};

} // namespace quellmar::sim
