// The battery's gas gauge and its battery-low line as the desktop board
// shows them: "capacity", "time_to_empty_avg" and "time_to_full_avg" of the
// gauge's power supply, and the value of GPIO 413 (the battery-low line,
// active low). The charge starts at 80 % and holds, unless a scenario lowers
// it or lets it drain by the board's clock; the time to empty follows the
// charge, and the line goes low at 2 % and below. Writing a number to
// "capacity" sets the charge from then on, as writing the plain file did.
//
// The charger beside it (its "online" and "status"): with mains plugged in
// (setCharging) the charge rises 1 % a minute up to 100 % instead of
// draining, "status" reads "Charging" ("Full" at 100 %) and the time to
// full follows the charge; unplugged, the drain goes on from the charge
// reached. The charger's uevent is the board's to send (plugCharger).
//
// Without the board installed the same values are plain files below the
// root, written once when the root is prepared.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace quellmar::sim {

class SimBoard;

class SimGauge {
public:
    static constexpr int c_DefaultCapacity = 80;
    // Seconds of run time per percent without a drain (80 % read 3 h).
    static constexpr int c_HoldSecondsPerPercent = 135;
    static constexpr int c_LowMark = 2; // percent; the line is low at or below
    // Seconds of mains per percent charged (an empty battery full in 100 min).
    static constexpr int c_ChargeSecondsPerPercent = 60;
    // The battery-low line's "value" below the sysfs GPIO folder.
    static std::string batteryLowValue();

    SimGauge();

    void addTo(SimBoard& board);

    // The charge from now on (0..100); the drain, if any, starts again here.
    void setCapacity(int percent);
    // One percent less every `seconds` of the board's clock; 0 holds.
    void setDrainSeconds(int seconds);

    // Mains plugged in (true) or pulled out; the charge reached stays.
    void setCharging(bool charging);

    int capacity() const;
    int timeToEmpty() const;
    int timeToFull() const;
    bool charging() const;
    bool batteryLow() const;

    struct State;

private:
    std::shared_ptr<State> m_State;
};

// The gauge of a board built by defaultBoard(), or null.
SimGauge* boardGauge(SimBoard& board);

// Where the board keeps whether mains is plugged in ("online" or
// "offline"), below the root: the charger stays plugged across the
// application's restarts, as the unit's does.
constexpr const char* c_SimChargerStateFile = "/run/quellmar-sim/charger";

// Mains plugged in or pulled out on the board's gauge: its state kept in
// c_SimChargerStateFile and, with uevent, the charger's "change" uevent.
// False when the board has no gauge.
bool plugCharger(SimBoard& board, bool online, bool uevent = true);
// The state kept in c_SimChargerStateFile (false without the file).
bool chargerKeptOnline();

} // namespace quellmar::sim
