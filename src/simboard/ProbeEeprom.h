// The probe's 1-Wire EEPROM as the kernel's w1 sysfs interface shows it
// below the root: the bus master's slave list ("w1_master_slaves" in
// c_W1BusMasterDir, one id per line) and the
// slave's "eeprom" file, whose first 32 bytes hold the probe's name, a line
// feed and zero bytes. Plugging a probe in sets the host block's probe
// input, whose edge raises the probe interrupt.
#pragma once

#include "platform/DevicePaths.h"

#include <string>

namespace quellmar::sim {

class SimBoard;

// The family code of a DS2431 1024-bit EEPROM and a serial number.
constexpr const char* c_ProbeEepromId = "2d-00000c0ffee0";

// Writes the slave list and the EEPROM record for name (at most 30 bytes).
bool writeProbeEeprom(const std::string& name, const std::string& id = c_ProbeEepromId);
// An empty slave list: no EEPROM on the bus.
bool clearProbeEeprom();

// The EEPROM and the host block's probe input together; raise false sets
// the input without its interrupt.
bool plugProbe(SimBoard& board, const std::string& name, bool raise = true);
void unplugProbe(SimBoard& board, bool raise = true);

} // namespace quellmar::sim
