/*
 * Turns "key=value" text into calls on the board's models. applyScenarioFile() reads the file line
 * by line and hands the keys that match its prefix to applyScenarioKey(), which picks the model by
 * key, parses the value with the helpers at the top and calls a setter. The helpers report bad
 * text by throwing; applyScenarioKey() catches that, prints one message and returns false, so a
 * bad line does not stop the lines after it. applyStickScenario() takes the same path for the
 * stick's keys alone.
 */
#include "simboard/SimScenario.h"
#include "platform/DevicePaths.h"

#include "platform/Clock.h"
#include "platform/Root.h"
#include "simboard/AcquisitionModel.h"
#include "simboard/AfeBlockModel.h"
#include "simboard/R5Devices.h"
#include "simboard/RxClockModel.h"
#include "simboard/SennicDevices.h"
#include "simboard/SimBoard.h"
#include "simboard/SimClock.h"
#include "simboard/SimGauge.h"
#include "simboard/TxBlockModel.h"
#include "simboard/VarniskPlDevice.h"
#include "simboard/ZbtModel.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <vector>

namespace quellmar::sim {

namespace {

std::string trim(const std::string& s)
{
    // The carriage return is in the set so that a file with CRLF line ends reads the same. Text of
    // blanks alone gives an empty string.
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return std::string();
    const size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

long long number(const std::string& text)
{
    const std::string t = trim(text);
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an ERANGE left by an earlier call
    // would refuse a good number.
    errno = 0;
    // Base 0 takes the base from the prefix: "0x10" gives 16, "10" gives 10, and a leading zero
    // means octal, so "010" gives 8.
    const long long v = std::strtoll(t.c_str(), &end, 0);
    // Empty text needs its own test, because end then points at the terminator just as it does
    // after a complete number. "12ms" stops at the 'm' and is refused as a whole.
    if (t.empty() || *end != '\0')
        throw std::invalid_argument("not a number: '" + t + "'");
    if (errno == ERANGE)
        throw std::out_of_range("out of range: '" + t + "'");
    return v;
}

// The application's time-outs a scenario sets ("timeout.<name>-s"; the
// names platform/Clock.h gives), between commas.
constexpr const char* c_ScenarioTimeouts = ",deep-power-down,system-monitor,";

// The models turn durations into nanoseconds (times 1000): an hour is far
// beyond any scenario and far below what that product can hold.
constexpr long long c_MaxDurationUs = 3'600'000'000LL;

long long durationUs(const std::string& text)
{
    const long long v = number(text);
    if (v < 0 || v > c_MaxDurationUs)
        throw std::out_of_range("expects 0.." + std::to_string(c_MaxDurationUs) + " us");
    return v;
}

std::vector<long long> numberList(const std::string& text)
{
    // "3,5" gives {3, 5}. An empty item reaches number() and throws, so "3,,5" and "3," are
    // refused.
    std::vector<long long> out;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        out.push_back(number(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos)
            return out;
        start = comma + 1;
    }
}

// "a:b" split at the first colon; b empty when there is none.
std::pair<std::string, std::string> pair(const std::string& text)
{
    // "1:2:3" gives "1" and "2:3", and number() then refuses the second part. The parts are not
    // trimmed here; number() does that for itself.
    const size_t colon = text.find(':');
    if (colon == std::string::npos)
        return {text, std::string()};
    return {text.substr(0, colon), text.substr(colon + 1)};
}

// "a:b:c" split at every colon.
std::vector<std::string> fields(const std::string& text, size_t count)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t colon = text.find(':', start);
        out.push_back(trim(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start)));
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    // Empty pieces count too: "e:3:" has three fields, and its empty last one is left for the
    // field's own parser to refuse.
    if (out.size() != count)
        throw std::invalid_argument("expects " + std::to_string(count) + " fields separated by ':'");
    return out;
}

// A switch: 1, true or on, and 0, false or off; a fault key set to 0 is
// off, whatever it was before.
bool onOff(const std::string& text)
{
    if (text == "1" || text == "true" || text == "on")
        return true;
    if (text == "0" || text == "false" || text == "off")
        return false;
    throw std::invalid_argument("expects 1 or 0");
}

// "stuck", or 0 for an engine that works.
bool stuck(const std::string& text)
{
    if (text == "stuck")
        return true;
    if (text == "0")
        return false;
    throw std::invalid_argument("expects 'stuck' or 0");
}

bool level(const std::string& text)
{
    if (text == "0")
        return false;
    if (text == "1")
        return true;
    throw std::invalid_argument("expects level 0 or 1");
}

int bitNumber(const std::string& text, int highest)
{
    const long long bit = number(text);
    // The range is checked before the value is narrowed to int, so a huge number cannot wrap into
    // range. The bound is inclusive: 15 for a 16-bit word, 31 for a 32-bit one.
    if (bit < 0 || bit > highest)
        throw std::invalid_argument("bit out of range 0.." + std::to_string(highest));
    return int(bit);
}

template <typename T>
T& need(VarniskPlDevice* pl)
{
    // A null pl counts as a missing model, so callers pass the pointer on untested. The exception
    // ends up as the key's message on standard error.
    T* model = pl ? pl->modelAs<T>() : nullptr;
    if (!model)
        throw std::invalid_argument("the board has no such model");
    return *model;
}

int chipFromLetter(const std::string& v)
{
    if (v == "A" || v == "a" || v == "1")
        return 1;
    if (v == "B" || v == "b" || v == "2")
        return 2;
    throw std::invalid_argument("expects A or B");
}

} // namespace

bool applyScenarioKey(SimBoard& board, const std::string& key, const std::string& value)
{
    // This may be null. Only the keys that need this device fail then; those for the clock, the
    // stick or the gauge still work.
    auto* pl = board.deviceAs<VarniskPlDevice>(c_VarniskPlNode);
    try {
        if (key == "clock") {
            if (value != "virtual")
                throw std::invalid_argument("expects 'virtual'");
            // setClock() is given a pointer, so the clock has to outlive this call. Being static,
            // it is also the same clock when the key is applied twice.
            static SimClock virtualClock;
            setClock(&virtualClock);
        } else if (key == "pll.never-locks") {
            // A delay of -1 stands for never; switching the key off puts the model's default delay
            // back.
            need<RxClockModel>(pl).setLockDelayUs(onOff(value) ? -1 : RxClockModel::c_DefaultLockDelayUs);
        } else if (key == "afe.link-never-up") {
            // The argument is the number of restarts until the link aligns, with 0 for never, so
            // the switch maps on to 0 and off to 1.
            need<AfeBlockModel>(pl).setRestartsToAlign(onOff(value) ? 0 : 1);
        } else if (key == "afe.busy") {
            need<AfeBlockModel>(pl).setStuckBusy(stuck(value));
        } else if (key == "afe.dead") {
            const auto p = pair(value);
            int line = -1;
            if (p.first == "e" || p.first == "SENe")
                line = 0;
            else if (p.first == "o" || p.first == "SENo")
                line = 1;
            else
                throw std::invalid_argument("expects e or o");
            // The answer is optional: "e" alone makes the chip read as 0, while "e:0xFFFF" makes
            // it read as 0xFFFF.
            need<AfeBlockModel>(pl).setDeadLine(line, true, uint16_t(p.second.empty() ? 0 : number(p.second)));
        } else if (key == "afe.stuck-bit") {
            const auto f = fields(value, 3);
            int line = -1;
            if (f[0] == "e" || f[0] == "SENe")
                line = 0;
            else if (f[0] == "o" || f[0] == "SENo")
                line = 1;
            else
                throw std::invalid_argument("expects e or o");
            need<AfeBlockModel>(pl).setStuckBit(line, bitNumber(f[1], 15), level(f[2]));
        } else if (key == "tx.stuck-bit") {
            const auto f = fields(value, 4);
            // Pages in the file count from 1 because 0 names the global registers, while banks
            // count from 0. "A:3:5:1" therefore sets bit 5 high in bank 2 of chip 1, page 17 is
            // bank 16, and "*" keeps the all-banks value set here.
            int bank = TxBlockModel::c_AllBanks;
            if (f[1] != "*") {
                const long long page = number(f[1]);
                if (page < 0 || page > TxBlockModel::c_Pages)
                    throw std::invalid_argument("page out of range 0..17 or *");
                bank = page == 0 ? TxBlockModel::c_GlobalBank : int(page - 1);
            }
            need<TxBlockModel>(pl).setStuckBit(chipFromLetter(f[0]), bank, bitNumber(f[2], 31), level(f[3]));
        } else if (key == "tx.crc-error" || key == "tx.thermal" || key == "tx.timing-error" || key == "tx.trsw-error") {
            // The value is parsed once for all four keys, before the model is touched. Switching
            // one off clears only that key's status bit, so the other errors stay raised.
            const bool on = onOff(value);
            TxBlockModel& tx = need<TxBlockModel>(pl);
            if (key == "tx.crc-error")
                on ? tx.injectCrcError(true) : tx.clearErrors(pl::tx::c_StatusCrc);
            else if (key == "tx.thermal")
                on ? tx.injectThermalShutdown(true) : tx.clearErrors(pl::tx::c_StatusThermal);
            else if (key == "tx.timing-error")
                on ? tx.injectTimingError(true) : tx.clearErrors(pl::tx::c_StatusTiming);
            else
                on ? tx.injectTrSwitchError(true) : tx.clearErrors(pl::tx::c_StatusTrSwitch);
        } else if (key == "tx.busy") {
            need<TxBlockModel>(pl).setStuckBusy(stuck(value));
        } else if (key == "tx.busy-us") {
            need<TxBlockModel>(pl).setTransferTimeUs(durationUs(value), 0);
        } else if (key == "tx.dead") {
            need<TxBlockModel>(pl).setDeadChip(chipFromLetter(value), true);
        } else if (key == "tx.fail-transfer") {
            need<TxBlockModel>(pl).failTransfer(int(number(value)));
        } else if (key == "tx.stale-valid") {
            // The sense is inverted: the key asks for a stale valid bit, the setter for whether a
            // start clears it.
            need<TxBlockModel>(pl).setValidClearedOnStart(!onOff(value));
        } else if (key == "tx.error-a" || key == "tx.error-b") {
            if (!pl)
                throw std::invalid_argument(std::string("the board has no ") + c_VarniskPlNode);
            // The words are poked straight into the registers, so the model lock is held until the
            // write is done. It is also released if number() throws.
            auto l = pl->lockModel();
            pl->poke32(key == "tx.error-a" ? TxBlockModel::c_TxErrorA : TxBlockModel::c_TxErrorB,
                       uint32_t(number(value)));
        } else if (key == "zbt.stuck-bit") {
            const auto p = pair(value);
            // The level may be left out and is then low: "5" and "5:0" both hold bit 5 at 0, and
            // any number other than 0 holds it at 1.
            need<ZbtModel>(pl).setStuckBit(int(number(p.first)), !p.second.empty() && number(p.second) != 0);
        } else if (key == "zbt.bad-region") {
            const auto p = pair(value);
            // Here the second part is required: without a count, number() gets empty text and
            // throws.
            need<ZbtModel>(pl).setBadRegion(uint32_t(number(p.first)), uint32_t(number(p.second)));
        } else if (key == "zbt.alias-bit") {
            need<ZbtModel>(pl).setAliasedAddressBit(int(number(value)));
        } else if (key == "acq.stall") {
            need<AcquisitionModel>(pl).setStallAtFrames(int(number(value)));
        } else if (key == "acq.frame-us") {
            need<AcquisitionModel>(pl).setFramePeriodUs(durationUs(value));
        } else if (key == "acq.channel-gain" || key == "probe.element-gain") {
            const auto p = pair(value);
            // The gain and the whole index list are parsed before the first setter runs, so a bad
            // number in either changes no gain. "3,5:0" sets channels 3 and 5 to 0.
            const int gain = int(number(p.second));
            AcquisitionModel& acq = need<AcquisitionModel>(pl);
            for (long long index : numberList(p.first)) {
                if (key == "acq.channel-gain")
                    acq.setChannelGain(int(index), gain);
                else
                    acq.setElementGain(int(index), gain);
            }
        } else if (key == "probe.connected") {
            need<AcquisitionModel>(pl).setProbeConnected(onOff(value));
        } else if (key == "probe.mux-latch-error") {
            need<AcquisitionModel>(pl).setMuxLatchError(onOff(value));
        } else if (key == "displayport.connected") {
            auto* dravik = board.deviceAs<DravikDevice>(c_DravikNode);
            if (!dravik)
                throw std::invalid_argument("this board has no R5 log device");
            dravik->setR5Status(onOff(value) ? 1 : 0);
        } else if (key == "stick.read-only") {
            board.stickKind().readOnly = onOff(value);
        } else if (key == "stick.size-kb") {
            const long long v = number(value);
            // A negative value has to be refused before the cast to unsigned, where -1 would
            // become an enormous size. 64 gives 65536 bytes, and 0 stays 0.
            if (v < 0)
                throw std::out_of_range("expects 0 or more KiB");
            board.stickKind().sizeBytes = uint64_t(v) * 1024;
        } else if (key == "gauge.capacity" || key == "gauge.drain-s") {
            SimGauge* gauge = boardGauge(board);
            if (!gauge)
                throw std::invalid_argument("this board has no gas gauge");
            // Both keys share the parsed value but not its range: a percentage for the charge, up
            // to one day in seconds for the drain.
            const long long v = number(value);
            if (key == "gauge.capacity") {
                if (v < 0 || v > 100)
                    throw std::out_of_range("expects 0..100");
                gauge->setCapacity(int(v));
            } else {
                if (v < 0 || v > 86400)
                    throw std::out_of_range("expects 0..86400 s");
                gauge->setDrainSeconds(int(v));
            }
        } else if (key == "r5.idle-after-s") {
            auto* telemetry = board.deviceAs<SennicTelemetryDevice>(sennic::c_TelemetryNode);
            if (!telemetry)
                throw std::invalid_argument("this board has no R5 idle detector");
            const long long v = number(value);
            if (v < 0 || v > 86400)
                throw std::out_of_range("expects 0..86400 s");
            telemetry->model().setIdleAfterSeconds(int(v));
        } else if (key.rfind("timeout.", 0) == 0 && key.size() > 10 && key.compare(key.size() - 2, 2, "-s") == 0) {
            // Cuts off the 8 characters of "timeout." and the 2 of "-s":
            // "timeout.system-monitor-s" has 24, which leaves the 14 of "system-monitor". The
            // length test above ensures that at least one character is left.
            const std::string name = key.substr(8, key.size() - 10);
            // The commas around the name make it match a whole entry, so "system" is not found
            // inside "system-monitor".
            if (std::string(c_ScenarioTimeouts).find("," + name + ",") == std::string::npos)
                throw std::invalid_argument("no such time-out");
            const long long v = number(value);
            if (v < 1 || v > 86400)
                throw std::out_of_range("expects 1..86400 s");
            // The upper limit also keeps the product within an int: 86400 s is 86,400,000 ms.
            setTimeoutMs(name, int(v * 1000));
        } else {
            std::cerr << "quellmar-sim: unknown scenario key '" << key << "'\n";
            return false;
        }
    } catch (const std::exception& e) {
        // Values are parsed before the setters are called, so a value that fails to parse leaves
        // the model as it was.
        std::cerr << "quellmar-sim: scenario key '" << key << "': " << e.what() << "\n";
        return false;
    }
    return true;
}

int applyScenarioFile(SimBoard& board, const std::string& devicePath, const std::string& prefix)
{
    std::ifstream in(rootPath(devicePath));
    // A missing file is the normal case of a board without a scenario, so it gives 0 and no
    // message.
    if (!in)
        return 0;
    int applied = 0;
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        // The first '=' splits the line, so a value may contain further ones. With nothing after
        // it the value is empty, and the key's own parser decides on that.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            std::cerr << "quellmar-sim: scenario line without '=': " << line << "\n";
            continue;
        }
        const std::string key = trim(line.substr(0, eq));
        // An empty prefix matches every key. Keys that do not match are skipped without a message,
        // so a stick read does not report the other keys again; lines without '=' are reported on
        // each read, as they are caught before this test.
        if (key.compare(0, prefix.size(), prefix) != 0)
            continue;
        // Lines take effect in file order, so when a setting is given twice the later line has the
        // last word.
        if (applyScenarioKey(board, key, trim(line.substr(eq + 1))))
            ++applied;
    }
    return applied;
}

int applyStickScenario(SimBoard& board)
{
    // Starts from the defaults, so a stick key that has been taken out of the file since the last
    // plug no longer counts.
    board.stickKind() = MediumKind{};
    return applyScenarioFile(board, c_ScenarioPath, "stick.");
}

} // namespace quellmar::sim
