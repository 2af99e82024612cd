// The devices on the USB bus as sysfs lists them (c_UsbDevicesDir, below
// the root): each device folder's "vvvv:pppp" identity, read from its
// idVendor and idProduct attributes through deviceIo(), so that a simulated
// device that leaves the bus (its attributes answer ENODEV) drops out of
// the list. The stick utilities and the AI accelerator's power sequence
// both scan through here. Plain C++ for the tools.
#pragma once

#include <string>
#include <vector>

namespace quellmar {

// The on-board hub; seen on the bus, the bus itself is up.
constexpr const char* c_OnBoardUsbHubId = "0424:3803";

struct UsbDevice {
    std::string path; // the device folder's device path, below c_UsbDevicesDir ("1-1")
    std::string id; // "0424:3803"
};

// vendor ":" product of a device folder (its device path), each trimmed of
// white space; "" when either attribute cannot be read or is empty.
std::string readUsbDeviceId(const std::string& devicePath);

// Every device folder with an identity, in name order; interfaces ("1-1:1.0")
// are not devices and are skipped. Empty when the folder cannot be listed.
std::vector<UsbDevice> usbDevicesOnBus();

// Which of ids (exact, case-sensitive) are on the bus, each once, in the
// order asked.
std::vector<std::string> usbIdsOnBus(const std::vector<std::string>& ids);

bool isOnBoardUsbHubOnBus();

} // namespace quellmar
