// What the models of the two SPI engines of the programmable logic (the
// front-end chips', the transmit chips') share: a transfer that takes a
// fixed time plus a time per command word, and the switch that hangs the
// engine busy.
#pragma once

#include "simboard/PlBlockModel.h"
#include "simboard/SharedState.h"

#include <cstdint>

namespace quellmar::sim {

class SpiEngineModel : public PlBlockModel {
public:
    // Transfer time: fixed part plus a part per command word.
    void setTransferTimeUs(int64_t fixedUs, int64_t perWordUs);
    // The engine reports busy for ever (a hung engine).
    void setStuckBusy(bool stuck);

protected:
    explicit SpiEngineModel(int64_t perWordUs)
        : m_PerWordUs(perWordUs)
    {
    }

    // The busy flag of the engine in the model's state.
    virtual bool& engineBusy() = 0;
    // When a transfer of that many command words started now ends.
    SimStamp transferEnd(int64_t words) const;
    // Whether a transfer in flight that ends at doneAt is over by now; never
    // while the engine is stuck.
    bool transferOver(const SimStamp& doneAt);

private:
    int64_t m_FixedUs = 5;
    int64_t m_PerWordUs;
    bool m_Stuck = false;
};

} // namespace quellmar::sim
