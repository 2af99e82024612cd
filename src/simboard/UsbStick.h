// A USB stick on the simulated board, as the operating system presents one:
// its first partition (c_UsbPartitionNode) mounted at a folder (a real path), listed
// in both mount tables below the root, and a kernel uevent for the
// partition's arrival or removal. The desktop board plugs one in at start
// when QUELLMAR_SIM_USB_STICK names its mount folder.
#pragma once

#include <string>

namespace quellmar::sim {

class SimBoard;

constexpr const char* c_SimUsbStickVariable = "QUELLMAR_SIM_USB_STICK";
constexpr const char* c_UsbPartitionDevPath = "/devices/platform/usb/1-1/1-1.4/host0/block/sda/sda1";

// The mount folder is made; its blanks are written as the kernel escapes
// them ("\040"). With uevent false the tables change without an event (a
// stick mounted before the application started). The stick is of the
// board's stickKind(): a read-only one is mounted "ro", a full one fails
// writes past its size (SimFileSystem.h).
bool plugUsbStick(SimBoard& board, const std::string& mountPoint, bool uevent = true);
// Empties both tables (the folder stays, as a mount point does); from now
// on every write below the mount point fails (SimFileSystem.h): EIO, and
// ENODEV once the remove uevent is sent.
void unplugUsbStick(SimBoard& board, bool uevent = true);
// The two table lines for a mount point.
std::string usbMountsLine(const std::string& mountPoint, bool readOnly = false);
std::string usbMountInfoLine(const std::string& mountPoint, bool readOnly = false);

} // namespace quellmar::sim
