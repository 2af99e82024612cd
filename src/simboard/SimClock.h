// Virtual time for tests of hardware waits. Installed with
// quellmar::setClock, it turns every sleep of a register poll into an
// advance of its own time, and the block models judge delays (PLL lock, SPI
// transfer length, link alignment) by the same time, so a poll that sleeps
// 1000 times 1 ms completes in microseconds of real time.
#pragma once

#include "platform/Clock.h"

#include <atomic>

namespace quellmar::sim {

class SimClock : public Clock {
public:
    explicit SimClock(int64_t startNs = 1000000000)
        : m_Now(startNs)
    {
    }

    int64_t nowNs() override { return m_Now.fetch_add(m_AdvancePerRead.load()); }
    void sleepUs(int64_t us) override
    {
        if (us > 0)
            m_Now.fetch_add(us * 1000);
        m_Sleeps.fetch_add(1);
        m_SleptUs.fetch_add(us > 0 ? us : 0);
    }

    bool isVirtual() const override { return true; }

    void advanceUs(int64_t us) { m_Now.fetch_add(us * 1000); }
    // Time that passes on every nowNs(): lets loops that only read a timer
    // (busy waits without sleep) reach their time-out.
    void setAdvancePerReadNs(int64_t ns) { m_AdvancePerRead.store(ns); }

    // What the code under test slept: number of sleeps and their sum.
    int64_t sleeps() const { return m_Sleeps.load(); }
    int64_t sleptUs() const { return m_SleptUs.load(); }
    void resetCounters()
    {
        m_Sleeps.store(0);
        m_SleptUs.store(0);
    }

    // Installs this clock for the lifetime of the guard.
    class Scope {
    public:
        explicit Scope(SimClock& clock) { setClock(&clock); }
        ~Scope() { setClock(nullptr); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

private:
    std::atomic<int64_t> m_Now;
    std::atomic<int64_t> m_AdvancePerRead{0};
    std::atomic<int64_t> m_Sleeps{0};
    std::atomic<int64_t> m_SleptUs{0};
};

} // namespace quellmar::sim
