// The ultrasound IP's devices of the simulated board: /dev/varnisk_pl with
// its block models, /dev/jorvane and /dev/dravik.
#pragma once

#include <cstdint>

namespace quellmar::sim {

class SimBoard;

// The bitstream build time the simulated bitstream carries: the one the
// application requires, 2026-07-30 12:17:06.
uint32_t defaultBitstreamTimeStamp();

// Adds the three devices with the host and scan-sequencer models (and
// every further block model registered here) to a board.
void addVarniskDevices(SimBoard& board);

} // namespace quellmar::sim
