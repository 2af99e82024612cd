// Scenarios of the desktop board for programs run as separate processes
// (the command-line tools' tests): register memory is shared through the
// backing files, but faults and the clock live in the models of each
// process, so they are read from a file below the root at start:
//
//   <root>/etc/quellmar-sim/scenario
//
// One "key=value" per line; blank lines and lines starting with '#' are
// skipped; blanks around key and value are ignored. Unknown keys and bad
// values are reported on standard error ("quellmar-sim: ...") and skipped.
// Numbers are decimal or 0x-hexadecimal; lists are comma-separated. A switch
// takes 1 (true, on) or 0 (false, off): a fault key set to 0 switches that
// fault off, and so does "0" for the keys that take "stuck".
//
//   clock=virtual             sleeps advance a virtual clock instead of
//                             waiting (time-outs of 1 s cost nothing); for
//                             the tools: quellmar's ClockTimers would wait
//                             on it for hardware sleeps
//   pll.never-locks=1         the receive clock PLL never locks
//   afe.link-never-up=1       the LVDS link of the AFE5832s never aligns
//   afe.busy=stuck            the AFE5832 SPI engine stays busy
//   afe.dead=e|o[:<n>]        the chip on SENe or SENo ignores writes and
//                             answers n to reads (default 0)
//   afe.stuck-bit=e|o:<bit>:<0|1>   data bit 0..15 of that chip's registers
//                             reads low or high whatever was written
//   tx.busy=stuck             the TX7516 SPI engine stays busy
//   tx.busy-us=<n>            every TX7516 transfer takes n microseconds
//   tx.dead=A|B               that pulser chip does not answer (error bit)
//   tx.fail-transfer=<n>      the n-th transfer from start ends with the error bit
//   tx.stale-valid=1          a start keeps the previous read's valid bit
//   tx.crc-error=1            persistent pulser CRC error (status bit 0)
//   tx.thermal=1              persistent thermal shutdown (status bit 1)
//   tx.timing-error=1         persistent pulser timing error (status bit 2)
//   tx.trsw-error=1           persistent T/R switch error (status bit 3)
//   tx.stuck-bit=A|B:<page>:<bit>:<0|1>   data bit 0..31 of that chip's
//                             registers reads low or high: page 0 the global
//                             registers 0..63, 1..17 the register page that
//                             bit page-1 of register 2 selects, * all pages
//   tx.error-a=<n>, tx.error-b=<n>   the pulser error words
//   zbt.stuck-bit=<bit>:<0|1> a ZBT data bit stuck low or high
//   zbt.bad-region=<start>:<count>   ZBT words that store inverted
//   zbt.alias-bit=<bit>       ZBT address line bit not connected
//   acq.stall=<frames>        the acquisition counter stops at that many frames
//   acq.frame-us=<n>          frame period in microseconds (default 1000)
//   acq.channel-gain=<c,...>:<per mille>   receive channel gain (0 dead)
//   probe.connected=0|1       a probe behind the MUX board (default 1)
//   probe.element-gain=<e,...>:<per mille> probe element gain (0 dead)
//   probe.mux-latch-error=1   every MUX acquisition raises the latch error
//   displayport.connected=0|1 a display on the DisplayPort output (the R5
//                             status word's bit 0); the desktop board has
//                             one, the desktop window standing for it
//   gauge.capacity=<0..100>   the battery's charge at start (default 80)
//   gauge.drain-s=<n>         the charge falls 1 % every n seconds of the
//                             board's clock (0 holds it); the time to empty
//                             reads charge x n s, and the battery-low line
//                             goes low at 2 % and below (SimGauge.h)
//   r5.idle-after-s=<n>       the R5's idle detector reports an idle probe
//                             once, when it has been ACTIVE for n seconds
//                             of the board's clock since its latest
//                             request (0 never), as a probe laid down
//   stick.read-only=0|1       the USB stick plugged in from now on is
//                             mounted read-only ("ro" in the mount table;
//                             a change there fails with EROFS)
//   stick.size-kb=<n>         the USB stick plugged in from now on holds n
//                             KiB (0: its folder's disk); a write past it
//                             fails with ENOSPC (SimFileSystem.h). Both
//                             are read again at each plug (Pause)
//   timeout.<name>-s=<n>      the application's time-out name lasts n
//                             seconds (1..86400) instead of what its
//                             setting says: "deep-power-down", the
//                             inactivity time before deep power-down;
//                             "system-monitor", the interval of the
//                             system monitor's readings (the battery's
//                             end comes on the third reading below its
//                             threshold) (platform/Clock.h, timeoutMs)
#pragma once

#include <string>

namespace quellmar::sim {

class SimBoard;

// The scenario file's device path.
constexpr const char* c_ScenarioPath = "/etc/quellmar-sim/scenario";

// Applies the scenario at path (resolved below the root) to the board's
// models, only its keys that start with prefix when one is given; no
// file: nothing happens. Returns the number of applied keys.
int applyScenarioFile(SimBoard& board, const std::string& devicePath = c_ScenarioPath,
                      const std::string& prefix = std::string());
// The stick's keys ("stick."), read again when a stick is plugged in: the
// stick a hand brings next is of the kind the file says then.
int applyStickScenario(SimBoard& board);
// Applies one key; false (with the message on standard error) when the key
// or the value is not understood.
bool applyScenarioKey(SimBoard& board, const std::string& key, const std::string& value);

} // namespace quellmar::sim
