// The time source of every hardware wait. Register polls sleep and measure
// through clock() so that the simulated board can run them on virtual time:
// a 1 s SPI time-out then costs a test nothing. Plain C++ for the tools.
#pragma once

#include <cstdint>
#include <string>

namespace quellmar {

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic time in nanoseconds.
    virtual int64_t nowNs() = 0;
    // Sleeps (or lets virtual time pass) for at least us microseconds.
    virtual void sleepUs(int64_t us) = 0;
    // True for a clock whose time passes only when it is moved (a test's
    // virtual time): timers measured on it (core/ClockTimer.h) look at it
    // instead of waiting out their interval in real time.
    virtual bool isVirtual() const { return false; }
};

// The real clock: CLOCK_MONOTONIC and nanosleep, resumed after EINTR.
class SystemClock : public Clock {
public:
    int64_t nowNs() override;
    void sleepUs(int64_t us) override;
};

// The process-wide clock: the one installed with setClock, else the system
// clock.
Clock& clock();
// Installs a clock (not owned); nullptr returns to the system clock.
void setClock(Clock* clock);

// The application's named time-outs that a desktop run or a test sets in
// seconds through the simulated board's scenario ("timeout.<name>-s",
// simboard/SimScenario.h), so that a walk through the real program waits
// seconds where the unit waits minutes: timeoutMs answers the time-out set
// for name, else ms. Nothing sets one on the device. The names in use:
// "deep-power-down" (the live-scanning state's inactivity time-out) and
// "system-monitor" (the system monitor's update interval: its temperatures,
// charger and gauge readings).
int timeoutMs(const char* name, int ms);
// Sets name's time-out; a negative ms removes it.
void setTimeoutMs(const std::string& name, int ms);

inline int64_t monotonicNs()
{
    return clock().nowNs();
}
inline void sleepUs(int64_t us)
{
    clock().sleepUs(us);
}

} // namespace quellmar
