// The ioctl requests of the ultrasound IP's register device /dev/varnisk_pl
// and the R5 log device /dev/dravik, as user space issues them. Plain C++
// so the simulated board and the tools share the numbers.
#pragma once

namespace quellmar {

// write, 'r', 114, size 8; the argument is not read. Registers the calling
// task for SIGUSR1 with the IrqStatus word until the file is closed.
constexpr unsigned long c_RegisterTaskIoctl = 0x40087272UL;
// read, 's', 105, 4 bytes: the size of the register space (16777216).
constexpr unsigned long c_IpMemSizeIoctl = 0x80047369UL;
// read, 's', 106, 4 bytes: the OR of every IrqStatus word signalled since
// the last request, cleared by the request. A standard signal is pending
// at most once, so a second SIGUSR1 raised before the first was taken is
// lost with its word; reading this after each signal recovers its bits.
// Kernels without it answer -1 (EPERM, "Invalid IOCTL").
constexpr unsigned long c_IrqAccumulatedIoctl = 0x8004736AUL;
// read, 'r', 115, 4 bytes on /dev/dravik: the R5 status word; bit 0 set
// while a DisplayPort sink is connected.
constexpr unsigned long c_R5StatusIoctl = 0x80047273UL;

constexpr unsigned c_VarniskPlSize = 0x1000000;

} // namespace quellmar
