/*
 * Fakes a probe on the 1-Wire bus by writing files below the root, then drives the host block's
 * probe input. Plugging and unplugging both change the files before the input, so code woken by
 * the edge finds the bus already in its new state.
 */
#include "simboard/ProbeEeprom.h"

#include "simboard/HostBlockModel.h"
#include "simboard/SimBoard.h"
#include "simboard/VarniskPlDevice.h"

#include "platform/DevicePaths.h"
#include "platform/Root.h"

#include <cerrno>
#include <fstream>

#include <sys/stat.h>

namespace quellmar::sim {

namespace {

constexpr size_t c_Record = 32;

bool makeDirs(const std::string& path)
{
    // Results of the parent folders are ignored, since most exist already; the last mkdir decides.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0755);
    return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

bool writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

HostBlockModel* hostOf(SimBoard& board)
{
    auto* pl = board.deviceAs<VarniskPlDevice>(c_VarniskPlNode);
    return pl ? pl->modelAs<HostBlockModel>() : nullptr;
}

} // namespace

bool writeProbeEeprom(const std::string& name, const std::string& id)
{
    const std::string master = rootPath(c_W1BusMasterDir);
    // 30 bytes at most, so the line feed and at least one zero byte still fit in the record.
    if (name.size() > c_Record - 2 || !makeDirs(master + id))
        return false;
    std::string record = name + '\n';
    // A 5-byte name gives the line feed at byte 5, zeros to byte 31 and 0xff from 32 to 127.
    record.resize(c_Record, '\0');
    // The EEPROM file is larger than the record (128 bytes on a DS2431).
    record.resize(128, '\xff');
    return writeFile(master + "w1_master_slaves", id + '\n') && writeFile(master + id + "/eeprom", record);
}

bool clearProbeEeprom()
{
    const std::string master = rootPath(c_W1BusMasterDir);
    return makeDirs(master) && writeFile(master + "w1_master_slaves", std::string());
}

bool plugProbe(SimBoard& board, const std::string& name, bool raise)
{
    HostBlockModel* host = hostOf(board);
    // Without a host block nothing is written.
    if (!host || !writeProbeEeprom(name))
        return false;
    host->setProbeConnected(true, raise);
    return true;
}

void unplugProbe(SimBoard& board, bool raise)
{
    clearProbeEeprom();
    if (HostBlockModel* host = hostOf(board))
        host->setProbeConnected(false, raise);
}

} // namespace quellmar::sim
