#include "platform/Clock.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <map>
#include <mutex>

namespace quellmar {

int64_t SystemClock::nowNs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void SystemClock::sleepUs(int64_t us)
{
    if (us <= 0)
        return;
    timespec request{time_t(us / 1000000), long(us % 1000000) * 1000};
    timespec remaining{};
    while (::nanosleep(&request, &remaining) != 0 && errno == EINTR)
        request = remaining;
}

namespace {

std::atomic<Clock*> g_Clock{nullptr};

} // namespace

Clock& clock()
{
    // Never destroyed: the shutdown steps that run from an exit handler
    // (after the static objects made during the run are gone) still time
    // their register waits with it.
    static SystemClock& systemClock = *new SystemClock;
    Clock* installed = g_Clock.load();
    return installed ? *installed : systemClock;
}

void setClock(Clock* c)
{
    g_Clock.store(c);
}

namespace {

struct Timeouts {
    std::mutex mutex; // guards byName: the board sets them, any thread reads
    std::map<std::string, int> byName;
};

Timeouts& timeouts()
{
    static Timeouts& all = *new Timeouts; // never destroyed, as the clock
    return all;
}

} // namespace

int timeoutMs(const char* name, int ms)
{
    Timeouts& all = timeouts();
    std::lock_guard<std::mutex> lock(all.mutex);
    const auto found = all.byName.find(name);
    return found == all.byName.end() ? ms : found->second;
}

void setTimeoutMs(const std::string& name, int ms)
{
    Timeouts& all = timeouts();
    std::lock_guard<std::mutex> lock(all.mutex);
    if (ms < 0)
        all.byName.erase(name);
    else
        all.byName[name] = ms;
}

} // namespace quellmar
