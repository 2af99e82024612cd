/*
 * Simulates a USB accelerator that is powered through two GPIO lines and sits behind a hub. Writes
 * to the export and unexport nodes create and remove line folders below the root, and the
 * accelerator has power while both folders hold a value of "1". From the time since power was last
 * seen to change, State::id() works out which USB id, if any, is on the bus, and the idVendor and
 * idProduct nodes answer from it. SimZerad and its devices share one State, guarded by its mutex.
 */
#include "simboard/SimZerad.h"

#include "platform/Clock.h"
#include "platform/DevicePaths.h"
#include "platform/Root.h"
#include "simboard/SimBoard.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quellmar::sim {

namespace {

// Both lines have to be high; either one low or not exported means no power.
const int c_Lines[] = {418, 420};

std::string lineDir(int line)
{
    return rootPath(std::string(c_SysfsGpioDir) + "/gpio" + std::to_string(line));
}

std::string readFile(const std::string& path)
{
    // A file that cannot be opened gives an empty string, which poweredNow() takes as not powered.
    // getline also drops the newline, so the text compares equal to "1".
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

} // namespace

// The devices and SimZerad hold this through shared pointers, so it lives as long as the last of
// them. The mutable members let the const id() record what it sees; callers hold the mutex.
struct SimZerad::State {
    mutable std::mutex mutex;
    Timing timing;
    bool stuck = false;
    bool never = false;
    bool hub = true;
    int failLine = -1;
    int exports = 0;
    // What was seen at the last look, and since when.
    mutable bool wasPowered = false;
    // Tells a board that was never powered from one just switched off. Without it, the accelerator
    // would appear on the bus for the first leaveMs after construction.
    mutable bool everPowered = false;
    // On the process clock, as the scanner's waits for it are, so a test on
    // virtual time sees the accelerator's delays on the same time.
    mutable int64_t sinceNs = quellmar::monotonicNs();

    bool poweredNow() const
    {
        for (int line : c_Lines) {
            const std::string dir = lineDir(line);
            if (!std::filesystem::is_directory(dir) || readFile(dir + "/value") != "1")
                return false;
        }
        return true;
    }

    // Called under the mutex whenever the accelerator is looked at.
    std::string id() const
    {
        const bool now = poweredNow();
        // The time restarts only on a change. Nothing watches the value files, so a change is
        // dated from the first look that finds it, not from the write itself.
        if (now != wasPowered) {
            wasPowered = now;
            sinceNs = quellmar::monotonicNs();
            if (now)
                everPowered = true;
        }
        const int64_t elapsed = (quellmar::monotonicNs() - sinceNs) / 1000000;
        // This comes after the power tracking, so the times are right again as soon as the stuck
        // state is lifted.
        if (stuck)
            return "18d1:9302";
        if (now) {
            if (never || elapsed < timing.appearMs)
                return "";
            // With appearMs 300 and firmwareMs 500, a look at 299 ms finds nothing, looks from 300
            // to 799 ms find the first id, and from 800 ms on the second.
            return elapsed < timing.appearMs + timing.firmwareMs ? "1a6e:089a" : "18d1:9302";
        }
        // After power goes, the device lingers on the bus until leaveMs has passed.
        if (everPowered && !never && elapsed < timing.leaveMs)
            return "18d1:9302";
        return "";
    }
};

namespace {

class ExportDevice : public SimDevice {
public:
    ExportDevice(std::shared_ptr<SimZerad::State> state, bool exportFile)
        : SimDevice(std::string(c_SysfsGpioDir) + (exportFile ? "/export" : "/unexport"), 0)
        , m_State(std::move(state))
        , m_Export(exportFile)
    {
    }

    ssize_t onWrite(SimOpenFile&, const void* buffer, size_t count) override
    {
        const std::string text(static_cast<const char*>(buffer), count);
        int line = -1;
        std::istringstream(text) >> line;
        std::lock_guard<std::mutex> lock(m_State->mutex);
        const std::string dir = lineDir(line);
        std::error_code ec;
        if (m_Export) {
            // Counts attempts, including those that fail or meet a line already exported.
            ++m_State->exports;
            if (line == m_State->failLine)
                return ssize_t(count); // taken, but the line does not appear
            if (std::filesystem::is_directory(dir)) {
                errno = EBUSY;
                return -1;
            }
            // A new line starts as an input at 0, so exporting both lines does not yet give power;
            // that takes a "1" in each value file.
            std::filesystem::create_directories(dir, ec);
            std::ofstream(dir + "/direction") << "in\n";
            std::ofstream(dir + "/value") << "0\n";
        } else {
            if (!std::filesystem::is_directory(dir)) {
                errno = EINVAL;
                return -1;
            }
            // Removing the folder takes the value file with it, so unexporting either line also
            // cuts the power.
            std::filesystem::remove_all(dir, ec);
        }
        return ssize_t(count);
    }

private:
    std::shared_ptr<SimZerad::State> m_State;
    bool m_Export;
};

// One of idVendor and idProduct of a USB device; ENODEV while the device
// is off the bus, as an attribute of a removed device answers.
class UsbIdDevice : public SimDevice {
public:
    UsbIdDevice(std::shared_ptr<SimZerad::State> state, const std::string& device, bool vendor, bool hub)
        : SimDevice(std::string(c_UsbDevicesDir) + "/" + device + (vendor ? "/idVendor" : "/idProduct"), 0)
        , m_State(std::move(state))
        , m_Vendor(vendor)
        , m_Hub(hub)
    {
    }

    ssize_t onRead(SimOpenFile& file, void* buffer, size_t count) override
    {
        std::string id;
        {
            std::lock_guard<std::mutex> lock(m_State->mutex);
            // The hub's id does not depend on power or time. The lock covers only this lookup, as
            // the text below is built from a local copy.
            id = m_Hub ? (m_State->hub ? "0424:3803" : "") : m_State->id();
        }
        if (id.empty()) {
            errno = ENODEV;
            return -1;
        }
        // The id is four digits, a colon and four digits: "0424:3803" gives "0424" or "3803".
        // Vendor and product are separate reads that each look afresh, so a pair read across a
        // change can mix two ids.
        const std::string text = (m_Vendor ? id.substr(0, 4) : id.substr(5, 4)) + "\n";
        return file.readText(text, buffer, count);
    }

private:
    std::shared_ptr<SimZerad::State> m_State;
    bool m_Vendor;
    bool m_Hub;
};

} // namespace

SimZerad::SimZerad()
    : m_State(std::make_shared<State>())
{
}

void SimZerad::addTo(SimBoard& board)
{
    // The flags select export or unexport here and, below, vendor before hub: "1-1" is the hub and
    // "1-1.2" the accelerator behind it.
    board.addDevice(std::make_shared<ExportDevice>(m_State, true));
    board.addDevice(std::make_shared<ExportDevice>(m_State, false));
    board.addDevice(std::make_shared<UsbIdDevice>(m_State, "1-1", true, true));
    board.addDevice(std::make_shared<UsbIdDevice>(m_State, "1-1", false, true));
    board.addDevice(std::make_shared<UsbIdDevice>(m_State, "1-1.2", true, false));
    board.addDevice(std::make_shared<UsbIdDevice>(m_State, "1-1.2", false, false));
}

void SimZerad::setTiming(const Timing& timing)
{
    std::lock_guard<std::mutex> lock(m_State->mutex);
    m_State->timing = timing;
}

void SimZerad::setStuckOnBus(bool stuck)
{
    std::lock_guard<std::mutex> lock(m_State->mutex);
    m_State->stuck = stuck;
}

void SimZerad::setNeverAppears(bool never)
{
    std::lock_guard<std::mutex> lock(m_State->mutex);
    m_State->never = never;
}

void SimZerad::setHubPresent(bool present)
{
    std::lock_guard<std::mutex> lock(m_State->mutex);
    m_State->hub = present;
}

void SimZerad::failExport(int line)
{
    // The setting stays until it is replaced: each later export of this line reports success but
    // creates no folder.
    std::lock_guard<std::mutex> lock(m_State->mutex);
    m_State->failLine = line;
}

bool SimZerad::powered() const
{
    std::lock_guard<std::mutex> lock(m_State->mutex);
    // Reads the lines without updating the tracked change, so unlike busId() it does not start the
    // delays.
    return m_State->poweredNow();
}

std::string SimZerad::busId() const
{
    std::lock_guard<std::mutex> lock(m_State->mutex);
    return m_State->id();
}

int SimZerad::exportCount() const
{
    std::lock_guard<std::mutex> lock(m_State->mutex);
    return m_State->exports;
}

} // namespace quellmar::sim
