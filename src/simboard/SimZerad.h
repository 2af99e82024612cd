// The USB Edge TPU accelerator of the simulated board, with the sysfs it is
// seen through: the GPIO export and unexport files (an export makes the
// line's directory below the root with its direction and value files, an
// unexport removes it), the on-board USB hub and the accelerator's own USB
// device. The accelerator is powered while lines 418 and 420 are both
// exported and at 1; it appears on the bus a while after power-on (first
// as "1a6e:089a", then, its firmware loaded, as "18d1:9302") and leaves a
// while after power-off. Its state is worked out whenever its identity is
// read, from the value files and the times the power changed.
#pragma once

#include "simboard/SimDevice.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace quellmar::sim {

class SimBoard;

class SimZerad {
public:
    struct Timing {
        int appearMs = 150; // from power-on to the first identity
        int firmwareMs = 60; // from then on to the runtime's identity
        int leaveMs = 40; // from power-off to off the bus
    };

    SimZerad();
    // Adds the sysfs devices to the board (before prepareRoot).
    void addTo(SimBoard& board);

    void setTiming(const Timing& timing);
    // Faults: stays on the bus whatever the power; never appears; the hub
    // is missing; the export of this line fails (-1: none).
    void setStuckOnBus(bool stuck);
    void setNeverAppears(bool never);
    void setHubPresent(bool present);
    void failExport(int line);

    bool powered() const;
    // "", "1a6e:089a" or "18d1:9302".
    std::string busId() const;
    int exportCount() const;

    struct State;

private:
    std::shared_ptr<State> m_State;
};

} // namespace quellmar::sim
