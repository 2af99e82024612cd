/*
 * Lists the USB devices in sysfs and matches their identities against the ones asked for.
 * usbDevicesOnBus() gathers folder names and has readUsbDeviceId() form each identity; the two
 * queries after it work from that list. Nothing is cached, so each query scans again.
 */
#include "platform/UsbBus.h"

#include "platform/DevicePaths.h"
#include "platform/Root.h"
#include "platform/SysfsAttribute.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace quellmar {
namespace {

std::string trimmed(const std::string& text)
{
    const char* space = " \t\n\r\f\v";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return std::string();
    // A last non-space character exists once a first one does: " 0424 " has them at 1 and 4, which
    // gives length 4.
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// A failed read and a blank attribute both come out as "", so callers need one test.
std::string readTrimmed(const std::string& path)
{
    const AttributeResult result = readAttribute(path);
    return result.ok() ? trimmed(result.value) : std::string();
}

} // namespace

std::string readUsbDeviceId(const std::string& devicePath)
{
    const std::string vendor = readTrimmed(devicePath + "/idVendor");
    if (vendor.empty())
        return std::string();
    const std::string product = readTrimmed(devicePath + "/idProduct");
    if (product.empty())
        return std::string();
    return vendor + ":" + product;
}

std::vector<UsbDevice> usbDevicesOnBus()
{
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code forms do not throw on a listing error; a failing step ends the loop and keeps
    // the names found so far.
    for (fs::directory_iterator it(rootPath(c_UsbDevicesDir), ec), end; !ec && it != end; it.increment(ec)) {
        // sysfs lists its devices as links to their folders.
        std::error_code typeError;
        const std::string name = it->path().filename().string();
        // is_directory follows the links. Its error goes to typeError, since in ec a single
        // dangling link would end the whole listing.
        if (name.find(':') == std::string::npos && fs::is_directory(it->path(), typeError))
            names.push_back(name);
    }
    // Directory order is unspecified. The order is that of text, so "1-10" comes before "1-2".
    std::sort(names.begin(), names.end());
    std::vector<UsbDevice> devices;
    for (const std::string& name : names) {
        const std::string path = std::string(c_UsbDevicesDir) + "/" + name;
        std::string id = readUsbDeviceId(path);
        // A device that left after the listing has no readable identity and is dropped here.
        if (!id.empty())
            devices.push_back({path, std::move(id)});
    }
    return devices;
}

std::vector<std::string> usbIdsOnBus(const std::vector<std::string>& ids)
{
    const std::vector<UsbDevice> devices = usbDevicesOnBus();
    std::vector<std::string> present;
    for (const std::string& id : ids) {
        const bool onBus = std::any_of(devices.begin(), devices.end(), [&](const UsbDevice& d) { return d.id == id; });
        // The second test drops repeats: asking for A, B, A with only A on the bus gives A once.
        if (onBus && std::find(present.begin(), present.end(), id) == present.end())
            present.push_back(id);
    }
    return present;
}

bool isOnBoardUsbHubOnBus()
{
    return !usbIdsOnBus({c_OnBoardUsbHubId}).empty();
}

} // namespace quellmar
