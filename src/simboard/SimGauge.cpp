/*
 * Models a battery whose charge is worked out from elapsed time whenever it is asked for, so no
 * timer runs. One State holds a starting charge, a start time and a rate; the setters move that
 * start, and the getters compute from it under the same mutex. Six small devices turn reads of the
 * sysfs paths into getter calls, and a write to the capacity path into setCapacity. Plugging the
 * charger goes through the board: it finds the gauge by its capacity device, changes the state,
 * keeps it in a file and then may announce it.
 */
#include "simboard/SimGauge.h"

#include "platform/Clock.h"
#include "platform/DevicePaths.h"
#include "simboard/SimBoard.h"

#include "platform/Root.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace quellmar::sim {

// The methods here take no lock themselves, because the callers in SimGauge already hold the
// mutex. Calling SimGauge::capacity() from under that lock would lock a non-recursive mutex twice.
struct SimGauge::State {
    mutable std::mutex mutex;
    int startCapacity = c_DefaultCapacity;
    int drainSeconds = 0;
    bool charging = false;
    int64_t startNs = 0;

    int capacity() const
    {
        // Whole seconds since the last setter moved the start; the fraction is cut off.
        const int64_t elapsed = (monotonicNs() - startNs) / 1000000000;
        // Charging is tested before the drain, so drainSeconds stays stored and applies again once
        // unplugged. From 80 %, 150 s of mains give 150 / 60 = 2, so 82 %.
        if (charging)
            return int(std::min<int64_t>(100, startCapacity + elapsed / c_ChargeSecondsPerPercent));
        if (drainSeconds <= 0)
            return startCapacity;
        // With a drain of 10 s per percent, 25 s after a start at 80 % the division gives 2 and
        // the charge is 78 %. The floor of 0 holds however long the drain runs.
        const int64_t drained = elapsed / drainSeconds;
        return int(std::max<int64_t>(0, startCapacity - drained));
    }
    int secondsPerPercent() const { return drainSeconds > 0 ? drainSeconds : c_HoldSecondsPerPercent; }
};

namespace {

// The charger module's power supply in the device tree, as its uevents name it.
constexpr const char* c_ChargerUeventDevPath = "/devices/platform/axi/ff030000.i2c/i2c-1/1-0009/power_supply/fennsk_ac";

enum class Attribute { Capacity, TimeToEmpty, TimeToFull, BatteryLow, Online, Status };

// Gives each attribute its device path, both when the devices are added and when boardGauge looks
// one up, so the two agree.
std::string pathOf(Attribute attribute)
{
    const std::string gauge = std::string(c_GaugeSupplyDir) + "/";
    const std::string charger = std::string(c_ChargerSupplyDir) + "/";
    switch (attribute) {
    case Attribute::Online:
        return charger + "online";
    case Attribute::Status:
        return charger + "status";
    case Attribute::Capacity:
        return gauge + "capacity";
    case Attribute::TimeToEmpty:
        return gauge + "time_to_empty_avg";
    case Attribute::TimeToFull:
        return gauge + "time_to_full_avg";
    case Attribute::BatteryLow:
        break;
    }
    return SimGauge::batteryLowValue();
}

class GaugeDevice : public SimDevice {
public:
    GaugeDevice(SimGauge* gauge, Attribute attribute)
        : SimDevice(pathOf(attribute), 0)
        , m_Gauge(gauge)
        , m_Attribute(attribute)
    {
    }

    SimGauge* gauge() const { return m_Gauge; }

    ssize_t onRead(SimOpenFile& file, void* buffer, size_t count) override
    {
        // The text is built afresh on each call, so a read shows the charge at that moment; the
        // newline ends it as in sysfs.
        const std::string text = value() + "\n";
        return file.readText(text, buffer, count);
    }

    ssize_t onWrite(SimOpenFile&, const void* buffer, size_t count) override
    {
        // The capacity is the one writable attribute; the others refuse with EACCES and leave the
        // gauge alone.
        if (m_Attribute != Attribute::Capacity) {
            errno = EACCES;
            return -1;
        }
        // The written bytes need not end in NUL, so they are copied into a string before strtol.
        // Parsing stops at the first character that is no digit, which lets "50\n" through as 50;
        // text without a number, or one outside 0 to 100, gets EINVAL.
        const std::string text(static_cast<const char*>(buffer), count);
        char* end = nullptr;
        const long percent = std::strtol(text.c_str(), &end, 10);
        if (end == text.c_str() || percent < 0 || percent > 100) {
            errno = EINVAL;
            return -1;
        }
        m_Gauge->setCapacity(int(percent));
        return ssize_t(count);
    }

private:
    std::string value() const
    {
        switch (m_Attribute) {
        case Attribute::Capacity:
            return std::to_string(m_Gauge->capacity());
        case Attribute::TimeToEmpty:
            return std::to_string(m_Gauge->timeToEmpty());
        case Attribute::TimeToFull:
            return std::to_string(m_Gauge->timeToFull());
        case Attribute::Online:
            return m_Gauge->charging() ? "1" : "0";
        case Attribute::Status:
            if (!m_Gauge->charging())
                return "Discharging";
            return m_Gauge->capacity() >= 100 ? "Full" : "Charging";
        case Attribute::BatteryLow:
            break;
        }
        // Active low: at 2 % the line reads "0", at 3 % it reads "1".
        return m_Gauge->batteryLow() ? "0" : "1";
    }

    SimGauge* m_Gauge; // outlives the board's devices
    Attribute m_Attribute;
};

} // namespace

std::string SimGauge::batteryLowValue()
{
    return std::string(c_SysfsGpioDir) + "/gpio413/value";
}

SimGauge::SimGauge()
    : m_State(std::make_shared<State>())
{
    m_State->startNs = monotonicNs();
}

void SimGauge::addTo(SimBoard& board)
{
    for (Attribute attribute : {Attribute::Capacity, Attribute::TimeToEmpty, Attribute::TimeToFull,
                                Attribute::BatteryLow, Attribute::Online, Attribute::Status})
        board.addDevice(std::make_shared<GaugeDevice>(this, attribute));
}

void SimGauge::setCapacity(int percent)
{
    std::lock_guard<std::mutex> lock(m_State->mutex);
    m_State->startCapacity = std::clamp(percent, 0, 100);
    m_State->startNs = monotonicNs();
}

// The charge has to be taken under the old rate before drainSeconds and startNs change; otherwise
// the time already passed would be counted at the new rate. A negative value becomes 0, which
// holds the charge.
void SimGauge::setDrainSeconds(int seconds)
{
    std::lock_guard<std::mutex> lock(m_State->mutex);
    // The charge reached so far stays; the new rate runs from now.
    m_State->startCapacity = m_State->capacity();
    m_State->drainSeconds = std::max(0, seconds);
    m_State->startNs = monotonicNs();
}

void SimGauge::setCharging(bool charging)
{
    std::lock_guard<std::mutex> lock(m_State->mutex);
    // Freezes the charge reached under the previous direction before the flag flips. A part of a
    // percent not yet completed is dropped, since the start moves to now.
    m_State->startCapacity = m_State->capacity();
    m_State->charging = charging;
    m_State->startNs = monotonicNs();
}

bool SimGauge::charging() const
{
    std::lock_guard<std::mutex> lock(m_State->mutex);
    return m_State->charging;
}

int SimGauge::timeToFull() const
{
    std::lock_guard<std::mutex> lock(m_State->mutex);
    // At 80 % this is 20 * 60 = 1200 s, and 0 at full charge or without mains.
    return m_State->charging ? (100 - m_State->capacity()) * c_ChargeSecondsPerPercent : 0;
}

int SimGauge::capacity() const
{
    std::lock_guard<std::mutex> lock(m_State->mutex);
    return m_State->capacity();
}

int SimGauge::timeToEmpty() const
{
    std::lock_guard<std::mutex> lock(m_State->mutex);
    // Uses the discharge rate even while charging: 78 % at 10 s per percent reads 780 s.
    return m_State->capacity() * m_State->secondsPerPercent();
}

bool SimGauge::batteryLow() const
{
    // Takes no lock here, as capacity() locks for itself.
    return capacity() <= c_LowMark;
}

SimGauge* boardGauge(SimBoard& board)
{
    auto* device = board.deviceAs<GaugeDevice>(pathOf(Attribute::Capacity));
    return device ? device->gauge() : nullptr;
}

bool plugCharger(SimBoard& board, bool online, bool uevent)
{
    SimGauge* gauge = boardGauge(board);
    if (!gauge)
        return false;
    // The gauge changes before the uevent goes out, so a listener that reads the supply on
    // receiving it finds the new state.
    gauge->setCharging(online);
    if (!rootDir().empty()) {
        // Whole for the next start: written beside it, then renamed over it.
        const std::string path = rootPath(c_SimChargerStateFile);
        // With the error code passed in, a folder that cannot be made does not throw.
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
        {
            // The inner block closes the stream, and so flushes it, before the rename puts the
            // file in place.
            std::ofstream out(path + ".new", std::ios::trunc);
            out << (online ? "online\n" : "offline\n");
        }
        std::rename((path + ".new").c_str(), path.c_str());
    }
    // The charger module's supply, as its driver reports a change of it.
    if (uevent)
        board.netlink().sendUevent(
            "change", c_ChargerUeventDevPath, "power_supply",
            {"POWER_SUPPLY_NAME=fennsk_ac", online ? "POWER_SUPPLY_ONLINE=1" : "POWER_SUPPLY_ONLINE=0"});
    return true;
}

// Reads the first word only, and anything but "online" counts as unplugged. The gauge is not
// touched; the caller has to pass the result on.
bool chargerKeptOnline()
{
    if (rootDir().empty())
        return false;
    std::ifstream in(rootPath(c_SimChargerStateFile));
    std::string word;
    return bool(in >> word) && word == "online";
}

} // namespace quellmar::sim
